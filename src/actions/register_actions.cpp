/*
 * Connects skill names to the code that builds their actions. One constexpr table gives each name
 * a family and a kind, and from it one factory function per row is generated at compile time,
 * whose switch over the family picks the class, the key and the constructor arguments.
 * RegisterActions walks the table and hands name, factory and kind to the action registry, with
 * the bits in registered marking the rows already done. A new skill therefore needs a row, a case
 * if its family is new, and a larger size wherever 132 stands.
 */
#include "actions/register_actions.h"

#include <array>
#include <cstdint>
#include <new>
#include <utility>

#include "actions/action_registry.h"
#include "actions/arc_action.h"
#include "actions/area_actions.h"
#include "actions/aura_actions.h"
#include "actions/monster_behaviours.h"
#include "actions/monster_projectiles.h"
#include "actions/behaviours.h"
#include "actions/boss_skill_actions.h"
#include "actions/buff_skill_actions.h"
#include "actions/frost_wall_action.h"
#include "actions/leap_actions.h"
#include "actions/shield_charge_action.h"
#include "actions/ground_slam_action.h"
#include "actions/hook_action.h"
#include "utility/hash_name.h"
#include "actions/small_skill_actions.h"
#include "actions/spell_defaults_action.h"
#include "actions/area_skill_actions.h"
#include "actions/spell_projectiles.h"
#include "actions/strike_actions.h"
#include "actions/trap_actions.h"
#include "actions/weapon_projectiles.h"

namespace Actions
{
    namespace
    {
        // A row's position is the template index of its factory. The 132 here, in kFactories and
        // in its index sequence must change together, because RegisterActions runs to the size of
        // this table and indexes kFactories with the same number. Names listed once have kind 0.
        // Melee, Frenzy, ElementalHit and Puncture are listed twice, with kind 1 for the melee
        // class and kind 2 for the projectile class, so it takes name and kind together to
        // identify a row.
        constexpr std::array<ActionRegistration, 132> kRegistrations{{
            {"DoNothing", ActionFamily::DoNothing, 0},
            {"Dance", ActionFamily::Dance, 0},
            {"Move", ActionFamily::Move, 0},
            {"Emerge", ActionFamily::Emerge, 0},
            {"Emerge2", ActionFamily::Emerge2, 0},
            {"Emerge3", ActionFamily::Emerge3, 0},
            {"Flee", ActionFamily::Flee, 0},
            {"ZombieBossExtract", ActionFamily::ZombieBossExtract, 0},
            {"BeThrown", ActionFamily::BeThrown, 0},
            {"Revive", ActionFamily::Revive, 0},
            {"Arm", ActionFamily::Arm, 0},
            {"FlickerStrike", ActionFamily::FlickerStrike, 0},
            {"PoisonArrow", ActionFamily::PoisonArrow, 0},
            {"DoubleStrike", ActionFamily::DoubleStrike, 0},
            {"Cleave", ActionFamily::Cleave, 0},
            {"GroundSlam", ActionFamily::GroundSlam, 0},
            {"Fireball", ActionFamily::Fireball, 0},
            {"Arc", ActionFamily::Arc, 0},
            {"Interaction", ActionFamily::Interaction, 0},
            {"SandSpitterProjectile", ActionFamily::SandSpitter, 0},
            {"SeaWitchWave", ActionFamily::SeaWitchWave, 0},
            {"LeapSlam", ActionFamily::LeapSlam, 0},
            {"IceNova", ActionFamily::IceNova, 0},
            {"WashedUp", ActionFamily::WashedUp, 0},
            {"RaiseZombie", ActionFamily::SkillSpell, 0},
            {"DetonateDead", ActionFamily::DetonateDead, 0},
            {"ColdSnap", ActionFamily::ColdSnap, 0},
            {"RaiseSpawnLegion", ActionFamily::RaiseSpawnLegion, 0},
            {"DualStrike", ActionFamily::DualStrike, 0},
            {"DamageInfusion", ActionFamily::Infusion, 0},
            {"EnduringCry", ActionFamily::SkillSpell, 0},
            {"ImmortalCall", ActionFamily::SkillSpell, 0},
            {"BloodRage", ActionFamily::SkillSpell, 0},
            {"Ignite", ActionFamily::LineCheckedSpell, 0},
            {"FireWeapon", ActionFamily::SkillSpell, 0},
            {"Discharge", ActionFamily::Discharge, 0},
            {"Sweep", ActionFamily::Sweep, 0},
            {"BladeFlurry", ActionFamily::BladeFlurry, 0},
            {"ShieldCharge", ActionFamily::ShieldCharge, 0},
            {"TownPortal", ActionFamily::TownPortal, 0},
            {"Backstab", ActionFamily::BasicMelee, 0},
            {"MonsterProjectileWeapon", ActionFamily::MonsterProjectileWeapon, 0},
            {"BloodChieftainSummonMonkeys", ActionFamily::SkillSpell, 0},
            {"SkeletonProjectileFire", ActionFamily::SkeletonFire, 0},
            {"SkeletonProjectileCold", ActionFamily::SkeletonCold, 0},
            {"SkeletonProjectileLightning", ActionFamily::SkeletonLightning, 0},
            {"Spark", ActionFamily::Spark, 0},
            {"RootSpiderSpit", ActionFamily::RootSpiderSpit, 0},
            {"IceSpear", ActionFamily::IceSpear, 0},
            {"RaiseSpectre", ActionFamily::RaiseSpectre, 0},
            {"InfernalBlow", ActionFamily::BasicMelee, 0},
            {"GlacialHammer", ActionFamily::GlacialHammer, 0},
            {"FrostWall", ActionFamily::FrostWall, 0},
            {"FreezingPulse", ActionFamily::FreezingPulse, 0},
            {"TemporalChains", ActionFamily::Curse, 0},
            {"ElementalWeakness", ActionFamily::Curse, 0},
            {"FireWeakness", ActionFamily::Curse, 0},
            {"ColdWeakness", ActionFamily::Curse, 0},
            {"LightningWeakness", ActionFamily::Curse, 0},
            {"DrainEssence", ActionFamily::Curse, 0},
            {"Punishment", ActionFamily::Curse, 0},
            {"Enfeeble", ActionFamily::Curse, 0},
            {"CriticalWeakness", ActionFamily::Curse, 0},
            {"ProjectileWeakness", ActionFamily::Curse, 0},
            {"Vulnerability", ActionFamily::Curse, 0},
            {"QuorlMinionProjectile", ActionFamily::MinionProjectile, 0},
            {"LightningWarp", ActionFamily::LightningWarp, 0},
            {"RaiseSkeleton", ActionFamily::RaiseSkeleton, 0},
            {"LightningStrike", ActionFamily::LightningStrike, 0},
            {"PowerShot", ActionFamily::PowerShot, 0},
            {"MassFrenzy", ActionFamily::SkillSpell, 0},
            {"MassEndurance", ActionFamily::SkillSpell, 0},
            {"MassPower", ActionFamily::SkillSpell, 0},
            {"Taunt", ActionFamily::Taunt, 0},
            {"CastAuraDamage", ActionFamily::Aura, 0},
            {"CastAuraSpeed", ActionFamily::Aura, 0},
            {"CastAuraElementalResistances", ActionFamily::Aura, 0},
            {"CastAuraLifeRegen", ActionFamily::Aura, 0},
            {"CastAuraEnergyShield", ActionFamily::Aura, 0},
            {"CastAuraAccuracyAndCrit", ActionFamily::Aura, 0},
            {"CastAuraEvasion", ActionFamily::Aura, 0},
            {"CastAuraArmour", ActionFamily::Aura, 0},
            {"CastAuraFireDamage", ActionFamily::Aura, 0},
            {"CastAuraColdDamage", ActionFamily::Aura, 0},
            {"CastAuraLightningDamage", ActionFamily::Aura, 0},
            {"BurningArrow", ActionFamily::BurningArrow, 0},
            {"CastAuraManaRegen", ActionFamily::Aura, 0},
            {"SpawnInsect", ActionFamily::SkillSpell, 0},
            {"DetonateMines", ActionFamily::DetonateMines, 0},
            {"TotemEarthquake", ActionFamily::TotemEarthquake, 0},
            {"TrapConvert", ActionFamily::TrapConvert, 0},
            {"TrapBeartrap", ActionFamily::TrapBeartrap, 0},
            {"MineFreeze", ActionFamily::MineFreeze, 0},
            {"ChangeToStance1", ActionFamily::ChangeToStance, 0},
            {"ChangeToStance2", ActionFamily::ChangeToStance, 0},
            {"ChangeToStance3", ActionFamily::ChangeToStance, 0},
            {"TrapGroundFire", ActionFamily::TrapGroundFire, 0},
            {"TrapGroundPoison", ActionFamily::TrapGroundPoison, 0},
            {"TotemTaunt", ActionFamily::SkillSpell, 0},
            {"TotemConsumeCorpse", ActionFamily::TotemConsumeCorpse, 0},
            {"ReviveSkeleton", ActionFamily::ReviveSkeleton, 0},
            {"TotemAuraLifeRegen", ActionFamily::Aura, 0},
            {"SuicideExplosion", ActionFamily::SuicideExplosion, 0},
            {"SummonSpawn", ActionFamily::SkillSpell, 0},
            {"ShadowProjectiles", ActionFamily::ShadowProjectiles, 0},
            {"InsectSpawnerSpit", ActionFamily::InsectSpawnerSpit, 0},
            {"PortalEscape", ActionFamily::PortalEscape, 0},
            {"ScavengerThrowFire", ActionFamily::ScavengerThrowFire, 0},
            {"QuorlBossTravel", ActionFamily::BossTravel, 0},
            {"QuorlBossSpray", ActionFamily::BossSpray, 0},
            {"QuorlBossSummon", ActionFamily::BossSummon, 0},
            {"ArcticBreath", ActionFamily::ArcticBreath, 0},
            {"IceShield", ActionFamily::IceShield, 0},
            {"TotemFireSpray", ActionFamily::TotemFireSpray, 0},
            {"MorwickHook", ActionFamily::Hook, 0},
            {"RangedDemonFemaleProjectile", ActionFamily::DemonFemaleProjectile, 0},
            {"StatueSpearThrow", ActionFamily::StatueSpearThrow, 0},
            {"SummonWaterElementals", ActionFamily::RaiseSkeleton, 0},
            {"LightningThorns", ActionFamily::LineCheckedSpell, 0},
            {"BallLightning", ActionFamily::BallLightning, 0},
            {"SarnethFireForm", ActionFamily::FireForm, 0},
            {"SarnethIceForm", ActionFamily::IceForm, 0},
            {"SarnethSummonBloodElementals", ActionFamily::SkillSpell, 0},
            {"BelrekClaimSoldierMinions", ActionFamily::SkillSpell, 0},
            {"Melee", ActionFamily::BasicMelee, 1},
            {"Melee", ActionFamily::BasicRanged, 2},
            {"Frenzy", ActionFamily::FrenzyMelee, 1},
            {"Frenzy", ActionFamily::FrenzyRanged, 2},
            {"ElementalHit", ActionFamily::BasicMelee, 1},
            {"ElementalHit", ActionFamily::BasicRanged, 2},
            {"Puncture", ActionFamily::BasicMelee, 1},
            {"Puncture", ActionFamily::BasicRanged, 2},
        }};

        // One bit per registration, set while it is in place.
        std::array<std::uint32_t, 5> registered{};

        // "Emerge2" and "Emerge3" carry the key of "Emerge"; "Puncture" uses Melee's factories.
        constexpr std::uint16_t KeyOf(std::string_view name)
        {
            // Only the key is shared. The rows keep their own names and families, and the family
            // selects a different constructor number in Factory.
            if (name == "Emerge2" || name == "Emerge3")
                return HashName("Emerge");
            // ElementalHit is built by the same classes as Puncture but is not listed here, so it
            // falls through and keeps the hash of its own name.
            if (name == "Puncture")
                return HashName("Melee");
            // The key follows from the registered name, so renaming a row changes the key of its
            // actions.
            return HashName(name);
        }

        // Passes the three arguments common to all these actions first, then whatever the family
        // adds, such as a Kind or a number. The extras are taken by value, which suits the
        // constants and string views used here. Every family returns the same Action pointer type,
        // and the new object passes to the caller as a raw pointer. The nothrow form covers the
        // allocation alone: an exception from the constructor still reaches the caller.
        template <typename T, typename... Extra>
        Action* Make(ActorContext* owner, const SkillPtr& skill, std::uint16_t key, Extra... extra)
        {
            // Null when the memory cannot be had; a throwing constructor gives the memory back.
            return new (std::nothrow) T(owner, skill, key, extra...);
        }

        // A factory is called with an owner and a skill but no name, so the row is fixed by the
        // template index and each row gets a function of its own. Factory<0> builds a
        // DoNothingAction and Factory<16> a FireballAction, for example.
        template <std::size_t I>
        Action* Factory(ActorContext* owner, const SkillPtr& skill)
        {
            // Row and key are compile-time constants, so making an action needs no table search
            // and no hashing of the name for its key.
            constexpr ActionRegistration registration = kRegistrations[I];
            constexpr std::uint16_t key = KeyOf(registration.name);
            // This is an ordinary switch and not an if constexpr chain, so every case is compiled
            // for every row: each class must accept its arguments even in factories that never
            // reach it. The labels are families rather than names, which lets many rows share one
            // case.
            switch (registration.family)
            {
            case ActionFamily::DoNothing: return Make<DoNothingAction>(owner, skill, key);
            case ActionFamily::Move: return Make<MoveAction>(owner, skill, key);
            // Three families lead to one class. The number is all that separates them, since KeyOf
            // gives all three the same key.
            case ActionFamily::Emerge: return Make<EmergeAction>(owner, skill, key, 30);
            case ActionFamily::Emerge2: return Make<EmergeAction>(owner, skill, key, 36);
            case ActionFamily::Emerge3: return Make<EmergeAction>(owner, skill, key, 37);
            case ActionFamily::Flee: return Make<FleeAction>(owner, skill, key);
            case ActionFamily::BeThrown: return Make<BeThrownAction>(owner, skill, key);
            case ActionFamily::Revive: return Make<ReviveAction>(owner, skill, key);
            case ActionFamily::Arm: return Make<ArmAction>(owner, skill, key);
            case ActionFamily::Interaction: return Make<InteractionAction>(owner, skill, key);
            // Backstab, InfernalBlow and the kind 1 rows of Melee, ElementalHit and Puncture end
            // here. The key tells their actions apart, except for Puncture, which carries Melee's.
            case ActionFamily::BasicMelee: return Make<WeaponAttackAction>(owner, skill, key);
            case ActionFamily::GroundSlam: return Make<GroundSlamAction>(owner, skill, key);
            // The kind 2 rows of Melee, ElementalHit and Puncture end here. The class serves
            // several skills and takes its Kind as an argument; the burning arrow, poison arrow,
            // power shot and ranged Frenzy cases further down differ from this one in that value
            // and in the key.
            case ActionFamily::BasicRanged: return Make<NamedWeaponProjectileAction>(owner, skill, key, NamedWeaponProjectileAction::Kind::RangedAttack);
            // Eleven rows, TemporalChains to Vulnerability, share this class with no extra
            // argument. Apart from the skill passed in, the key is the one thing that differs
            // between them.
            case ActionFamily::Curse: return Make<CurseAction>(owner, skill, key);
            case ActionFamily::FireForm: return Make<FormAction>(owner, skill, key, 21);
            case ActionFamily::IceForm: return Make<FormAction>(owner, skill, key, 22);
            case ActionFamily::SuicideExplosion: return Make<SuicideExplosionAction>(owner, skill, key);
            case ActionFamily::TotemConsumeCorpse: return Make<TotemConsumeCorpseAction>(owner, skill, key);
            // The case for spells that need no class of their own, such as RaiseZombie or
            // BloodRage. Another spell of this sort needs a table row but no new case.
            case ActionFamily::SkillSpell: return Make<DefaultSpellAction>(owner, skill, key);
            case ActionFamily::LineCheckedSpell: return Make<LineCheckedSpellAction>(owner, skill, key);
            case ActionFamily::Infusion: return Make<InfusionSpellAction>(owner, skill, key);
            case ActionFamily::TrapGroundFire: return Make<TrapGroundFireAction>(owner, skill, key);
            case ActionFamily::TrapGroundPoison: return Make<TrapGroundPoisonAction>(owner, skill, key);
            case ActionFamily::TrapBeartrap: return Make<TrapBeartrapAction>(owner, skill, key);
            case ActionFamily::TrapConvert: return Make<TrapConvertAction>(owner, skill, key);
            case ActionFamily::BurningArrow: return Make<NamedWeaponProjectileAction>(owner, skill, key, NamedWeaponProjectileAction::Kind::BurningArrow);
            case ActionFamily::PoisonArrow: return Make<NamedWeaponProjectileAction>(owner, skill, key, NamedWeaponProjectileAction::Kind::PoisonArrow);
            case ActionFamily::PowerShot: return Make<NamedWeaponProjectileAction>(owner, skill, key, NamedWeaponProjectileAction::Kind::PowerShot);
            case ActionFamily::FrenzyRanged: return Make<NamedWeaponProjectileAction>(owner, skill, key, NamedWeaponProjectileAction::Kind::Frenzy);
            case ActionFamily::MonsterProjectileWeapon: return Make<MonsterProjectileAction>(owner, skill, key, MonsterProjectileAction::Kind::Weapon);
            case ActionFamily::ScavengerThrowFire: return Make<MonsterProjectileAction>(owner, skill, key, MonsterProjectileAction::Kind::ScavengerFire);
            case ActionFamily::StatueSpearThrow: return Make<MonsterProjectileAction>(owner, skill, key, MonsterProjectileAction::Kind::StatueSpear);
            case ActionFamily::Fireball: return Make<FireballAction>(owner, skill, key);
            case ActionFamily::BallLightning: return Make<BallLightningAction>(owner, skill, key);
            case ActionFamily::Spark: return Make<SparkAction>(owner, skill, key);
            case ActionFamily::IceSpear: return Make<IceSpearAction>(owner, skill, key);
            case ActionFamily::FreezingPulse: return Make<PiercingSprayAction>(owner, skill, key, PiercingSprayAction::Kind::FreezingPulse);
            case ActionFamily::TotemFireSpray: return Make<PiercingSprayAction>(owner, skill, key, PiercingSprayAction::Kind::FireSpray);
            case ActionFamily::RaiseSpectre: return Make<RaiseSpectreAction>(owner, skill, key);
            case ActionFamily::DoubleStrike: return Make<StrikeAction>(owner, skill, key, StrikeAction::Kind::DoubleStrike);
            case ActionFamily::DualStrike: return Make<StrikeAction>(owner, skill, key, StrikeAction::Kind::DualStrike);
            case ActionFamily::GlacialHammer: return Make<StrikeAction>(owner, skill, key, StrikeAction::Kind::GlacialHammer);
            case ActionFamily::LightningStrike: return Make<StrikeAction>(owner, skill, key, StrikeAction::Kind::LightningStrike);
            case ActionFamily::Cleave: return Make<AreaSwingAction>(owner, skill, key, AreaSwingAction::Kind::Cleave);
            case ActionFamily::Sweep: return Make<AreaSwingAction>(owner, skill, key, AreaSwingAction::Kind::Sweep);
            case ActionFamily::IceNova: return Make<IceNovaAction>(owner, skill, key);
            case ActionFamily::ColdSnap: return Make<NovaAction>(owner, skill, key, NovaAction::Kind::ColdSnap);
            case ActionFamily::TotemEarthquake: return Make<NovaAction>(owner, skill, key, NovaAction::Kind::TotemEarthquake);
            case ActionFamily::LightningWarp: return Make<LightningWarpAction>(owner, skill, key);
            case ActionFamily::PortalEscape: return Make<PortalEscapeAction>(owner, skill, key);
            case ActionFamily::ZombieBossExtract: return Make<ZombieBossExtractAction>(owner, skill, key);
            case ActionFamily::BossTravel: return Make<BossTravelAction>(owner, skill, key);
            case ActionFamily::Dance: return Make<DanceAction>(owner, skill, key);
            case ActionFamily::ArcticBreath: return Make<ArcticBreathAction>(owner, skill, key);
            case ActionFamily::MineFreeze: return Make<MineFreezeAction>(owner, skill, key);
            case ActionFamily::ReviveSkeleton: return Make<ReviveSkeletonAction>(owner, skill, key);
            // SummonWaterElementals has this family too, so both skills get the same class and
            // differ by key.
            case ActionFamily::RaiseSkeleton: return Make<RaiseSkeletonAction>(owner, skill, key);
            case ActionFamily::ShadowProjectiles: return Make<ShadowProjectilesAction>(owner, skill, key);
            case ActionFamily::IceShield: return Make<IceShieldAction>(owner, skill, key);
            case ActionFamily::Discharge: return Make<DischargeAction>(owner, skill, key);
            case ActionFamily::FrostWall: return Make<FrostWallAction>(owner, skill, key);
            case ActionFamily::FlickerStrike: return Make<FlickerStrikeAction>(owner, skill, key);
            case ActionFamily::ShieldCharge: return Make<ShieldChargeAction>(owner, skill, key);
            case ActionFamily::LeapSlam: return Make<LeapSlamAction>(owner, skill, key);
            case ActionFamily::BladeFlurry: return Make<BladeFlurryAction>(owner, skill, key);
            case ActionFamily::Arc: return Make<ArcAction>(owner, skill, key);
            case ActionFamily::Hook: return Make<HookAction>(owner, skill, key);
            // The family is not enough here: thirteen aura rows share the class, and the buff id
            // is looked up by the row's name. TotemAuraLifeRegen asks with its own name, not with
            // that of CastAuraLifeRegen, so an added aura must be a name that AuraBuffIdOf can
            // answer for.
            case ActionFamily::Aura: return Make<AuraAction>(owner, skill, key, AuraBuffIdOf(registration.name));
            case ActionFamily::WashedUp: return Make<WashedUpAction>(owner, skill, key);
            case ActionFamily::RaiseSpawnLegion: return Make<RaiseSpawnLegionAction>(owner, skill, key);
            case ActionFamily::TownPortal: return Make<TownPortalAction>(owner, skill, key);
            case ActionFamily::Taunt: return Make<TauntAction>(owner, skill, key);
            case ActionFamily::ChangeToStance:
                // Three rows share this family, so the name decides. The last branch has no test
                // of its own and takes every name but the first two; a fourth stance row would get
                // stance3 and 50 until it has a test. The views point at string literals, which
                // last for the whole program, so they stay valid however long the action lives.
                return registration.name == "ChangeToStance1"   ? Make<ChangeToStanceAction>(owner, skill, key, std::wstring_view(L"default"), 48)
                       : registration.name == "ChangeToStance2" ? Make<ChangeToStanceAction>(owner, skill, key, std::wstring_view(L"stance2"), 49)
                                                                : Make<ChangeToStanceAction>(owner, skill, key, std::wstring_view(L"stance3"), 50);
            case ActionFamily::DetonateMines: return Make<DetonateMinesAction>(owner, skill, key);
            case ActionFamily::FrenzyMelee: return Make<FrenzyMeleeAction>(owner, skill, key);
            case ActionFamily::SandSpitter: return Make<SandSpitterProjectileAction>(owner, skill, key);
            case ActionFamily::SeaWitchWave: return Make<MonsterSpellProjectileAction>(owner, skill, key, MonsterSpellProjectileAction::Kind::SeaWitchWave);
            case ActionFamily::SkeletonFire: return Make<MonsterSpellProjectileAction>(owner, skill, key, MonsterSpellProjectileAction::Kind::SkeletonFire);
            case ActionFamily::SkeletonCold: return Make<MonsterSpellProjectileAction>(owner, skill, key, MonsterSpellProjectileAction::Kind::SkeletonCold);
            case ActionFamily::SkeletonLightning: return Make<MonsterSpellProjectileAction>(owner, skill, key, MonsterSpellProjectileAction::Kind::SkeletonLightning);
            case ActionFamily::MinionProjectile: return Make<MonsterSpellProjectileAction>(owner, skill, key, MonsterSpellProjectileAction::Kind::Minion);
            // Besides the key, the flag is the one difference in how the two spits are built.
            // BossSpray and BossSummon below follow the same pattern.
            case ActionFamily::RootSpiderSpit: return Make<SpitProjectileAction>(owner, skill, key, false);
            case ActionFamily::InsectSpawnerSpit: return Make<SpitProjectileAction>(owner, skill, key, true);
            case ActionFamily::BossSpray: return Make<BossVolleyAction>(owner, skill, key, false);
            case ActionFamily::BossSummon: return Make<BossVolleyAction>(owner, skill, key, true);
            case ActionFamily::DemonFemaleProjectile: return Make<DemonFemaleProjectileAction>(owner, skill, key);
            case ActionFamily::DetonateDead: return Make<DetonateDeadAction>(owner, skill, key);
            }
            // Each family used in the table has a case above, so no present row gets here. A row
            // whose family has no case would still be given a factory, but one that returns null,
            // the same answer as a failed allocation.
            return nullptr;
        }

        // Expands the indices 0 to N - 1 into one function pointer each, so element i of the
        // result is the factory generated from row i. The sequence parameter is unnamed because
        // only its type matters: it lets the compiler deduce I.
        template <std::size_t... I>
        constexpr std::array<ActionFactory, sizeof...(I)> MakeFactories(std::index_sequence<I...>)
        {
            return {&Factory<I>...};
        }
        // Naming every Factory here is what instantiates them all. The order is that of the table,
        // which makes one index valid in both arrays.
        constexpr std::array<ActionFactory, 132> kFactories = MakeFactories(std::make_index_sequence<132>());

        // The registration whose factory a registration uses: Melee's for Puncture.
        constexpr std::size_t FactoryIndexOf(std::size_t index)
        {
            const ActionRegistration& registration = kRegistrations[index];
            if (registration.name != "Puncture")
                return index;
            // The kind has to match as well as the name, or the ranged Puncture would be given the
            // melee class. Counting rows from 0, row 130 (kind 1) finds row 124 and row 131 (kind
            // 2) finds row 125.
            for (std::size_t i = 0; i < kRegistrations.size(); ++i)
                if (kRegistrations[i].name == "Melee" && kRegistrations[i].kind == registration.kind)
                    return i;
            // Reached when no Melee row has the same kind. The row then uses its own factory,
            // which still carries Melee's key through KeyOf.
            return index;
        }
    }

    // A view of the constexpr table and not a copy; the table lives as long as the program, so the
    // span stays valid. It lists what can be registered and does not depend on RegisterActions
    // having run.
    std::span<const ActionRegistration> GetActionRegistrations() { return kRegistrations; }

    void RegisterActions()
    {
        // Each row is passed under its own name and kind even where its key or factory is
        // borrowed: Emerge2 is registered as Emerge2 but builds actions with the key of Emerge.
        // The five 32-bit words of registered hold 160 flags, so 132 rows fit, and a table of more
        // than 160 rows would need another word.
        RegisterEachOnce(registered, kRegistrations.size(),
                         [](std::size_t i) { RegisterActionFactory(kRegistrations[i].name, kFactories[FactoryIndexOf(i)], kRegistrations[i].kind); });
    }

    // Clears the flags alone; factories already handed to the registry are not withdrawn here.
    // With every bit at 0, the next RegisterActions sees each row as not yet registered.
    void Testing::ResetActionRegistrations() { registered.fill(0); }
}
