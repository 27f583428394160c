#pragma once
// "ArcticBreath" as the client shows it: the launch sound on the caster and a frost burst
// (MiscAnimated 109) where a breath ends without flying on.

#include <cstdint>
#include <memory>

#include "actions/small_skill_actions.h"

namespace Stats
{
    class StatLookup;
}

namespace Skills
{
    class ArcticBreath final : public Actions::ArcticBreathAction // ArcticBreathSkill
    {
    public:
        using ArcticBreathAction::ArcticBreathAction;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<ArcticBreath>(*this); }
        void Launch(const Animation::AnimationEvent& event) override;
        void OnProjectileHit(Game::GameObject* hit, bool continues) override;

        // ((stat 216 x 7 + 700) x 2 / 100, integer) / 14: 1.0 at stat 216 = 0.
        static float BurstScale(const Stats::StatLookup* stats);
    };
}
