#pragma once
// The skills only bosses use: the zombie boss drawing its sword, and the pieces of the stance
// boss's skills that decide targets and timing (its explosion, its laser's beam, its travel).

#include <cstdint>
#include <vector>

#include "actions/skill_searches.h"

namespace Actions
{
    // "ZombieBossExtract": animation type 27; at its end the boss takes the stance "WithSword".
    class ZombieBossExtractAction : public Action
    {
    public:
        using Action::Action;
        void Start() override;
        void HandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void OnAnimationComplete() override;
        std::int32_t GetRange() override { return 2147483647; }
        bool CanBeReplaced() override { return false; }
        bool IgnoresRestrictions() override { return true; }
        // The "contact" hook: the client class attaches the sword here.
        virtual void OnExtractContact() {}
    };

    // The explosion in front of the boss: allowed only in "stance2"; at contact it goes off 26 grid
    // units (a quarter of its 100-unit direction) towards the target point.
    class BossExplosionAction : public BackgroundSkillAction
    {
    public:
        using BackgroundSkillAction::BackgroundSkillAction;
        bool SkillCanPerform() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 16; }
        // The client's explosion at the point.
        virtual void OnExplosion(Utility::Point /*point*/, std::int32_t /*value*/) {}

        std::int32_t explosionCounter = 0;
        Utility::Point direction{0, 0};
    };

    // The laser: at contact its beam search strikes what lies along 240 grid units (Manhattan)
    // towards the target point.
    class BossLaserAction : public BackgroundSkillAction
    {
    public:
        static constexpr std::size_t kCapacity = 20;
        using BackgroundSkillAction::BackgroundSkillAction;
        void OnContact(const Animation::AnimationEvent&) override { BeamHit(); }
        int GetAnimationType() override { return 16; }
        // Two sweeps (widths 5, then 1) along the beam; each object found gets its result once.
        void BeamHit();
        Utility::Point GetBeamEnd() const;
    };

    // "QuorlBossTravel": allowed only in the stance "default"; the boss vanishes at contact (animation frozen, no longer blocking) and
    // comes back after stat 367 ms, by the parity of its ids either elsewhere near (stance3) or at
    // its target (stance2).
    class BossTravelAction : public BackgroundSkillAction
    {
    public:
        static constexpr int kTries = 30;
        using BackgroundSkillAction::BackgroundSkillAction;
        bool SkillCanPerform() override { return CanPerformInStance(L"default"); }
        void OnContact(const Animation::AnimationEvent& event) override;
        void Update(float seconds) override;
        int GetAnimationType() override { return 11; }
        virtual void Reappear();

        float vanishTime = 0.0f;
        float frozenSpeed = 1.0f;
        bool frozen = false;
    };
}
