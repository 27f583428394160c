// The registrations of the skill classes, skill costs, the melee base and the melee skills built on
// it (strikes, Cleave, Sweep).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <typeinfo>

#include "actions/action_registry.h"
#include "actions/arc_action.h"
#include "actions/area_skill_actions.h"
#include "actions/boss_skill_actions.h"
#include "actions/buff_skill_actions.h"
#include "actions/frost_wall_action.h"
#include "actions/leap_actions.h"
#include "actions/shield_charge_action.h"
#include "actions/ground_slam_action.h"
#include "actions/hook_action.h"
#include "actions/register_actions.h"
#include "actions/spell_defaults_action.h"
#include "actions/small_skill_actions.h"
#include "actions/spell_projectiles.h"
#include "actions/strike_actions.h"
#include "actions/weapon_projectiles.h"
#include "animation/components/animation_controller.h"
#include "data/granted_effect_tables.h"
#include "stats/stat_overlay.h"
#include "game/components/chest.h"
#include "game/components/stats.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

using Actions::HashName;

namespace MeleeSkillTests
{
    using SkillTest::kBothHandsRow;
    using SkillTest::kMainOnlyRow;
    using SkillTest::kSpellRow;
    using SkillTest::kSweepRow;

    // Only the id is filled in and the rest of the event keeps its defaults, so a test drives an
    // action purely by the hashed name, such as "contact", "begin" or "end".
    Animation::MetadataEvent Event(std::string_view name)
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName(name);
        return event;
    }

    class MeleeSkills : public SkillTest::SkillFixture
    {
    };

    // A null action gives false rather than a crash, because dynamic_cast passes null through. A
    // class derived from T also counts, so a table row that names a base class would accept its
    // subclasses too.
    template <typename T>
    bool Is(const Actions::Action* action)
    {
        return dynamic_cast<const T*>(action) != nullptr;
    }

    TEST_F(MeleeSkills, EachNameBuiltHereCreatesItsClassWithItsKeyAndTheListedRestTakeTheSpellDefaults)
    {
        Hero({50, 50});
        // An exact count, so adding or removing a factory means changing this number along with
        // the tables below.
        EXPECT_EQ(Actions::RegisteredFactoryCount(), 256u);
        // The weapons go into the fake before the factory runs, because some names pick their
        // class from the item classes in hand. The pair stays in the fake after the call, so later
        // code sees the last pair used. The skill row is the same for every name; what differs
        // between calls is the name and the weapons.
        const auto create = [&](const char* name, std::pair<int, int> weapons = {37, 38}) {
            fake.weapons = weapons;
            return Actions::CreateActionForSkill(HashName(name), &context, Skill(kSpellRow));
        };
        const struct
        {
            const char* name;
            // A pointer to one instantiation of Is, which lets rows that expect unrelated classes
            // sit in one table.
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
            {"ZombieBossExtract", &Is<Actions::ZombieBossExtractAction>}, {"QuorlBossTravel", &Is<Actions::BossTravelAction>},
            {"Dance", &Is<Actions::DanceAction>},                  {"ArcticBreath", &Is<Actions::ArcticBreathAction>},
            {"MineFreeze", &Is<Actions::MineFreezeAction>},        {"ReviveSkeleton", &Is<Actions::ReviveSkeletonAction>},
            {"RaiseSkeleton", &Is<Actions::RaiseSkeletonAction>},  {"SummonWaterElementals", &Is<Actions::RaiseSkeletonAction>},
            {"ShadowProjectiles", &Is<Actions::ShadowProjectilesAction>},
            {"IceShield", &Is<Actions::IceShieldAction>},          {"Discharge", &Is<Actions::DischargeAction>},
            {"FrostWall", &Is<Actions::FrostWallAction>},          {"FlickerStrike", &Is<Actions::FlickerStrikeAction>},
            {"ShieldCharge", &Is<Actions::ShieldChargeAction>},    {"LeapSlam", &Is<Actions::LeapSlamAction>},
            {"BladeFlurry", &Is<Actions::BladeFlurryAction>},      {"Arc", &Is<Actions::ArcAction>},
            {"MorwickHook", &Is<Actions::HookAction>},
        };
        for (const auto& c : classes)
        {
            auto action = create(c.name);
            // This has to stop the test on null, since the next two lines dereference the action:
            // typeid on a null pointer's object throws.
            ASSERT_NE(action, nullptr) << c.name;
            EXPECT_TRUE(c.is(action.get())) << c.name << " made " << typeid(*action).name();
            EXPECT_EQ(action->actionKey, HashName(c.name)) << c.name;
        }
        // The ranged variants of the plain attack, with the bow in the main hand.
        for (const char* name : {"Melee", "ElementalHit", "Puncture", "Frenzy"})
        {
            // 14 in the first place is the bow and stands for the main hand. With the default pair
            // 37, 38 the same names "Melee" and "ElementalHit" gave WeaponAttackAction in the
            // table above, so the weapon alone decides between the two classes.
            auto ranged = create(name, {14, 38});
            EXPECT_TRUE(Is<Actions::NamedWeaponProjectileAction>(ranged.get())) << name;
        }
        // Puncture is checked apart from the loop because its key is not the hash of its own name.
        // An action looked up by that key is therefore indistinguishable from a plain Melee.
        EXPECT_EQ(create("Puncture", {14, 38})->actionKey, HashName("Melee"));
        auto meleePuncture = create("Puncture");
        EXPECT_TRUE(Is<Actions::WeaponAttackAction>(meleePuncture.get()));
        EXPECT_EQ(meleePuncture->actionKey, HashName("Melee")) << "both variants of Puncture carry Melee's key";

        // The names whose class is the spell's defaults.
        std::set<std::string_view> defaults;
        // The set is gathered from the registrations themselves instead of from a fixed list, so a
        // newly registered name that falls back to the spell defaults shows up without anyone
        // adding it here. A name registered under several kinds is entered once. The set holds
        // views, not copies, so the names' storage must last until the comparison.
        for (const Actions::ActionRegistration& registration : Actions::GetActionRegistrations())
        {
            // Registrations of kind 2 are built with the bow, the others with the melee pair, so
            // that each is created with weapons that suit its variant.
            fake.weapons = registration.kind == 2 ? std::pair{14, 38} : std::pair{37, 38};
            auto action = Actions::CreateActionForSkill(HashName(registration.name), &context, Skill(kSpellRow));
            if (Is<Actions::DefaultSpellAction>(action.get()))
                defaults.insert(registration.name);
        }
        const std::set<std::string_view> expected{
            "BelrekClaimSoldierMinions", "BloodChieftainSummonMonkeys", "BloodRage", "DetonateDead", "EnduringCry", "FireWeapon",
            "ImmortalCall",
            "MassEndurance", "MassFrenzy", "MassPower",
            "RaiseZombie",
            "SarnethSummonBloodElementals",
            "SpawnInsect", "SummonSpawn", "TotemTaunt"
        };
        // Set equality fails in both directions: for a name that newly takes the defaults and for
        // one that has gained a class of its own. Either change means editing the list above.
        EXPECT_EQ(defaults, expected);
        // The ground traps: their own area and animation.
        for (const auto& [name, animation] : {std::pair{"TrapGroundFire", 21}, std::pair{"TrapGroundPoison", 16}})
        {
            // Both traps get the same stat 216 of 50 and must report the same radius of 22, so the
            // name changes nothing but the animation type.
            auto trap = Actions::CreateActionForSkill(HashName(name), &context, Skill(kSpellRow, {{216, 50}}));
            auto* ground = dynamic_cast<Actions::GroundTrapAction*>(trap.get());
            ASSERT_NE(ground, nullptr) << name;
            EXPECT_EQ(ground->GetAreaRadius(), 22) << name;
            EXPECT_EQ(ground->GetAnimationType(), animation) << name;
        }
    }

    TEST_F(MeleeSkills, CostsComeFromManaOrLifeAndOnlyWhenEnforced)
    {
        Game::GameObject& hero = Hero({50, 50});
        // Life 30 and mana 0, so a mana cost of even 1 cannot be met, while a cost taken from life
        // can be tested at its exact limit of 30.
        ActorTest::ActionWorld::SetLife(hero, 30, 0);
        EXPECT_TRUE(Actions::CanPayCost(context, 1000, false)) << "costs not enforced";
        // Paying reports success although the mana is 0, because nothing is charged while costs
        // are not enforced. The next two lines confirm that neither pool moved.
        EXPECT_TRUE(Actions::PayCost(context, 1000, false));
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetManaPool().GetCurrent(), 0);
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetCurrentLife(), 30);

        // From here on costs are enforced, and the same empty mana pool that let a cost of 1000
        // through now refuses a cost of 1.
        context.costsApply = 1;
        EXPECT_FALSE(Actions::CanPayCost(context, 1, false)) << "no mana";
        EXPECT_TRUE(Actions::PayCost(context, 0, false)) << "a cost of 0 touches no pool";
        ActorTest::ActionWorld::SetStat(hero, 869, 1);
        EXPECT_TRUE(Actions::CanPayCost(context, 30, false)) << "stat 869 takes the cost from life; equal life is enough";
        EXPECT_FALSE(Actions::CanPayCost(context, 31, false));
        // The two checks above must come first, since this line really spends the life: 30 - 30
        // leaves 0. Paying may therefore take the last point, in keeping with the check that
        // accepts equal life.
        EXPECT_TRUE(Actions::PayCost(context, 30, false));
        EXPECT_EQ(ActorTest::ActionWorld::LifeOf(hero).GetCurrentLife(), 0);

        // A granted skill whose source object is gone strikes with (38, 38).
        auto overlay = std::make_unique<Stats::StatOverlay>();
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        Game::Components::ActorSkill granted(1, Data::GetRow(kSpellRow, table), {}, std::move(overlay), 37, 38, 0x1234, 0);
        // Confirms that the skill remembers its granting object, 0x1234. Without that id the next
        // check would run an ordinary skill and say nothing about a lost source.
        ASSERT_EQ(granted.GetGrantingObjectId(), 0x1234u);
        EXPECT_EQ(Actions::GetWeaponItemClasses(&granted, context), (std::pair<std::int32_t, std::int32_t>{38, 38}));
        fake.weapons = {14, 21};
        // With no skill at all the classes come from the context, which here means the pair just
        // put into the fake.
        EXPECT_EQ(Actions::GetWeaponItemClasses(nullptr, context), (std::pair<std::int32_t, std::int32_t>{14, 21}));
    }

    // A melee class whose contact records its target.
    class Swinger : public Actions::MeleeAction
    {
    public:
        using MeleeAction::MeleeAction;
        // Start goes straight to the hand swing, so the tests below exercise the base's choice of
        // hand, time, seed and follow-up target without any skill of their own on top.
        void Start() override { StartHandSwing(); }
        // A contact without a target is recorded as 0 instead of being skipped, so the length of
        // the list is the number of contacts.
        void OnContact(const Animation::AnimationEvent&) override { targets.push_back(GetTarget() != nullptr ? GetTarget()->GetId() : 0); }
        std::vector<std::uint32_t> targets;
    };

    TEST_F(MeleeSkills, SwingsChooseTheirHandTimeAndSeed)
    {
        Hero({50, 50});
        {
            // Stat 224 is the number of further uses and stat 329 the main hand's swing time in
            // milliseconds: 800 becomes the 0.8 seconds expected below.
            Swinger once(&context, Skill(kSpellRow, {{224, 0}, {329, 800}}), 1);
            Game::GameObject& enemy = Enemy({53, 50});
            once.SetTarget(&enemy);
            once.sequence = 7;
            once.Start();
            once.HandleAnimationEvent(Event("contact"));
            // Completion is what consumes a use. With none remaining it ends the action instead of
            // starting a second swing, hence one entry in played and one end.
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
        // Stat 330 is the off hand's time, and stat 297 speeds up the main hand alone. The main
        // swing takes 1.0 / (1 + 100 / 100) = 0.5 seconds, while the off-hand swing keeps its full
        // 0.6.
        Swinger both(&context, Skill(kBothHandsRow, {{224, 3}, {329, 1000}, {330, 600}, {297, 100}}), 1);
        both.sequence = 4;
        both.Start();
        // Start plays the first swing and each completion the next, so three completions bring the
        // total to four. The sum of sequence and counter runs 4, 5, 6: even picks the main hand
        // (type 1), odd the off hand (type 2). The remaining uses fall from 3 to 2 after the first
        // swing, which gives the second its seed of 6.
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
        // Sequence 1 with a counter of 0 is odd, which would pick the off hand if both were
        // allowed. The true below therefore comes from the row, and bothOdd shows the opposite
        // result with the same weapons and sequence.
        mainOnly.sequence = 1;
        EXPECT_TRUE(mainOnly.ChooseMainHand());
        Swinger bothOdd(&context, Skill(kBothHandsRow), 1);
        bothOdd.sequence = 1;
        EXPECT_FALSE(bothOdd.ChooseMainHand());
        fake.weapons = {10, 38};
        // The sum is still odd, so alternation asks for the off hand; class 38 there rules it out
        // and the main hand is used again.
        EXPECT_TRUE(bothOdd.ChooseMainHand());
        fake.weapons = {27, 11};
        EXPECT_FALSE(bothOdd.ChooseMainHand()) << "only the off hand allowed";
    }

    TEST_F(MeleeSkills, AFollowUpSwingTurnsToTheBestEnemyInReach)
    {
        Hero({50, 50});
        // Range 30, owner size 0: r = 33. Tile rows are 23 sub-tiles: (50, 30) is met before (50, 75).
        const auto secondTarget = [&](Game::GameObject* first) {
            // One further use gives two swings: Start makes the first at the given target, and the
            // completion makes the second, which does the searching. A new Swinger on each call
            // means that the hits counted in one case do not carry over to the next.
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
        // Rows follow from y / 23: 30 is in row 1 and 75 in row 3, so e is met first and p second.
        // Here p sits on the previous point, at distance 0, while e is 45 away from it. Being
        // nearer is enough for p to win although it was already struck once.
        EXPECT_EQ(secondTarget(&p).first, &p) << "met later, the previous target is nearer its own point and replaces the unhit enemy";
        // The two enemies swap places by way of (150, 150), so neither is put on a cell the other
        // still holds. Now p is met first and e second, which tests the other reason for replacing
        // a candidate: fewer hits, even though p is the one on the previous point.
        p.GetPositioned().PlaceAtCell(0, {150, 150});
        e.GetPositioned().PlaceAtCell(0, {50, 75});
        p.GetPositioned().PlaceAtCell(0, {50, 30});
        EXPECT_EQ(secondTarget(&p).first, &e) << "met later, an enemy hit fewer times replaces the previous target";

        // Both are moved far outside the reach of 33, leaving the edge enemy as the one candidate
        // for the cases that follow.
        p.GetPositioned().PlaceAtCell(0, {150, 150});
        e.GetPositioned().PlaceAtCell(0, {150, 160});
        Game::GameObject& edge = Enemy({83, 50});
        EXPECT_EQ(secondTarget(nullptr).first, &edge) << "exactly r + size away is in reach";
        // One sub-tile further, 34 from the owner, is out of reach. The pair of results shows that
        // the limit itself is included.
        edge.GetPositioned().PlaceAtCell(0, {84, 50});
        const auto [none, point] = secondTarget(nullptr);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(point, (Utility::Point{83, 50})) << "with no enemy the swing goes to the previous point";
        // At 20 sub-tiles the enemy is well in reach again, so the wall between it and the owner
        // is the one thing that can rule it out.
        edge.GetPositioned().PlaceAtCell(0, {70, 50});
        Wall({60, 50}, 1);
        EXPECT_EQ(secondTarget(nullptr).first, nullptr) << "behind a layer-1 sub-tile of value 0";
        // The sub-tile is raised to 15 again and the enemy taken away, so that the null below is
        // due to the chest and not to the wall.
        Wall({60, 50}, 1, 15);
        Chest({70, 52});
        edge.GetPositioned().PlaceAtCell(0, {150, 170});
        EXPECT_EQ(secondTarget(nullptr).first, nullptr) << "a chest is never a follow-up target";
    }

    TEST_F(MeleeSkills, TheHostileTestsFormsDifferOnlyWhereTheyShould)
    {
        Game::GameObject& hero = Hero({50, 50});
        Game::GameObject& chest = Chest({60, 60});
        // This object has Life but neither Actor nor Chest, the combination on which the area and
        // line forms disagree.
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
        // Stat 339 marks the enemy as deployed, which the full form refuses and the area form
        // ignores.
        ActorTest::ActionWorld::SetStat(enemy, 339, 1);
        EXPECT_FALSE(Actions::PassesHostileTest(enemy, 1, TargetForm::Full)) << "deployed";
        EXPECT_TRUE(Actions::PassesHostileTest(enemy, 1, TargetForm::Area)) << "the area form has no deployed step";
        // Stat 339 is still set, but the area form has just let that pass, so the refusal here
        // comes from stat 889.
        ActorTest::ActionWorld::SetStat(enemy, 889, 1);
        EXPECT_FALSE(Actions::PassesHostileTest(enemy, 1, TargetForm::Area));

        Swinger swing(&context, Skill(kSpellRow), 1);
        // One action is retargeted three times, so nothing but the target changes between the
        // checks. What it asks for is a Life component above 0 on something other than the owner;
        // an Actor is not required.
        swing.SetTarget(&lifeOnly);
        EXPECT_TRUE(swing.CanPerform()) << "no Actor is fine while its Life is above 0";
        swing.SetTarget(&chest);
        EXPECT_FALSE(swing.CanPerform()) << "a target without a Life component";
        swing.SetTarget(&hero);
        EXPECT_FALSE(swing.CanPerform()) << "the owner itself";
    }
}

namespace MeleeSkillTests
{
    // Records its predictions.
    class Strike : public Actions::StrikeAction
    {
    public:
        using StrikeAction::StrikeAction;
        // Replaces the base's reaction instead of adding to it, so a predicted hit leaves an id in
        // the list and nothing else.
        void OnPredictedHit(Game::GameObject& target) override { predicted.push_back(target.GetId()); }
        std::vector<std::uint32_t> predicted;
    };

    TEST_F(MeleeSkills, StrikesHitWithinTheirToleranceAndSearchTheLineOtherwise)
    {
        Hero({50, 50});
        // Range 5, minimum range 3; hits always predicted (stat 701 skips the evasion roll).
        const auto skill = Skill(kSpellRow, {{333, 5}, {331, 3}, {329, 500}, {701, 1}, {702, 1}});
        Game::GameObject& target = Enemy({50, 66});
        // Guards the set-up: the two cases below depend on the gap being exactly 15, that is range
        // 5 + 10. The cells are 16 apart, one more than the gap between their footprints.
        ASSERT_EQ(Utility::GetFootprintGap({50, 50}, {50, 66}, 0, 0), 15) << "gap = range + 10";
        for (std::uint8_t flags : {0, 1})
        {
            Strike strike(&context, skill, HashName("DoubleStrike"), Actions::StrikeAction::Kind::DoubleStrike);
            // Bit 0 decides the tolerance and must be set before Start, which settles the target.
            // Clear, it allows a gap of 5 + 10 = 15, so this target is kept. Set, it allows 5 + 1
            // = 6, and the target is dropped at once.
            strike.flags = flags;
            strike.SetTarget(&target);
            strike.targetPosition = {50, 66};
            strike.Start();
            EXPECT_EQ(strike.GetTarget(), flags == 0 ? &target : nullptr) << int(flags);
            // Emptied after Start so that the count below covers the contact event alone.
            fake.applied.clear();
            strike.HandleAnimationEvent(Event("contact"));
            EXPECT_EQ(fake.applied.size(), flags == 0 ? 1u : 0u) << "bit 0 set: within range + 1 only";
            EXPECT_EQ(fake.released.back(), 0) << "the use's results are released either way";
        }
        // Nearer than the minimum range: the line search runs; a wall (layer 1 below 2) ends it.
        target.GetPositioned().PlaceAtCell(0, {50, 52});
        Game::GameObject& totem = w.Make(L"Metadata/Totem", L"Positioned { blocking = true }\nStats { }\nLife { }");
        ActorTest::ActionWorld::SetStat(totem, 248, 5);
        ActorTest::ActionWorld::SetLife(totem, 5);
        totem.GetPositioned().PlaceAtCell(0, {56, 50});
        totem.GetPositioned().SetBlocking();
        Strike near(&context, skill, HashName("DoubleStrike"), Actions::StrikeAction::Kind::DoubleStrike);
        near.SetTarget(&target);
        near.targetPosition = {60, 50};
        near.Start();
        EXPECT_EQ(near.GetTarget(), &totem) << "the line search finds an object without an Actor";
        // A single entry, for the totem: the prediction is made for the target that the search
        // settled on, not for the one first given.
        EXPECT_EQ(near.predicted, std::vector<std::uint32_t>{totem.GetId()});
        // The wall stands between the owner at x = 50 and the totem at x = 56, so the search ends
        // before reaching it. No target is set on this strike, which leaves the line as its only
        // way to find one.
        Wall({53, 50}, 1, 1);
        Strike walled(&context, skill, HashName("DoubleStrike"), Actions::StrikeAction::Kind::DoubleStrike);
        walled.targetPosition = {60, 50};
        walled.Start();
        EXPECT_EQ(walled.GetTarget(), nullptr);
    }

    TEST_F(MeleeSkills, DualStrikePredictsAHitWhenOnlyTheOffHandHits)
    {
        Hero({50, 50});
        Game::GameObject& target = Enemy({51, 50});
        // The main hand meets an evasion it can hardly beat; the off hand skips the evasion roll.
        ActorTest::ActionWorld::SetStat(target, 287, 100000);
        // Stat 702 is given without 701, so the off hand alone skips the evasion roll. Stats 297
        // and 298 are the two hands' speed bonuses, used for the time factor at the end.
        Strike dual(&context, Skill(kSpellRow, {{333, 5}, {702, 1}, {297, 50}, {298, 51}}), HashName("DualStrike"), Actions::StrikeAction::Kind::DualStrike);
        dual.SetTarget(&target);
        // The evasion roll's entropy starts from the sequence and the target's id: a sequence
        // whose entropy stays below 100 with the 5 per cent a hopeless attacker adds.
        while (Game::Components::MinimalStandardRoll(static_cast<std::int32_t>(dual.sequence + target.GetId() * 436u)) >= 95)
            ++dual.sequence;
        dual.Start();
        EXPECT_FALSE(dual.mainHandPredicted);
        EXPECT_TRUE(dual.offHandPredicted);
        // One prediction for the whole strike, although the two hands are rolled separately and
        // disagree.
        EXPECT_EQ(dual.predicted, std::vector<std::uint32_t>{target.GetId()});
        // 101 / 2 is cut to 50, so the factor is 1 / (1 + 0.50). Averaging in floating point would
        // give 1 / 1.505 and fail.
        EXPECT_FLOAT_EQ(dual.GetAttackTimeFactor(), 1.0f / 1.5f) << "(50 + 51) / 2 in integers";
    }

    TEST_F(MeleeSkills, LightningStrikeLaunchesItsSlashFromSubIdTen)
    {
        Game::GameObject& hero = Hero({50, 50});
        // The first aim lies 30 sub-tiles away, beyond the slash's 20, so it shows the shortening.
        // The second is the owner's own cell and gives no direction to follow.
        for (Utility::Point aim : {Utility::Point{50, 80}, Utility::Point{50, 50}})
        {
            // The mark is cleared on each held action before the fake lets go of them, and the
            // list is emptied so that front() and back() below refer to this pass alone.
            for (auto& held : fake.registered)
                held->registered = 0;
            fake.registered.clear();
            Strike strike(&context, Skill(kSpellRow, {{333, 5}, {176, 4}, {329, 500}, {218, 3}}), HashName("LightningStrike"),
                          Actions::StrikeAction::Kind::LightningStrike);
            // A later use of the strike: its own counter and uses have moved on.
            strike.remainingUses = 1;
            // The counter, the uses and the sequence get distinct values so the checks can tell
            // what the slash takes over. The sequence of 9 carries across; the uses of 1 and the
            // counter of 5 must not.
            strike.eventCounter = 5;
            strike.sequence = 9;
            strike.targetPosition = aim;
            strike.Start();
            strike.HandleAnimationEvent(Event("contact"));
            ASSERT_FALSE(fake.registered.empty());
            // The slash is the first action registered by the contact, and the controllers of its
            // projectiles come after it. That order is why front() is read here and back() further
            // down.
            auto* slash = dynamic_cast<Actions::LightningStrikeProjectileAction*>(fake.registered.front().get());
            ASSERT_NE(slash, nullptr);
            EXPECT_EQ(slash->subId, 10);
            EXPECT_EQ(slash->sequence, 9);
            EXPECT_EQ(slash->actionKey, HashName("LightingStrikeProjectile"));
            EXPECT_EQ(slash->remainingUses, 3) << "a new action's uses, from stat 218";
            // Stat 176 is 4, so the slash reaches 4 x 5 = 20 from (50, 50) towards +y and stops at
            // (50, 70), short of the aim at (50, 80).
            if (aim.y == 80)
                EXPECT_EQ(slash->targetPosition, (Utility::Point{50, 70})) << "stat 176 x 5 sub-tiles towards the point";
            else
            {
                // Aimed at the owner itself the slash kept that point, which the launch turns 60
                // units by the first draw of MT19937 seeded with sub id 10 x 8723 + sequence 9 x
                // 2351 + chain count 0 x 4671 + remaining uses 3 x 6175 + owner id x 3255.
                std::mt19937 draw(10u * 8723u + 9u * 2351u + 0u * 4671u + 3u * 6175u + hero.GetId() * 3255u);
                // 2.3283064e-10 is 1 / 2^32, which scales the 32-bit draw to a fraction of a turn
                // before it becomes radians.
                const float a = static_cast<float>(draw()) * 2.3283064e-10f * 6.28318f;
                // Sine goes to x and cosine to y, so an angle of 0 would give (50, 110). The casts
                // cut the offset towards zero before 50 is added; rounding the sum instead would
                // be off by one for some angles.
                EXPECT_EQ(slash->targetPosition, (Utility::Point{50 + static_cast<int>(std::sin(a) * 60.0f), 50 + static_cast<int>(std::cos(a) * 60.0f)}));
            }
            EXPECT_GE(fake.registered.size(), 2u) << "the slash flies";
            // Its projectiles' hits are keyed by a new action's counter 0.
            auto* flying = dynamic_cast<Actions::LightningStrikeProjectileAction*>(fake.registered.back().get());
            ASSERT_NE(flying, nullptr);
            EXPECT_EQ(flying->eventCounter, 0);
            EXPECT_EQ(flying->remainingUses, 3);
        }
    }

    class Swing : public Actions::AreaSwingAction
    {
    public:
        using AreaSwingAction::AreaSwingAction;
        // The id is noted before the base applies the hit, so the list gives the order in which
        // the swing reaches its objects.
        void ApplyHit(const HitRecord& record) override
        {
            hits.push_back(record.objectId);
            AreaSwingAction::ApplyHit(record);
        }
        std::vector<std::uint32_t> hits;
    };

    TEST_F(MeleeSkills, CleaveAndSweepStrikeTheirAreaInTheOrderTheWeaponPasses)
    {
        Hero({50, 50});
        // R = (100 x 20 + 2000) / 100 = 40.
        const auto skill = Skill(kSweepRow, {{216, 100}, {329, 1000}, {701, 1}});
        std::vector<Game::GameObject*> enemies;
        // Five columns from x = 30 to 70 and five rows from y = 52 to 64. The farthest corner is
        // about 24 from the owner, well inside the radius of 40, and all stand on the +y side that
        // Cleave faces. The limit on the number of hits is thus the one thing that can leave any
        // out.
        for (int i = 0; i < 25; ++i)
            enemies.push_back(&Enemy({30 + (i % 5) * 10, 52 + (i / 5) * 3}));
        Swing cleave(&context, skill, HashName("Cleave"), Actions::AreaSwingAction::Kind::Cleave);
        EXPECT_EQ(cleave.GetAreaRadius(), 40);
        cleave.targetPosition = {50, 90};
        cleave.Start();
        // Cleave gathers its objects at "begin", whereas Sweep below does so at "contact"; sending
        // the other name would not stand for the same step.
        cleave.HandleAnimationEvent(Event("begin"));
        EXPECT_EQ(cleave.hitCount, 20u) << "the first 20 met in cell order";
        Swing sweep(&context, skill, HashName("Sweep"), Actions::AreaSwingAction::Kind::Sweep);
        sweep.Start();
        sweep.HandleAnimationEvent(Event("contact"));
        EXPECT_EQ(sweep.hitCount, 25u) << "Sweep keeps up to 30";
        EXPECT_EQ(fake.played.back().type, 14);
        // Stat 329 is 1000 and would give a full second, so 0.6 shows that Sweep does not take its
        // time from the weapon.
        EXPECT_FLOAT_EQ(fake.played.back().value, 0.6f) << "the active-skill row's time";
        // The crowd is moved out of the radius, each enemy to a cell of its own, so that the
        // counts below concern just the four objects placed next.
        for (std::size_t i = 0; i < enemies.size(); ++i)
            enemies[i]->GetPositioned().PlaceAtCell(0, {150 + static_cast<int>(i % 5), 150 + static_cast<int>(i / 5)});

        // Abeam is in the arc, just behind is not; straight ahead waits for 0.15 x factor.
        // Facing +y, the keys run from +x (first) to -x (last).
        Game::GameObject& abeam = Enemy({40, 50});
        // No reference is kept, since this one must not be struck: four objects are placed and
        // three records are expected.
        Enemy({60, 49});
        Game::GameObject& ahead = Enemy({50, 70});
        Game::GameObject& chest = Chest({55, 60});
        Swing arc(&context, Skill(kSweepRow, {{247, 1}, {297, 50}, {298, 51}, {329, 1000}, {330, 1000}}), HashName("Cleave"), Actions::AreaSwingAction::Kind::Cleave);
        EXPECT_FLOAT_EQ(arc.GetAttackTimeFactor(), 1.0f / 1.5f);
        arc.targetPosition = {50, 90};
        arc.Start();
        // (1000 + 1000) x 0.0005 is 1 second, and the factor of 1 / 1.5 brings it to about 0.667.
        EXPECT_FLOAT_EQ(fake.played.back().value, 1.0f / 1.5f) << "(329 + 330) x 0.0005 seconds, both weapons' factor";
        arc.HandleAnimationEvent(Event("begin"));
        ASSERT_EQ(arc.hitCount, 3u) << "abeam, ahead and the unopened chest";
        const float factor = arc.GetAttackTimeFactor();
        // The times are multiplied by the factor because a faster swing passes each key sooner.
        // The two updates add up to 0.149 + 0.002 = 0.151, just either side of the 0.15 at which
        // the weapon points straight ahead.
        arc.Update(0.149f * factor);
        EXPECT_EQ(std::count(arc.hits.begin(), arc.hits.end(), ahead.GetId()), 0);
        arc.Update(0.002f * factor);
        EXPECT_EQ(std::count(arc.hits.begin(), arc.hits.end(), ahead.GetId()), 1) << "key 0 passes at 0.15 x factor";
        EXPECT_EQ(std::count(arc.hits.begin(), arc.hits.end(), chest.GetId()), 1) << "the chest lies before it";
        EXPECT_EQ(std::count(arc.hits.begin(), arc.hits.end(), abeam.GetId()), 0) << "abeam on the far side comes last";
        // "end" applies the rest and the use's results; the next swing's ConsumeUse advances again.
        arc.remainingUses = 1;
        const std::uint8_t counter = arc.eventCounter;
        arc.HandleAnimationEvent(Event("end"));
        arc.OnAnimationComplete();
        EXPECT_EQ(arc.eventCounter, counter + 2);
        const int ends = fake.ends;
        arc.OnAnimationComplete();
        EXPECT_EQ(fake.ends, ends + 1) << "remaining uses 0 ends after the swing";

        // The sweep's angle: 300 degrees in 0.3 seconds.
        Swing timed(&context, skill, HashName("Sweep"), Actions::AreaSwingAction::Kind::Sweep);
        // The records are filled in by hand, without Start or an event, so hitCount has to agree
        // with them. 300 degrees in 0.3 seconds is about 17.45 radians a second: after 0.3 seconds
        // the sweep has passed 5.236, beyond 5.2 but short of 6.283.
        timed.hitCount = 2;
        timed.records[0] = {1, 5.2f};
        timed.records[1] = {2, 6.283f};
        timed.Update(0.3f);
        EXPECT_EQ(timed.hits, std::vector<std::uint32_t>{1});
        // At 0.35 seconds the angle is about 6.11, still below the second key. The last update
        // brings it to 0.361 seconds and about 6.30, which passes it.
        timed.Update(0.05f);
        EXPECT_EQ(timed.hits.size(), 1u);
        timed.Update(0.011f);
        EXPECT_EQ(timed.hits.size(), 2u) << "2 pi after 0.36 seconds";
    }
}
