#pragma once
// Small actions monsters and players run by name: lying washed up and getting up, a legion's spawn,
// the town portal cast (a hit interrupts it), a taunt and the three stance changes; and the skill
// classes that differ from the spell shape in one check: the mine detonation and the melee Frenzy.

#include <string_view>

#include "actions/action.h"
#include "actions/skill_action.h"
#include "actions/strike_actions.h"

namespace Actions
{
    // Clears the Actor's hold time and plays a variant of the type, drawn from the global generator.
    void PlayRandomVariant(ActionOwner& actor, int type, float speed);

    class WashedUpAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override { PlayRandomVariant(GetActor(), 6, 1.0f); }
        // The Player (when the owner has one) ends its washed-up state; then the action ends.
        void OnAnimationComplete() override;
        std::int32_t GetRange() override { return 4096; }
        bool CanBeReplaced() override { return false; }
        bool IgnoresRestrictions() override { return true; }
    };

    class RaiseSpawnLegionAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override { PlayRandomVariant(GetActor(), 16, 0.8f); }
        void OnAnimationComplete() override { GetActor().EndAction(); }
        std::int32_t GetRange() override { return 255; }
        bool CanBeReplaced() override { return false; }
    };

    class TauntAction final : public Action
    {
    public:
        using Action::Action;
        void Start() override { PlayRandomVariant(GetActor(), 47, 1.0f); }
        void OnAnimationComplete() override { GetActor().EndAction(); }
        std::int32_t GetRange() override { return 2147483647; }
    };

    // Casts for 2.5 seconds; a hit applied to the owner ends it.
    class TownPortalAction final : public Action
    {
    public:
        using Action::Action;
        ~TownPortalAction() override;
        void Start() override;
        void OnAnimationComplete() override { GetActor().EndAction(); }

        // The event this action listens to; null when not subscribed.
        Utility::Event<>* hitWatch = nullptr;

    private:
        void OnHit();
    };

    // Switches the Actor to the stance, after the stance change animation when the current stance
    // has one.
    class ChangeToStanceAction final : public Action
    {
    public:
        ChangeToStanceAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, std::wstring_view stance, int animationType)
            : Action(owner, skill, actionKey), stance(stance), animationType(animationType)
        {
        }
        void Start() override;
        void OnAnimationComplete() override { SwitchStance(); }
        std::int32_t GetRange() override { return 2147483647; }
        bool IgnoresRestrictions() override { return true; }

        std::wstring_view stance;
        int animationType;

    private:
        void SwitchStance();
    };

    // "DetonateMines": a spell whose extra query says whether the owner's mines may go off.
    class DetonateMinesAction final : public SpellAction
    {
    public:
        using SpellAction::SpellAction;
        int GetAnimationType() override { return 16; }
        // Bit 13 of the owner Actor's flags; false without an Actor.
        bool CanDetonateMines() const;
    };

    // The melee "Frenzy": a single-target strike with the hand's own animation and time.
    class FrenzyMeleeAction final : public StrikeAction
    {
    public:
        FrenzyMeleeAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : StrikeAction(owner, skill, actionKey, Kind::HeavyStrike) {}
        void Start() override;
    };
}
