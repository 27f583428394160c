#pragma once
// What an action reaches of the actor that runs it: the context record the Actor component keeps
// for its actions, and the operations of the Actor that actions call.

#include <compare>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "utility/event.h"
#include "utility/geometry.h"

namespace Animation::Components
{
    class AnimationController;
}

namespace Stats
{
    class StatLookup;
}

namespace Game
{
    class GameObject;
    namespace Components
    {
        class ActorSkill;
    }
}

namespace Actions
{
    class Action;

    // The key of a result the server sent ahead for one use of an action. Every field compares as
    // an unsigned number: the target key is an object id, and client object ids have bit 31 set,
    // so a signed order would put them first.
    struct ResultKey
    {
        std::uint16_t sequence = 0;
        std::uint8_t subId = 0;
        std::uint8_t counter = 0;
        std::uint32_t key = 0;
        friend auto operator<=>(const ResultKey&, const ResultKey&) = default;
    };

    // Hears the object ids that the Actor reports to its listeners (which objects, and when, is the
    // Actor's to say).
    class ReportedObjectListener
    {
    public:
        virtual void OnObjectReported(std::uint32_t objectId) = 0;

    protected:
        ~ReportedObjectListener() = default;
    };

    // Hears the records of the owner's "Inventories" component as they come and go, by each
    // record's 32-bit kind value; the Actor relays them, as the component lies above the actions.
    class InventoryRecordListener
    {
    public:
        virtual void OnInventoryRecordAdded(std::int32_t /*kind*/) {}
        virtual void OnInventoryRecordRemoved(std::int32_t /*kind*/) {}

    protected:
        ~InventoryRecordListener() = default;
    };

    // The Actor component as its actions see it.
    class ActionOwner
    {
    public:
        // Ends the current action (deferred while queued events are being released).
        virtual void EndAction() = 0;
        // Runs the results queued for (sequence, sub id) up to `counter` with the stat source.
        virtual void ReleaseQueuedEvents(std::uint8_t counter, std::uint16_t sequence, std::uint8_t subId, const Stats::StatLookup* source) = 0;
        // Applies and erases the result stored under exactly this key; false when there is none.
        virtual bool ApplyPendingResult(const ResultKey& key, const Stats::StatLookup* source, std::int32_t extra) = 0;
        virtual void PlayAnimationOfType(int type, float duration, std::uint32_t seed) = 0;
        // As PlayAnimationOfType, with the variant given rather than drawn.
        virtual void PlayVariantOfType(int type, float duration, int variant) = 0;
        virtual void PlayAnimation(int type, float speed, int variant) = 0;
        // A variant chosen by the seed, as PlayAnimationOfType, at a speed factor.
        virtual void PlayAnimationAtSpeed(int /*type*/, float /*speed*/, std::uint32_t /*seed*/) {}
        // The path of the actor's action set file; empty without one.
        virtual std::wstring GetActionSetPath() const { return {}; }
        // Variants of the type in the current stance.
        virtual int GetVariantCount(int type) const = 0;
        // The variant last chosen for Death.
        virtual int GetDeathVariant() const = 0;
        // Clears the countdown that completes a shortened animation early.
        virtual void ClearHoldTime() = 0;
        // Null when the animated object has none.
        virtual Animation::Components::AnimationController* GetAnimationController() = 0;
        // Takes ownership of a registered copy; it is updated every frame until it removes itself.
        virtual void RegisterAction(std::unique_ptr<Action> action) = 0;
        // Runs the copy's still-queued results and removes it from the registered list.
        virtual void UnregisterAction(Action& action) = 0;
        // Whether a registered copy with this action key is still in the list.
        virtual bool HasRegisteredAction(std::uint16_t /*actionKey*/) const { return false; }
        // Whether a registered copy still in the list passes the test.
        virtual bool AnyRegisteredAction(const std::function<bool(const Action&)>& /*test*/) const { return false; }
        virtual void AddReportListener(ReportedObjectListener* /*listener*/) {}
        virtual void RemoveReportListener(ReportedObjectListener* /*listener*/) {}
        // Listeners of the owner's Inventories component (none without one).
        virtual void AddInventoryRecordListener(InventoryRecordListener* /*listener*/) {}
        virtual void RemoveInventoryRecordListener(InventoryRecordListener* /*listener*/) {}
        // Item classes of the main and off hand, as the skill list last got them.
        virtual std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses() const = 0;
        // Stances by name: whether the actor is in the named one; a switch to the named one (the
        // stance count, that is none, when no stance has that name).
        virtual bool IsInStance(const std::wstring& /*name*/) const { return false; }
        virtual void SetStanceByName(const std::wstring& /*name*/) {}
        // Whether the actor type names the stance.
        virtual bool HasStance(const std::wstring& /*name*/) const { return false; }
        // The server places thrown, cast and laid objects; the client does nothing and answers 0.
        virtual int PlaceThrown(const Game::Components::ActorSkill&, Utility::Point, int) { return 0; }
        virtual int PlaceCast(const Game::Components::ActorSkill&, Utility::Point, int) { return 0; }
        virtual int PlaceLaid(const Game::Components::ActorSkill&, Utility::Point, int) { return 0; }
        // Raised whenever a hit is applied to the actor's object; null for an actor that hears none.
        virtual Utility::Event<>* GetHitAppliedEvent() { return nullptr; }
        // The Actor's flags word (bit 13: mines may be detonated); 0 for an actor without flags.
        virtual std::uint32_t GetActorFlags() const { return 0; }

    protected:
        ~ActionOwner() = default;
    };

    // Built by the Actor component, read by every action of that actor.
    struct ActorContext
    {
        // While 0 every cost counts as payable and paying does nothing.
        std::uint8_t costsApply = 0;
        Game::GameObject* object = nullptr;
        std::int32_t actorIndex = -1;
        std::int32_t lifeIndex = -1;
        std::int32_t inventoriesIndex = -1;
        // The Actor component at actorIndex, as its actions call it.
        ActionOwner* actor = nullptr;
    };
}
