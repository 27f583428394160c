// The character sheet in the in-game frame: update and draw through the UI root on the null device,
// the in-game UI built from the sample layout and art and bound through the loopback instance peer's
// session, the panel open on the left over a player with 12 skills in its strip and 40 rows in each
// of its three tabs (the chosen skill's, then the player's two), one strip cell's popup shown under
// the resting mouse. The baseline, fixed before the first run: the same in-game frame, the same
// player and mouse, with the panel closed, in the same run. Steady frames are counted for heap
// allocations. Two more: the frame in which a popup never shown before is first shown (its stat
// lines and layout built), and the frame after 20 of the player's stats changed.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "data/level_tables.h"
#include "frame_bench_support.h"
#include "in_game_ui_fixture.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/character/character_stat_tables.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/character/skill_selector.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    constexpr int kRows = 40, kSkills = 12;
    // The tabs' stats: the skill's from 100, the player's two groups from 300 and 400.
    constexpr int kSkillStats = 100, kOffenceStats = 300, kDefenceStats = 400;

    Data::Testing::DataFiles CharacterFiles()
    {
        Data::Testing::DataFiles f = HudTest::HudDataFiles();
        std::wstring text = L"\"Data/Stats.dat\"\r\n"
                            L"description player \"Summary\" \"Life\" 1 stat_248 1 # \"%1%\"\r\n"
                            L"description player \"Summary\" \"Mana\" 1 stat_249 1 # \"%1%\"\r\n";
        const auto rows = [&text](const wchar_t* context, const wchar_t* group, int first) {
            for (int k = 0; k < kRows; ++k)
                text += std::wstring(L"description ") + context + L" \"" + group + L"\" \"Row " + std::to_wstring(k) + L"\" 1 stat_" +
                        std::to_wstring(first + k) + L" 1 # \"%1%\"\r\n";
        };
        rows(L"skill", L"Chosen Skill", kSkillStats);
        rows(L"player", L"Offence", kOffenceStats);
        rows(L"player", L"Defence", kDefenceStats);
        f[InGame::kCharacterStatDescriptionsPath] = Fixtures::Utf16Text(text);
        return f;
    }

    struct CharacterFixture : InGameUiTesting::InGameUiTest
    {
        CharacterFixture() : InGameUiTest(CharacterFiles()) { Data::BuildCharacterAndLevelTables(); }
        ~CharacterFixture() override { Data::ResetCharacterAndLevelTables(); }
    };

    struct CharacterWorld : FrameBench::LoadedPlayer<CharacterFixture>
    {
        int round = 0;

        CharacterWorld()
        {
            EnterWorld();
            ui_ = Make();
            Panel().SetNumberLocale("en_US");
            ui_->SetSession(session.get(), &world, nullptr);
            for (int stat = 0; stat < kRows; ++stat)
            {
                ActorTest::World::SetStat(*hero, kOffenceStats + stat, 10 + stat);
                ActorTest::World::SetStat(*hero, kDefenceStats + stat, 20 + stat);
            }
            MakeSkills();
            ui_->ShowPanel(&Panel(), false);
            if (Panel().GetSkillSelector()->GetCellCount() != std::size_t(kSkills) || Panel().GetTabs()->GetTabCount() != 3)
                throw std::runtime_error("the panel does not show 12 skills and three tabs");
            Settle();
        }
        ~CharacterWorld() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }
        InGame::CharacterPanel& Panel() { return *ui_->GetCharacterPanel(); }
        // Twelve skills, each with the 40 stats of the skill's tab; the strip made again.
        void MakeSkills()
        {
            for (std::uint16_t id = 1; id <= kSkills; ++id)
                Actor().RemoveSkill(id);
            for (std::uint16_t id = 1; id <= kSkills; ++id)
            {
                std::vector<std::pair<int, int>> stats{{443, 1}, {695, 125}, {692, 1437}};
                for (int stat = 0; stat < kRows; ++stat)
                    stats.emplace_back(kSkillStats + stat, id + stat);
                Actor().AddSkill(MakeSkill(id, id % 3 == 0 ? HudTest::kReserveRow : HudTest::kSpellRow, stats));
            }
            AnnounceSkills();
        }
        UI::Controls::Element& Cell() { return *Panel().GetSkillSelector()->GetCell(2); }
        InGame::SkillPopup& Popup() { return *dynamic_cast<InGame::SkillPopup*>(Cell().GetAttachedControl(1)); }
        // The mouse on the second strip cell.
        void Hover() { RestMouseOn(Cell()); }
        // 20 of the player's stats, ten of each of its tabs, take new values.
        void ChangeStats()
        {
            ++round;
            for (int stat = 0; stat < 10; ++stat)
            {
                ActorTest::World::SetStat(*hero, kOffenceStats + stat, round + stat);
                ActorTest::World::SetStat(*hero, kDefenceStats + stat, round + stat);
            }
        }
    };

    void MeasureSteady(benchmark::State& state, CharacterWorld& world)
    {
        FrameBench::MeasureSteps(state, world, [&world] { world.Frame(); });
    }

    // The baseline: the panel closed, the mouse where the popup's cell would be.
    void BM_InGameFrameCharacterPanelClosed(benchmark::State& state)
    {
        CharacterWorld world;
        world.Hover();
        world.HideForBaseline(world.Panel());
        MeasureSteady(state, world);
    }
    BENCHMARK(BM_InGameFrameCharacterPanelClosed);

    // The panel open with the second cell's popup shown.
    void BM_InGameFrameCharacterPanelOpen(benchmark::State& state)
    {
        CharacterWorld world;
        world.Hover();
        world.Settle();
        if (!world.Popup().IsShown())
            throw std::runtime_error("the popup is not shown");
        MeasureSteady(state, world);
    }
    BENCHMARK(BM_InGameFrameCharacterPanelOpen);

    // The frame a popup is first shown: each time the strip is made again (new popups, never
    // shown) with the mouse away, then the mouse comes to rest on the cell.
    void BM_InGameFrameCharacterPopupFirstShown(benchmark::State& state)
    {
        CharacterWorld world;
        // Only the measured frame's allocations: the strip's making is not the frame's.
        std::uint64_t allocations = 0, frames = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            world.Mouse({2500.0f, 20.0f});
            world.MakeSkills();
            world.Frame();
            if (!world.Popup().AreStatsDirty())
                throw std::runtime_error("the new popup was built before it showed");
            state.ResumeTiming();
            const std::uint64_t before = Bench::Allocations();
            world.Hover();
            world.Frame();
            allocations += Bench::Allocations() - before;
            ++frames;
        }
        if (!world.Popup().IsShown() || world.Popup().AreStatsDirty())
            throw std::runtime_error("the popup did not show");
        state.counters["allocations_per_frame"] = frames == 0 ? 0.0 : double(allocations) / double(frames);
    }
    BENCHMARK(BM_InGameFrameCharacterPopupFirstShown);

    // The frame after 20 of the player's stats changed, the panel open on the player's first tab.
    void BM_InGameFrameCharacterTwentyStatsChanged(benchmark::State& state)
    {
        CharacterWorld world;
        world.Panel().GetTabs()->SelectTab(1);
        world.Hover();
        world.Settle();
        FrameBench::MeasureSteps(state, world, [&world] {
            world.ChangeStats();
            world.Frame();
        });
    }
    BENCHMARK(BM_InGameFrameCharacterTwentyStatsChanged);
}

BENCHMARK_MAIN();
