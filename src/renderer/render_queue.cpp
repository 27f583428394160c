/*
 * Sorts draw records and works out the fewest state changes between neighbours. Insert, Remove and
 * UpdateLights only mark or append records. The const readers call Merge first, which compacts,
 * sorts, splices and then diffs just the marked records, so the members it touches are mutable. A
 * draw call knows its record by a slot number, and m_slots translates that to a place in m_items
 * or, with the top bit set, in m_pending. Whatever moves a record must therefore rewrite its slot
 * before the slot is read again.
 */
#include "renderer/render_queue.h"

#include "renderer/draw_call.h"
#include "renderer/light.h"

#include <algorithm>
#include <typeinfo>

namespace Renderer
{
    void DrawCommand::Apply(DrawState& state, std::uint32_t) const
    {
        // A skipped draw leaves drawCount as it was, so the count covers only draws handed to the
        // device.
        if (!state.ready || state.primitiveCount == 0 || !state.device)
            return;
        state.device->DrawIndexedPrimitive(state.primitiveType, 0, 0, state.vertexCount, state.startIndex, state.primitiveCount);
        ++state.drawCount;
    }

    const DrawCommand& DrawCommand::Instance()
    {
        // The command holds no state of its own, so one shared object serves the draws of every
        // queue.
        static const DrawCommand command;
        return command;
    }

    namespace
    {
        // The lit key counts here even in a queue that is not ordered by it, so there a change of
        // lit key between neighbours still ends the run.
        bool SameRun(const QueueItem& a, const QueueItem& b) { return a.sortKey == b.sortKey && a.shaderKey == b.shaderKey && a.litKey == b.litKey; }

        void TakeLights(QueueItem& item, const DrawCall& drawCall)
        {
            item.litKey = drawCall.LitShaderKey();
            for (unsigned slot = 0; slot < 4; ++slot)
                item.lights[slot] = drawCall.LightInSlot(slot);
            // Held to bindingCount so that the walk in Commands, which goes one step past the last
            // binding, still meets this index: with 6 bindings and a wanted place of 9, the lights
            // are issued at 6, after the last binding. The cap of 255 keeps the value within its
            // byte.
            item.lightsAt = std::uint8_t(std::min<std::uint32_t>({drawCall.LightBindingsAt(), item.bindingCount, 255}));
        }

        // Objects of different kinds (bindings of different structure) are never Equal and order
        // by kind, so no object is ever compared as another's type.
        bool SameKind(const GraphicsObject& a, const GraphicsObject& b) { return typeid(a) == typeid(b); }

        // Keeps a raw pointer into the draw call's bindings, so these must not move while the
        // record is filed. TakeLights comes last because it reads bindingCount.
        QueueItem Record(DrawCall& drawCall, std::uint32_t slot)
        {
            QueueItem item;
            item.drawCall = &drawCall;
            item.sortKey = drawCall.SortKey();
            item.shaderKey = drawCall.ShaderKey();
            item.bindings = drawCall.BoundObjects().data();
            item.bindingCount = std::uint32_t(drawCall.BoundObjects().size());
            item.slot = slot;
            TakeLights(item, drawCall);
            return item;
        }
    }

    // A strict ordering, as std::sort and std::upper_bound require: full equivalents answer false
    // both ways round.
    bool CompareItems::operator()(const QueueItem& a, const QueueItem& b) const
    {
        if (a.sortKey != b.sortKey)
            return a.sortKey < b.sortKey;
        if (a.shaderKey != b.shaderKey)
            return a.shaderKey < b.shaderKey;
        // Left out when byLights is false, which is what lets UpdateLights change litKey in place
        // there without breaking the sorted order.
        if (byLights && a.litKey != b.litKey)
            return a.litKey < b.litKey;
        for (std::uint32_t i = 0; i < a.bindingCount; ++i)
        {
            const DrawCallBoundObject* ry = i < b.bindingCount ? &b.bindings[i] : nullptr;
            if (a.bindings[i].perInstance)
                continue;
            const GraphicsObject* ox = a.bindings[i].object;
            const GraphicsObject* oy = ry ? ry->object : nullptr;
            if (!ox && !oy)
                continue;
            if (!ox || !oy)
                return !ox;
            if (a.bindings[i].parameterId != ry->parameterId)
                return a.bindings[i].parameterId < ry->parameterId;
            // The order of types given by before() is arbitrary but fixed while the program runs,
            // which is enough to group them.
            if (!SameKind(*ox, *oy))
                return typeid(*ox).before(typeid(*oy));
            // Less is asked both ways; when neither object goes first they tie and the next
            // binding decides.
            if (ox->Less(*oy))
                return true;
            if (oy->Less(*ox))
                return false;
        }
        return false;
    }

    // Clearing takes this queue out of the draw calls' registrations, so none keeps a pointer to a
    // destroyed queue.
    RenderQueue::~RenderQueue() { Clear(); }

    std::uint32_t RenderQueue::NewSlot()
    {
        if (!m_freeSlots.empty())
        {
            const std::uint32_t slot = m_freeSlots.back();
            m_freeSlots.pop_back();
            return slot;
        }
        // The free mark is a placeholder; Insert overwrites it at once with the pending index.
        m_slots.push_back(kFreeSlot);
        // Room for every slot to be free at once: a frame that removes many draw calls (particle
        // sets ending, draw calls refiled between grid cells) takes no memory for their slots.
        if (m_freeSlots.capacity() < m_slots.capacity())
            m_freeSlots.reserve(m_slots.capacity());
        return std::uint32_t(m_slots.size() - 1);
    }

    RenderQueue::Position RenderQueue::Insert(DrawCall& drawCall)
    {
        // Must precede Record, which stores the address and count of the bindings.
        drawCall.TakeBindings();
        const std::uint32_t slot = NewSlot();
        // The third pending record, index 2, is stored as 0x80000002.
        m_slots[slot] = kPendingBit | std::uint32_t(m_pending.size());
        m_pending.push_back(Record(drawCall, slot));
        return slot;
    }

    // The position must name a live record: kFreeSlot also has the pending bit set, so a freed
    // slot would be taken for a pending index. The record is only marked, because erasing it here
    // would shift the indices other slots hold.
    void RenderQueue::Remove(Position position)
    {
        const std::uint32_t at = m_slots[position];
        if (at & kPendingBit)
            m_pending[at & ~kPendingBit].removed = true;
        else
        {
            // m_removed tells Merge that the array needs compacting; a removed pending record
            // needs no count, since a non-empty m_pending already forces the full merge.
            m_items[at].removed = true;
            ++m_removed;
        }
        m_slots[position] = kFreeSlot;
        m_freeSlots.push_back(position);
    }

    void RenderQueue::UpdateLights(Position position, const DrawCall& drawCall)
    {
        const std::uint32_t at = m_slots[position];
        if (at & kPendingBit)
        {
            // Diffed when it is merged.
            TakeLights(m_pending[at & ~kPendingBit], drawCall);
            return;
        }
        QueueItem& item = m_items[at];
        // Rewriting the key in place would leave the record out of order, and the binary search in
        // Merge relies on that order.
        if (m_less.byLights && drawCall.LitShaderKey() != item.litKey)
        {
            // Filed again among its chain's records of the new program.
            QueueItem moved = item;
            // The copy was taken before this mark, so it stays live while the old record is
            // squeezed out. Both carry the same slot, which now points at the copy, so the draw
            // call's position remains good.
            item.removed = true;
            ++m_removed;
            TakeLights(moved, drawCall);
            moved.entry = nullptr;
            moved.rediff = false;
            m_slots[position] = kPendingBit | std::uint32_t(m_pending.size());
            m_pending.push_back(moved);
            return;
        }
        TakeLights(item, drawCall);
        // Another program for other lights' chains; the same one comes back from its run.
        item.entry = nullptr;
        // The successor's lightsChanged was worked out against this record, so a change at index 5
        // marks 5 and 6. The rediff flag keeps an index from being listed twice.
        for (std::uint32_t index = at; index <= at + 1 && index < m_items.size(); ++index)
            if (!m_items[index].rediff)
            {
                m_items[index].rediff = true;
                m_rediffs.push_back(index);
            }
    }

    bool RenderQueue::BindingChanged(const QueueItem& record, const QueueItem* previous, std::uint32_t i)
    {
        const DrawCallBoundObject& binding = record.bindings[i];
        // An unbound binding issues nothing, so the state set by earlier records stays in force.
        if (!binding.object)
            return false;
        if (record.startsRun || !previous || i >= previous->bindingCount)
            return true;
        const DrawCallBoundObject& other = previous->bindings[i];
        // The kinds are compared before Equal, so Equal only meets an object of its own type.
        // Per-instance bindings are tested like the others, though the ordering skips them.
        return !(other.parameterId == binding.parameterId && other.object && SameKind(*binding.object, *other.object) &&
                 binding.object->Equal(*other.object));
    }

    void RenderQueue::Diff(std::size_t index) const
    {
        QueueItem& item = m_items[index];
        const QueueItem* previous = index > 0 ? &m_items[index - 1] : nullptr;
        // Has to be set before the loop below, as BindingChanged reads it to report the bound
        // bindings of a run's head as changed.
        item.startsRun = !previous || !SameRun(*previous, item);
        item.changed = 0;
        // The mask has 64 bits; a shift by 64 or more would be undefined.
        const std::uint32_t exact = std::min<std::uint32_t>(item.bindingCount, 64);
        for (std::uint32_t i = 0; i < exact; ++i)
            if (BindingChanged(item, previous, i))
                item.changed |= std::uint64_t(1) << i;
        item.lightsChanged = 0;
        // Without a previous record startsRun is true, so previous is not followed when null.
        // Within a run, lights A, B after A, C give bit 1 alone, a value of 2; an emptied slot
        // sets no bit.
        for (unsigned slot = 0; slot < 4; ++slot)
            if (item.lights[slot] && (item.startsRun || previous->lights[slot] != item.lights[slot]))
                item.lightsChanged |= std::uint8_t(1u << slot);
        // The run's program passes along the run; a new head takes it from the records it leads
        // (those filed before were drawn with it).
        if (!item.startsRun)
            item.entry = previous->entry ? previous->entry : item.entry;
        else
            for (std::size_t next = index + 1; !item.entry && next < m_items.size() && SameRun(m_items[next], item); ++next)
                item.entry = m_items[next].entry;
    }

    void RenderQueue::Merge() const
    {
        if (m_pending.empty() && m_removed == 0)
        {
            // Only lights changed: their records and those after them are diffed where they lie.
            for (const std::uint32_t index : m_rediffs)
                if (m_items[index].rediff)
                {
                    m_items[index].rediff = false;
                    Diff(index);
                }
            m_rediffs.clear();
            return;
        }
        // The records marked for a new diff move with their marks and are diffed below.
        m_rediffs.clear();
        // Squeeze out the records that left; the record after a gap has a new neighbour.
        std::size_t kept = 0;
        bool gap = false;
        for (std::size_t i = 0; i < m_items.size(); ++i)
        {
            if (m_items[i].removed)
            {
                gap = true;
                continue;
            }
            // From A, x, B, C with x removed, B moves to index 1 and is marked, while C still
            // follows B and keeps its diff.
            if (gap)
                m_items[i].rediff = true, gap = false;
            if (kept != i)
                m_items[kept] = m_items[i];
            ++kept;
        }
        m_items.resize(kept);
        m_removed = 0;

        // The new records in order, equivalents in the order they came, each after the equivalent
        // records already filed.
        const CompareItems& less = m_less;
        m_pendingOrder.clear();
        for (std::uint32_t i = 0; i < m_pending.size(); ++i)
            if (!m_pending[i].removed)
                m_pendingOrder.push_back(i);
        // Indices are sorted rather than the larger records, and the tie on index gives the
        // arrival order that std::sort does not promise by itself.
        std::sort(m_pendingOrder.begin(), m_pendingOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (less(m_pending[a], m_pending[b]))
                return true;
            if (less(m_pending[b], m_pending[a]))
                return false;
            return a < b;
        });
        m_insertAt.clear();
        auto from = m_items.begin();
        for (const std::uint32_t i : m_pendingOrder)
        {
            // The pending records are in order, so each search can start where the last one ended.
            // The places found count kept records only, before any new one is put in.
            from = std::upper_bound(from, m_items.end(), m_pending[i], less);
            m_insertAt.push_back(std::uint32_t(from - m_items.begin()));
        }

        // Merge from the back, in place.
        std::size_t old = kept;
        std::size_t out = kept + m_pendingOrder.size();
        m_items.resize(out);
        // Working backwards never overwrites a kept record not yet moved. With A, C, E kept and B,
        // D new, the places are 1 and 2: E goes to 4, D to 3, C to 2, B to 1, and A stays.
        for (std::size_t j = m_pendingOrder.size(); j-- > 0;)
        {
            while (old > m_insertAt[j])
                m_items[--out] = m_items[--old];
            // The record after an inserted one has a new predecessor; at the very end of the array
            // there is none to mark.
            if (out < m_items.size())
                m_items[out].rediff = true;
            m_items[--out] = m_pending[m_pendingOrder[j]];
            m_items[out].rediff = true;
        }
        m_pending.clear();

        // Runs forwards so that Diff finds the previous record already settled, including the
        // program entry it passes on.
        for (std::size_t i = 0; i < m_items.size(); ++i)
        {
            QueueItem& item = m_items[i];
            m_slots[item.slot] = std::uint32_t(i);
            if (item.rediff)
            {
                item.rediff = false;
                Diff(i);
            }
        }
    }

    const std::vector<QueueItem>& RenderQueue::Items() const
    {
        Merge();
        return m_items;
    }

    std::size_t RenderQueue::IndexOf(Position position) const
    {
        // Until the merge the slot may still hold a pending index or an index from before records
        // moved.
        Merge();
        return m_slots[position];
    }

    void RenderQueue::Rebuild()
    {
        // Every record is filed anew under the slot it has, in its present order, so that
        // equivalents keep their order and the draw calls' registrations stay.
        Merge();
        // Merge has left m_pending empty and dropped the removed records, so only live ones are
        // filed again. Record starts with no program entry, so the entries learnt so far are not
        // carried over.
        for (QueueItem& item : m_items)
        {
            item.drawCall->TakeBindings();
            m_slots[item.slot] = kPendingBit | std::uint32_t(m_pending.size());
            m_pending.push_back(Record(*item.drawCall, item.slot));
        }
        m_items.clear();
    }

    void RenderQueue::Clear()
    {
        // A removed record's draw call has already left, so its pointer is not followed. For a
        // record refiled by UpdateLights, the live copy among the pending does the work.
        const auto forget = [this](const QueueItem& item) {
            if (!item.removed)
                std::erase_if(item.drawCall->m_registrations, [this](const DrawCall::Registration& r) { return r.queue == this; });
        };
        for (const QueueItem& item : m_items)
            forget(item);
        for (const QueueItem& item : m_pending)
            forget(item);
        m_items.clear();
        m_pending.clear();
        m_rediffs.clear();
        m_slots.clear();
        m_freeSlots.clear();
        m_removed = 0;
    }

    std::size_t RenderQueue::UpperBound(const DrawCall& key) const
    {
        Merge();
        // The probe is never filed; it only gives the comparison something to read. The const_cast
        // fills the field, which the comparison does not touch. For sort keys 1, 2, 2, 5 and a key
        // equivalent to the 2s, the result is 3.
        QueueItem probe;
        probe.drawCall = const_cast<DrawCall*>(&key);
        probe.sortKey = key.SortKey();
        probe.shaderKey = key.ShaderKey();
        probe.bindings = key.BoundObjects().data();
        probe.bindingCount = std::uint32_t(key.BoundObjects().size());
        probe.litKey = key.LitShaderKey();
        return std::size_t(std::upper_bound(m_items.begin(), m_items.end(), probe, m_less) - m_items.begin());
    }

    std::vector<QueueCommand> RenderQueue::Commands() const
    {
        Merge();
        std::vector<QueueCommand> out;
        for (std::size_t index = 0; index < m_items.size(); ++index)
        {
            const QueueItem& item = m_items[index];
            const QueueItem* previous = index > 0 ? &m_items[index - 1] : nullptr;
            if (item.startsRun)
                out.push_back({kChangeDrawCallType, nullptr, item.drawCall});
            // Runs to bindingCount inclusive so that lights placed after the last binding are
            // issued too; at a shared index the lights come before the binding.
            for (std::uint32_t i = 0; i <= item.bindingCount; ++i)
            {
                if (i == item.lightsAt)
                    for (unsigned slot = 0; slot < 4; ++slot)
                        if ((item.lightsChanged >> slot) & 1)
                            out.push_back({DrawCall::kLightIds[slot], item.lights[slot], nullptr});
                if (i < item.bindingCount && (i < 64 ? (item.changed >> i) & 1 : BindingChanged(item, previous, i)))
                    out.push_back({item.bindings[i].parameterId, item.bindings[i].object, nullptr});
            }
            out.push_back({kPerformDraw, &DrawCommand::Instance(), nullptr});
        }
        return out;
    }
}
