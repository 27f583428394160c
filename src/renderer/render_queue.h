#pragma once
// Render queues: the draw calls a camera or a shadow-casting light sees, kept in an order that
// groups equal passes, shaders and state, and beside them a flat command list that holds, per
// draw call, only the state changes from the draw call before it, then a draw. Insertions and
// removals patch the list around the item they touch, so nothing is re-sorted or re-diffed per
// frame; drawing a pass is running a range of commands.

#include "renderer/graphics_object.h"

#include <cstdint>
#include <list>
#include <memory>
#include <memory_resource>
#include <set>

namespace Renderer
{
    class DrawCall;
    class ShaderProgramSet;

    inline constexpr std::int32_t kChangeDrawCallType = 145;
    inline constexpr std::int32_t kPerformDraw = 146;

    // Selects the draw call's shader program (made on first use through the scene's render system).
    class ProgramCommand final : public GraphicsObject
    {
    public:
        explicit ProgramCommand(const DrawCall& drawCall) : drawCall(&drawCall) {}
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        const DrawCall* drawCall;
        mutable ShaderProgramEntry* entry = nullptr;
    };

    // Draws the indexed primitives the bindings before it described, when a program is ready.
    class DrawCommand final : public GraphicsObject
    {
    public:
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        static const DrawCommand& Instance();
    };

    struct QueueCommand
    {
        std::int32_t parameterId = 0;
        const GraphicsObject* object = nullptr;
        // Set for the program commands the queue owns.
        std::unique_ptr<ProgramCommand> program;
    };
    // The nodes come from the queue's own pool, so that walking a range touches packed memory
    // rather than nodes scattered among the rest of the heap.
    using CommandList = std::pmr::list<QueueCommand>;

    struct QueueItem
    {
        DrawCall* drawCall = nullptr;
        mutable CommandList::iterator first;
        // The draw call's keys when it was filed (a draw call leaves its queues while they change):
        // most comparisons end at them without reaching into the draw call.
        std::uint16_t sortKey = 0;
        std::uint32_t shaderKey = 0;
    };

    // Whether a goes before b: sort key, shader key, then the bindings in step (per-instance ones
    // and pairs of nothing skipped, nothing first, then the objects' Less).
    struct CompareItems
    {
        bool operator()(const QueueItem& a, const QueueItem& b) const;
    };

    class RenderQueue
    {
    public:
        using Position = std::multiset<QueueItem, CompareItems>::iterator;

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
        // Every draw call loses its registration for this queue; items and commands go.
        void Clear();
        // The first command of the first item ordered after the key, or the end.
        CommandList::const_iterator UpperBound(const DrawCall& key) const;

        const CommandList& Commands() const { return m_commands; }
        const std::multiset<QueueItem, CompareItems>& Items() const { return m_items; }
        bool Empty() const { return m_items.empty(); }

    private:
        // Rewrites the group of x (from its first command to the next item's) against prev: as a
        // run's head (program command kept or made, all bindings) or as a follower (differences).
        void RebuildGroup(Position x, const QueueItem* prev, bool startsRun);
        // Inserts the draw call's binding commands (all, or those differing from prev's) and its
        // draw before the position; answers the first inserted.
        CommandList::iterator AppendBindings(CommandList::iterator before, const DrawCall& drawCall, const DrawCall* prev);

        std::pmr::unsynchronized_pool_resource m_commandNodes;
        CommandList m_commands{&m_commandNodes};
        std::multiset<QueueItem, CompareItems> m_items;
    };
}
