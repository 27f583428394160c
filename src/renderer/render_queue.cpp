#include "renderer/render_queue.h"

#include "renderer/draw_call.h"
#include "renderer/render_system.h"
#include "renderer/shader_program.h"

#include <typeinfo>
#include <vector>

namespace Renderer
{
    void ProgramCommand::Apply(DrawState& state, std::uint32_t) const
    {
        if (!entry)
        {
            if (!state.renderSystem)
                return;
            std::vector<Binding> bindings;
            for (DrawCall::BindingCursor cursor(*drawCall); cursor.Current(); cursor.Next())
                bindings.push_back({cursor.Current()->parameterId, cursor.Current()->Object()});
            entry = &state.renderSystem->GetPrograms().GetEntry(drawCall->ComposeFragmentChain(), drawCall->Variant(), bindings);
        }
        DrawContext::SelectProgram(state, *entry);
    }

    void DrawCommand::Apply(DrawState& state, std::uint32_t) const
    {
        if (!state.ready || state.primitiveCount == 0 || !state.device)
            return;
        state.device->DrawIndexedPrimitive(state.primitiveType, 0, 0, state.vertexCount, state.startIndex, state.primitiveCount);
        ++state.drawCount;
    }

    const DrawCommand& DrawCommand::Instance()
    {
        static const DrawCommand command;
        return command;
    }

    namespace
    {
        bool SameRun(const DrawCall& a, const DrawCall& b) { return a.SortKey() == b.SortKey() && a.ShaderKey() == b.ShaderKey(); }

        // Objects of different kinds (bindings of different structure) are never Equal and order
        // by kind, so no object is ever compared as another's type.
        bool SameKind(const GraphicsObject& a, const GraphicsObject& b) { return typeid(a) == typeid(b); }
    }

    bool CompareItems::operator()(const QueueItem& a, const QueueItem& b) const
    {
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        if (a.shaderKey != b.shaderKey)
            return a.shaderKey < b.shaderKey;
        const std::vector<DrawCall::BoundObject>& bx = a.drawCall->BoundObjects();
        const std::vector<DrawCall::BoundObject>& by = b.drawCall->BoundObjects();
        for (std::size_t i = 0; i < bx.size(); ++i)
        {
            const DrawCall::BoundObject* ry = i < by.size() ? &by[i] : nullptr;
            if (bx[i].perInstance)
                continue;
            const GraphicsObject* ox = bx[i].object;
            const GraphicsObject* oy = ry ? ry->object : nullptr;
            if (!ox && !oy)
                continue;
            if (!ox || !oy)
                return !ox;
            if (bx[i].parameterId != ry->parameterId)
                return bx[i].parameterId < ry->parameterId;
            if (!SameKind(*ox, *oy))
                return typeid(*ox).before(typeid(*oy));
            if (ox->Less(*oy))
                return true;
            if (oy->Less(*ox))
                return false;
        }
        return false;
    }

    RenderQueue::~RenderQueue() { Clear(); }

    CommandList::iterator RenderQueue::AppendBindings(CommandList::iterator before, const DrawCall& drawCall, const DrawCall* prev)
    {
        CommandList::iterator first = m_commands.end();
        const std::vector<DrawCall::BoundObject>& bindings = drawCall.BoundObjects();
        const std::vector<DrawCall::BoundObject>* previous = prev ? &prev->BoundObjects() : nullptr;
        for (std::size_t i = 0; i < bindings.size(); ++i)
        {
            const DrawCall::BoundObject& record = bindings[i];
            const DrawCall::BoundObject* other = previous && i < previous->size() ? &(*previous)[i] : nullptr;
            const GraphicsObject* object = record.object;
            if (!object)
                continue;
            if (other && other->parameterId == record.parameterId && other->object && SameKind(*object, *other->object) &&
                object->Equal(*other->object))
                continue;
            const auto inserted = m_commands.insert(before, QueueCommand{record.parameterId, object, nullptr});
            if (first == m_commands.end())
                first = inserted;
        }
        const auto draw = m_commands.insert(before, QueueCommand{kPerformDraw, &DrawCommand::Instance(), nullptr});
        return first == m_commands.end() ? draw : first;
    }

    void RenderQueue::RebuildGroup(Position x, const QueueItem* prev, bool startsRun)
    {
        const auto next = std::next(x);
        const CommandList::iterator end = next == m_items.end() ? m_commands.end() : next->first;
        CommandList::iterator head = x->first;
        if (startsRun)
        {
            if (head != end && head->program)
                head->program->drawCall = x->drawCall;
            else
            {
                head = m_commands.insert(head, QueueCommand{kChangeDrawCallType, nullptr, std::make_unique<ProgramCommand>(*x->drawCall)});
                head->object = head->program.get();
            }
            m_commands.erase(std::next(head), end);
            x->first = head;
            AppendBindings(end, *x->drawCall, nullptr);
        }
        else
        {
            m_commands.erase(head, end);
            x->first = AppendBindings(end, *x->drawCall, prev ? prev->drawCall : nullptr);
        }
    }

    RenderQueue::Position RenderQueue::Insert(DrawCall& drawCall)
    {
        drawCall.TakeBindings();
        const Position it = m_items.insert(QueueItem{&drawCall, m_commands.end(), drawCall.SortKey(), drawCall.ShaderKey()});
        const QueueItem* prev = it == m_items.begin() ? nullptr : &*std::prev(it);
        const auto nextIt = std::next(it);
        const QueueItem* next = nextIt == m_items.end() ? nullptr : &*nextIt;
        const bool startsRun = !prev || !SameRun(*prev->drawCall, drawCall);
        const bool nextStartsRun = !next || !SameRun(*next->drawCall, drawCall);
        const CommandList::iterator groupEnd = next ? next->first : m_commands.end();
        if (startsRun && next && !nextStartsRun)
        {
            // The run that next headed now begins with this draw call: its program command moves.
            CommandList::iterator head = next->first;
            head->program->drawCall = &drawCall;
            next->first = std::next(head);
            it->first = head;
            AppendBindings(next->first, drawCall, nullptr);
        }
        else if (startsRun)
        {
            const CommandList::iterator head =
                m_commands.insert(groupEnd, QueueCommand{kChangeDrawCallType, nullptr, std::make_unique<ProgramCommand>(drawCall)});
            head->object = head->program.get();
            it->first = head;
            AppendBindings(groupEnd, drawCall, nullptr);
        }
        else
        {
            it->first = AppendBindings(groupEnd, drawCall, prev->drawCall);
        }
        if (next && !nextStartsRun)
            RebuildGroup(nextIt, &*it, false);
        return it;
    }

    void RenderQueue::Remove(Position it)
    {
        const QueueItem* prev = it == m_items.begin() ? nullptr : &*std::prev(it);
        const auto nextIt = std::next(it);
        const QueueItem* next = nextIt == m_items.end() ? nullptr : &*nextIt;
        const DrawCall& drawCall = *it->drawCall;
        const bool startedRun = !prev || !SameRun(*prev->drawCall, drawCall);
        const bool nextContinues = next && SameRun(*next->drawCall, drawCall);
        const CommandList::iterator end = next ? next->first : m_commands.end();
        if (startedRun && nextContinues)
        {
            // The program command passes to the next item, which now heads the run.
            const CommandList::iterator head = it->first;
            m_commands.erase(std::next(head), end);
            next->first = head;
            m_items.erase(it);
            RebuildGroup(nextIt, nullptr, true);
            return;
        }
        m_commands.erase(it->first, end);
        m_items.erase(it);
        if (next && prev && SameRun(*next->drawCall, *prev->drawCall))
            RebuildGroup(nextIt, prev, false);
        else if (next && !nextContinues)
        {
            // next heads its own run already; nothing of it referred to the removed item.
        }
    }

    void RenderQueue::Rebuild()
    {
        std::vector<DrawCall*> drawCalls;
        drawCalls.reserve(m_items.size());
        for (const QueueItem& item : m_items)
            drawCalls.push_back(item.drawCall);
        m_items.clear();
        m_commands.clear();
        for (DrawCall* drawCall : drawCalls)
        {
            const Position position = Insert(*drawCall);
            for (auto& registration : drawCall->m_registrations)
                if (registration.queue == this)
                    registration.position = position;
        }
    }

    void RenderQueue::Clear()
    {
        for (const QueueItem& item : m_items)
            std::erase_if(item.drawCall->m_registrations, [this](const DrawCall::Registration& r) { return r.queue == this; });
        m_items.clear();
        m_commands.clear();
    }

    CommandList::const_iterator RenderQueue::UpperBound(const DrawCall& key) const
    {
        const auto it = m_items.upper_bound(QueueItem{const_cast<DrawCall*>(&key), {}, key.SortKey(), key.ShaderKey()});
        return it == m_items.end() ? m_commands.end() : CommandList::const_iterator(it->first);
    }
}
