/*
 * Builds the in-memory data tables and object types that the skill tests run on. SkillDataFiles
 * starts from the action tests' files and stores each table it writes under that table's layout
 * path. Rows refer to each other by zero-based position, so the order of the AddRow calls is part
 * of the data. MakeSkill reads a level row from the loaded tables, so the files have to be
 * installed before it is called. InstallProjectileTypes registers object types for the same path
 * list that fills the Projectiles table.
 */
#include "skill_test_data.h"

#include "data/all_tables.h"
#include "data/object_tables.h"
#include "data/stats_tables.h"
#include "game/game_object_register.h"
#include "stats/stat_overlay.h"
#include "tests/fixtures/data/table_writer.h"

namespace SkillTest
{
    using Data::Testing::kNone;
    using Data::Testing::List;
    using Data::Testing::Ref;
    using Data::Testing::TableWriter;
    using I = std::int64_t;

    namespace
    {
        // Every projectile type the skills name: speed 100 world units a second (9.2 sub-tiles),
        // size 1 (the spark 3); "Aimed" stops at its aim point; "Fast" flies 1000 world units a second.
        const wchar_t* const kProjectiles[] = {
            L"Metadata/Projectiles/Fireball", L"Metadata/Projectiles/DefaultArrow", L"Metadata/Projectiles/WandProjectile", L"Metadata/Projectiles/Spark",
            L"Metadata/Projectiles/IceSpear", L"Metadata/Projectiles/FreezingPulse", L"Metadata/Projectiles/TotemFireSpray", L"Metadata/Projectiles/BallLightning",
            L"Metadata/Projectiles/LightningSlash", L"Metadata/Projectiles/ScavengerFire", L"Metadata/Projectiles/FuseArrow", L"Metadata/Projectiles/Scavenger",
            L"Metadata/Projectiles/SnakeSpine", L"Metadata/Projectiles/BurningArrow", L"Metadata/Projectiles/Aimed", L"Metadata/Projectiles/Fast",
            L"Metadata/Projectiles/ArcticBreath", L"Metadata/Projectiles/ShadowProjectile", L"Metadata/Projectiles/ShadowProjectileStar",
            L"Metadata/Projectiles/QuorlBossSpray", L"Metadata/Projectiles/QuorlBossSummon", L"Metadata/Projectiles/FemaleDemonRangedProjectile"};
    }

    // The tables are built once, in the initialiser of a function-local static. Each call then
    // returns a copy, so a caller may change its own files without touching those of the next one.
    Data::Testing::DataFiles SkillDataFiles()
    {
        static const Data::Testing::DataFiles files = [] {
            Data::Testing::DataFiles f = ActorTest::ActorDataFiles();
            // Active skill rows count from 0 in the order added: fireball 0, melee 1, spell 2,
            // reserve 3, both 4, mainonly 5, sweep 6. The level rows below point at these numbers,
            // so a row inserted before the end would shift the references to the rows after it.
            TableWriter active(Data::ActiveSkills_Row::kLayout);
            active.AddRow().Set(L"Id", L"fireball").Set(L"DisplayName", L"Fireball").Set(L"ActionName", L"Fireball").Set(L"GrantedEffect", Ref{0})
                .Set(L"Types", List{I{2}, I{17}}).Set(L"CastTime", 850);
            active.AddRow().Set(L"Id", L"melee").Set(L"ActionName", L"Melee").Set(L"Types", List{I{1}});
            active.AddRow().Set(L"Id", L"spell").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{2}}).Set(L"CastTime", 500);
            active.AddRow().Set(L"Id", L"reserve").Set(L"ActionName", L"Fireball").Set(L"Types", List{I{16}});
            active.AddRow().Set(L"Id", L"both").Set(L"ActionName", L"DoubleStrike").Set(L"Types", List{I{1}}).Set(L"WeaponClasses", List{I{10}, I{11}});
            // Apart from its id this row differs from "both" only by type 7, so a difference in
            // behaviour between the two comes from that type.
            active.AddRow().Set(L"Id", L"mainonly").Set(L"ActionName", L"DoubleStrike").Set(L"Types", List{I{1}, I{7}}).Set(L"WeaponClasses", List{I{10}, I{11}});
            active.AddRow().Set(L"Id", L"sweep").Set(L"ActionName", L"Sweep").Set(L"Types", List{I{1}}).Set(L"CastTime", 600);
            f[Data::ActiveSkills_Row::kLayout.Path()] = active.Write();

            TableWriter levels(Data::GrantedEffectsPerLevel_Row::kLayout);
            // Level rows 0 to 4 are fireball's levels 1 to 5. The values grow with the level,
            // which makes the row that was read recognisable: level 3 has stat value 30, level
            // requirement 3 x 2 + 1 = 7 and attribute level 9.
            for (int level = 1; level <= 5; ++level)
                levels.AddRow().Set(L"GrantedEffect", Ref{0}).Set(L"Level", level).Set(L"Stats", List{Ref{0}}).Set(L"StatValue0", level * 10)
                    .Set(L"ActiveSkill", Ref{0}).Set(L"DefaultMonsterStatsIndex", level).Set(L"LevelRequirement", level * 2 + 1)
                    .Set(L"AttributeLevel", level * 3).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10);
            const int monsterLevels[] = {1, 10, 20};
            // Level rows 5 to 7. The monster index is taken from the array at level - 1, so level
            // 2 gives 10; raising the loop's limit needs another entry in the array.
            for (int level = 1; level <= 3; ++level)
                levels.AddRow().Set(L"GrantedEffect", Ref{1}).Set(L"Level", level).Set(L"AttributeLevel", level * 3)
                    .Set(L"ActiveSkill", Ref{1}).Set(L"DefaultMonsterStatsIndex", monsterLevels[level - 1]);
            // Five fireball rows and three melee rows come before this one, which makes it row 8,
            // the value of kSpellRow. Rows added above it would break the constants in the header.
            levels.AddRow().Set(L"GrantedEffect", kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{2}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 10);
            levels.AddRow().Set(L"GrantedEffect", kNone).Set(L"Level", 2).Set(L"ActiveSkill", Ref{3}).Set(L"ManaCostMultiplier", 100).Set(L"ManaCost", 20);
            // Rows 10, 11 and 12, one for each of the active skills 4, 5 and 6. Unlike rows 8 and
            // 9 they set no mana cost.
            for (std::uint32_t activeRow : {4u, 5u, 6u})
                levels.AddRow().Set(L"GrantedEffect", kNone).Set(L"Level", 1).Set(L"ActiveSkill", Ref{activeRow});
            f[Data::GrantedEffectsPerLevel_Row::kLayout.Path()] = levels.Write();

            // The action tests' buffs, then those the skills watch and count. "charge_counter" is
            // not a counter buff here (kind 0): it is counted but never spent.
            TableWriter buffs(Data::BuffDefinitions_Row::kLayout);
            // Buffs are also known by position: the six rows from here to "aura_b" are 0 to 5, so
            // "fire_shield" becomes row 6.
            buffs.AddRow().Set(L"Id", L"degen").Set(L"StackKind", 0).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{359}});
            buffs.AddRow().Set(L"Id", L"strongest").Set(L"StackKind", 3).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"queued").Set(L"StackKind", 5).Set(L"StackGroup", 2).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"bare").Set(L"StackKind", 0).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"aura_a").Set(L"StackKind", 3).Set(L"StackGroup", 7).Set(L"Stats", List{Ref{0}});
            buffs.AddRow().Set(L"Id", L"aura_b").Set(L"StackKind", 3).Set(L"StackGroup", 7).Set(L"Stats", List{Ref{0}});
            for (const wchar_t* id : {L"fire_shield", L"ice_shield", L"lightning_shield", L"righteous_fire", L"demon_righteous_fire", L"phase_run"})
                buffs.AddRow().Set(L"Id", id).Set(L"StackKind", 0).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"endurance_counter").Set(L"StackKind", 4).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"frenzy_counter").Set(L"StackKind", 4).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"charge_counter").Set(L"StackKind", 0).Set(L"StackGroup", 2);
            buffs.AddRow().Set(L"Id", L"player_aura_speed").Set(L"StackKind", 0).Set(L"StackGroup", 2);
            for (const wchar_t* id : {L"blood_rage", L"beartrap_debuff"})
                buffs.AddRow().Set(L"Id", id).Set(L"StackKind", 0).Set(L"StackGroup", 2);
            f[Data::BuffDefinitions_Row::kLayout.Path()] = buffs.Write();

            // Row 7 (counted from 1) is the frost wall's segment.
            TableWriter misc(Data::MiscObjects_Row::kLayout);
            // The loop counts from 1, so the segment lies at zero-based index 6. The six rows
            // before it share one plain effect type.
            for (int row = 1; row <= 7; ++row)
                misc.AddRow().Set(L"Id", L"misc_" + std::to_wstring(row)).Set(L"ObjectType", row == 7 ? std::wstring(kFrostWallSegment) : L"Metadata/Effects/Effect");
            f[Data::MiscObjects_Row::kLayout.Path()] = misc.Write();

            TableWriter projectiles(Data::Projectiles_Row::kLayout);
            // The paths are wrapped in std::wstring for the comparisons because == on two wchar_t
            // pointers would compare addresses, not text.
            for (const wchar_t* path : kProjectiles)
                projectiles.AddRow().Set(L"Id", path).Set(L"Speed", std::wstring(path) == L"Metadata/Projectiles/Fast" ? 1000 : 100).Set(L"ObjectSize", std::wstring(path) == L"Metadata/Projectiles/Spark" ? 3 : 1)
                    .Set(L"FliesToAimedPoint", std::wstring(path) == L"Metadata/Projectiles/Aimed");
            f[Data::Projectiles_Row::kLayout.Path()] = projectiles.Write();
            return f;
        }();
        return files;
    }

    // Makes a skill whose own stats live in a fresh overlay, which the skill takes over. Its id is
    // the row plus one, so row 0 gives id 1 and row 8 gives id 9; the id is cut to 16 bits, so
    // rows have to stay below 65535 for it to remain distinct and above zero.
    Actions::SkillPtr MakeSkill(std::uint32_t row, const std::vector<std::pair<int, int>>& stats)
    {
        auto overlay = std::make_unique<Stats::StatOverlay>();
        for (auto [stat, value] : stats)
            overlay->SetStatValue(stat, value);
        const auto table = Data::GetGrantedEffectsPerLevelTable();
        return std::make_shared<Game::Components::ActorSkill>(static_cast<std::uint16_t>(row + 1), Data::GetRow(row, table), std::vector<Data::RowReference>{},
                                                               std::move(overlay), 37, 38, 0, 0);
    }

    // The files form a chain: the object type names the .ao, and the controller section of the .ao
    // names the .amd. All of them have to be in the environment before a segment is created.
    void InstallProjectileTypes(GameTest::TypeEnvironment& env)
    {
        // The frost wall's segment: a blocking object whose animated object rises, stands and sinks.
        env.AddFile(L"Metadata/Effects/FrostWallSegment.amd",
                    AnimationFixtures::MetadataText({{"ice_emerge", 500}, {"ice_wall", 1000}, {"ice_gounder", 500}}));
        env.AddFile(L"Metadata/Effects/FrostWallSegment.ao",
                    L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Metadata/Effects/FrostWallSegment.amd"));
        env.AddFile(L"Metadata/Effects/FrostWallSegment.aoc", L"version 2\r\nextends \"nothing\"\r\n");
        Game::GetGameObjectRegister()->Insert(kFrostWallSegment, L"");
        env.AddType(kFrostWallSegment, L"Positioned { blocking = true object_size = 2 }\nAnimated { animated_object = \"Metadata/Effects/FrostWallSegment.ao\" }");

        // The table and the types are both filled from kProjectiles, so a path added to that list
        // gets its row and its type without a change here.
        for (const wchar_t* path : kProjectiles)
        {
            Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(path, L"Positioned { }\nAnimated { }");
        }
    }
}
