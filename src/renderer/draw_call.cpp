/*
 * Keeps a draw call's shader key, draw order, variant, bindings and lights consistent while it is
 * filed in render queues. Changes of effects or variant run between Disable and Enable: the draw
 * call leaves its queues, is edited, and is inserted again with its new keys. Light changes
 * instead update the queue records in place. TakeBindings flattens the draw call's own bindings
 * and those of its attached effect lists into one array, reusing storage from destroyed draw
 * calls, and RenderObject hands its effect lists to each draw call whose binding it is given.
 */
#include "renderer/draw_call.h"

#include "renderer/draw_call_effect.h"
#include "renderer/light.h"
#include "renderer/standard_chains.h"

#include <algorithm>

namespace Renderer
{
    unsigned MaxLightsPerDrawCall = 4;

    // Keeps the list ascending by parameterId, with equal ids in order of insertion: a new 5 put
    // into 3, 5, 8 lands between 5 and 8. TakeBindings relies on this order. The record's next
    // pointer is overwritten, so it must not be in another list. Walking the links rather than the
    // records spares a special case for the head.
    void InsertBinding(GraphicsObjectProvider*& head, GraphicsObjectProvider& record, DrawCallTarget* owner)
    {
        record.owner = owner;
        GraphicsObjectProvider** link = &head;
        while (*link && (*link)->parameterId <= record.parameterId)
            link = &(*link)->next;
        record.next = *link;
        *link = &record;
    }

    bool UnlinkBinding(GraphicsObjectProvider*& head, GraphicsObjectProvider& record)
    {
        for (GraphicsObjectProvider** link = &head; *link; link = &(*link)->next)
            if (*link == &record)
            {
                *link = record.next;
                // The owner is left set, so RenderObject::RemoveDrawCall can still reach the draw
                // call through a suppressed binding.
                record.next = nullptr;
                return true;
            }
        return false;
    }

    // ---------------------------------------------------------------------------------------
    // Passes

    const std::array<BlendModeStates, 11>& BlendModeRenderStates()
    {
        using namespace Platform;
        // Columns: depth write, alpha blend, whether the factors are set, source, destination,
        // operation, alpha test, reference. The third and fourth rows carry factors with blending
        // off, so their operation of 0 is never sent.
        static const std::array<BlendModeStates, 11> kRows = {{
            {true, false, false, 0, 0, 0, false, 0},
            {true, false, false, 0, 0, 0, false, 0},
            {true, false, true, kBlendOne, kBlendInvSrcAlpha, 0, true, 128},
            {true, false, true, kBlendOne, kBlendInvSrcAlpha, 0, true, 128},
            {true, true, true, kBlendOne, kBlendInvSrcAlpha, kBlendOpAdd, true, 1},
            {true, true, true, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, true, 1},
            {false, true, true, kBlendZero, kBlendSrcColour, kBlendOpAdd, false, 0},
            {false, true, true, kBlendSrcAlpha, kBlendOne, kBlendOpAdd, true, 1},
            {false, true, true, kBlendSrcAlpha, kBlendOne, kBlendOpRevSubtract, true, 1},
            {false, true, true, kBlendOne, kBlendOne, kBlendOpAdd, false, 0},
            {true, true, true, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendOpAdd, true, 1},
        }};
        return kRows;
    }

    // The row must be 0 to 10; it is not checked here. States that a row does not set keep their
    // value from earlier draws: row 0 turns blending off but leaves the old factors on the device.
    void ApplyBlendModeRenderStates(Platform::GraphicsDevice& device, int row)
    {
        using namespace Platform;
        const BlendModeStates& s = BlendModeRenderStates()[std::size_t(row)];
        device.SetRenderState(kRsZWriteEnable, s.zWrite);
        device.SetRenderState(kRsAlphaBlendEnable, s.alphaBlend);
        if (s.blendSet)
        {
            device.SetRenderState(kRsSrcBlend, s.source);
            device.SetRenderState(kRsDestBlend, s.destination);
            if (s.alphaBlend)
                device.SetRenderState(kRsBlendOp, s.operation);
        }
        device.SetRenderState(kRsAlphaTestEnable, s.alphaTest);
        if (s.alphaTest)
        {
            // With greater-or-equal, a reference of 128 keeps alpha 128 and up, while 1 drops only
            // pixels whose alpha is 0.
            device.SetRenderState(kRsAlphaRef, s.alphaReference);
            device.SetRenderState(kRsAlphaFunc, kCmpGreaterEqual);
        }
    }

    // One list shared by all draw calls, built on first use. Its address stays the same, which
    // lets ChangeVariant detach later what it attached earlier.
    DrawCallEffectList* VariantEffectList(int variant)
    {
        static DrawCallEffectList alphaTestShadow(AlphaTestShadowChain());
        return variant == kShadowOnlyAlphaTest || variant == kAlphaTestWithShadow ? &alphaTestShadow : nullptr;
    }

    // ---------------------------------------------------------------------------------------
    // Binding cursor

    DrawCall::BindingCursor::BindingCursor(const DrawCall& drawCall) : m_drawCall(&drawCall), m_record(drawCall.m_bindings) { SkipEmpty(); }

    // m_list is the index of the next attached list to open, so lists without bindings are passed
    // over. The draw call's own records come first, then the lists in order of attachment; a null
    // record after this means the end.
    void DrawCall::BindingCursor::SkipEmpty()
    {
        while (!m_record && m_list < m_drawCall->m_attached.size())
            m_record = m_drawCall->m_attached[m_list++]->bindings;
    }

    // Calling it at the end is harmless: the record is null and no list is left, so it stays null.
    void DrawCall::BindingCursor::Next()
    {
        if (m_record)
            m_record = m_record->next;
        SkipEmpty();
    }

    // ---------------------------------------------------------------------------------------
    // Draw calls

    namespace
    {
        // The binding lists of draw calls gone, for the next draw calls made on the thread: effects
        // and projectiles come and go every frame, and their lists need not be allocated anew.
        struct SpareBindingLists
        {
            SpareBindingLists();
            ~SpareBindingLists();
            std::vector<std::vector<DrawCallBoundObject>> lists;
        };

        // A draw call can outlive its thread's spare lists: one that an object made before them
        // owns (a static, or a thread-local made first) is destroyed after them at exit, and then
        // keeps its list to itself.
        enum class SpareListsState : std::uint8_t
        {
            NotMade,
            Alive,
            Gone
        };
        // A plain enum, with no destructor to run, so it can still be read after the spare lists
        // themselves are destroyed.
        thread_local SpareListsState spareListsState = SpareListsState::NotMade;

        SpareBindingLists::SpareBindingLists()
        {
            // Also the limit: a draw call's destructor adds its list only while size is below
            // capacity, so that push_back never allocates.
            lists.reserve(256);
            spareListsState = SpareListsState::Alive;
        }

        SpareBindingLists::~SpareBindingLists() { spareListsState = SpareListsState::Gone; }

        // The thread's spare lists, made on first use when `make`; null once they are gone.
        std::vector<std::vector<DrawCallBoundObject>>* Spares(bool make)
        {
            // With make false the lists are not created just to receive something, as when a draw
            // call is destroyed on a thread that never took any.
            if (spareListsState == SpareListsState::Gone || (spareListsState == SpareListsState::NotMade && !make))
                return nullptr;
            // Constructed when control first gets here; its constructor then sets the state to
            // Alive.
            thread_local SpareBindingLists spare;
            return &spare.lists;
        }
    }

    void DrawCall::TakeBindings()
    {
        // Only a draw call without storage takes a spare; one that has been through here with
        // bindings keeps its own.
        if (m_boundObjects.capacity() == 0)
            if (auto* spares = Spares(true); spares != nullptr && !spares->empty())
            {
                m_boundObjects = std::move(spares->back());
                spares->pop_back();
            }
        // Needed for a spare too, as the destructor hands lists over with their old contents.
        // Clearing keeps the capacity.
        m_boundObjects.clear();
        m_lightBindingsAt = 0;
        // Counts the own bindings with ids below the first light id, which works because the list
        // is sorted. As own bindings are copied first, the count is also an index into
        // m_boundObjects: with two such ids it is 2.
        for (const GraphicsObjectProvider* own = m_bindings; own && own->parameterId < kLightIds[0]; own = own->next)
            ++m_lightBindingsAt;
        for (BindingCursor cursor(*this); cursor.Current(); cursor.Next())
            m_boundObjects.push_back({cursor.Current()->Object(), cursor.Current()->parameterId, cursor.Current()->perInstance});
    }

    // The chain is kept by pointer and must outlive the draw call. The key and draw order start
    // from it alone, as no effects are attached yet.
    DrawCall::DrawCall(const FragmentChain& chain)
        : m_chain(&chain), m_shaderKey(chain.hash), m_drawOrder(std::uint8_t(chain.drawOrder))
    {
        gridEntry.owner = this;
    }

    DrawCall::~DrawCall()
    {
        // Out of the grid first: the views' owners drop the draw call (lights remove themselves).
        gridEntry.Remove();
        // Each call erases one registration, so the loop ends.
        while (!m_registrations.empty())
            RemoveFromQueue(*m_registrations.back().queue);
        // No queue reads the list any more (a record that left is never read again).
        if (m_boundObjects.capacity() != 0)
            if (auto* spares = Spares(false); spares != nullptr && spares->size() < spares->capacity())
                spares->push_back(std::move(m_boundObjects));
    }

    // Adds the light chains' hashes in slot order to the key of the base chain and effects.
    // ComposeFragmentChain appends the chains in the same order, so the key and the composed chain
    // must be changed together.
    std::uint32_t DrawCall::LitShaderKey() const
    {
        std::uint32_t key = m_shaderKey;
        for (unsigned slot = 0; slot < m_lightCount; ++slot)
            key = CombineChainHashes(key, m_lights[slot]->Chain().hash);
        return key;
    }

    // While the draw call is disabled only the queue is noted; the Enable that brings the count to
    // zero inserts it and fills in the position.
    void DrawCall::Register(RenderQueue& queue)
    {
        Registration registration{&queue, {}};
        if (m_disableCount == 0)
            registration.position = queue.Insert(*this);
        m_registrations.push_back(registration);
    }

    void DrawCall::RemoveFromQueue(RenderQueue& queue)
    {
        const auto found = std::find_if(m_registrations.begin(), m_registrations.end(), [&](const Registration& r) { return r.queue == &queue; });
        if (found == m_registrations.end())
            return;
        // Copied out because the erase destroys the registration.
        const RenderQueue::Position position = found->position;
        m_registrations.erase(found);
        // A disabled draw call is registered but in no queue.
        if (m_disableCount == 0)
            queue.Remove(position);
    }

    // Calls nest through a count, and only the step from 0 to 1 takes the draw call out of its
    // queues. The stored positions are stale from then on.
    void DrawCall::Disable(int reason)
    {
        // Reason 1 has no effect unless m_reason1 is set. Enable makes the same test, so the flag
        // must not change between a pair of calls or the count goes out of balance.
        if (reason == 1 && !m_reason1)
            return;
        if (++m_disableCount != 1)
            return;
        for (const Registration& r : m_registrations)
            r.queue->Remove(r.position);
    }

    void DrawCall::Enable(int reason)
    {
        if (reason == 1 && !m_reason1)
            return;
        // An Enable too many is ignored instead of wrapping the count. After two Disables the
        // first Enable only lowers the count to 1; the second inserts again.
        if (m_disableCount == 0 || --m_disableCount != 0)
            return;
        for (Registration& r : m_registrations)
            r.position = r.queue->Insert(*this);
    }

    // Starts again from the base chain, since one list's hash cannot be taken back out of the
    // combined key. A list with draw order 4 leaves the order alone; otherwise the last attached
    // wins: a base of 1 with lists of 3 and 4 gives 3.
    void DrawCall::RecomputeKeys()
    {
        m_shaderKey = m_chain->hash;
        m_drawOrder = std::uint8_t(m_chain->drawOrder);
        for (const DrawCallEffectList* list : m_attached)
        {
            m_shaderKey = CombineChainHashes(m_shaderKey, list->chain->hash);
            if (list->chain->drawOrder != 4)
                m_drawOrder = std::uint8_t(list->chain->drawOrder);
        }
    }

    // Swaps the effect list that belongs to the old variant for that of the new one. It is called
    // with the draw call already disabled, so the Disable and Enable inside the effect calls only
    // move the count and the queues see one change.
    void DrawCall::ChangeVariant(std::uint8_t variant)
    {
        if (variant == m_variant)
            return;
        if (DrawCallEffectList* old = VariantEffectList(m_variant))
            RemoveEffects(*old);
        m_variant = variant;
        if (DrawCallEffectList* now = VariantEffectList(m_variant))
            AddEffects(*now);
    }

    void DrawCall::AddEffects(DrawCallEffectList& list)
    {
        // Comes before any edit, so the queues let go of the draw call while its keys are still
        // those it was filed with.
        Disable(0);
        m_attached.push_back(&list);
        // The list is attached and hashed in before ChangeVariant may run: that can call
        // RecomputeKeys, which rebuilds the key from m_attached and would miss a list not yet
        // there.
        m_shaderKey = CombineChainHashes(m_shaderKey, list.chain->hash);
        if (list.chain->variantOverride)
        {
            // Saved before the override takes hold; RemoveEffects goes back to it.
            m_pendingVariant = m_variant;
            ChangeVariant(std::uint8_t(list.chain->overrideVariant));
        }
        if (list.chain->drawOrder != 4)
            m_drawOrder = std::uint8_t(list.chain->drawOrder);
        // Takes the draw call's own bindings with these ids out of its list and counts who
        // suppresses them. If two lists suppress id 7, the count is 2 and the binding returns only
        // when both are gone. An id without a binding of its own is passed over.
        for (const std::int32_t id : list.chain->suppressedBindingIds)
        {
            const auto found = std::find_if(m_suppressed.begin(), m_suppressed.end(), [&](const Suppressed& s) { return s.record->parameterId == id; });
            if (found != m_suppressed.end())
            {
                ++found->count;
                continue;
            }
            for (GraphicsObjectProvider* record = m_bindings; record; record = record->next)
                if (record->parameterId == id)
                {
                    // Unlinking clears the record's next pointer, so the walk must stop here; only
                    // the first record with the id is taken.
                    UnlinkBinding(m_bindings, *record);
                    m_suppressed.push_back({record, 1});
                    break;
                }
        }
        Enable(0);
    }

    void DrawCall::RemoveEffects(DrawCallEffectList& list)
    {
        // A list that is not attached is ignored before Disable, so the queues are not disturbed.
        const auto found = std::find(m_attached.begin(), m_attached.end(), &list);
        if (found == m_attached.end())
            return;
        Disable(0);
        m_attached.erase(found);
        // The draw order is recomputed with the shader key: a detached outline must not leave its
        // order behind.
        RecomputeKeys();
        if (list.chain->variantOverride && m_variant != m_pendingVariant)
            ChangeVariant(m_pendingVariant);
        for (const std::int32_t id : list.chain->suppressedBindingIds)
        {
            const auto entry = std::find_if(m_suppressed.begin(), m_suppressed.end(), [&](const Suppressed& s) { return s.record->parameterId == id; });
            if (entry == m_suppressed.end())
                continue;
            // The last suppressor has left, so the binding goes back to its place by id, behind
            // any others with the same id. The record is held only by pointer and must have lived
            // until now.
            if (--entry->count == 0)
            {
                InsertBinding(m_bindings, *entry->record, this);
                m_suppressed.erase(entry);
            }
        }
        Enable(0);
    }

    // While an attached list overrides the variant, the wish is only noted in m_pendingVariant and
    // takes effect when RemoveEffects drops the override.
    void DrawCall::SetVariant(std::uint8_t variant)
    {
        for (const DrawCallEffectList* list : m_attached)
            if (list->chain->variantOverride)
            {
                m_pendingVariant = variant;
                return;
            }
        Disable(0);
        ChangeVariant(variant);
        Enable(0);
    }

    FragmentChain DrawCall::ComposeFragmentChain() const
    {
        // A copy, as the base chain is only referred to and must not grow by this draw call's
        // effects and lights.
        FragmentChain chain = *m_chain;
        for (const DrawCallEffectList* list : m_attached)
            chain.Append(*list->chain);
        for (unsigned slot = 0; slot < m_lightCount; ++slot)
            chain.Append(m_lights[slot]->Chain());
        return chain;
    }

    void DrawCall::LightsChanged()
    {
        // A disabled draw call is in no queue; it is filed with its lights when enabled again.
        if (m_disableCount != 0)
            return;
        for (const Registration& r : m_registrations)
            r.queue->UpdateLights(r.position, *this);
    }

    void DrawCall::AddLight(Light& light)
    {
        // Never more than four slots, even if MaxLightsPerDrawCall is set higher.
        const unsigned limit = std::min(MaxLightsPerDrawCall, 4u);
        for (unsigned slot = 0; slot < m_lightCount; ++slot)
            if (m_lights[slot] == &light)
                return;
        if (m_lightCount >= limit)
        {
            if (limit == 0)
                return;
            const BoundingBox& box = gridEntry.bounds;
            // With the slots full, the newcomer replaces the weakest light only if it is strictly
            // stronger. With influences 0.9, 0.2, 0.5 and 0.7, a light of 0.4 replaces the second,
            // and one of 0.2 is turned away.
            const float influence = light.Influence(box);
            unsigned weakest = 0;
            float m = 0.0f;
            for (unsigned slot = 0; slot < limit && slot < m_lightCount; ++slot)
            {
                const float v = m_lights[slot]->Influence(box);
                if (slot == 0 || v < m)
                    m = v, weakest = slot;
            }
            // Written as a negated less-than, so a newcomer whose influence is not a number is
            // turned away as well.
            if (!(m < influence))
                return;
            // Does not tell the queues; the single LightsChanged at the end covers both removal
            // and insertion.
            RemoveSlot(weakest);
        }
        const auto after = [](const Light& a, const Light& b) {
            // Whether a comes after b: kind ascending, shadow casters first within a kind.
            if (a.Kind() != b.Kind())
                return a.Kind() > b.Kind();
            return !a.CastsShadows() && b.CastsShadows();
        };
        // The place is in front of the first light that sorts after the new one, so equals keep
        // their order of arrival. With kinds 0, 1 casting and 1 not casting, a new casting light
        // of kind 1 goes into slot 2.
        unsigned insertAt = m_lightCount;
        for (unsigned slot = 0; slot < m_lightCount; ++slot)
            if (after(*m_lights[slot], light))
            {
                insertAt = slot;
                break;
            }
        // Moves from the end downwards, so no light is overwritten before it has been copied.
        for (unsigned slot = m_lightCount; slot > insertAt; --slot)
            m_lights[slot] = m_lights[slot - 1];
        m_lights[insertAt] = &light;
        ++m_lightCount;
        LightsChanged();
    }

    // A light that is not in a slot is ignored, and the queues are not updated.
    void DrawCall::RemoveLight(Light& light)
    {
        for (unsigned slot = 0; slot < m_lightCount; ++slot)
            if (m_lights[slot] == &light)
            {
                RemoveSlot(slot);
                LightsChanged();
                return;
            }
    }

    // Closes the gap without changing the order that AddLight set up, and nulls the freed slot.
    // The index must be below m_lightCount. Callers report the change to the queues.
    void DrawCall::RemoveSlot(unsigned found)
    {
        for (unsigned slot = found + 1; slot < m_lightCount; ++slot)
            m_lights[slot - 1] = m_lights[slot];
        m_lights[--m_lightCount] = nullptr;
    }

    // ---------------------------------------------------------------------------------------
    // Render objects

    void RenderObject::Apply(DrawState& state, std::uint32_t b) const
    {
        // At most three samplers of each kind are applied, and missing ones leave their parameters
        // as they were. Counted from b, colour samplers take 1 to 3 and normal samplers 6 to 8:
        // with b at 20, that is 21 to 23 and 26 to 28.
        for (std::size_t k = 0; k < 3; ++k)
        {
            if (k < colourSamplers.size())
                colourSamplers[k].Apply(state, b + 1 + std::uint32_t(k));
            if (k < normalSamplers.size())
                normalSamplers[k].Apply(state, b + 6 + std::uint32_t(k));
        }
        glossMapEnabled.Apply(state, b + 5);
        normalMappingEnabled.Apply(state, b + 4);
        specularExponent.Apply(state, b + 9);
        tiled.Apply(state, b + 10);
    }

    // The effects go to the draw call that owns the binding, so InsertBinding must have set the
    // owner first; without one the binding is only recorded. The pointer is kept until
    // RemoveDrawCall.
    void RenderObject::AddDrawCall(GraphicsObjectProvider& binding)
    {
        drawCallBindings.push_back(&binding);
        if (binding.owner)
            for (DrawCallEffectList* list : effectLists)
                binding.owner->AddEffects(*list);
    }

    // Undoes AddDrawCall, and needs the binding's owner to be still set and alive. Effect lists
    // that the draw call does not have are ignored by RemoveEffects.
    void RenderObject::RemoveDrawCall(GraphicsObjectProvider& binding)
    {
        if (binding.owner)
            for (DrawCallEffectList* list : effectLists)
                binding.owner->RemoveEffects(*list);
        const auto found = std::find(drawCallBindings.begin(), drawCallBindings.end(), &binding);
        if (found != drawCallBindings.end())
            drawCallBindings.erase(found);
    }

    // The first effect list with an override decides; the object's own variant counts only when
    // none has one.
    int RenderObject::GetVariant() const
    {
        for (const DrawCallEffectList* list : effectLists)
            if (list->chain->variantOverride)
                return list->chain->overrideVariant;
        return variant;
    }
}
