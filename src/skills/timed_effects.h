#pragma once
// Effects that follow a schedule the action class owns: the fire storm's falling fire and the boss's
// falling rocks, each shown at its impact's time while the results wait for the impact's delay; and
// the frost wall's ice, which its segments carry.

#include <cstdint>
#include <memory>

#include "actions/area_skill_actions.h"
#include "actions/frost_wall_action.h"

namespace Skills
{
    // The falling effect for each impact as its time comes: MiscAnimated 58, or 134 with stat 356 =
    // 1; with stat 356 = 2 nothing falls and MiscAnimated 137 shows at the impact itself.
    class FireStorm : public Actions::ImpactRainAction // FireStormSkill
    {
    public:
        FireStorm(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : ImpactRainAction(owner, skill, actionKey, Kind::FireStorm)
        {
        }
        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<FireStorm>(*this); }
        void Update(float seconds) override;
        void OnImpact(Utility::Point point) override;

        // The next impact whose falling effect is still to come.
        std::uint32_t effectCursor = 0;
    };

    // A rock for each impact as its time comes; every rock of one use shows the same model, drawn
    // from a generator seeded with the use counter and the sequence id, so every client shows it.
    class QuorlBossRocks : public Actions::ImpactRainAction // BossRocksSkill
    {
    public:
        QuorlBossRocks(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
            : ImpactRainAction(owner, skill, actionKey, Kind::BossRocks)
        {
        }
        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<QuorlBossRocks>(*this); }
        void Update(float seconds) override;
        // The MiscAnimated row of the rocks of a use: 100 to 103.
        static int RockModel(std::uint8_t useCounter, std::uint16_t sequence);

        std::uint32_t effectCursor = 0;
    };

    // Each segment of the wall wears the frost effect pack on its own animated object, from its rise
    // until it is gone.
    class FrostWall final : public Actions::FrostWallAction // FrostWallSkill
    {
    public:
        static constexpr const wchar_t* kEffectPack = L"Metadata/Effects/StatusAilments/spells/frostwall/frostwallepk.epk";

        using FrostWallAction::FrostWallAction;
        std::unique_ptr<Actions::BackgroundSkillAction> Clone() const override { return std::make_unique<FrostWall>(*this); }
        void ActivateSegment(Utility::Point position, float lifetime, Utility::Point push, Utility::Point step, float delay, std::uint32_t count) override;

    protected:
        std::unique_ptr<Actions::FrostWallAction> MakeSegmentCopy() const override { return std::make_unique<FrostWall>(*this); }
    };
}
