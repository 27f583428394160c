/*
 * Runs two attacks that carry the owner to a point. In both, Start settles a reachable target
 * position, the leave-ground event turns animation times into a move, and the hit-ground event
 * finishes it. The leap slam looks for victims only on landing, then pushes enemies out from under
 * the owner. The blade flurry lists and rolls its victims at the start, sorted by distance from
 * dashStart, and releases each as the owner comes level with it. Its entries, entryCount and
 * cursor carry that list from Start through Update to the hit-ground event.
 */
#include "actions/leap_actions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "actions/action_helpers.h"
#include "actions/grid_line.h"
#include "actions/skill_action.h"
#include "actions/skill_searches.h"
#include "animation/animation_metadata.h"
#include "game/components/npc.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"
#include "utility/random.h"

namespace Actions
{
    namespace
    {
        constexpr std::uint16_t kLeaveGround = Animation::HashEventName("leave_ground");

        // An enemy is an actor of another team; one with an NPC component counts only while its
        // available value is 0.
        bool IsEnemyOf(const Game::GameObject& object, std::uint8_t team)
        {
            if (object.FindComponent(Game::ComponentKind::Actor) == nullptr || TeamOf(object) == team)
                return false;
            const auto* npc = object.GetNPC();
            return npc == nullptr || npc->available == 0;
        }

        // The point at `reach` from `from` along the line to `to`, each coordinate truncated.
        Utility::Point AlongLine(Utility::Point from, Utility::Point to, double reach)
        {
            // The points must differ, as the length is a divisor. From (0, 0) to (30, 40) with
            // reach 40 the length is 50 and the result (24, 32).
            const double length = PointDistance(from, to);
            const double dx = static_cast<double>(static_cast<std::int64_t>(to.x) - from.x), dy = static_cast<double>(static_cast<std::int64_t>(to.y) - from.y);
            return {from.x + static_cast<std::int32_t>(dx * reach / length), from.y + static_cast<std::int32_t>(dy * reach / length)};
        }

        // A straight move of the owner that nothing stops; none when the time gives no finite speed.
        void MoveOwner(Game::GameObject& self, Utility::Point to, float distance, float seconds)
        {
            const float speed = distance / seconds;
            // A time of zero gives infinity, or NaN when the distance is zero as well; the owner
            // then stays where it is.
            if (std::isfinite(speed) && speed > 0.0f)
                self.GetPositioned().MoveTo(to, speed, 0, Game::NeverBlockFilter());
        }
    }

    // Follows the event chain to the next event with the id, then on to the closing one. The two
    // times are written only on success.
    bool FindLaterEvent(const Animation::AnimationEvent& from, std::uint16_t id, float& eventTime, float& closingTime)
    {
        // The cast below holds only for events of kind 0.
        if (from.kind != 0)
            return false;
        const auto* event = static_cast<const Animation::MetadataEvent&>(from).next;
        while (event != nullptr && event->id != id)
            event = event->next;
        if (event == nullptr)
            return false;
        eventTime = event->time;
        const Animation::MetadataEvent* closing = event;
        // The closing event is the first with id 0 from the found one on, or the last in the chain
        // when there is none.
        while (closing->next != nullptr && closing->id != 0)
            closing = closing->next;
        closingTime = closing->time;
        return true;
    }

    // Leap slam

    bool LeapSlamAction::IsLandingSpotFree(Utility::Point spot, bool chestsBlock) const
    {
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const std::int64_t s = GetOwnerSize(*owner);
        // The ground must have room for the owner's size plus one unit.
        if (map.GetPathingValue(spot, 0) < s + 1)
            return false;
        const std::uint8_t team = TeamOf(self);
        bool blocked = false;
        map.ForEachCellInRect(CellsAround(spot, s + 4), [&](Game::Components::Positioned* other) {
            Game::GameObject& object = other->GetObject();
            // Objects far enough apart do not matter: with s = 2 and a size-minus-one of 1, a
            // distance of 4 leaves 3 and passes, while 3 leaves 2 and goes on to the next tests.
            if (blocked || &object == &self || Chebyshev(other->GetCell(), spot) - other->GetSizeMinusOne() >= s + 1)
                return;
            if (!chestsBlock && object.HasComponent(Game::ComponentKind::Chest))
                return;
            // Enemies do not block, because Land pushes them out from under the owner; anything
            // else here does.
            if (!IsEnemyOf(object, team))
                blocked = true;
        });
        return !blocked;
    }

    void LeapSlamAction::Start()
    {
        StartSwing(true, 12, static_cast<float>(GetSkillCastTime(skill)) * 0.001f);
        const Utility::Point o = GetOwnerCell(*owner);
        const std::int64_t range = GetRange();
        const double distance = PointDistance(o, targetPosition);
        // A target within range is kept as it is; CanPerform is where its landing spot is tested.
        if (distance <= static_cast<double>(range))
            return;
        // Stays the landing point if no spot is free, in which case StartLeap makes no move.
        Utility::Point landing = o;
        // Walks from the limit of the range back towards the owner, so the first free spot is the
        // farthest one. Chests block here, unlike in CanPerform.
        WalkGridLine(AlongLine(o, targetPosition, static_cast<double>(range)), o, [&](Utility::Point p) {
            if (!IsLandingSpotFree(p, true))
                return true;
            landing = p;
            return false;
        });
        targetPosition = landing;
    }

    bool LeapSlamAction::CanPerform()
    {
        if (!MeleeAction::CanPerform())
            return false;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const Utility::Point t = targetPosition;
        // Negative coordinates are refused first, as the unsigned casts would turn them into huge
        // values. A map 10 tiles wide accepts x from 0 to 229.
        if (t.x < 0 || t.y < 0 || static_cast<std::uint64_t>(t.x) >= static_cast<std::uint64_t>(map.GetWidth()) * 23u ||
            static_cast<std::uint64_t>(t.y) >= static_cast<std::uint64_t>(map.GetHeight()) * 23u)
            return false;
        // The line must be wide enough for the owner along its whole length, not just at the
        // landing spot.
        return map.WalkLine(GetOwnerSize(*owner) + 1, 1, GetOwnerCell(*owner), t) && IsLandingSpotFree(t, false);
    }

    void LeapSlamAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        const std::uint16_t id = Animation::EventId(event);
        if (id == kLeaveGround)
        {
            float hitTime = 0.0f, closingTime = 0.0f;
            if (!FindLaterEvent(event, kHitGround, hitTime, closingTime))
                throw std::runtime_error("No hit event in leap slam");
            const float cast = static_cast<float>(GetSkillCastTime(skill)) * 0.001f;
            // Scales the animation's air time to the cast time. With a cast of 0.8, closing at
            // 1.6, leaving at 0.4 and hitting at 1.2, the flight is 0.5 * 0.8 = 0.4 s at a factor
            // of 1.
            flightTime = GetAttackTimeFactor() * (cast / closingTime) * (hitTime - event.time);
            StartLeap();
        }
        else if (id == kHitGround)
            Land();
        else if (id == kContactEvent)
            OnContact(event);
    }

    void LeapSlamAction::StartLeap()
    {
        airborne = true;
        const Utility::Point o = GetOwnerCell(*owner);
        // A leap on the spot has no distance to cover, but airborne is still set until Land.
        if (targetPosition != o)
            MoveOwner(GetOwnerObject(), targetPosition, static_cast<float>(PointDistance(o, targetPosition)), flightTime);
    }

    void LeapSlamAction::Land()
    {
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        // The slam is centred where the owner really is, which need not be targetPosition.
        const Utility::Point o = GetOwnerCell(*owner);
        const std::int32_t r = ScaledRadius(GetStatSource(), 15);
        const std::uint8_t team = TeamOf(self);
        // Each handle is resolved just before its hit, so an object gone by then is skipped.
        for (const FoundObject& found : CollectHostilesInRadius(map, o, r, team, std::numeric_limits<std::size_t>::max()))
            if (Game::GameObject* object = self.Resolve(found.handle); object != nullptr && RollAttackHit(*this, *object, true, false))
                HitLandingTarget(*object);
        // Cleared after the hits, so HitLandingTarget still runs with the flag set.
        airborne = false;

        // Enemies under the owner's footprint are pushed out of it.
        const std::int64_t s = GetOwnerSize(*owner);
        const Utility::Rect cells{o.x / 23 - 1, o.y / 23 - 1, o.x / 23 + 2, o.y / 23 + 2};
        // The ids are gathered first and the objects moved afterwards, so that nothing changes
        // cells while the cells are being walked.
        std::vector<std::uint32_t> under;
        map.ForEachCellInRect(cells, [&](Game::Components::Positioned* other) {
            Game::GameObject& object = other->GetObject();
            if (&object == &self || !IsEnemyOf(object, team))
                return;
            const double d = PointDistance(o, other->GetCell());
            // Under the footprint means closer than both sizes plus 2, and inside the slam radius
            // as well.
            if (d <= static_cast<double>(r) && d < static_cast<double>(s + other->GetSizeMinusOne() + 2))
                under.push_back(object.GetId());
        });
        for (const std::uint32_t id : under)
        {
            Game::GameObject* object = self.FindEntity(id);
            if (object == nullptr)
                continue;
            Game::Components::Positioned& positioned = object->GetPositioned();
            Utility::Point p = positioned.GetCell();
            // An object on the owner's very cell has no direction to be pushed in and would divide
            // by zero, so it goes towards higher x.
            if (p == o)
                p.x += 1;
            const double reach = static_cast<double>(s + positioned.GetSizeMinusOne() + 2);
            const double length = PointDistance(o, p);
            const double dx = static_cast<double>(static_cast<std::int64_t>(p.x) - o.x), dy = static_cast<double>(static_cast<std::int64_t>(p.y) - o.y);
            // Keeps the direction and sets the distance to reach. With s = 3 and a size-minus-one
            // of 1, reach is 6, so an object 2 units to the right ends 6 units to the right.
            const Utility::Point to{o.x + static_cast<std::int32_t>(dx * reach / length + 0.5), o.y + static_cast<std::int32_t>(dy * reach / length + 0.5)};
            const float rotation = positioned.GetRotation();
            positioned.MoveTo(to, 30.0f, 0, Game::NeverBlockFilter());
            // Sets the rotation read before the move, so that being pushed does not turn the
            // object.
            positioned.SetRotation(Game::ReduceRotation(rotation));
        }
        ReleaseEvents();
    }

    // Blade flurry

    void BladeFlurryAction::Start()
    {
        Game::GameObject& self = GetOwnerObject();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        // The fixed point from which entry distances and the owner's progress are both measured;
        // the two compare only while it stays put.
        dashStart = o;
        // The shortest dash; the longest is 55 in either case, so a non-zero stat 901 makes the
        // aimed length a constant 55.
        const std::int64_t reach = StatOf(GetStatSource(), 901) != 0 ? 55 : 40;
        // Without a direction to extend, the dash goes towards higher x.
        if (targetPosition == o)
            targetPosition = {o.x + static_cast<std::int32_t>(reach), o.y};
        else
        {
            const double distance = PointDistance(o, targetPosition);
            // Compared as squares, 3025 being 55 * 55. With a reach of 40, an aim of 20 is drawn
            // out to 40, 45 stays and 80 is cut to 55.
            if (distance * distance < static_cast<double>(reach * reach))
                targetPosition = AlongLine(o, targetPosition, static_cast<double>(reach));
            else if (distance * distance > 3025.0)
                targetPosition = AlongLine(o, targetPosition, 55.0);
        }
        const std::int32_t room = GetOwnerSize(*owner) + 1;
        Utility::Point last = o;
        // The dash ends at the last point before the ground gets too narrow for the owner, which
        // may be its own cell.
        WalkGridLine(o, targetPosition, [&](Utility::Point p) {
            if (map.GetPathingValue(p, 0) < room)
                return false;
            last = p;
            return true;
        });
        targetPosition = last;
        dashLength = static_cast<float>(PointDistance(o, targetPosition));
        // The swing time grows with the dash: a cast time of 1000 and 50 units give 1.0 * 50 *
        // 0.01 = 0.5.
        StartSwing(true, 28, static_cast<float>(GetSkillCastTime(skill)) * 0.001f * dashLength * 0.01f);
        // Needs the final targetPosition, as it walks the same line.
        CollectTargets();
    }

    void BladeFlurryAction::CollectTargets()
    {
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const std::uint8_t team = TeamOf(self);
        // Drops what an earlier swing left, so old entries are not released in this one.
        entryCount = 0;
        cursor = 0;
        WalkGridLine(dashStart, targetPosition, [&](Utility::Point p) {
            if (map.GetPathingValue(p, 1) < 5)
                return false;
            map.ForEachCellInRect(CellsAround(p, 8), [&](Game::Components::Positioned* positioned) {
                // Once the list is full, further objects are left out in path order, before the
                // sort.
                if (entryCount >= static_cast<std::int32_t>(kCapacity))
                    return;
                Game::GameObject& object = positioned->GetObject();
                if (Chebyshev(positioned->GetCell(), p) - positioned->GetSizeMinusOne() >= 5 || object.IsBeingDestroyed())
                    return;
                const auto listed = entries.begin() + entryCount;
                // Neighbouring points of the line find the same object again; it is listed once.
                if (std::find_if(entries.begin(), listed, [&](const Entry& e) { return e.objectId == object.GetId(); }) != listed)
                    return;
                if (!PassesHostileTest(object, team, TargetForm::Area) || !map.WalkLine(1, 1, positioned->GetCell(), p))
                    return;
                // Measured from the start of the dash, not from p, because Update compares it with
                // the owner's distance from there.
                const std::int64_t dx = static_cast<std::int64_t>(positioned->GetCell().x) - dashStart.x;
                const std::int64_t dy = static_cast<std::int64_t>(positioned->GetCell().y) - dashStart.y;
                entries[static_cast<std::size_t>(entryCount++)] = {object.GetId(), static_cast<std::uint32_t>(std::min<std::int64_t>(dx * dx + dy * dy, UINT32_MAX))};
            });
            return true;
        });
        // Update stops at the first entry not yet passed, so the order must be ascending.
        std::stable_sort(entries.begin(), entries.begin() + entryCount, [](const Entry& a, const Entry& b) { return a.squaredDistance < b.squaredDistance; });

        const AllowedHands hands = GetAllowedHands(*this);
        // True stands for the main hand. With both hands allowed one draw decides for the whole
        // swing; the off hand is taken outright only when the main one is not available.
        bool hand = true;
        if (!hands.mainOnly && hands.main && hands.off)
            hand = Utility::RandomBelow(2) != 0;
        else if (!hands.mainOnly)
            hand = !(hands.off && !hands.main);
        // Rolled for the whole list before the dash begins; an entry whose roll fails stays in the
        // list and is released like the others.
        for (std::int32_t i = 0; i < entryCount; ++i)
            if (Game::GameObject* object = self.FindEntity(entries[static_cast<std::size_t>(i)].objectId);
                object != nullptr && RollAttackHit(*this, *object, hand, false))
                HitDashTarget(*object, hand);
    }

    void BladeFlurryAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        const std::uint16_t id = Animation::EventId(event);
        if (id == kLeaveGround)
        {
            float hitTime = 0.0f, closingTime = 0.0f;
            if (!FindLaterEvent(event, kHitGround, hitTime, closingTime))
                throw std::runtime_error("No hit event in blade flurry");
            const float cast = static_cast<float>(GetSkillCastTime(skill)) * 0.001f;
            // The dash share matches the one in Start. With a cast of 1.0, closing at 2.0, leaving
            // at 0.5, hitting at 1.5 and 50 units, the move takes 0.5 * 1.0 * 0.5 = 0.25 s.
            const float seconds = GetAttackTimeFactor() * (cast / closingTime) * (hitTime - event.time) * (dashLength * 0.01f);
            if (targetPosition != GetOwnerCell(*owner))
                MoveOwner(GetOwnerObject(), targetPosition, dashLength, seconds);
            dashing = true;
        }
        else if (id == kHitGround)
        {
            // Releases the entries the owner did not come level with, such as those beyond the end
            // of the dash.
            while (cursor < entryCount)
                ReleaseDashEntry(entries[static_cast<std::size_t>(cursor++)]);
            dashing = false;
        }
        else if (id == kContactEvent)
            OnContact(event);
    }

    // Goes by the owner's position rather than by time, so the releases keep pace with the actual
    // move.
    void BladeFlurryAction::Update(float /*seconds*/)
    {
        if (cursor >= entryCount)
            return;
        const Utility::Point o = GetOwnerCell(*owner);
        const std::int64_t dx = static_cast<std::int64_t>(o.x) - dashStart.x, dy = static_cast<std::int64_t>(o.y) - dashStart.y;
        // The 10 lets entries just ahead go too. At 20 units the bound is 410, so an entry at 20
        // (400) is released and one at 21 (441) waits.
        const std::int64_t d = dx * dx + dy * dy + 10;
        while (cursor < entryCount && static_cast<std::int64_t>(entries[static_cast<std::size_t>(cursor)].squaredDistance) < d)
            ReleaseDashEntry(entries[static_cast<std::size_t>(cursor++)]);
    }

    bool BladeFlurryAction::CanPerform()
    {
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        const std::int32_t size = GetOwnerSize(*owner);
        // Beyond this distance the walk ends without blocking, so narrow ground farther off does
        // not refuse the action.
        const double limit = static_cast<double>(StatOf(GetStatSource(), 333)) + size;
        bool blocked = false;
        WalkGridLine(o, targetPosition, [&](Utility::Point p) {
            if (PointDistance(o, p) > limit)
                return false;
            if (map.GetPathingValue(p, 0) < size + 1)
            {
                // Narrow ground within the limit refuses the action, whereas Start merely shortens
                // the dash.
                blocked = true;
                return false;
            }
            return true;
        });
        return !blocked && MeleeAction::CanPerform();
    }
}
