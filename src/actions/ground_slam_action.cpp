/*
 * Builds a 90-degree cone from just behind the actor through the aimed point and hits what stands
 * in it, near to far. Start scans the cone to offer targets. OnContact scans again and fills a
 * distance-sorted list, which Update works through as a growing wave reaches each entry.
 * ConsumeUse applies whatever the wave has not reached before the base class takes the use. The
 * list, its count, the next index and the elapsed time are shared by these steps, so they are
 * reset together.
 */
#include "actions/ground_slam_action.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "actions/area_actions.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    namespace
    {
        struct Cone
        {
            Utility::Point origin;
            float ux;
            float uy;
        };

        // With a radius of 3, an actor at (100, 100) aiming at (110, 100) gets origin (97, 100)
        // and direction (1, 0).
        Cone MakeCone(const ActorContext& owner, Utility::Point target)
        {
            const Utility::Point at = GetOwnerCell(owner);
            // The target position is the server's: differences are formed in 64 bits.
            std::int64_t dx = static_cast<std::int64_t>(target.x) - at.x, dy = static_cast<std::int64_t>(target.y) - at.y;
            // Aiming at the actor's own cell gives no direction and a zero divisor, so the cone
            // then points towards lower y.
            if (dx == 0 && dy == 0)
                dy = -1;
            const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            const auto radius = static_cast<float>(GetOwnerSize(owner));
            // The apex lies behind the actor's centre by its radius.
            const Utility::Point origin{at.x - static_cast<std::int32_t>(static_cast<float>(dx) * radius / length),
                                        at.y - static_cast<std::int32_t>(static_cast<float>(dy) * radius / length)};
            return {origin, static_cast<float>(dx) / length, static_cast<float>(dy) / length};
        }
    }

    // A stat of 0 gives 35 units and a stat of 20 gives 120 * 35 / 100 = 42.
    std::int32_t GroundSlamAction::GetSlamRadius() const
    {
        // Bounded far beyond any map, so that the scan's sums stay in range whatever the stat says.
        const std::int64_t radius = (static_cast<std::int64_t>(StatOf(GetStatSource(), 216)) + 100) * 35 / 100;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(radius, -(1 << 20), 1 << 20));
    }

    std::int32_t GroundSlamAction::GetRange() { return GetSlamRadius() - GetOwnerSize(*owner) - 2; }

    // Worked out afresh from the owner's present cell, so the origin at contact can differ from
    // the one at the start.
    Utility::Point GroundSlamAction::GetOrigin() const { return MakeCone(*owner, targetPosition).origin; }

    void GroundSlamAction::ScanCone(const std::function<void(Game::GameObject&, std::int32_t)>& visit)
    {
        const Cone cone = MakeCone(*owner, targetPosition);
        const std::int32_t r = GetSlamRadius();
        // The cosine of 45 degrees, about 0.707: the cone opens that far to either side of its
        // axis.
        const float cosine = std::cos(0.7853982f);
        const Utility::Point o = cone.origin;
        const auto bound = [](std::int64_t value) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -1, 1 << 24)); };
        // Tiles are 23 units wide: an origin of 100 with radius 35 spans tile 65 / 23 = 2 to 135 /
        // 23 + 1 = 6.
        const Utility::Rect tiles{bound((static_cast<std::int64_t>(o.x) - r) / 23), bound((static_cast<std::int64_t>(o.y) - r) / 23),
                                  bound((static_cast<std::int64_t>(o.x) + r) / 23 + 1), bound((static_cast<std::int64_t>(o.y) + r) / 23 + 1)};
        GetOwnerObject().GetWorld().GetTileMap().ForEachCellInRect(tiles, [&](const Game::Components::Positioned* positioned) {
            const Utility::Point cell = positioned->GetCell();
            const std::int64_t vx = static_cast<std::int64_t>(cell.x) - o.x, vy = static_cast<std::int64_t>(cell.y) - o.y;
            const std::int64_t squared64 = vx * vx + vy * vy;
            // The object's own size extends the reach, so one whose centre is outside can still be
            // hit at its edge.
            const std::int64_t reach = static_cast<std::int64_t>(r) + positioned->GetSizeMinusOne();
            if (reach * reach < squared64)
                return;
            const auto squared = static_cast<std::int32_t>(std::min<std::int64_t>(squared64, INT32_MAX));
            // An object exactly on the origin has no direction to test and would divide by zero,
            // so it counts as inside.
            if (squared != 0)
            {
                const float length = std::sqrt(static_cast<float>(squared));
                // The dot product of two unit vectors is the cosine between them. For axis (1, 0),
                // offset (4, 3) gives 0.8 and stays, while (3, 4) gives 0.6 and is left out.
                if (cone.ux * (static_cast<float>(vx) / length) + cone.uy * (static_cast<float>(vy) / length) < cosine)
                    return;
            }
            visit(positioned->GetObject(), squared);
        });
    }

    void GroundSlamAction::Start()
    {
        StartSwing(true, 11, static_cast<float>(StatOf(GetStatSource(), 329)) * 0.001f);
        const Utility::Point origin = GetOrigin();
        ScanCone([&](Game::GameObject& object, std::int32_t) { OfferAreaTarget(object, origin); });
    }

    void GroundSlamAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        // A second contact in one swing starts the list afresh rather than mixing applied entries in.
        targetCount = nextTarget = 0;
        elapsed = 0.0f;
        const Utility::Point origin = GetOrigin();
        const auto team = static_cast<std::uint8_t>(GetOwnerObject().team & 0x7F);
        // The cap works in scan order, before the sort.
        ScanCone([&](Game::GameObject& object, std::int32_t squared) {
            if (targetCount < kMostTargets && IsAreaTarget(object, team, origin))
                targets[static_cast<std::size_t>(targetCount++)] = Target{object.GetId(), squared};
        });
        // Update stops at the first entry the wave has not reached, which needs ascending
        // distance; equal distances keep their scan order.
        std::stable_sort(targets.begin(), targets.begin() + targetCount,
                         [](const Target& a, const Target& b) { return a.squaredDistance < b.squaredDistance; });
    }

    void GroundSlamAction::Update(float seconds)
    {
        if (nextTarget == targetCount)
            return;
        elapsed += seconds;
        // The wave covers two radii a second: with radius 35 it is 17.5 units out after 0.25 s and
        // at the full radius after 0.5 s.
        const float wave = elapsed * 2.0f * static_cast<float>(GetSlamRadius());
        const float squaredWave = wave * wave;
        // Converting a float beyond the int32 range is undefined, so large squares become
        // INT32_MAX instead.
        const auto reached = squaredWave >= 2147483520.0f ? INT32_MAX : static_cast<std::int32_t>(squaredWave);
        while (nextTarget < targetCount && targets[static_cast<std::size_t>(nextTarget)].squaredDistance < reached)
            ApplyPendingResult(static_cast<std::int32_t>(targets[static_cast<std::size_t>(nextTarget++)].objectId), 0);
    }

    void GroundSlamAction::ConsumeUse()
    {
        while (nextTarget < targetCount)
            ApplyPendingResult(static_cast<std::int32_t>(targets[static_cast<std::size_t>(nextTarget++)].objectId), 0);
        targetCount = nextTarget = 0;
        elapsed = 0.0f;
        MeleeAction::ConsumeUse();
    }
}
