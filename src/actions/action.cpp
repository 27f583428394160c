/*
 * Carries one use of a skill or behaviour from the server's record to its released results.
 * ReadActionRecord fills the sequence number and target, CanPerform tests range and cost,
 * PayCostAndStart charges and begins. Both ask GetManaCost and stat 869 of the same stat source,
 * so the test and the charge agree. Sequence, subId and eventCounter together name a batch of
 * results, so the record has to be read before results are applied or released. The target is a
 * plain pointer kept valid by a subscription to its destruction.
 */
#include "actions/action.h"

#include <algorithm>
#include <cmath>

#include "actions/action_helpers.h"
#include "utility/hash_name.h"
#include "actions/skill_costs.h"
#include "data/granted_effect_tables.h"
#include "game/components/actor_skill.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "network/packet.h"
#include "stats/stat_lookup.h"

namespace Actions
{
    namespace
    {
        // One float step below the float nearest to pi, so twice this value is not exactly kTwoPi.
        constexpr float kPi = 3.1415925f;
    }

    // A null lookup reads as 0, which lets callers pass GetOwnerStats or GetStatSource results on
    // untested.
    int StatOf(const Stats::StatLookup* lookup, int stat) { return lookup != nullptr ? lookup->GetStatValue(stat) : 0; }

    Game::Components::Life* GetOwnerLife(const ActorContext& owner)
    {
        // A negative index means no component position is recorded, so the object is asked for its
        // Life instead.
        if (owner.object == nullptr || owner.lifeIndex < 0)
            return owner.object != nullptr ? owner.object->GetLife() : nullptr;
        // The pointer form of the cast gives null when the component at that index is not a Life.
        return dynamic_cast<Game::Components::Life*>(&owner.object->GetComponent(static_cast<std::size_t>(owner.lifeIndex)));
    }

    const Stats::StatLookup* GetOwnerStats(const ActorContext& owner)
    {
        if (owner.object == nullptr)
            return nullptr;
        const auto* stats = owner.object->GetStats();
        return stats != nullptr ? &stats->GetLookup() : nullptr;
    }

    // These three need an object with a Positioned component; the owner's object is not tested for
    // null as it is above.
    Utility::Point GetOwnerCell(const ActorContext& owner) { return owner.object->GetPositioned().GetCell(); }
    std::int32_t GetOwnerSize(const ActorContext& owner) { return owner.object->GetPositioned().GetSizeMinusOne(); }
    std::int32_t GetObjectSize(const Game::GameObject& object) { return object.GetPositioned().GetSizeMinusOne(); }

    Action::Action(ActorContext* ownerContext, SkillPtr skillRecord, std::uint16_t key)
        : owner(ownerContext), skill(std::move(skillRecord)), actionKey(key)
    {
    }

    // The target is left out of the initialisers so that SetTarget can subscribe the copy.
    // removeRequested is not carried over either: a copy starts with it false.
    Action::Action(const Action& other)
        : owner(other.owner), skill(other.skill), actionKey(other.actionKey), sequence(other.sequence), subId(other.subId),
          registered(other.registered), eventCounter(other.eventCounter), flags(other.flags), statOverride(other.statOverride),
          targetPosition(other.targetPosition)
    {
        SetTarget(other.target);
    }

    Action::~Action()
    {
        // Runs while the target and skill are still held, so results released here can use them.
        // The derived part is already gone, and virtual calls now reach the versions in Action.
        if (registered != 0 && owner != nullptr && owner->actor != nullptr)
            owner->actor->UnregisterAction(*this);
        // Without this the target's event would later call into a destroyed action.
        if (target != nullptr)
            target->destroyedEvent.Unsubscribe(this, &Action::OnTargetDestroyed);
    }

    const Stats::StatLookup* Action::GetStatSource() const
    {
        if (statOverride != nullptr)
            return statOverride;
        return skill != nullptr ? &skill->GetStats() : nullptr;
    }

    std::int32_t Action::GetSkillId() const { return skill != nullptr ? skill->GetSkillId() : -1; }

    // Unsubscribing comes first, so setting the same object twice leaves one subscription. Null
    // clears the target.
    void Action::SetTarget(Game::GameObject* object)
    {
        if (target != nullptr)
            target->destroyedEvent.Unsubscribe(this, &Action::OnTargetDestroyed);
        target = object;
        if (target != nullptr)
            target->destroyedEvent.Subscribe(this, &Action::OnTargetDestroyed);
    }

    // Drops the pointer before it can dangle. targetPosition stays, so FaceTarget then turns
    // towards the last stored cell.
    void Action::OnTargetDestroyed(Game::GameObject& object)
    {
        if (&object == target)
        {
            object.destroyedEvent.Unsubscribe(this, &Action::OnTargetDestroyed);
            target = nullptr;
        }
    }

    bool Action::ReadActionRecord(Network::TcpStream& stream)
    {
        std::uint32_t targetId = 0;
        // The order of the reads is the layout of the record; the stream is tested once, after the
        // last field.
        Network::ReadU16(stream, sequence);
        Network::ReadU32(stream, targetId);
        Network::ReadI32(stream, targetPosition.x);
        Network::ReadI32(stream, targetPosition.y);
        Network::ReadU8(stream, flags);
        if (stream.IsUnderflow())
            return false;
        if (targetId != 0)
        {
            Game::GameObject& self = GetOwnerObject();
            // The owner's own id is answered directly, without a search.
            Game::GameObject* found = targetId == self.GetId() ? &self : self.FindEntity(targetId);
            SetTarget(found);
            // A found target's present cell replaces the position in the record. For an unknown id
            // the target becomes null and the sent position stands.
            if (found != nullptr)
                targetPosition = found->GetPositioned().GetCell();
        }
        return true;
    }

    bool Action::CanPerform()
    {
        if (owner->object->HasComponent(Game::ComponentKind::Player))
        {
            const std::int32_t targetSize = target != nullptr ? GetObjectSize(*target) : -1;
            // The cast turns a negative gap into a huge number, so one comparison refuses both
            // ends: 119 passes, 120 and -1 do not.
            const auto gap = static_cast<std::uint32_t>(Utility::GetFootprintGap(GetOwnerCell(*owner), targetPosition, GetOwnerSize(*owner), targetSize));
            if (gap > 119)
                return false;
        }
        // Without a skill or its data row there is no cost to test.
        if (skill == nullptr || skill->GetSkillData().IsNull())
            return true;
        return CanPayCost(*owner, GetManaCost(), StatOf(GetStatSource(), 869) != 0);
    }

    // The base cost, or for percentage skills that percentage of the owner's maximum pool, scaled
    // by a stat. Any of three stats on the owner makes it free.
    std::int32_t Action::GetManaCost()
    {
        if (skill == nullptr)
            return 0;
        const Stats::StatLookup* own = GetOwnerStats(*owner);
        if (own != nullptr && (own->GetStatValue(884) != 0 || own->GetStatValue(339) != 0 || own->GetStatValue(903) != 0))
            return 0;
        const Stats::StatLookup* source = GetStatSource();
        std::int64_t cost = skill->GetBaseCost();
        if (Skills::HasPercentageManaCost(*skill))
        {
            Game::Components::Life* life = GetOwnerLife(*owner);
            if (life == nullptr)
                cost = 0;
            else
            {
                // Stat 869 on either the skill or the owner takes the percentage from life instead
                // of mana.
                const bool useLife = StatOf(source, 869) != 0 || StatOf(own, 869) != 0;
                const std::int32_t maximum = useLife ? life->GetLifePool().GetMaximum() : life->GetManaPool().GetMaximum();
                // Multiplied unsigned, because signed overflow would be undefined. A base of 35
                // and a maximum of 777 give 27195, then 271.95, rounded up to 272.
                const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(skill->GetBaseCost()) * static_cast<std::uint32_t>(maximum));
                cost = static_cast<std::int64_t>(std::ceil(static_cast<float>(product) * 0.01f));
            }
        }
        const int reduction = StatOf(source, Skills::IsManaReservationSkill(*skill) ? 871 : 796);
        // Widened before the sign is turned, since the lowest 32-bit value has no positive
        // counterpart. A negative stat lowers the cost: -20 makes 50 into 40, while 30 makes it
        // 65. At -100 or below the use is free.
        const std::int64_t taken = -static_cast<std::int64_t>(reduction);
        if (taken >= 100)
            return 0;
        cost -= taken * cost / 100;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(cost, INT32_MIN, INT32_MAX));
    }

    void Action::FaceTarget()
    {
        Game::Components::Positioned& self = owner->object->GetPositioned();
        if (target != nullptr)
        {
            // An owner that targets itself has no direction to turn to and keeps its rotation.
            if (&target->GetPositioned() == &self)
                return;
            self.FaceTowards(target->GetPositioned().GetWorldPoint(), FacesAwayFromTarget());
            return;
        }
        // Without a target object the stored position is faced, turned by half a circle for
        // actions that face away.
        float rotation = Game::RotationTowards(self.GetCell(), targetPosition);
        if (FacesAwayFromTarget())
            rotation -= kPi;
        while (rotation >= kTwoPi)
            rotation -= kTwoPi;
        self.SetRotation(rotation);
    }

    // Leaves eventCounter alone, so several targets can be applied under one counter value;
    // ReleaseEvents then closes that value.
    bool Action::ApplyPendingResult(std::int32_t targetKey, std::int32_t extra)
    {
        return GetActor().ApplyPendingResult(ResultKey{sequence, subId, eventCounter, static_cast<std::uint32_t>(targetKey)}, GetStatSource(), extra);
    }

    void Action::ReleaseEvents()
    {
        // Advanced before the call, so whatever runs during the release already sees the next
        // value. The counter has 8 bits and goes from 255 back to 0.
        const std::uint8_t counter = eventCounter++;
        GetActor().ReleaseQueuedEvents(counter, sequence, subId, GetStatSource());
    }

    void Action::PayCostAndStart()
    {
        if (skill != nullptr && !skill->GetSkillData().IsNull())
            PayCost(*owner, GetManaCost(), StatOf(GetStatSource(), 869) != 0);
        // Life is read after paying, so a payment that leaves none prevents the start. An owner
        // without a Life component does not start either. CanPerform is not asked here; that is
        // left to the caller.
        Game::Components::Life* life = GetOwnerLife(*owner);
        if (life != nullptr && life->GetCurrentLife() > 0)
            Start();
    }

    bool Action::FallsBackToDefaultAttack() const
    {
        if (skill == nullptr || skill->GetSkillData().IsNull())
            return false;
        // The default melee attack is recognised by the identity of a built-in text, which a row
        // read from the table never shares, so rows always reach the type test.
        return !Skills::ListsActiveSkillType(*skill, 1);
    }

    CountedAction::CountedAction(ActorContext* ownerContext, SkillPtr skillRecord, std::uint16_t key, std::int32_t uses)
        : Action(ownerContext, std::move(skillRecord), key), useCount(uses), remainingUses(uses)
    {
    }

    void CountedAction::ConsumeUse()
    {
        // Tested on the value before the decrement. With a count of 2, calls take 2 and 1 and
        // restart, and the third takes 0 and ends. It then stands at -1, so a call after the end
        // would start the action again.
        const std::int32_t taken = remainingUses--;
        if (taken == 0)
        {
            // The ending call releases no results, and nothing touches the action after EndAction.
            GetActor().EndAction();
            return;
        }
        ReleaseEvents();
        Start();
    }
}
