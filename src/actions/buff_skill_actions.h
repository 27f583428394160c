#pragma once
// Skills whose effect lasts as long as a buff the server puts on the caster: the three shields,
// the self-burning aura and the speed run. Each cast keeps one background copy that listens to the
// owner's Life component and ends when the skill's buff is removed. Also the charges: counter buffs
// whose counts the Actor spends to let a skill start, and Discharge, which needs one.

#include <cstdint>
#include <string>
#include <vector>

#include "actions/skill_searches.h"
#include "data/row_reference.h"
#include "game/components/life.h"

namespace Actions
{
    // The BuffDefinitions row with that string id; a null row (which matches no buff) when the
    // table has none.
    Data::RowReference FindBuffDefinition(std::wstring_view id);
    // Whether a buff entry's instance is of that definition; an entry without an instance is of none.
    bool IsBuffOf(const Game::BuffEntry& entry, const Data::RowReference& definition);

    // The base of the shields and the burning aura: the copy that watches its buff.
    class BuffWatchAction : public BackgroundSkillAction, public Game::LifeListener
    {
    public:
        BuffWatchAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, int animationType);
        // A copy listens to nothing until it watches for itself.
        BuffWatchAction(const BuffWatchAction& other);
        ~BuffWatchAction() override;

        void OnContact(const Animation::AnimationEvent&) override { StartBackgroundCopy(); }
        void Activate() override { WatchOwnerBuffs(); }
        int GetAnimationType() override { return animationType_; }
        void OnBuffRemoved(Game::Components::Life& life, Game::BuffEntry& entry) override;

        // Adds the Life listener (when the owner has Life) and sets the watcher flag.
        void WatchOwnerBuffs();
        // The id of the buff the class watches.
        virtual std::wstring_view GetBuffId() const = 0;
        // The watched buff was removed.
        virtual void OnWatchedBuffRemoved(const Game::BuffEntry&) { finished = true; }

        bool watching = false;
        bool finished = false;

    private:
        int animationType_;
    };

    // "FireShield": the removal also releases the results the server queued for the shield's end.
    // The client class ends the copy.
    class FireShieldAction : public BuffWatchAction
    {
    public:
        FireShieldAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : BuffWatchAction(owner, skill, actionKey, 17) {}
        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<FireShieldAction>(*this); }
        std::wstring_view GetBuffId() const override { return L"fire_shield"; }
        void OnWatchedBuffRemoved(const Game::BuffEntry&) override
        {
            finished = true;
            ReleaseUseResults();
        }
    };

    // "IceShield": one shield at a time; a recast of the same skill use ends at once.
    class IceShieldAction : public BuffWatchAction
    {
    public:
        IceShieldAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : BuffWatchAction(owner, skill, actionKey, 25) {}
        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<IceShieldAction>(*this); }
        std::wstring_view GetBuffId() const override { return L"ice_shield"; }
        void SkillStart() override;
        void Update(float seconds) override;
        // Told when a cast finds a shield already running; the client class fills it.
        virtual void OnRecast() {}
    };

    // "RighteousFire": one at a time, never cast at exactly 1 life; 380 world units of area.
    class RighteousFireAction : public BuffWatchAction
    {
    public:
        RighteousFireAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : BuffWatchAction(owner, skill, actionKey, 24) {}
        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<RighteousFireAction>(*this); }
        std::wstring_view GetBuffId() const override { return StatOf(GetStatSource(), 356) == 1 ? L"demon_righteous_fire" : L"righteous_fire"; }
        bool CanPerform() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        void Update(float seconds) override;
        // Each update while the copy runs at exactly 1 life; the client class fills it.
        virtual void OnLastLife() {}

        std::int32_t areaValue = static_cast<std::int32_t>(380.0f * 0.092f);
    };

    // "LightningShield": free while the owner holds its own shield; the copy releases one use for
    // every live object the Actor reports.
    class LightningShieldAction : public BuffWatchAction, public ReportedObjectListener, public InventoryRecordListener
    {
    public:
        // Reports kept between two updates beyond this are dropped with a WARN line.
        static constexpr std::size_t kMostReports = 1024;

        LightningShieldAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : BuffWatchAction(owner, skill, actionKey, 17) {}
        LightningShieldAction(const LightningShieldAction& other) : BuffWatchAction(other), ReportedObjectListener(), InventoryRecordListener() {}
        ~LightningShieldAction() override;
        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<LightningShieldAction>(*this); }
        std::wstring_view GetBuffId() const override { return L"lightning_shield"; }
        std::int32_t GetManaCost() override;
        void SkillStart() override;
        void Activate() override;
        void Update(float seconds) override;
        void OnObjectReported(std::uint32_t objectId) override;
        // Told when a cast finds the owner's own shield; the client class fills it.
        virtual void OnShieldRecast() {}
        // The owner's own shield: the first lightning shield it applied itself; null without one.
        const Game::BuffEntry* FindOwnShield() const;

        std::vector<std::uint32_t> reported;
        bool reporting = false;
        // The listener part is registered with the owner's Inventories component (through its Actor).
        bool hearingInventories = false;
    };

    // "PhaseRun": the removal of "phase_run" is told to the client class, with whether this cast
    // applied it.
    class PhaseRunAction : public BuffWatchAction
    {
    public:
        PhaseRunAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey) : BuffWatchAction(owner, skill, actionKey, 17) {}
        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<PhaseRunAction>(*this); }
        std::wstring_view GetBuffId() const override { return L"phase_run"; }
        void Activate() override;
        void OnBuffRemoved(Game::Components::Life& life, Game::BuffEntry& entry) override;
        void Update(float seconds) override;
        virtual void OnPhaseRunEnded(bool /*ownCast*/) {}

        std::uint32_t castSequence = 0;
    };

    // Charges: the count of the owner's first buff of each kind (0 without one or without Life).
    std::int32_t GetEnduranceCharges(const Game::Components::Life* life);
    std::int32_t GetFrenzyCharges(const Game::Components::Life* life);
    std::int32_t GetChargeCounterCharges(const Game::Components::Life* life);
    // Takes one charge from the first buff of the definition when it is a counter buff (kind 4)
    // holding at least one; true when one was taken.
    bool SpendCharge(Game::Components::Life& life, const Data::RowReference& definition);
    bool SpendEnduranceCharge(Game::Components::Life& life);
    bool SpendFrenzyCharge(Game::Components::Life& life);
    bool SpendChargeCounterCharge(Game::Components::Life& life);
    // The spend of a skill's bypass kind (1 endurance, 2 frenzy, 3 charge counter); false for any
    // other kind.
    bool SpendChargeOfKind(Game::Components::Life& life, int bypassKind);

    // "Discharge": needs a charge of any kind; strikes every hostile object around its owner.
    class DischargeAction : public BackgroundSkillAction
    {
    public:
        using BackgroundSkillAction::BackgroundSkillAction;
        bool SkillCanPerform() override;
        void OnContact(const Animation::AnimationEvent& event) override;
        int GetAnimationType() override { return 16; }
        std::int32_t GetAreaRadius() override { return ScaledRadius(GetStatSource(), 30); }
    };
}
