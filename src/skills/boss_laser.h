#pragma once
// A boss's laser ("QuorlBossLaser") as the client shows it: a beam (MiscAnimated 75) from the point
// of the cast event on the boss to where the ground stops it, drawn before the beam's hits.

#include "actions/boss_skill_actions.h"
#include "utility/geometry.h"

namespace Skills
{
    class QuorlBossLaser final : public Actions::BossLaserAction // BossLaserSkill
    {
    public:
        using BossLaserAction::BossLaserAction;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 1; }
        // Cast only from the boss's third stance.
        bool SkillCanPerform() override;

        // The last sub-tile the beam reaches from the caster towards its far point before one whose
        // layer-1 pathing is below 5.
        Utility::Point GetBeamStop() const;
    };
}
