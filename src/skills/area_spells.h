#pragma once
// Spells that act at a point or on the caster: the cold snap's burst, the discharge's charge bursts
// and the war cries.

#include "actions/area_skill_actions.h"
#include "actions/buff_skill_actions.h"

namespace Skills
{
    // At the target position: rows 136 (scale 1.35) and 135 (scale 1.3) with stat 356 = 1, else the
    // object of MiscObjects row 1.
    class ColdSnap final : public Actions::NovaAction
    {
    public:
        ColdSnap(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : NovaAction(owner, skill, actionKey, Kind::ColdSnap) {}
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // One burst per kind of charge the owner held at the start: rows 60 (endurance), 61 (frenzy)
    // and 62 (power), in that order, at the target position.
    class Discharge final : public Actions::DischargeAction
    {
    public:
        using DischargeAction::DischargeAction;
        void Start() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        // The bursts' Render factor and Positioned scale.
        float GetBurstFactor() const;
        float GetBurstScale() const;

        bool endurance = false;
        bool frenzy = false;
        bool power = false;
    };

    // "EnduringCry" and "TotemTaunt" on the spell defaults: row 9 "warcry" on the owner's cell.
    class Warcry final : public Actions::SpellAction
    {
    public:
        using SpellAction::SpellAction;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 16; }
        // (stat 216 x 60 + 6000) / 100.
        std::int32_t GetAreaRadius() override;
    };
}
