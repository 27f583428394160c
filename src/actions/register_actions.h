#pragma once
// Fills the action registry with the program's action classes: the behaviours, the curses and the
// logic classes of the skills. Called once at start-up, before the skill classes register theirs.

#include <cstdint>
#include <span>
#include <string_view>

namespace Actions
{
    // Each registration runs once, guarded by its own flag; a registration that throws keeps its
    // flag clear, so a later call retries exactly the ones that did not complete.
    void RegisterActions();

    // The class family a registration builds.
    enum class ActionFamily : std::uint8_t
    {
        DoNothing,
        Move,
        Emerge,
        Emerge2,
        Emerge3,
        Flee,
        BeThrown,
        Revive,
        Arm,
        Interaction,
        BasicMelee,
        GroundSlam,
        BasicRanged,
        Curse,
        FireForm,
        IceForm,
        SuicideExplosion,
        TotemConsumeCorpse,
        SkillSpell,
        LineCheckedSpell,
        Infusion,
        TrapGroundFire,
        TrapGroundPoison,
        TrapBeartrap,
        TrapConvert,
        // The classes of the skills built on the melee and projectile bases.
        BurningArrow,
        PoisonArrow,
        PowerShot,
        FrenzyRanged,
        MonsterProjectileWeapon,
        ScavengerThrowFire,
        StatueSpearThrow,
        Fireball,
        BallLightning,
        Spark,
        IceSpear,
        FreezingPulse,
        TotemFireSpray,
        RaiseSpectre,
        DoubleStrike,
        DualStrike,
        GlacialHammer,
        LightningStrike,
        Cleave,
        Sweep,
        IceNova,
        ColdSnap,
        TotemEarthquake,
        LightningWarp,
        PortalEscape,
        // The classes of the skills of the second lot.
        ZombieBossExtract,
        BossTravel,
        Dance,
        ArcticBreath,
        MineFreeze,
        ReviveSkeleton,
        RaiseSkeleton,
        ShadowProjectiles,
        IceShield,
        Discharge,
        FrostWall,
        FlickerStrike,
        ShieldCharge,
        LeapSlam,
        BladeFlurry,
        Arc,
        Hook,
        // The auras, the monster behaviours and the monster projectiles.
        Aura,
        WashedUp,
        RaiseSpawnLegion,
        TownPortal,
        Taunt,
        ChangeToStance,
        DetonateMines,
        FrenzyMelee,
        SandSpitter,
        SeaWitchWave,
        SkeletonFire,
        SkeletonCold,
        SkeletonLightning,
        MinionProjectile,
        RootSpiderSpit,
        InsectSpawnerSpit,
        BossSpray,
        BossSummon,
        DemonFemaleProjectile,
        DetonateDead,
    };

    struct ActionRegistration
    {
        std::string_view name;
        ActionFamily family;
        int kind;
    };
    // The registrations in their order (132).
    std::span<const ActionRegistration> GetActionRegistrations();

    namespace Testing
    {
        // Clears the one-shot flags, so that the next RegisterActions registers everything again.
        void ResetActionRegistrations();
    }
}
