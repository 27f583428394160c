#pragma once
// Render queues: the draw calls a camera or a shadow-casting light sees, as one contiguous array of
// draw records in an order that groups equal passes, shaders and state. Each record carries which
// of its draw call's bindings differ from the record before it (all of them at the head of a run of
// equal keys, which also selects the program), so drawing a pass is one walk over the records that
// sets only those bindings, then draws.
//
// Insertions and removals are filed beside the array and merged into it when it is next read
// (normally once a frame): removed records are squeezed out, new ones merged in after their
// equivalents, and only the records whose neighbour changed are diffed again. The storage is kept
// from frame to frame, so a steady frame allocates nothing here.
//
// A record's lights are data the draw call keeps up to date in its records: a run of one program
// ends where the lights' chains change. Most queues (a light's shadow casters) are not ordered by
// lights at all: a light reaching or leaving a draw call rewrites its record in place and diffs it
// and its successor again. A camera's queue keeps the records of one lit program together after
// their pass and chain, so that a lit frame switches programs no more often than it must: there a
// record whose lights' chains changed moves within its chain's records (filed again alone, its
// bindings as they were); one that only changed lights of the same chains stays in place.

#include "renderer/graphics_object.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Renderer
{
    class DrawCall;
    struct ShaderProgramEntry;

    // A binding as a queue orders and diffs it (DrawCall::BoundObjects).
    struct DrawCallBoundObject
    {
        const GraphicsObject* object;
        std::int32_t parameterId;
        bool perInstance;
    };

    inline constexpr std::int32_t kChangeDrawCallType = 145;
    inline constexpr std::int32_t kPerformDraw = 146;

    // Draws the indexed primitives the bindings before it described, when a program is ready.
    class DrawCommand final : public GraphicsObject
    {
    public:
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        static const DrawCommand& Instance();
    };

    // One draw call in a queue (the wide fields first, so that the record packs tight: the queue
    // copies records as it merges).
    struct QueueItem
    {
        DrawCall* drawCall = nullptr;
        // The draw call's keys and bindings when it was filed (a draw call leaves its queues while
        // they change): most comparisons end at the keys without reaching into the draw call.
        const DrawCallBoundObject* bindings = nullptr;
        // Bit i: binding i is set before the draw (it is bound and differs from the record before,
        // or the record heads a run). Bindings from 64 on are compared while drawing. The same for
        // the light slots in lightsChanged.
        std::uint64_t changed = 0;
        // The program of the run, learnt when the run is first drawn and shared by its records, so
        // that a record that comes to head the run needs no look-up.
        mutable ShaderProgramEntry* entry = nullptr;
        // The draw call's lights by slot as they are now (kept up to date in place).
        std::array<const GraphicsObject*, 4> lights{};
        std::uint16_t sortKey = 0;
        // Where among the bindings the light blocks are set.
        std::uint8_t lightsAt = 0;
        std::uint8_t lightsChanged = 0;
        std::uint32_t shaderKey = 0;
        std::uint32_t bindingCount = 0;
        // The key of the lit program: the shader key with the lights' chains.
        std::uint32_t litKey = 0;
        // The registration handle the draw call holds for this record.
        std::uint32_t slot = 0;
        // Heads a run of one program: another pass, chain or lights than the record before.
        bool startsRun = false;
        // While merging: the draw call left (the record goes), or the record before it changed.
        bool removed = false;
        bool rediff = false;
    };

    // Whether a goes before b: sort key, shader key, the lit key where lights order the records,
    // then the bindings in step (per-instance ones and pairs of nothing skipped, nothing first,
    // then the objects' Less).
    struct CompareItems
    {
        bool operator()(const QueueItem& a, const QueueItem& b) const;
        bool byLights = false;
    };

    // One state change or draw as a queue issues it, for looking at what a queue would draw.
    struct QueueCommand
    {
        std::int32_t parameterId = 0;
        // The bound object, or DrawCommand::Instance() for a draw, or none for a program change.
        const GraphicsObject* object = nullptr;
        // For a program change: the draw call heading the run.
        const DrawCall* drawCall = nullptr;
    };

    class RenderQueue
    {
    public:
        // A record's registration handle; it stays valid until the record is removed.
        using Position = std::uint32_t;

        // byLights: records of one lit program are kept together (a camera's queue).
        explicit RenderQueue(bool byLights = false) : m_less{byLights} {}
        ~RenderQueue();
        RenderQueue(const RenderQueue&) = delete;
        RenderQueue& operator=(const RenderQueue&) = delete;

        // Files the draw call after its equivalents; the caller records the position in the draw
        // call (DrawCall::Register does both).
        Position Insert(DrawCall& drawCall);
        void Remove(Position position);
        // The draw call's lights changed: its record takes them where it lies.
        void UpdateLights(Position position, const DrawCall& drawCall);
        // Re-inserts every item (their keys or bindings changed).
        void Rebuild();
        // Every draw call loses its registration for this queue; items go.
        void Clear();
        // The index of the first item ordered after the key, or the item count.
        std::size_t UpperBound(const DrawCall& key) const;

        // The records in drawing order (pending edits merged first).
        const std::vector<QueueItem>& Items() const;
        bool Empty() const { return Items().empty(); }
        // The index of the record a position names.
        std::size_t IndexOf(Position position) const;
        // The state changes and draws the queue issues, in order (built on each call).
        std::vector<QueueCommand> Commands() const;

        // Whether the record's binding i is set before its draw, given the record before it: the
        // exact test behind QueueItem::changed, which drawing repeats for bindings from 64 on.
        static bool BindingChanged(const QueueItem& record, const QueueItem* previous, std::uint32_t i);

    private:
        static constexpr std::uint32_t kPendingBit = 0x80000000u;
        static constexpr std::uint32_t kFreeSlot = 0xFFFFFFFFu;

        void Merge() const;
        void Diff(std::size_t index) const;
        std::uint32_t NewSlot();

        // The records in order; the edits not merged yet.
        mutable std::vector<QueueItem> m_items;
        mutable std::vector<QueueItem> m_pending;
        mutable std::vector<std::uint32_t> m_pendingOrder;
        mutable std::vector<std::uint32_t> m_insertAt;
        // Records whose lights or whose predecessor's lights changed since the last merge.
        mutable std::vector<std::uint32_t> m_rediffs;
        // Per slot: the record's index, kPendingBit | its index among the pending, or kFreeSlot.
        mutable std::vector<std::uint32_t> m_slots;
        std::vector<std::uint32_t> m_freeSlots;
        mutable std::uint32_t m_removed = 0;
        CompareItems m_less;
    };
}
