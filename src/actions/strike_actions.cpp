/*
 * Carries out melee skills in two steps: Start begins the swing and predicts hits, and animation
 * events later apply the pending results. A single-target strike keeps a target in reach or
 * searches a line for one, then applies its hit at "contact"; the lightning strike also launches a
 * projectile action there. An area swing collects its candidates at an event, sorts them by a key
 * along the swing, and lets Update strike them as the swing passes. The records, nextHit and
 * hitCount form a queue shared by these steps, which ConsumeUse empties before the next swing.
 */
#include "actions/strike_actions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "actions/action_helpers.h"
#include "actions/projectile_action.h"
#include "actions/skill_action.h"
#include "actions/skill_searches.h"
#include "actions/weapon_projectiles.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"

namespace Actions
{
    namespace
    {
        constexpr std::uint16_t kBegin = Animation::HashEventName("begin");
        constexpr std::uint16_t kEnd = Animation::HashEventName("end");
        constexpr std::uint16_t kSlashKey = HashName("LightingStrikeProjectile");

        // Turns the mean of stats 297 and 298, as a percentage, into a factor on time: 20 and 40
        // give 30, so 1 / 1.3, about 0.77. The halving is in whole numbers, so 20 and 25 give 22.
        float BothHandsFactor(const Stats::StatLookup* source)
        {
            const std::int64_t halved = (static_cast<std::int64_t>(StatOf(source, 297)) + StatOf(source, 298)) / 2;
            return 1.0f / (1.0f + static_cast<float>(halved) * 0.01f);
        }
    }

    // Single-target strikes

    void StrikeAction::Start()
    {
        const Stats::StatLookup* source = GetStatSource();
        switch (kind)
        {
        case Kind::DoubleStrike: BeginStrike(true, 13, static_cast<float>(StatOf(source, 329)) * 0.001f); return;
        // The mean of both weapon times in milliseconds: 1000 and 1400 give 2400 x 0.0005 = 1.2
        // seconds.
        case Kind::DualStrike:
            BeginStrike(true, 31, static_cast<float>(static_cast<std::int64_t>(StatOf(source, 329)) + StatOf(source, 330)) * 0.0005f);
            return;
        case Kind::GlacialHammer:
        case Kind::HeavyStrike:
        case Kind::LightningStrike:
        case Kind::FlickerStrike:
        {
            // The off hand's animation type is the main hand's plus one: 34 and 35, 38 and 39, 1
            // and 2.
            const int mainType = kind == Kind::GlacialHammer ? 34 : kind == Kind::HeavyStrike ? 38 : 1;
            const bool hand = ChooseMainHand();
            BeginStrike(hand, hand ? mainType : mainType + 1, static_cast<float>(StatOf(source, hand ? 329 : 330)) * 0.001f);
            return;
        }
        }
    }

    float StrikeAction::GetAttackTimeFactor() { return kind == Kind::DualStrike ? BothHandsFactor(GetStatSource()) : MeleeAction::GetAttackTimeFactor(); }

    // Needs a target, since it is read without a test; both callers check for one first.
    std::int32_t StrikeAction::GetGap() const
    {
        Game::GameObject* target = GetTarget();
        return Utility::GetFootprintGap(GetOwnerCell(*owner), target->GetPositioned().GetCell(), GetOwnerSize(*owner), GetObjectSize(*target));
    }

    void StrikeAction::BeginStrike(bool hand, int animationType, float baseSeconds)
    {
        StartSwing(hand, animationType, baseSeconds);
        // Cleared for each swing, because the lightning strike's slash reads it at "contact" and
        // must not see the previous swing's result.
        hitApplied = false;
        if (Game::GameObject* target = GetTarget())
        {
            const std::int64_t gap = GetGap();
            // A target within reach is kept even when the predicted roll misses; the line is
            // searched only when there is no target or it is out of range.
            if (GetMinimumRange() <= gap && gap <= static_cast<std::int64_t>(GetRange()) + GetTolerance())
            {
                if (PredictHit(*target))
                    OnPredictedHit(*target);
                return;
            }
        }
        Game::GameObject* found = SearchLine(targetPosition);
        // A search that finds nothing clears the old target too, so OnContact then has nobody to
        // hit.
        SetTarget(found);
        if (found != nullptr && PredictHit(*found))
            OnPredictedHit(*found);
    }

    Game::GameObject* StrikeAction::SearchLine(Utility::Point towards)
    {
        const Utility::Point o = GetOwnerCell(*owner);
        // Also keeps the division by a + b below from being a division by zero.
        if (o == towards)
            return nullptr;
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const std::int64_t st = GetTarget() != nullptr ? GetObjectSize(*GetTarget()) : 2;
        // Both sizes count twice: range 6 with sizes 2 and 2 gives 14.
        const std::int64_t length = static_cast<std::int64_t>(GetRange()) + (st + GetOwnerSize(*owner)) * 2;
        const std::int64_t a = std::llabs(static_cast<std::int64_t>(towards.x) - o.x), b = std::llabs(static_cast<std::int64_t>(towards.y) - o.y);
        // Shares the length between the axes in proportion to a and b, rounded to nearest. Length
        // 14 with a = 3 and b = 1 gives d = 11, leaving 3 for y. The length is thus a sum of both
        // axes, not a straight distance.
        const std::int64_t d = (length * a + (a + b) / 2) / (a + b);
        const std::int64_t ex = o.x + (towards.x < o.x ? -d : d), ey = o.y + (towards.y < o.y ? -(length - d) : length - d);
        const std::uint8_t team = TeamOf(self);
        // Bresenham from O to E; the walk ends at the first sub-tile too low, which the map's edge
        // always is, so a far end point costs no more than the map.
        std::int64_t x = o.x, y = o.y;
        const std::int64_t dx = std::llabs(ex - x), dy = -std::llabs(ey - y), sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
        std::int64_t error = dx + dy;
        for (;;)
        {
            const Utility::Point p{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
            if (map.GetPathingValue(p, 1) < 2)
                return nullptr;
            // Dividing by 23 goes from cells to the tiles that the walk takes. At x = 50 the
            // bounds are 45 / 23 = 1 and 55 / 23 + 1 = 3.
            const Utility::Rect tiles{ClampedBound((x - 5) / 23), ClampedBound((y - 5) / 23), ClampedBound((x + 5) / 23 + 1), ClampedBound((y + 5) / 23 + 1)};
            Game::GameObject* found = nullptr;
            map.ForEachCellInRect(tiles, [&](Game::Components::Positioned* positioned) {
                if (found != nullptr)
                    return;
                const Utility::Point cell = positioned->GetCell();
                const std::int64_t chebyshev = std::max(std::llabs(static_cast<std::int64_t>(cell.x) - x), std::llabs(static_cast<std::int64_t>(cell.y) - y));
                Game::GameObject& object = positioned->GetObject();
                // The larger axis distance, less the object's size, must be under 2: an object of
                // size 3 is met up to 4 cells away.
                if (chebyshev - positioned->GetSizeMinusOne() < 2 && &object != &self && PassesHostileTest(object, team, TargetForm::Line))
                    found = &object;
            });
            if (found != nullptr)
                return found;
            if (x == ex && y == ey)
                return nullptr;
            // Taken once before either step, so both tests see the same error and one round can
            // move diagonally.
            const std::int64_t twice = 2 * error;
            if (twice >= dy)
            {
                error += dy;
                x += sx;
            }
            if (twice <= dx)
            {
                error += dx;
                y += sy;
            }
        }
    }

    bool StrikeAction::PredictHit(Game::GameObject& target)
    {
        if (kind != Kind::DualStrike)
            return RollAttackHit(*this, target, mainHand, false);
        // Both hands are rolled before the results are joined, so a main-hand hit does not skip
        // the off hand's roll.
        mainHandPredicted = RollAttackHit(*this, target, true, false);
        offHandPredicted = RollAttackHit(*this, target, false, false);
        return mainHandPredicted || offHandPredicted;
    }

    void StrikeAction::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& /*event*/)
    {
        hitApplied = ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
    }

    void StrikeAction::OnContact(const Animation::AnimationEvent& event)
    {
        // The gap is measured again because the target may have moved since the swing began. The
        // minimum range is not asked for here.
        if (Game::GameObject* target = GetTarget(); target != nullptr && GetGap() <= static_cast<std::int64_t>(GetRange()) + GetTolerance())
            ApplyHit(*target, event);
        ReleaseEvents();
        // Comes after ApplyHit, which sets the hitApplied that the slash copies.
        if (kind == Kind::LightningStrike)
            CreateProjectileAction(event);
    }

    std::unique_ptr<LightningStrikeProjectileAction> StrikeAction::MakeSlash(std::uint16_t slashKey)
    {
        return std::make_unique<LightningStrikeProjectileAction>(owner, skill, slashKey);
    }

    void StrikeAction::CreateProjectileAction(const Animation::AnimationEvent& event)
    {
        std::unique_ptr<LightningStrikeProjectileAction> slash = MakeSlash(kSlashKey);
        if (slash == nullptr)
            return;
        slash->mainHand = mainHand;
        slash->unfiltered = hitApplied;
        slash->SetTarget(GetTarget());
        slash->struckId = GetTarget() != nullptr ? GetTarget()->GetId() : 0;
        // A new action of the same use: only its sub id, registration and sequence id are set, so
        // its counter starts at 0 and its uses come from the skill, as the server's slash's do.
        slash->subId = 10;
        slash->sequence = sequence;
        const Utility::Point o = GetOwnerCell(*owner);
        const float dx = static_cast<float>(static_cast<std::int64_t>(targetPosition.x) - o.x), dy = static_cast<float>(static_cast<std::int64_t>(targetPosition.y) - o.y);
        const float f = std::sqrt(dx * dx + dy * dy);
        if (f == 0.0f)
            slash->targetPosition = targetPosition;
        else
        {
            // The slash aims stat 176 x 5 cells from the owner towards the target point. With an
            // offset of (3, 4) and a stat of 10, m is 50 / 5 = 10 and the aim lies (30, 40) away.
            const float m = static_cast<float>(StatOf(GetStatSource(), 176)) * 5.0f / f;
            slash->targetPosition = {TruncateToInt(static_cast<float>(o.x) + static_cast<float>(TruncateToInt(dx * m))),
                                     TruncateToInt(static_cast<float>(o.y) + static_cast<float>(TruncateToInt(dy * m)))};
        }
        // Registering moves the ownership away and leaves slash empty, so the plain pointer is
        // taken first.
        LightningStrikeProjectileAction* made = slash.get();
        GetActor().RegisterAction(std::move(slash));
        made->Launch(event);
        // The launcher's work ends with the launch; its projectiles have controllers of their own.
        made->removeRequested = true;
    }

    // Cleave and Sweep

    std::int32_t AreaSwingAction::GetAreaRadius() const { return ScaledRadius(GetStatSource(), 20); }

    std::int32_t AreaSwingAction::GetRange()
    {
        // A radius of 20 and an owner of size 2 give a range of 12.
        if (kind == Kind::Cleave)
            return GetAreaRadius() - GetOwnerSize(*owner) - 6;
        return GetTarget() == nullptr ? 120 : GetAreaRadius() - 6;
    }

    float AreaSwingAction::GetAttackTimeFactor()
    {
        if (kind == Kind::Cleave && StatOf(GetStatSource(), 247) != 0)
            return BothHandsFactor(GetStatSource());
        return MeleeAction::GetAttackTimeFactor();
    }

    template <typename F>
    void AreaSwingAction::SearchArea(F&& visit)
    {
        Game::GameObject& self = GetOwnerObject();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point c = GetOwnerCell(*owner);
        const std::int64_t r = GetAreaRadius();
        const std::int64_t fx = static_cast<std::int64_t>(targetPosition.x) - c.x, fy = static_cast<std::int64_t>(targetPosition.y) - c.y;
        const std::uint8_t team = TeamOf(self);
        const Utility::Rect tiles{ClampedBound((c.x - r) / 23), ClampedBound((c.y - r) / 23), ClampedBound((c.x + r) / 23 + 1), ClampedBound((c.y + r) / 23 + 1)};
        std::vector<Game::GameObject*> found;
        self.GetWorld().GetTileMap().ForEachCellInRect(tiles, [&](Game::Components::Positioned* positioned) {
            const Utility::Point cell = positioned->GetCell();
            const std::int64_t dx = static_cast<std::int64_t>(cell.x) - c.x, dy = static_cast<std::int64_t>(cell.y) - c.y;
            // An object's size widens the reach: radius 20 and size 3 take it in up to 23 cells
            // from the owner.
            const std::int64_t reach = r + positioned->GetSizeMinusOne();
            if (dx * dx + dy * dy > reach * reach)
                return;
            // A negative dot product means behind the owner. Objects exactly to the side stay, and
            // a target point on the owner makes the product 0, so the whole circle counts.
            if (kind == Kind::Cleave && fx * dx + fy * dy < 0)
                return;
            Game::GameObject& object = positioned->GetObject();
            if (object.IsBeingDestroyed() || !PassesHostileTest(object, team, TargetForm::Area) || !map.WalkLine(1, 1, cell, c))
                return;
            found.push_back(&object);
        });
        // Visited after the walk: a result applied by the visit may end objects the walk holds.
        std::vector<std::uint32_t> ids;
        ids.reserve(found.size());
        for (Game::GameObject* object : found)
            ids.push_back(object->GetId());
        // Looking each id up again skips objects that an earlier visit removed. The offsets passed
        // on are from the cells at this moment.
        for (std::uint32_t id : ids)
            if (Game::GameObject* object = self.FindEntity(id))
                visit(*object, object->GetPositioned().GetCell().x - c.x, object->GetPositioned().GetCell().y - c.y);
    }

    void AreaSwingAction::Start()
    {
        const Stats::StatLookup* source = GetStatSource();
        if (kind == Kind::Cleave)
        {
            const bool both = StatOf(source, 247) != 0;
            const float base = both ? static_cast<float>(static_cast<std::int64_t>(StatOf(source, 329)) + StatOf(source, 330)) * 0.0005f
                                    : static_cast<float>(StatOf(source, 329)) * 0.001f;
            StartSwing(true, 8, base);
            // Cleave reports each candidate, even when both rolls miss; Sweep below reports just
            // those it hits. Neither fills the records, which waits for the animation events.
            SearchArea([&](Game::GameObject& candidate, std::int64_t, std::int64_t) {
                const bool mainHit = RollAttackHit(*this, candidate, true, false);
                const bool offHit = both && RollAttackHit(*this, candidate, false, false);
                OnPredictedHit(candidate, mainHit, offHit);
            });
            return;
        }
        // Sweep takes its time from the skill's cast time, not from a weapon stat.
        StartSwing(true, 14, static_cast<float>(GetSkillCastTime(skill)) * 0.001f);
        SearchArea([&](Game::GameObject& candidate, std::int64_t, std::int64_t) {
            if (RollAttackHit(*this, candidate, true, false))
                OnPredictedHit(candidate, true, false);
        });
    }

    void AreaSwingAction::CollectCleave()
    {
        const Utility::Point c = GetOwnerCell(*owner);
        const float fx = static_cast<float>(static_cast<std::int64_t>(targetPosition.x) - c.x), fy = static_cast<float>(static_cast<std::int64_t>(targetPosition.y) - c.y);
        const float length = std::sqrt(fx * fx + fy * fy);
        // A target point on the owner gives no facing: every key is then 0.
        const float rx = length > 0.0f ? -fy / length : 0.0f, ry = length > 0.0f ? fx / length : 0.0f;
        SearchArea([&](Game::GameObject& candidate, std::int64_t dx, std::int64_t dy) {
            if (hitCount >= GetCapacity())
                return;
            const float nx = static_cast<float>(dx), ny = static_cast<float>(dy);
            const float n = std::sqrt(nx * nx + ny * ny);
            // The key is the sideways part of the unit direction, from -1 on one side through 0
            // ahead to 1 on the other. Facing (1, 0), a candidate at (0, -5) gets -1 and one at
            // (0, 5) gets 1.
            const float key = n > 0.0f ? (nx / n) * rx + (ny / n) * ry : 0.0f;
            records[hitCount++] = {candidate.GetId(), key};
        });
        // Sorting starts at nextHit, so records already struck keep their place; equal keys stay
        // in search order.
        std::stable_sort(records.begin() + nextHit, records.begin() + hitCount, [](const HitRecord& a, const HitRecord& b) { return a.key < b.key; });
    }

    void AreaSwingAction::CollectSweep()
    {
        // The swing starts 30 degrees off the facing, and a key is the angle turned from there.
        // With rotation 0, a candidate at (-5, 0) gets -0.524 + 1.571 = 1.047, while one at (0, 5)
        // gets -0.524, wrapped to 5.760.
        const float start = -GetOwnerObject().GetPositioned().GetRotation() - 0.5235988f;
        SearchArea([&](Game::GameObject& candidate, std::int64_t dx, std::int64_t dy) {
            if (hitCount >= GetCapacity())
                return;
            float key = start - std::atan2(static_cast<float>(dx), static_cast<float>(dy));
            // An infinite key would never leave the loops below.
            if (!std::isfinite(key))
                key = 0.0f;
            while (key < 0.0f)
                key += 6.2831855f;
            while (key > 6.2831855f)
                key -= 6.2831855f;
            records[hitCount++] = {candidate.GetId(), key};
        });
        std::stable_sort(records.begin() + nextHit, records.begin() + hitCount, [](const HitRecord& a, const HitRecord& b) { return a.key < b.key; });
    }

    void AreaSwingAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (kind == Kind::Sweep)
        {
            MeleeAction::HandleAnimationEvent(event);
            return;
        }
        if (Animation::EventId(event) == kBegin)
            CollectCleave();
        else if (Animation::EventId(event) == kEnd)
        {
            // Cleave's remaining hits are applied before the release at "end", so none of them is
            // still waiting when the other results go out.
            while (nextHit < hitCount)
                ApplyPendingResult(static_cast<std::int32_t>(records[nextHit++].objectId), 0);
            ReleaseEvents();
        }
        else if (Animation::EventId(event) == kContactEvent)
            OnContact(event);
    }

    void AreaSwingAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        if (kind == Kind::Sweep)
            CollectSweep();
    }

    void AreaSwingAction::Update(float seconds)
    {
        // Time is added only while hits wait, so the swing's clock starts once candidates are
        // collected.
        if (nextHit == hitCount)
            return;
        elapsed += seconds;
        // Cleave turns from -90 to +90 degrees in 0.3 seconds times the attack time factor; at
        // factor 1, a key of 0 is struck after 0.15 seconds. Sweep turns about 17.45 radians a
        // second, passing a key of 1.047 after 0.06.
        const float angle = kind == Kind::Cleave ? elapsed / (0.3f * GetAttackTimeFactor()) * 3.1415925f - 1.5707963f : elapsed * 3.3333333f * 5.2359877f;
        while (nextHit < hitCount && angle > records[nextHit].key)
            ApplyHit(records[nextHit++]);
    }

    void AreaSwingAction::ConsumeUse()
    {
        // Hits the swing has not reached yet are struck now, as the reset below would drop them.
        while (nextHit < hitCount)
            ApplyHit(records[nextHit++]);
        hitCount = nextHit = 0;
        elapsed = 0.0f;
        // remainingUses counts the swings still to come: at 2, two more are started from here
        // before the action ends.
        if (remainingUses == 0)
        {
            GetActor().EndAction();
            return;
        }
        --remainingUses;
        ReleaseEvents();
        Start();
    }
}
