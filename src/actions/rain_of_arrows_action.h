#pragma once
// "RainOfArrows": a bow swing into the air; at its "contact" the client class clones the action
// into a background copy that lands the volley after a delay. The prediction pass runs when the
// volley is released, the result pass when the arrows land.

#include <cstdint>
#include <memory>
#include <vector>

#include "actions/skill_action.h"

namespace Actions
{
    class RainOfArrowsAction : public SkillAction
    {
    public:
        static constexpr std::size_t kCapacity = 20;

        using SkillAction::SkillAction;

        void SkillStart() override { BeginVolleySwing(static_cast<float>(StatOf(GetStatSource(), 329)) * 0.001f); }
        void SkillHandleAnimationEvent(const Animation::AnimationEvent& event) override;
        void SkillOnAnimationComplete() override { ConsumeUse(); }
        bool SkillCanPerform() override;
        std::int32_t SkillGetMinimumRange() override { return StatOf(GetStatSource(), 331); }
        std::int32_t SkillGetRange() override { return StatOf(GetStatSource(), 333); }

        // At the swing's "contact": the client class clones the action and activates the clone.
        virtual void OnVolleyContact(const Animation::AnimationEvent& /*event*/) {}
        virtual float GetAttackTimeFactor();
        // The delay, then the prediction pass.
        virtual void ActivateVolley();
        virtual void OnVolleyHit(Game::GameObject& /*object*/, bool /*landed*/) {}
        // A heap copy of the action (hit list and predicted list copied); the client class's.
        virtual std::unique_ptr<RainOfArrowsAction> Clone() const = 0;

        // The melee swing, always with the main hand, animation type 40.
        void BeginVolleySwing(float baseSeconds);
        // The result pass: the server's results for the first 20 in the circle, then the use's
        // queued results; the clone then asks to be removed.
        void ApplyVolleyHits();
        // (stat 216 x 18 + 1800) / 100.
        std::int32_t GetRadius() const;

        bool hand = true;
        std::vector<std::uint32_t> hitList;
        float delay = 0.0f;
        std::vector<std::uint32_t> predicted;
    };
}
