#pragma once
// "Arc": strikes one enemy, then jumps from enemy to enemy. Each jump is a background copy that
// shows the server's result for its target and, a tenth of a second later, starts the next jump
// from there, until stat 173 jumps have struck or no further target is found.

#include <cstdint>
#include <vector>

#include "actions/skill_searches.h"

namespace Actions
{
    class ArcAction : public BackgroundSkillAction
    {
    public:
        // Jumps beyond this end the chain (a WARN line says so): stat 173 is the server's.
        static constexpr std::int32_t kMostHops = 256;

        using BackgroundSkillAction::BackgroundSkillAction;

        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<ArcAction>(*this); }
        void SkillStart() override;
        bool SkillCanPerform() override { return CanPerformAtGround(); }
        std::int32_t GetBaseRange() override { return 80; }
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 20; }
        void Update(float seconds) override;
        // One jump: the result for the target, then the delay before the next (or the chain's end).
        virtual void ActivateJump(Game::GameObject& target, Game::GameObject* previous);
        virtual void ContinueChain(Game::GameObject* previous);

        // The enemy (or chest that opens on damage) within the radius of the centre, in sight of
        // the caster, that the chain prefers: one not struck yet before one already struck, then
        // one that is not a chest, then the nearest to the centre (the first in cell order of equals).
        Game::GameObject* FindChainTarget(Utility::Point centre, std::int32_t radius, const Game::GameObject* excluded) const;
        // The first hostile object along the line from the owner to the point; none when a
        // layer-1 value below 2 comes first.
        Game::GameObject* SweepLine(Utility::Point from, Utility::Point to) const;

        float hopDelay = 0.0f;
        bool done = false;
        std::int32_t hopCount = 0;
        std::vector<std::uint32_t> hitList;
        bool active = false;

    private:
        // A registered jump copy with the sub id after this action's.
        ArcAction* StartJump();
    };
}
