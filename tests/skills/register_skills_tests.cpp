/*
 * Checks that the skill registration table, loaded into the action registry beside the action
 * registrations, gives each id and variant the right class. The tests read the table for its size
 * and order, then call RegisterSkills and build actions through the registry's factory lookup to
 * compare exact type and action id. A replacement registrar that records names and can throw shows
 * that an interrupted registration goes on from the failed row. This state outlives a single test,
 * so the fixture resets it before each one and takes the replacement registrar out afterwards.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "actions/action_registry.h"
#include "actions/area_actions.h"
#include "actions/behaviours.h"
#include "actions/leap_actions.h"
#include "actions/melee_action.h"
#include "actions/register_actions.h"
#include "actions/spell_defaults_action.h"
#include "actions/monster_behaviours.h"
#include "actions/monster_projectiles.h"
#include "actions/small_skill_actions.h"
#include "actions/spell_projectiles.h"
#include "actions/weapon_projectiles.h"
#include "skill_world.h"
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
#include "skills/register_skills.h"
#include "skills/shield_charge.h"
#include "skills/spell_projectiles.h"
#include "skills/timed_effects.h"
#include "skills/traps.h"
#include "skills/travel_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        // The hero is made in the constructor because the factories are handed the fixture's
        // context, which Hero fills. No test calls RegisterSkills through the fixture: each does
        // so itself, at the point where it wants the registry to change.
        class RegisterSkillsTest : public SkillsFixture
        {
        protected:
            RegisterSkillsTest()
            {
                Hero({40, 40});
                // RegisterSkills does nothing once it has completed, as the last test shows, so
                // without this reset a test would depend on which tests ran before it in the same
                // process.
                Skills::Testing::ResetSkillRegistrations();
            }
            // Runs after each test, also when an assertion ended it early. A recording registrar
            // left in place would make a later RegisterSkills add to the call list instead of
            // filling the registry.
            ~RegisterSkillsTest() override { Skills::Testing::SetSkillRegistrar(nullptr); }

            // Goes the way of a real lookup: the name is hashed to its key, and key and variant
            // pick the factory. An unknown pair gives null instead of a crash, so callers must
            // check the result before they look at its type. What comes back depends on the moment
            // of the call: before RegisterSkills it is the class of the action registrations,
            // afterwards the one the skill table may have put there.
            std::unique_ptr<Actions::Action> Build(std::string_view name, std::uint8_t variant)
            {
                const Actions::ActionFactory factory = Actions::FindActionFactory(Actions::HashName(name), variant);
                return factory != nullptr ? std::unique_ptr<Actions::Action>(factory(&context, Skill())) : nullptr;
            }
        };

        // Calls seen by the replacement registrar; it throws once at `failAt`.
        std::vector<std::string> calls;
        // Zero-based index of the call that fails, counted from the last calls.clear(); -1 means
        // no failure. It lives outside the fixture, like the list above, because the registrar is
        // a plain function and has no object to keep state in.
        int failAt = -1;
        void RecordingRegistrar(std::string_view name, Actions::ActionFactory, int)
        {
            // The name is stored before the check, so the failing call is in the list as well.
            // With failAt 5 the sixth call brings the size to 6, which equals 5 + 1, and throws.
            calls.emplace_back(name);
            if (failAt >= 0 && static_cast<int>(calls.size()) == failAt + 1)
            {
                // Must be cleared before the throw: a retry that starts from an emptied list would
                // otherwise fail again at its own sixth call.
                failAt = -1;
                throw std::runtime_error("registration failed");
            }
        }

        TEST_F(RegisterSkillsTest, EightySevenRegistrationsOfEightySixIdsFillTheRegistry)
        {
            const auto registrations = Skills::GetSkillRegistrations();
            ASSERT_EQ(registrations.size(), 87u);
            std::set<std::string_view> ids;
            for (const auto& entry : registrations)
                ids.insert(entry.name);
            // One less than the rows, because Puncture has two: one for its melee variant and one
            // for its ranged variant, each with its own class.
            EXPECT_EQ(ids.size(), 86u);
            EXPECT_EQ(registrations.front().name, "LeapSlam");
            // The fixed positions pin the order of the table, which a set of names cannot show.
            // The order matters to the retry test below, which expects FlickerStrike at index 5.
            EXPECT_EQ(registrations[23].name, "TemporalChains");
            EXPECT_EQ(registrations[33].name, "Vulnerability");
            EXPECT_EQ(registrations[85].kind, Actions::MeleeVariant);
            EXPECT_EQ(registrations[86].kind, Actions::RangedVariant);

            Skills::RegisterSkills();
            // Two variants for each of the 144 keys counted below. An id registered for one
            // variant only, with nothing from the action registrations to fill the other, would
            // make this number odd or too small.
            EXPECT_EQ(Actions::RegisteredFactoryCount(), 288u);
            // The keys of both tables go into one set, since some ids stand in both, such as Melee
            // and SummonSpawn, and must count once.
            std::set<std::uint16_t> keys;
            for (const auto& entry : Actions::GetActionRegistrations())
                keys.insert(Actions::HashName(entry.name));
            for (const auto& entry : registrations)
                keys.insert(Actions::HashName(entry.name));
            EXPECT_EQ(keys.size(), 144u);
        }

        // Every row of the skill class table: the id's key and each variant its kind names build
        // the row's class, carrying the row's action id; what the table leaves to the action
        // registrations stays theirs.
        TEST_F(RegisterSkillsTest, EachIdAndVariantBuildsItsClass)
        {
            Skills::RegisterSkills();
            struct Row
            {
                std::string_view name;
                // 0 stands for both variants, 1 for melee only and 2 for ranged only. This is not
                // the variant number passed to Build, where 0 is melee and 1 is ranged.
                int kind;
                // The id the built action must carry. It differs from the name in the two Puncture
                // rows, which build actions that carry the id of Melee.
                std::string_view actionKey;
                // A pointer, because std::type_info cannot be copied. The objects typeid refers to
                // live until the program ends.
                const std::type_info* type;
            };
            const Row rows[] = {
                {"LeapSlam", 0, "LeapSlam", &typeid(Skills::LeapSlam)},
                {"ZombieBossExtract", 0, "ZombieBossExtract", &typeid(Skills::ZombieBossExtract)},
                {"BloodRage", 0, "BloodRage", &typeid(Skills::BloodRage)},
                {"ColdSnap", 0, "ColdSnap", &typeid(Skills::ColdSnap)},
                {"EnduringCry", 0, "EnduringCry", &typeid(Skills::Warcry)},
                {"FlickerStrike", 0, "FlickerStrike", &typeid(Skills::FlickerStrike)},
                {"IceNova", 0, "IceNova", &typeid(Skills::IceNova)},
                {"IceSpear", 0, "IceSpear", &typeid(Skills::IceSpear)},
                {"PoisonArrow", 0, "PoisonArrow", &typeid(Skills::PoisonArrow)},
                {"RaiseSpectre", 0, "RaiseSpectre", &typeid(Skills::RaiseSpectre)},
                {"ShieldCharge", 0, "ShieldCharge", &typeid(Skills::ShieldCharge)},
                {"InfernalBlow", 0, "InfernalBlow", &typeid(Skills::InfernalBlow)},
                {"GlacialHammer", 0, "GlacialHammer", &typeid(Skills::GlacialHammer)},
                {"FrostWall", 0, "FrostWall", &typeid(Skills::FrostWall)},
                {"FreezingPulse", 0, "FreezingPulse", &typeid(Skills::FreezingPulse)},
                {"ShockNova", 0, "ShockNova", &typeid(Skills::ShockNova)},
                {"ViperStrike", 0, "ViperStrike", &typeid(Skills::ViperStrike)},
                {"PhaseRun", 0, "PhaseRun", &typeid(Skills::PhaseRun)},
                {"FuseArrow", 0, "FuseArrow", &typeid(Skills::FuseArrow)},
                {"QuorlBossExplosion", 0, "QuorlBossExplosion", &typeid(Skills::QuorlBossExplosion)},
                {"QuorlBossLaser", 0, "QuorlBossLaser", &typeid(Skills::QuorlBossLaser)},
                {"QuorlBossTravel", 0, "QuorlBossTravel", &typeid(Skills::QuorlBossTravel)},
                {"QuorlBossRocks", 0, "QuorlBossRocks", &typeid(Skills::QuorlBossRocks)},
                {"TemporalChains", 0, "TemporalChains", &typeid(Skills::TemporalChains)},
                {"ElementalWeakness", 0, "ElementalWeakness", &typeid(Skills::ElementalWeakness)},
                {"FireWeakness", 0, "FireWeakness", &typeid(Skills::FireWeakness)},
                {"ColdWeakness", 0, "ColdWeakness", &typeid(Skills::ColdWeakness)},
                {"LightningWeakness", 0, "LightningWeakness", &typeid(Skills::LightningWeakness)},
                {"DrainEssence", 0, "DrainEssence", &typeid(Skills::DrainEssence)},
                {"Punishment", 0, "Punishment", &typeid(Skills::Punishment)},
                {"Enfeeble", 0, "Enfeeble", &typeid(Skills::Enfeeble)},
                {"CriticalWeakness", 0, "CriticalWeakness", &typeid(Skills::CriticalWeakness)},
                {"ProjectileWeakness", 0, "ProjectileWeakness", &typeid(Skills::ProjectileWeakness)},
                {"Vulnerability", 0, "Vulnerability", &typeid(Skills::Vulnerability)},
                {"LightningWarp", 0, "LightningWarp", &typeid(Skills::LightningWarp)},
                {"RaiseSkeleton", 0, "RaiseSkeleton", &typeid(Skills::RaiseSkeleton)},
                {"HeavyStrike", 0, "HeavyStrike", &typeid(Skills::HeavyStrike)},
                {"ConversionStrike", 0, "ConversionStrike", &typeid(Skills::ConversionStrike)},
                {"RainOfArrows", 0, "RainOfArrows", &typeid(Skills::RainOfArrows)},
                {"FireStorm", 0, "FireStorm", &typeid(Skills::FireStorm)},
                {"ImmortalCall", 0, "ImmortalCall", &typeid(Skills::ImmortalCall)},
                {"Discharge", 0, "Discharge", &typeid(Skills::Discharge)},
                {"LightningStrike", 0, "LightningStrike", &typeid(Skills::LightningStrike)},
                {"LightningShield", 0, "LightningShield", &typeid(Skills::LightningShield)},
                {"FireShield", 0, "FireShield", &typeid(Skills::FireShield)},
                {"PowerShot", 0, "PowerShot", &typeid(Skills::PowerShot)},
                {"LightningArrow", 0, "LightningArrow", &typeid(Skills::LightningArrow)},
                {"RighteousFire", 0, "RighteousFire", &typeid(Skills::RighteousFire)},
                {"BurningArrow", 0, "BurningArrow", &typeid(Skills::BurningArrow)},
                {"TotemEarthquake", 0, "TotemEarthquake", &typeid(Skills::TotemEarthquake)},
                {"MineFreeze", 0, "MineFreeze", &typeid(Skills::MineFreeze)},
                {"TrapGroundFire", 0, "TrapGroundFire", &typeid(Skills::TrapGroundFire)},
                {"TrapGroundPoison", 0, "TrapGroundPoison", &typeid(Skills::TrapGroundPoison)},
                {"TotemTaunt", 0, "TotemTaunt", &typeid(Skills::Warcry)},
                {"TrapBeartrap", 0, "TrapBeartrap", &typeid(Skills::TrapBeartrap)},
                {"TrapConvert", 0, "TrapConvert", &typeid(Skills::TrapConvert)},
                {"SummonSpawn", 0, "SummonSpawn", &typeid(Actions::DefaultSpellAction)},
                {"ShadowProjectiles", 0, "ShadowProjectiles", &typeid(Skills::ShadowProjectiles)},
                {"ReviveSkeleton", 0, "ReviveSkeleton", &typeid(Skills::ReviveSkeleton)},
                {"ScavengerThrowFire", 0, "ScavengerThrowFire", &typeid(Actions::MonsterProjectileAction)},
                {"PortalEscape", 0, "PortalEscape", &typeid(Skills::PortalEscape)},
                {"IceShot", 0, "IceShot", &typeid(Skills::IceShot)},
                {"Arc", 0, "Arc", &typeid(Skills::Arc)},
                {"IceShield", 0, "IceShield", &typeid(Skills::IceShield)},
                {"TotemFireSpray", 0, "TotemFireSpray", &typeid(Actions::PiercingSprayAction)},
                {"ArcticBreath", 0, "ArcticBreath", &typeid(Skills::ArcticBreath)},
                {"MorwickHook", 0, "MorwickHook", &typeid(Skills::MorwickHook)},
                {"TotemConsumeCorpse", 0, "TotemConsumeCorpse", &typeid(Skills::TotemConsumeCorpse)},
                {"Fireball", 0, "Fireball", &typeid(Skills::Fireball)},
                {"SuicideExplosion", 0, "SuicideExplosion", &typeid(Skills::SuicideExplosion)},
                {"StatueSpearThrow", 0, "StatueSpearThrow", &typeid(Actions::MonsterProjectileAction)},
                {"MonsterProjectileWeapon", 0, "MonsterProjectileWeapon", &typeid(Skills::MonsterProjectileWeapon)},
                {"BallLightning", 0, "BallLightning", &typeid(Skills::BallLightning)},
                {"SarnethFireForm", 0, "SarnethFireForm", &typeid(Skills::SarnethFireForm)},
                {"SarnethIceForm", 0, "SarnethIceForm", &typeid(Skills::SarnethIceForm)},
                {"Cleave", 0, "Cleave", &typeid(Skills::Cleave)},
                {"DoubleStrike", 0, "DoubleStrike", &typeid(Skills::DoubleStrike)},
                {"DualStrike", 0, "DualStrike", &typeid(Skills::DualStrike)},
                {"Sweep", 0, "Sweep", &typeid(Skills::Sweep)},
                {"BladeFlurry", 0, "BladeFlurry", &typeid(Skills::BladeFlurry)},
                {"Dance", 0, "Dance", &typeid(Skills::Dance)},
                {"Spark", 0, "Spark", &typeid(Skills::Spark)},
                {"Melee", 2, "Melee", &typeid(Skills::RangedAttack)},
                {"Frenzy", 2, "Frenzy", &typeid(Skills::RangedFrenzy)},
                {"ElementalHit", 2, "ElementalHit", &typeid(Skills::RangedAttack)},
                {"Puncture", 1, "Melee", &typeid(Skills::Puncture)},
                {"Puncture", 2, "Melee", &typeid(Skills::RangedPuncture)},
            };
            ASSERT_EQ(std::size(rows), 87u);
            // Ties the expected rows to the real table: a registration added there without a row
            // here fails at once instead of going unchecked.
            ASSERT_EQ(std::size(rows), Skills::GetSkillRegistrations().size());
            // The ASSERT inside returns from this lambda only, so a missing factory is reported
            // and the remaining rows are still checked. It also keeps the typeid below from being
            // applied to a null pointer, which would throw std::bad_typeid.
            const auto check = [&](std::string_view name, std::uint8_t variant, std::string_view key, const std::type_info& type) {
                const std::unique_ptr<Actions::Action> action = Build(name, variant);
                ASSERT_NE(action, nullptr) << name << " variant " << int(variant);
                // Compares the dynamic type itself. A dynamic_cast would also accept a class
                // derived from the expected one and so miss a wrong row between related classes.
                EXPECT_TRUE(typeid(*action) == type) << name << " variant " << int(variant) << " built " << typeid(*action).name();
                EXPECT_EQ(action->actionKey, Actions::HashName(key)) << name << " variant " << int(variant);
            };
            for (const Row& row : rows)
            {
                // The two tests exclude one kind each, so kind 0 passes both and is built twice,
                // while Puncture with kind 1 is built at variant 0 only. The 82 rows of kind 0 and
                // the 5 others make 169 builds.
                if (row.kind != Actions::RangedVariant)
                    check(row.name, 0, row.actionKey, *row.type);
                if (row.kind != Actions::MeleeVariant)
                    check(row.name, 1, row.actionKey, *row.type);
            }
            // The melee variants of the three ids registered here for their ranged variant only,
            // and an id only the action registrations name.
            check("Melee", 0, "Melee", typeid(Actions::WeaponAttackAction));
            check("ElementalHit", 0, "ElementalHit", typeid(Actions::WeaponAttackAction));
            check("Frenzy", 0, "Frenzy", typeid(Actions::FrenzyMeleeAction));
            check("DoNothing", 0, "DoNothing", typeid(Actions::DoNothingAction));
            check("SandSpitterProjectile", 0, "SandSpitterProjectile", typeid(Actions::SandSpitterProjectileAction));
        }

        TEST_F(RegisterSkillsTest, ReenteredActionClassesStayTheSame)
        {
            // These ids stand in the skill table with a class from Actions, and the action
            // registrations name them too. Registering them again must not change what they build.
            // Only variant 0 is compared.
            const char* names[] = {"SummonSpawn", "ScavengerThrowFire", "StatueSpearThrow", "TotemFireSpray"};
            std::vector<std::string> before;
            for (const char* name : names)
            {
                // Built before RegisterSkills on purpose, to get the class the action
                // registrations give. The action itself is gone at the end of the loop body; only
                // the type's name is kept for comparison.
                const auto action = Build(name, 0);
                ASSERT_NE(action, nullptr);
                before.emplace_back(typeid(*action).name());
            }
            Skills::RegisterSkills();
            for (std::size_t i = 0; i < std::size(names); ++i)
            {
                const auto action = Build(names[i], 0);
                ASSERT_NE(action, nullptr);
                EXPECT_EQ(typeid(*action).name(), before[i]) << names[i];
            }
        }

        TEST_F(RegisterSkillsTest, FailedRegistrationIsRetriedAndAnotherCallChangesNothing)
        {
            calls.clear();
            // Index 5 is FlickerStrike, so LeapSlam to EnduringCry, indices 0 to 4, go through
            // first and the sixth call throws.
            failAt = 5;
            Skills::Testing::SetSkillRegistrar(&RecordingRegistrar);
            EXPECT_THROW(Skills::RegisterSkills(), std::runtime_error);
            ASSERT_EQ(calls.size(), 6u);
            EXPECT_EQ(calls[5], "FlickerStrike");
            calls.clear();
            Skills::RegisterSkills();
            // 87 rows less the 5 that went through. The retry starts with the row that failed, not
            // after it and not from the top: 87 calls would mean rows registered twice, 81 a lost
            // FlickerStrike.
            ASSERT_EQ(calls.size(), 82u);
            EXPECT_EQ(calls.front(), "FlickerStrike");
            calls.clear();
            Skills::RegisterSkills();
            // After a complete run the registrar is not called at all, so RegisterSkills may be
            // called from more than one place.
            EXPECT_TRUE(calls.empty());
        }
    }
}
