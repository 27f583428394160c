/*
 * Turns an action event into a HitRecord, and a HitRecord into a plan of what the hit should show.
 * HitFromActionEvent picks the fields the event's mask marks as present. PlanHit weighs them
 * against the target's shield and life, then lists effect and sound paths and sets the flags that
 * its caller carries out. Nothing here touches the game world, and the stun roll comes from the
 * hit's own seed, so the same hit and target state give the same result.
 */
#include "game/client/hit_reactions.h"

#include "data/monster_type_tables.h"
#include "world/components/actor.h"

namespace Game
{
    // The result lies between 0 and 2147483646. Seed 0 gives 0, and so does 2147483647, which the
    // modulo takes to 0.
    std::uint32_t MinimalStandardNext(std::uint32_t seed)
    {
        // Schrage's method: 16807 x seed mod (2^31 - 1) with 127773 = m / a and 2836 = m % a.
        const std::int64_t s = static_cast<std::int64_t>(seed % 2147483647u);
        // Both products stay small, and the difference can fall below zero once. Seed 127773 gives
        // 16807 * 0 - 2836 * 1 = -2836, which the correction lifts to 2147480811.
        std::int64_t next = 16807 * (s % 127773) - 2836 * (s / 127773);
        if (next < 0)
            next += 2147483647;
        return static_cast<std::uint32_t>(next);
    }

    bool HitFromActionEvent(const Components::ActionEventRecord& event, HitRecord& hit)
    {
        constexpr std::uint16_t Damage = 0x1 | 0x2 | 0x4 | 0x8 | 0x10, Stun = 0x400, Knockback = 0x800;
        // On false the caller's hit is left untouched. The key becomes the hit's target, so an
        // event with key 0 has nobody to hit.
        if (event.key == 0 || (event.mask & (Damage | Stun | Knockback)) == 0)
            return false;
        // A field counts only when its mask bit is set. The cast keeps the bits, so 0xFFFFFFFF
        // arrives as -1 and damage can be negative.
        auto value = [&event](std::uint16_t bit, std::uint32_t field) { return (event.mask & bit) != 0 ? static_cast<std::int32_t>(field) : 0; };
        hit = HitRecord{};
        hit.physical = value(0x1, event.value1);
        hit.cold = value(0x2, event.value2);
        hit.fire = value(0x4, event.value4);
        hit.lightning = value(0x8, event.value8);
        hit.chaos = value(0x10, event.value10);
        hit.stunDuration = (event.mask & Stun) != 0 ? event.value400 : 0;
        hit.flags = event.mask;
        // Only the low 16 bits are kept: 0x12345 becomes 0x2345.
        hit.seed = static_cast<std::uint16_t>(event.last);
        hit.target = event.key;
        return true;
    }

    namespace
    {
        constexpr std::wstring_view kElemental = L"Metadata/Particles/elemental_damages/";

        // Rounds down, so 50 of 80 gives 62, and it can exceed 100: 300 of 100 gives 300.
        std::uint32_t Percent(std::int64_t part, std::int64_t whole)
        {
            if (whole <= 0 || part <= 0)
                return 0;
            // Unsigned integer division as the server does it, in a width that cannot overflow.
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(part) * 100u / static_cast<std::uint64_t>(whole));
        }

        // Writes paths into the strings a list already holds before it adds any, so that a plan
        // kept from hit to hit allocates nothing once its strings have grown.
        class PathList
        {
        public:
            explicit PathList(std::vector<std::wstring>& paths) : paths_(paths) {}

            void Add(std::wstring_view first, std::wstring_view second = {})
            {
                // With four strings left from the last plan and two paths now, the first two are
                // overwritten and Finish drops the others.
                if (used_ == paths_.size())
                    paths_.emplace_back();
                std::wstring& path = paths_[used_++];
                path.assign(first);
                path.append(second);
            }
            void AddNamed(std::wstring_view name)
            {
                // A row may leave an effect name empty; that adds no path.
                if (!name.empty())
                    Add(name);
            }
            // Counts this plan's paths. Until Finish the vector itself may still hold old ones.
            std::size_t Size() const { return used_; }
            // Drops what an earlier plan left beyond this one's paths.
            void Finish() { paths_.resize(used_); }

        private:
            std::vector<std::wstring>& paths_;
            std::size_t used_ = 0;
        };
    }

    HitPlan PlanHit(const HitRecord& hit, const HitTargetState& target, bool gore, bool direct)
    {
        HitPlan plan;
        PlanHit(hit, target, gore, direct, plan);
        return plan;
    }

    // The order of the steps is the order of the effects, and weaponHitEffectAt marks a place in
    // it, so moving a step changes what is shown when.
    void PlanHit(const HitRecord& hit, const HitTargetState& target, bool gore, bool direct, HitPlan& plan)
    {
        PathList effects(plan.effects), soundGroups(plan.soundGroups);
        // These three are set only in the branch below, so values from an earlier hit have to be
        // cleared here.
        plan.weaponSound = false;
        plan.goreSound = false;
        plan.overkill = 0;
        // The first operand widens the whole sum to 64 bits. Chaos is left out, so chaos damage
        // alone does not get through a shield of 0.
        const std::int64_t sum = std::int64_t{hit.physical} + hit.cold + hit.fire + hit.lightning;
        // Strictly more is needed: 100 damage against a shield of 100 does not get through.
        plan.through = sum > target.energyShield;
        // A standing shield leaves the stun to the parity of the roll: seed 1 gives 16807, odd and
        // no stun; seed 2 gives 33614, even and a stun.
        plan.stun = hit.stunDuration != 0 && (target.energyShield <= 0 || MinimalStandardNext(hit.seed) % 2 == 0);
        plan.critical = (hit.flags & HitRecord::Critical) != 0;
        const bool noWeapon = (hit.flags & HitRecord::NoWeapon) != 0;
        const Data::BloodTypes_Row* impact = target.impact;
        if (direct && impact != nullptr)
            effects.AddNamed(impact->LightHitEffect());
        if (plan.through && !plan.critical && !direct)
        {
            // With 190 damage, a shield of 40 and 200 maximum life, 150 gets past the shield,
            // which is 75 % and above the 60 for the heavy effect.
            plan.overkill = Percent(sum - target.energyShield, target.maximumLife);
            if (impact != nullptr)
            {
                if (plan.overkill > 60)
                    effects.AddNamed(gore ? impact->AlternativeHeavyHitEffect() : impact->HeavyHitEffect());
                else
                    effects.AddNamed(gore ? impact->AlternativeLightHitEffect() : impact->LightHitEffect());
            }
            if (!noWeapon)
            {
                plan.weaponSound = true;
                soundGroups.Add(L"Audio/Sound Effects/WeaponImpacts/$(weapon)/$(armour)_$(hit_success)_$(#).oggSG");
            }
            if (gore)
            {
                plan.goreSound = true;
                soundGroups.Add(L"Audio/Sound Effects/WeaponImpacts/ExtraGoreMicro/Hit_$(#).oggSG");
            }
        }
        plan.weaponHitEffect = !noWeapon;
        // Taken at this point so that the weapon's effect comes after the impact effects and
        // before the elemental ones. It equals the final size when nothing follows.
        plan.weaponHitEffectAt = effects.Size();
        if ((hit.flags & HitRecord::Physical) != 0 && (hit.flags & HitRecord::NotPlainPhysical) == 0)
            effects.Add(kElemental, L"default_phy_damage3.pet");
        // The branch above excludes critical hits, so the two do not both add impact effects. This
        // one does not ask whether the hit got through.
        if (plan.critical && !direct && impact != nullptr)
        {
            effects.AddNamed(gore ? impact->AlternativeCriticalHitEffect() : impact->CriticalHitEffect());
            if (!impact->CriticalHitSound().empty())
                soundGroups.Add(L"Audio/Sound Effects/WeaponImpacts/Critical/", impact->CriticalHitSound());
        }
        struct Element
        {
            std::int32_t damage;
            const wchar_t* high;
            const wchar_t* middle;
            const wchar_t* low;
            const wchar_t* sound;
        };
        const Element elements[] = {
            {hit.fire, L"default_fire_damage3.pet", L"default_fire_damage2.pet", L"default_fire_damage.pet", L"Audio/Sound Effects/Elemental/Fire$(#).oggSG"},
            {hit.cold, L"default_cold_damage.pet", L"default_cold_damage2.pet", L"default_cold_damage3.pet", L"Audio/Sound Effects/Elemental/Cold$(#).oggSG"},
            {hit.lightning, L"default_lightning_damage.pet", L"default_lightning_damage2.pet", L"default_lightning_damage3.pet",
             L"Audio/Sound Effects/Elemental/Lightning$(#).oggSG"},
            {hit.chaos, L"default_chaos_damage3.pet", L"default_chaos_damage2.pet", L"default_chaos_damage1.pet",
             L"Audio/Sound Effects/Elemental/Chaos_Damage_0$(#).oggSG"},
        };
        // The elements are measured against life and shield together, unlike overkill, which uses
        // life alone.
        const std::int64_t pool = std::int64_t{target.maximumLife} + target.maximumEnergyShield;
        for (const Element& element : elements)
        {
            if (element.damage == 0)
                continue;
            // A negative damage is server nonsense: as unsigned it would be huge; treat it as 0 %.
            const std::uint32_t p = Percent(element.damage, pool);
            // With a pool of 1000, 890 damage is 89 % and high, 880 is 88 % and middle, 560 is 56
            // % and middle, and 559 rounds down to 55 % and low.
            effects.Add(kElemental, p > 88 ? element.high : p >= 56 ? element.middle : element.low);
            soundGroups.Add(element.sound);
        }
        // Without this, paths of an earlier, longer plan would be shown with this hit.
        effects.Finish();
        soundGroups.Finish();
    }
}
