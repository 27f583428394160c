#pragma once
// What the area skills share: the search that collects the hostile objects around a point, the
// loop that shows the server's results for them, the background copy through which an action
// outlives its cast, and the cast tests and starts that several skills use.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "actions/skill_action.h"
#include "game/object_handle.h"
#include "utility/inline_vector.h"

namespace Terrain
{
    class TileMap;
}

namespace Actions
{
    struct FoundObject
    {
        std::uint32_t objectId = 0;
        // Resolves to the object until it is deleted, without a search by id.
        Game::ObjectHandle handle;
        // dx^2 + dy^2 from the centre.
        std::uint32_t squaredDistance = 0;
    };

    // Up to `capacity` objects in cell order (rows from the lowest, cells from the lowest column)
    // within radius + footprint of the centre that pass the area form of the hostile test against
    // `team` and have a clear walking line to the centre.
    // As many as the usual capacity lie in the list itself: a search per use must not allocate.
    using FoundObjects = Utility::InlineVector<FoundObject, 20>;
    FoundObjects CollectHostilesInRadius(const Terrain::TileMap& map, Utility::Point centre, std::int32_t radius, std::uint8_t team,
                                                     std::size_t capacity = 20);
    // r = (stat 216 x b + 100 x b) / 100, kept far inside 32 bits whatever the stat.
    std::int32_t ScaledRadius(const Stats::StatLookup* source, std::int32_t base);
    // The straight-line distance between two sub-tile points, without overflow at any coordinates.
    double PointDistance(Utility::Point a, Utility::Point b);

    // A spell skill that may run part of its work in a background copy.
    class BackgroundSkillAction : public SpellAction
    {
    public:
        using SpellAction::SpellAction;

        // A new heap copy of the action; null for a class that keeps no background copy.
        virtual std::unique_ptr<BackgroundSkillAction> Clone() const { return nullptr; }
        // Starts a copy's work once it is registered.
        virtual void Activate() {}

        // The server's result for each found object, in order.
        void ApplyResultsTo(std::span<const FoundObject> found);
        // A copy with the next sub id (8 bits, wrapping), registered with the owner's Actor and
        // activated; null when the class makes none.
        BackgroundSkillAction* StartBackgroundCopy();
        // Results of one finished use: use counter + 1, the old counter's results released.
        void ReleaseUseResults() { ReleaseEvents(); }
        // Stat 1233 clear and the Action's test; then an object target without bit 0 of the flags,
        // or a target point with layer-0 pathing of at least 1 and a clear walking line to it.
        bool CanPerformAtGround();
        // The default start; a target point beyond the base range is pulled back to it, then past
        // blocked sub-tiles towards the owner.
        void StartSkillWithinBaseRange();
    };
}
