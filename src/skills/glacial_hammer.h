#pragma once
// "GlacialHammer": an ice attachment rides the weapon bone for the swing ("hitstart", then "hit"),
// explodes on the target when the strike connects, or fades ("hitend") a quarter of the swing's
// remaining time after a miss, and comes off again.

#include <cstdint>
#include <memory>

#include "actions/strike_actions.h"
#include "animation/components/animation_controller.h"

namespace Animation
{
    class AnimatedObject;
}

namespace Skills
{
    class GlacialHammer final : public Actions::StrikeAction, public Animation::AnimationListener // GlacialHammerSkill
    {
    public:
        GlacialHammer(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey);
        GlacialHammer(const GlacialHammer&) = delete;
        GlacialHammer& operator=(const GlacialHammer&) = delete;
        ~GlacialHammer() override;

        void Start() override;
        void Update(float seconds) override;
        void OnContact(const Animation::AnimationEvent& event) override;
        void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;

        // MiscAnimated row of the attachment for a main-hand item class: 18 for 15, 17 for 18, else 16.
        static int AttachmentRow(std::int32_t mainHandItemClass);
        // The ice attachment; null when it could not be made.
        const std::shared_ptr<Animation::AnimatedObject>& GetAttachment() const { return attachment_; }

        bool hitPending = false;
        bool detachRequested = false;
        // Seconds until "hitend" plays; 0 for none.
        float fadeDelay = 0.0f;

    private:
        Animation::Components::AnimationController* AttachmentController() const;
        void PlayOnAttachment(const char* animation, float speed);
        // True when the attachment is off the owner (or never was on).
        bool Detach();

        std::shared_ptr<Animation::AnimatedObject> attachment_;
    };
}
