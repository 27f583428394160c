// The rules that other subsystems derive from the tables, on the shared sample pack.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utility/string_conversion.h"
#include "data/all_tables.h"
#include "data/item_type_register.h"
#include "data/npc_talk_audio.h"
#include "object_model/component.h"
#include "resource/exception.h"
#include "stats/stat_index.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_loading.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using namespace Data;

    // Fixture for tests that read process-wide data. The tables built from character and level
    // files, and the game constants, are kept between calls, so both are dropped around each test;
    // otherwise a test with its own pack could be answered with values derived from another test's
    // pack.
    class RulesTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ResetCharacterAndLevelTables();
            ResetGameConstants();
        }
        void TearDown() override
        {
            // A test's DataPack is a local of its body and is already gone here, so what was
            // derived from it has to go before the next test runs.
            ResetCharacterAndLevelTables();
            ResetGameConstants();
        }
    };

    // Runs without the fixture and without a pack, since these lookups work on names alone.
    TEST(NameTablesTest, LookupsAreExactAndTablesSorted)
    {
        EXPECT_EQ(ItemClassFromName(L"Unarmed"), 37);
        // 38 is the answer for a name that is not found, including the empty one below. Case
        // counts: "Unarmed" is 37, while "unarmed" is unknown.
        EXPECT_EQ(ItemClassFromName(L"unarmed"), 38);
        EXPECT_EQ(ItemClassFromName(L"Active_Skill_Gem"), 19);
        EXPECT_EQ(ItemClassFromName(L"Wand"), 9);
        EXPECT_EQ(ItemClassFromName(L""), 38);
        EXPECT_EQ(ArmourSurfaceFromName(L"Energy"), 7);
        EXPECT_EQ(ArmourSurfaceFromName(L"Stone"), 6);
        // 8 is the not-found answer for surfaces, so a name cut short by one letter does not match
        // "Stone".
        EXPECT_EQ(ArmourSurfaceFromName(L"Ston"), 8);

        const auto flags = QuestFlagNames();
        ASSERT_EQ(flags.size(), 484u);
        // Flag numbers start at 1, so slot 0 stays unused and 484 numbers need 485 slots. With 484
        // entries, no number used twice and each within 1 to 484, the loop proves that the
        // numbering has no holes.
        std::vector<bool> seen(485, false);
        for (std::size_t i = 0; i < flags.size(); ++i)
        {
            if (i > 0)
            {
                // Strictly less, so an equal neighbour fails as well as a wrong order. The
                // comparison is by UTF-16 units, which can differ from comparing wchar_t where
                // that type is 32 bits wide and a name has characters beyond the basic plane.
                EXPECT_LT(Utility::CompareUtf16(flags[i - 1].name, flags[i].name), 0);
            }
            // The range checks are fatal because the number is used as an index into seen right
            // after them.
            ASSERT_GE(flags[i].number, 1);
            ASSERT_LE(flags[i].number, 484);
            EXPECT_FALSE(seen[flags[i].number]) << "number used twice";
            seen[flags[i].number] = true;
            EXPECT_GE(flags[i].name.size(), 6u);
            EXPECT_LE(flags[i].name.size(), 35u);
            EXPECT_EQ(FindQuestFlag(flags[i].name), flags[i].number);
        }
        const std::wstring first{flags.front().name};
        EXPECT_EQ(FindQuestFlag(L""), kNoQuestFlag);
        EXPECT_EQ(FindQuestFlag(first.substr(0, first.size() - 1)), kNoQuestFlag) << "a prefix is not a flag";
        std::wstring upper = first;
        for (wchar_t& c : upper)
            c = static_cast<wchar_t>(std::towupper(c));
        // This shows that case counts only while the first name in the table has at least one
        // lower-case letter; a name already in upper case would be found.
        EXPECT_EQ(FindQuestFlag(upper), kNoQuestFlag);
    }

    TEST_F(RulesTest, ClassNamesAndLevels)
    {
        // The table getters take no pack argument and read what the pack provides, so the pack has
        // to live until the last lookup of the test.
        Testing::DataPack pack;
        EXPECT_EQ(GetClassName(1), L"Brute");
        EXPECT_EQ(GetClassName(0), L"Wanderer");
        // An id without a class gives an empty name, not an exception.
        EXPECT_EQ(GetClassName(5), L"");
        EXPECT_EQ(GetLevelForExperience(0), 1);
        EXPECT_EQ(GetLevelForExperience(99), 1);
        EXPECT_EQ(GetLevelForExperience(100), 2) << "a level begins at its threshold";
        // The sample thresholds checked here fit (level - 1)² × 100: level 2 begins at 100 and
        // level 100 at 99 × 99 × 100 = 980100. One point less, 980099, is still level 99.
        EXPECT_EQ(GetLevelForExperience(99 * 99 * 100 - 1), 99);
        EXPECT_EQ(GetLevelForExperience(99 * 99 * 100), 100);
        // Experience far above the last threshold stays at level 100, and the largest unsigned
        // 32-bit value must not be taken for a negative one.
        EXPECT_EQ(GetLevelForExperience(0xFFFFFFFF), 100);
        EXPECT_EQ(GetLevelThreshold(2), 100u);
        // A level past the table has threshold 0 and does not throw, so a caller cannot tell it
        // from a real threshold of 0 by the value alone.
        EXPECT_EQ(GetLevelThreshold(101), 0u);
    }

    TEST_F(RulesTest, LevelOutsideTheTableFailsTheBuild)
    {
        auto files = Testing::SampleDataFiles();
        // Row 0 holds a valid level and row 1 holds 101, one past the highest. The error therefore
        // has to name row 1, which shows that rows are counted from 0 in messages.
        Testing::TableWriter levels(ExperienceLevels_Row::kLayout);
        levels.AddRow().Set(L"Level", 1);
        levels.AddRow().Set(L"Level", 101);
        files[L"Data/ExperienceLevels.dat"] = levels.Write();
        Testing::DataPack pack(files);
        // The exception is caught by hand because its name and message are checked too;
        // ADD_FAILURE covers the case where nothing is thrown.
        try
        {
            BuildCharacterAndLevelTables();
            ADD_FAILURE() << "built";
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Name(), L"Data/ExperienceLevels.dat");
            EXPECT_THAT(error.Message(), testing::StartsWith(L"ExperienceLevels_Row row 1"));
        }
        // Level 1 was valid in row 0 of the rejected table, so an answer here would mean that a
        // half-built result was kept. The getter builds on demand and must meet the same error
        // again.
        EXPECT_THROW(GetLevelThreshold(1), Resource::Exception) << "a failed build keeps nothing and is tried again";
    }

    TEST_F(RulesTest, QuestStatesAndRewardTexts)
    {
        Testing::DataPack pack;
        auto states = GetQuestStatesTable();
        auto rewards = GetQuestStaticRewardsTable();
        auto quests = GetQuestTable();
        auto difficulties = GetDifficultiesTable();
        const RowReference quest = FindRowById(quests, L"a1q1");
        QuestFlagSet flags;
        // With no flag set no state holds, and the result is a null reference that must be tested
        // before it is read.
        EXPECT_TRUE(FindCurrentQuestState(states, quest, flags).IsNull());
        flags.set(1); // flag 2: state 1
        RowReference current = FindCurrentQuestState(states, quest, flags);
        ASSERT_FALSE(current.IsNull());
        EXPECT_EQ(current.Get<QuestStates_Row>()->Number(), 1);
        flags.set(2); // flag 3: state 0 holds and wins
        // State 1 still holds as well, since its flag was not cleared, so this checks which of two
        // matching states is chosen.
        EXPECT_EQ(FindCurrentQuestState(states, quest, flags).Get<QuestStates_Row>()->Number(), 0);

        // The reference was taken before flag 3 was set, so it still names state 1. The texts
        // below depend on the state row and the difficulty and not on the flags.
        const QuestStates_Row& claim = *current.Get<QuestStates_Row>();
        EXPECT_EQ(QuestStateText(states, rewards, claim, GetDifficultiesRow(0, difficulties)),
                  L"Claim +25% to Fire Resistance");
        EXPECT_EQ(QuestStateText(states, rewards, claim, GetDifficultiesRow(1, difficulties)),
                  L"Claim +25% to Fire Resistance") << "falls back to the first difficulty";
        // The third difficulty has a reward of its own, so the fallback is not used, and a
        // negative amount is written with its own sign and no plus.
        EXPECT_EQ(QuestStateText(states, rewards, claim, GetDifficultiesRow(2, difficulties)),
                  L"Claim -10 to maximum Life");

        auto votes = GetVoteTypeTable();
        EXPECT_EQ(VoteText(rewards, (*votes)[0], GetDifficultiesRow(0, difficulties)), L"Take 2 Passive Skill Points?");
        EXPECT_EQ(VoteText(rewards, (*votes)[1], GetDifficultiesRow(2, difficulties)), L"Take -10 to maximum Life?");
        EXPECT_EQ(VoteText(rewards, (*votes)[2], GetDifficultiesRow(0, difficulties)), L"Take +0 nothing?");

        // Flag numbers count from 1 while the bits count from 0: flag 3 is bit 2, set above. The
        // numbers 0 and 513 answer false instead of reaching outside the set.
        EXPECT_FALSE(IsQuestFlagSet(flags, 0));
        EXPECT_FALSE(IsQuestFlagSet(flags, 513));
        EXPECT_TRUE(IsQuestFlagSet(flags, 3));
    }

    TEST_F(RulesTest, NpcTalksAndIndexes)
    {
        Testing::DataPack pack;
        auto talk = GetNPCTalkTable();
        auto npcs = GetNPCsTable();
        const RowReference harbourmaster = FindRowById(npcs, L"Metadata/NPC/Harbourmaster");
        // Here the function looks in the talk table for an NPC and a talk number, and it gives a
        // null reference when the pair is not found.
        EXPECT_EQ(FindItemExperiencePerLevelRow(talk, harbourmaster, 1).Get<NPCTalk_Row>()->Text(), L"Quest");
        EXPECT_TRUE(FindItemExperiencePerLevelRow(talk, harbourmaster, 2).IsNull()) << "talk 3 follows a gap";
        // The spoken line by class: Greeting1 is the Brute's (class 1), Greeting2 the Wanderer's (0).
        const NPCTalk_Row& welcome = (*talk)[0];
        // The first element spells out std::pair, which fixes the list's element type, so the
        // others can be plain braces. Class 5 has no line of its own and gets Greeting1, the first
        // one.
        for (const auto& [classId, line] : {std::pair{0, L"Greeting2"}, {1, L"Greeting1"}, {5, L"Greeting1"}})
            EXPECT_EQ(SelectTextAudio(welcome, classId).Get<NPCTextAudio_Row>()->Id(), line) << "class " << classId;
        EXPECT_TRUE(SelectTextAudio((*talk)[1], 0).IsNull()) << "a talk without lines has none to fall back to";
        EXPECT_THAT((*npcs)[0].Greetings(), testing::ElementsAre(L"Audio/Hi.ogg", L"Audio/Hello.ogg"));
        auto pets = GetPetTable();
        auto bases = GetBaseItemTypesTable();
        // Two pets refer to base item row 2. FindAll gives both, as pointers to the table's own
        // rows and in table order, which ElementsAre checks along with the count.
        EXPECT_THAT(GetIndex<IndexTag::Reference>(*pets).FindAll(GetBaseItemTypesRow(2, bases)),
                    testing::ElementsAre(&(*pets)[0], &(*pets)[1]));
        auto weapons = GetWeaponTypesTable();
        // The single-row lookup has to choose when several rows refer to the same base item.
        EXPECT_EQ(FindRowByReference(weapons, GetBaseItemTypesRow(2, bases)).Get<WeaponTypes_Row>()->MinimumDamage(), 5)
            << "the later row wins";
        auto flavour = GetFlavourTextTable();
        EXPECT_EQ(FindByServerNumber(flavour, 5).Get<FlavourText_Row>()->Text(), L"Old words");
        // Server number 0 finds no row, so it can stand for "no text".
        EXPECT_TRUE(FindByServerNumber(flavour, 0).IsNull());
        auto areas = GetWorldAreasTable();
        EXPECT_EQ(FindRowByNumericKey(areas, 0x1111).Get<WorldAreas_Row>()->Id(), L"1_1_1");
        EXPECT_EQ((*areas)[0].GetDifficultyNumber(), 1);
        EXPECT_EQ((*areas)[2].GetDifficultyNumber(), 2);
        // Compared by address: the target is the row inside the same table, not an equal copy.
        EXPECT_EQ((*areas)[0].TownPortalTarget(), &(*areas)[1]);
        auto mods = GetModsTable();
        EXPECT_EQ(Stats::GetStatIndex((*mods)[1].Stat(0)), 2);
        // An unfilled stat slot gives kNoStatIndex, which callers have to check before they use
        // the result as an index.
        EXPECT_EQ(Stats::GetStatIndex((*mods)[1].Stat(4)), Stats::kNoStatIndex);
        auto passives = GetPassiveSkillsTable();
        EXPECT_TRUE((*passives)[0].IsRoot());
        EXPECT_THAT((*passives)[1].GrantedStats(), testing::ElementsAre(std::pair{1, 8}, std::pair{3, 3}))
            << "first four entries, zero skipped, a later entry for a stat replacing the earlier";
    }

    TEST_F(RulesTest, BackendErrorsAndGateways)
    {
        // This stands before the pack is made on purpose of order: code 0 has to be answered
        // without opening a table, and moving the line below the pack would no longer show that.
        EXPECT_EQ(GetBackendErrorText(0), L"") << "no table needed";
        Testing::DataPack pack;
        EXPECT_EQ(GetBackendErrorText(1), L"The password is wrong.");
        EXPECT_EQ(GetBackendErrorText(2), L"This account is banned.");
        // A code without a row still gives a readable text with the number in it.
        EXPECT_EQ(GetBackendErrorText(3), L"Unknown error 3");
        auto realms = GetRealmsTable();
        const auto names = GatewayNames(realms);
        // Europe has two addresses but is listed once, so there are two names for three or more
        // addresses.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], (std::pair<std::wstring, std::uint32_t>{L"Europe", 0}));
        EXPECT_EQ(names[1], (std::pair<std::wstring, std::uint32_t>{L"America", 1}));
        EXPECT_THAT(GatewayAddresses(realms, L"Europe"), testing::ElementsAre(L"eu1.example:6112", L"eu2.example:6112"));
        // Gateways are looked up by name only. An address used as the name finds nothing and gives
        // an empty list.
        EXPECT_TRUE(GatewayAddresses(realms, L"eu1.example:6112").empty());
    }

    TEST_F(RulesTest, EnvironmentsAndAudioEvents)
    {
        Testing::DataPack pack;
        auto environments = GetEnvironmentsTable();
        EXPECT_EQ(FindEnvironment(environments, 0, L"whatever").Get<Environments_Row>()->Id(), L"Default");
        // With -1 for the row the area name decides. "2_1_1" loses its leading "2_" and matches
        // the environment "1_1".
        const RowReference shore = FindEnvironment(environments, -1, L"2_1_1");
        ASSERT_FALSE(shore.IsNull());
        EXPECT_EQ(shore.Get<Environments_Row>()->Id(), L"1_1") << "a leading difficulty prefix is dropped";
        EXPECT_EQ(FindEnvironment(environments, 7, L"none").Get<Environments_Row>()->Id(), L"Default") << "row 0";
        // Only a prefix is given, so nothing useful is left after it is dropped, and the result is
        // row 0 again.
        EXPECT_EQ(FindEnvironment(environments, -1, L"1_").Get<Environments_Row>()->Id(), L"Default");
        const Environments_Row& row = *shore.Get<Environments_Row>();
        EXPECT_EQ(EnvironmentSettingsPath(row, L"2_1_1", false), L"Metadata/EnvironmentSettings/1_1_1.env");
        // The corrupted flag replaces the whole path with the row's corrupt settings file, and the
        // area name no longer shows in the result.
        EXPECT_EQ(EnvironmentSettingsPath(row, L"2_1_1", true), L"Metadata/Corrupt.env");
        EXPECT_EQ(AmbientSoundPath(row, true), L"Audio/Dark.ogg");
        EXPECT_EQ(ChooseMusic(row, false).Get<Music_Row>()->Id(), L"Act1") << "the first track with a path";
        EXPECT_EQ(ChooseMusic(row, true).Get<Music_Row>()->Id(), L"Corrupt");
        // An index past the row's corrupt tracks throws; it does not give a null reference as the
        // searches above do.
        EXPECT_THROW(row.GetCorruptMusic(1), std::range_error);
        QuestFlagSet flags;
        flags.set(88);
        EXPECT_TRUE(IsAreaCorrupted(flags));
        // Bit 88 stays set, so this shows that bit 85 overrules it: 88 alone means corrupted, both
        // together do not.
        flags.set(85);
        EXPECT_FALSE(IsAreaCorrupted(flags));

        auto events = GetCharacterAudioEventsTable();
        const CharacterAudioEvents_Row& level = (*events)[0];
        EXPECT_EQ(level.PathToPlay(0), L"Audio/Wanderer/Level.ogg");
        EXPECT_EQ(level.PathToPlay(1), L"Audio/Brute/Level.ogg");
        // PathToPlay falls back to the default sound for a class without its own, while
        // PathForClass below gives the plain entry and an empty text when there is none.
        EXPECT_EQ(level.PathToPlay(6), L"Audio/Default/Level.ogg");
        EXPECT_EQ(level.PathForClass(7), L"");
        EXPECT_EQ(FindRowByNumericKey(events, 12).Get<CharacterAudioEvents_Row>()->Id(), L"InvFull");

        auto effects = GetItemVisualEffectTable();
        EXPECT_EQ((*effects)[0].EffectPackForClass(38), L"Effects/Bow.epk");
        EXPECT_EQ((*effects)[0].EffectPackForClass(20), L"Effects/Default.epk");
        EXPECT_EQ((*effects)[0].EffectPackForClass(7), L"Effects/Claw.epk");
    }

    TEST_F(RulesTest, GemLevellingAndRequirements)
    {
        Testing::DataPack pack;
        auto gems = GetSkillGemsTable();
        auto bases = GetBaseItemTypesTable();
        auto levels = GetGrantedEffectsPerLevelTable();
        auto experience = GetItemExperiencePerLevelTable();
        const RowReference gemRow = FindRowByReference(gems, GetBaseItemTypesRow(0, bases));
        ASSERT_FALSE(gemRow.IsNull());
        const SkillGems_Row& gem = *gemRow.Get<SkillGems_Row>();
        // Two separate limits, one from the experience table and one from the effect's level rows.
        // They agree at 5 in the sample, but a pack can make them differ.
        EXPECT_EQ(HighestGemExperienceLevel(experience, gem.BaseItemType()), 5);
        EXPECT_EQ(HighestGemEffectLevel(levels, gem.GrantedEffect()), 5);
        EXPECT_EQ(HighestGemExperienceLevel(experience, GetBaseItemTypesRow(1, bases)), 1);

        // Experience is a running total that levelling does not use up. 3500 passes the thresholds
        // 1000 for level 2 and 3000 for level 3 but not the one for level 4, so the level becomes
        // 3 and the total stays 3500.
        const GemProgress grown = LevelUpGem(experience, gem.BaseItemType(), {1, 3500});
        EXPECT_EQ(grown.level, 3);
        EXPECT_EQ(grown.experience, 3500u);
        const GemProgress capped = LevelUpGem(experience, gem.BaseItemType(), {1, 50000});
        EXPECT_EQ(capped.level, 5);
        EXPECT_EQ(capped.experience, 10000u) << "held at the highest level's threshold";

        // v = 3 × level; intelligence 60: 0.6^0.9 × (3v + 11) × 0.7 + 0.5.
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 1, 2), 0) << "9.3 is below 14";
        // v is 9: 0.6^0.9 is about 0.631, times 38 × 0.7 = 26.6 gives 16.80, and with 0.5 added
        // 17.30, cut to 17. The last argument picks the attribute: 0 strength, 1 dexterity, 2
        // intelligence.
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 3, 2), 17);
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 5, 1), 17) << "dexterity 40 at v 15: 17.68";
        // v is 15: 0.631 × 56 × 0.7 + 0.5 = 25.25, cut to 25.
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 5, 2), 25);
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 3, 0), 0) << "no strength weighting";
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 9, 2), 0) << "no level row";
        EXPECT_EQ(GemLevelRequirement(levels, gem.GrantedEffect(), 4), 9);
        // A level without a row gives 0, the same answer as no requirement.
        EXPECT_EQ(GemLevelRequirement(levels, gem.GrantedEffect(), 6), 0);
        EXPECT_EQ(GemTagLine(gem), L"Fire, Spell");

        // Level 2 → 3: threshold 3000, previous 1000, DefaultMonsterStats row 3 experience 40.
        EXPECT_TRUE(IsGemCloseToNextLevel(gem, levels, experience, 2, 2600));
        // 2600 leaves exactly 400 to go, which equals 10 × 40 and counts as close, so the limit
        // itself is included.
        EXPECT_FALSE(IsGemCloseToNextLevel(gem, levels, experience, 2, 2599)) << "401 missing is above 10 × 40";
        EXPECT_FALSE(IsGemCloseToNextLevel(gem, levels, experience, 5, 10000)) << "no next level";

        const auto gains = QualityStatGains(*FindGrantedEffectsPerLevelRow(levels, gem.GrantedEffect(), 1)
                                                 .Get<GrantedEffectsPerLevel_Row>(), 19);
        // Stats whose gain is still 0 stay in the list, so callers get the same entries at any
        // quality tested here.
        EXPECT_THAT(gains, testing::ElementsAre(std::pair{2, 0}, std::pair{3, 0}));
        const auto more = QualityStatGains(*FindGrantedEffectsPerLevelRow(levels, gem.GrantedEffect(), 1)
                                                .Get<GrantedEffectsPerLevel_Row>(), 60);
        // The figures for stat 2 fit one point per 20 quality: 19 / 20 gives 0 and 60 / 20 gives
        // 3. For the negative gain the fraction is dropped, giving -1 where rounding down would
        // give -2.
        EXPECT_THAT(more, testing::ElementsAre(std::pair{2, 3}, std::pair{3, -1})) << "truncated toward zero";
    }

    // Weightings and levels from a pack are not bounded: a negative weighting (no real power) or
    // one that overflows the result must give what the nearest valid value gives.
    TEST_F(RulesTest, GemAttributeRequirementOfUnboundedWeightings)
    {
        auto files = Testing::SampleDataFiles();
        Testing::TableWriter gemWriter(SkillGems_Row::kLayout);
        // Each weighting tests one thing: -60 has no real value under the exponent 0.9, 100 makes
        // the factor exactly 1 so that only the level can overflow, and 60 is the ordinary sample
        // value.
        gemWriter.AddRow().Set(L"BaseItemType", Testing::Ref{0}).Set(L"GrantedEffect", Testing::Ref{0})
            .Set(L"StrengthWeighting", -60).Set(L"DexterityWeighting", 100).Set(L"IntelligenceWeighting", 60);
        files[L"Data/SkillGems.dat"] = gemWriter.Write();
        Testing::TableWriter levelWriter(GrantedEffectsPerLevel_Row::kLayout);
        levelWriter.AddRow().Set(L"GrantedEffect", Testing::Ref{0}).Set(L"Level", 1).Set(L"AttributeLevel", 15);
        // The level fits a 32-bit cell, but 3 × 2000000000 does not fit 32 bits, so the formula
        // has to work in a wider type before it limits the result.
        levelWriter.AddRow().Set(L"GrantedEffect", Testing::Ref{0}).Set(L"Level", 2).Set(L"AttributeLevel", 2000000000);
        files[L"Data/GrantedEffectsPerLevel.dat"] = levelWriter.Write();
        Testing::DataPack pack(files);
        auto levels = GetGrantedEffectsPerLevelTable();
        auto gems = GetSkillGemsTable();
        const SkillGems_Row& gem = (*gems)[0];
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 1, 0), 0) << "negative weighting: no requirement";
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 2, 0), 0);
        // The true value is about 4200000008, above the 32-bit limit of 2147483647.
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 2, 1), std::numeric_limits<std::int32_t>::max())
            << "(3 × 2e9 + 11) × 0.7 is held at the largest value";
        // Level 1 has attribute level 15 here, so the result equals that of level 5 in the sample
        // pack: 25.
        EXPECT_EQ(GemAttributeRequirement(gem, levels, 1, 2), 25) << "valid values are unchanged";
    }

    TEST_F(RulesTest, MonsterBaseStatsAndConstants)
    {
        Testing::DataPack pack;
        const GameConstantValues& constants = GetGameConstants();
        EXPECT_EQ(constants.monsterLevelImprovement, 3);
        EXPECT_EQ(constants.energyShieldRatioOfLife, 40);
        auto types = GetMonsterTypesTable();
        auto defaults = GetDefaultMonsterStatsTable();
        // Rows count from 0, so level 10 is row 9.
        const auto& level10 = *GetDefaultMonsterStatsRow(9, defaults).Get<DefaultMonsterStats_Row>();
        // After the level come the life percentage 150, the improvement per level 3 and the energy
        // shield ratio 40. The shield is taken from the life after scaling, 180, and not from the
        // base of 120.
        const MonsterBaseStats stats = ComputeMonsterBaseStats((*types)[0], level10, 10, 150, 3, 40);
        EXPECT_EQ(stats.life, 180);               // 120 × 150 / 100
        EXPECT_EQ(stats.energyShield, 36);        // 180 × 40 / 100 × 50 / 100
        EXPECT_EQ(stats.levelImprovementPercent, 134); // 1.03^10 × 100 = 134.39
        // Integer steps cut at each division: 10 × 20 × 5 / 100 = 10, plus 80 is 90, and 90 × 134
        // / 100 = 120.6 becomes 120. Reordering the divisions could change the result.
        EXPECT_EQ(stats.rating, (10 * 20 * 5 / 100 + 50 + 30) * 134 / 100);
        // 10 × 20 / 100 = 2, plus 22 is 24, and 24 × 134 / 100 = 32.16 becomes 32.
        EXPECT_EQ(stats.secondRating, (10 * 20 / 100 + 5 + 17) * 100 / 100 * 134 / 100);
        EXPECT_THAT(stats.damage, testing::ElementsAre(15, 7, 0, 0));
    }

    // A level or constant that makes the improvement percentage leave the integer range, and
    // products past 64 bits, must stay defined; results in range are unchanged.
    TEST_F(RulesTest, MonsterBaseStatsOfUnboundedValues)
    {
        Testing::TableWriter typeWriter(MonsterTypes_Row::kLayout);
        // Each value fits a 32-bit cell, but three of them multiplied give 8 × 10^27, far past 64
        // bits.
        typeWriter.AddRow().Set(L"Id", L"Huge").Set(L"Damage1Percent", 2000000000).Set(L"SecondRatingPercent", 2000000000)
            .Set(L"RatingPerLevel", 2000000000).Set(L"EnergyShieldPercent", 2000000000);
        Testing::TableWriter defaultsWriter(DefaultMonsterStats_Row::kLayout);
        defaultsWriter.AddRow().Set(L"Id", L"1").Set(L"Life", 2000000000).Set(L"Damage", 2000000000);
        // The tables are loaded directly, without a pack. The manager and the byte buffers are
        // declared before the table handles, so they are destroyed after them.
        Resource::Manager manager;
        const auto typeBytes = typeWriter.Write();
        const auto defaultBytes = defaultsWriter.Write();
        auto types = Testing::LoadTable<MonsterTypes_Row>(manager, typeBytes);
        auto defaults = Testing::LoadTable<DefaultMonsterStats_Row>(manager, defaultBytes);
        constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
        constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

        // 1.03^100000 is about 10^1283, beyond the range of a double, so the power can become
        // infinite before it is turned into an integer.
        const MonsterBaseStats far = ComputeMonsterBaseStats((*types)[0], (*defaults)[0], 100000, 2000000000, 3, 2000000000);
        EXPECT_EQ(far.levelImprovementPercent, kMax) << "1.03^100000 is held at the largest value";
        EXPECT_EQ(far.life, std::int64_t{2000000000} * 2000000000 / 100);
        // -300 percent gives the factor 1 - 3 = -2, and an odd level keeps the result negative.
        // (-2)^1001 is still finite as a double but far below the 64-bit range, a different case
        // from the infinite one above.
        const MonsterBaseStats negative = ComputeMonsterBaseStats((*types)[0], (*defaults)[0], 1001, 100, -300, 40);
        EXPECT_EQ(negative.levelImprovementPercent, kMin) << "(-2)^1001 is held at the smallest value";
        const MonsterBaseStats small = ComputeMonsterBaseStats((*types)[0], (*defaults)[0], 3, 100, -300, 40);
        EXPECT_EQ(small.levelImprovementPercent, -800) << "(-2)^3 × 100 is in range and kept";
        // With no improvement the factor is 1 and the percentage 100, so the damage shows its own
        // product alone: 4 × 10^18 still fits 64 bits before the division by 100.
        const MonsterBaseStats level = ComputeMonsterBaseStats((*types)[0], (*defaults)[0], 2, 100, 0, 40);
        EXPECT_EQ(level.levelImprovementPercent, 100);
        EXPECT_EQ(level.damage[0], std::int64_t{2000000000} * 2000000000 / 100);
    }

    TEST_F(RulesTest, MissingConstantFailsAndIsTriedAgain)
    {
        auto files = Testing::SampleDataFiles();
        Testing::TableWriter constants(GameConstants_Row::kLayout);
        // One constant alone is given. The table is well formed, so only the search for the others
        // can fail.
        constants.AddRow().Set(L"Id", L"MonsterLevelImprovement").Set(L"Value", 3);
        files[L"Data/GameConstants.dat"] = constants.Write();
        Testing::DataPack pack(files);
        EXPECT_THROW(LoadGameConstants(), Resource::Exception);
        // The table itself opened, which shows that the exception came from the missing constant
        // and not from the file.
        EXPECT_FALSE(GetGameConstantsTable().Get() == nullptr);
        EXPECT_THROW(GetGameConstants(), Resource::Exception) << "still not loaded";
    }

    TEST_F(RulesTest, ItemTypeRegisterResolvesItemTypeIds)
    {
        Testing::DataPack pack;
        auto registry = Data::GetItemTypeRegister();
        ASSERT_EQ(registry->Entries().size(), 3u);
        // Find takes the hash of a path, so callers have to hash with the same PathHash that made
        // the keys.
        const auto* entry = registry->Find(Items::ItemTypeRegister::PathHash(L"Metadata/Items/Flasks/Life1"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->path, L"Metadata/Items/Flasks/Life1");
        EXPECT_EQ(entry->parentPath, L"Metadata/Items/Flasks/AbstractLifeFlask");
        EXPECT_EQ(registry->Find(Items::ItemTypeRegister::PathHash(L"Metadata/Items/Nothing")), nullptr);
        EXPECT_EQ(Data::GetItemTypeRegister().Get(), registry.Get()) << "one register in the cache";
        EXPECT_GT(Resource::Manager::GetGlobal().Find(L"Data/BaseItemTypes.dat")->ReferenceCount(), 0)
            << "the register keeps its table";
    }

    TEST_F(RulesTest, ItemTypeRegisterKeepsAnEntryPerRowAndItsKinds)
    {
        auto files = Testing::SampleDataFiles();
        Testing::TableWriter bases(BaseItemTypes_Row::kLayout);
        // Rows 0 and 2 share one id and so one key, but differ in their parent; the row between
        // them shows that the two need not be neighbours.
        bases.AddRow().Set(L"Id", L"Metadata/Items/Twice").Set(L"InheritsFrom", L"Metadata/Items/First");
        bases.AddRow().Set(L"Id", L"Metadata/Items/Once").Set(L"InheritsFrom", L"Metadata/Items/Other");
        bases.AddRow().Set(L"Id", L"Metadata/Items/Twice").Set(L"InheritsFrom", L"Metadata/Items/Second");
        files[L"Data/BaseItemTypes.dat"] = bases.Write();
        Testing::DataPack pack(files);
        auto registry = Data::GetItemTypeRegister();
        const std::uint32_t twice = Items::ItemTypeRegister::PathHash(L"Metadata/Items/Twice");
        // These are views, not copies, and stay valid while the register held by registry keeps
        // its texts.
        std::vector<std::wstring_view> parents;
        for (const auto& entry : registry->Entries())
            if (entry.key == twice)
                parents.push_back(entry.parentPath);
        EXPECT_THAT(parents, testing::ElementsAre(L"Metadata/Items/Second", L"Metadata/Items/Second"))
            << "one entry per row, both with the later row's texts";
        EXPECT_EQ(registry->Entries().size(), 3u);
        // Entries are ordered by hash, not by row or path, so rows with the same id end up side by
        // side.
        EXPECT_TRUE(std::is_sorted(registry->Entries().begin(), registry->Entries().end(),
                                   [](const auto& a, const auto& b) { return a.key < b.key; }));
        EXPECT_EQ(registry->Find(twice)->parentPath, L"Metadata/Items/Second");

        EXPECT_TRUE(registry->Kinds().empty()) << "no kinds until the item code registers them";
        Game::ComponentRegistry items, clientItems, replacement;
        registry->RegisterKind(L"ot", items);
        registry->RegisterKind(L"otc", clientItems);
        // Registering a name again replaces its registry in place: the count stays 2 and "ot"
        // keeps position 0.
        registry->RegisterKind(L"ot", replacement);
        ASSERT_EQ(registry->Kinds().size(), 2u);
        EXPECT_EQ(registry->Kinds()[0].name, L"ot");
        // The register stores the address of the caller's registry and not a copy, so that object
        // has to live until its kind is removed or replaced.
        EXPECT_EQ(registry->Kinds()[0].registry, &replacement);
        EXPECT_EQ(registry->Kinds()[1].registry, &clientItems);
        registry->RemoveKind(L"ot");
        ASSERT_EQ(registry->Kinds().size(), 1u);
        EXPECT_EQ(registry->Kinds()[0].name, L"otc");
        // clientItems is a local, and the register would otherwise still point at it after the
        // test body ends.
        registry->RemoveKind(L"otc");
    }
}
