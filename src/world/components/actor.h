#pragma once
// The "Actor" component: what makes an object act. It owns the current action and the one queued
// behind it, numbers every action it starts, keeps the results the server sent ahead until the
// action reaches them, plays the object's animations by stance and type, reacts to death, revival,
// stuns and blocks, follows the equipped weapons to choose a stance, and reads its state and skill
// list from the server.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <utility>
#include <vector>

#include "actions/action.h"
#include "actions/action_set.h"
#include "actions/actor_context.h"
#include "animation/components/animation_controller.h"
#include "object_model/component.h"
#include "game/components/animated.h"
#include "game/components/actor_pathing.h"
#include "game/components/actor_services.h"
#include "game/components/actor_skill.h"
#include "game/components/life.h"
#include "world/components/magic_properties.h"
#include "game/components/pathfinding.h"
#include "stats/stat_lookup.h"
#include "utility/event.h"

namespace Game
{
    namespace Components
    {
        class Actor;
        class Stats;
    }

    // While non-zero (the server's ActionsBlocked message) every new action is refused.
    extern std::uint8_t ActionsBlocked;

    class ActorListener
    {
    public:
        virtual void OnReadyForAction() {}
        virtual void OnActionStarted(Actions::Action&) {}
        virtual void OnActionPerformanceStarted(Actions::Action&) {}
        virtual void OnArmourSurfaceChanged() {}
        virtual void OnActionPathFailed(std::uint16_t /*actionId*/) {}
        virtual void OnBlock(float /*duration*/) {}
        virtual void OnActionEnded(Actions::Action&) {}
        virtual void OnStanceChanged(std::uint16_t /*stance*/) {}
        virtual void OnActionLockChanged(bool /*locked*/) {}

    protected:
        ~ActorListener() = default;
    };

    class SkillListListener
    {
    public:
        virtual void OnSkillsChanging(Components::Actor&) {}
        virtual void OnSkillsChanged(Components::Actor&) {}

    protected:
        ~SkillListListener() = default;
    };


    namespace Components
    {
        // A server result for one use of an action: its key and the fields its mask selects.
        struct ActionEventRecord
        {
            std::uint16_t sequence = 0;
            std::uint8_t counter = 0;
            std::uint8_t subId = 0;
            std::uint32_t key = 0;
            std::uint16_t mask = 0;
            std::uint16_t value400 = 0;
            std::uint32_t value2 = 0;
            std::uint32_t value4 = 0;
            std::uint32_t value8 = 0;
            std::uint32_t value10 = 0;
            std::uint32_t value1 = 0;
            std::uint32_t last = 0;
            bool execute = false;

            Actions::ResultKey Key() const { return {sequence, subId, counter, key}; }
        };

        class ActorType : public ComponentType, public ActorTypeServices
        {
        public:
            using ComponentType::ComponentType;
            Component* CreateComponent(Object& owner) const override;
            bool SetBool(const std::string& name, bool value) override;
            bool SetString(const std::string& name, const std::wstring& value) override;
            bool SetInt(const std::string& name, std::int32_t value) override;
            void AddRequiredComponents(std::vector<std::string>& names) const override;
            // Loads the action set; impact value 7 becomes 6 and no armour surface (8) Flesh (1).
            void Validate() override;
            void ApplyCharacterRow(const Data::Characters_Row& row) override;

            std::wstring actionSetPath;
            std::vector<std::uint16_t> basicActions;
            std::int32_t actorSize = 1;
            std::uint8_t team = 0;
            std::int32_t mainHandUnarmed = 37;
            std::int32_t offHandUnarmed = 38;
            std::int32_t armourSurface = 8;
            std::int32_t mainHandImpact = 7;
            bool slowAnimationsGoToIdle = false;
            ActionSetHandle actionSet;
            // From a monster variety: its blood type row and the granted-effect level rows of its skills.
            Data::RowReference bloodType;
            std::vector<Data::RowReference> grantedSkillRows;
        };

        class Actor : public NetworkedComponent, public Actions::ActionOwner, public LifeListener, public StatsListener,
                      public Animation::AnimationListener, public PathfindingListener, public InventoriesListener,
                      public ActorServices
        {
        public:
            using Skill = ActorSkill;
            using SkillPtr = std::shared_ptr<ActorSkill>;

            enum Flags : std::uint32_t
            {
                Performing = 0x2,
                EndDeferred = 0x4,
                ClearDeferred = 0x8,
                ReplacesEnded = 0x10,
                ReplacesEndedQueued = 0x20,
                Dead = 0x40,
                Moving = 0x80,
                Restricted = 0x100,
                Stunned = 0x200,
                Starting = 0x400,
                StanceChanged = 0x800,
                ActionLock = 0x2000,
            };

            Actor(Object& owner, const ActorType& type);
            ~Actor() override;

            void Initialise() override;
            void Update(float dt) override;
            void ReadState(Network::TcpStream& stream) override { ReadChanges(stream); }
            void ReadChanges(Network::TcpStream& stream) override;

            // Actions
            // Makes the skill's action aimed at a position (refused outside the area) or an object,
            // numbers it and starts or queues it; false when no action was made or it was refused.
            bool UseSkill(std::uint16_t skillId, Utility::Point position, std::uint8_t flags, std::uint16_t& sequence);
            bool UseSkillOn(std::uint16_t skillId, std::uint32_t targetId, std::uint8_t flags, std::uint16_t& sequence);
            // UseSkill once it has its sequence number.
            bool UseSkillAt(std::uint16_t skillId, std::uint16_t sequence, Utility::Point position, std::uint8_t flags) override;
            bool StartOrQueueAction(std::unique_ptr<Actions::Action> action);
            void EndAction() override;
            void ClearCurrentAction();
            void ResetActions();
            void ReleaseQueuedEvents(std::uint8_t counter, std::uint16_t sequence, std::uint8_t subId, const ::Stats::StatLookup* source) override;
            bool ApplyPendingResult(const Actions::ResultKey& key, const ::Stats::StatLookup* source, std::int32_t extra) override;
            // A result from the server: run at once or kept until its action reaches it.
            void StoreActionEvent(const ActionEventRecord& record);
            void EraseActionEvent(const Actions::ResultKey& key, bool execute);
            void RegisterAction(std::unique_ptr<Actions::Action> action) override;
            void UnregisterAction(Actions::Action& action) override;
            bool HasRegisteredAction(std::uint16_t actionKey) const override;
            bool AnyRegisteredAction(const std::function<bool(const Actions::Action&)>& test) const override;
            // Relayed from the owner's Inventories component, which the Actor listens to.
            void AddInventoryRecordListener(Actions::InventoryRecordListener* listener) override { recordListeners_.push_back(listener); }
            void RemoveInventoryRecordListener(Actions::InventoryRecordListener* listener) override { std::erase(recordListeners_, listener); }
            virtual bool CanUseSkill(ActorSkill* skill);
            virtual void ExecuteActionEvent(const ActionEventRecord& record, const ::Stats::StatLookup* source, std::int32_t flag);
            virtual void OnActionInterrupted() {}
            virtual void OnActionCleared() {}

            // Pathfinding events.
            void OnPathStarted() override;
            void OnPathFailed() override;
            void OnPathArrived() override;

            // Animation
            // Plays the type so that it lasts the duration (a slow one may be held at normal speed instead).
            void PlayAnimationOfType(int type, float duration, std::uint32_t seed) override;
            void PlayVariantOfType(int type, float duration, int variant) override;

            // What scripts and the Player component ask of the actor.
            std::uint16_t FindActionId(std::uint16_t nameHash) const override { return FindSkillIdByActionKey(nameHash); }
            std::uint16_t TakeSequenceNumber() override;
            // Starts the action of that id under the given sequence number, aimed at the target (or nowhere).
            void StartActionOnTarget(std::uint16_t actionId, std::uint16_t sequence, GameObject* target, std::uint8_t flags) override;
            // A type beyond the 56 animation types plays nothing.
            void PlayAnimationOfTypeAtSpeed(std::uint32_t type, float speed, std::uint32_t seed) override;
            void SetWashedUp(bool washedUp) override;
            void PlayAnimation(int type, float speed, int variant) override;
            void PlayAnimationAtSpeed(int type, float speed, std::uint32_t seed) override
            {
                PlayAnimationOfTypeAtSpeed(static_cast<std::uint32_t>(type), speed, seed);
            }
            std::wstring GetActionSetPath() const override { return type_->actionSetPath; }
            int GetVariantCount(int type) const override;
            int GetDeathVariant() const override { return deathVariant_; }
            void ClearHoldTime() override { holdTime_ = 0.0f; }
            Animation::Components::AnimationController* GetAnimationController() override { return controller_; }
            std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses() const override { return {mainHandClass_, offHandClass_}; }
            void Stun(float duration, int animationType) override;
            bool IsPerforming() const override { return (flags_ & Performing) != 0; }
            // Ready to take a new action at once: neither performing nor stunned, and no start delay
            // left. An action still walking to its target does not make the actor busy, so the
            // player can always turn to something else.
            bool IsIdle() const { return (flags_ & (Performing | Stunned)) == 0 && startDelay_ <= 0.0f; }
            virtual void PlayBlock(float duration);
            void SetStance(std::uint16_t stance);
            void SetStanceByName(const std::wstring& name) override;
            bool IsInStance(const std::wstring& name) const override;
            bool HasStance(const std::wstring& name) const override
            {
                const ActionSet* set = GetActionSet();
                return set != nullptr && set->FindStance(name) < set->GetStanceCount();
            }
            void ChooseWeaponStance();
            // Slides the owner `distance` cells straight away from a cell (along x when it is the
            // owner's own), stopping at whatever blocks it; the facing is kept.
            void KnockBack(Utility::Point from, float distance);
            // The stance name ChooseWeaponStance gives for the classes in the two hands (0: empty).
            static std::wstring StanceNameFor(std::int32_t mainHandClass, std::int32_t offHandClass, bool town);

            // Equipment (as the inventories tell it): slot 0 main hand, 1 off hand, 2 body armour.
            void OnInventoryAdded(std::uint8_t slot, std::int32_t itemClass, std::int32_t value);
            void OnInventoryRemoved(std::uint8_t slot);
            // The owner's "Inventories": the record's position is the slot, its class the item class,
            // and the byte after its row indices the impact value or armour surface.
            void OnInventoryAdded(const Items::EquippedItemAppearance& record) override;
            void OnInventoryRemoved(const Items::EquippedItemAppearance& record) override;

            // LifeListener, StatsListener, AnimationListener
            void OnDeath(Life& life, std::uint32_t killer) override;
            void OnRevive(Life& life) override;
            void OnStatChanged(const ::Stats::StatLookup& changed, int stat) override;
            void OnAnimationEvent(const Animation::AnimationEvent& event) override;
            void OnAnimationFinished(Animation::Components::AnimationController& controller, int animation) override;
            // Told by the owner's Animated component: the Actor keeps the owner's animated object
            // and its controller and listens to that controller while the object lasts.
            void OnAnimatedObjectChanged(Animated& animated);
            void OnAnimatedObjectRemoved(Animated& animated);

            // Skill list
            std::vector<SkillPtr>::const_iterator FindSkillById(std::uint16_t id) const;
            const std::vector<SkillPtr>& GetSkills() const { return skills_; }
            // None when the skill is absent or not usable (for a granted skill, by its source's entry).
            std::unique_ptr<Actions::Action> CreateSkillAction(std::uint16_t id);
            std::uint16_t FindSkillIdByActionKey(std::uint16_t key) const;
            void SetWeaponClasses(std::int32_t mainHandClass, std::int32_t offHandClass);
            void AddSkill(SkillPtr skill);
            void RemoveSkill(std::uint16_t id);
            bool IsSkillUsable(const ActorSkill& skill) const;
            void AddSkillListListener(SkillListListener* listener) { skillListeners_.push_back(listener); }
            void RemoveSkillListListener(SkillListListener* listener);

            void AddListener(ActorListener* listener) { listeners_.push_back(listener); }
            void RemoveListener(ActorListener* listener);
            void SetPathing(ActorPathing* pathing) { pathing_ = pathing; }
            void SetLocallyControlled(bool local) { context_.costsApply = local ? 1 : 0; }
            bool IsLocallyControlled() const { return context_.costsApply != 0; }

            Actions::ActorContext& GetContext() { return context_; }
            Actions::Action* GetCurrentAction() const { return current_.get(); }
            Actions::Action* GetQueuedAction() const { return queued_.get(); }
            const std::vector<std::unique_ptr<Actions::Action>>& GetRegisteredActions() const { return registered_; }
            std::uint32_t GetFlags() const { return flags_; }
            std::uint32_t GetActorFlags() const override { return flags_; }
            void SetFlag(std::uint32_t flag, bool on) { flags_ = on ? (flags_ | flag) : (flags_ & ~flag); }
            std::uint16_t GetStance() const { return stance_; }
            std::uint16_t GetSequenceCounter() const { return sequenceCounter_; }
            float GetHoldTime() const { return holdTime_; }
            float GetStartDelay() const { return startDelay_; }
            std::int32_t GetMainHandImpact() const { return mainHandImpact_; }
            std::int32_t GetArmourSurface() const { return armourSurface_; }
            std::size_t GetStoredEventCount() const { return events_.size(); }
            // Performances begun here that the server has not ended yet; the session's out-of-sync
            // check resets and decays it.
            std::uint16_t GetLocallyBegunCount() const { return locallyBegun_; }
            void SetLocallyBegunCount(std::uint16_t count) { locallyBegun_ = count; }
            const std::vector<std::pair<std::uint32_t, std::uint16_t>>& GetPairs() const { return pairs_; }
            const ActorType& GetType() const { return *type_; }
            const ActionSet* GetActionSet() const { return type_->actionSet.Get(); }

            // Raised with each executed result and its stat source.
            Utility::Event<const ActionEventRecord&, const ::Stats::StatLookup*> actionEvent;
            Utility::Event<Actor&> secondEvent;
            // Raised with each (key, value) pair of a state message.
            Utility::Event<std::uint32_t, std::uint16_t> pairEvent;

            // The owner's minions: (object id, summoning skill id) pairs, in arrival order. The
            // event is raised with the skill's id when an object becomes a minion and with a skill
            // id whose low 16 bits are 0 when it stops being one. No server state names the change
            // yet: whoever learns of it calls SetMinion.
            Utility::Event<std::uint32_t, std::uint32_t> MinionEvent;
            const std::vector<std::pair<std::uint32_t, std::uint32_t>>& GetMinions() const { return minions_; }
            void SetMinion(std::uint32_t objectId, std::uint32_t skillId);

        private:
            struct StoredEvent
            {
                ActionEventRecord record;
                bool execute = false;
            };
            using EventMap = std::pmr::map<Actions::ResultKey, StoredEvent>;

            void StartNextAction();
            void BeginPerformance();
            void AnimationFinishedHandling();
            // Whether the controller now plays a non-looping animation of that type of the current stance.
            bool PlaysOneShotOfType(int type) const;
            void RunDeferred();
            Actions::Action* FindActionForEvent(std::uint16_t sequence, std::uint8_t subId) const;
            const ActionSet::Stance* CurrentStance() const;
            int ChooseVariant(int type, std::uint32_t seed);
            // The Run animation's speed that matches the movement speed: the pathing speed against
            // the stance's movement speed, the owner's scale and the controller's speed factor.
            float RunAnimationSpeed() const;
            void PlayRandom(int type, float speed);
            void PlayVariantAtSpeed(int type, float speed, std::uint32_t seed);
            void TellListeners(void (ActorListener::*operation)());
            template <typename F>
            void Tell(F&& f);
            // While one is alive, an action the actor lets go is kept (retired) rather than freed:
            // listeners told of an action may start, end or replace it, and the announcement
            // still holds it.
            class Announcement
            {
            public:
                explicit Announcement(Actor& actor);
                ~Announcement();
                Announcement(const Announcement&) = delete;
                Announcement& operator=(const Announcement&) = delete;

            private:
                Actor& actor_;
            };
            // The Actor's place in the Animated component's listener list. A member, not a base: the
            // listener's per-frame Update has the component's signature, so one override would
            // answer both calls and run every Actor timer twice a frame.
            class AnimatedWatch final : public AnimatedListener
            {
            public:
                explicit AnimatedWatch(Actor& actor) : actor_(actor) {}
                void OnAnimatedObjectChanged(Animated& animated) override { actor_.OnAnimatedObjectChanged(animated); }
                void OnAnimatedObjectRemoved(Animated& animated) override { actor_.OnAnimatedObjectRemoved(animated); }

            private:
                Actor& actor_;
            };
            // Frees the action, or keeps it until the outermost announcement ends.
            void Retire(std::unique_ptr<Actions::Action> action);
            void OnSourceDestroyed(GameObject& source);
            bool ReadSkillRecord(Network::TcpStream& stream, bool& keep, SkillPtr& skill);
            void ReadSkillChangeBlock(Network::TcpStream& stream);
            void PlaceFromServer(Utility::FloatPoint world);
            bool IsClientWorld() const { return true; }
            template <typename F>
            void TellRecordListeners(F&& tell);

            const ActorType* type_;
            Actions::ActorContext context_;
            ActorPathing* pathing_ = nullptr;
            Pathfinding* pathfinding_ = nullptr;
            Inventories* inventories_ = nullptr;
            Life* life_ = nullptr;
            Stats* stats_ = nullptr;
            Animated* animated_ = nullptr;
            AnimatedWatch animatedWatch_{*this};
            Animation::AnimatedObject* animatedObject_ = nullptr;
            Animation::Components::AnimationController* controller_ = nullptr;
            std::unique_ptr<Actions::Action> current_;
            std::unique_ptr<Actions::Action> queued_;
            std::vector<std::unique_ptr<Actions::Action>> registered_;
            std::vector<std::unique_ptr<Actions::Action>> retired_;
            std::int32_t announcing_ = 0;
            std::vector<ActorListener*> listeners_;
            std::vector<Actions::InventoryRecordListener*> recordListeners_;
            // Nodes come from a pool, so that storing and releasing results allocates nothing once it has grown.
            std::pmr::unsynchronized_pool_resource eventPool_;
            EventMap events_{&eventPool_};
            std::uint32_t flags_ = 0;
            std::uint16_t sequenceCounter_ = 0;
            std::uint16_t stance_ = 0;
            std::uint16_t locallyBegun_ = 0;
            std::int32_t reentrancy_ = 0;
            std::int32_t mainHandImpact_;
            std::int32_t armourSurface_;
            float holdTime_ = 0.0f;
            // Seconds left of a stun that no one-shot animation plays (0 when none).
            float unplayedStunTime_ = 0.0f;
            float moveTimer_ = 0.0f;
            float startDelay_ = 0.0f;
            int deathVariant_ = 0;
            // Item classes held in slots 0 and 1 (0 when empty) as the inventories told them.
            std::array<std::int32_t, 2> equipped_{};

            // Skill list
            std::int32_t mainHandClass_;
            std::int32_t offHandClass_;
            std::vector<SkillPtr> skills_;
            std::vector<SkillListListener*> skillListeners_;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> minions_;
            std::vector<GameObject*> sources_;
            std::vector<std::pair<std::uint32_t, std::uint16_t>> pairs_;
            // The lists of the change being read, kept from change to change: a hit taken every few
            // frames would otherwise allocate each time.
            std::vector<ActionEventRecord> readEvents_;
            std::vector<std::pair<Actions::ResultKey, bool>> readKeys_;
            std::vector<std::pair<std::uint32_t, std::uint16_t>> readPairs_;
        };
    }
}
