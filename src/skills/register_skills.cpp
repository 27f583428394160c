/*
 * Holds one fixed table that ties a skill id and variant to a factory function, and feeds it entry
 * by entry to a registry. A factory is an instantiation of Make that has its class and action key
 * built in, so it needs no data of its own at run time. RegisterSkills walks the table through
 * RegisterEachOnce, with the words in registered recording which entries are done. The registrar
 * pointer decides where an entry goes, and the Testing functions change that pointer and those
 * words.
 */
#include "skills/register_skills.h"

#include <array>
#include <cstdint>
#include <new>

#include "actions/arc_action.h"
#include "actions/area_actions.h"
#include "actions/area_skill_actions.h"
#include "actions/boss_skill_actions.h"
#include "actions/buff_skill_actions.h"
#include "actions/frost_wall_action.h"
#include "actions/hook_action.h"
#include "actions/leap_actions.h"
#include "actions/melee_action.h"
#include "actions/rain_of_arrows_action.h"
#include "actions/shield_charge_action.h"
#include "actions/small_skill_actions.h"
#include "actions/spell_defaults_action.h"
#include "actions/spell_projectiles.h"
#include "actions/strike_actions.h"
#include "actions/trap_actions.h"
#include "actions/weapon_projectiles.h"
#include "skills/area_spells.h"
#include "skills/beam_spells.h"
#include "skills/boss_laser.h"
#include "skills/bow_projectiles.h"
#include "skills/buff_effects.h"
#include "skills/cast_effect_spells.h"
#include "skills/curses.h"
#include "skills/dance.h"
#include "skills/glacial_hammer.h"
#include "skills/hook.h"
#include "skills/melee_strikes.h"
#include "skills/monster_effects.h"
#include "skills/one_shot_effects.h"
#include "skills/rain_of_arrows.h"
#include "skills/shield_charge.h"
#include "skills/spell_projectiles.h"
#include "skills/timed_effects.h"
#include "skills/traps.h"
#include "skills/travel_effects.h"
#include "utility/hash_name.h"

namespace Skills
{
    namespace
    {
        using Actions::ActorContext;
        using Actions::SkillPtr;

        // Null when the memory cannot be had; a throwing constructor gives the memory back and the
        // exception passes on.
        template <typename T, std::uint16_t Key, auto... Extra>
        Actions::Action* Make(ActorContext* owner, const SkillPtr& skill)
        {
            // The class, key and extra arguments are fixed at compile time, so &Make<...> is a
            // plain function pointer that fits the table. Extra is empty for most rows; it carries
            // the Kind for the shared action classes, so "ScavengerThrowFire" becomes T(owner,
            // skill, K("ScavengerThrowFire"), Missile::ScavengerFire). ShockNova needs none
            // because its constructor passes the Kind on itself. The caller gets a raw owning
            // pointer and has to test it for null.
            return new (std::nothrow) T(owner, skill, Key, Extra...);
        }

        // The results are template arguments of Make, so the hash must be computable at compile
        // time. A row's id and the name given to K are written separately and nothing compares
        // them: a slip in one still compiles and gives the action another key. Where ids share a
        // class, as "EnduringCry" and "TotemTaunt" share Warcry, the key is all that differs in
        // the constructor call.
        constexpr std::uint16_t K(std::string_view name) { return Actions::HashName(name); }

        using Missile = Actions::MonsterProjectileAction::Kind;
        using Spray = Actions::PiercingSprayAction::Kind;

        // The ids whose client shows nothing of its own are registered with their action class:
        // "SummonSpawn" (the spell defaults) and the three monster missiles.
        constexpr std::array<SkillRegistration, 87> kRegistrations{{
            {"LeapSlam", &Make<LeapSlam, K("LeapSlam")>, 0},
            {"ZombieBossExtract", &Make<ZombieBossExtract, K("ZombieBossExtract")>, 0},
            {"BloodRage", &Make<BloodRage, K("BloodRage")>, 0},
            {"ColdSnap", &Make<ColdSnap, K("ColdSnap")>, 0},
            {"EnduringCry", &Make<Warcry, K("EnduringCry")>, 0},
            {"FlickerStrike", &Make<FlickerStrike, K("FlickerStrike")>, 0},
            {"IceNova", &Make<IceNova, K("IceNova")>, 0},
            {"IceSpear", &Make<IceSpear, K("IceSpear")>, 0},
            {"PoisonArrow", &Make<PoisonArrow, K("PoisonArrow")>, 0},
            {"RaiseSpectre", &Make<RaiseSpectre, K("RaiseSpectre")>, 0},
            {"ShieldCharge", &Make<ShieldCharge, K("ShieldCharge")>, 0},
            {"InfernalBlow", &Make<InfernalBlow, K("InfernalBlow")>, 0},
            {"GlacialHammer", &Make<GlacialHammer, K("GlacialHammer")>, 0},
            {"FrostWall", &Make<FrostWall, K("FrostWall")>, 0},
            {"FreezingPulse", &Make<FreezingPulse, K("FreezingPulse")>, 0},
            {"ShockNova", &Make<ShockNova, K("ShockNova")>, 0},
            {"ViperStrike", &Make<ViperStrike, K("ViperStrike")>, 0},
            {"PhaseRun", &Make<PhaseRun, K("PhaseRun")>, 0},
            {"FuseArrow", &Make<FuseArrow, K("FuseArrow")>, 0},
            {"QuorlBossExplosion", &Make<QuorlBossExplosion, K("QuorlBossExplosion")>, 0},
            {"QuorlBossLaser", &Make<QuorlBossLaser, K("QuorlBossLaser")>, 0},
            {"QuorlBossTravel", &Make<QuorlBossTravel, K("QuorlBossTravel")>, 0},
            {"QuorlBossRocks", &Make<QuorlBossRocks, K("QuorlBossRocks")>, 0},
            {"TemporalChains", &Make<TemporalChains, K("TemporalChains")>, 0},
            {"ElementalWeakness", &Make<ElementalWeakness, K("ElementalWeakness")>, 0},
            {"FireWeakness", &Make<FireWeakness, K("FireWeakness")>, 0},
            {"ColdWeakness", &Make<ColdWeakness, K("ColdWeakness")>, 0},
            {"LightningWeakness", &Make<LightningWeakness, K("LightningWeakness")>, 0},
            {"DrainEssence", &Make<DrainEssence, K("DrainEssence")>, 0},
            {"Punishment", &Make<Punishment, K("Punishment")>, 0},
            {"Enfeeble", &Make<Enfeeble, K("Enfeeble")>, 0},
            {"CriticalWeakness", &Make<CriticalWeakness, K("CriticalWeakness")>, 0},
            {"ProjectileWeakness", &Make<ProjectileWeakness, K("ProjectileWeakness")>, 0},
            {"Vulnerability", &Make<Vulnerability, K("Vulnerability")>, 0},
            {"LightningWarp", &Make<LightningWarp, K("LightningWarp")>, 0},
            {"RaiseSkeleton", &Make<RaiseSkeleton, K("RaiseSkeleton")>, 0},
            {"HeavyStrike", &Make<HeavyStrike, K("HeavyStrike")>, 0},
            {"ConversionStrike", &Make<ConversionStrike, K("ConversionStrike")>, 0},
            {"RainOfArrows", &Make<RainOfArrows, K("RainOfArrows")>, 0},
            {"FireStorm", &Make<FireStorm, K("FireStorm")>, 0},
            {"ImmortalCall", &Make<ImmortalCall, K("ImmortalCall")>, 0},
            {"Discharge", &Make<Discharge, K("Discharge")>, 0},
            {"LightningStrike", &Make<LightningStrike, K("LightningStrike")>, 0},
            {"LightningShield", &Make<LightningShield, K("LightningShield")>, 0},
            {"FireShield", &Make<FireShield, K("FireShield")>, 0},
            {"PowerShot", &Make<PowerShot, K("PowerShot")>, 0},
            {"LightningArrow", &Make<LightningArrow, K("LightningArrow")>, 0},
            {"RighteousFire", &Make<RighteousFire, K("RighteousFire")>, 0},
            {"BurningArrow", &Make<BurningArrow, K("BurningArrow")>, 0},
            {"TotemEarthquake", &Make<TotemEarthquake, K("TotemEarthquake")>, 0},
            {"MineFreeze", &Make<MineFreeze, K("MineFreeze")>, 0},
            {"TrapGroundFire", &Make<TrapGroundFire, K("TrapGroundFire")>, 0},
            {"TrapGroundPoison", &Make<TrapGroundPoison, K("TrapGroundPoison")>, 0},
            {"TotemTaunt", &Make<Warcry, K("TotemTaunt")>, 0},
            {"TrapBeartrap", &Make<TrapBeartrap, K("TrapBeartrap")>, 0},
            {"TrapConvert", &Make<TrapConvert, K("TrapConvert")>, 0},
            {"SummonSpawn", &Make<Actions::DefaultSpellAction, K("SummonSpawn")>, 0},
            {"ShadowProjectiles", &Make<ShadowProjectiles, K("ShadowProjectiles")>, 0},
            {"ReviveSkeleton", &Make<ReviveSkeleton, K("ReviveSkeleton")>, 0},
            {"ScavengerThrowFire", &Make<Actions::MonsterProjectileAction, K("ScavengerThrowFire"), Missile::ScavengerFire>, 0},
            {"PortalEscape", &Make<PortalEscape, K("PortalEscape")>, 0},
            {"IceShot", &Make<IceShot, K("IceShot")>, 0},
            {"Arc", &Make<Arc, K("Arc")>, 0},
            {"IceShield", &Make<IceShield, K("IceShield")>, 0},
            {"TotemFireSpray", &Make<Actions::PiercingSprayAction, K("TotemFireSpray"), Spray::FireSpray>, 0},
            {"ArcticBreath", &Make<ArcticBreath, K("ArcticBreath")>, 0},
            {"MorwickHook", &Make<MorwickHook, K("MorwickHook")>, 0},
            {"TotemConsumeCorpse", &Make<TotemConsumeCorpse, K("TotemConsumeCorpse")>, 0},
            {"Fireball", &Make<Fireball, K("Fireball")>, 0},
            {"SuicideExplosion", &Make<SuicideExplosion, K("SuicideExplosion")>, 0},
            {"StatueSpearThrow", &Make<Actions::MonsterProjectileAction, K("StatueSpearThrow"), Missile::StatueSpear>, 0},
            {"MonsterProjectileWeapon", &Make<MonsterProjectileWeapon, K("MonsterProjectileWeapon")>, 0},
            {"BallLightning", &Make<BallLightning, K("BallLightning")>, 0},
            {"SarnethFireForm", &Make<SarnethFireForm, K("SarnethFireForm")>, 0},
            {"SarnethIceForm", &Make<SarnethIceForm, K("SarnethIceForm")>, 0},
            {"Cleave", &Make<Cleave, K("Cleave")>, 0},
            {"DoubleStrike", &Make<DoubleStrike, K("DoubleStrike")>, 0},
            {"DualStrike", &Make<DualStrike, K("DualStrike")>, 0},
            {"Sweep", &Make<Sweep, K("Sweep")>, 0},
            {"BladeFlurry", &Make<BladeFlurry, K("BladeFlurry")>, 0},
            {"Dance", &Make<Dance, K("Dance")>, 0},
            {"Spark", &Make<Spark, K("Spark")>, 0},
            {"Melee", &Make<RangedAttack, K("Melee")>, Actions::RangedVariant},
            {"Frenzy", &Make<RangedFrenzy, K("Frenzy")>, Actions::RangedVariant},
            {"ElementalHit", &Make<RangedAttack, K("ElementalHit")>, Actions::RangedVariant},
            // Both Puncture classes carry the key of "Melee".
            {"Puncture", &Make<Puncture, K("Melee")>, Actions::MeleeVariant},
            {"Puncture", &Make<RangedPuncture, K("Melee")>, Actions::RangedVariant},
        }};

        // Registration n owns bit (n - 1) mod 32 of word (n - 1) div 32.
        std::array<std::uint32_t, 3> registered{};
        // While this is null, entries go to Actions::RegisterActionFactory. Like the flag words,
        // it has a constant initial value, so both are ready before any dynamic initialisation
        // runs.
        Testing::Registrar registrar = nullptr;
    }

    // The span views a constant with static storage, so it stays valid for the whole run and reads
    // the same whether or not RegisterSkills has been called. "Puncture" appears twice, so a
    // lookup needs the name and the kind together; that pair is unique in the table.
    std::span<const SkillRegistration> GetSkillRegistrations() { return kRegistrations; }

    // After a complete run all 87 flags are set, and a further call registers nothing. If the 40th
    // entry throws, the 39 before it keep their flags and the next call takes up again with the
    // 40th. The names handed over are views of string literals, so they stay valid however long a
    // registry keeps them.
    void RegisterSkills()
    {
        // i counts from 0, so the last entry, i = 86, uses bit 86 mod 32 = 22 of word 2. Three
        // words suffice for 96 entries; a longer table needs a larger registered array as well.
        // The count passed here comes from the table, so it follows a new row by itself.
        Actions::RegisterEachOnce(registered, kRegistrations.size(), [](std::size_t i) {
            const SkillRegistration& entry = kRegistrations[i];
            if (registrar != nullptr)
                registrar(entry.name, entry.factory, entry.kind);
            else
                Actions::RegisterActionFactory(entry.name, entry.factory, entry.kind);
        });
    }

    // Clears only the flags: entries already in the action registry are not taken out, and a
    // registrar set earlier stays in force. The next RegisterSkills submits the whole table again
    // to whichever destination is current.
    void Testing::ResetSkillRegistrations() { registered.fill(0); }
    // Changes the destination without registering anything. Entries whose flags are already set
    // are not sent to the new registrar, so to capture the whole table, reset the flags before
    // calling RegisterSkills.
    void Testing::SetSkillRegistrar(Registrar replacement) { registrar = replacement; }
}
