/*
 * Adds the client's visible side to the world's Actor. Action events that carry hits are passed to
 * hitEvent's listeners, and starting an animation also starts the stance's matching weapon
 * animation and effect. Detached effects started during an action are listed in effects_: an
 * interruption deletes them, while a normal end only drops the list. Subscriptions to each
 * effect's destroyedEvent keep that list free of dead pointers.
 */
#include "game/client/client_actor.h"

#include <algorithm>

#include "animation/animated_object.h"
#include "animation/components/attached_animated_object.h"
#include "game/client/render.h"
#include "game/components/animated.h"
#include "game/game_object.h"
#include "object_model/object_type.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace Game::Components
{
    Component* ClientActorType::CreateComponent(Object& owner) const
    {
        return new ClientActor(owner, *this);
    }

    void ClientActor::ExecuteActionEvent(const ActionEventRecord& record, const ::Stats::StatLookup* source, std::int32_t flag)
    {
        Actor::ExecuteActionEvent(record, source, flag);
        HitRecord hit;
        // Events that are not hits end here, having had only the base handling.
        if (!HitFromActionEvent(record, hit))
            return;
        // Only the listeners are guarded; an exception from the base call above still reaches the
        // caller.
        try
        {
            hitEvent.Raise(hit, source, nullptr);
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"A hit from the server was not shown: " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
    }

    // Listed effects can outlive the actor, and their events would otherwise call into a destroyed
    // object.
    ClientActor::~ClientActor()
    {
        ForgetActionEffects();
    }

    void ClientActor::PlayAnimation(int type, float speed, int variant)
    {
        const ActionSet* set = GetActionSet();
        const ActionSet::Stance* stance = set != nullptr && GetStance() < set->GetStanceCount() ? &set->GetStance(GetStance()) : nullptr;
        // Without a valid stance, or with a type outside the per-type arrays, only the base
        // animation plays.
        if (stance == nullptr || type < 0 || type >= AnimationTypeCount)
        {
            Actor::PlayAnimation(type, speed, variant);
            return;
        }
        const auto t = static_cast<std::size_t>(type);
        Animation::Components::AnimationController* controller = GetAnimationController();
        bool alreadyPlaying = false;
        // Types 0 and 3 are Idle and Run. This has to be found out before the base call, which may
        // change the controller's current animation; afterwards a fresh start would look like one
        // already running.
        if ((type == 0 || type == 3) && controller != nullptr)
        {
            const auto& indices = stance->animationIndices[t];
            alreadyPlaying = std::find(indices.begin(), indices.end(), controller->GetCurrentAnimation()) != indices.end();
        }
        Actor::PlayAnimation(type, speed, variant);
        if (alreadyPlaying)
            return;

        // Slot 7 stands for no weapon animation. Otherwise the object in that slot plays its
        // animation 0 at the actor's speed, and a missing render component, weapon or controller
        // skips just this step.
        if (stance->itemSlot[t] != 7)
            if (auto* render = GetGameObject().GetComponent<Render>("Render"))
                if (Animation::AnimatedObject* weapon = render->GetAttachmentSlot(static_cast<std::size_t>(stance->itemSlot[t])))
                    if (auto* weaponController = weapon->GetComponent<Animation::Components::AnimationController>())
                        weaponController->PlayAnimation(0, speed);

        const Animation::AnimatedObjectTypeHandle& effectType = stance->effects[t];
        if (!effectType)
            return;
        const auto& effectIndices = stance->effectIndices[t];
        // The variant picks the effect's animation, falling back to 0. With indices {4, 9},
        // variant 1 gives 9, while 2 and -1 both give 0.
        const int effectAnimation =
            variant >= 0 && static_cast<std::size_t>(variant) < effectIndices.size() ? effectIndices[static_cast<std::size_t>(variant)] : 0;
        auto* animated = GetGameObject().GetComponent<Animated>("Animated");
        // A detached effect becomes a game object of its own in the world; any other is attached
        // to the actor's animated object.
        if (stance->detached[t])
        {
            GameObject& owner = GetGameObject();
            GameObject* effect = owner.GetWorld().ConstructGameObject(GetObjectType(L"Metadata/Effects/Effect"));
            if (effect == nullptr)
                return;
            if (auto* effectAnimated = effect->GetComponent<Animated>("Animated"))
            {
                effectAnimated->SetAnimatedObject(effectType, true);
                if (Animation::AnimatedObject* object = effectAnimated->GetAnimatedObject())
                    if (auto* effectController = object->GetComponent<Animation::Components::AnimationController>())
                        effectController->PlayAnimation(effectAnimation, speed);
            }
            // Rotation and position are taken from the actor as it stands at this moment.
            effect->GetPositioned().SetRotation(ReduceRotation(owner.GetPositioned().GetRotation()));
            effect->GetPositioned().PlaceAt(0, owner.GetPositioned().GetCell(), owner.GetPositioned().GetWorldPoint());
            // Outside an action there is nothing to interrupt, so the effect is left to play
            // unlisted.
            if (GetCurrentAction() != nullptr)
                AddActionEffect(*effect);
        }
        else if (animated != nullptr && animated->GetAnimatedObject() != nullptr)
        {
            // Attached effects are not put in effects_, so StopActionEffects does not reach them.
            if (auto* attached = animated->GetAnimatedObject()->GetComponent<Animation::Components::AttachedAnimatedObject>())
                attached->AttachAndPlay(effectType, effectAnimation, speed);
        }
    }

    // The list holds plain pointers and owns nothing; the subscription is what removes an entry
    // before it can dangle.
    void ClientActor::AddActionEffect(GameObject& effect)
    {
        effects_.push_back(&effect);
        effect.destroyedEvent.Subscribe(this, &ClientActor::OnEffectDestroyed);
    }

    void ClientActor::OnEffectDestroyed(GameObject& effect)
    {
        auto it = std::find(effects_.begin(), effects_.end(), &effect);
        if (it != effects_.end())
            effects_.erase(it);
    }

    void ClientActor::StopActionEffects()
    {
        // Destroying one raises its event, which edits the list: walk a copy.
        const std::vector<GameObject*> effects = effects_;
        for (GameObject* effect : effects)
        {
            // The list is searched before the pointer is used, because deleting an earlier effect
            // may have destroyed this one. If deleting A also destroys B, B has left effects_ but
            // is still in the copy.
            if (std::find(effects_.begin(), effects_.end(), effect) == effects_.end() || effect->IsBeingDestroyed())
                continue;
            // Deleted rather than destroyed: the effect is this client's whatever its id, and one of
            // a random id destroyed inside the registry's walk would wait for a removal record that
            // no server sends.
            effect->Delete();
        }
    }

    // Unsubscribes before clearing, as the list is the only record of which effects hold a
    // subscription.
    void ClientActor::ForgetActionEffects()
    {
        for (GameObject* effect : effects_)
            effect->destroyedEvent.Unsubscribe(this, &ClientActor::OnEffectDestroyed);
        effects_.clear();
    }

    void ClientActor::StunByAttacker(float duration, std::uint32_t attackerId)
    {
        // Stored first, so that whatever runs during PlayBlock already reads the new attacker.
        lastAttacker_ = attackerId;
        PlayBlock(duration);
    }
}
