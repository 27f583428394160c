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

#include "renderer/graphics_object.h"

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

    // One draw call in a queue.
    struct QueueItem
    {
        DrawCall* drawCall = nullptr;
        // The draw call's keys and bindings when it was filed (a draw call leaves its queues while
        // they change): most comparisons end at the keys without reaching into the draw call.
        std::uint16_t sortKey = 0;
        std::uint32_t shaderKey = 0;
        const DrawCallBoundObject* bindings = nullptr;
        std::uint32_t bindingCount = 0;
        // Bit i: binding i is set before the draw (it is bound and differs from the record before,
        // or the record heads a run). Bindings from 64 on are compared while drawing.
        std::uint64_t changed = 0;
        bool startsRun = false;
        // The registration handle the draw call holds for this record.
        std::uint32_t slot = 0;
        // While merging: the draw call left (the record goes), or the record before it changed.
        bool removed = false;
        bool rediff = false;
        // The program of the run, learnt when the run is first drawn and shared by its records, so
        // that a record that comes to head the run needs no look-up.
        mutable ShaderProgramEntry* entry = nullptr;
    };

    // Whether a goes before b: sort key, shader key, then the bindings in step (per-instance ones
    // and pairs of nothing skipped, nothing first, then the objects' Less).
    struct CompareItems
    {
        bool operator()(const QueueItem& a, const QueueItem& b) const;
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

        RenderQueue() = default;
        ~RenderQueue();
        RenderQueue(const RenderQueue&) = delete;
        RenderQueue& operator=(const RenderQueue&) = delete;

        // Files the draw call after its equivalents; the caller records the position in the draw
        // call (DrawCall::Register does both).
        Position Insert(DrawCall& drawCall);
        void Remove(Position position);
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
        // Per slot: the record's index, kPendingBit | its index among the pending, or kFreeSlot.
        mutable std::vector<std::uint32_t> m_slots;
        std::vector<std::uint32_t> m_freeSlots;
        mutable std::uint32_t m_removed = 0;
    };
}
