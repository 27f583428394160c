/*
 * Checks the planning of a hit as plain values, with no world or fighter behind it. A HitRecord
 * and a HitTargetState go into PlanHit, and the HitPlan that comes out tells whether the target is
 * stunned, how much damage passed its shield, and which effects and sounds start in which order.
 * Another part reads an executed action event into a HitRecord, the step that comes before
 * planning. The limits between effects, extreme numbers and the reuse of one plan for several hits
 * are tested too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <tuple>

#include "game/client/hit_reactions.h"
#include "world/components/actor.h"

namespace
{
    using Game::HitPlan;
    using Game::HitRecord;
    using Game::HitTargetState;

    // Adds the folder the elemental and plain physical effects share, so cases can name just the
    // file.
    std::wstring Elemental(const wchar_t* name)
    {
        return std::wstring(L"Metadata/Particles/elemental_damages/") + name;
    }

    // For tests that care about one effect and leave open what else the plan lists.
    bool Has(const std::vector<std::wstring>& list, const std::wstring& item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    TEST(HitPlan, MinimalStandardStepDecidesTheShieldedStun)
    {
        // The step is 16807 times the seed modulo 2147483647; small seeds stay below the modulus,
        // so these results are the bare products.
        EXPECT_EQ(Game::MinimalStandardNext(1), 16807u);
        EXPECT_EQ(Game::MinimalStandardNext(2), 33614u);
        EXPECT_EQ(Game::MinimalStandardNext(3), 50421u);
        // Past 127773 Schrage's method has to fold the product back.
        EXPECT_EQ(Game::MinimalStandardNext(127774), static_cast<std::uint32_t>((16807ull * 127774ull) % 2147483647ull));
        // The largest seed a 16-bit field can hold: its product, 1101446745, still lies below the
        // modulus.
        EXPECT_EQ(Game::MinimalStandardNext(65535), static_cast<std::uint32_t>((16807ull * 65535ull) % 2147483647ull));

        struct Case
        {
            std::uint16_t seed;
            std::int32_t shield;
            bool stun;
        };
        // Behind a shield of 10 the seed decides: 2 steps to 33614 and stuns, 3 steps to 50421 and
        // does not. With a shield of 0 or below, the seed has no say and both stun.
        for (const Case c : {Case{2, 10, true}, Case{3, 10, false}, Case{2, 0, true}, Case{3, 0, true}, Case{3, -5, true}})
        {
            HitRecord hit;
            hit.stunDuration = 300;
            hit.seed = c.seed;
            HitTargetState target;
            target.energyShield = c.shield;
            target.maximumLife = 100;
            EXPECT_EQ(Game::PlanHit(hit, target, false, false).stun, c.stun) << c.seed << " " << c.shield;
        }
        // Seed 2 stunned above even through a shield, but without a stun duration there is nothing
        // to decide.
        HitRecord none;
        none.seed = 2;
        EXPECT_FALSE(Game::PlanHit(none, {}, false, false).stun);
    }

    TEST(HitPlan, OverkillChoosesTheHeavyOrRegularEffect)
    {
        // The impact effects come from the target's blood type; without one only the sounds play.
        HitRecord hit;
        hit.physical = 100;
        HitTargetState target;
        target.energyShield = 30;
        target.maximumLife = 100;
        HitPlan plan = Game::PlanHit(hit, target, false, false);
        // Of 100 physical damage the shield takes 30 and 70 goes through, measured against a
        // maximum life of 100. With 80 damage it is 50.
        EXPECT_TRUE(plan.through);
        EXPECT_EQ(plan.overkill, 70u);
        EXPECT_TRUE(plan.weaponSound);
        // The plan keeps the placeholders in the sound's name as they are; the weapon's sound
        // stands first.
        EXPECT_EQ(plan.soundGroups.front(), L"Audio/Sound Effects/WeaponImpacts/$(weapon)/$(armour)_$(hit_success)_$(#).oggSG");
        hit.physical = 80;
        EXPECT_EQ(Game::PlanHit(hit, target, false, false).overkill, 50u);
        // Not through the shield: no overkill, no weapon sound.
        hit.physical = 30;
        plan = Game::PlanHit(hit, target, false, false);
        EXPECT_FALSE(plan.through);
        EXPECT_FALSE(plan.weaponSound);
        // Gore adds its sound; flags 0x80 and 0x100 take the weapon sound and hit effect away.
        hit.physical = 100;
        hit.flags = 0x80;
        plan = Game::PlanHit(hit, target, true, false);
        EXPECT_FALSE(plan.weaponSound);
        EXPECT_FALSE(plan.weaponHitEffect);
        EXPECT_TRUE(plan.goreSound);
        EXPECT_EQ(plan.soundGroups, std::vector<std::wstring>{L"Audio/Sound Effects/WeaponImpacts/ExtraGoreMicro/Hit_$(#).oggSG"});
        // A critical strike shows no overkill effect.
        hit.flags = HitRecord::Critical;
        // The same damage and shield gave 70 without the flag.
        EXPECT_EQ(Game::PlanHit(hit, target, false, false).overkill, 0u);
    }

    TEST(HitPlan, ElementalEffectsByShareOfThePool)
    {
        struct Case
        {
            // A pointer to the member lets one loop put the damage into whichever element the case
            // names.
            std::int32_t HitRecord::*element;
            std::int32_t damage;
            const wchar_t* effect;
            const wchar_t* sound;
        };
        // Pool = 80 life + 20 energy shield = 100, so the damage is the percentage.
        const Case cases[] = {
            {&HitRecord::fire, 88, L"default_fire_damage2.pet", L"Audio/Sound Effects/Elemental/Fire$(#).oggSG"},
            {&HitRecord::fire, 89, L"default_fire_damage3.pet", L"Audio/Sound Effects/Elemental/Fire$(#).oggSG"},
            {&HitRecord::fire, 55, L"default_fire_damage.pet", L"Audio/Sound Effects/Elemental/Fire$(#).oggSG"},
            {&HitRecord::fire, 56, L"default_fire_damage2.pet", L"Audio/Sound Effects/Elemental/Fire$(#).oggSG"},
            {&HitRecord::cold, 95, L"default_cold_damage.pet", L"Audio/Sound Effects/Elemental/Cold$(#).oggSG"},
            {&HitRecord::cold, 10, L"default_cold_damage3.pet", L"Audio/Sound Effects/Elemental/Cold$(#).oggSG"},
            {&HitRecord::lightning, 60, L"default_lightning_damage2.pet", L"Audio/Sound Effects/Elemental/Lightning$(#).oggSG"},
            {&HitRecord::chaos, 90, L"default_chaos_damage3.pet", L"Audio/Sound Effects/Elemental/Chaos_Damage_0$(#).oggSG"},
            {&HitRecord::chaos, 1, L"default_chaos_damage1.pet", L"Audio/Sound Effects/Elemental/Chaos_Damage_0$(#).oggSG"},
        };
        HitTargetState target;
        target.maximumLife = 80;
        target.maximumEnergyShield = 20;
        // The current shield is far above the maximum on purpose: the share is taken from the
        // maximum values, and a shield that would swallow the damage does not hold back elemental
        // effects.
        target.energyShield = 1000;
        for (const Case& c : cases)
        {
            HitRecord hit;
            hit.*c.element = c.damage;
            const HitPlan plan = Game::PlanHit(hit, target, false, false);
            // Whole lists are compared, so a single element must give exactly one effect and one
            // sound.
            EXPECT_EQ(plan.effects, std::vector<std::wstring>{Elemental(c.effect)}) << c.damage;
            EXPECT_EQ(plan.soundGroups, std::vector<std::wstring>{c.sound}) << c.damage;
        }
        // Fire, cold, lightning, chaos, in that order.
        HitRecord all;
        // Set in another order than the one expected, though the plan can only see the values.
        all.chaos = 1;
        all.cold = 1;
        all.fire = 1;
        all.lightning = 1;
        const HitPlan plan = Game::PlanHit(all, target, false, false);
        EXPECT_EQ(plan.effects, (std::vector<std::wstring>{Elemental(L"default_fire_damage.pet"), Elemental(L"default_cold_damage3.pet"),
                                                          Elemental(L"default_lightning_damage3.pet"), Elemental(L"default_chaos_damage1.pet")}));
    }

    TEST(HitPlan, PlainPhysicalImpact)
    {
        HitTargetState target;
        target.maximumLife = 100;
        // The shield is far larger than any damage here, so the flag alone is what brings the
        // plain impact.
        target.energyShield = 1000;
        HitRecord hit;
        hit.flags = HitRecord::Physical;
        EXPECT_TRUE(Has(Game::PlanHit(hit, target, false, false).effects, Elemental(L"default_phy_damage3.pet")));
        // These are the bits that select cold, fire, lightning and chaos in an action event's
        // mask, and HitFromActionEvent copies the mask into the flags. An event that carries an
        // element therefore shows that element without the plain physical impact.
        for (std::uint16_t suppressing : {0x2, 0x4, 0x8, 0x10})
        {
            // The operator widens both sides to int, so the result is cast back to the field's 16
            // bits.
            hit.flags = static_cast<std::uint16_t>(HitRecord::Physical | suppressing);
            EXPECT_FALSE(Has(Game::PlanHit(hit, target, false, false).effects, Elemental(L"default_phy_damage3.pet"))) << suppressing;
        }
    }

    TEST(HitPlan, HostileServerValuesDivideByNothingAndDoNotOverflow)
    {
        HitRecord hit;
        hit.physical = INT32_MAX;
        hit.cold = INT32_MAX;
        hit.fire = INT32_MAX;
        hit.lightning = INT32_MAX;
        hit.chaos = INT32_MIN;
        HitTargetState target;
        // Taking this shield from the physical damage gives 2147483647 + 2147483648 = 4294967295,
        // more than a signed 32-bit number can hold.
        target.energyShield = INT32_MIN;
        target.maximumLife = 0;
        target.maximumEnergyShield = 0;
        const HitPlan plan = Game::PlanHit(hit, target, false, false);
        EXPECT_TRUE(plan.through);
        // With a maximum life of 0 there is nothing to measure the damage against, and the
        // overkill is 0.
        EXPECT_EQ(plan.overkill, 0u);
        // A pool of 0 gives 0 %: the "p <= 55" column.
        EXPECT_TRUE(Has(plan.effects, Elemental(L"default_fire_damage.pet")));
        // The chaos damage is INT32_MIN: a negative value still counts as present and gets the
        // weakest effect.
        EXPECT_TRUE(Has(plan.effects, Elemental(L"default_chaos_damage1.pet")));
        // A pool that overflows 32 bits is formed in 64.
        target.maximumLife = INT32_MAX;
        target.maximumEnergyShield = INT32_MAX;
        HitRecord fire;
        fire.fire = INT32_MAX;
        EXPECT_EQ(Game::PlanHit(fire, target, false, false).effects, std::vector<std::wstring>{Elemental(L"default_fire_damage.pet")});
    }
}

namespace
{
    // The attacker's weapon hit effect starts after the impact effects and before the plain
    // physical one; no weapon, no hit effect.
    TEST(HitPlan, WeaponHitEffectStartsBetweenImpactAndPlainPhysical)
    {
        HitRecord hit;
        hit.physical = 100;
        // Half of the 100 life, so an elemental effect follows the physical one and the position
        // in the middle can be checked.
        hit.fire = 50;
        hit.flags = HitRecord::Physical;
        HitTargetState target;
        target.maximumLife = 100;
        HitPlan plan = Game::PlanHit(hit, target, false, false);
        EXPECT_TRUE(plan.weaponHitEffect);
        // weaponHitEffectAt is an index into effects, naming the entry the weapon's effect goes in
        // front of. The assertion keeps the next line from reading past the end.
        ASSERT_LT(plan.weaponHitEffectAt, plan.effects.size());
        EXPECT_EQ(plan.effects[plan.weaponHitEffectAt], Elemental(L"default_phy_damage3.pet"));
        EXPECT_GT(plan.effects.size(), plan.weaponHitEffectAt + 1) << "the fire effect comes after";

        hit.flags |= 0x100;
        EXPECT_FALSE(Game::PlanHit(hit, target, false, false).weaponHitEffect);
    }

    TEST(HitPlan, AnExecutedActionEventIsReadAsTheHitItCarries)
    {
        Game::Components::ActionEventRecord event;
        event.key = 4242;
        // Bits 0x1 to 0x10 select the five damages and 0x400 the stun duration. 0x20 and 0x200
        // select no value and are only passed on in the flags.
        event.mask = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x200 | 0x400;
        // 0xFFFFFFFB is 4294967291 unsigned and -5 once read as a signed 32-bit number.
        event.value1 = 11, event.value2 = 22, event.value4 = 33, event.value8 = 44, event.value10 = 0xFFFFFFFBu;
        event.value400 = 600;
        // The high half, 0x1234, must not reach the seed.
        event.last = 0x12340002u;
        HitRecord hit;
        ASSERT_TRUE(Game::HitFromActionEvent(event, hit));
        EXPECT_EQ(hit.target, 4242u);
        EXPECT_EQ(hit.physical, 11);
        EXPECT_EQ(hit.cold, 22);
        EXPECT_EQ(hit.fire, 33);
        EXPECT_EQ(hit.lightning, 44);
        EXPECT_EQ(hit.chaos, -5) << "the record's value as signed";
        EXPECT_EQ(hit.stunDuration, 600);
        EXPECT_EQ(hit.flags, event.mask);
        EXPECT_EQ(hit.seed, 2) << "the low half of the last value";

        // A field the mask does not select counts for nothing, whatever the record holds.
        event.mask = 0x20 | 0x1;
        ASSERT_TRUE(Game::HitFromActionEvent(event, hit));
        EXPECT_EQ(hit.physical, 11);
        EXPECT_EQ(hit.cold, 0);
        EXPECT_EQ(hit.stunDuration, 0);

        // No hit: no object named, or nothing but flags (a critical alone, a weapon hand).
        struct Case
        {
            std::uint32_t key;
            std::uint16_t mask;
            bool hit;
        };
        // A key of 0 names no object, so even physical damage is no hit. For object 7 one selected
        // damage or stun is enough, and 0x800 counts as a hit by itself, whereas 0x20 with 0x200
        // does not.
        const Case cases[] = {{0, 0x1, false}, {7, 0x20 | 0x200, false}, {7, 0x0, false}, {7, 0x800, true}, {7, 0x400, true}, {7, 0x10, true}};
        for (const Case& c : cases)
        {
            event.key = c.key;
            event.mask = c.mask;
            EXPECT_EQ(Game::HitFromActionEvent(event, hit), c.hit) << c.key << " " << c.mask;
        }
    }

    TEST(HitPlan, APlanKeptFromHitToHitIsEachHitsOwnPlanAndKeepsItsStrings)
    {
        HitTargetState target;
        target.maximumLife = 100;
        HitRecord elemental;
        elemental.fire = 95;
        elemental.cold = 60;
        elemental.lightning = 5;
        elemental.chaos = 1;
        // The four hits differ in effects, sounds and flags, so a value left over from one shows
        // in the plan of the next.
        HitRecord physical;
        physical.physical = 70;
        physical.flags = HitRecord::Physical | HitRecord::MainHand;
        HitRecord critical = physical;
        critical.flags = HitRecord::Physical | HitRecord::Critical | HitRecord::NoWeapon;
        HitRecord stunOnly;
        stunOnly.stunDuration = 300;
        stunOnly.seed = 2;
        struct Case
        {
            const HitRecord* hit;
            bool gore;
        };
        HitPlan kept;
        // Plans with many entries come before plans with few: after the four elements comes a
        // physical hit, then a bare stun. An overload that only added to the kept plan would
        // differ from the fresh one at the second step.
        for (const Case c : {Case{&elemental, false}, Case{&physical, true}, Case{&stunOnly, false}, Case{&critical, false}, Case{&elemental, true}, Case{&physical, false}})
        {
            Game::PlanHit(*c.hit, target, c.gore, false, kept);
            const HitPlan fresh = Game::PlanHit(*c.hit, target, c.gore, false);
            EXPECT_EQ(kept.effects, fresh.effects);
            EXPECT_EQ(kept.soundGroups, fresh.soundGroups);
            // Every plain field is compared as one tuple; a field newly added to HitPlan has to be
            // added to both sides, or a leftover in it goes unseen.
            EXPECT_EQ(std::tie(kept.stun, kept.through, kept.weaponSound, kept.goreSound, kept.weaponHitEffect, kept.weaponHitEffectAt, kept.critical, kept.overkill),
                      std::tie(fresh.stun, fresh.through, fresh.weaponSound, fresh.goreSound, fresh.weaponHitEffect, fresh.weaponHitEffectAt, fresh.critical,
                               fresh.overkill));
        }
        // The same hit again writes into the strings it left.
        Game::PlanHit(elemental, target, false, false, kept);
        const wchar_t* effect = kept.effects.front().data();
        const wchar_t* sound = kept.soundGroups.back().data();
        Game::PlanHit(elemental, target, false, false, kept);
        // Compares addresses, not text: the buffers must be the very ones of the call before, so
        // repeating a hit does not replace its strings.
        EXPECT_EQ(kept.effects.front().data(), effect);
        EXPECT_EQ(kept.soundGroups.back().data(), sound);
    }
}
