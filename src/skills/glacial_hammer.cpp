/*
 * Shows ice on the striking weapon through a separate animated object that lives beside the
 * strike. The constructor creates it and listens to its controller; Start attaches it to a weapon
 * bone and plays "hitstart", whose end leads to "hit". Contact then either spawns an explosion and
 * asks for the ice to go, or sets a delay after which Update plays "hitend". Detaching during the
 * strike is requested by flag and done in Update; the destructor detaches whatever is left.
 */
#include "skills/glacial_hammer.h"

#include "actions/action.h"
#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/mesh/animated_skeleton.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        // Null when the owner, its object, its animated object or the attachment component is
        // absent, so callers need one check only.
        Animation::Components::AttachedAnimatedObject* OwnerAttachments(Actions::Action& action)
        {
            if (action.owner == nullptr || action.owner->object == nullptr)
                return nullptr;
            Animation::AnimatedObject* object = AnimatedObjectOf(*action.owner->object);
            return object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
        }
    }

    int GlacialHammer::AttachmentRow(std::int32_t mainHandItemClass)
    {
        // Item classes 15 and 18 have rows of their own; the rest, including the 0 used for an
        // owner without an actor, take row 16.
        switch (mainHandItemClass)
        {
        case 15: return 18;
        case 18: return 17;
        default: return 16;
        }
    }

    GlacialHammer::GlacialHammer(Actions::ActorContext* owner, const Actions::SkillPtr& skill, std::uint16_t actionKey)
        : StrikeAction(owner, skill, actionKey, Kind::GlacialHammer)
    {
        ShowVisual(*this, [&] {
            const std::int32_t itemClass = owner != nullptr && owner->actor != nullptr ? owner->actor->GetWeaponItemClasses().first : 0;
            attachment_ = Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(AttachmentRow(itemClass)));
            // The callbacks from this controller drive the sequence of animations, so the
            // destructor must remove the listener again.
            if (auto* controller = AttachmentController())
                controller->AddListener(this);
        });
    }

    GlacialHammer::~GlacialHammer()
    {
        // The listener goes before the detaching, so nothing done to the attachment can call back
        // into an action being destroyed.
        if (auto* controller = AttachmentController())
            controller->RemoveListener(this);
        Detach();
    }

    Animation::Components::AnimationController* GlacialHammer::AttachmentController() const
    {
        return attachment_ != nullptr ? attachment_->GetComponent<Animation::Components::AnimationController>() : nullptr;
    }

    void GlacialHammer::PlayOnAttachment(const char* animation, float speed)
    {
        ShowVisual(*this, [&] {
            if (auto* controller = AttachmentController())
                controller->PlayAnimationByName(animation, speed);
        });
    }

    // True also when there was nothing to detach; false only if the attachment is still on the
    // owner after the attempt.
    bool GlacialHammer::Detach()
    {
        auto* attachments = OwnerAttachments(*this);
        if (attachment_ == nullptr || attachments == nullptr || !attachments->IsAttached(attachment_.get()))
            return true;
        attachments->Detach(attachment_.get());
        return !attachments->IsAttached(attachment_.get());
    }

    void GlacialHammer::Start()
    {
        StrikeAction::Start();
        if (attachment_ == nullptr)
            return;
        ShowVisual(*this, [&] {
            Animation::AnimatedObject* object = AnimatedObjectOf(GetOwnerObject());
            auto* attachments = object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
            auto* controller = object != nullptr ? object->GetComponent<Animation::Components::ClientAnimationController>() : nullptr;
                        // Without a skeleton there is no weapon bone to ride: the ice is not shown.
            if (attachments == nullptr || controller == nullptr || !controller->GetType().GetSkeleton())
                return;
            const Animation::AnimatedSkeleton& skeleton = *controller->GetType().GetSkeleton();
            const int bone = Animation::GetBoneIndex(skeleton, mainHand ? "R_Weapon" : "L_Weapon");
            // Accepts only an index inside the bone list, 0 to 39 for a skeleton of 40; otherwise
            // the ice stays unattached.
            if (bone < 0 || static_cast<std::size_t>(bone) >= skeleton.Bones().size())
                return;
            attachments->Attach(attachment_, bone, nullptr, true, true);
        });
        PlayOnAttachment("hitstart", GetAttackTimeFactor());
        // Marks that the next finished animation is to be followed by "hit" rather than by the
        // removal.
        hitPending = true;
    }

    // Called for the attachment's controller, not the owner's. The first finish after Start clears
    // hitPending and plays "hit"; a later one requests the detaching, which is left to Update so
    // that the attachment is not taken off inside its own controller's callback.
    void GlacialHammer::OnAnimationFinished(Animation::Components::AnimationController& /*controller*/, int /*animation*/)
    {
        if (hitPending)
        {
            hitPending = false;
            PlayOnAttachment("hit", GetAttackTimeFactor());
        }
        else
            detachRequested = true;
    }

    void GlacialHammer::OnContact(const Animation::AnimationEvent& event)
    {
        StrikeAction::OnContact(event);
        // Read after the base contact, so it reflects this contact's outcome. The ice is removed
        // on a hit even if the target can no longer be found; only the explosion needs one.
        if (hitApplied)
        {
            if (Game::GameObject* target = GetTarget())
                ShowVisual(*this, [&] {
                    EffectSettings settings;
                    settings.animation = "icehammer_explode";
                    SpawnEffectObject(GetOwnerObject(), 63, target->GetPositioned().GetCell(), settings);
                });
            detachRequested = true;
            return;
        }
        // Time left in the owner's swing, not in the ice's animation. It stays 0 without a
        // controller, and is not positive when no animation is current.
        float remaining = 0.0f;
        if (Animation::Components::AnimationController* controller = GetActor().GetAnimationController())
            remaining = (controller->GetCurrentAnimation() >= 0 ? controller->GetCurrentAnimationLength() : 0.0f) - controller->GetCurrentTime();
        // The fade starts after a quarter of the remaining time, shortened by the speed factor: a
        // swing of 1.2 s at 0.4 s with factor 2 waits 0.8 x 0.25 / 2 = 0.1 s.
        const float factor = GetAttackTimeFactor();
        // A factor of 0 (or a finished swing) leaves no delay to wait for.
        fadeDelay = factor > 0.0f && remaining > 0.0f ? remaining * 0.25f / factor : 0.0f;
    }

    void GlacialHammer::Update(float seconds)
    {
        StrikeAction::Update(seconds);
        // A pending request takes precedence: the fade delay does not run down in an update that
        // finds one.
        if (detachRequested)
        {
            // An attachment no longer found on the owner keeps the request for the next update.
            auto* attachments = OwnerAttachments(*this);
            if (attachment_ != nullptr && attachments != nullptr && attachments->IsAttached(attachment_.get()))
            {
                attachments->Detach(attachment_.get());
                detachRequested = false;
            }
            return;
        }
        // Zero means that no fade is waiting. The delay is set back to exactly 0 on expiry, so
        // "hitend" plays once: 0.1 s with updates of 0.06 s leaves 0.04, then falls below zero and
        // plays on the second update.
        if (fadeDelay != 0.0f)
        {
            fadeDelay -= seconds;
            if (fadeDelay <= 0.0f)
            {
                fadeDelay = 0.0f;
                PlayOnAttachment("hitend", GetAttackTimeFactor());
            }
        }
    }
}
