/*
 * Decides when and to whom area skills give their results, and takes some users away. The novas
 * collect hostile objects at contact and strike them at once or, with the ice nova, as a ring
 * widens in Update. The rains and the warp start a background copy at contact, which holds the
 * schedule or the timers while Update advances it. Such a copy ends in two steps: `finished`
 * first, then `removeRequested` on the following Update. Rain points come from a seeded generator,
 * so the order of the draws fixes where impacts fall.
 */
#include "actions/area_skill_actions.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "actions/melee_action.h"
#include "actions/projectile_action.h"
#include "game/components/actor_skill.h"
#include "game/components/pathfinding.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/log.h"
#include "utility/random.h"

namespace Actions
{
    namespace
    {
        // The factor is 2^-32, which maps a 32-bit draw to 0..1. The highest draws round up to
        // exactly 1.0 as floats, so the upper end is included.
        float Fraction(std::uint32_t draw) { return static_cast<float>(draw) * 2.3283064e-10f; }
    }

    // Ice nova

    void IceNovaAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        // The search is capped at kCapacity because the results are copied into an array of that
        // size.
        const FoundObjects found = CollectHostilesInRadius(GetOwnerObject().GetWorld().GetTileMap(), GetOwnerCell(*owner), GetRadius(),
                                                      TeamOf(GetOwnerObject()), kCapacity);
        targetCount = found.size();
        nextTarget = 0;
        ringTime = 0.0f;
        std::copy(found.begin(), found.end(), targets.begin());
        // Update stops at the first target beyond the ring, so the targets must be in order of
        // distance. The stable sort keeps the search order among equals.
        std::stable_sort(targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(targetCount),
                         [](const FoundObject& a, const FoundObject& b) { return a.squaredDistance < b.squaredDistance; });
    }

    void IceNovaAction::Update(float seconds)
    {
        // Also true before the first contact, when both counters are 0.
        if (nextTarget == targetCount)
            return;
        ringTime += seconds;
        // With a radius of 30, the ring reaches 0.25 x 2 x 30 = 15 after a quarter of a second.
        // Its square is 225, so a target at squared distance 224 is struck and one at 225 waits
        // for a later Update.
        const float reach = ringTime * 2.0f * static_cast<float>(static_cast<std::uint32_t>(GetRadius()));
        const float squared = reach * reach;
        // The comparison is made before the cast, so a very large square becomes UINT32_MAX
        // instead of being converted out of range.
        const std::uint64_t limit = squared >= 4294967040.0f ? UINT32_MAX : static_cast<std::uint64_t>(squared);
        while (nextTarget < targetCount && targets[nextTarget].squaredDistance < limit)
            ApplyPendingResult(static_cast<std::int32_t>(targets[nextTarget++].objectId), 0);
    }

    void IceNovaAction::SkillOnAnimationComplete()
    {
        // Targets the ring has not reached by the end of the animation get their results now,
        // before the use is consumed. The counters then return to 0, so Update stays idle until
        // the next contact.
        while (nextTarget < targetCount)
            ApplyPendingResult(static_cast<std::int32_t>(targets[nextTarget++].objectId), 0);
        targetCount = nextTarget = 0;
        ringTime = 0.0f;
        SkillConsumeUse();
    }

    // Shock nova, cold snap, totem earthquake

    std::int32_t NovaAction::GetRadius() const
    {
        switch (kind)
        {
        case Kind::ShockNova:
        {
            // A stat of 50 gives 150 x 26 / 100 = 39. The arithmetic is unsigned, so extreme stats
            // wrap in a defined way, and the cap bounds what comes out.
            const std::uint32_t product = (static_cast<std::uint32_t>(StatOf(GetStatSource(), 216)) + 100u) * 26u;
            return static_cast<std::int32_t>(std::min<std::uint32_t>(product / 100u, 1u << 20));
        }
        case Kind::ColdSnap: return ScaledRadius(GetStatSource(), 15);
        case Kind::TotemEarthquake: return ScaledRadius(GetStatSource(), 20);
        }
        return 0;
    }

    // Only the cold snap strikes around its target point; the other kinds strike around the owner.
    Utility::Point NovaAction::GetCentre() const { return kind == Kind::ColdSnap ? targetPosition : GetOwnerCell(*owner); }

    void NovaAction::SkillStart()
    {
        if (kind != Kind::TotemEarthquake)
        {
            BackgroundSkillAction::SkillStart();
            return;
        }
        // The totem keeps its facing.
        GetActor().PlayAnimationOfType(GetAnimationType(), GetCastDuration(), static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
    }

    void NovaAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        ApplyResultsTo(CollectHostilesInRadius(GetOwnerObject().GetWorld().GetTileMap(), GetCentre(), GetRadius(), TeamOf(GetOwnerObject())));
    }

    // Impact rains

    ImpactRainAction::ImpactRainAction(const ImpactRainAction& other)
        : BackgroundSkillAction(other), Game::LifeListener(other), kind(other.kind), schedule(other.schedule), nextImpact(other.nextImpact),
          elapsed(other.elapsed), active(other.active), finished(other.finished)
    {
    }

    // The copy constructor leaves `watching` out, so a fresh copy starts unregistered. Only an
    // object that OnContact really added as a listener removes itself here, and without this the
    // Life component would keep a dangling pointer.
    ImpactRainAction::~ImpactRainAction()
    {
        if (watching)
            if (Game::Components::Life* life = GetOwnerLife(*owner))
                life->RemoveListener(this);
    }

    bool ImpactRainAction::SkillCanPerform()
    {
        if (kind == Kind::FireStorm)
            return CanPerformAtGround();
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        // The rocks need a target sub-tile of pathing value 1 or more, a clear walking line to it
        // and the owner in "stance2".
        return map.GetPathingValue(targetPosition, 0) >= 1 && map.WalkLine(1, 1, GetOwnerCell(*owner), targetPosition) && GetActor().IsInStance(L"stance2");
    }

    void ImpactRainAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        // The downcast relies on Clone returning an ImpactRainAction. A subclass with its own
        // behaviour has to override Clone too, or its copies fall back to this class.
        auto* copy = static_cast<ImpactRainAction*>(StartBackgroundCopy());
        if (copy == nullptr || kind != Kind::BossRocks)
            return;
        if (Game::Components::Life* life = GetOwnerLife(*owner))
        {
            // The copy is registered, not this action, because the copy runs the rain. The owner's
            // death sets `finished` on it and stops the remaining rocks; a fire storm does not
            // listen and carries on.
            life->AddListener(copy);
            copy->watching = true;
        }
    }

    void ImpactRainAction::Activate()
    {
        // Clears whatever progress was copied over before drawing a new schedule. Update ignores
        // the action until `active` is set.
        active = true;
        schedule.clear();
        nextImpact = 0;
        elapsed = 0.0f;
        if (kind == Kind::FireStorm)
            BuildFireStorm();
        else
            BuildBossRocks();
    }

    std::vector<Impact> ImpactRainAction::FireStormSchedule(std::uint32_t seed, std::uint32_t duration, std::uint32_t interval, std::int32_t radius,
                                                            Utility::Point centre)
    {
        std::vector<Impact> impacts;
        // A zero interval would never advance the loop below.
        if (interval == 0)
            return impacts;
        std::mt19937 generator(seed);
        const std::uint32_t r2 = static_cast<std::uint32_t>(radius) * static_cast<std::uint32_t>(radius);
        // The 64-bit counter cannot wrap when `duration` is near the 32-bit limit. A duration of
        // 1000 with an interval of 250 gives impacts at 0, 250, 500, 750 and 1000 ms.
        for (std::uint64_t t = 0; t <= duration; t += interval)
        {
            if (impacts.size() == kMostImpacts)
            {
                LOG_WARN(L"Fire storm of " << duration << L" ms every " << interval << L" ms cut at " << kMostImpacts << L" impacts");
                break;
            }
            // The square root spreads points evenly by area: with radius 20, a draw of 0.25 gives
            // sqrt(0.25 x 400) = 10, and a quarter of the disc does lie within half its radius.
            // Distance is drawn before angle; swapping them would change every point.
            const float d = std::sqrt(Fraction(generator()) * static_cast<float>(r2));
            const float a = Fraction(generator()) * 6.28318f;
            // The offset is truncated towards zero before the centre is added. With centre 100 and
            // offset -3.7 the result is 97, where truncating only the sum would give 96.
            impacts.push_back({static_cast<float>(t) * 0.001f, TruncateToInt(static_cast<float>(centre.x) + static_cast<float>(TruncateToInt(std::sin(a) * d))),
                               TruncateToInt(static_cast<float>(centre.y) + static_cast<float>(TruncateToInt(std::cos(a) * d)))});
        }
        return impacts;
    }

    void ImpactRainAction::BuildFireStorm()
    {
        // The owner's id is part of the seed here, unlike for the rocks. Stats 367 and 625 are the
        // duration and the interval in milliseconds.
        schedule = FireStormSchedule(GetOwnerObject().GetId() + static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses),
                                     static_cast<std::uint32_t>(StatOf(GetStatSource(), 367)), static_cast<std::uint32_t>(StatOf(GetStatSource(), 625)),
                                     ScaledRadius(GetStatSource(), 18), targetPosition);
    }

    void ImpactRainAction::BuildBossRocks()
    {
        std::mt19937 generator(static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
        const auto duration = static_cast<std::uint32_t>(StatOf(GetStatSource(), 367));
        const auto interval = static_cast<std::uint32_t>(StatOf(GetStatSource(), 625));
        if (interval == 0)
            return;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        for (std::uint64_t t = 0; t <= duration; t += interval)
        {
            if (schedule.size() == kMostImpacts)
            {
                LOG_WARN(L"Falling rocks of " << duration << L" ms every " << interval << L" ms cut at " << kMostImpacts << L" impacts");
                return;
            }
            bool placed = false;
            // Each attempt takes two draws, so a rejected point shifts all the draws after it.
            // Changing the acceptance test therefore moves the later rocks as well.
            for (int attempt = 0; attempt < kMostRetries && !placed; ++attempt)
            {
                const std::int64_t radius = (static_cast<std::int64_t>(StatOf(GetStatSource(), 216)) + 100) * 300 / 100;
                const float r = static_cast<float>(std::clamp<std::int64_t>(radius, -(1 << 20), 1 << 20));
                // The extra 20 keeps rocks off the owner's own position, and the cap keeps them
                // within the radius. With r = 300, a draw of 0 gives 20, 0.25 gives 170 and 1
                // gives 300.
                const float d = std::min(std::sqrt(Fraction(generator()) * r * r) + 20.0f, r);
                const float a = Fraction(generator()) * 6.28318f;
                const Utility::Point o = GetOwnerCell(*owner);
                const Utility::Point p{TruncateToInt(static_cast<float>(o.x) + static_cast<float>(TruncateToInt(std::sin(a) * d))),
                                       TruncateToInt(static_cast<float>(o.y) + static_cast<float>(TruncateToInt(std::cos(a) * d)))};
                // Map sizes are in tiles of 23 sub-tiles. This test comes first so that the
                // pathing value is read only for points on the map.
                const bool inside = p.x >= 0 && p.y >= 0 && static_cast<std::uint64_t>(p.x) < static_cast<std::uint64_t>(map.GetWidth()) * 23u &&
                                    static_cast<std::uint64_t>(p.y) < static_cast<std::uint64_t>(map.GetHeight()) * 23u;
                if (!inside || map.GetPathingValue(p, 0) < 2)
                    continue;
                schedule.push_back({static_cast<float>(t) * 0.001f, p.x, p.y});
                placed = true;
            }
            if (!placed)
            {
                // No acceptable sub-tile in reach: the rain ends with what it has.
                LOG_WARN(L"Falling rocks found no place in " << kMostRetries << L" draws; the schedule ends at " << schedule.size() << L" impacts");
                return;
            }
        }
    }

    void ImpactRainAction::Update(float seconds)
    {
        if (!active || removeRequested)
            return;
        // Acting on `finished` one Update later lets the call that set it return normally first.
        if (finished)
        {
            removeRequested = true;
            return;
        }
        elapsed += seconds;
        const float delay = GetDelay();
        // An impact scheduled at 0.5 s in a fire storm is released once `elapsed` reaches 0.77 s.
        // A long frame can release several.
        while (nextImpact < schedule.size() && elapsed >= schedule[nextImpact].time + delay)
        {
            const Impact& impact = schedule[nextImpact++];
            OnImpact({impact.x, impact.y});
            // An impact may end the rain from within, for example through OnDeath, and the rest
            // must then not fall.
            if (finished)
                break;
        }
        // An empty schedule also ends here, on the first Update after activation.
        if (nextImpact >= schedule.size())
            finished = true;
    }

    // Lightning warp

    std::int32_t LightningWarpAction::GetStrikeRadius() const
    {
        // Formed in 64 bits, then clamped. A stat of 50 gives 150 x 16 / 100 = 24.
        const std::int64_t radius = (static_cast<std::int64_t>(StatOf(GetStatSource(), 216)) + 100) * 16 / 100;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(radius, -(1 << 20), 1 << 20));
    }

    bool LightningWarpAction::SkillCanPerform()
    {
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const std::int32_t clearance = GetOwnerSize(*owner) + 1;
        if (map.GetPathingValue(targetPosition, 0) < clearance || !map.WalkLine(clearance, 1, GetOwnerCell(*owner), targetPosition))
            return false;
        // No new warp while the actor still has an action registered under this key.
        return !GetActor().HasRegisteredAction(actionKey);
    }

    void LightningWarpAction::SkillStart()
    {
        BackgroundSkillAction::SkillStart();
        const Utility::Point o = GetOwnerCell(*owner);
        std::int64_t dx = static_cast<std::int64_t>(targetPosition.x) - o.x, dy = static_cast<std::int64_t>(targetPosition.y) - o.y;
        // A warp covers at least 30 sub-tiles before the path check. With no direction to follow
        // it goes along +x; an offset of (3, 4) has length 5 and becomes (18, 24).
        if (dx == 0 && dy == 0)
            targetPosition = {o.x + 30, o.y};
        else if (dx * dx + dy * dy < 900)
        {
            const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
            targetPosition = {o.x + static_cast<std::int32_t>(static_cast<double>(dx) * 30.0 / length), o.y + static_cast<std::int32_t>(static_cast<double>(dy) * 30.0 / length)};
        }
        // The line must keep the owner's clearance in layer 1: the point falls back to the last
        // sub-tile that does (the owner's own when the first one fails).
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const std::int32_t clearance = GetOwnerSize(*owner) + 1;
        std::int64_t x = o.x, y = o.y;
        dx = static_cast<std::int64_t>(targetPosition.x) - x;
        dy = static_cast<std::int64_t>(targetPosition.y) - y;
        const std::int64_t ax = std::llabs(dx), ay = std::llabs(dy), sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        // Integer line walk in which both tests below use the same `twice`, so a step can be
        // diagonal. An offset of (4, 2) visits (0,0), (1,0), (2,1), (3,1) and (4,2), and lands
        // exactly on the target, which ends the loop.
        std::int64_t error = ax - ay;
        Utility::Point last = o;
        for (;;)
        {
            const Utility::Point at{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
            if (map.GetPathingValue(at, 1) < clearance)
            {
                targetPosition = last;
                return;
            }
            last = at;
            if (x == targetPosition.x && y == targetPosition.y)
                return;
            const std::int64_t twice = 2 * error;
            if (twice > -ay)
            {
                error -= ay;
                x += sx;
            }
            if (twice < ax)
            {
                error += ax;
                y += sy;
            }
        }
    }

    void LightningWarpAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        const Utility::Point o = GetOwnerCell(*owner);
        const float dx = static_cast<float>(static_cast<std::int64_t>(targetPosition.x) - o.x), dy = static_cast<float>(static_cast<std::int64_t>(targetPosition.y) - o.y);
        const float d = std::sqrt(dx * dx + dy * dy);
        Game::GameObject* mover = &GetOwnerObject();
        // When another object granted the skill, that object's speed sets the travel time. If it
        // cannot be found, the default of 24 below applies.
        if (skill != nullptr && skill->GetGrantingObjectId() != 0)
            mover = GetOwnerObject().FindEntity(skill->GetGrantingObjectId());
        const auto* pathfinding = mover != nullptr ? mover->GetPathfinding() : nullptr;
        float speed = pathfinding != nullptr ? pathfinding->GetSpeed() : 0.0f;
        // Written as a negation so that NaN also takes the default.
        if (!(speed > 0.0001f))
            speed = 24.0f;
        // With stat 219 at -50, a distance of 60 and a speed of 24, the travel takes 0.5 x 60 / 24
        // = 1.25 s.
        const float seconds = (static_cast<float>(StatOf(GetStatSource(), 219)) * 0.01f + 1.0f) * d / speed;
        if (auto* copy = static_cast<LightningWarpAction*>(StartBackgroundCopy()))
            copy->StartTravel(std::isfinite(seconds) ? seconds : 0.0001f);
    }

    void LightningWarpAction::Update(float seconds)
    {
        if (removeRequested)
            return;
        if (finished)
        {
            removeRequested = true;
            return;
        }
        // Zero means that no travel is running, so the action that started the copy passes through
        // here untouched.
        if (travelTime != 0.0f)
        {
            travelTime -= seconds;
            // A step that crosses both thresholds goes straight to arrival: 0.4 s left and a step
            // of 0.5 s calls OnArrival without OnPreArrival.
            if (travelTime < 0.0f)
            {
                travelTime = 0.0f;
                // OnArrival sets `arrivalDelay`. An override that neither calls the base nor sets
                // it leaves the copy without a strike and without an end.
                OnArrival(GetOwnerCell(*owner));
            }
            else if (travelTime < 0.34f && !preArrival)
            {
                preArrival = true;
                OnPreArrival(GetOwnerCell(*owner));
            }
            return;
        }
        if (arrivalDelay != 0.0f)
        {
            arrivalDelay -= seconds;
            if (arrivalDelay <= 0.0f)
            {
                arrivalDelay = 0.0f;
                // Targets are collected at the moment of the strike, so whoever stands near the
                // point now is hit, not whoever stood there at contact.
                ApplyResultsTo(CollectHostilesInRadius(GetOwnerObject().GetWorld().GetTileMap(), targetPosition, GetStrikeRadius(), TeamOf(GetOwnerObject())));
                finished = true;
            }
        }
    }

    // Portal escape

    void PortalEscapeAction::Start()
    {
        Game::Components::Positioned& self = GetOwnerObject().GetPositioned();
        // Turning needs a target and a different cell, since equal cells give no direction.
        if (GetTarget() != nullptr && targetPosition != self.GetCell())
            self.SetRotation(Game::ReduceRotation(Game::RotationTowards(self.GetCell(), targetPosition)));
        GetActor().ClearHoldTime();
        // Without any variant the animation is played as variant 0 and no random number is drawn.
        const int variants = GetActor().GetVariantCount(17);
        GetActor().PlayAnimation(17, 1.0f, variants > 0 ? static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(variants))) : 0);
    }

    void PortalEscapeAction::OnAnimationComplete()
    {
        // The owner's Actor is still reporting the end of the animation (and owns this action):
        // the object is only flagged here. The registry's walks skip it from now on; an object of
        // the server waits for its removal record, one of this client goes at the world's next
        // clean-up, as a destruction during the frame's walk does.
        GetOwnerObject().MarkBeingDestroyed();
    }
}
