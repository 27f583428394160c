#include "game/client/hit_reactions.h"

#include "data/monster_type_tables.h"
#include "world/components/actor.h"

namespace Game
{
    std::uint32_t MinimalStandardNext(std::uint32_t seed)
    {
        // Schrage's method: 16807 x seed mod (2^31 - 1) with 127773 = m / a and 2836 = m % a.
        const std::int64_t s = static_cast<std::int64_t>(seed % 2147483647u);
        std::int64_t next = 16807 * (s % 127773) - 2836 * (s / 127773);
        if (next < 0)
            next += 2147483647;
        return static_cast<std::uint32_t>(next);
    }

    bool HitFromActionEvent(const Components::ActionEventRecord& event, HitRecord& hit)
    {
        constexpr std::uint16_t Damage = 0x1 | 0x2 | 0x4 | 0x8 | 0x10, Stun = 0x400, Knockback = 0x800;
        if (event.key == 0 || (event.mask & (Damage | Stun | Knockback)) == 0)
            return false;
        auto value = [&event](std::uint16_t bit, std::uint32_t field) { return (event.mask & bit) != 0 ? static_cast<std::int32_t>(field) : 0; };
        hit = HitRecord{};
        hit.physical = value(0x1, event.value1);
        hit.cold = value(0x2, event.value2);
        hit.fire = value(0x4, event.value4);
        hit.lightning = value(0x8, event.value8);
        hit.chaos = value(0x10, event.value10);
        hit.stunDuration = (event.mask & Stun) != 0 ? event.value400 : 0;
        hit.flags = event.mask;
        hit.seed = static_cast<std::uint16_t>(event.last);
        hit.target = event.key;
        return true;
    }

    namespace
    {
        std::wstring Elemental(const wchar_t* name)
        {
            return std::wstring(L"Metadata/Particles/elemental_damages/") + name;
        }

        std::uint32_t Percent(std::int64_t part, std::int64_t whole)
        {
            if (whole <= 0 || part <= 0)
                return 0;
            // Unsigned integer division as the server does it, in a width that cannot overflow.
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(part) * 100u / static_cast<std::uint64_t>(whole));
        }

        void AddNamed(std::vector<std::wstring>& out, std::wstring_view name)
        {
            if (!name.empty())
                out.emplace_back(name);
        }
    }

    HitPlan PlanHit(const HitRecord& hit, const HitTargetState& target, bool gore, bool direct)
    {
        HitPlan plan;
        const std::int64_t sum = std::int64_t{hit.physical} + hit.cold + hit.fire + hit.lightning;
        plan.through = sum > target.energyShield;
        plan.stun = hit.stunDuration != 0 && (target.energyShield <= 0 || MinimalStandardNext(hit.seed) % 2 == 0);
        plan.critical = (hit.flags & HitRecord::Critical) != 0;
        const bool noWeapon = (hit.flags & HitRecord::NoWeapon) != 0;
        const Data::BloodTypes_Row* impact = target.impact;
        if (direct && impact != nullptr)
            AddNamed(plan.effects, impact->LightHitEffect());
        if (plan.through && !plan.critical && !direct)
        {
            plan.overkill = Percent(sum - target.energyShield, target.maximumLife);
            if (impact != nullptr)
            {
                if (plan.overkill > 60)
                    AddNamed(plan.effects, gore ? impact->AlternativeHeavyHitEffect() : impact->HeavyHitEffect());
                else
                    AddNamed(plan.effects, gore ? impact->AlternativeLightHitEffect() : impact->LightHitEffect());
            }
            if (!noWeapon)
            {
                plan.weaponSound = true;
                plan.soundGroups.emplace_back(L"Audio/Sound Effects/WeaponImpacts/$(weapon)/$(armour)_$(hit_success)_$(#).oggSG");
            }
            if (gore)
            {
                plan.goreSound = true;
                plan.soundGroups.emplace_back(L"Audio/Sound Effects/WeaponImpacts/ExtraGoreMicro/Hit_$(#).oggSG");
            }
        }
        plan.weaponHitEffect = !noWeapon;
        plan.weaponHitEffectAt = plan.effects.size();
        if ((hit.flags & HitRecord::Physical) != 0 && (hit.flags & HitRecord::NotPlainPhysical) == 0)
            plan.effects.push_back(Elemental(L"default_phy_damage3.pet"));
        if (plan.critical && !direct && impact != nullptr)
        {
            AddNamed(plan.effects, gore ? impact->AlternativeCriticalHitEffect() : impact->CriticalHitEffect());
            if (!impact->CriticalHitSound().empty())
                plan.soundGroups.push_back(L"Audio/Sound Effects/WeaponImpacts/Critical/" + std::wstring(impact->CriticalHitSound()));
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
        const std::int64_t pool = std::int64_t{target.maximumLife} + target.maximumEnergyShield;
        for (const Element& element : elements)
        {
            if (element.damage == 0)
                continue;
            // A negative damage is server nonsense: as unsigned it would be huge; treat it as 0 %.
            const std::uint32_t p = Percent(element.damage, pool);
            plan.effects.push_back(Elemental(p > 88 ? element.high : p >= 56 ? element.middle : element.low));
            plan.soundGroups.emplace_back(element.sound);
        }
        return plan;
    }
}
