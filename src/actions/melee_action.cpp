/*
 * Carries a melee swing from its start to its contact. The hand is chosen first, StartSwing stores
 * it, turns a follow-up swing to a new enemy and plays the animation, and the contact event later
 * reaches OnContact, where a subclass strikes. The stored hand is shared state: the swing time and
 * the area hit roll both read it, so it has to be set before either. The hit list carries the ids
 * of earlier targets from swing to swing. Target test, hit roll and hand choice are free
 * functions, so they work on an action of another class too.
 */
#include "actions/melee_action.h"
#include "actions/skill_action.h"

#include <algorithm>
#include <climits>

#include "actions/action_helpers.h"
#include "animation/components/animation_controller.h"
#include "data/granted_effect_tables.h"
#include "game/components/actor_skill.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/npc.h"
#include "game/components/positioned.h"
#include "game/components/rolls.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "stats/stat_lookup.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"

namespace Actions
{
    namespace
    {
        // Null both for an action without a skill and for a skill without a level row; callers
        // have to handle it.
        const Data::ActiveSkills_Row* ActiveRowOf(const SkillPtr& skill)
        {
            if (skill == nullptr)
                return nullptr;
            const auto* level = skill->GetSkillData().Get<Data::GrantedEffectsPerLevel_Row>();
            return level != nullptr ? level->ActiveSkill().Get<Data::ActiveSkills_Row>() : nullptr;
        }
    }

    // The mask drops the top bit, so team bytes 0x83 and 0x03 both count as team 3.
    std::uint8_t TeamOf(const Game::GameObject& object) { return static_cast<std::uint8_t>(object.team & 0x7F); }

    bool PassesHostileTest(const Game::GameObject& object, std::uint8_t team, TargetForm form)
    {
        // Area searches run this over every object near the centre, effects included: the team step
        // goes first, as it needs only the object's kinds, team and chest flag, which lie beside each
        // other in the object; the components are reached through the object's own pointers to them.
        if (object.HasComponent(Game::ComponentKind::Actor))
        {
            if (TeamOf(object) == team)
                return false;
        }
        else if (form == TargetForm::Full || (form == TargetForm::Area && !object.IsChest()))
            return false;
        // Life decides alone when the object has it. Without Life just a chest can pass: a closed
        // one, or an opened one whose type is not destroyed by opening.
        if (const auto* life = object.GetLife())
        {
            if (life->GetCurrentLife() <= 0)
                return false;
        }
        else if (const auto* chest = object.GetChest(); chest == nullptr || (chest->IsOpened() && chest->GetType().openingDestroys))
            return false;
        const auto* stats = object.GetStats();
        // The area form skips these two stats, so an area strike can reach an object that the
        // other two forms refuse.
        if (form != TargetForm::Area && stats != nullptr &&
            (stats->GetLookup().GetStatValue(339) != 0 || stats->GetLookup().GetStatValue(903) != 0))
            return false;
        if (const auto* npc = object.GetNPC(); npc != nullptr && npc->available != 0)
            return false;
        return stats == nullptr || stats->GetLookup().GetStatValue(889) == 0;
    }

    bool RollAttackHit(const Action& action, Game::GameObject& target, bool mainHand, bool ranged)
    {
        const Stats::StatLookup* source = action.GetStatSource();
        // Without stats there is nothing to roll with, and the strike counts as a hit.
        if (source == nullptr)
            return true;
        return Game::RollHit(target, mainHand ? 1 : 0, action.sequence, action.subId, action.eventCounter, ranged, *source);
    }

    // The number of swings comes from stat 224, or is 0 without a skill. The reserve just saves
    // reallocations: with a count of 100 nothing is reserved and the list grows as swings add to
    // it.
    MeleeAction::MeleeAction(ActorContext* ownerContext, const SkillPtr& skillRecord, std::uint16_t key)
        : CountedAction(ownerContext, skillRecord, key, skillRecord != nullptr ? skillRecord->GetStats().GetStatValue(224) : 0)
    {
        // Only a sensible count is reserved: the count is the server's.
        if (useCount > 0 && useCount < 64)
            hitList.reserve(static_cast<std::size_t>(useCount));
    }

    bool MeleeAction::CanPerform()
    {
        if (!Action::CanPerform())
            return false;
        Game::GameObject* target = GetTarget();
        // An attack may be aimed at a bare point, so having no target is no obstacle.
        if (target == nullptr)
            return true;
        if (target == &GetOwnerObject())
            return false;
        if (target->HasComponent(Game::ComponentKind::Actor) && TeamOf(*target) == TeamOf(GetOwnerObject()))
            return false;
        // Stricter than the hostile test: a target without Life is refused here, chests included.
        const auto* life = target->GetLife();
        return life != nullptr && life->GetCurrentLife() > 0;
    }

    void MeleeAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            OnContact(event);
    }

    float MeleeAction::GetAttackTimeFactor()
    {
        // A speed stat of 25 gives 1 / 1.25 = 0.8, so a swing of 1 second takes 0.8; a stat of -50
        // gives 2 and doubles it.
        return 1.0f / (1.0f + static_cast<float>(StatOf(GetStatSource(), mainHand ? 297 : 298)) * 0.01f);
    }

    AllowedHands GetAllowedHands(const Action& action)
    {
        const Data::ActiveSkills_Row* active = ActiveRowOf(action.skill);
        if (active != nullptr && active->HasType(7))
            return {true, false, true};
        const auto [mainClass, offClass] = GetWeaponItemClasses(action.skill.get(), *action.owner);
        const auto allowed = [&](std::int32_t itemClass) {
            // Classes 27 and 38 are refused even if the skill's own list names them, and without a
            // skill row neither hand is allowed.
            if (itemClass == 27 || itemClass == 38 || active == nullptr)
                return false;
            const auto classes = active->WeaponClasses();
            return std::find(classes.begin(), classes.end(), itemClass) != classes.end();
        };
        return {allowed(mainClass), allowed(offClass), false};
    }

    bool ChooseMainHand(const Action& action)
    {
        const AllowedHands hands = GetAllowedHands(action);
        if (hands.mainOnly)
            return true;
        // With sequence 10, counter 0 gives the main hand and counter 1 the off hand; an odd
        // sequence swaps the two.
        if (hands.main && hands.off)
            return ((static_cast<std::uint32_t>(action.sequence) + action.eventCounter) & 1u) == 0;
        // The off hand strikes here just when it alone is allowed; with neither allowed the main
        // hand is the fallback.
        return !hands.off || hands.main;
    }

    Game::GameObject* FindFollowUpTarget(const Action& action, std::int64_t r, const std::vector<std::uint32_t>& hitList, Utility::Point towards)
    {
        Game::GameObject& self = action.GetOwnerObject();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point centre = GetOwnerCell(*action.owner);
        const std::uint8_t team = TeamOf(self);
        // The search square in tiles of 23 cells: with the centre at 100 and r = 20 the bounds are
        // 80 / 23 = 3 and 120 / 23 + 1 = 6. It is coarser than the circle, so the distance test
        // below trims the corners.
        const Utility::Rect tiles{ClampedBound((centre.x - r) / 23), ClampedBound((centre.y - r) / 23), ClampedBound((centre.x + r) / 23 + 1),
                                  ClampedBound((centre.y + r) / 23 + 1)};
        Game::GameObject* best = nullptr;
        std::size_t bestCount = 0;
        std::uint64_t bestDistance = UINT32_MAX;
        self.GetWorld().GetTileMap().ForEachCellInRect(tiles, [&](Game::Components::Positioned* positioned) {
            Game::GameObject& object = positioned->GetObject();
            const Utility::Point cell = positioned->GetCell();
            const std::int64_t dx = static_cast<std::int64_t>(cell.x) - centre.x, dy = static_cast<std::int64_t>(cell.y) - centre.y;
            // A large enemy is reached by its edge: r = 10 and a size term of 2 accept a centre up
            // to 12 cells away.
            const std::int64_t reach = r + positioned->GetSizeMinusOne();
            if (dx * dx + dy * dy > reach * reach)
                return;
            if (!PassesHostileTest(object, team, TargetForm::Full) || !map.WalkLine(1, 1, cell, centre))
                return;
            const auto count = static_cast<std::size_t>(std::count(hitList.begin(), hitList.end(), object.GetId()));
            const std::int64_t tx = static_cast<std::int64_t>(cell.x) - towards.x, ty = static_cast<std::int64_t>(cell.y) - towards.y;
            const auto distance = static_cast<std::uint64_t>(tx * tx + ty * ty);
            if (best == nullptr || count < bestCount || distance < bestDistance)
            {
                best = &object;
                bestCount = count;
                bestDistance = distance;
            }
        });
        return best;
    }

    void MeleeAction::Retarget()
    {
        // The last target is listed before the search, so that its own hit is already counted when
        // candidates are compared.
        if (Game::GameObject* previous = GetTarget())
            hitList.push_back(previous->GetId());
        // The search still measures from the old target point, which moves to the new enemy
        // afterwards. When none is found the target becomes null and the old point stays.
        Game::GameObject* best = FindFollowUpTarget(*this, static_cast<std::int64_t>(GetRange()) + GetOwnerSize(*owner) + 3, hitList, targetPosition);
        SetTarget(best);
        if (best != nullptr)
            targetPosition = best->GetPositioned().GetCell();
    }

    void MeleeAction::StartSwing(bool hand, int animationType, float baseSeconds)
    {
        // Must come before GetAttackTimeFactor, which picks the speed stat by this hand. The first
        // swing, with all uses left, keeps the target it was given; later ones retarget before the
        // owner turns to face.
        mainHand = hand;
        if (useCount != remainingUses)
            Retarget();
        FaceTarget();
        // The last argument changes between swings: sequence 100 with 3 and then 2 uses left
        // passes 103 and then 102.
        GetActor().PlayAnimationOfType(animationType, GetAttackTimeFactor() * baseSeconds,
                                       static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
    }

    void MeleeAction::StartHandSwing(int mainType, int offType)
    {
        const bool hand = ChooseMainHand();
        // The stat is in milliseconds: 1200 becomes 1.2 seconds, which a time factor of 0.8
        // shortens to 0.96.
        const float base = static_cast<float>(StatOf(GetStatSource(), hand ? 329 : 330)) * 0.001f;
        StartSwing(hand, hand ? mainType : offType, base);
    }

    void MeleeAction::OfferAreaTarget(Game::GameObject& target, Utility::Point point)
    {
        if (!PassesHostileTest(target, TeamOf(GetOwnerObject()), TargetForm::Area))
            return;
        if (!GetOwnerObject().GetWorld().GetTileMap().WalkLine(1, 1, target.GetPositioned().GetCell(), point))
            return;
        // Rolled with the hand of the current swing, so StartSwing must have run before targets
        // are offered.
        if (!RollAttackHit(*this, target, mainHand, false))
            return;
        OnAreaTarget(target);
    }

    void WeaponAttackAction::OnContact(const Animation::AnimationEvent& event)
    {
        if (Game::GameObject* target = GetTarget())
            ApplyHit(*target, event);
        // Runs after the hit, and also when the target is gone by the time of contact.
        ReleaseEvents();
    }

    void WeaponAttackAction::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& /*event*/)
    {
        ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
    }
}
