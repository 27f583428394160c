/*
 * Splits each step of an action between two paths: placing the skill (laid, thrown or cast at a
 * point) and performing it through the Skill... methods. On the placement path StartPlacement
 * limits the target point and plays an animation, the contact event hands the skill to the actor,
 * and the end of the animation ends the action. SpellAction fills in the performing path for
 * spells, with an animation timed by the cast time and several variants of the check before
 * casting.
 */
#include "actions/skill_action.h"

#include <algorithm>
#include <cmath>

#include "utility/hash_name.h"
#include "actions/skill_costs.h"
#include "animation/components/animation_controller.h"
#include "data/granted_effect_tables.h"
#include "game/components/actor_skill.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "stats/stat_lookup.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    namespace
    {
        constexpr int kLayTrap = 29, kThrow = 27, kSpellAreaOfEffect = 16;

        // A missing skill reads as 0 for each stat, so the constructor can run without one and
        // leaves the three placement flags false.
        int SkillStat(const SkillPtr& skill, int stat) { return skill != nullptr ? skill->GetStats().GetStatValue(stat) : 0; }

        const Data::ActiveSkills_Row* ActiveRow(const SkillPtr& skill)
        {
            // The row is reached through the skill's level row; a gap at either step gives null,
            // which the callers turn into a default.
            if (skill == nullptr)
                return nullptr;
            const auto* level = skill->GetSkillData().Get<Data::GrantedEffectsPerLevel_Row>();
            return level != nullptr ? level->ActiveSkill().Get<Data::ActiveSkills_Row>() : nullptr;
        }

        bool InsideMap(const Terrain::TileMap& map, Utility::Point p)
        {
            // The map's width and height count blocks of 23 cells, so a width of 2 admits x from 0
            // to 45. Negative values are rejected before the unsigned casts, which would make them
            // huge.
            return p.x >= 0 && p.y >= 0 && static_cast<std::uint32_t>(p.x) < map.GetWidth() * 23u &&
                   static_cast<std::uint32_t>(p.y) < map.GetHeight() * 23u;
        }
    }

    std::int32_t GetSkillCastTime(const SkillPtr& skill)
    {
        const auto* active = ActiveRow(skill);
        return active != nullptr ? active->CastTime() : 0;
    }

    SkillAction::SkillAction(ActorContext* ownerContext, const SkillPtr& skillRecord, std::uint16_t key)
        : CountedAction(ownerContext, skillRecord, key, SkillStat(skillRecord, 218)), context(ownerContext),
          laid(SkillStat(skillRecord, 903) != 0), thrown(SkillStat(skillRecord, 339) != 0), cast(SkillStat(skillRecord, 884) != 0)
    {
    }

    void SkillAction::Start()
    {
        if (IsPlacement())
            StartPlacement();
        else
            SkillStart();
    }

    bool SkillAction::CanPerform() { return IsPlacement() ? CanPerformPlacement() : SkillCanPerform(); }

    void SkillAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        // Events other than the contact go to the skill's handler even during a placement.
        if (!IsPlacement() || Animation::EventId(event) != kContactEvent)
        {
            SkillHandleAnimationEvent(event);
            return;
        }
        ActionOwner& actor = GetActor();
        // The order sets the priority when several flags are set: laid, then thrown, then cast.
        // The other placement methods test the flags in the same order.
        if (laid)
            actor.PlaceLaid(*skill, GetOwnerCell(*owner), GetLaidOrThrownValue());
        else if (thrown)
            actor.PlaceThrown(*skill, targetPosition, GetLaidOrThrownValue());
        else
            actor.PlaceCast(*skill, targetPosition, GetCastValue());
    }

    void SkillAction::OnAnimationComplete()
    {
        if (IsPlacement())
            ConsumeUse();
        else
            SkillOnAnimationComplete();
    }

    std::int32_t SkillAction::GetMinimumRange() { return IsPlacement() ? 0 : SkillGetMinimumRange(); }

    std::int32_t SkillAction::GetRange()
    {
        if (!IsPlacement())
            return SkillGetRange();
        // StartPlacement uses the same number as the distance beyond which it pulls the target in.
        return laid ? 255 : 70;
    }

    std::int32_t SkillAction::GetPathingMode(std::int32_t /*targetSize*/)
    {
        if (!IsPlacement())
            return SkillGetPathingMode();
        return laid ? 1 : (thrown ? 2 : 1);
    }

    bool SkillAction::CanBeReplaced() { return IsPlacement() ? true : SkillCanBeReplaced(); }

    void SkillAction::ConsumeUse()
    {
        // A placement runs once.
        if (IsPlacement())
            GetActor().EndAction();
        else
            SkillConsumeUse();
    }

    void SkillAction::StartPlacement()
    {
        const std::uint32_t range = static_cast<std::uint32_t>(GetRange());
        const Utility::Point from = GetOwnerCell(*owner);
        // The target is the server's or the player's: differences wrap as 32-bit unsigned numbers.
        const std::uint32_t ux = static_cast<std::uint32_t>(targetPosition.x) - static_cast<std::uint32_t>(from.x);
        const std::uint32_t uy = static_cast<std::uint32_t>(targetPosition.y) - static_cast<std::uint32_t>(from.y);
        const std::uint32_t squared = ux * ux + uy * uy;
        const std::int64_t dx = static_cast<std::int64_t>(targetPosition.x) - from.x;
        const std::int64_t dy = static_cast<std::int64_t>(targetPosition.y) - from.y;
        if (squared > range * range)
        {
            // Pulled onto the line towards the target at the range, then back to a free point.
            const long double length = std::sqrt(static_cast<long double>(dx) * static_cast<long double>(dx) + static_cast<long double>(dy) * static_cast<long double>(dy));
            // For a thrown placement from (0, 0) to (300, 400) the length is 500 and f is 70 / 500
            // = 0.14, which puts the point at (42, 56). The length cannot be zero here, as the
            // squared distance has just exceeded the range.
            const auto f = static_cast<float>(static_cast<long double>(range) / length);
            const Utility::Point onLine{from.x + static_cast<std::int32_t>(static_cast<float>(dx) * f),
                                        from.y + static_cast<std::int32_t>(static_cast<float>(dy) * f)};
            targetPosition = FindFreePointTowards(*this, onLine, from);
        }
        // Added as unsigned numbers so that the sum may wrap. It changes as uses are consumed,
        // which gives each use its own seed.
        const std::uint32_t seed = static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses);
        const Stats::StatLookup* source = GetStatSource();
        // A laid placement goes to the owner's own cell, so the owner is not turned towards the
        // target. With stat 320 at 25 the animation takes 0.5 / 1.25 = 0.4 seconds.
        if (laid)
        {
            GetActor().PlayAnimationOfType(kLayTrap, 0.5f / (static_cast<float>(StatOf(source, 320)) * 0.01f + 1.0f), seed);
            return;
        }
        FaceTarget();
        if (thrown)
            GetActor().PlayAnimationOfType(kThrow, 0.5f / (static_cast<float>(StatOf(source, 320)) * 0.01f + 1.0f), seed);
        else
            GetActor().PlayAnimationOfType(kSpellAreaOfEffect, 1.0f / (static_cast<float>(StatOf(source, 299)) * 0.01f + 1.0f), seed);
    }

    bool SkillAction::CanPerformPlacement()
    {
        // The base check is named explicitly; the virtual CanPerform would lead straight back
        // here.
        if (!Action::CanPerform())
            return false;
        if (laid)
            return true;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const Utility::Point from = GetOwnerCell(*owner);
        if (thrown)
        {
            const std::int32_t clearance = GetOwnerSize(*owner) + 1;
            // The bounds test comes first so that the map is not asked about a target outside it.
            // Line and target must both have room for the owner's size plus one.
            return InsideMap(map, targetPosition) && !map.IsLineBlocked(from, targetPosition, clearance, 0) &&
                   map.GetPathingValue(targetPosition, 0) >= clearance;
        }
        return map.GetPathingValue(targetPosition, 0) >= 1 && !map.IsLineBlocked(from, targetPosition, 1, 0);
    }

    std::int32_t SkillAction::GetCastValue()
    {
        const auto* active = ActiveRow(skill);
        // Without an active skill row, or without its flag, the area radius is the limit.
        const std::int32_t reach = active != nullptr && active->Flag65() ? SkillGetRange() : GetAreaRadius();
        return std::min(StatOf(GetStatSource(), 894), reach);
    }

    std::int32_t SkillAction::GetLaidOrThrownValue()
    {
        const Stats::StatLookup* source = GetStatSource();
        // In unsigned arithmetic a range below 10 wraps to a huge number and so drops out of the
        // minimum below.
        const std::uint32_t first = static_cast<std::uint32_t>(SkillGetRange()) - 10u;
        const auto second = static_cast<std::uint32_t>(cast ? GetCastValue() : GetAreaRadius());
        const std::int32_t k = laid ? 60 : 10;
        // Exact in 64 bits (server stats may be anywhere in 32), then compared as the low 32 bits.
        const std::int64_t sum = static_cast<std::int64_t>(StatOf(source, 216)) + StatOf(source, 319) + 100;
        // With stats 216 and 319 at 20 and 30 the sum is 150, which gives 90 for a laid skill and
        // 15 for a thrown one. A negative product becomes a large unsigned number and does not
        // limit the result.
        const auto third = static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum * k / 100));
        return static_cast<std::int32_t>(std::min({first, second, third}));
    }

    void SpellAction::SkillStart()
    {
        FaceTarget();
        GetActor().PlayAnimationOfType(GetAnimationType(), GetCastDuration(),
                                       static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
    }

    void SpellAction::SkillHandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            OnContact(event);
    }

    bool SpellAction::SkillCanPerform()
    {
        if (StatOf(GetStatSource(), 1233) != 0)
            return false;
        return Action::CanPerform();
    }

    bool SpellAction::CanPerformLineChecked()
    {
        // The line is walked only when there is a target and the lowest flag bit is set; otherwise
        // this check is the plain spell check.
        if (GetTarget() != nullptr && (flags & 1) != 0 &&
            !GetOwnerObject().GetWorld().GetTileMap().WalkLine(1, 1, GetOwnerCell(*owner), targetPosition))
            return false;
        // Qualified to bypass virtual dispatch, so an override of SkillCanPerform can call this
        // method without recursing.
        return SpellAction::SkillCanPerform();
    }

    bool SpellAction::CanPerformInfusion()
    {
        const Game::GameObject* target = GetTarget();
        if (target == nullptr || target->FindComponent(Game::ComponentKind::Life) == nullptr)
            return false;
        return CanPerformLineChecked();
    }

    bool SpellAction::CanPerformInStance(const wchar_t* stance)
    {
        // Repeats the plain spell check and then asks for the stance; no line is tested here.
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        return GetActor().IsInStance(stance);
    }

    std::int32_t SpellAction::SkillGetRange()
    {
        // Multiplies before dividing, so only the final fraction is lost: a base of 15 with stat
        // 677 at 10 gives 1650 / 100 = 16.
        const std::uint32_t value = (static_cast<std::uint32_t>(StatOf(GetStatSource(), 677)) + 100u) * static_cast<std::uint32_t>(GetBaseRange()) / 100u;
        return static_cast<std::int32_t>(value);
    }

    float SpellAction::GetCastDuration()
    {
        // The cast time is in thousandths of a second: 800 with stat 299 at 60 gives 0.8 / 1.6 =
        // 0.5 seconds. A skill without an active row gives 0.
        return static_cast<float>(GetSkillCastTime(skill)) * 0.001f / (1.0f + static_cast<float>(StatOf(GetStatSource(), 299)) * 0.01f);
    }
}
