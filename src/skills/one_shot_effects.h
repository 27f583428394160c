#pragma once
// Skills whose client shows one effect at a single moment of the cast: the novas, the ice mine, the
// spectre's rise, the immortal call and the fire trap.

#include "actions/area_skill_actions.h"
#include "actions/small_skill_actions.h"
#include "actions/spell_defaults_action.h"
#include "actions/spell_projectiles.h"

namespace Skills
{
    // Row 11 "frostnova", or with stat 356 = 1 row 10 "waternova" at scale 1.4, on the caster's cell.
    class IceNova final : public Actions::IceNovaAction
    {
    public:
        using IceNovaAction::IceNovaAction;
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // Row 20 "lightning_nove" on the caster's cell, 0.8 of the nova's scaled outer radius.
    class ShockNova final : public Actions::NovaAction
    {
    public:
        ShockNova(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey) : NovaAction(owner, skill, actionKey, Kind::ShockNova) {}
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // Row 93 on the caster's cell, its Render scaled to the quake's radius / 12.
    class TotemEarthquake final : public Actions::NovaAction
    {
    public:
        TotemEarthquake(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : NovaAction(owner, skill, actionKey, Kind::TotemEarthquake)
        {
        }
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // Row 90 "icetrap" at the target point, sized to the mine's scaled radius.
    class MineFreeze final : public Actions::MineFreezeAction
    {
    public:
        using MineFreezeAction::MineFreezeAction;
        void OnContact(const Animation::AnimationEvent& event) override;
        float GetTrapScale();
    };

    // Row 14 "raise" at the target point.
    class RaiseSpectre final : public Actions::RaiseSpectreAction
    {
    public:
        using RaiseSpectreAction::RaiseSpectreAction;
        void OnContact(const Animation::AnimationEvent& event) override;
    };

    // The spell defaults with animation type 17; row 59 "immortalcall" on the caster's cell.
    class ImmortalCall final : public Actions::SpellAction
    {
    public:
        using SpellAction::SpellAction;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 17; }
    };

    // A fire trap laid at the ground (the cast's own work is the spell's default); row 88 at the
    // target point.
    class TrapGroundFire final : public Actions::TrapGroundFireAction
    {
    public:
        using TrapGroundFireAction::TrapGroundFireAction;
        void OnContact(const Animation::AnimationEvent& event) override;
    };
}
