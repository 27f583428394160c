/*
 * Keeps a thrown chain and a grapple in step with the HookAction that drives the pull. Start makes
 * the chain and hides the held one, HookIn turns the chain round, HookArrived puts the grapple on
 * the target and OnHookBack plays its end. The destructor takes both off and shows the held chain
 * again, so an action cut short still cleans up. The overrides run the base step first, except
 * HookIn, which handles the chain before it.
 */
#include "skills/hook.h"

#include <cmath>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        // Null at any step (no object, no animated object, no component) gives null, so callers
        // test only the result.
        Animation::Components::AttachedAnimatedObject* AttachmentsOf(Game::GameObject* object)
        {
            Animation::AnimatedObject* animated = object != nullptr ? AnimatedObjectOf(*object) : nullptr;
            return animated != nullptr ? animated->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
        }

        Animation::Components::AnimationController* ControllerOf(const std::shared_ptr<Animation::AnimatedObject>& object)
        {
            return object != nullptr ? object->GetComponent<Animation::Components::AnimationController>() : nullptr;
        }

        // The IsAttached test lets the destructor call this for something that was never attached
        // or has already come off.
        void DetachFrom(Game::GameObject* object, const std::shared_ptr<Animation::AnimatedObject>& attached)
        {
            auto* attachments = AttachmentsOf(object);
            if (attached != nullptr && attachments != nullptr && attachments->IsAttached(attached.get()))
                attachments->Detach(attached.get());
        }

        // The attack-time factor as a speed; a factor of 0 plays at the normal speed.
        float InverseFactor(float factor) { return factor > 0.0f ? 1.0f / factor : 1.0f; }
    }

    // Builds the whole visibility list anew, so segments before the last nine come out visible
    // whatever they were.
    void SetHeldChainVisible(Animation::MeshSegmentVisibility& mesh, bool visible)
    {
        const std::size_t n = mesh.GetVisibleSegments(0).size();
        std::vector<bool> segments(n, true);
        // n is unsigned, so this test also keeps n - 9 from wrapping. With 12 segments, 3 to 11
        // take the flag and 0 to 2 stay on.
        if (n >= 9)
            for (std::size_t i = n - 9; i < n; ++i)
                segments[i] = visible;
        mesh.SetVisibleSegments(0, segments);
    }

    void SetHeldChainVisible(Animation::AnimatedObject* object, bool visible)
    {
        if (auto* mesh = object != nullptr ? object->GetComponent<Animation::Components::SkinMesh>() : nullptr)
            SetHeldChainVisible(static_cast<Animation::MeshSegmentVisibility&>(*mesh), visible);
    }

    MorwickHook::~MorwickHook()
    {
        Game::GameObject* self = owner != nullptr ? owner->object : nullptr;
        // The grappled object is looked up by id at this point; if it is gone, DetachFrom gets
        // null and does nothing.
        ShowVisual(*this, [&] {
            DetachFrom(self, chain_);
            if (grappled_ != 0 && self != nullptr)
                DetachFrom(self->GetWorld().GetRegistry().FindEntity(grappled_), grapple_);
            if (self != nullptr)
                SetHeldChainVisible(AnimatedObjectOf(*self), true);
        });
    }

    void MorwickHook::Start()
    {
        HookAction::Start();
        // Hiding the held chain comes last: if an earlier step throws, the model keeps its own
        // chain.
        ShowVisual(*this, [&] {
            chain_ = Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(112));
            if (auto* attachments = AttachmentsOf(&GetOwnerObject()))
                attachments->Attach(chain_, -1, nullptr, false, false);
            ApplyChainSpeed();
            // An attack-time factor of 0.5 plays the throw at speed 2, so it fits the shortened
            // attack.
            if (auto* controller = ControllerOf(chain_))
                controller->PlayAnimationByName("spellcast_chain_out", InverseFactor(GetAttackTimeFactor()));
            if (auto* client = chain_->GetComponent<Animation::Components::ClientAnimationController>())
                client->Update(0.0f);
            SetHeldChainVisible(AnimatedObjectOf(GetOwnerObject()), false);
        });
    }

    void MorwickHook::ApplyChainSpeed()
    {
        if (auto* controller = ControllerOf(chain_))
            controller->SetSpeed(speedFactor);
    }

    void MorwickHook::HookIn()
    {
        // The chain is drawn back before the action turns the owner's animation round.
        ShowVisual(*this, [&] {
            if (auto* controller = ControllerOf(chain_))
            {
                // The throw may still be playing, so it is stopped before the return starts.
                controller->Stop();
                controller->PlayAnimationByName("spellcast_chain_in", InverseFactor(GetAttackTimeFactor()));
            }
        });
        HookAction::HookIn();
    }

    // The chain takes the same time as the action. It is skipped when no animation is current or
    // the time is NaN or infinite; the base gets the value either way.
    void MorwickHook::SeekAnimation(float seconds)
    {
        HookAction::SeekAnimation(seconds);
        auto* controller = ControllerOf(chain_);
        if (controller != nullptr && controller->GetCurrentAnimation() >= 0 && std::isfinite(seconds))
            controller->SetCurrentTime(seconds);
    }

    void MorwickHook::HookArrived()
    {
        HookAction::HookArrived();
        Game::GameObject* target = GetTarget();
        if (target == nullptr)
            return;
        ShowVisual(*this, [&] { SpawnEffectObject(GetOwnerObject(), 113, target->GetPositioned().GetCell()); });
        ShowVisual(*this, [&] {
            grapple_ = Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(114));
            if (auto* attachments = AttachmentsOf(target))
            {
                attachments->Attach(grapple_, -1, nullptr, false, false);
                // Set only after Attach returns, so a nonzero id means there is a grapple to take
                // off in the destructor.
                grappled_ = target->GetId();
            }
        });
    }

    void MorwickHook::OnHookBack()
    {
        HookAction::OnHookBack();
        Game::GameObject* target = GetTarget();
        auto* attachments = AttachmentsOf(target);
        // The grapple can exist without being on the target, when the target had no attachment
        // component.
        if (grapple_ == nullptr || attachments == nullptr || !attachments->IsAttached(grapple_.get()))
            return;
        ShowVisual(*this, [&] {
            if (auto* controller = ControllerOf(grapple_))
                controller->PlayAnimationByName("playerpull_end", 1.0f);
        });
    }

    // The base goes first so that the chain gets speedFactor as it stands after the change. The
    // stat is not filtered here: each change sets the speed again.
    void MorwickHook::OnStatChanged(const ::Stats::StatLookup& changed, int stat)
    {
        HookAction::OnStatChanged(changed, stat);
        ShowVisual(*this, [&] { ApplyChainSpeed(); });
    }
}
