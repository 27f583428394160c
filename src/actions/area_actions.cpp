/*
 * Carries out area skills at the moment of contact: curses around the target position, form and
 * explosion skills around the owner, and a totem skill that consumes a corpse. Objects are found
 * by walking the tiles under the radius and filtered by hostility and a line test, and stored
 * results are then applied by object id. The curse also keeps handles, because its own effect can
 * destroy objects midway. The corpse skill hands over to a registered copy, whose Update lowers
 * the corpse for two seconds and then requests its own removal.
 */
#include "actions/area_actions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "actions/melee_action.h"
#include "actions/skill_searches.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/npc.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    namespace
    {
        constexpr std::size_t kMostTargets = 20;

        // Collects up to 20 objects around the owner that pass `test`, in the order found.
        std::vector<Game::GameObject*> Collect(Action& action, std::int32_t radius, bool (*test)(const Game::GameObject&, std::uint8_t, Utility::Point))
        {
            std::vector<Game::GameObject*> found;
            Game::GameObject& self = action.GetOwnerObject();
            const Utility::Point centre = self.GetPositioned().GetCell();
            const std::uint8_t team = TeamOf(self);
            ForEachObjectInRadius(self.GetWorld().GetTileMap(), centre, radius, [&](Game::GameObject& object) {
                // Once 20 are found the walk goes on, but the size check comes first and spares
                // the costlier test. The order of the walk decides who gets in, not distance: a
                // 21st object is left out even if it is the nearest.
                if (found.size() < kMostTargets && test(object, team, centre))
                    found.push_back(&object);
            });
            return found;
        }
    }

    void ForEachObjectInRadius(Terrain::TileMap& map, Utility::Point centre, std::int32_t radius, const std::function<void(Game::GameObject&)>& visit)
    {
        // Radii come from stats the server sends: the tile bounds are formed in 64 bits and clamped
        // to the map, which bounds them anyway.
        const auto bound = [](std::int64_t value) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -1, 1 << 24)); };
        const std::int64_t cx = centre.x, cy = centre.y, r = radius;
        // Turns cells into tiles of 23 cells a side. With centre x 100 and radius 30 the bounds
        // are 70 / 23 = 3 and 130 / 23 + 1 = 6. The exact distance test below then drops what the
        // rectangle takes in beyond the circle.
        const Utility::Rect tiles{bound((cx - r) / 23), bound((cy - r) / 23), bound((cx + r) / 23 + 1), bound((cy + r) / 23 + 1)};
        map.ForEachCellInRect(tiles, [&](const Game::Components::Positioned* positioned) {
            const Utility::Point cell = positioned->GetCell();
            // Differences and sums wrap in 32 bits as the comparison's unsigned numbers do.
            const std::uint32_t dx = static_cast<std::uint32_t>(cell.x) - static_cast<std::uint32_t>(centre.x);
            const std::uint32_t dy = static_cast<std::uint32_t>(cell.y) - static_cast<std::uint32_t>(centre.y);
            // An object's size extends the reach. With radius 30 and sizeMinusOne 2 the limit is
            // 32 squared, 1024: an offset of (32, 0) passes, while (23, 23) gives 1058 and fails.
            const std::uint32_t reach = static_cast<std::uint32_t>(radius) + static_cast<std::uint32_t>(positioned->GetSizeMinusOne());
            if (dx * dx + dy * dy <= reach * reach)
                visit(positioned->GetObject());
        });
    }

    // Runs through exclusions, and what survives them all is a target. Actors must be alive and of
    // another team; an object without an Actor component passes only as a chest, whatever its
    // team.
    bool IsHostileTarget(const Game::GameObject& object, std::uint8_t team)
    {
        const auto* chest = object.GetChest();
        // An object with life must have at least 1 left. One without life must be a chest, and it
        // stays a target after opening unless its type is destroyed by opening.
        if (const auto* life = object.GetLife())
        {
            if (life->GetCurrentLife() < 1)
                return false;
        }
        else if (chest == nullptr || (chest->IsOpened() && chest->GetType().openingDestroys))
            return false;
        if (object.HasComponent(Game::ComponentKind::Actor))
        {
            if (TeamOf(object) == team)
                return false;
        }
        else if (chest == nullptr)
            return false;
        if (const auto* npc = object.GetNPC(); npc != nullptr && npc->available != 0)
            return false;
        if (const auto* stats = object.GetStats())
            if (stats->GetLookup().GetStatValue(889) != 0)
                return false;
        return true;
    }

    // The hostile test comes first, so the line to the centre is walked only for objects that
    // could be hit at all.
    bool IsAreaTarget(const Game::GameObject& object, std::uint8_t team, Utility::Point centre)
    {
        if (!IsHostileTarget(object, team))
            return false;
        return object.GetWorld().GetTileMap().WalkLine(1, 1, object.GetPositioned().GetCell(), centre);
    }

    // Curses

    CurseAction::CurseAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey)
        : SpellAction(owner, skill, actionKey), radius(static_cast<std::int32_t>(0.092f * 180.0f))
    {
    }

    std::int32_t CurseAction::GetAreaRadius()
    {
        // Stat 216 is a percentage added to the base radius. The constructor cuts 16.56 to 16, so
        // from that base a stat of 50 gives 150 * 16 / 100 = 24.
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(StatOf(GetStatSource(), 216)) + 100u) * static_cast<std::uint32_t>(radius) / 100u);
    }

    float CurseAction::GetCastDuration()
    {
        const Stats::StatLookup* source = GetStatSource();
        // Milliseconds become seconds, divided by the speed factor of both stats added together:
        // 800 ms with stats 15 and 10 gives 0.8 / 1.25 = 0.64 seconds. The sum is formed in 64
        // bits so that two large stats cannot overflow.
        return static_cast<float>(GetSkillCastTime(skill)) * 0.001f /
               (1.0f + static_cast<float>(static_cast<std::int64_t>(StatOf(source, 864)) + StatOf(source, 299)) * 0.01f);
    }

    bool CurseAction::SkillCanPerform()
    {
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        // A target is enough while bit 0 of the flags is clear. With the bit set, or without a
        // target, the position itself must pass the checks below.
        if (GetTarget() != nullptr && (flags & 1) == 0)
            return true;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        return map.GetPathingValue(targetPosition, 0) >= 1 && map.WalkLine(1, 1, GetOwnerCell(*owner), targetPosition);
    }

    // Uses a search and a radius of its own, scaled from 15, not the one that GetAreaRadius gives
    // the curse. The search is complete before the first result is applied.
    void CurseAction::ApplyAreaResults()
    {
        Game::GameObject& self = GetOwnerObject();
        for (const FoundObject& found : CollectHostilesInRadius(self.GetWorld().GetTileMap(), targetPosition, ScaledRadius(GetStatSource(), 15), TeamOf(self)))
            ApplyPendingResult(static_cast<std::int32_t>(found.objectId), 0);
    }

    void CurseAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        Game::GameObject& self = GetOwnerObject();
        const std::uint8_t team = TeamOf(self);
        const std::int32_t r = GetAreaRadius();
        bool reflected = false;
        const Utility::Point centre = targetPosition;
        // What a curse does to one object may destroy it (or another): the objects are taken by
        // handle before any is cursed, and each is resolved again before it is read.
        std::vector<Game::ObjectHandle> inRadius;
        // Takes every object in the radius untested and without the limit of 20 that Collect has.
        // The target tests wait for the loop below, so an object that an earlier curse killed is
        // no longer cursed.
        ForEachObjectInRadius(self.GetWorld().GetTileMap(), centre, r, [&](Game::GameObject& object) { inRadius.push_back(object.GetHandle()); });
        auto find = [&self](Game::ObjectHandle handle) -> Game::GameObject* {
            Game::GameObject* object = self.Resolve(handle);
            return object != nullptr && !object->IsBeingDestroyed() ? object : nullptr;
        };
        for (const Game::ObjectHandle handle : inRadius)
        {
            Game::GameObject* object = find(handle);
            if (object == nullptr || !IsAreaTarget(*object, team, centre))
                continue;
            const auto* stats = object->GetStats();
            // Objects without stats, or with stat 763 set, are passed over: they are neither
            // cursed nor able to reflect.
            if (stats == nullptr || stats->GetLookup().GetStatValue(763) != 0)
                continue;
            // Read once the curse is on it; an object the curse destroyed reflects as it stood.
            bool reflects = stats->GetLookup().GetStatValue(1175) != 0;
            ApplyToObject(*object);
            // The old pointer may be stale after the curse, so the object is looked up again
            // before its stats are read.
            object = find(handle);
            if (const auto* after = object != nullptr ? object->GetStats() : nullptr)
                reflects = after->GetLookup().GetStatValue(1175) != 0;
            reflected = reflected || reflects;
        }
        // The server's results for the cursed area show as the curse lands, not when the cast ends.
        ApplyAreaResults();
        // One reflection per cast, however many objects reflect.
        if (reflected && !self.IsBeingDestroyed())
            ApplyToObject(self);
    }

    // Form skills and the explosion

    void FormAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        Game::GameObject* target = GetTarget();
        const auto* life = target != nullptr ? target->GetLife() : nullptr;
        // A living target is needed for the skill to do anything, although the area is centred on
        // the owner and not on that target.
        if (life == nullptr || life->GetCurrentLife() < 1)
            return;
        // Base radius 30 plus stat 216 percent: 50 gives 150 * 30 / 100 = 45. The 64-bit product
        // keeps large stats from overflowing before the division.
        const auto radius = static_cast<std::int32_t>((static_cast<std::int64_t>(StatOf(GetStatSource(), 216)) + 100) * 30 / 100);
        for (Game::GameObject* object : Collect(*this, radius, &IsAreaTarget))
            ApplyPendingResult(static_cast<std::int32_t>(object->GetId()), 0);
        ReleaseEvents();
    }

    bool IsExplosionTarget(const Game::GameObject& object, std::uint8_t team, Utility::Point centre) { return IsAreaTarget(object, team, centre); }

    std::int32_t SuicideExplosionAction::GetAreaRadius()
    {
        // The same percentage rule on a base of 15, multiplied out: stat 0 gives 1500 / 100 = 15,
        // and stat 20 gives 1800 / 100 = 18.
        return static_cast<std::int32_t>((static_cast<std::int64_t>(StatOf(GetStatSource(), 216)) * 15 + 1500) / 100);
    }

    // Unlike the form skill this needs no target; whatever hostile objects stand around the owner
    // get their results.
    void SuicideExplosionAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        const std::int32_t radius = GetAreaRadius();
        for (Game::GameObject* object : Collect(*this, radius, &IsExplosionTarget))
            ApplyPendingResult(static_cast<std::int32_t>(object->GetId()), 0);
    }

    // Corpse consumption

    bool IsUsableCorpse(const Game::GameObject& object)
    {
        const auto* life = object.GetLife();
        // Life must have run out and the corpse must still be marked usable. Players are excluded,
        // so a dead player is never consumed.
        return life != nullptr && life->GetCurrentLife() <= 0 && life->corpseUsable && object.FindComponent(Game::ComponentKind::Player) == nullptr;
    }

    bool TotemConsumeCorpseAction::SkillCanPerform()
    {
        Game::GameObject* target = GetTarget();
        if (target == nullptr || !IsUsableCorpse(*target))
            return false;
        // The line to the target position matters only when bit 0 of the flags is set; otherwise a
        // usable corpse as target is enough for this step.
        if ((flags & 1) != 0 && GetOwnerObject().GetWorld().GetTileMap().IsLineBlocked(GetOwnerCell(*owner), targetPosition, 1, 0))
            return false;
        return SpellAction::SkillCanPerform();
    }

    void TotemConsumeCorpseAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        // Tested again because the corpse may have stopped being usable between the start of the
        // skill and contact. A replacement is sought only then.
        if (GetTarget() == nullptr || !IsUsableCorpse(*GetTarget()))
        {
            // The nearest usable corpse within 30 grid units of the target position, in any of the
            // cells' lists (a corpse no longer blocks). Which objects the search accepts is ours to
            // choose: a corpse this action could consume.
            Game::GameObject* best = nullptr;
            std::int64_t bestDistance = INT64_MAX;
            Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
            const Utility::Point p = targetPosition;
            // The target position comes from the server: the bounds are formed in 64 bits.
            const std::int64_t px = p.x, py = p.y;
            // The upper bounds are exclusive: with px 100 they are 3 and 6, so tiles 3 to 5 are
            // searched, which hold cells 69 to 137 and so cover 70 to 130. Clamping to the map
            // keeps the loops short for any position.
            const auto x0 = static_cast<std::int32_t>(std::max<std::int64_t>((px - 30) / 23, 0));
            const auto y0 = static_cast<std::int32_t>(std::max<std::int64_t>((py - 30) / 23, 0));
            const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>((px + 30) / 23 + 1, map.GetWidth()));
            const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>((py + 30) / 23 + 1, map.GetHeight()));
            for (std::int32_t y = y0; y < y1; ++y)
                for (std::int32_t x = x0; x < x1; ++x)
                    for (std::int32_t kind = 0; kind < 3; ++kind)
                        map.ForEachInList(x, y, kind, [&](const Game::Components::Positioned* positioned) {
                            Game::GameObject& object = positioned->GetObject();
                            const Utility::Point cell = positioned->GetCell();
                            const std::int64_t dx = static_cast<std::int64_t>(cell.x) - px, dy = static_cast<std::int64_t>(cell.y) - py;
                            // The limit is 30 squared, measured to the corpse's cell with no
                            // allowance for size. The strict comparison keeps the first of two
                            // equally near corpses, and the usability test runs only for one that
                            // would win.
                            if (dx * dx + dy * dy <= 900 && dx * dx + dy * dy < bestDistance && IsUsableCorpse(object))
                            {
                                bestDistance = dx * dx + dy * dy;
                                best = &object;
                            }
                        });
            if (best != nullptr)
                SetTarget(best);
        }
        Game::GameObject* corpse = GetTarget();
        // When the search found nothing the old target is still set, so this test is what stops an
        // unusable one from being consumed.
        if (corpse == nullptr || !IsUsableCorpse(*corpse))
            return;
        auto copy = std::make_unique<TotemConsumeCorpseAction>(*this);
        // Advances this action's own sub id too, so a further contact gives its copy a different
        // one.
        copy->subId = ++subId;
        copy->registered = 1;
        // A positive timer is what makes Update act; the copy sinks the corpse for this long.
        copy->sinkTimer = 2.0f;
        const Game::Components::Positioned& positioned = corpse->GetPositioned();
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        // An object with no height level of its own takes the ground's at its cell. Both starting
        // heights are stored so that Update can work from them each time instead of adding up
        // small steps.
        const bool ownHeight = positioned.GetHeightLevel() != Game::NoHeightLevel;
        copy->startHeight = ownHeight ? positioned.GetHeightLevel() : map.GetSubTileHeight(positioned.GetCell());
        copy->startDepth = positioned.GetHeight();
        GetActor().RegisterAction(std::move(copy));
    }

    void TotemConsumeCorpseAction::Update(float seconds)
    {
        if (done)
        {
            removeRequested = true;
            return;
        }
        if (sinkTimer <= 0.0f)
            return;
        sinkTimer -= seconds;
        // The last frame may overshoot: with 0.1 seconds left, a frame of 0.5 makes this 2.4 and
        // the corpse sinks a little further.
        const float elapsed = 2.0f - sinkTimer;
        if (Game::GameObject* corpse = GetTarget())
        {
            // The level falls by 3 a second in whole steps while the height value grows smoothly
            // by 250 / 23 for each level. After 1.5 seconds the level is 4 lower (4.5 cut to 4)
            // and the height about 48.9 greater.
            const auto level = startHeight - static_cast<std::int32_t>(3.0f * elapsed);
            corpse->GetPositioned().SetExplicitHeight(startDepth + (250.0f / 23.0f) * 3.0f * elapsed, level);
        }
        // Reached with or without a corpse, so the copy still ends if its target is gone. Removal
        // follows on the next call.
        if (sinkTimer <= 0.0f)
            done = true;
    }
}
