// The registrations of the skill classes, skill costs, the melee base and the melee skills built on
// it (strikes, Cleave, Sweep).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <typeinfo>

#include "actions/action_registry.h"
#include "actions/area_skill_actions.h"
#include "actions/ground_slam_action.h"
#include "actions/register_actions.h"
#include "actions/skills/skill_classes.h"
#include "actions/spell_projectiles.h"
#include "actions/strike_actions.h"
#include "actions/weapon_projectiles.h"
#include "animation/animation_controller.h"
#include "data/granted_effect_tables.h"
#include "stats/stat_overlay.h"
#include "game/components/chest.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

using Actions::HashName;

namespace
{
    using SkillTest::kBothHandsRow;
    using SkillTest::kMainOnlyRow;
    using SkillTest::kSpellRow;
    using SkillTest::kSweepRow;

    Animation::AnimationEvent Event(std::string_view name)
    {
        Animation::AnimationEvent event;
        event.id = Animation::HashEventName(name);
        return event;
    }

    class MeleeSkills : public SkillTest::SkillFixture
    {
    };

    template <typename T>
    bool Is(const Actions::Action* action)
    {
        return dynamic_cast<const T*>(action) != nullptr;
    }

    TEST_F(MeleeSkills, EachNameBuiltHereCreatesItsClassWithItsKeyAndTheRestAreListedStandIns)
    {
        Hero({50, 50});
        EXPECT_EQ(Actions::RegisteredFactoryCount(), 256u);
        const auto create = [&](const char* name, std::pair<int, int> weapons = {37, 38}) {
            fake.weapons = weapons;
            return Actions::CreateActionForSkill(HashName(name), &context, Skill(kSpellRow));
        };
        const struct
        {
            const char* name;
            bool (*is)(const Actions::Action*);
        } classes[] = {
            {"DoubleStrike", &Is<Actions::StrikeAction>},          {"DualStrike", &Is<Actions::StrikeAction>},
            {"GlacialHammer", &Is<Actions::StrikeAction>},         {"LightningStrike", &Is<Actions::StrikeAction>},
            {"Cleave", &Is<Actions::AreaSwingAction>},             {"Sweep", &Is<Actions::AreaSwingAction>},
            {"Backstab", &Is<Actions::WeaponAttackAction>},        {"InfernalBlow", &Is<Actions::WeaponAttackAction>},
            {"Melee", &Is<Actions::WeaponAttackAction>},           {"ElementalHit", &Is<Actions::WeaponAttackAction>},
            {"PoisonArrow", &Is<Actions::NamedWeaponProjectileAction>}, {"BurningArrow", &Is<Actions::NamedWeaponProjectileAction>},
            {"PowerShot", &Is<Actions::NamedWeaponProjectileAction>},   {"MonsterProjectileWeapon", &Is<Actions::MonsterProjectileAction>},
            {"ScavengerThrowFire", &Is<Actions::MonsterProjectileAction>}, {"StatueSpearThrow", &Is<Actions::MonsterProjectileAction>},
            {"Fireball", &Is<Actions::FireballAction>},            {"BallLightning", &Is<Actions::BallLightningAction>},
            {"Spark", &Is<Actions::SparkAction>},                  {"IceSpear", &Is<Actions::IceSpearAction>},
            {"FreezingPulse", &Is<Actions::PiercingSprayAction>},  {"TotemFireSpray", &Is<Actions::PiercingSprayAction>},
            {"RaiseSpectre", &Is<Actions::RaiseSpectreAction>},    {"IceNova", &Is<Actions::IceNovaAction>},
            {"ColdSnap", &Is<Actions::NovaAction>},                {"TotemEarthquake", &Is<Actions::NovaAction>},
            {"LightningWarp", &Is<Actions::LightningWarpAction>},  {"PortalEscape", &Is<Actions::PortalEscapeAction>},
            {"GroundSlam", &Is<Actions::GroundSlamAction>},
        };
        for (const auto& c : classes)
        {
            auto action = create(c.name);
            ASSERT_NE(action, nullptr) << c.name;
            EXPECT_TRUE(c.is(action.get())) << c.name << " made " << typeid(*action).name();
            EXPECT_EQ(action->actionKey, HashName(c.name)) << c.name;
        }
        // The ranged variants of the plain attack, with the bow in the main hand.
        for (const char* name : {"Melee", "ElementalHit", "Puncture", "Frenzy"})
        {
            auto ranged = create(name, {14, 38});
            EXPECT_TRUE(Is<Actions::NamedWeaponProjectileAction>(ranged.get())) << name;
        }
        EXPECT_EQ(create("Puncture", {14, 38})->actionKey, HashName("Melee"));
        auto meleePuncture = create("Puncture");
        EXPECT_TRUE(Is<Actions::WeaponAttackAction>(meleePuncture.get()));
        EXPECT_EQ(meleePuncture->actionKey, HashName("Melee")) << "both variants of Puncture carry Melee's key";

        // The names whose classes come with later work.
        std::set<std::string_view> standIns;
        for (const Actions::ActionRegistration& registration : Actions::GetActionRegistrations())
        {
            fake.weapons = registration.kind == 2 ? std::pair{14, 38} : std::pair{37, 38};
            auto action = Actions::CreateActionForSkill(HashName(registration.name), &context, Skill(kSpellRow));
            if (Is<Actions::SkillMeleeStandIn>(action.get()) || Is<Actions::SkillProjectileStandIn>(action.get()) ||
                Is<Actions::SkillSpellStandIn>(action.get()) || Is<Actions::SkillBehaviourStandIn>(action.get()))
                standIns.insert(registration.name);
        }
        const std::set<std::string_view> expected{
            "ArcticBreath", "Arc", "BelrekClaimSoldierMinions", "BladeFlurry", "BloodChieftainSummonMonkeys", "BloodRage", "CastAuraAccuracyAndCrit",
            "CastAuraArmour", "CastAuraColdDamage", "CastAuraDamage", "CastAuraElementalResistances", "CastAuraEnergyShield", "CastAuraEvasion",
            "CastAuraFireDamage", "CastAuraLifeRegen", "CastAuraLightningDamage", "CastAuraManaRegen", "CastAuraSpeed", "ChangeToStance1",
            "ChangeToStance2", "ChangeToStance3", "DamageInfusion", "Dance", "DetonateDead", "DetonateMines", "Discharge", "EnduringCry",
            "FireWeapon", "FlickerStrike", "Frenzy", "FrostWall", "IceShield", "Ignite", "ImmortalCall", "InsectSpawnerSpit", "LeapSlam", "LightningThorns",
            "MassEndurance", "MassFrenzy", "MassPower", "MineFreeze", "MorwickHook", "QuorlBossSpray", "QuorlBossSummon", "QuorlBossTravel",
            "QuorlMinionProjectile", "RaiseSkeleton", "RaiseSpawnLegion", "RaiseZombie", "RangedDemonFemaleProjectile", "ReviveSkeleton",
            "RootSpiderSpit", "SandSpitterProjectile", "SarnethSummonBloodElementals", "SeaWitchWave", "ShadowProjectiles", "ShieldCharge",
            "SkeletonProjectileCold", "SkeletonProjectileFire", "SkeletonProjectileLightning", "SpawnInsect", "SummonSpawn", "SummonWaterElementals",
            "Taunt", "TotemAuraLifeRegen", "TotemTaunt", "TownPortal", "TrapGroundFire", "TrapGroundPoison", "WashedUp", "ZombieBossExtract"};
        EXPECT_EQ(standIns, expected);
    }

    TEST_F(MeleeSkills, CostsComeFromManaOrLifeAndOnlyWhenEnforced)
    {
        Game::GameObject& hero = Hero({50, 50});
        ActorTest::ActionWorld::SetLife(hero, 30, 0);
        EXPECT_TRUE(Actions::CanPayCost(context, 1000, false)) << "costs not enforced";
        EXPECT_TRUE(Actions::PayCost(context, 1000, false));
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetManaPool().GetCurrent(), 0);
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetCurrentLife(), 30);

        context.costsApply = 1;
        EXPECT_FALSE(Actions::CanPayCost(context, 1, false)) << "no mana";
        EXPECT_TRUE(Actions::PayCost(context, 0, false)) << "a cost of 0 touches no pool";
        ActorTest::ActionWorld::SetStat(hero, 869, 1);
        EXPECT_TRUE(Actions::CanPayCost(context, 30, false)) << "stat 869 takes the cost from life; equal life is enough";
        EXPECT_FALSE(Actions::CanPayCost(context, 31, false));
        EXPECT_TRUE(Actions::PayCost(context, 30, false));
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetCurrentLife(), 0);

        // A granted skill whose source object is gone strikes with (38, 38).
        auto overlay = std::make_unique<Stats::StatOverlay>();
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        Game::Components::ActorSkill granted(1, Data::GetRow(kSpellRow, table), {}, std::move(overlay), 37, 38, 0x1234, 0);
        ASSERT_EQ(granted.GetGrantingObjectId(), 0x1234u);
        EXPECT_EQ(Actions::GetWeaponItemClasses(&granted, context), (std::pair<std::int32_t, std::int32_t>{38, 38}));
        fake.weapons = {14, 21};
        EXPECT_EQ(Actions::GetWeaponItemClasses(nullptr, context), (std::pair<std::int32_t, std::int32_t>{14, 21}));
    }

    // A melee class whose contact records its target.
    class Swinger : public Actions::MeleeAction
    {
    public:
        using MeleeAction::MeleeAction;
        void Start() override { StartHandSwing(); }
        void OnContact(const Animation::AnimationEvent&) override { targets.push_back(GetTarget() != nullptr ? GetTarget()->GetId() : 0); }
        std::vector<std::uint32_t> targets;
    };

    TEST_F(MeleeSkills, SwingsChooseTheirHandTimeAndSeed)
    {
        Hero({50, 50});
        {
            Swinger once(&context, Skill(kSpellRow, {{224, 0}, {329, 800}}), 1);
            Game::GameObject& enemy = Enemy({53, 50});
            once.SetTarget(&enemy);
            once.sequence = 7;
            once.Start();
            once.HandleAnimationEvent(Event("contact"));
            once.OnAnimationComplete();
            EXPECT_EQ(once.targets, std::vector<std::uint32_t>{enemy.GetId()}) << "the first swing keeps its target";
            EXPECT_EQ(fake.ends, 1) << "a use count of 0 gives one swing";
            ASSERT_EQ(fake.played.size(), 1u);
            EXPECT_EQ(fake.played[0].type, 1);
            EXPECT_FLOAT_EQ(fake.played[0].value, 0.8f);
            EXPECT_EQ(fake.played[0].seedOrVariant, 7u) << "seed = sequence + remaining uses";
        }
        // Both hands allowed (item classes 10 and 11): the hands alternate with sequence + counter.
        fake.weapons = {10, 11};
        fake.played.clear();
        Swinger both(&context, Skill(kBothHandsRow, {{224, 3}, {329, 1000}, {330, 600}, {297, 100}}), 1);
        both.sequence = 4;
        both.Start();
        for (int swing = 0; swing < 3; ++swing)
            both.OnAnimationComplete();
        ASSERT_EQ(fake.played.size(), 4u);
        EXPECT_EQ(fake.played[0].type, 1);
        EXPECT_FLOAT_EQ(fake.played[0].value, 0.5f) << "stat 297 at 100 halves a main-hand swing";
        EXPECT_EQ(fake.played[1].type, 2);
        EXPECT_FLOAT_EQ(fake.played[1].value, 0.6f);
        EXPECT_EQ(fake.played[2].type, 1);
        EXPECT_EQ(fake.played[1].seedOrVariant, 4u + 2u) << "sequence + remaining uses";
        // Type 7 keeps the main hand; an off hand of class 27 or 38 is never chosen.
        Swinger mainOnly(&context, Skill(kMainOnlyRow), 1);
        mainOnly.sequence = 1;
        EXPECT_TRUE(mainOnly.ChooseMainHand());
        Swinger bothOdd(&context, Skill(kBothHandsRow), 1);
        bothOdd.sequence = 1;
        EXPECT_FALSE(bothOdd.ChooseMainHand());
        fake.weapons = {10, 38};
        EXPECT_TRUE(bothOdd.ChooseMainHand());
        fake.weapons = {27, 11};
        EXPECT_FALSE(bothOdd.ChooseMainHand()) << "only the off hand allowed";
    }

    TEST_F(MeleeSkills, AFollowUpSwingTurnsToTheBestEnemyInReach)
    {
        Hero({50, 50});
        // Range 30, owner size 0: r = 33. Tile rows are 23 sub-tiles: (50, 30) is met before (50, 75).
        const auto secondTarget = [&](Game::GameObject* first) {
            Swinger swing(&context, Skill(kSpellRow, {{224, 1}, {333, 30}, {329, 100}}), 1);
            swing.SetTarget(first);
            if (first != nullptr)
                swing.targetPosition = first->GetPositioned().GetCell();
            else
                swing.targetPosition = {83, 50};
            swing.Start();
            swing.OnAnimationComplete();
            return std::pair{swing.GetTarget(), swing.targetPosition};
        };
        Game::GameObject& p = Enemy({50, 75});
        Game::GameObject& e = Enemy({50, 30});
        EXPECT_EQ(secondTarget(&p).first, &p) << "met later, the previous target is nearer its own point and replaces the unhit enemy";
        p.GetPositioned().PlaceAtCell(0, {150, 150});
        e.GetPositioned().PlaceAtCell(0, {50, 75});
        p.GetPositioned().PlaceAtCell(0, {50, 30});
        EXPECT_EQ(secondTarget(&p).first, &e) << "met later, an enemy hit fewer times replaces the previous target";

        p.GetPositioned().PlaceAtCell(0, {150, 150});
        e.GetPositioned().PlaceAtCell(0, {150, 160});
        Game::GameObject& edge = Enemy({83, 50});
        EXPECT_EQ(secondTarget(nullptr).first, &edge) << "exactly r + size away is in reach";
        edge.GetPositioned().PlaceAtCell(0, {84, 50});
        const auto [none, point] = secondTarget(nullptr);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(point, (Utility::Point{83, 50})) << "with no enemy the swing goes to the previous point";
        edge.GetPositioned().PlaceAtCell(0, {70, 50});
        Wall({60, 50}, 1);
        EXPECT_EQ(secondTarget(nullptr).first, nullptr) << "behind a layer-1 sub-tile of value 0";
        Wall({60, 50}, 1, 15);
        Chest({70, 52});
        edge.GetPositioned().PlaceAtCell(0, {150, 170});
        EXPECT_EQ(secondTarget(nullptr).first, nullptr) << "a chest is never a follow-up target";
    }

    TEST_F(MeleeSkills, TheHostileTestsFormsDifferOnlyWhereTheyShould)
    {
        Game::GameObject& hero = Hero({50, 50});
        Game::GameObject& chest = Chest({60, 60});
        Game::GameObject& lifeOnly = w.Make(L"Metadata/Totem", L"Positioned { }\nStats { }\nLife { }");
        ActorTest::ActionWorld::SetStat(lifeOnly, 248, 5);
        ActorTest::ActionWorld::SetLife(lifeOnly, 5);
        Game::GameObject& enemy = Enemy({52, 50});
        using Actions::TargetForm;
        EXPECT_FALSE(Actions::PassesHostileTest(chest, 1, TargetForm::Full)) << "a chest is never a follow-up target";
        EXPECT_TRUE(Actions::PassesHostileTest(chest, 1, TargetForm::Area));
        EXPECT_TRUE(Actions::PassesHostileTest(chest, 1, TargetForm::Line));
        EXPECT_FALSE(Actions::PassesHostileTest(lifeOnly, 1, TargetForm::Area)) << "no Actor and no Chest";
        EXPECT_TRUE(Actions::PassesHostileTest(lifeOnly, 1, TargetForm::Line)) << "the line form's team step lets it pass";
        ActorTest::ActionWorld::SetStat(enemy, 339, 1);
        EXPECT_FALSE(Actions::PassesHostileTest(enemy, 1, TargetForm::Full)) << "deployed";
        EXPECT_TRUE(Actions::PassesHostileTest(enemy, 1, TargetForm::Area)) << "the area form has no deployed step";
        ActorTest::ActionWorld::SetStat(enemy, 889, 1);
        EXPECT_FALSE(Actions::PassesHostileTest(enemy, 1, TargetForm::Area));

        Swinger swing(&context, Skill(kSpellRow), 1);
        swing.SetTarget(&lifeOnly);
        EXPECT_TRUE(swing.CanPerform()) << "no Actor is fine while its Life is above 0";
        swing.SetTarget(&chest);
        EXPECT_FALSE(swing.CanPerform()) << "a target without a Life component";
        swing.SetTarget(&hero);
        EXPECT_FALSE(swing.CanPerform()) << "the owner itself";
    }
}
