// The passive skill screen in the in-game frame while the player drags the tree: each frame a mouse
// move with the left button held (40 pixels one way, then back), the UI root's update and its draw
// on the null device, the in-game UI built from the sample layout and art and bound through the
// loopback instance peer's session, over a generated tree of 1,500 passives in 300 groups (with the
// seven class starts on a hub) of which the server's message allocates a third. The baseline, fixed
// before the first run: the same in-game frame with the same mouse move and the screen closed, in
// the same run. Steady frames are counted for heap allocations.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "data/character_tables.h"
#include "frame_bench_support.h"
#include "game/components/player.h"
#include "game_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/stats/sample_stats_content.h"
#include "ui/ingame/character/passive_skill_graph_view.h"
#include "ui/ingame/character/passive_skill_screen.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    constexpr std::uint32_t kGroups = 300, kPerGroup = 5, kFirstPassive = 1000;

    // 300 groups of five on a 20 x 15 grid 1,200 units apart round a hub of the seven class
    // starts: in each group a centre node, an arc of two on orbit 1, one on orbit 2 and one on
    // orbit 3, joined in a chain, the last joined to the next group's centre.
    Data::Testing::DataFiles TreeFiles()
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        Data::Testing::DataFiles f = HudTest::HudDataFiles();
        Data::Testing::TableWriter characters(Data::Characters_Row::kLayout);
        characters.AddRow().Set(L"Id", L"Metadata/Characters/Str/Str").Set(L"Name", L"Brute").Set(L"ClassNumber", 1)
            .Set(L"ActorText", L"Metadata/Hero.act").Set(L"BaseStat124", 50).Set(L"BaseStat128", 40)
            .Set(L"AnimatedObject", L"Metadata/Characters/Str/Str.ao");
        characters.AddRow().Set(L"Id", L"Metadata/Characters/StrDexInt/StrDexInt").Set(L"Name", L"Wanderer").Set(L"ClassNumber", 0);
        for (int k = 2; k <= 6; ++k)
            characters.AddRow().Set(L"Id", Data::Testing::FieldValue{L"Metadata/Characters/Class" + std::to_wstring(k)}).Set(L"ClassNumber", k);
        f[Data::Characters_Row::kLayout.Path()] = characters.Write();

        Data::Testing::TableWriter rows(Data::PassiveSkills_Row::kLayout);
        Stats::Testing::GraphFile graph;
        Stats::Testing::GraphGroupRecord hub{0.0f, 0.0f, {}};
        for (std::uint32_t k = 0; k < 7; ++k)
        {
            const std::uint32_t row = k == 0 ? 1 : k == 1 ? 0 : k;
            rows.AddRow().Set(L"Id", Data::Testing::FieldValue{L"start" + std::to_wstring(k)}).Set(L"PassiveNumber", k + 1)
                .Set(L"Characters", List{Ref{row}});
            hub.nodes.push_back({k + 1, 3, k, {kFirstPassive}});
            graph.rootConnections.push_back(k + 1);
        }
        graph.groups.push_back(hub);
        for (std::uint32_t g = 0; g < kGroups; ++g)
        {
            const float x = (float(g % 20) - 9.5f) * 1200.0f, y = (float(g / 20) - 7.0f) * 1200.0f + 600.0f;
            Stats::Testing::GraphGroupRecord group{x, y, {}};
            const std::uint32_t first = kFirstPassive + g * kPerGroup;
            const std::uint32_t next = g + 1 < kGroups ? first + kPerGroup : 0;
            const std::uint32_t orbit[kPerGroup] = {0, 1, 1, 2, 3}, position[kPerGroup] = {0, 5, 1, 3, 6};
            for (std::uint32_t j = 0; j < kPerGroup; ++j)
            {
                const std::uint32_t id = first + j;
                rows.AddRow().Set(L"Id", Data::Testing::FieldValue{L"p" + std::to_wstring(id)}).Set(L"PassiveNumber", id)
                    .Set(L"Name", L"Passive").Set(L"Icon", L"Art/hud.dds").Set(L"Stats", List{Ref{0}}).Set(L"Stat1Value", 5)
                    .Set(L"IsNotable", j == 3).Set(L"IsKeystone", j == 4 && g % 10 == 0);
                std::vector<std::uint32_t> links;
                if (j + 1 < kPerGroup)
                    links.push_back(id + 1);
                else if (next != 0)
                    links.push_back(next);
                group.nodes.push_back({id, orbit[j], position[j], links});
            }
            graph.groups.push_back(group);
        }
        f[Data::PassiveSkills_Row::kLayout.Path()] = rows.Write();
        f[Stats::Testing::kSamplePassiveSkillGraphPath] = Stats::Testing::WriteGraphFile(graph);
        f[L"Metadata/passive_skill_stat_descriptions.txt"] =
            Fixtures::Utf16Text(L"\"Data/Stats.dat\"\r\ndescription\r\n\t1 stat_1\r\n\t1\r\n\t\t# \"+%1% to Strength\"\r\n");
        return f;
    }

    struct TreeFixture : InGameUiTesting::InGameUiTest
    {
        TreeFixture() : InGameUiTest(TreeFiles()) {}
    };

    struct TreeWorld : FrameBench::LoadedPlayer<TreeFixture>
    {
        UI::FloatPoint anchor;
        int step = 0;

        TreeWorld()
        {
            EnterWorld();
            // The Brute (class 1).
            GameTest::Bytes b;
            b.u16(0).u8(1).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
            ui_ = Make();
            ui_->SetSession(session.get(), &world, nullptr);
            // A third of the tree allocated: the first 500 passives of the chain from the start.
            std::vector<std::uint8_t> ids;
            std::uint16_t count = 0;
            for (std::uint32_t id = kFirstPassive; id < kFirstPassive + kGroups * kPerGroup / 3; ++id, ++count)
                ids.insert(ids.end(), {std::uint8_t(id & 0xFF), std::uint8_t(id >> 8)});
            Deliver(Peers::InstanceWriter(23).U16(count).Raw(ids).U16(0).U16(600).U8(0).U8(1));
            if (session->GetPassiveSkillAllocation().GetAllocated().size() != count)
                throw std::runtime_error("the server's message did not allocate a third of the tree");
            if (Screen().GetGraphView()->GetNodeControls().size() != kGroups * kPerGroup)
                throw std::runtime_error("the tree does not hold 1,500 passives");
            Settle();
        }
        ~TreeWorld() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }
        InGame::PassiveSkillScreen& Screen() { return *ui_->GetPassiveSkillScreen(); }
        void Mouse(std::uint32_t message, Platform::WParam buttons, UI::FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, message, buttons, Platform::MakePointParam(std::int32_t(at.x), std::int32_t(at.y)));
        }
        // Opens the screen and presses on the tree's empty space: the first point of a grid over
        // the screen's middle that the screen itself takes.
        void OpenAndPress()
        {
            ui_->ShowPanel(&Screen(), false);
            for (float y = 500.0f; y < 1000.0f && !Screen().IsDragging(); y += 23.0f)
                for (float x = 900.0f; x < 1700.0f && !Screen().IsDragging(); x += 29.0f)
                {
                    Mouse(Platform::Message::kMouseMove, 0, {x, y});
                    if (ui->hovered == &Screen())
                    {
                        anchor = {x, y};
                        Mouse(Platform::Message::kLeftButtonDown, Platform::kMouseLeftButton, anchor);
                    }
                }
            if (!Screen().IsDragging())
                throw std::runtime_error("no empty place on the tree to drag it by");
        }
        // One frame's mouse move: 40 pixels right of the anchor and back, the button held or not.
        void Move(bool held)
        {
            const float dx = (step++ % 2 == 0) ? 40.0f : 0.0f;
            Mouse(Platform::Message::kMouseMove, held ? Platform::kMouseLeftButton : 0, {anchor.x + dx, anchor.y});
        }
    };

    void Measure(benchmark::State& state, TreeWorld& world, bool held)
    {
        for (int frame = 0; frame < 30; ++frame)
        {
            world.Move(held);
            world.Frame();
        }
        FrameBench::MeasureSteps(state, world, [&] {
            world.Move(held);
            world.Tick(0.016f);
            world.Frame();
        });
    }

    // The baseline: the in-game frame with the screen closed, the same mouse move.
    void BM_InGameFramePassiveScreenClosed(benchmark::State& state)
    {
        TreeWorld world;
        world.anchor = {1200.0f, 700.0f};
        Measure(state, world, false);
    }
    BENCHMARK(BM_InGameFramePassiveScreenClosed);

    // The in-game frame with the tree open and dragged.
    void BM_InGameFrameDraggingThePassiveTree(benchmark::State& state)
    {
        TreeWorld world;
        world.OpenAndPress();
        Measure(state, world, true);
        if (!world.Screen().IsDragging())
            state.SkipWithError("the drag ended");
    }
    BENCHMARK(BM_InGameFrameDraggingThePassiveTree);
}

BENCHMARK_MAIN();
