#pragma once
// The base of every melee attack: which hand strikes, how long a swing takes by the attack-speed
// stats, and which enemy each follow-up swing of a multi-swing attack turns to. The server's result
// for a target is applied by the class that derives from it, at the swing's "contact". Also the
// standard hostile-target test that the melee, projectile and area searches share, and the plain
// weapon attack.

#include <cstdint>
#include <vector>

#include "actions/action.h"
#include "actions/skill_costs.h"

namespace Actions
{
    // The three forms of the hostile-target test. Full: alive, not deployed, an Actor of another
    // team, no peaceful NPC, stat 889 clear. Area: no deployed step, and an object without an Actor
    // passes the team step when it is a chest. Line: an object without an Actor passes the team step.
    enum class TargetForm : std::uint8_t
    {
        Full,
        Area,
        Line,
    };
    bool PassesHostileTest(const Game::GameObject& object, std::uint8_t team, TargetForm form);
    // The low 7 bits of the team byte.
    std::uint8_t TeamOf(const Game::GameObject& object);
    // The server's attack roll for `target`, seeded with the action's use: (sequence, sub id, use
    // counter). `ranged` is true for weapon projectiles and false for melee strikes.
    bool RollAttackHit(const Action& action, Game::GameObject& target, bool mainHand, bool ranged);
    // The hand an action strikes with (true: main hand): always the main hand for a skill of
    // active-skill type 7; otherwise by the hands whose weapons the skill allows, alternating with
    // the parity of sequence + use counter when both are.
    bool ChooseMainHand(const Action& action);
    // Which hands' weapons the skill allows; mainOnly for a skill of active-skill type 7.
    struct AllowedHands
    {
        bool main = false;
        bool off = false;
        bool mainOnly = false;
    };
    AllowedHands GetAllowedHands(const Action& action);

    // The enemy a follow-up swing turns to: within r (plus its footprint) of the owner, the full
    // hostile test and a walking line to the owner; fewest earlier hits first, then nearest to
    // `towards`.
    Game::GameObject* FindFollowUpTarget(const Action& action, std::int64_t r, const std::vector<std::uint32_t>& hitList, Utility::Point towards);

    class MeleeAction : public CountedAction
    {
    public:
        MeleeAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey);

        bool CanPerform() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationComplete() override { ConsumeUse(); }
        std::int32_t GetMinimumRange() override { return StatOf(GetStatSource(), 331); }
        std::int32_t GetRange() override { return StatOf(GetStatSource(), 333); }
        bool CanBeReplaced() override { return true; }

        virtual void OnContact(const Animation::AnimationEvent& /*event*/) {}
        virtual float GetAttackTimeFactor();

        bool ChooseMainHand() const { return Actions::ChooseMainHand(*this); }
        // Plays one swing; a follow-up swing first turns to the best enemy in reach.
        void StartSwing(bool hand, int animationType, float baseSeconds);
        // What a typical subclass's Start does: the chosen hand, animation type 1 or 2 over stat 329
        // or 330 milliseconds.
        void StartHandSwing(int mainType = 1, int offType = 2);
        // The area step for one object: the full hostile test's area form, a clear walking line from
        // the object to the point, the hit roll, then OnAreaTarget.
        void OfferAreaTarget(Game::GameObject& target, Utility::Point point);
        virtual void OnAreaTarget(Game::GameObject& /*target*/) {}

        bool mainHand = true;
        // Ids of the targets of earlier swings, in swing order, with repeats.
        std::vector<std::uint32_t> hitList;

    private:
        void Retarget();
    };

    // The plain weapon attack ("Melee", "Backstab", "InfernalBlow", "ElementalHit", "Puncture"):
    // the hand's swing, and at contact the server's result for the target through ApplyHit.
    class WeaponAttackAction : public MeleeAction
    {
    public:
        using MeleeAction::MeleeAction;
        void Start() override { StartHandSwing(); }
        void OnContact(const Animation::AnimationEvent& event) override;
        // Applies the server's result for the target; client classes wrap it to show the hit.
        virtual void ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event);
    };
}
