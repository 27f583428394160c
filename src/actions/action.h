#pragma once
// The root of everything an actor does over time (a behaviour, a skill use, an attack), and the
// counted action that restarts itself until its uses are spent.

#include <cstdint>
#include <memory>

#include "actions/actor_context.h"
#include "utility/geometry.h"
#include "utility/recycled_memory.h"

namespace Animation
{
    struct AnimationEvent;
}

namespace Network
{
    class TcpStream;
}

namespace Game::Components
{
    class Life;
}

namespace Actions
{
    using SkillPtr = std::shared_ptr<Game::Components::ActorSkill>;

    // Actions are made and ended by the dozen each second (every use, and the copies that carry a
    // skill's later steps), so they live in recycled memory.
    class Action : public Utility::RecycledAllocation
    {
    public:
        Action(ActorContext* owner, SkillPtr skill, std::uint16_t actionKey);
        // For actions that clone themselves: the copy subscribes to the same target on its own.
        Action(const Action& other);
        Action& operator=(const Action&) = delete;
        // A registered action is unregistered (its remaining results run); the target hears no more.
        virtual ~Action();

        virtual void Start() {}
        virtual void Update(float /*seconds*/) {}
        virtual bool CanPerform();
        virtual void HandleAnimationEvent(const Animation::AnimationEvent& /*event*/) {}
        virtual void OnAnimationComplete() {}
        virtual std::int32_t GetMinimumRange() { return 0; }
        virtual std::int32_t GetRange() { return 0; }
        // `targetSize` is the target object's footprint half-size, -1 for none.
        virtual std::int32_t GetPathingMode(std::int32_t /*targetSize*/) { return 1; }
        virtual bool CanBeReplaced() { return true; }
        // True: may start while the actor refuses new actions, and a stun does not interrupt it.
        virtual bool IgnoresRestrictions() { return false; }
        virtual bool FacesAwayFromTarget() { return false; }
        virtual std::int32_t GetManaCost();

        // The override when set, else the skill's stats; null for an action without a skill.
        const Stats::StatLookup* GetStatSource() const;
        void SetTarget(Game::GameObject* object);
        // Fills a fresh action from the server's record of a use; false when the stream ran short
        // (the numbers already read stay, the target is not looked up).
        bool ReadActionRecord(Network::TcpStream& stream);
        void FaceTarget();
        // Applies the result the server sent for this use, event counter and target, once.
        bool ApplyPendingResult(std::int32_t targetKey, std::int32_t extra);
        // Releases the results of the current event counter and moves on to the next one.
        void ReleaseEvents();
        // Pays the skill's cost, then starts unless the owner is dead.
        void PayCostAndStart();
        // Whether the Actor may replace this action by its default attack when it cannot be performed.
        bool FallsBackToDefaultAttack() const;
        std::int32_t GetSkillId() const;

        ActionOwner& GetActor() const { return *owner->actor; }
        Game::GameObject& GetOwnerObject() const { return *owner->object; }
        Game::GameObject* GetTarget() const { return target; }

        ActorContext* owner;
        SkillPtr skill;
        std::uint16_t actionKey;
        std::uint16_t sequence = 0;
        std::uint8_t subId = 0;
        std::uint8_t registered = 0;
        std::uint8_t eventCounter = 0;
        // Bit 0: the use happens where the actor stands, without walking into range.
        std::uint8_t flags = 0;
        const Stats::StatLookup* statOverride = nullptr;
        Utility::Point targetPosition{0, 0};
        // Set by a registered action that is done; the Actor destroys it after its update.
        bool removeRequested = false;

    private:
        void OnTargetDestroyed(Game::GameObject& object);
        Game::GameObject* target = nullptr;
    };

    class CountedAction : public Action
    {
    public:
        CountedAction(ActorContext* owner, SkillPtr skill, std::uint16_t actionKey, std::int32_t useCount);
        // Takes a use; past the last one the action ends, otherwise the use's results are released
        // and the action starts again. A use count of n therefore performs n + 1 times.
        virtual void ConsumeUse();

        std::int32_t useCount;
        std::int32_t remainingUses;
    };

    // The owner's components, or null.
    Game::Components::Life* GetOwnerLife(const ActorContext& owner);
    // The owner's own stats; null without a Stats component.
    const Stats::StatLookup* GetOwnerStats(const ActorContext& owner);
    // Grid position and footprint half-size of the owner.
    Utility::Point GetOwnerCell(const ActorContext& owner);
    std::int32_t GetOwnerSize(const ActorContext& owner);
    std::int32_t GetObjectSize(const Game::GameObject& object);
    int StatOf(const Stats::StatLookup* lookup, int stat);
}
