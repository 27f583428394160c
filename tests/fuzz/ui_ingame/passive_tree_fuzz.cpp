// The passive skill screen over a graph file and a passive skills message that are both arbitrary
// bytes. The graph is built from the input and filed as the client's graph resource, so that the
// screen the target then makes and the session's allocation share it, as in the client; a graph
// the reader refuses leaves the content pack's own. The local character's class comes from the
// input too. The screen is bound to a real instance session on the loopback peer, which sends the
// message; every frame the session is updated (each message 23 refreshes the tree), the screen is
// zoomed, dragged, wheeled, clicked and switched between allocating and refunding, and the UI is
// updated and drawn on the null device.
//
// Input: byte 0 is the local character's class byte; bytes 1 and 2 the graph's length n (little-
// endian); the next n bytes the graph file; the rest the body of message 23.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "actor_test_support.h"
#include "data/character_tables.h"
#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "platform/input/window_messages.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "ui/controls/style_variables.h"
#include "session/instance_session.h"
#include "session_test_data.h"
#include "client_world/client_world.h"
#include "stats/passive_skill_allocation.h"
#include "stats/passive_skill_graph.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/stats/sample_stats_content.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/character/passive_skill_graph_view.h"
#include "ui/ingame/character/passive_skill_node_control.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "world_test_support.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

    // The actor world's tables with seven classes and passives of every kind a graph can name
    // (ids 1 to 12 plain, notable, keystone, icon-only, with stats and flavour; ids 100 to 106 the
    // seven class starts), the passive stat lines, the theme's tree numbers and the UI renderer on
    // the null device: made once, as nothing the input does changes them.
    struct TreeStage
    {
        static Data::Testing::DataFiles Files()
        {
            using Data::Testing::List;
            using Data::Testing::Ref;
            Data::Testing::DataFiles files = FuzzSupport::WithEmptyNamedColours(SessionTest::SessionDataFiles(ActorTest::ActorDataFiles()));
            Data::Testing::TableWriter characters(Data::Characters_Row::kLayout);
            for (int k = 0; k <= 6; ++k)
                characters.AddRow().Set(L"Id", Data::Testing::FieldValue{L"Metadata/Characters/Class" + std::to_wstring(k)}).Set(L"ClassNumber", k);
            files[Data::Characters_Row::kLayout.Path()] = characters.Write();
            Data::Testing::TableWriter rows(Data::PassiveSkills_Row::kLayout);
            rows.AddRow().Set(L"Id", L"ROOT");
            for (std::uint32_t id = 1; id <= 12; ++id)
            {
                auto row = rows.AddRow().Set(L"Id", Data::Testing::FieldValue{L"p" + std::to_wstring(id)}).Set(L"PassiveNumber", id)
                               .Set(L"Name", Data::Testing::FieldValue{L"Passive " + std::to_wstring(id)}).Set(L"Icon", L"Art/tree_icon.dds");
                if (id % 4 == 1)
                    row.Set(L"Stats", List{Ref{0}}).Set(L"Stat1Value", std::int32_t(id)).Set(L"FlavourText", L"Old roots.");
                if (id % 4 == 2)
                    row.Set(L"IsNotable", true);
                if (id % 4 == 3)
                    row.Set(L"IsKeystone", true);
                if (id == 12)
                    row.Set(L"IsHidden", true);
            }
            for (std::uint32_t k = 0; k <= 6; ++k)
                rows.AddRow().Set(L"Id", Data::Testing::FieldValue{L"start" + std::to_wstring(k)}).Set(L"PassiveNumber", 100 + k)
                    .Set(L"Characters", List{Ref{k}});
            files[Data::PassiveSkills_Row::kLayout.Path()] = rows.Write();
            files[L"Metadata/passive_skill_stat_descriptions.txt"] =
                Fixtures::Utf16Text(L"\"Data/Stats.dat\"\r\ndescription\r\n\t1 stat_1\r\n\t1\r\n\t\t# \"+%1% to Strength\"\r\n");
            return files;
        }

        ActorTest::World w{Files()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        TreeStage()
        {
            FuzzSupport::AddLocalHeroType(w.env);
            FuzzSupport::StartUiOnNullDevice(device);
            // The sample theme's tree numbers.
            for (auto [name, value] : {std::pair{L"$PSSOrbit1Radius", 82.0f}, {L"$PSSOrbit2Radius", 162.0f}, {L"$PSSOrbit3Radius", 335.0f},
                                       {L"$PSSOrbit4Radius", 493.0f}, {L"$PSSGraphEdgeBuffer", 600.0f}, {L"$PSSArcLineWidth", 10.0f},
                                       {L"$PSSCentreInnerRadius", 120.0f}, {L"$PSMinZoom", 0.3f}, {L"$PSMaxZoom", 1.5f}, {L"$PSDefaultZoom", 0.8f},
                                       {L"$buttonHeight", 48.0f}})
                UI::Controls::AddStyleNumber(name, value);
        }
    };

    TreeStage& TheTreeStage()
    {
        static TreeStage* stage = new TreeStage();
        return *stage;
    }

    // A player's hand on the screen: one gesture a frame, in turn.
    void Gesture(UI::Controls::UIRoot& root, InGame::PassiveSkillScreen& screen, std::uint32_t frame)
    {
        auto send = [&root](std::uint32_t message, Platform::WParam w, int x, int y) {
            root.HandleWindowMessage(nullptr, message, w, Platform::MakePointParam(x, y));
        };
        const int x = int(frame * 97 % 1920), y = int(frame * 61 % 1080);
        InGame::PassiveSkillGraphView& view = *screen.GetGraphView();
        switch (frame % 9)
        {
        case 0: send(Platform::Message::kMouseWheel, Platform::WParam(std::uint16_t(std::int16_t(frame % 2 == 0 ? 240 : -360))) << 16, x, y); break;
        case 1:
            send(Platform::Message::kMouseMove, 0, x, y);
            send(Platform::Message::kLeftButtonDown, 1, x, y);
            break;
        case 2: send(Platform::Message::kMouseMove, 1, 1919 - x, 1079 - y); break;
        case 3: send(Platform::Message::kLeftButtonUp, 0, 1919 - x, 1079 - y); break;
        case 4: screen.ZoomAt(float(frame % 7) * 0.3f, {float(x), float(y)}); break;
        case 5:
            // A click on a node: it becomes a request (24, or 25 in refund mode).
            if (!view.GetNodeControls().empty())
            {
                InGame::PassiveSkillNodeControl* node = view.GetNodeControls()[frame % view.GetNodeControls().size()];
                const UI::FloatRect rect = node->GetScreenRect();
                const int cx = int(rect.left + rect.Width() / 2.0f), cy = int(rect.top + rect.Height() / 2.0f);
                send(Platform::Message::kMouseMove, 0, cx, cy);
                send(Platform::Message::kLeftButtonDown, 1, cx, cy);
                send(Platform::Message::kLeftButtonUp, 0, cx, cy);
            }
            break;
        case 6: screen.SetRefundMode(int(frame % 3)); break;
        case 7: send(Platform::Message::kMouseMove, 0, frame % 2 == 0 ? 2 : 1917, frame % 3 == 0 ? 3 : 1077); break;
        default: screen.GetZoomSlider()->SetValue(int(frame % 200), true); break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    TreeStage& stage = TheTreeStage();
    if (size < 3)
        return 0;
    const std::uint8_t characterClass = data[0];
    const std::size_t graphSize = std::min<std::size_t>(std::size_t(data[1]) | std::size_t(data[2]) << 8, size - 3);
    const std::vector<std::uint8_t> graphBytes(data + 3, data + 3 + graphSize);
    std::vector<std::uint8_t> message{23};
    message.insert(message.end(), data + 3 + graphSize, data + size);

    // The input's graph becomes the client's graph resource; one the reader refuses leaves the
    // pack's own to be loaded.
    Resource::Manager& resources = Resource::Manager::GetGlobal();
    Skills::PassiveSkillGraphHandle graph;
    try
    {
        auto* built = new Skills::PassiveSkillGraph(Skills::PassiveSkillGraph::kPath, resources, graphBytes);
        graph = Skills::PassiveSkillGraphHandle(built);
        resources.Register(*built);
    }
    catch (const Resource::Exception&)
    {
    }

    {
        Client::ClientWorld world;
        world.GetTileMap().Resize(8, 8);
        world.GetTileMap().BuildPathing();
        FuzzSupport::InstanceFuzzSession feed(world, "passive_tree");
        Sessions::InstanceSession& session = feed.session;
        Game::GameObject* hero = world.ConstructGameObject(stage.w.env.Load(L"Metadata/LocalHero"));
        hero->GetPositioned().PlaceAtCell(0, {4, 4});
        ActorTest::FeedLife(*hero, 100, 0, 0);
        FuzzSupport::ReadPlayerState(*hero, characterClass, 0);
        feed.Enter(*hero);

        UI::Controls::UIRoot root;
        auto* screen = new InGame::PassiveSkillScreen();
        root.GetRootControl().children.Append(screen);
        // The screen and the session's allocation hold the input's graph, as the client's do.
        if (graph && (screen->GetGraph().Get() != graph.Get() || &session.GetPassiveSkillAllocation().GetGraph() != graph.Get()))
            __builtin_trap();
        screen->SetSession(&session);
        screen->SetVisible(true);
        feed.SendAndClose(message, 0);
        std::uint32_t frame = 0;
        const auto frameOnce = [&] {
            Gesture(root, *screen, frame++);
            FuzzSupport::UpdateAndDraw(root, stage.device, 16);
        };
        // A class the server's message cannot name ends the run: the session reports it by design.
        FuzzSupport::DriveUntilClosed(feed, frameOnce);
        // A few frames more, whatever the session did.
        for (int more = 0; more < 9; ++more)
            frameOnce();
        screen->SetSession(nullptr);
        root.GetRootControl().children.Remove(screen);
    }
    // Nothing holds the graph any more: it goes, so that the next input files its own.
    graph = {};
    Resource::Manager::CollectGarbage(0);
    return 0;
}
