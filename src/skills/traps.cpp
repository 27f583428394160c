/*
 * Runs a bear trap from its release to the end of its hold. Starting the skill spawns the trap
 * and, for a living target, registers a copy of the action that listens to the trap's animation
 * and to the victim's life and destruction. The trap's contact event freezes the animation and
 * applies the hit to the victim. The victim's death or destruction, or the loss of the debuff,
 * marks the copy done, and its next update asks for removal. The destructor then gives the
 * animation its speed back and undoes the subscriptions.
 */
#include "skills/traps.h"

#include "animation/animated_object.h"
#include "game/components/buff.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        const std::uint16_t kTrapContact = Animation::HashEventName("contact");
    }

    // The victim and the listening flag are left out of the list, because the other action's
    // subscriptions do not pass to the copy. The trap goes through KeepTrap so that the copy gets
    // a subscription of its own.
    TrapBeartrap::TrapBeartrap(const TrapBeartrap& other)
        : TrapBeartrapAction(other), Game::LifeListener(), Animation::AnimationListener(), paused(other.paused), done(other.done), savedSpeed_(other.savedSpeed_)
    {
        KeepTrap(other.trap_);
    }

    TrapBeartrap::~TrapBeartrap()
    {
        Animation::Components::AnimationController* controller = TrapController();
        // The trap object can outlive this action, so a held animation gets its old speed back
        // here.
        if (paused && controller != nullptr)
            controller->SetSpeed(savedSpeed_);
        paused = false;
        if (listening)
        {
            // The victim is looked up by id, not through a kept pointer, so one that has already
            // gone is simply not found.
            Game::GameObject* victim = owner != nullptr && owner->object != nullptr ? owner->object->GetWorld().GetRegistry().FindEntity(victim_) : nullptr;
            if (victim != nullptr)
            {
                victim->destroyedEvent.Unsubscribe(this, &TrapBeartrap::OnVictimDestroyed);
                if (auto* life = victim->GetLife())
                    life->RemoveListener(this);
            }
            if (controller != nullptr)
                controller->RemoveListener(this);
            listening = false;
        }
        // Needed even when not listening: the action that spawned the trap also subscribed to its
        // destruction, and the event must not call an action that is gone.
        KeepTrap(nullptr);
    }

    void TrapBeartrap::OnVictimDestroyed(Game::GameObject& object)
    {
        if (object.GetId() != victim_)
            return;
        object.destroyedEvent.Unsubscribe(this, &TrapBeartrap::OnVictimDestroyed);
        if (auto* life = object.GetLife())
            life->RemoveListener(this);
        // Clearing the id keeps a later contact event from looking for this victim.
        victim_ = 0;
        done = true;
    }

    void TrapBeartrap::KeepTrap(Game::GameObject* trap)
    {
        // The old trap is let go before the new one is stored, so at most one subscription exists;
        // null just releases.
        if (trap_ != nullptr)
            trap_->destroyedEvent.Unsubscribe(this, &TrapBeartrap::OnTrapDestroyed);
        trap_ = trap;
        if (trap_ != nullptr)
            trap_->destroyedEvent.Subscribe(this, &TrapBeartrap::OnTrapDestroyed);
    }

    void TrapBeartrap::OnTrapDestroyed(Game::GameObject& object)
    {
        if (&object != trap_)
            return;
        // Its controller goes with it: nothing to hold or stop listening to any more.
        if (listening)
            if (auto* controller = TrapController())
                controller->RemoveListener(this);
        // The hold is not marked done here: losing the trap object alone does not end it.
        KeepTrap(nullptr);
    }

    Animation::Components::AnimationController* TrapBeartrap::TrapController() const
    {
        // A trap on its way out counts as having no controller, so callers must handle null.
        if (trap_ == nullptr || trap_->IsBeingDestroyed())
            return nullptr;
        Animation::AnimatedObject* animated = AnimatedObjectOf(*trap_);
        return animated != nullptr ? animated->GetComponent<Animation::Components::AnimationController>() : nullptr;
    }

    void TrapBeartrap::SkillStart()
    {
        TrapBeartrapAction::SkillStart();
        Game::GameObject& self = GetOwnerObject();
        Game::Components::Positioned& positioned = self.GetPositioned();
        Game::GameObject* target = GetTarget();
        // The owner moves towards the target's cell, while the trap is spawned at the owner's
        // cell. Without a target there is no move, but the trap still appears.
        if (target != nullptr)
            positioned.StartMove(target->GetPositioned().GetCell(), Game::NoHeightLevel, 60.0f, 0, positioned.GetStepFilter());
        ShowVisual(*this, [&] {
            EffectSettings settings;
            settings.animation = "release";
            KeepTrap(SpawnEffectObject(self, 91, positioned.GetCell(), settings));
        });
        // No target, a target without life or one already at zero leaves nothing to hold, so no
        // copy is made.
        auto* life = target != nullptr ? target->GetLife() : nullptr;
        if (life == nullptr || life->GetCurrentLife() <= 0)
            return;
        // The copy takes the next sub id; this action keeps its own.
        auto copy = std::make_unique<TrapBeartrap>(*this);
        copy->subId = static_cast<std::uint8_t>(subId + 1);
        copy->registered = 1;
        // The raw pointer stays valid after the move below, since only ownership of the copy
        // changes hands.
        TrapBeartrap* made = copy.get();
        if (auto* controller = made->TrapController())
            controller->AddListener(made);
        life->AddListener(made);
        target->destroyedEvent.Subscribe(made, &TrapBeartrap::OnVictimDestroyed);
        made->victim_ = target->GetId();
        // The destructor undoes the subscriptions above only when this is set.
        made->listening = true;
        GetActor().RegisterAction(std::move(copy));
    }

    void TrapBeartrap::Update(float seconds)
    {
        TrapBeartrapAction::Update(seconds);
        // The listener callbacks only set the flag; acting on it here keeps the removal out of the
        // middle of a callback.
        if (done)
            removeRequested = true;
    }

    void TrapBeartrap::OnAnimationEvent(const Animation::AnimationEvent& event)
    {
        // A second contact while paused must be ignored: it would save the speed 0 and the
        // destructor would then restore that.
        if (event.kind != 0 || Animation::EventId(event) != kTrapContact || paused)
            return;
        // Without a controller nothing is frozen, but the hit below still applies.
        if (Animation::Components::AnimationController* controller = TrapController())
        {
            savedSpeed_ = controller->GetSpeed();
            controller->SetSpeed(0.0f);
            paused = true;
        }
        // The snap is where the trap catches its victim: the hold's own result (under this copy's
        // sub id) shows then.
        if (Game::GameObject* victim = victim_ != 0 ? GetOwnerObject().FindEntity(victim_) : nullptr; victim != nullptr && !victim->IsBeingDestroyed())
            OnTrapHit(*victim);
    }

    void TrapBeartrap::OnDeath(Game::Components::Life& /*life*/, std::uint32_t /*killer*/) { done = true; }

    // The sequence id tells traps on one victim apart: a trap of use 7 ignores the removal of a
    // debuff from use 8.
    void TrapBeartrap::OnBuffRemoved(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        // Only this trap's own debuff, by the sequence id of the use that applied it.
        if (entry.buff != nullptr && !entry.buff->GetDefinition().IsNull() && entry.buff->GetDefinitionRow().Id() == L"beartrap_debuff" &&
            entry.buff->valueB == sequence)
            done = true;
    }
}
