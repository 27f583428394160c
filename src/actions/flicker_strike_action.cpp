// Flicker strike: the seeded choice of a target, the spot next to it and the teleport.

#include <algorithm>
#include <cmath>

#include "actions/grid_line.h"
#include "actions/strike_actions.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/log.h"

namespace Actions
{
    // Collects ids, not pointers, so the caller looks its choice up again. An object is in reach
    // when its distance is at most the search radius plus its size minus one, so a large enemy
    // counts from further out than a small one.
    std::vector<std::uint32_t> FlickerStrikeAction::FindEnemiesAround() const
    {
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        const std::uint8_t team = TeamOf(self);
        std::vector<std::uint32_t> ids;
        map.ForEachCellInRect(CellsAround(o, kSearchRadius), [&](Game::Components::Positioned* positioned) {
            // The callback cannot stop the walk over the cells, so once the list is full the
            // remaining objects are passed over and cannot be chosen.
            if (ids.size() >= kCapacity)
                return;
            const Utility::Point cell = positioned->GetCell();
            const std::int64_t dx = static_cast<std::int64_t>(cell.x) - o.x, dy = static_cast<std::int64_t>(cell.y) - o.y;
            const std::int64_t reach = kSearchRadius + static_cast<std::int64_t>(positioned->GetSizeMinusOne());
            if (dx * dx + dy * dy > reach * reach)
                return;
            Game::GameObject& object = positioned->GetObject();
            // The line test stands last, so it runs just for objects that passed the others; an
            // enemy with no walkable line to the owner is left out.
            if (object.IsBeingDestroyed() || !PassesHostileTest(object, team, TargetForm::Full) || !map.WalkLine(1, 1, cell, o))
                return;
            ids.push_back(object.GetId());
        });
        return ids;
    }

    // Gives the same answer for the same set of ids, sequence and remaining uses. With ids {30,
    // 10, 20}, sequence 5 and 2 uses left, 8260 + 16728 = 24988, which modulo 3 is 1, so the
    // sorted list yields 20. The sum wraps in 32 bits, and 0 stands for no enemy.
    std::uint32_t FlickerStrikeAction::PickId(std::vector<std::uint32_t> ids, std::uint16_t sequence, std::int32_t remainingUses)
    {
        if (ids.empty())
            return 0;
        // The ids arrive in the map's walking order; sorting keeps that order from changing the
        // pick.
        std::sort(ids.begin(), ids.end());
        const std::uint32_t index = (static_cast<std::uint32_t>(sequence) * 1652u + static_cast<std::uint32_t>(remainingUses) * 8364u) %
                                    static_cast<std::uint32_t>(ids.size());
        return ids[index];
    }

    // A target that is already set is kept. When nothing is found, both the target and
    // targetPosition stay as they were.
    void FlickerStrikeAction::ChooseRandomTarget()
    {
        if (GetTarget() != nullptr)
            return;
        const std::uint32_t id = PickId(FindEnemiesAround(), sequence, remainingUses);
        if (id == 0)
            return;
        Game::GameObject* chosen = GetOwnerObject().FindEntity(id);
        if (chosen == nullptr)
            return;
        SetTarget(chosen);
        targetPosition = chosen->GetPositioned().GetCell();
    }

    // A use without a target passes if some enemy is around, since ChooseRandomTarget can then
    // supply one. The line to targetPosition must be walkable in both cases.
    bool FlickerStrikeAction::CanPerform()
    {
        Game::GameObject& self = GetOwnerObject();
        if (Game::GameObject* target = GetTarget())
        {
            const auto* life = target->GetLife();
            if (life == nullptr || target->FindComponent(Game::ComponentKind::Actor) == nullptr || TeamOf(*target) == TeamOf(self))
                return false;
        }
        if (!self.GetWorld().GetTileMap().WalkLine(1, 1, GetOwnerCell(*owner), targetPosition))
            return false;
        if (GetTarget() == nullptr && FindEnemiesAround().empty())
            return false;
        return MeleeAction::CanPerform();
    }

    // Lists the offsets at Chebyshev distance k exactly: 8k of them, or just {0, 0} for k = 0. The
    // low two bits of p set the direction of each axis, x being the outer loop. For k = 1 and p =
    // 0, x falls and y rises: (1, -1), (1, 0), (1, 1), (0, -1), (0, 1) and so on.
    std::vector<Utility::Point> FlickerStrikeAction::RingOrder(std::int32_t k, std::uint8_t p)
    {
        std::vector<Utility::Point> spots;
        const bool xDown = (p & 1u) == 0;
        const bool yDown = (p & 3u) >= 2;
        for (std::int32_t i = 0; i <= 2 * k; ++i)
        {
            const std::int32_t x = xDown ? k - i : -k + i;
            for (std::int32_t j = 0; j <= 2 * k; ++j)
            {
                const std::int32_t y = yDown ? k - j : -k + j;
                if (std::abs(x) == k || std::abs(y) == k)
                    spots.push_back({x, y});
            }
        }
        return spots;
    }

    // Tries rings of growing distance around t and takes the first free spot, so the order from
    // RingOrder decides between equally near ones. It returns t itself when none fits, and the
    // caller cannot tell that from a find.
    Utility::Point FlickerStrikeAction::FindTeleportSpot(Utility::Point t)
    {
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        // The line from the owner to the target point does not depend on the spot.
        if (!map.WalkLine(1, 1, o, targetPosition))
            return t;
        const std::int64_t so = GetOwnerSize(*owner);
        const std::int64_t st = GetTarget() != nullptr ? GetObjectSize(*GetTarget()) : 0;
        std::int64_t lo = st + GetMinimumRange() + so;
        // The upper bound is not searched. With sizes 2 and 2, minimum range 0 and range 6, the
        // rings are 4 to 9.
        std::int64_t hi = st + GetRange() + so;
        lo = std::max<std::int64_t>(lo, 0);
        if (hi - lo > kMostRings)
        {
            LOG_WARN(L"Flicker strike searched " << kMostRings << L" of " << (hi - lo) << L" rings for a spot");
            hi = lo + kMostRings;
        }
        const auto p = static_cast<std::uint8_t>(static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
        const auto width = static_cast<std::int64_t>(map.GetWidth()) * 23, height = static_cast<std::int64_t>(map.GetHeight()) * 23;
        for (std::int64_t k = lo; k < hi; ++k)
            for (const Utility::Point offset : RingOrder(static_cast<std::int32_t>(k), p))
            {
                const std::int64_t sx = static_cast<std::int64_t>(t.x) + offset.x, sy = static_cast<std::int64_t>(t.y) + offset.y;
                // Tested in 64 bits before narrowing, so a spot off the map never reaches the
                // pathing lookup.
                if (sx < 0 || sy < 0 || sx >= width || sy >= height)
                    continue;
                const Utility::Point s{static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)};
                if (map.GetPathingValue(s, 0) < so + 1)
                    continue;
                bool taken = false;
                map.ForEachCellInRect(CellsAround(s, so + 1 + 3), [&](Game::Components::Positioned* other) {
                    // With so = 2 and another object's size minus one at 1, a distance of 3 blocks
                    // the spot (3 - 1 < 3) and a distance of 4 does not.
                    if (!taken && &other->GetObject() != &self && Chebyshev(other->GetCell(), s) - other->GetSizeMinusOne() < so + 1)
                        taken = true;
                });
                if (!taken)
                    return s;
            }
        return t;
    }

    // The rings are centred on the target's present cell, while the rotation is taken from
    // targetPosition.
    void FlickerStrikeAction::TeleportToTarget()
    {
        Game::GameObject* target = GetTarget();
        if (target == nullptr)
            return;
        const Utility::Point s = FindTeleportSpot(target->GetPositioned().GetCell());
        Game::Components::Positioned& positioned = GetOwnerObject().GetPositioned();
        // atan2 gives -pi to pi, so the difference can exceed a full turn and has to be reduced
        // before use.
        float rotation = Game::TwoPi - std::atan2(static_cast<float>(static_cast<std::int64_t>(s.x) - targetPosition.x),
                                                  static_cast<float>(static_cast<std::int64_t>(s.y) - targetPosition.y));
        positioned.SetRotation(Game::ReduceRotation(rotation));
        // When the spot cannot be had the owner stays where it was.
        positioned.PlaceAtCell(0, s);
    }

    // The teleport comes first, so the base class handles the contact with the owner already at
    // its new place.
    void FlickerStrikeAction::OnContact(const Animation::AnimationEvent& event)
    {
        if (GetTarget() != nullptr)
            TeleportToTarget();
        StrikeAction::OnContact(event);
    }
}
