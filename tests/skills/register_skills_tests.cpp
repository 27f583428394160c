#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "actions/action_registry.h"
#include "actions/area_actions.h"
#include "actions/behaviours.h"
#include "actions/leap_actions.h"
#include "actions/melee_action.h"
#include "actions/register_actions.h"
#include "actions/spell_defaults_action.h"
#include "actions/monster_projectiles.h"
#include "actions/weapon_projectiles.h"
#include "skill_world.h"
#include "skills/bow_projectiles.h"
#include "skills/buff_effects.h"
#include "skills/cast_effect_spells.h"
#include "skills/curses.h"
#include "skills/melee_strikes.h"
#include "skills/monster_effects.h"
#include "skills/register_skills.h"
#include "skills/timed_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        class RegisterSkillsTest : public SkillsFixture
        {
        protected:
            RegisterSkillsTest()
            {
                Hero({40, 40});
                Skills::Testing::ResetSkillRegistrations();
            }
            ~RegisterSkillsTest() override { Skills::Testing::SetSkillRegistrar(nullptr); }

            std::unique_ptr<Actions::Action> Build(std::string_view name, std::uint8_t variant)
            {
                const Actions::ActionFactory factory = Actions::FindActionFactory(Actions::HashName(name), variant);
                return factory != nullptr ? std::unique_ptr<Actions::Action>(factory(&context, Skill())) : nullptr;
            }
        };

        // Calls seen by the replacement registrar; it throws once at `failAt`.
        std::vector<std::string> calls;
        int failAt = -1;
        void RecordingRegistrar(std::string_view name, Actions::ActionFactory, int)
        {
            calls.emplace_back(name);
            if (failAt >= 0 && static_cast<int>(calls.size()) == failAt + 1)
            {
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
            EXPECT_EQ(ids.size(), 86u);
            EXPECT_EQ(registrations.front().name, "LeapSlam");
            EXPECT_EQ(registrations[23].name, "TemporalChains");
            EXPECT_EQ(registrations[33].name, "Vulnerability");
            EXPECT_EQ(registrations[85].kind, Actions::MeleeVariant);
            EXPECT_EQ(registrations[86].kind, Actions::RangedVariant);

            Skills::RegisterSkills();
            EXPECT_EQ(Actions::RegisteredFactoryCount(), 288u);
            std::set<std::uint16_t> keys;
            for (const auto& entry : Actions::GetActionRegistrations())
                keys.insert(Actions::HashName(entry.name));
            for (const auto& entry : registrations)
                keys.insert(Actions::HashName(entry.name));
            EXPECT_EQ(keys.size(), 144u);
        }

        TEST_F(RegisterSkillsTest, EachIdAndVariantBuildsItsClass)
        {
            Skills::RegisterSkills();
            struct Case
            {
                std::string_view name;
                std::uint8_t variant;
                std::uint16_t actionKey;
                bool (*is)(Actions::Action*);
            };
            const Case cases[] = {
                {"Melee", 0, Actions::HashName("Melee"),
                 [](Actions::Action* a) { return typeid(*a) == typeid(Actions::WeaponAttackAction); }},
                {"Melee", 1, Actions::HashName("Melee"),
                 [](Actions::Action* a) { return typeid(*a) == typeid(Skills::RangedAttack); }},
                {"ElementalHit", 1, Actions::HashName("ElementalHit"),
                 [](Actions::Action* a) { return typeid(*a) == typeid(Skills::RangedAttack); }},
                {"Puncture", 0, Actions::HashName("Melee"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::Puncture); }},
                {"LeapSlam", 0, Actions::HashName("LeapSlam"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::LeapSlam); }},
                {"Cleave", 1, Actions::HashName("Cleave"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::Cleave); }},
                {"Puncture", 1, Actions::HashName("Melee"),
                 [](Actions::Action* a) { return typeid(*a) == typeid(Skills::RangedPuncture); }},
                {"IceShot", 0, Actions::HashName("IceShot"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::IceShot); }},
                {"DoNothing", 0, Actions::HashName("DoNothing"), [](Actions::Action* a) { return typeid(*a) == typeid(Actions::DoNothingAction); }},
                {"SandSpitterProjectile", 0, Actions::HashName("SandSpitterProjectile"),
                 [](Actions::Action* a) { return typeid(*a) == typeid(Actions::SandSpitterProjectileAction); }},
                {"TemporalChains", 0, Actions::HashName("TemporalChains"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::TemporalChains); }},
                {"Vulnerability", 1, Actions::HashName("Vulnerability"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::Vulnerability); }},
                {"SarnethFireForm", 0, Actions::HashName("SarnethFireForm"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::SarnethFireForm); }},
                {"SarnethIceForm", 0, Actions::HashName("SarnethIceForm"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::SarnethIceForm); }},
                {"SuicideExplosion", 0, Actions::HashName("SuicideExplosion"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::SuicideExplosion); }},
                {"TotemConsumeCorpse", 0, Actions::HashName("TotemConsumeCorpse"),
                 [](Actions::Action* a) { return typeid(*a) == typeid(Skills::TotemConsumeCorpse); }},
                {"TrapGroundPoison", 0, Actions::HashName("TrapGroundPoison"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::TrapGroundPoison); }},
                {"FrostWall", 0, Actions::HashName("FrostWall"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::FrostWall); }},
                {"FireShield", 0, Actions::HashName("FireShield"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::FireShield); }},
                {"LightningShield", 0, Actions::HashName("LightningShield"), [](Actions::Action* a) { return typeid(*a) == typeid(Skills::LightningShield); }},
                {"ZombieBossExtract", 0, Actions::HashName("ZombieBossExtract"),
                 [](Actions::Action* a) { return typeid(*a) == typeid(Skills::ZombieBossExtract); }},
            };
            for (const Case& c : cases)
            {
                const std::unique_ptr<Actions::Action> action = Build(c.name, c.variant);
                ASSERT_NE(action, nullptr) << c.name;
                EXPECT_TRUE(c.is(action.get())) << c.name << " variant " << int(c.variant) << " built " << typeid(*action).name();
                EXPECT_EQ(action->actionKey, c.actionKey) << c.name;
            }
        }

        TEST_F(RegisterSkillsTest, ReenteredActionClassesStayTheSame)
        {
            const char* names[] = {"SummonSpawn", "ScavengerThrowFire", "StatueSpearThrow", "TotemFireSpray"};
            std::vector<std::string> before;
            for (const char* name : names)
            {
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
            failAt = 5;
            Skills::Testing::SetSkillRegistrar(&RecordingRegistrar);
            EXPECT_THROW(Skills::RegisterSkills(), std::runtime_error);
            ASSERT_EQ(calls.size(), 6u);
            EXPECT_EQ(calls[5], "FlickerStrike");
            calls.clear();
            Skills::RegisterSkills();
            ASSERT_EQ(calls.size(), 82u);
            EXPECT_EQ(calls.front(), "FlickerStrike");
            calls.clear();
            Skills::RegisterSkills();
            EXPECT_TRUE(calls.empty());
        }
    }
}
