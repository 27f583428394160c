/*
 * Keeps an object's life, mana and energy shield pools and its buffs, and runs the death and
 * revival that follow from them. Stats supply the maxima and rates, which Initialise connects.
 * Update ages the buffs and, while life is above zero, runs the pools and sends any pending life
 * change to the listeners once. The stream readers overwrite pools and buffs with the server's
 * values, and an update that takes life across zero triggers death or revival, whereas a full
 * state leaves that to Initialise.
 */
#include "game/components/life.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <sstream>

#include "game/components/stats.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "network/packet.h"
#include "network/tcp_stream.h"
#include "utility/log.h"

namespace Game::Components
{
    namespace
    {
        // Stat indices the pools read.
        constexpr int kLifeMaximum = 248, kManaMaximum = 249, kShieldMaximum = 250;
        constexpr int kLifeRegeneration = 251, kManaRegeneration = 252, kShieldRegeneration = 253;

        // Comes to 21 bytes. The readers add 4 for the key, so a buff count is checked at 25 bytes
        // for each entry.
        constexpr std::size_t kBuffRecordMinimumSize = 4 + 4 + 4 + 4 + 2 + 1 + 2;

        // Rates are per minute and dt is in seconds: a rate of 120 over 0.5 seconds gives 1.
        float PerFrame(int ratePerMinute, float dt) { return static_cast<float>(ratePerMinute) / 60.0f * dt; }
    }

    Component* LifeType::CreateComponent(Object& owner) const { return new Life(owner, *this); }

    bool LifeType::SetBool(const std::string& name, bool value)
    {
        if (name != "corpse_usable")
            return false;
        corpseUsable = value;
        return true;
    }

    bool LifeType::SetString(const std::string& name, const std::wstring& value)
    {
        // The cast is unchecked, so this component type may only belong to a GameObjectType.
        auto& owner = static_cast<GameObjectType&>(GetOwnerType());
        if (name == "on_death")
            ParseEventScript(value, owner, onDeath);
        else if (name == "on_spawned_dead")
            ParseEventScript(value, owner, onSpawnedDead);
        else if (name == "on_revive")
            ParseEventScript(value, owner, onRevive);
        else
            return false;
        return true;
    }

    void LifeType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back("Positioned");
        names.push_back("Stats");
    }

    // Pools

    std::int32_t Life::Pool::GetUnreservedMaximum() const
    {
        // The product is the server's int, wrapped rather than overflowed.
        const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(percentReserved)) *
                                                       static_cast<std::uint32_t>(maximum_));
        // The percentage share is rounded up, then the flat part comes off: a maximum of 150 with
        // 25 percent and 10 flat reserved gives 150 - 38 - 10 = 102. The 64-bit subtraction cannot
        // overflow, and reserving more than the maximum yields 0.
        const auto reserved = static_cast<std::int64_t>(std::ceil(static_cast<float>(product) * 0.01f));
        const std::int64_t unreserved = static_cast<std::int64_t>(maximum_) - reserved - flatReserved;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(unreserved, 0, INT32_MAX));
    }

    bool Life::Pool::HasUnreservedMaximum() const
    {
        if (maximum_ <= 0)
            return false;
        const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(percentReserved)) *
                                                       static_cast<std::uint32_t>(maximum_));
        // With a maximum of 100 and a flat reservation of 100, mana and energy shield pass this
        // test while life fails it.
        const std::int64_t reserved = static_cast<std::int64_t>(std::ceil(static_cast<float>(product) * 0.01f)) + flatReserved;
        // At least 1 life must stay unreserved.
        return kind_ == PoolKind::Life ? reserved < maximum_ : reserved <= maximum_;
    }

    std::int32_t Life::Pool::GetPercent() const
    {
        if (maximum_ == 0)
            return 0;
        if (current_ > maximum_)
            return 100;
        // Widened so that the product cannot overflow, and truncated: 2 of 3 gives 66, and 1 of
        // 200 gives 0 although the pool is not empty.
        return static_cast<std::int32_t>(static_cast<std::int64_t>(current_) * 100 / maximum_);
    }

    void Life::Pool::SetCurrent(std::int32_t value)
    {
        const std::int32_t unreserved = GetUnreservedMaximum();
        const std::int32_t next = std::min(std::max(value, 0), unreserved);
        // An unchanged value ends here, so setting a full pool to full again marks no change and
        // does not report it as filled.
        if (next == current_)
            return;
        current_ = next;
        owner_->SetLifeChanged();
        owner_->changed = true;
        if (next == unreserved)
            owner_->OnPoolFilled(regenerationStat_);
    }

    void Life::Pool::ResetRechargeDelay()
    {
        // It is the shield's delay that restarts, whichever pool this is called on, so losing life
        // also holds back the shield. Stat 140 shortens it: at 50 the delay is 6 / 1.5 = 4
        // seconds.
        Pool& shield = owner_->GetEnergyShieldPool();
        shield.rechargeDelay_ = 6.0f / (1.0f + static_cast<float>(owner_->Stat(140)) * 0.01f);
    }

    void Life::Pool::Adjust(std::int32_t delta, std::uint32_t killer)
    {
        // Added in 64 bits and clamped, so that a huge delta saturates instead of wrapping to the
        // other sign.
        const auto sum = [this](std::int32_t d) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(current_) + d, INT32_MIN, INT32_MAX));
        };
        switch (kind_)
        {
        case PoolKind::Mana:
            SetCurrent(sum(delta));
            break;
        case PoolKind::EnergyShield:
            if (delta < 0)
                ResetRechargeDelay();
            // Loss beyond the shield is dropped by the clamp in SetCurrent; unlike
            // ApplyFractionalDelta, this does not pass it on to life.
            SetCurrent(sum(delta));
            break;
        case PoolKind::Life:
            // Life at zero takes no further change, so a second hit cannot report the depletion
            // twice and a late heal cannot bring the object back without Revive.
            if (current_ <= 0)
                return;
            if (delta < 0)
                ResetRechargeDelay();
            // With stat 406 set, a loss that would empty life sets it to 1 instead and
            // OnLifeDepleted is not called.
            if (sum(delta) <= 0 && owner_->Stat(406) != 0)
            {
                SetCurrent(1);
                return;
            }
            SetCurrent(sum(delta));
            if (current_ <= 0)
                owner_->OnLifeDepleted(killer);
            break;
        }
    }

    void Life::Pool::ApplyRegeneration(float amount)
    {
        // Carries the part below one point between frames so that slow rates still add up: 0.7
        // held plus 0.4 makes 1.1, which adds 1 point and keeps 0.1. The pool is written directly
        // rather than through SetCurrent, so the owner's changed flag is not set here.
        fraction_ += amount;
        const float whole = std::trunc(fraction_);
        current_ = static_cast<std::int32_t>(std::clamp<double>(static_cast<double>(current_) + whole, INT32_MIN, INT32_MAX));
        fraction_ -= whole;
        const std::int32_t unreserved = GetUnreservedMaximum();
        // A full pool drops its fraction, so nothing saved up is added later when points are next
        // lost.
        if (current_ >= unreserved)
        {
            current_ = unreserved;
            fraction_ = 0.0f;
            owner_->OnPoolFilled(regenerationStat_);
        }
        owner_->SetLifeChanged();
    }

    float Life::Pool::BaseFractionalDelta(float delta)
    {
        // Returns what the pool could not absorb, as a negative number. With 5 points, a fraction
        // of 0.25 and a delta of -7.5, the sum is -7.25: current becomes -2, the fraction -0.25,
        // the rest -2.25, and the pool ends at 0. The fraction may be negative between calls.
        delta += fraction_;
        const float whole = std::trunc(delta);
        current_ = static_cast<std::int32_t>(std::clamp<double>(static_cast<double>(current_) + whole, INT32_MIN, INT32_MAX));
        fraction_ = delta - whole;
        float rest = 0.0f;
        if (current_ <= 0)
        {
            // Has to be taken before the two lines below reset what it is made of.
            rest = static_cast<float>(current_) + fraction_;
            current_ = 0;
            fraction_ = 0.0f;
        }
        owner_->SetLifeChanged();
        return rest;
    }

    float Life::Pool::ApplyFractionalDelta(float delta, bool cannotKill)
    {
        switch (kind_)
        {
        case PoolKind::Mana:
            return BaseFractionalDelta(delta);
        case PoolKind::EnergyShield:
        {
            const float rest = BaseFractionalDelta(delta);
            // Only a negative rest is loss the shield could not take, and it goes on to life under
            // the same cannotKill rule. A small gain on an empty shield can leave a positive rest,
            // which must not reach life.
            if (rest < 0.0f)
                return owner_->GetLifePool().ApplyFractionalDelta(rest, cannotKill);
            return rest;
        }
        case PoolKind::Life:
            break;
        }
        if (current_ <= 0)
            return 0.0f;
        const float held = fraction_ + static_cast<float>(current_);
        // Brings life to exactly 1 when the loss would take it to 1 or below. With 3.5 held and a
        // delta of -5, it applies -2.5 instead, leaving current at 1 and no fraction.
        if ((owner_->Stat(406) != 0 || cannotKill) && held + delta <= 1.0f)
        {
            BaseFractionalDelta(1.0f - held);
            return 0.0f;
        }
        const float rest = BaseFractionalDelta(delta);
        // Killer 0 means that no killer is known. Die, when given 0, looks for one among the
        // buffs.
        if (current_ <= 0)
            owner_->OnLifeDepleted(0);
        return rest;
    }

    void Life::Pool::RefreshMaximum(bool rescale)
    {
        // Must be taken before the maximum is replaced. When rescaling, 30 of 120 is 25 percent,
        // so a new maximum of 200 gives 50. Life is kept at 1 or more because truncation could
        // otherwise bring a small remainder to 0. Without rescaling, current stays as it was, even
        // above the new maximum.
        const std::int32_t percent = GetPercent();
        maximum_ = owner_->Stat(maximumStat_);
        if (rescale)
        {
            auto value = static_cast<std::int32_t>(static_cast<std::int64_t>(percent) * maximum_ / 100);
            if (kind_ == PoolKind::Life)
                value = std::max(value, 1);
            current_ = value;
        }
        owner_->SetLifeChanged();
    }

    void Life::Pool::RunBaseRegeneration(float dt)
    {
        const int rate = owner_->Stat(regenerationStat_);
        if (current_ < GetUnreservedMaximum() && rate > 0)
            ApplyRegeneration(PerFrame(rate, dt));
    }

    void Life::Pool::Update(float dt)
    {
        Life& life = *owner_;
        const auto s = [&life](int stat) { return static_cast<float>(life.Stat(stat)); };
        switch (kind_)
        {
        case PoolKind::Mana:
        {
            RunBaseRegeneration(dt);
            const float a = PerFrame(life.Stat(1105), dt);
            if (a > 0.0f)
                ApplyFractionalDelta(-a, false);
            break;
        }
        case PoolKind::Life:
        {
            RunBaseRegeneration(dt);
            // Stat 1232 moves the drain of stat 359 from life to the energy shield, whose case
            // below counts it under the opposite condition, so it is never charged to both.
            const int b = life.Stat(1232) != 0 ? 0 : life.Stat(359);
            if (b != 0 && life.Stat(141) == 0)
            {
                // Stat 316 lowers the drain by a percentage, while 553 and 485 raise it. With 359
                // at 600, dt 0.1, 316 at 25 and the other two adding up to 20, the loss is 120 *
                // 0.75 * 0.01 = 0.9. Above 100, stat 316 would turn the drain into a gain, which
                // the test for e above zero prevents.
                const float e = (1.0f - s(316) * 0.01f) * PerFrame(b, dt);
                if (e > 0.0f)
                {
                    ApplyFractionalDelta(-(s(553) + s(485) + 100.0f) * e * 0.01f, false);
                    ResetRechargeDelay();
                }
            }
            // This drain ignores stat 141 and does not restart the shield's recharge delay.
            const float d = PerFrame(life.Stat(1106), dt);
            if (d > 0.0f)
                ApplyFractionalDelta(-d, false);
            break;
        }
        case PoolKind::EnergyShield:
        {
            if (life.Stat(141) == 0)
            {
                float total = 0.0f;
                if (life.Stat(363) != 0)
                    total += (s(485) + s(557) + s(553) + 100.0f) * PerFrame(life.Stat(363), dt) * 0.01f;
                if (life.Stat(360) != 0)
                    total += (s(485) + s(553) + 100.0f) * ((1.0f - s(314) * 0.01f) * PerFrame(life.Stat(360), dt)) * 0.01f;
                if (life.Stat(1232) != 0 && life.Stat(359) != 0)
                    total += (s(485) + s(553) + 100.0f) * ((1.0f - s(316) * 0.01f) * PerFrame(life.Stat(359), dt)) * 0.01f;
                // The drains are applied as one sum, and whatever exceeds the shield is taken from
                // life by ApplyFractionalDelta.
                if (total > 0.0f)
                {
                    ApplyFractionalDelta(-total, false);
                    ResetRechargeDelay();
                }
                // Kept out of the sum above because it passes cannotKill: what spills over into
                // life stops at 1 point.
                if (life.Stat(907) != 0)
                {
                    const float h = (1.0f - s(314) * 0.01f) * PerFrame(life.Stat(907), dt);
                    if (h > 0.0f)
                    {
                        ApplyFractionalDelta(-(s(485) + s(553) + 100.0f) * h * 0.01f, true);
                        ResetRechargeDelay();
                    }
                }
            }
            // This gain does not wait for the recharge delay; only the base regeneration below
            // does.
            const int gain = life.Stat(1082);
            if (gain > 0 && current_ < GetUnreservedMaximum())
                ApplyRegeneration(PerFrame(gain, dt));
            // On the frame the delay runs out only the change is reported, and base regeneration
            // starts with the next update.
            if (rechargeDelay_ > 0.0f)
            {
                rechargeDelay_ -= dt;
                if (rechargeDelay_ <= 0.0f)
                    life.SetLifeChanged();
            }
            else
                RunBaseRegeneration(dt);
            break;
        }
        }
    }

    bool Life::Pool::Read(Network::TcpStream& stream)
    {
        std::uint32_t current = 0, flat = 0, delayBits = 0;
        std::uint8_t percent = 0;
        Network::ReadU32(stream, current);
        Network::ReadU32(stream, flat);
        Network::ReadU8(stream, percent);
        if (kind_ == PoolKind::EnergyShield)
            Network::ReadU32(stream, delayBits);
        // Everything is read into locals first, so a short read leaves the pool untouched. The
        // values are then stored as the server sent them, without SetCurrent's clamp or its report
        // of a filled pool.
        if (stream.IsUnderflow())
            return false;
        const auto newCurrent = static_cast<std::int32_t>(current);
        const auto newFlat = static_cast<std::int32_t>(flat);
        const auto newPercent = static_cast<std::int8_t>(percent);
        bool differs = newCurrent != current_ || newFlat != flatReserved || newPercent != percentReserved;
        current_ = newCurrent;
        flatReserved = newFlat;
        percentReserved = newPercent;
        if (kind_ == PoolKind::EnergyShield)
        {
            const float delay = std::bit_cast<float>(delayBits);
            // Compared as bits, so that a NaN sent twice counts as unchanged.
            differs = differs || std::bit_cast<std::uint32_t>(rechargeDelay_) != delayBits;
            rechargeDelay_ = delay;
        }
        if (differs)
            owner_->SetLifeChanged();
        return true;
    }

    // Component

    Life::Life(Object& owner, const LifeType& type)
        : NetworkedComponent(owner), corpseUsable(type.corpseUsable), type_(&type),
          pools_{Pool(*this, PoolKind::Life, kLifeMaximum, kLifeRegeneration), Pool(*this, PoolKind::Mana, kManaMaximum, kManaRegeneration),
                 Pool(*this, PoolKind::EnergyShield, kShieldMaximum, kShieldRegeneration)}
    {
    }

    Life::~Life()
    {
        // The listener is added by Initialise, so there is nothing to take back when that never
        // ran.
        if (initialised_ && statsComponent_ != nullptr)
            statsComponent_->RemoveStatListener(*this);
    }

    template <typename F>
    void Life::Tell(F&& f)
    {
        // A listener may add or remove listeners while it is told, so a copy is walked; a few
        // listeners are copied without allocating.
        constexpr std::size_t kInline = 8;
        // Since a copy is walked, a listener removed by an earlier one is still told in this
        // round, so it must stay alive until the walk ends.
        if (listeners_.size() <= kInline)
        {
            std::array<LifeListener*, kInline> copy{};
            const std::size_t count = listeners_.size();
            std::copy(listeners_.begin(), listeners_.end(), copy.begin());
            for (std::size_t i = 0; i < count; ++i)
                f(*copy[i]);
            return;
        }
        const std::vector<LifeListener*> listeners = listeners_;
        for (LifeListener* listener : listeners)
            f(*listener);
    }

    void Life::AddListener(LifeListener* listener)
    {
        // Duplicates are ignored, so a listener is told once per event and a single removal is
        // enough.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
            listeners_.push_back(listener);
    }

    void Life::RemoveListener(LifeListener* listener)
    {
        auto it = std::find(listeners_.begin(), listeners_.end(), listener);
        if (it != listeners_.end())
            listeners_.erase(it);
    }

    Life::Pool& Life::GetCostPool() { return Stat(869) != 0 ? GetLifePool() : GetManaPool(); }

    void Life::Initialise()
    {
        statsComponent_ = GetOwner().GetComponent<Stats>("Stats");
        if (statsComponent_ != nullptr)
        {
            // A lookup that was set before this call is kept rather than replaced by the
            // component's own.
            if (stats_ == nullptr)
                stats_ = &statsComponent_->GetLookup();
            statsComponent_->AddStatListener(*this);
        }
        initialised_ = true;
        // Not rescaled, so currents already read from the stream stay as they are.
        for (Pool& pool : pools_)
            pool.RefreshMaximum(false);
        SetLifeChanged();
        // A full state read reports no death, so an object that arrives with no life is handled
        // here. It runs its own script, and the true passed to Die keeps onDeath from running as
        // well.
        if (GetLifePool().GetCurrent() <= 0)
        {
            RunEventScript(type_->onSpawnedDead, GetGameObject());
            Die(0, true);
        }
    }

    void Life::OnStatChanged(const ::Stats::StatLookup& /*changed*/, int stat)
    {
        // Rescaling belongs to a world that owns the truth; this is the client's.
        for (Pool& pool : pools_)
            if (pool.maximumStat_ == stat)
                pool.RefreshMaximum(false);
    }

    void Life::Update(float dt)
    {
        // Stat 541 slows the ageing of buffs: at 25 a buff loses 0.75 seconds per second. Queued
        // buffs wait with their time intact, while dormant ones go on ageing. Running out removes
        // nothing here; buffs leave through RemoveBuff.
        const float rate = 1.0f - static_cast<float>(Stat(541)) * 0.01f;
        for (const auto& entry : buffs_)
            if (entry->buff->remaining > 0.0f && entry->state != BuffEntry::Queued)
                entry->buff->remaining -= rate * dt;
        if (GetLifePool().GetCurrent() <= 0)
            return;
        GetLifePool().Update(dt);
        GetEnergyShieldPool().Update(dt);
        GetManaPool().Update(dt);
        if (lifeChangedPending_)
        {
            // Cleared before the listeners are told, so that a change one of them causes stays
            // pending for the next update.
            lifeChangedPending_ = false;
            Tell([this](LifeListener& l) { l.OnLifeChanged(*this); });
        }
    }

    void Life::Die(std::uint32_t killer, bool spawnedDead)
    {
        changed = true;
        // Without a known killer, the death is credited to whoever applied the first active buff
        // that lists one of these stats. If none does, killer stays 0.
        if (killer == 0)
        {
            for (const auto& entry : buffs_)
            {
                if (entry->state != BuffEntry::Active)
                    continue;
                const Buff& buff = *entry->buff;
                if (buff.ListsStat(360) || buff.ListsStat(363) || buff.ListsStat(460) || buff.ListsStat(461) || buff.ListsStat(523))
                {
                    killer = buff.applierId;
                    LOG_INFO(L"Object: " << GetGameObject().GetId() << L" died to degen from buff with owner (killer): " << killer
                                         << L" and aura_owner: " << buff.auraOwnerId);
                    break;
                }
            }
        }
        Tell([this, killer](LifeListener& l) { l.OnDeath(*this, killer); });
        if (spawnedDead)
            return;
        GameObject& owner = GetGameObject();
        // An id that finds no object falls back to the script without a triggerer.
        GameObject* killerObject = killer != 0 ? owner.FindEntity(killer) : nullptr;
        if (killerObject != nullptr)
            RunEventScriptWithTriggerer(type_->onDeath, owner, *killerObject);
        else
            RunEventScript(type_->onDeath, owner);
    }

    void Life::Revive()
    {
        Tell([this](LifeListener& l) { l.OnRevive(*this); });
        RunEventScript(type_->onRevive, GetGameObject());
    }

    float Life::GetBuffTimeRemaining(const BuffEntry& entry) const
    {
        const std::int32_t kind = entry.buff->GetStackKind();
        // Kinds 3 and 5 are timed over every buff with the same definition, including this one.
        // With 4 and 6 seconds left, kind 5 gives the sum, 10, and kind 3 the longest, 6.
        if (kind != 3 && kind != 5)
            return entry.buff->remaining;
        float result = 0.0f;
        for (const auto& other : buffs_)
        {
            if (other->buff->GetDefinition() != entry.buff->GetDefinition())
                continue;
            if (kind == 5)
                result += other->buff->remaining;
            else
                result = std::max(result, other->buff->remaining);
        }
        return result;
    }

    namespace
    {
        bool StacksWith(const Buff& a, const Buff& b)
        {
            // Group 2 never matches by group, so buffs in it stack only with their own definition.
            return a.GetDefinition() == b.GetDefinition() || (a.GetStackGroup() != 2 && a.GetStackGroup() == b.GetStackGroup());
        }
    }

    void Life::AddBuff(std::uint32_t key, std::unique_ptr<Buff> buff)
    {
        BuffEntry* found = nullptr;
        for (const auto& entry : buffs_)
            if (entry->state == BuffEntry::Active && StacksWith(*entry->buff, *buff))
            {
                found = entry.get();
                break;
            }
        auto entry = std::make_unique<BuffEntry>();
        entry->key = key;
        const std::int32_t kind = buff->GetStackKind();
        if ((kind == 5 || kind == 3) && found != nullptr)
        {
            // For kinds 3 and 5 only the strongest buff of a stack is active. Kind 5 buffs wait as
            // Queued, with their time standing still, which is why their times are summed; kind 3
            // buffs wait as Dormant and keep ageing. On equal first values the newcomer waits:
            // against an active 10, another 10 waits but a 12 takes over.
            const auto waiting = kind == 3 ? BuffEntry::Dormant : BuffEntry::Queued;
            if (buff->values.empty() || found->buff->GetFirstValue() >= buff->GetFirstValue())
                entry->state = waiting;
            else
            {
                found->state = waiting;
                Tell([this, found](LifeListener& l) { l.OnBuffChanged(*this, *found); });
            }
        }
        entry->buff = std::move(buff);
        // The entry lives on the heap, so this reference stays valid after the pointer moves into
        // the list and when the list grows.
        BuffEntry& added = *entry;
        buffs_.push_back(std::move(entry));
        Tell([this, &added](LifeListener& l) { l.OnBuffAdded(*this, added); });
    }

    void Life::RemoveBuff(std::uint32_t key)
    {
        auto it = std::find_if(buffs_.begin(), buffs_.end(), [key](const auto& e) { return e->key == key; });
        if (it == buffs_.end())
            return;
        // Held here so that listeners and the promotion below can still use the entry after it has
        // left the list.
        std::unique_ptr<BuffEntry> removed = std::move(*it);
        buffs_.erase(it);
        Tell([this, &removed](LifeListener& l) { l.OnBuffRemoved(*this, *removed); });
        const std::int32_t kind = removed->buff->GetStackKind();
        // Only the loss of the active buff leaves the stack without one. The strongest remaining
        // buff takes its place, and on equal values the earliest in the list.
        if ((kind == 5 || kind == 3) && removed->state == BuffEntry::Active)
        {
            BuffEntry* best = nullptr;
            for (const auto& entry : buffs_)
            {
                if (!StacksWith(*removed->buff, *entry->buff))
                    continue;
                if (best == nullptr || entry->buff->GetFirstValue() > best->buff->GetFirstValue())
                    best = entry.get();
            }
            if (best != nullptr)
            {
                best->state = BuffEntry::Active;
                Tell([this, best](LifeListener& l) { l.OnBuffChanged(*this, *best); });
            }
        }
    }

    void Life::ReadLifeWithTransitions(Network::TcpStream& stream, bool fullState)
    {
        // Taken before Read overwrites it, since the crossing of zero is found by comparing the
        // two values.
        const std::int32_t before = GetLifePool().GetCurrent();
        if (!GetLifePool().Read(stream) || fullState)
            return;
        const std::int32_t after = GetLifePool().GetCurrent();
        if (before <= 0 && after > 0)
            Revive();
        else if (before > 0 && after <= 0)
            OnLifeDepleted(0);
    }

    bool Life::ReadPoolsAndFlags(Network::TcpStream& stream, bool fullState)
    {
        // The order is that of the stream. A death or revival found in the life pool is handled
        // before mana and shield are read, so those still hold their old values at that moment.
        ReadLifeWithTransitions(stream, fullState);
        GetManaPool().Read(stream);
        GetEnergyShieldPool().Read(stream);
        std::uint8_t flags = 0;
        Network::ReadU8(stream, flags);
        // One check covers the whole section, since a pool that ran short left itself unchanged
        // and the underflow flag is still set here.
        if (stream.IsUnderflow())
            return false;
        corpseUsable = (flags & 1) != 0;
        Tell([this](LifeListener& l) { l.OnLifeChanged(*this); });
        return true;
    }

    void Life::ReadState(Network::TcpStream& stream)
    {
        std::uint32_t count = 0;
        Network::ReadU32(stream, count);
        if (stream.IsUnderflow() || !Network::CountFits(stream, count, 4 + kBuffRecordMinimumSize))
            return;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::uint32_t key = 0;
            Network::ReadU32(stream, key);
            std::unique_ptr<Buff> buff = Buff::Read(stream);
            if (buff == nullptr)
                return;
            // Each buff is added as soon as it is read, so a later short record leaves the earlier
            // ones in place and the pools unread.
            AddBuff(key, std::move(buff));
        }
        ReadPoolsAndFlags(stream, true);
    }

    void Life::ReadChanges(Network::TcpStream& stream)
    {
        std::uint32_t count = 0;
        Network::ReadU32(stream, count);
        if (stream.IsUnderflow() || !Network::CountFits(stream, count, 4 + kBuffRecordMinimumSize))
            return;
        // Additions and removals are both read in full before either is applied, so a message cut
        // short within them changes nothing.
        std::vector<std::pair<std::uint32_t, std::unique_ptr<Buff>>> added;
        added.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::uint32_t key = 0;
            Network::ReadU32(stream, key);
            std::unique_ptr<Buff> buff = Buff::Read(stream);
            if (buff == nullptr)
                return;
            added.emplace_back(key, std::move(buff));
        }
        std::uint32_t removedCount = 0;
        Network::ReadU32(stream, removedCount);
        if (stream.IsUnderflow() || !Network::CountFits(stream, removedCount, 4))
            return;
        std::vector<std::uint32_t> removed(removedCount);
        for (std::uint32_t& key : removed)
            Network::ReadU32(stream, key);
        if (stream.IsUnderflow())
            return;
        for (auto& entry : added)
        {
            const std::uint32_t key = entry.first;
            std::unique_ptr<Buff>& buff = entry.second;
            auto it = std::find_if(buffs_.begin(), buffs_.end(), [key](const auto& e) { return e->key == key; });
            if (it == buffs_.end())
            {
                AddBuff(key, std::move(buff));
                continue;
            }
            // A known key is refreshed in place, so the buff keeps its state and its position in
            // the list.
            Buff& existing = *(*it)->buff;
            existing.remaining = buff->remaining;
            existing.values = std::move(buff->values);
            existing.valueA = buff->valueA;
            existing.applierId = buff->applierId;
            existing.flagC = buff->flagC;
        }
        // Removals follow the additions, so a buff that replaces the active one under a new key is
        // already in the list and can be promoted. A key named in both lists ends up removed.
        for (std::uint32_t key : removed)
            RemoveBuff(key);
        ReadPoolsAndFlags(stream, false);
    }
}
