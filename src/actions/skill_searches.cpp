/*
 * Searches for hostile objects around a point and lets a skill action hand work to a registered
 * copy of itself. A search yields ids, handles and squared distances, and ApplyResultsTo takes
 * such a list and applies the pending result of each id. The test and the start for skills aimed
 * at the ground both work on targetPosition, which the start may replace with a nearer point.
 */
#include "actions/skill_searches.h"

#include <algorithm>
#include <cmath>

#include "actions/hostile_search.h"
#include "actions/melee_action.h"
#include "actions/projectile_action.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    std::int32_t ScaledRadius(const Stats::StatLookup* source, std::int32_t base)
    {
        // Stat 216 is a percentage on top of the base: 50 with a base of 30 gives (1500 + 3000) /
        // 100 = 45. The sum is formed in 64 bits and clamped before it is narrowed.
        const std::int64_t radius = (static_cast<std::int64_t>(StatOf(source, 216)) * base + 100LL * base) / 100;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(radius, -(1 << 20), 1 << 20));
    }

    FoundObjects CollectHostilesInRadius(const Terrain::TileMap& map, Utility::Point centre, std::int32_t radius, std::uint8_t team, std::size_t capacity)
    {
        FoundObjects found;
        // The visitor compares with the capacity only after adding, so without this test a
        // capacity of 0 would still let one object in.
        if (capacity == 0)
            return found;
        VisitHostilesInRadius(map, centre, radius, team, [&](Game::GameObject& object, Utility::Point cell, std::uint32_t squared) {
            // An object without a clear line is skipped and uses up no capacity.
            if (map.WalkLine(1, 1, cell, centre))
                found.push_back({object.GetId(), object.GetHandle(), squared});
            return found.size() < capacity;
        });
        return found;
    }

    void BackgroundSkillAction::ApplyResultsTo(std::span<const FoundObject> found)
    {
        for (const FoundObject& object : found)
            ApplyPendingResult(static_cast<std::int32_t>(object.objectId), 0);
    }

    BackgroundSkillAction* BackgroundSkillAction::StartBackgroundCopy()
    {
        std::unique_ptr<BackgroundSkillAction> copy = Clone();
        if (copy == nullptr)
            return nullptr;
        // The clone was taken before this step, so the new number is also set on it by hand; both
        // then carry the same sub id.
        ++subId;
        copy->subId = subId;
        copy->removeRequested = false;
        BackgroundSkillAction* made = copy.get();
        // Ownership moves to the Actor here, which is why the raw pointer was taken first.
        // Activate runs only once the copy is registered.
        GetActor().RegisterAction(std::move(copy));
        made->Activate();
        return made;
    }

    bool BackgroundSkillAction::CanPerformAtGround()
    {
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        if (GetTarget() != nullptr && (flags & 1) == 0)
            return true;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        return map.GetPathingValue(targetPosition, 0) >= 1 && map.WalkLine(1, 1, GetOwnerCell(*owner), targetPosition);
    }

    void BackgroundSkillAction::StartSkillWithinBaseRange()
    {
        SpellAction::SkillStart();
        const Utility::Point o = GetOwnerCell(*owner);
        const std::int64_t b = GetBaseRange();
        const std::int64_t dx = static_cast<std::int64_t>(targetPosition.x) - o.x, dy = static_cast<std::int64_t>(targetPosition.y) - o.y;
        if (dx * dx + dy * dy <= b * b)
            return;
        const double length = std::sqrt(static_cast<double>(dx) * static_cast<double>(dx) + static_cast<double>(dy) * static_cast<double>(dy));
        // Scales the offset to the base range: a target 300, 400 away with a base of 120 has
        // length 500 and ends up 72, 96 away. The length cannot be 0, because equal points
        // returned above.
        const Utility::Point p{static_cast<std::int32_t>(o.x + static_cast<std::int64_t>(static_cast<double>(dx) * static_cast<double>(b) / length)),
                               static_cast<std::int32_t>(o.y + static_cast<std::int64_t>(static_cast<double>(dy) * static_cast<double>(b) / length))};
        targetPosition = FindFreePointTowards(*this, p, o);
    }

    double PointDistance(Utility::Point a, Utility::Point b)
    {
        const double dx = static_cast<double>(static_cast<std::int64_t>(b.x) - a.x), dy = static_cast<double>(static_cast<std::int64_t>(b.y) - a.y);
        return std::sqrt(dx * dx + dy * dy);
    }
}
