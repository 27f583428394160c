#pragma once
// The curses as the client shows them: the curse's own work first, then its area on the ground, one
// effect object per "contact" at the target point playing "curse", sized to the curse's radius. The
// eleven classes differ only in the MiscAnimated row of the effect.

#include "actions/area_actions.h"

namespace Skills
{
    class CurseSkill : public Actions::CurseAction
    {
    public:
        CurseSkill(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey, int row)
            : CurseAction(owner, skill, actionKey), row(row)
        {
        }
        void OnContact(const Animation::AnimationEvent& event) override;

        // The MiscAnimated row of the curse's effect.
        const int row;
    };

    template <int Row>
    class Curse final : public CurseSkill
    {
    public:
        Curse(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : CurseSkill(owner, skill, actionKey, Row) {}
    };

    using TemporalChains = Curse<39>;
    using ElementalWeakness = Curse<40>;
    using FireWeakness = Curse<41>;
    using ColdWeakness = Curse<42>;
    using LightningWeakness = Curse<43>;
    using DrainEssence = Curse<44>;
    using Punishment = Curse<45>;
    using Enfeeble = Curse<46>;
    using CriticalWeakness = Curse<47>;
    using ProjectileWeakness = Curse<48>;
    using Vulnerability = Curse<49>;
}
