#pragma once
// The client's "Actor": the world's Actor with the hit events the Render component hangs its hit
// reactions on, the attacker stun, and the effect objects of the current action that an
// interruption destroys and an end lets play on.

#include <vector>

#include "game/client/hit_reactions.h"
#include "renderer/matrix_maths.h"
#include "utility/event.h"
#include "world/components/actor.h"

namespace Game::Components
{
    class ClientActorType : public ActorType
    {
    public:
        using ActorType::ActorType;
        Component* CreateComponent(Object& owner) const override;
    };

    class ClientActor : public Actor
    {
    public:
        ClientActor(Object& owner, const ClientActorType& type) : Actor(owner, type) {}
        ~ClientActor() override;

        // Interrupted: every listed effect object not already going is condemned (deleted at once
        // unless the registry is being walked, then when the walk ends).
        void OnActionInterrupted() override { StopActionEffects(); }
        // Cleared: the list is forgotten; the effects play on by themselves.
        void OnActionCleared() override { ForgetActionEffects(); }
        void StopActionEffects();
        void ForgetActionEffects();
        // Plays the type's animation as the Actor does; a new start of the type also starts the
        // stance's weapon animation and effect. Idle and Run already running start nothing new.
        void PlayAnimation(int type, float speed, int variant) override;
        // Lists an effect object of the current action.
        void AddActionEffect(GameObject& effect);
        const std::vector<GameObject*>& GetActionEffects() const { return effects_; }

        // The attacker stun: a block stun of the duration, then the listeners; the attacker's id is kept.
        void StunByAttacker(float duration, std::uint32_t attackerId);
        std::uint32_t GetLastStunningAttacker() const { return lastAttacker_; }

        // An executed action event: the actor's own event, then, when the event is a hit (see
        // HitFromActionEvent), the hit event with the event's stat source and no hit position. A
        // hit the target's reactions refuse (a server making an actor stun itself) is logged and
        // dropped: it must not end the session.
        void ExecuteActionEvent(const ActionEventRecord& record, const ::Stats::StatLookup* source, std::int32_t flag) override;

        // Set on the local player's actor when the instance connection binds it.
        bool localPlayer = false;

        // Every hit this actor dealt: the record, a stat lookup or none, a hit position in the
        // target's model space or none.
        Utility::Event<const HitRecord&, const ::Stats::StatLookup*, const Renderer::Vector3*> hitEvent;
        // Every hit this actor received.
        Utility::Event<const HitRecord&> hitReceivedEvent;
        // The same hits for the actions that only need to know one came (a hit ends a town portal).
        Utility::Event<> hitAppliedEvent;
        Utility::Event<>* GetHitAppliedEvent() override { return &hitAppliedEvent; }

    private:
        void OnEffectDestroyed(GameObject& effect);

        std::vector<GameObject*> effects_;
        std::uint32_t lastAttacker_ = 0;
    };
}
