// Item components: the values they derive from the type, quality and local stats, their type
// parameters, the mods' sums and names, and the effect stack.

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "data/item_presentation_tables.h"
#include "data/stats_tables.h"
#include "data/itemised_visual_effect.h"
#include "data/monster_type_tables.h"
#include "data/monster_world_tables.h"
#include "item_test_support.h"
#include "item_world_test.h"
#include "items/base.h"
#include "items/inventory_set.h"
#include "items/item_components.h"
#include "items/mods.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "resource/exception.h"
#include "stats/sorted_stat_lookup.h"
#include "tests/fixtures/data/table_writer.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's (g++ ships no header declaring it).
extern "C" int __sanitizer_get_ownership(const volatile void* block);
#endif

namespace ItemsTest
{
    namespace
    {
        class Components : public ItemWorldTest
        {
        };

        void SetLocalStats(Items::Item& item, std::initializer_list<std::pair<int, int>> stats)
        {
            Items::ModState state;
            for (const auto& [stat, value] : stats)
                state.SetStatSum(false, stat, value);
            item.GetComponent<Items::LocalStats>()->Rebuild(state);
        }

        Data::RowReference Effect(std::uint32_t row) { return Data::GetItemisedVisualEffectRow(row, Data::GetItemisedVisualEffectTable()); }

        ModsRecord Explicit(std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> mods, std::uint8_t rarity = 1)
        {
            ModsRecord m;
            m.rarity = rarity;
            m.explicits = std::move(mods);
            return m;
        }
    }

    TEST_F(Components, ArmourWeaponFlaskAndShieldValues)
    {
        // Evasion 100, quality 20, local 122 = 50: 1.5 x (1.2 x 100) + 0.5 = 180.5, shown as 180.
        const auto body = ReadItem(BodyRecord(Explicit({{EvasivePrefix, {50}}}), 20).data);
        ASSERT_NE(body, nullptr);
        const auto* armour = body->GetComponent<Items::Armour>();
        EXPECT_EQ(armour->GetEvasionRating(), 180);
        EXPECT_EQ(armour->GetArmour(), 60) << "50 x 1.2 without local bonus";
        EXPECT_EQ(armour->GetEnergyShield(), 0);
        SetLocalStats(*body, {{755, 100}});
        EXPECT_EQ(armour->GetEvasionRating(), 240) << "755 raises all three";
        EXPECT_EQ(armour->GetArmour(), 120);

        // Quality 20 turns maximum damage 10 into 12; local 72 = -50 doubles the speed value.
        const auto sword = ReadItem(SwordRecord(ModsRecord{}, 20).data);
        ASSERT_NE(sword, nullptr);
        const auto* weapon = sword->GetComponent<Items::Weapon>();
        EXPECT_EQ(weapon->GetMaximumDamage(), 12);
        EXPECT_EQ(weapon->GetMinimumDamage(), 7);
        EXPECT_EQ(weapon->GetSpeed(), 800);
        EXPECT_FALSE(weapon->IsTwoHanded());
        SetLocalStats(*sword, {{72, -50}, {971, 1}, {569, 50}});
        EXPECT_EQ(weapon->GetSpeed(), 1600);
        EXPECT_TRUE(weapon->IsTwoHanded()) << "local 971 makes a one-handed class two-handed";
        EXPECT_EQ(weapon->GetCriticalChance(), 750);

        // Life flask 100, quality 20, local 14 = 30: 1 x (1.3 x (1.2 x 100)) + 0.5 = 156.5, shown as 156.
        const auto flask = ReadItem(FlaskRecord(Explicit({{BubblingPrefix, {30}}}), 20).data);
        ASSERT_NE(flask, nullptr);
        const auto* life = flask->GetComponent<Items::Flask>();
        EXPECT_EQ(life->GetLifeRecovery(), 156);
        EXPECT_EQ(life->GetManaRecovery(), 48);
        EXPECT_EQ(life->GetDuration(), 60);
        EXPECT_TRUE(life->IsLifeAugmented());

        // Charges: the row's 21, raised by the local stats, never below 1.
        const auto* charges = flask->GetComponent<Items::Charges>();
        EXPECT_EQ(charges->GetMaximumCharges(), 21);
        SetLocalStats(*flask, {{397, 50}, {19, 2}});
        EXPECT_EQ(charges->GetMaximumCharges(), 33);
        SetLocalStats(*flask, {{397, -100}});
        EXPECT_EQ(charges->GetMaximumCharges(), 1);
        SetLocalStats(*flask, {{397, -100}, {19, 4}});
        EXPECT_EQ(charges->GetMaximumCharges(), 4);

        // Block 20 + local 880 = 5.
        const auto buckler = ReadItem(ItemHeader(kBuckler).raw(BaseRecord().data).raw(Encode(ModsRecord{}).data).u32(0).data);
        ASSERT_NE(buckler, nullptr);
        SetLocalStats(*buckler, {{880, 5}});
        EXPECT_EQ(buckler->GetComponent<Items::Shield>()->GetBlockChance(), 25);
        EXPECT_TRUE(buckler->GetComponent<Items::Shield>()->HasLocalBlock());
    }

    TEST_F(Components, FlaskBonusFollowsTheRebuiltLocalStats)
    {
        const auto flask = ReadItem(FlaskRecord(Explicit({{ReflexesSuffix, {12}}, {DeathlessSuffix, {1}}})).data);
        ASSERT_NE(flask, nullptr);
        const Items::FlaskBuff& bonus = flask->GetComponent<Items::Flask>()->GetBonus();
        ASSERT_FALSE(bonus.buff.IsNull());
        EXPECT_EQ(bonus.buff.Get<Data::BuffDefinitions_Row>()->Id(), L"flask_bonus_evasion");
        EXPECT_EQ(bonus.values, (std::vector<std::int32_t>{12}));

        // A new state: the local stats are rebuilt first, then the bonus from them.
        Fixtures::StreamPair pair;
        pair.Feed(FlaskRecord(Explicit({{DeathlessSuffix, {1}}})).data);
        std::uint8_t id[4];
        pair.stream->Read(id, 4);
        Items::Item::ReadState(*pair.stream, *flask);
        EXPECT_EQ(bonus.buff.Get<Data::BuffDefinitions_Row>()->Id(), L"flask_bonus_prevents_death");
        EXPECT_EQ(bonus.values, (std::vector<std::int32_t>{1}));

        pair.Feed(FlaskRecord(ModsRecord{}).data);
        pair.stream->Commit();
        pair.stream->Read(id, 4);
        Items::Item::ReadState(*pair.stream, *flask);
        EXPECT_TRUE(bonus.buff.IsNull());
        EXPECT_TRUE(bonus.values.empty());
    }

    // A new state chooses the flask bonus from the stats it reads alone; that choice must be the one
    // the rebuilt local stats give. Each state is read into the same flask, so an unidentified state
    // keeps the explicit mods read before it.
    TEST(FlaskBonus, ChosenFromANewStateAsFromTheRebuiltLocalStats)
    {
        using Data::Testing::FieldValue;
        using Data::Testing::Ref;
        using Data::Testing::TableWriter;
        enum : std::uint32_t
        {
            Evasion = 1,        // 381
            ArmourEvasion,      // 380, 381
            Deathless,          // 405
            EnergyShield,       // 382: not a local stat
            CurseImmunity,      // 1186: not a local stat
            LifeRecovery,       // 14: local, no bonus
            Buffed,             // 380, but the row names a buff
            SecondStatArmour,   // no first stat, 380 second
            FourBonuses,        // 388, 384, 386, 387
        };
        Data::Testing::DataFiles data = ItemDataFiles();
        {
            TableWriter t(Data::Stats_Row::kLayout);
            for (int stat = 1; stat < 1243; ++stat)
                t.AddRow().Set(L"Id", FieldValue{L"stat_" + std::to_wstring(stat)}).Set(L"IsLocal", stat != 10 && stat != 11 && stat != 382 && stat != 1186);
            data[t.Layout().Path()] = t.Write();
        }
        {
            TableWriter t(Data::Mods_Row::kLayout);
            auto mod = [&](std::uint32_t key, std::initializer_list<int> stats) {
                auto row = t.AddRow();
                row.Set(L"Id", FieldValue{L"mod" + std::to_wstring(key)}).Set(L"Number", key).Set(L"GenerationType", 1);
                int i = 1;
                for (int stat : stats)
                    row.Set(L"Stat" + std::to_wstring(i++), stat == 0 ? FieldValue{Data::Testing::kNone} : FieldValue{Ref{static_cast<std::uint32_t>(stat - 1)}});
                return row;
            };
            mod(Evasion, {381});
            mod(ArmourEvasion, {380, 381});
            mod(Deathless, {405});
            mod(EnergyShield, {382});
            mod(CurseImmunity, {1186});
            mod(LifeRecovery, {14});
            mod(Buffed, {380}).Set(L"Buff", Ref{0});
            mod(SecondStatArmour, {0, 380});
            mod(FourBonuses, {388, 384, 386, 387});
            data[t.Layout().Path()] = t.Write();
        }
        ItemWorld world(data);

        using Mods = std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>>;
        const struct
        {
            const char* name;
            std::uint32_t identified;
            Mods implicits;
            Mods explicits;
            std::vector<std::int32_t> bonusValues;  // the value chosen; empty for no bonus
        } cases[] = {
            {"implicit only", 1, {{Evasion, {12}}}, {}, {12}},
            {"explicit replaces implicit", 1, {{Evasion, {12}}}, {{Evasion, {-12}}}, {-12}},
            {"explicit sum of 0 keeps the implicit", 1, {{Evasion, {7}}}, {{Evasion, {5}}, {Evasion, {-5}}}, {7}},
            {"sums that cancel give no bonus", 1, {{Evasion, {5}}, {Evasion, {-5}}}, {{Deathless, {3}}}, {1}},
            {"the lower stat wins", 1, {{Deathless, {2}}}, {{ArmourEvasion, {4, 9}}}, {4}},
            {"a value of 0 leaves the next stat", 1, {{ArmourEvasion, {0, 9}}}, {}, {9}},
            {"held explicit mods before an unidentified state", 1, {}, {{Evasion, {30}}, {Deathless, {1}}}, {30}},
            {"unidentified: implicit only", 0, {{Deathless, {6}}}, {}, {1}},
            {"unidentified without implicits", 0, {}, {}, {}},
            {"stats that are not local", 1, {{EnergyShield, {7}}, {CurseImmunity, {1}}}, {{LifeRecovery, {40}}}, {}},
            {"not local, then a local bonus", 1, {{EnergyShield, {7}}}, {{FourBonuses, {1, 2, 3, 4, 99}}}, {2}},
            {"a buff row adds nothing", 1, {{Buffed, {50}}}, {}, {}},
            {"a null first stat", 1, {{Buffed, {50}}}, {{SecondStatArmour, {8, 9}}}, {9}},
            {"values past the row's stats", 1, {{SecondStatArmour, {8}}}, {}, {}},
            {"wrapping sums", 1, {{Evasion, {0x7FFFFFFF}}, {Evasion, {1}}}, {}, {std::numeric_limits<std::int32_t>::min()}},
            {"many mods", 1, {},
             {{LifeRecovery, {1}}, {LifeRecovery, {1}}, {LifeRecovery, {1}}, {LifeRecovery, {1}}, {LifeRecovery, {1}}, {LifeRecovery, {1}},
              {Evasion, {3}}, {Evasion, {4}}},
             {7}},
        };
        const auto flask = ReadItem(FlaskRecord(ModsRecord{}).data);
        ASSERT_NE(flask, nullptr);
        auto* component = flask->GetComponent<Items::Flask>();
        Fixtures::StreamPair pair;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            ModsRecord record;
            record.rarity = 1;
            record.identified = c.identified;
            record.implicits = c.implicits;
            record.explicits = c.explicits;
            pair.Feed(FlaskRecord(record).data);
            std::uint8_t id[4];
            pair.stream->Read(id, 4);
            Items::Item::ReadState(*pair.stream, *flask);
            ASSERT_FALSE(pair.stream->IsUnderflow());
            pair.stream->Commit();
            const Items::FlaskBuff chosen = component->GetBonus();
            EXPECT_EQ(chosen.values, c.bonusValues);
            component->UpdateBonus();  // from the local stats, rebuilt
            EXPECT_TRUE(chosen.buff == component->GetBonus().buff);
            EXPECT_EQ(chosen.values, component->GetBonus().values);
        }
    }

    TEST_F(Components, SkillGemLevelsRequirementsAndNotice)
    {
        // Experience rows 100, 300, 600 for levels 2-4: maximum level 4.
        const struct
        {
            std::uint32_t experience;
            std::int32_t level;
            std::uint32_t start;
            std::uint32_t next;
            std::uint32_t kept;
        } levels[] = {{0, 1, 0, 100, 0}, {100, 2, 100, 300, 100}, {299, 2, 100, 300, 299}, {5000, 4, 600, 600, 600}};
        for (const auto& c : levels)
        {
            const auto gem = ReadItem(GemRecord(c.experience).data);
            ASSERT_NE(gem, nullptr);
            const auto* skill = gem->GetComponent<Items::SkillGem>();
            EXPECT_EQ(skill->GetType().maximumLevel, 4);
            EXPECT_EQ(skill->level, c.level) << c.experience;
            EXPECT_EQ(skill->levelExperience, c.start) << c.experience;
            EXPECT_EQ(skill->nextLevelExperience, c.next) << c.experience;
            EXPECT_EQ(skill->experience, c.kept) << c.experience;
        }

        // Strength 100 %, requirement base 10: 41 x 0.7 + 0.5 = 29; with the factor byte 41 x 0.5 + 0.5 = 21.
        const auto fireball = ReadItem(GemRecord(0).data);
        EXPECT_EQ(fireball->GetComponent<Items::SkillGem>()->GetAttributeRequirement(0, 0), 29);
        EXPECT_EQ(fireball->GetComponent<Items::SkillGem>()->GetAttributeRequirement(1, 0), 0) << "percentage 0";
        EXPECT_EQ(fireball->GetComponent<Items::SkillGem>()->GetLevelRequirement(1), 5);
        const Bytes cleave = ItemHeader(L"Metadata/Items/Gems/Cleave").raw(BaseRecord().data);
        const auto support = ReadItem(Bytes(cleave).u32(3000).u8(0).u32(0).data);
        ASSERT_NE(support, nullptr);
        EXPECT_EQ(support->GetComponent<Items::SkillGem>()->GetAttributeRequirement(0, 0), 21);

        // Next level 4000 with a span of 4000 and x = 200: 1000 away is near, 1001 is not, and the
        // level-up request bit silences it.
        EXPECT_TRUE(support->GetComponent<Items::SkillGem>()->IsNearLevelUp());
        EXPECT_FALSE(ReadItem(Bytes(cleave).u32(2999).u8(0).u32(0).data)->GetComponent<Items::SkillGem>()->IsNearLevelUp());
        EXPECT_FALSE(ReadItem(Bytes(cleave).u32(3000).u8(2).u32(0).data)->GetComponent<Items::SkillGem>()->IsNearLevelUp());

        // CopyStateTo carries the experience and recomputes the level; flags stay.
        const auto target = ReadItem(GemRecord(0, 2).data);
        ReadItem(GemRecord(350).data)->GetComponent<Items::SkillGem>()->CopyStateTo(*target->GetComponent<Items::SkillGem>());
        EXPECT_EQ(target->GetComponent<Items::SkillGem>()->level, 3);
        EXPECT_EQ(target->GetComponent<Items::SkillGem>()->flags, 2);
    }

    TEST_F(Components, GemLevelBonusFromTheSocketingItem)
    {
        const auto gem = ReadItem(GemRecord(0).data);
        auto* skill = gem->GetComponent<Items::SkillGem>();
        skill->level = 2;
        const auto body = ReadItem(BodyRecord(ModsRecord{}).data);
        EXPECT_EQ(skill->GetLevelBonus(nullptr), 0);
        // 534 for all gems, 525 for the gem's first tag (row 1), 527 for its third (row 3).
        SetLocalStats(*body, {{534, 1}, {525, 1}, {527, 1}, {526, 0}});
        EXPECT_EQ(skill->GetLevelBonus(body.get()), 3) << "maximum effect level 5 is not passed";
        SetLocalStats(*body, {{534, 4}, {525, 2}});
        EXPECT_EQ(skill->GetLevelBonus(body.get()), 3) << "clamped to 5 - 2";
        skill->level = 5;
        EXPECT_EQ(skill->GetLevelBonus(body.get()), 0);
        SetLocalStats(*body, {{534, -3}});
        EXPECT_EQ(skill->GetLevelBonus(body.get()), -3) << "a negative bonus is not taken for a large one";
    }

    TEST_F(Components, RequirementsAndTheUseCheck)
    {
        auto body = ReadItem(BodyRecord(ModsRecord{}).data);
        const auto* requirements = body->GetComponent<Items::AttributeRequirements>();
        const struct
        {
            int local;
            std::uint32_t expected;
        } cases[] = {{0, 33}, {10, 36}, {-100, 0}, {-150, 0}};
        for (const auto& c : cases)
        {
            SetLocalStats(*body, {{1118, c.local}});
            EXPECT_EQ(requirements->GetRequirement(0), c.expected) << c.local;
        }
        SetLocalStats(*body, {});

        Stats::SortedStatLookup character;
        character.SetStatValue(584, 33);
        EXPECT_TRUE(Items::CanUseItem(*body, 5, character)) << "a stat equal to the requirement passes";
        character.SetStatValue(584, 32);
        EXPECT_FALSE(Items::CanUseItem(*body, 5, character));
        character.SetStatValue(584, 33);
        SetLocalStats(*body, {{1121, 1}});
        character.SetStatValue(714, 1);
        EXPECT_FALSE(Items::CanUseItem(*body, 5, character)) << "local 1121 against character 714";
        character.SetStatValue(714, 0);
        SetLocalStats(*body, {});

        // A socketed gem's level and strength requirements count (the gem at level 2 needs level 5
        // and 29 strength; the item's own 33 is lowered to 0).
        auto socketed = ReadItem(BodyRecord(ModsRecord{}, 0, Bytes{}.u8(0).u32(1).u8(1).u8(1).raw(GemRecord(100).data).u32(1).u8(1)).data);
        ASSERT_NE(socketed, nullptr);
        SetLocalStats(*socketed, {{1118, -100}});
        character.SetStatValue(584, 29);
        EXPECT_TRUE(Items::CanUseItem(*socketed, 5, character));
        EXPECT_FALSE(Items::CanUseItem(*socketed, 4, character));
        character.SetStatValue(584, 28);
        EXPECT_FALSE(Items::CanUseItem(*socketed, 5, character));

        // Base level 5 makes the floor 5 for armour; rings have none; unidentified or ignored fail.
        EXPECT_EQ(body->GetComponent<Items::Mods>()->GetType().levelRequirementFloor, 5u);
        EXPECT_FALSE(Items::CanUseItem(*body, 4, character));
        const auto ring = ReadItem(ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(ModsRecord{}).data).data);
        EXPECT_EQ(ring->GetComponent<Items::Mods>()->GetType().levelRequirementFloor, 0u);
        EXPECT_TRUE(Items::CanUseItem(*ring, 1, Stats::SortedStatLookup{})) << "no attribute requirements to check";
        ModsRecord ignored;
        ignored.ignored = 1;
        EXPECT_FALSE(Items::CanUseItem(*ReadItem(ItemHeader(kRing).raw(BaseRecord().data).raw(Encode(ignored).data).data), 1, character));
        EXPECT_FALSE(Items::CanUseItem(*ReadItem(ScrollRecord(1).data), 100, character)) << "no Mods component";
    }

    TEST_F(Components, StackUsableMapQualityAndQuest)
    {
        const Items::ItemTypeHandle scrollType = Items::GetItemType(kScroll);
        const Items::ItemType& scroll = *scrollType;
        const auto* usable = scroll.FindComponentType<Items::UsableType>();
        ASSERT_NE(usable, nullptr);
        EXPECT_TRUE(usable->appliable);
        EXPECT_EQ(usable->action, L"identify");
        EXPECT_EQ(scroll.FindComponentType<Items::BaseType>()->descriptionText, L"Right click to identify an item.");
        EXPECT_EQ(scroll.FindComponentType<Items::StackType>()->maximumStackSize, 40u);

        Items::UsableType parameters(const_cast<Game::ObjectType&>(scroll.GetObjectType()));
        EXPECT_TRUE(parameters.SetString("use_type", L"Usable"));
        EXPECT_FALSE(parameters.appliable);
        EXPECT_FALSE(parameters.SetString("use_type", L"usable"));
        EXPECT_TRUE(parameters.SetString("action", L"anything"));

        // Maps: quantity from quality alone while unidentified; the unique area for a unique map.
        ModsRecord hidden;
        hidden.identified = 0;
        const auto map = ReadItem(ItemHeader(kMap).raw(BaseRecord().data).raw(Encode(hidden).data).u32(10).data);
        SetLocalStats(*map, {{1065, 30}});
        EXPECT_EQ(map->GetComponent<Items::Map>()->GetItemQuantity(), 10u);
        EXPECT_EQ(map->GetComponent<Items::Map>()->GetArea().Get<Data::WorldAreas_Row>()->Id(), L"1_1_1");
        ModsRecord unique;
        unique.rarity = 3;
        const auto uniqueMap = ReadItem(ItemHeader(kMap).raw(BaseRecord().data).raw(Encode(unique).data).u32(10).data);
        SetLocalStats(*uniqueMap, {{1065, 30}});
        EXPECT_EQ(uniqueMap->GetComponent<Items::Map>()->GetItemQuantity(), 40u);
        EXPECT_EQ(uniqueMap->GetComponent<Items::Map>()->GetArea().Get<Data::WorldAreas_Row>()->Id(), L"1_1_town");

        // Quality copies; a quest type that names only "grant_flag" keeps 485 for the others.
        const auto a = ReadItem(BodyRecord(ModsRecord{}, 20).data);
        const auto b = World().Make(kBody);
        a->GetComponent<Items::Quality>()->CopyStateTo(*b->GetComponent<Items::Quality>());
        EXPECT_EQ(b->GetComponent<Items::Quality>()->value, 20u);
        const Items::ItemTypeHandle keyType = Items::GetItemType(kKey);
        const auto* quest = keyType->FindComponentType<Items::QuestType>();
        EXPECT_EQ(quest->removeFlag, 485);
        EXPECT_EQ(quest->extraFlag, 485);
        EXPECT_EQ(quest->grantFlag, 430);
        Items::QuestType flags(const_cast<Game::ObjectType&>(keyType->GetObjectType()));
        EXPECT_FALSE(flags.SetString("remove", L"AshfallVigil_Done"));
        EXPECT_THROW(flags.SetString("remove_flag", L"NoSuchFlag"), Resource::Exception);

        // Parameters of the Mods and Weapon types: case rules.
        Items::ModsType mods(const_cast<Game::ObjectType&>(scroll.GetObjectType()));
        EXPECT_TRUE(mods.SetString("enable_rarity", L"RARE"));
        EXPECT_EQ(mods.rarityMask, 4u);
        EXPECT_TRUE(mods.SetString("disable_rarity", L"rare"));
        EXPECT_EQ(mods.rarityMask, 0u);
        EXPECT_FALSE(mods.SetString("enable_rarity", L"legendary"));
        EXPECT_TRUE(mods.SetString("inventory_type", L"HeLm"));
        EXPECT_EQ(mods.inventoryType, 4);
        EXPECT_FALSE(mods.SetString("inventory_type", L"pocket"));
        EXPECT_EQ(mods.inventoryType, 14);
        Items::WeaponType weapon(const_cast<Game::ObjectType&>(scroll.GetObjectType()));
        EXPECT_FALSE(weapon.SetString("weapon_class", L"bow"));
        EXPECT_EQ(weapon.weaponClass, 15);
        EXPECT_TRUE(weapon.SetString("weapon_class", L"Bow"));
        EXPECT_EQ(weapon.weaponClass, 9);
    }

    TEST_F(Components, TypesFromFilesRowsAndBases)
    {
        // A virtual type (no file) is parsed through its base's file with its own rows.
        const auto variant = World().Make(kSwordVirtual);
        EXPECT_EQ(variant->GetComponent<Items::Weapon>()->GetType().maximumDamage, 13);
        EXPECT_EQ(variant->GetComponent<Items::AttributeRequirements>()->GetRequirement(0), 9u);
        EXPECT_EQ(&variant->GetType(), Items::GetItemType(kSwordVirtual).Get()) << "one type resource per path";

        // A path the register lacks has no file and no entry: the parser's error.
        EXPECT_THROW(Items::GetItemType(kUnlisted), Resource::Exception);

        // Socket positions from "socket_info"; tags sorted by row.
        const Items::ItemTypeHandle bodyType = Items::GetItemType(kBody);
        const Items::ItemType& body = *bodyType;
        const auto* sockets = body.FindComponentType<Items::SocketsType>();
        EXPECT_EQ(sockets->positions[0].x, 10);
        EXPECT_EQ(sockets->positions[1].x, 30);
        EXPECT_EQ(sockets->positions[1].y, 20);
        Items::SocketsType parsed(const_cast<Game::ObjectType&>(body.GetObjectType()));
        EXPECT_TRUE(parsed.SetString("socket_info", L"0:1:2 9:5:5 junk 0:3:-4 -1:7:7"));
        EXPECT_EQ(parsed.positions[0].x, 3);
        EXPECT_EQ(parsed.positions[0].y, -4);
        const auto& tags = body.FindComponentType<Items::BaseType>()->tags;
        ASSERT_EQ(tags.size(), 2u);
        EXPECT_EQ(tags[0].RowIndex(), 0u);
        EXPECT_EQ(tags[1].RowIndex(), 2u);

        // The registry's names are exact.
        Items::ComponentRegistry registry;
        EXPECT_NE(registry.Find("Stack"), nullptr);
        EXPECT_EQ(registry.Find("stack"), nullptr);
        EXPECT_STREQ(registry.Find("SkillGem")->GetName(), "SkillGem");
    }

    TEST_F(Components, ModSumsLocalStatsAndNames)
    {
        // Two implicit mods of +10 and -10 leave the stat absent; a buff mod adds nothing.
        ModsRecord m;
        m.rarity = 1;
        m.implicits = {{ImplicitLife, {10}}, {WhaleSuffix, {-10}}, {BuffMod, {99}}, {SturdyPrefix, {7}}};
        m.explicits = {{SturdyPrefix, {20}}, {FurySuffix, {5}}};
        const auto body = ReadItem(BodyRecord(m).data);
        const auto& state = body->GetComponent<Items::Mods>()->state;
        EXPECT_EQ(state.GetImplicitStats().GetStatValue(10), 0);
        EXPECT_EQ(state.GetImplicitStats().Pairs().size(), 1u);
        // Local stats: only stats flagged local (119, not 11), the explicit value replacing the implicit.
        const auto* local = body->GetComponent<Items::LocalStats>();
        EXPECT_EQ(local->GetStatValue(119), 20);
        EXPECT_EQ(local->GetStatValue(11), 0);
        // Unidentified: the implicit list only.
        m.identified = 0;
        const auto hidden = ReadItem(BodyRecord(m).data);
        EXPECT_EQ(hidden->GetComponent<Items::LocalStats>()->GetStatValue(119), 7);

        // Names: prefixes in reverse list order in front, suffixes in list order behind.
        const auto named = ReadItem(BodyRecord(Explicit({{SturdyPrefix, {1}}, {WhaleSuffix, {1}}, {HeavyPrefix, {1}}, {SkillSuffix, {1}},
                                                          {ImplicitLife, {1}}}))
                                        .data);
        EXPECT_EQ(Items::Mods::BuildAffixedName(L"Base", named->GetComponent<Items::Mods>()->state), L"Heavy Sturdy Base of the Whale of Skill");
        EXPECT_EQ(Items::Mods::BuildAffixedName(L"Base", Items::ModState{}), L"Base");
        EXPECT_EQ(Items::Mods::BuildNameFromWords(Items::ModState{}), L"");

        // The texts follow the state read last.
        auto* mods = body->GetComponent<Items::Mods>();
        EXPECT_EQ(mods->GetExplicitStatTexts(), (std::vector<std::wstring>{L"5% increased Damage", L"20% increased Armour"}));
        Fixtures::StreamPair pair;
        pair.Feed(BodyRecord(Explicit({{HeavyPrefix, {3}}})).data);
        std::uint8_t id[4];
        pair.stream->Read(id, 4);
        Items::Item::ReadState(*pair.stream, *body);
        EXPECT_EQ(mods->GetExplicitStatTexts(), (std::vector<std::wstring>{L"3% increased Physical Damage"}));
    }

    // Sums and local stats owed to a state that nobody looked at yet are those of that state, even
    // when the next record breaks off in the middle of its mods.
    TEST_F(Components, ARecordCutShortKeepsTheSumsOfTheStateBefore)
    {
        ModsRecord first;
        first.rarity = 1;
        first.implicits = {{SturdyPrefix, {7}}};
        first.explicits = {{SturdyPrefix, {20}}, {FurySuffix, {5}}};
        const auto body = ReadItem(BodyRecord(first).data);
        ASSERT_NE(body, nullptr);

        ModsRecord second;
        second.rarity = 1;
        second.implicits = {{SturdyPrefix, {1}}};
        second.explicits = {{SturdyPrefix, {2}}, {HeavyPrefix, {3}}};
        const std::size_t modsEnd = ItemHeader(kBody).data.size() + BaseRecord().data.size() + Encode(second).data.size();
        const std::vector<std::uint8_t> whole = BodyRecord(second).data;
        Fixtures::StreamPair pair;
        pair.Feed(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(modsEnd - 2)));
        std::uint8_t id[4];
        pair.stream->Read(id, 4);
        Items::Item::ReadState(*pair.stream, *body);
        ASSERT_TRUE(pair.stream->IsUnderflow());

        const auto& state = body->GetComponent<Items::Mods>()->state;
        EXPECT_EQ(state.GetImplicitMods()[0].values, std::vector<std::int32_t>{1}) << "the mods read before the cut are in place";
        EXPECT_EQ(state.GetImplicitStats().GetStatValue(119), 7);
        EXPECT_EQ(state.GetExplicitStats().GetStatValue(119), 20);
        EXPECT_EQ(state.GetExplicitStats().GetStatValue(11), 5);
        EXPECT_EQ(body->GetComponent<Items::LocalStats>()->GetStatValue(119), 20);
        EXPECT_EQ(body->GetComponent<Items::LocalStats>()->GetStatValue(28), 0);
    }

    TEST_F(Components, EffectStack)
    {
        // Rows: 0 bits 1+4, 1 bit 1, 2 bits 1+4, 3 bit 2, 4 bit 8, 5 none, 6 bit 4, 7 bit 2.
        const struct
        {
            const char* name;
            std::vector<std::uint32_t> stack;
            std::uint32_t added;
            std::vector<std::size_t> overridden;
            std::vector<std::uint32_t> after;
        } cases[] = {
            {"partial overlap keeps both", {0}, 1, {}, {0, 1}},
            {"full overlap replaces", {0}, 2, {0}, {2}},
            {"same single bit replaces", {3}, 7, {0}, {7}},
            {"no channel is removed by the next", {5}, 4, {0}, {4}},
            {"four single bits and a bit 2", {1, 3, 6, 4}, 7, {1}, {1, 6, 4, 7}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            auto item = World().Make(kPlain);
            auto key = World().Make(kKey);
            auto* base = key->GetComponent<Items::Base>();
            for (std::uint32_t row : c.stack)
                base->AddEffect(Effect(row));
            EXPECT_EQ(base->FindOverriddenEffects(Effect(c.added)), c.overridden);
            base->AddEffect(Effect(c.added));
            std::vector<std::uint32_t> rows;
            for (const auto& effect : base->GetEffects())
                rows.push_back(effect.RowIndex());
            EXPECT_EQ(rows, c.after);
        }

        auto key = World().Make(kKey);
        auto* base = key->GetComponent<Items::Base>();
        for (std::uint32_t row : {1u, 3u, 6u, 4u})
            base->AddEffect(Effect(row));
        try
        {
            base->AddEffect(Effect(5));
            FAIL() << "expected an error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "It isn't possible to add more than 4 effects to an items effect stack.");
        }
        EXPECT_EQ(base->GetEffects().size(), 4u);
        EXPECT_EQ(base->GetEffectiveVisualIdentity().Get<Data::ItemVisualIdentity_Row>()->Number(), 3u) << "the last identity-setting effect";

        // From the wire: keys 9000 then 9002, the second overriding the first fully.
        const auto read = ReadItem(ItemHeader(kKey).raw(BaseRecord(1, 0, {9000, 9002}).data).u32(0).data);
        ASSERT_EQ(read->GetComponent<Items::Base>()->GetEffects().size(), 1u);
        try
        {
            ReadItem(ItemHeader(kKey).raw(BaseRecord(1, 0, {5000}).data).u32(0).data);
            FAIL() << "expected an error";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Unable to deserialise ItemisedVisualEffect on item");
        }
        // Copying the state leaves the target's effects alone.
        read->GetComponent<Items::Base>()->CopyStateTo(*base);
        EXPECT_EQ(base->GetEffects().size(), 4u);
    }
}

namespace ItemsTest
{
    // A state settles what waits on it before it changes or goes: local stats owed to a record are
    // those of that record, whatever happens to the state before they are read.
    TEST_F(Components, LocalStatsOwedToAStateAreMadeBeforeTheStateChangesOrGoes)
    {
        ModsRecord first;
        first.rarity = 1;
        first.explicits = {{SturdyPrefix, {20}}};
        const auto body = ReadItem(BodyRecord(first).data);
        ASSERT_NE(body, nullptr);
        auto* mods = body->GetComponent<Items::Mods>();
        auto* local = body->GetComponent<Items::LocalStats>();
        // Replaced before anyone read the local stats.
        mods->state = Items::ModState{};
        EXPECT_EQ(local->GetStatValue(119), 20);
        EXPECT_EQ(mods->state.GetExplicitStats().GetStatValue(119), 0);

        // Handed a state that is gone before the stats are read: they stay as they were built last.
        const auto other = ReadItem(BodyRecord(first).data);
        ASSERT_NE(other, nullptr);
        {
            Items::ModState passing = other->GetComponent<Items::Mods>()->state;
            local->RebuildOnUse(passing);
        }
        EXPECT_EQ(local->GetStatValue(119), 20);
        // An unidentified state set in place: the local stats owed to the identified one come first.
        const auto third = ReadItem(BodyRecord(first).data);
        ASSERT_NE(third, nullptr);
        Items::ModState& state = third->GetComponent<Items::Mods>()->state;
        state.SetIdentified(false);
        EXPECT_EQ(third->GetComponent<Items::LocalStats>()->GetStatValue(119), 20);
        EXPECT_FALSE(state.IsIdentified());
    }

    // Under AddressSanitizer a freed item's memory is the heap's own again at once, as the sanitized
    // run keeps no recycled blocks: the leak checker sees every item, and a stale item pointer is a
    // use after free. Component blocks wait in their type's pool, poisoned, so a stale pointer into
    // one is reported instead of reading whatever item is made in its place next.
    TEST_F(Components, AFreedItemGoesBackToTheHeapAndAStalePointerIntoItsMemoryIsReported)
    {
#if defined(__SANITIZE_ADDRESS__)
        // The type is held, so that its spare blocks stay with it rather than going back to the heap.
        const Items::ItemTypeHandle type = Items::GetItemType(kGem);
        const auto touch = [](const void* address) {
            const volatile std::uint8_t byte = *static_cast<const volatile std::uint8_t*>(address);
            static_cast<void>(byte);
        };
        {
            auto item = ReadItem(GemRecord(150).data);
            ASSERT_NE(item, nullptr);
            const void* memory = item.get();
            EXPECT_EQ(__sanitizer_get_ownership(memory), 1);
            item.reset();
            EXPECT_EQ(__sanitizer_get_ownership(memory), 0) << "freed, not waiting in a list the leak checker cannot follow";
        }
        EXPECT_DEATH(
            {
                auto item = ReadItem(GemRecord(150).data);
                const Items::Item* stale = item.get();
                item.reset();
                touch(stale);
            },
            "heap-use-after-free");
        EXPECT_DEATH(
            {
                auto item = ReadItem(GemRecord(150).data);
                const Items::SkillGem* stale = item->GetComponent<Items::SkillGem>();
                item.reset();
                touch(stale);
            },
            "use-after-poison");
        // What the pools hand out again is whole and usable.
        for (int i = 0; i < 3; ++i)
        {
            const auto again = ReadItem(GemRecord(150).data);
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(WriteItem(*again), GemRecord(150).data);
        }
#else
        GTEST_SKIP() << "needs AddressSanitizer";
#endif
    }

    TEST_F(Components, CopyStateToCarriesWhatEachComponentPromises)
    {
        ModsRecord rare;
        rare.rarity = 2;
        rare.words = {7};
        rare.ignored = 1;
        rare.mirrored = 1;
        rare.itemLevel = 44;
        rare.explicits = {{SturdyPrefix, {9}}};
        const auto from = ReadItem(BodyRecord(rare, 12, Bytes{}.u8(0).u32(2).u8(1).u8(1).raw(GemRecord(0).data).u8(3).u8(0).u32(1).u8(2)).data);
        const auto to = ReadItem(BodyRecord(ModsRecord{}, 0, Bytes{}.u8(0).u32(1).u8(4).u8(1).raw(GemRecord(0).data).u32(1).u8(1)).data);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        for (std::size_t i = 0; i < from->GetComponentCount(); ++i)
            from->GetComponent(i).CopyStateTo(to->GetComponent(i));

        EXPECT_EQ(to->GetComponent<Items::Quality>()->value, 12u);
        const auto* mods = to->GetComponent<Items::Mods>();
        EXPECT_TRUE(mods->statsIgnored);
        EXPECT_TRUE(mods->mirrored);
        EXPECT_EQ(mods->itemLevel, 44u);
        EXPECT_EQ(mods->state.GetRarity(), Items::Rarity::Rare);
        EXPECT_EQ(mods->state.GetExplicitStats().GetStatValue(119), 9);
        EXPECT_EQ(to->GetComponent<Items::LocalStats>()->GetStatValue(119), 0) << "local stats stay those the target read";
        // Sockets: colours and groups copied, socketed items destroyed and never copied.
        const auto* sockets = to->GetComponent<Items::Sockets>();
        EXPECT_EQ(std::vector<std::uint8_t>(sockets->linkGroups.begin(), sockets->linkGroups.end()), (std::vector<std::uint8_t>{2}));
        EXPECT_THROW((Items::LinkGroups{1, 1, 1, 1, 1, 1, 1}), std::length_error) << "no more groups than sockets";
        EXPECT_EQ(sockets->colours[1], 3);
        EXPECT_EQ(sockets->items[0], nullptr);
        EXPECT_EQ(sockets->items[1], nullptr);
        // The copy writes the state it was given, apart from what is not copied.
        ModsRecord expected = rare;
        EXPECT_EQ(WriteItem(*to), BodyRecord(expected, 12, Bytes{}.u8(0).u32(2).u8(1).u8(0).u8(3).u8(0).u32(1).u8(2)).data);
        // A state copied from an item of another type is read on with the target type's tables,
        // which live as long as the target does.
        const auto sword = ReadItem(SwordRecord(rare, 5).data);
        ASSERT_NE(sword, nullptr);
        ASSERT_NE(&sword->GetComponent<Items::Mods>()->GetType(), &mods->GetType());
        sword->GetComponent<Items::Mods>()->CopyStateTo(*to->GetComponent<Items::Mods>());
        EXPECT_EQ(mods->state.GetTables(), &mods->GetType().tables);

        // Charges are never copied; stacks are.
        const auto flask = ReadItem(FlaskRecord(ModsRecord{}, 0, 9).data);
        const auto empty = World().Make(kFlask);
        flask->GetComponent<Items::Charges>()->CopyStateTo(*empty->GetComponent<Items::Charges>());
        EXPECT_EQ(empty->GetComponent<Items::Charges>()->currentCharges, 0u);
        const auto stack = ReadItem(ScrollRecord(12).data);
        const auto other = World().Make(kScroll);
        stack->GetComponent<Items::Stack>()->CopyStateTo(*other->GetComponent<Items::Stack>());
        EXPECT_EQ(other->GetComponent<Items::Stack>()->stackSize, 12u);
    }
}
