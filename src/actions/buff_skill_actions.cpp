/*
 * Keeps background copies of skills running while a buff stays on the caster, and counts and
 * spends charge buffs. A cast's contact starts a copy, whose Activate registers it as a listener
 * on the owner's Life. When the watched buff is removed, the callback sets finished, and the
 * Update methods here turn that into a removal request. The destructors undo the registrations,
 * guided by flags that record which were made. The charge functions work directly on the buff list
 * of a Life, and Discharge only reads the counts to decide whether it may start.
 */
#include "actions/buff_skill_actions.h"

#include <algorithm>

#include "actions/melee_action.h"
#include "data/stats_tables.h"
#include "game/components/actor_skill.h"
#include "data/table.h"
#include "game/components/buff.h"
#include "game/game_object.h"
#include "utility/log.h"

namespace Actions
{
    Data::RowReference FindBuffDefinition(std::wstring_view id)
    {
        return Data::FindRowById(Data::GetBuffDefinitionsTable(), id);
    }

    bool IsBuffOf(const Game::BuffEntry& entry, const Data::RowReference& definition)
    {
        // Without the null test, an id missing from the table could match a buff whose own
        // definition is null.
        return entry.buff != nullptr && !definition.IsNull() && entry.buff->GetDefinition() == definition;
    }

    // Buff watchers

    BuffWatchAction::BuffWatchAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, int animationType)
        : BackgroundSkillAction(owner, skill, actionKey), animationType_(animationType)
    {
    }

    // The watching flag is deliberately not copied: Life holds the address of the registered
    // object, so a copied flag would stop the new object from registering itself.
    BuffWatchAction::BuffWatchAction(const BuffWatchAction& other)
        : BackgroundSkillAction(other), Game::LifeListener(), finished(other.finished), animationType_(other.animationType_)
    {
    }

    BuffWatchAction::~BuffWatchAction()
    {
        // Only an object that registered itself is taken off the list, and only if the owner still
        // has a Life.
        if (watching)
            if (Game::Components::Life* life = GetOwnerLife(*owner))
                life->RemoveListener(this);
    }

    void BuffWatchAction::WatchOwnerBuffs()
    {
        Game::Components::Life* life = GetOwnerLife(*owner);
        if (life == nullptr || watching)
            return;
        life->AddListener(this);
        watching = true;
    }

    void BuffWatchAction::OnBuffRemoved(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        // The id is asked for at each removal, so a class whose GetBuffId depends on a stat is
        // matched by the stat's value at that moment.
        if (IsBuffOf(entry, FindBuffDefinition(GetBuffId())))
            OnWatchedBuffRemoved(entry);
    }

    // Ice shield

    void IceShieldAction::SkillStart()
    {
        const std::uint16_t skillId = skill != nullptr ? skill->GetSkillId() : 0;
        const std::uint16_t skillKey = skill != nullptr ? skill->GetActionKey() : 0;
        // This compares the running action's key with the key stored in the skill, while the check
        // further down uses this action's own key. Without a skill nothing counts as the same use.
        const bool sameUse = skill != nullptr && GetActor().AnyRegisteredAction([&](const Action& running) {
            return running.skill != nullptr && running.skill->GetSkillId() == skillId && running.actionKey == skillKey;
        });
        if (sameUse)
        {
            OnRecast();
            // The cast ends at once: no use is left to start it again.
            remainingUses = 0;
            SkillConsumeUse();
            return;
        }
        // A running action under this key that isn't the same use is only reported; the cast still
        // goes ahead.
        if (GetActor().HasRegisteredAction(actionKey))
            OnRecast();
        BackgroundSkillAction::SkillStart();
    }

    void IceShieldAction::Update(float /*seconds*/)
    {
        if (finished)
            removeRequested = true;
    }

    // Righteous fire

    bool RighteousFireAction::CanPerform()
    {
        if (GetActor().HasRegisteredAction(actionKey))
            return false;
        return BuffWatchAction::CanPerform();
    }

    void RighteousFireAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        const Game::Components::Life* life = GetOwnerLife(*owner);
        // At exactly 1 life the cast finishes without a copy; an owner without Life isn't held
        // back.
        if (life != nullptr && life->GetCurrentLife() == 1)
            return;
        // CanPerform asked the same at the start, but a copy may have been registered by the time
        // the contact event comes.
        if (GetActor().HasRegisteredAction(actionKey))
            return;
        StartBackgroundCopy();
    }

    void RighteousFireAction::Update(float /*seconds*/)
    {
        if (finished)
        {
            removeRequested = true;
            return;
        }
        const Game::Components::Life* life = GetOwnerLife(*owner);
        // The watching flag is set only once a copy has registered with Life, so the casting
        // action itself never reports the last life.
        if (watching && life != nullptr && life->GetCurrentLife() == 1)
            OnLastLife();
    }

    // Lightning shield

    LightningShieldAction::~LightningShieldAction()
    {
        // This runs before the base destructor, which takes the object off the Life list.
        if (reporting)
            GetActor().RemoveReportListener(this);
        if (hearingInventories)
            GetActor().RemoveInventoryRecordListener(this);
    }

    const Game::BuffEntry* LightningShieldAction::FindOwnShield() const
    {
        const Game::Components::Life* life = GetOwnerLife(*owner);
        if (life == nullptr)
            return nullptr;
        const Data::RowReference definition = FindBuffDefinition(L"lightning_shield");
        const std::uint32_t self = GetOwnerObject().GetId();
        // A shield put on the owner by someone else is passed over, so it neither makes the cast
        // free nor counts as a recast.
        for (const auto& entry : life->GetBuffs())
            if (entry != nullptr && IsBuffOf(*entry, definition) && entry->buff->applierId == self)
                return entry.get();
        return nullptr;
    }

    std::int32_t LightningShieldAction::GetManaCost() { return FindOwnShield() != nullptr ? 0 : Action::GetManaCost(); }

    void LightningShieldAction::SkillStart()
    {
        const Game::BuffEntry* own = FindOwnShield();
        if (own == nullptr)
        {
            BackgroundSkillAction::SkillStart();
            return;
        }
        OnShieldRecast();
        // The buff keeps the id of the skill that made it.
        if (skill != nullptr && own->buff->valueD == skill->GetSkillId())
        {
            remainingUses = 0;
            SkillConsumeUse();
            return;
        }
        // The shield came from another skill, so the recast is reported and the cast still runs in
        // full.
        BackgroundSkillAction::SkillStart();
    }

    void LightningShieldAction::Activate()
    {
        // Each registration has its own flag, so a repeated Activate adds nothing twice and the
        // destructor removes exactly what was added.
        if (!reporting)
        {
            GetActor().AddReportListener(this);
            reporting = true;
        }
        WatchOwnerBuffs();
        if (!hearingInventories)
        {
            GetActor().AddInventoryRecordListener(this);
            hearingInventories = true;
        }
    }

    void LightningShieldAction::OnObjectReported(std::uint32_t objectId)
    {
        if (reported.size() >= kMostReports)
        {
            LOG_WARN(L"Lightning shield holds " << kMostReports << L" reported objects; object " << objectId << L" is dropped");
            return;
        }
        reported.push_back(objectId);
    }

    void LightningShieldAction::Update(float /*seconds*/)
    {
        if (finished)
        {
            removeRequested = true;
            return;
        }
        // The list is moved out first, so an object reported while results are being released
        // waits for the next update instead of changing the list under the loop. The clear gives
        // the moved-from vector a known state.
        const std::vector<std::uint32_t> ids = std::move(reported);
        reported.clear();
        for (const std::uint32_t id : ids)
        {
            // Ids are looked up only now, because an object may have gone since its report.
            // Repeats count: for 7, 7 and 9 with 9 gone, two uses are released.
            const Game::GameObject* object = GetOwnerObject().FindEntity(id);
            if (object != nullptr && !object->IsBeingDestroyed())
                ReleaseUseResults();
        }
    }

    // Phase run

    void PhaseRunAction::Activate()
    {
        // The sequence is kept at activation so that it can be compared with the one stored in the
        // buff at its removal.
        castSequence = sequence;
        WatchOwnerBuffs();
    }

    void PhaseRunAction::OnBuffRemoved(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        if (entry.buff == nullptr || entry.buff->GetDefinition().IsNull() || entry.buff->GetDefinitionRow().Id() != L"phase_run")
            return;
        // The buff keeps the sequence id of the action that applied it.
        OnPhaseRunEnded(entry.buff->valueB == castSequence);
        // The copy ends whichever cast applied the buff: with castSequence 41 and a valueB of 40
        // the hook gets false, and the copy still finishes.
        finished = true;
    }

    void PhaseRunAction::Update(float /*seconds*/)
    {
        if (finished)
            removeRequested = true;
    }

    // Charges

    namespace
    {
        std::int32_t CountOf(const Game::Components::Life* life, std::wstring_view id)
        {
            if (life == nullptr)
                return 0;
            const Data::RowReference definition = FindBuffDefinition(id);
            for (const auto& entry : life->GetBuffs())
                if (entry != nullptr && IsBuffOf(*entry, definition))
                    return entry->count;
            return 0;
        }
    }

    std::int32_t GetEnduranceCharges(const Game::Components::Life* life) { return CountOf(life, L"endurance_counter"); }
    std::int32_t GetFrenzyCharges(const Game::Components::Life* life) { return CountOf(life, L"frenzy_counter"); }
    std::int32_t GetChargeCounterCharges(const Game::Components::Life* life) { return CountOf(life, L"charge_counter"); }

    bool SpendCharge(Game::Components::Life& life, const Data::RowReference& definition)
    {
        const auto& buffs = life.GetBuffs();
        const auto first = std::find_if(buffs.begin(), buffs.end(), [&](const auto& entry) { return entry != nullptr && IsBuffOf(*entry, definition); });
        if (first == buffs.end())
            return false;
        const std::uint32_t key = (*first)->key;
        // The entry is looked up again by key, so the checks and the decrement fall on the first
        // entry with that key, even if it stands before the one found by definition.
        const auto keyed = std::find_if(buffs.begin(), buffs.end(), [key](const auto& entry) { return entry != nullptr && entry->key == key; });
        if (keyed == buffs.end() || (*keyed)->buff == nullptr)
            return false;
        Game::BuffEntry& entry = **keyed;
        if (entry.buff->GetDefinition().IsNull() || entry.buff->GetStackKind() != 4 || entry.count <= 0)
            return false;
        // The test above keeps the count from going below zero. A count of 1 becomes 0, and the
        // entry stays in the list.
        --entry.count;
        return true;
    }

    bool SpendEnduranceCharge(Game::Components::Life& life) { return SpendCharge(life, FindBuffDefinition(L"endurance_counter")); }
    bool SpendFrenzyCharge(Game::Components::Life& life) { return SpendCharge(life, FindBuffDefinition(L"frenzy_counter")); }
    bool SpendChargeCounterCharge(Game::Components::Life& life) { return SpendCharge(life, FindBuffDefinition(L"charge_counter")); }

    bool SpendChargeOfKind(Game::Components::Life& life, int bypassKind)
    {
        switch (bypassKind)
        {
        case 1: return SpendEnduranceCharge(life);
        case 2: return SpendFrenzyCharge(life);
        case 3: return SpendChargeCounterCharge(life);
        default: return false;
        }
    }

    bool DischargeAction::SkillCanPerform()
    {
        const Game::Components::Life* life = GetOwnerLife(*owner);
        // In 64 bits: the counts are the server's.
        const std::int64_t charges = static_cast<std::int64_t>(GetEnduranceCharges(life)) + GetFrenzyCharges(life) + GetChargeCounterCharges(life);
        // An owner without Life has a count of 0 for each kind and is refused here too.
        if (charges == 0)
            return false;
        return BackgroundSkillAction::SkillCanPerform();
    }

    void DischargeAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        // The radius is the same expression as in GetAreaRadius, so the two must be changed
        // together.
        ApplyResultsTo(CollectHostilesInRadius(GetOwnerObject().GetWorld().GetTileMap(), GetOwnerCell(*owner), ScaledRadius(GetStatSource(), 30),
                                               TeamOf(GetOwnerObject())));
    }
}
