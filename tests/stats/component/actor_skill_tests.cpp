#include <gtest/gtest.h>

#include "utility/hash_name.h"
#include "data/granted_effect_tables.h"
#include "game/components/actor_skill.h"
#include "stats/sorted_stat_lookup.h"
#include "stats_test_support.h"
#include "tests/fixtures/data/table_writer.h"

using Game::Components::ActorSkill;
using Data::Testing::List;
using Data::Testing::Ref;

namespace
{
    // Active skills: 0 an attack (type 1) named "Melee"; 1 an attack that an off-hand weapon may
    // use (types 1, 6) with item classes 10 and 11; 2 a skill of type 14; 3 a skill for item class 10
    // only, type 8; 4 a mana reservation (16) with a percentage cost (17); 5 type 4, any class.
    // Level rows: 0 the attack (x100, cost 10); 1 a support (x150, cost 2); 2 and 3 supports with
    // cooldowns 4000 (3 uses) and 3000 (5 uses); 4 a support with cooldown 0; 5 a skill with
    // cooldown 1000 and 2 uses; then one row per other active skill.
    Data::Testing::DataFiles SkillData()
    {
        Data::Testing::DataFiles files = StatsTest::StatsDataFiles();
        Data::Testing::TableWriter active(Data::ActiveSkills_Row::kLayout);
        using I = std::int64_t;
        active.AddRow().Set(L"Id", L"attack").Set(L"ActionName", L"Melee").Set(L"Types", List{I{1}});
        active.AddRow().Set(L"Id", L"dual").Set(L"ActionName", L"Dual").Set(L"Types", List{I{1}, I{6}}).Set(L"WeaponClasses", List{I{10}, I{11}});
        active.AddRow().Set(L"Id", L"shield").Set(L"ActionName", L"Bash").Set(L"Types", List{I{14}});
        active.AddRow().Set(L"Id", L"sword").Set(L"ActionName", L"Slash").Set(L"Types", List{I{8}}).Set(L"WeaponClasses", List{I{10}});
        active.AddRow().Set(L"Id", L"aura").Set(L"ActionName", L"Aura").Set(L"Types", List{I{16}, I{17}});
        active.AddRow().Set(L"Id", L"any").Set(L"ActionName", L"Any").Set(L"Types", List{I{4}});
        files[Data::ActiveSkills_Row::kLayout.Path()] = active.Write();

        Data::Testing::TableWriter levels(Data::GrantedEffectsPerLevel_Row::kLayout);
        int level = 1;
        auto row = [&]() { return levels.AddRow().Set(L"GrantedEffect", Data::Testing::kNone).Set(L"Level", level++); };
        row().Set(L"ActiveSkill", Ref{0}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10);
        row().Set(L"ActiveSkill", Data::Testing::kNone).Set(L"ManaCostMultiplier", 150).Set(L"ManaCost", 2);
        row().Set(L"ActiveSkill", Data::Testing::kNone).Set(L"ManaCostMultiplier", 100).Set(L"Cooldown", 4000).Set(L"StoredUses", 3);
        row().Set(L"ActiveSkill", Data::Testing::kNone).Set(L"ManaCostMultiplier", 100).Set(L"Cooldown", 3000).Set(L"StoredUses", 5);
        row().Set(L"ActiveSkill", Data::Testing::kNone).Set(L"ManaCostMultiplier", 100).Set(L"Cooldown", 0).Set(L"StoredUses", 9);
        row().Set(L"ActiveSkill", Ref{0}).Set(L"ManaCostMultiplier", 100).Set(L"Cooldown", 1000).Set(L"StoredUses", 2);
        for (std::uint32_t i = 1; i < 6; ++i)
            row().Set(L"ActiveSkill", Ref{i}).Set(L"ManaCostMultiplier", 100);
        files[Data::GrantedEffectsPerLevel_Row::kLayout.Path()] = levels.Write();
        return files;
    }

    class ActorSkillTest : public ::testing::Test
    {
    protected:
        Data::RowReference Level(std::uint32_t index) { return Data::GetGrantedEffectsPerLevelRow(index, table_); }
        // Level rows 6 to 10 hold active skills 1 to 5.
        Data::RowReference Active(std::uint32_t index) { return Level(5 + index); }
        static std::unique_ptr<Stats::StatLookup> StatsOf(std::initializer_list<std::pair<int, int>> values)
        {
            auto lookup = std::make_unique<Stats::SortedStatLookup>();
            for (const auto& [stat, value] : values)
                lookup->SetStatValue(stat, value);
            return lookup;
        }
        ActorSkill Make(Data::RowReference level, std::vector<Data::RowReference> supports = {}, std::uint32_t granting = 0,
                          std::uint32_t now = 10000, std::int32_t main = 10, std::int32_t off = 38,
                          std::initializer_list<std::pair<int, int>> stats = {})
        {
            return ActorSkill(1, std::move(level), std::move(supports), StatsOf(stats), main, off, granting, 0, now);
        }

        Data::Testing::DataPack pack_{SkillData()};
        Data::TableHandle<Data::GrantedEffectsPerLevel_Row> table_ = Data::GetGrantedEffectsPerLevelTable();
    };

    TEST_F(ActorSkillTest, RecordFromItsRows)
    {
        ActorSkill skill = Make(Level(0), {Level(1)});
        EXPECT_EQ(skill.GetActionKey(), Actions::HashName("Melee"));
        // 100 x 150 / 100 = 150, then 150 x (10 + 2) / 100 = 18.
        EXPECT_EQ(skill.GetBaseCost(), 18);
        EXPECT_EQ(skill.GetStoredUses(), 0);

        // The support with the shortest cooldown gives both values; a cooldown of 0 gives nothing.
        ActorSkill supported = Make(Level(0), {Level(4), Level(2), Level(3)});
        EXPECT_EQ(supported.GetCooldown(), 3000);
        EXPECT_EQ(supported.GetStoredUses(), 5);

        ActorSkill bare = Make({});
        EXPECT_EQ(bare.GetBaseCost(), 0);
        EXPECT_FALSE(bare.IsUsable());
        EXPECT_FALSE(Skills::IsManaReservationSkill(bare));
        EXPECT_TRUE(Skills::IsManaReservationSkill(Make(Active(4))));
        EXPECT_TRUE(Skills::HasPercentageManaCost(Make(Active(4))));
        EXPECT_FALSE(Skills::HasPercentageManaCost(skill));
    }

    TEST_F(ActorSkillTest, StoredUsesComeBackOverTheCooldown)
    {
        // A granted skill starts with both uses: two uses, then refused until 1 s has passed.
        ActorSkill granted = Make(Level(5), {}, 7, 0);
        EXPECT_TRUE(granted.TryUse(0));
        EXPECT_TRUE(granted.TryUse(0));
        EXPECT_FALSE(granted.TryUse(0));
        EXPECT_FALSE(granted.TryUse(999));
        EXPECT_TRUE(granted.TryUse(1000));
        EXPECT_FALSE(granted.TryUse(1000));

        // An own skill starts with every use coming back: the first after one cooldown.
        ActorSkill own = Make(Level(5), {}, 0, 10000);
        EXPECT_EQ(own.GetReadyTime(), 12000u);
        EXPECT_FALSE(own.TryUse(10000));
        EXPECT_FALSE(own.TryUse(10999));
        EXPECT_TRUE(own.TryUse(11000));
        EXPECT_FALSE(own.TryUse(11000));

        // No stored uses: never limited.
        ActorSkill free = Make(Level(0));
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(free.TryUse(0));
    }

    TEST_F(ActorSkillTest, UsableWithTheHeldWeapons)
    {
        struct Case
        {
            std::uint32_t active;
            std::int32_t main, off;
            bool usable;
            const char* what;
        };
        const Case cases[] = {
            {0, 10, 10, false, "attack without 6 or 4 while an off-hand weapon is held"},
            {0, 10, 27, true, "a shield is no off-hand weapon"},
            {0, 10, 38, true, "nothing in the off hand"},
            {1, 10, 10, true, "type 6 allows the off-hand weapon"},
            {2, 10, 27, true, "type 14 with a shield"},
            {2, 10, 10, false, "type 14 without one"},
            {3, 10, 38, true, "allowed main hand, no off-hand weapon"},
            {3, 10, 11, false, "type 8: the off-hand weapon must be allowed too"},
            {3, 10, 10, true, ""},
            {3, 12, 10, false, "type 8 never from the off hand alone"},
        };
        for (const Case& c : cases)
        {
            ActorSkill skill = Make(c.active == 0 ? Level(0) : Active(c.active), {}, 0, 0, c.main, c.off);
            EXPECT_EQ(skill.IsUsable(), c.usable) << c.what;
        }
        // Stat 1230 forbids attacks unless the main hand holds class 14 or 9.
        EXPECT_FALSE(Make(Level(0), {}, 0, 0, 10, 38, {{1230, 1}}).IsUsable());
        EXPECT_TRUE(Make(Level(0), {}, 0, 0, 9, 38, {{1230, 1}}).IsUsable());
        ActorSkill changing = Make(Level(0), {}, 0, 0, 10, 10);
        changing.UpdateUsable(10, 27);
        EXPECT_TRUE(changing.IsUsable());
    }

    TEST_F(ActorSkillTest, CanUseWithHand)
    {
        // Weapon class 0 is item class 10.
        EXPECT_TRUE(Make(Active(3), {}, 0, 0, 10, 38, {{3, 0}}).CanUseWithHand(Game::Components::Hand::Main));
        EXPECT_FALSE(Make(Active(3), {}, 0, 0, 10, 38, {{3, 7}}).CanUseWithHand(Game::Components::Hand::Main));
        EXPECT_FALSE(Make(Active(3), {}, 0, 0, 10, 38, {{4, 0}}).CanUseWithHand(Game::Components::Hand::Off)); // neither 6 nor 4
        EXPECT_TRUE(Make(Active(1), {}, 0, 0, 10, 38, {{4, 0}}).CanUseWithHand(Game::Components::Hand::Off));
        EXPECT_FALSE(Make(Active(1), {}, 0, 0, 10, 38, {{3, 14}}).CanUseWithHand(Game::Components::Hand::Off));
        // Allowed list empty: the main hand always, the off hand only with stat 247.
        EXPECT_TRUE(Make(Active(5), {}, 0, 0, 10, 38, {}).CanUseWithHand(Game::Components::Hand::Main));
        EXPECT_FALSE(Make(Active(5), {}, 0, 0, 10, 38, {}).CanUseWithHand(Game::Components::Hand::Off));
        EXPECT_TRUE(Make(Active(5), {}, 0, 0, 10, 38, {{247, 1}}).CanUseWithHand(Game::Components::Hand::Off));
        EXPECT_TRUE(Make({}).CanUseWithHand(Game::Components::Hand::Off));
        EXPECT_EQ(Skills::ItemClassOfWeaponClass(14), 37);
        EXPECT_EQ(Skills::ItemClassOfWeaponClass(99), 38);
    }
}
