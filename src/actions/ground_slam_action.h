#pragma once
// "GroundSlam": a melee attack that strikes every hostile object in a 90-degree cone in front of
// the actor; the server's result for each target is applied when the expanding wave reaches it.

#include <array>
#include <functional>

#include "actions/melee_action.h"

namespace Actions
{
    class GroundSlamAction final : public MeleeAction
    {
    public:
        struct Target
        {
            std::uint32_t objectId = 0;
            std::int32_t squaredDistance = 0;
        };
        static constexpr std::int32_t kMostTargets = 20;

        GroundSlamAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : MeleeAction(owner, skill, actionKey) {}

        void Start() override;
        void Update(float seconds) override;
        std::int32_t GetRange() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        // Applies the rest, then takes the use.
        void ConsumeUse() override;

        // (stat 216 + 100) x 35 / 100 grid units.
        std::int32_t GetSlamRadius() const;
        // Calls `visit` with each object in the cone and its squared distance from the origin.
        void ScanCone(const std::function<void(Game::GameObject&, std::int32_t)>& visit);
        Utility::Point GetOrigin() const;

        std::int32_t targetCount = 0;
        std::int32_t nextTarget = 0;
        float elapsed = 0.0f;
        std::array<Target, kMostTargets> targets{};
    };
}
