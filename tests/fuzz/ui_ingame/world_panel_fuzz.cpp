// The world panel over location, connection and quest-state tables of arbitrary bytes, bound to a
// real instance session whose server sends arbitrary bytes. The three tables are loaded from the
// input and filed under the client's paths, so that the panel the target then builds reads them as
// the client would; a table the loader refuses leaves the fixture's own. The panel is shown in
// travel mode for the local player (whose quest flags come from the input), and every frame the
// session is updated while the pointer passes over each location in turn, a location is clicked,
// the legend and the blockages are hovered, quests are chosen in the strip, tabs are switched and
// travel mode and the panel's visibility are toggled; the UI is updated and drawn on the null device.
//
// Input: byte 0 is the size of each delivery (0: all in one send); byte 1 fills the player's quest
// flags; then three tables, each a 16-bit little-endian length and that many bytes (0: the
// fixture's table): Data/MapPins.dat, Data/MapConnections.dat, Data/QuestStates.dat; the rest is
// what the server sends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "../../renderer/dds_writer.h"
#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "actor_test_support.h"
#include "data/map_tables.h"
#include "data/monster_world_tables.h"
#include "data/quest_tables.h"
#include "font_fixture.h"
#include "platform/device/null_device.h"
#include "platform/input/window_messages.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "session_test_data.h"
#include "tests/fixtures/data/table_loading.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/world/map_pin.h"
#include "ui/ingame/world/quest_list.h"
#include "ui/ingame/world/world_map.h"
#include "ui/ingame/world/world_panel.h"
#include "world_test_support.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

    // The actor world's tables with areas that have waypoints (the sample locations' areas), the
    // maps' and pins' pictures on one solid texture, the fonts and the UI renderer on the null
    // device: made once, as nothing the input does changes them.
    struct WorldStage
    {
        static Data::Testing::DataFiles Files()
        {
            using Data::Testing::List;
            using Data::Testing::Ref;
            Data::Testing::DataFiles files = FuzzSupport::WithEmptyNamedColours(SessionTest::SessionDataFiles(ActorTest::ActorDataFiles()));
            files[L"Art/world.dds"] = DdsWriter::Chain(256, 256, 1, 0xFF406080u);
            Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
            areas.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"The Grey Coast").Set(L"Act", 1).Set(L"Waypoint", true).Set(L"MonsterLevel", 1)
                .Set(L"AreaHash", 0x1111u).Set(L"Topologies", List{Ref{0}}).Set(L"Shrines", List{Ref{0}}).Set(L"Difficulty", Ref{0})
                .Set(L"TownPortalTarget", Ref{1}).Set(L"Areas14", List{Ref{1}}).Set(L"MonsterVarieties107", List{Ref{0}});
            areas.AddRow().Set(L"Id", L"1_3_10_1").Set(L"Name", L"Harbour Camp").Set(L"Act", 1).Set(L"HidesMonsterLevel", true)
                .Set(L"Waypoint", true).Set(L"AreaHash", 0x2222u).Set(L"Difficulty", Ref{1});
            areas.AddRow().Set(L"Id", L"2_1_1").Set(L"Name", L"The Grey Coast").Set(L"Act", 2).Set(L"Waypoint", true).Set(L"AreaHash", 0x1111u)
                .Set(L"Difficulty", Ref{1});
            files[Data::WorldAreas_Row::kLayout.Path()] = areas.Write();
            return files;
        }

        ActorTest::World w{Files()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        WorldStage()
        {
            FuzzSupport::AddLocalHeroType(w.env);
            FuzzSupport::StartInGameUiOnNullDevice(device);
            // The maps 600 x 400, every pin, overlay and connection picture small.
            UI::ImageLibrary& images = UI::ImageLibrary::Get();
            for (const wchar_t* map : {L"MapAct1", L"MapAct2", L"MapAct3", L"MapEndGame"})
                images.AddDefinition(std::wstring(L"Art/2DArt/UIImages/WorldPanel/") + map, {L"Art/world.dds", 0, 0, 600, 400});
            for (const wchar_t* icon : {L"VisitedWaypointPinIcon", L"ActivatedWaypointPinIcon", L"ActivatedWaypointHighlightedPinIcon", L"VisitedPinIcon",
                                        L"RevealedPinIcon", L"VisitedQuestLocationIcon", L"RevealedQuestLocationIcon", L"PlayerIcon", L"TownPinIcon",
                                        L"TownHighlightedPinIcon", L"ladder", L"Connection", L"ConnectionHighlighted", L"BrokenConnectionIcon",
                                        L"BrokenConnectionHighlightedIcon", L"LegendIcon"})
                images.AddDefinition(std::wstring(L"Art/2DArt/UIImages/WorldPanel/") + icon, {L"Art/world.dds", 0, 0, 24, 24});
            images.AddDefinition(L"Art/2DArt/UIImages/WaypointPopups/1_default", {L"Art/world.dds", 0, 0, 200, 120});
            images.AddDefinition(L"Art/2DArt/UIImages/WaypointPopups/WaypointIcon", {L"Art/world.dds", 0, 0, 20, 20});
        }
    };

    WorldStage& TheWorldStage()
    {
        static WorldStage* stage = new WorldStage();
        return *stage;
    }

    // The next length-prefixed table of the input; empty when the input ends first.
    std::span<const std::uint8_t> NextTable(std::span<const std::uint8_t>& rest)
    {
        if (rest.size() < 2)
        {
            rest = {};
            return {};
        }
        const std::size_t length = std::min<std::size_t>(std::size_t(rest[0]) | std::size_t(rest[1]) << 8, rest.size() - 2);
        const std::span<const std::uint8_t> table = rest.subspan(2, length);
        rest = rest.subspan(2 + length);
        return table;
    }

    // The input's table filed under the client's path; the fixture's when the loader refuses it.
    template <typename Row>
    Data::TableHandle<Row> Table(std::span<const std::uint8_t> bytes, Data::ReferenceResolver& resolver)
    {
        if (!bytes.empty())
            try
            {
                return Data::Testing::LoadTable<Row>(Resource::Manager::GetGlobal(), Row::kLayout.Path(), bytes, resolver);
            }
            catch (const Resource::Exception&)
            {
            }
        return Data::GetTable<Row>(Resource::Manager::GetGlobal());
    }

    void Move(UI::Controls::UIRoot& root, float x, float y, std::uint32_t message = Platform::Message::kMouseMove)
    {
        root.HandleWindowMessage(nullptr, message, message == Platform::Message::kLeftButtonDown ? 1 : 0,
                                 Platform::MakePointParam(static_cast<int>(x), static_cast<int>(y)));
    }

    void MoveOnto(UI::Controls::UIRoot& root, const UI::Controls::Element& element, std::uint32_t message = Platform::Message::kMouseMove)
    {
        const UI::FloatRect r = element.GetScreenRect();
        Move(root, (r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f, message);
    }

    // What a player does with the panel, one gesture a frame in turn, on the act page in view.
    void Gesture(UI::Controls::UIRoot& root, InGame::WorldPanel& panel, std::uint32_t frame)
    {
        const auto& difficulties = *panel.GetDifficultyTabs();
        const std::size_t d = difficulties.selectedIndex < 0 ? 0 : std::size_t(difficulties.selectedIndex);
        const auto* acts = panel.GetActTabs(d);
        InGame::WorldActPage* page = acts != nullptr && acts->selectedIndex >= 0 ? panel.GetActPage(d, std::size_t(acts->selectedIndex)) : nullptr;
        InGame::WorldMap* map = page != nullptr ? page->GetMap() : nullptr;
        const std::vector<InGame::MapPin*> none;
        const std::vector<InGame::MapPin*>& pins = map != nullptr ? map->GetPins() : none;
        switch (frame % 12)
        {
        case 0:
        case 1:
        case 2:
            // Over a location, the next each time.
            if (!pins.empty())
                MoveOnto(root, *pins[frame / 12 % pins.size()]);
            break;
        case 3:
            if (!pins.empty())
            {
                MoveOnto(root, *pins[frame / 12 % pins.size()], Platform::Message::kLeftButtonDown);
                MoveOnto(root, *pins[frame / 12 % pins.size()], Platform::Message::kLeftButtonUp);
            }
            break;
        case 4:
            if (map != nullptr)
                MoveOnto(root, *map->GetLegendIcon());
            break;
        case 5:
            // Across the map, where blockages may lie.
            if (map != nullptr)
            {
                const UI::FloatRect r = map->GetScreenRect();
                Move(root, r.left + float(frame * 37 % 600), r.top + float(frame * 23 % 400));
            }
            break;
        case 6:
            if (page != nullptr)
            {
                const auto entries = page->GetQuestList()->Entries();
                if (!entries.empty() && entries[frame / 12 % entries.size()] != nullptr)
                    page->GetQuestList()->SelectQuest(entries[frame / 12 % entries.size()]->GetQuest());
            }
            break;
        case 7: panel.SelectTabs(std::int32_t(frame / 12 % 5), std::int32_t(frame / 7 % 6)); break;
        case 8:
        {
            const auto quests = Data::GetQuestTable();
            if (quests->RowCount() > 0)
                panel.ShowQuest(Data::GetRow(frame / 12 % quests->RowCount(), quests));
            break;
        }
        case 9: panel.SetTravelMode(frame % 24 != 9); break;
        case 10:
            if (frame % 36 == 10)
                panel.SetVisible(false);
            break;
        default:
            if (!panel.IsVisible())
            {
                panel.SetVisible(true);
                panel.SetTravelMode(true);
            }
            Move(root, 5.0f, 5.0f);
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    WorldStage& stage = TheWorldStage();
    if (size < 2)
        return 0;
    const std::size_t chunk = data[0];
    const std::uint8_t flags = data[1];
    std::span<const std::uint8_t> rest(data + 2, size - 2);
    const std::span<const std::uint8_t> pinBytes = NextTable(rest), connectionBytes = NextTable(rest), stateBytes = NextTable(rest);
    const std::vector<std::uint8_t> server(rest.begin(), rest.end());

    // Nothing of the last input stays filed under the tables' paths.
    Resource::Manager::CollectGarbage(0);
    {
        Data::HandleResolver resolver;
        resolver.Add(Data::TableBaseHandle(Data::GetWorldAreasTable()));
        resolver.Add(Data::TableBaseHandle(Data::GetQuestTable()));
        const auto pins = Table<Data::MapPins_Row>(pinBytes, resolver);
        resolver.Add(Data::TableBaseHandle(pins));
        const auto connections = Table<Data::MapConnections_Row>(connectionBytes, resolver);
        const auto states = Table<Data::QuestStates_Row>(stateBytes, resolver);

        Client::ClientWorld world;
        world.GetTileMap().Resize(8, 8);
        world.GetTileMap().BuildPathing();
        FuzzSupport::InstanceFuzzSession feed(world, "world_panel");
        Game::GameObject* hero = world.ConstructGameObject(stage.w.env.Load(L"Metadata/LocalHero"));
        hero->GetPositioned().PlaceAtCell(0, {4, 4});
        ActorTest::FeedLife(*hero, 100, 0, 0);
        FuzzSupport::ReadPlayerState(*hero, 0, flags);
        feed.Enter(*hero);

        UI::Controls::UIRoot root;
        auto* panel = new InGame::WorldPanel();
        root.GetRootControl().children.Append(panel);
        panel->SetSession(&feed.session);
        panel->SetVisible(true);
        panel->SetTravelMode(true);
        feed.SendAndClose(server, chunk);
        std::uint32_t frame = 0;
        const auto frameOnce = [&] {
            Gesture(root, *panel, frame++);
            FuzzSupport::UpdateAndDraw(root, stage.device, 16);
        };
        FuzzSupport::DriveUntilClosed(feed, frameOnce);
        for (int more = 0; more < 12; ++more)
            frameOnce();
        panel->SetSession(nullptr);
        root.GetRootControl().children.Remove(panel);
    }
    Resource::Manager::CollectGarbage(0);
    return 0;
}
