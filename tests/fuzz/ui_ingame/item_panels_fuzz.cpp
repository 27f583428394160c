// The item panels of the in-game UI bound to a real instance session whose server sends arbitrary
// bytes: inventories (83) and their items (82), removals (84), stash tab records (12) and values
// (87), the stash's opening (39), a purchase offer (51) and whatever else the session dispatches.
// The in-game UI is made and bound as the client makes it, in a town, with a local player named by
// the server with three stash tabs (one shown, one remove-only, one hidden for the
// microtransaction stash). The inventory panel stays shown; beside it the stash, the
// microtransaction panel and the purchase panel take turns. Every frame the session is updated,
// the UI updated and drawn on the null device, and the pointer works one of the shown grids: a
// move, a click, a Ctrl+click, a right click, a Shift+click, a Ctrl+Alt click, a tab chosen or
// right-clicked, Enter or Escape, in turn.
//
// What the client asks while the server is still listening is read back through a marker sent
// after each frame, before the session reads anything new; a request naming an item that the
// player's (or, for an offer, the other) inventory set lacks at that moment is a fault and aborts.
// Input: byte 0 is the size of each delivery (0: all in one send), the rest is what the server
// sends.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "font_fixture.h"
#include "game/client/render_item.h"
#include "game/game_object_register.h"
#include "items/inventory.h"
#include "object_model/object_type.h"
#include "items/inventory_set.h"
#include "item_test_support.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "session_test_data.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/inventory_grid.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/items/microtransaction_panel.h"
#include "ui/ingame/items/purchase_panel.h"
#include "ui/ingame/items/stash_panel.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    namespace ItemControls = UI::Controls::ItemControls;
    using UI::Controls::Standard::TabContainer;

    constexpr std::uint16_t kMarker = 0xBEEF;
    constexpr std::int32_t kShift = 0x10, kControl = 0x11, kAlt = 0x12;

    Data::Testing::DataFiles PanelsFiles()
    {
        return FuzzSupport::WithEmptyNamedColours(SessionTest::SessionDataFiles(ItemsTest::ItemDataFiles()));
    }

    // The item types (with the client's RenderItem), the player's object type, the fonts and
    // styles and the UI renderer on the null device: made once, as nothing the input does changes
    // them.
    struct PanelsStage
    {
        ItemsTest::ItemWorld items{PanelsFiles()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<Items::RegisterClientItemKind> clientKind;
        std::unique_ptr<Game::RegisterObjectKind> objectKind;
        std::unique_ptr<Game::ReplicatedComponentFactories> replicated;

        PanelsStage()
        {
            for (const wchar_t* path : {ItemsTest::kFlask, ItemsTest::kSword, ItemsTest::kRing, ItemsTest::kBody, ItemsTest::kGem, ItemsTest::kScroll,
                                        ItemsTest::kBow, ItemsTest::kAxe, ItemsTest::kBuckler, ItemsTest::kWand, ItemsTest::kPlain, ItemsTest::kQuiver})
                items.files.files[std::wstring(path) + L".otc"] = L"version 2\r\nextends \"nothing\"\r\n\r\nRenderItem\r\n{\r\n}\r\n";
            clientKind = std::make_unique<Items::RegisterClientItemKind>();
            items.files.files[Game::GameObjectRegister::ResourcePath] = L"";
            items.files.files[L"Metadata/FuzzHero.ot"] = L"version 2\nextends \"nothing\"\nPositioned\n{\n}\nStats\n{\n}\nLife\n{\n}\nPlayer\n{\n}\n";
            objectKind = std::make_unique<Game::RegisterObjectKind>();
            replicated = std::make_unique<Game::ReplicatedComponentFactories>();
            FuzzSupport::StartInGameUiOnNullDevice(device);
            UI::Controls::AddStyleNumber(L"$globalFontSizeLarge", 20.0f);
            UI::Controls::AddStyleNumber(L"$buttonHeight", 40.0f);
            UI::Controls::AddStyleColour(L"$globalTextColour", 0xFFE0E0E0u);
            UI::Controls::AddStyleColour(L"$defaultTabColour", 0xFFC8BEAAu);
        }
    };

    PanelsStage& ThePanelsStage()
    {
        static PanelsStage* stage = new PanelsStage();
        return *stage;
    }

    void SetKeys(std::initializer_list<std::int32_t> down)
    {
        Platform::KeyboardState::Keys keys{};
        for (std::int32_t key : down)
            keys[static_cast<std::size_t>(key)] = 0x80;
        Platform::GetKeyboardState().Set(keys);
    }

    // The grids a player can reach now: the inventory panel's and those of the shown panel beside it.
    std::vector<ItemControls::InventoryGrid*> ShownGrids(InGame::InGameUI& game)
    {
        std::vector<ItemControls::InventoryGrid*> grids;
        const auto add = [&grids](ItemControls::InventoryGrid* grid) {
            if (grid != nullptr && grid->IsShown())
                grids.push_back(grid);
        };
        for (std::size_t i = 0; i < InGame::InventoryPanel::kGridCount; ++i)
            add(game.GetInventoryPanel()->GetGrid(InGame::InventoryPanel::GridIndex(i)));
        for (const auto& entry : game.GetStashPanel()->GetEntries())
            add(entry.grid);
        for (const auto& record : game.GetMicrotransactionPanel()->GetRecords())
            add(record.grid);
        for (ItemControls::OfferGrid* grid : game.GetPurchasePanel()->GetGrids())
            add(grid);
        return grids;
    }

    TabContainer* ShownTabs(InGame::InGameUI& game)
    {
        if (game.GetStashPanel()->IsShown())
            return game.GetStashPanel()->GetTabs();
        if (game.GetMicrotransactionPanel()->IsShown())
            return game.GetMicrotransactionPanel()->GetTabs();
        if (game.GetPurchasePanel()->IsShown())
            return game.GetPurchasePanel()->GetTabs();
        return nullptr;
    }

    // What a player does, one gesture a frame in turn.
    void Gesture(UI::Controls::UIRoot& root, InGame::InGameUI& game, std::uint32_t frame)
    {
        // The panel beside the inventory changes every 24 frames.
        if (frame % 24 == 0)
        {
            switch (frame / 24 % 3)
            {
            case 0: game.ShowPanel(game.GetStashPanel(), false); break;
            case 1: game.ShowPanel(game.GetMicrotransactionPanel(), false); break;
            default: game.GetPurchasePanel()->SetVisible(true); break;
            }
            if (!game.GetInventoryPanel()->IsVisible())
                game.ShowPanel(game.GetInventoryPanel(), false);
        }
        const auto message = [&root](std::uint32_t id, UI::FloatPoint at) {
            root.HandleWindowMessage(nullptr, id, 0, Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
        };
        const auto key = [&root](std::int32_t code) {
            root.HandleWindowMessage(nullptr, Platform::Message::kKeyDown, static_cast<Platform::WParam>(code), 0);
            root.HandleWindowMessage(nullptr, Platform::Message::kChar, static_cast<Platform::WParam>(code), 0);
            root.HandleWindowMessage(nullptr, Platform::Message::kKeyUp, static_cast<Platform::WParam>(code), 0);
        };
        const std::vector<ItemControls::InventoryGrid*> grids = ShownGrids(game);
        UI::FloatPoint at{500.0f, 500.0f};
        if (!grids.empty())
        {
            const ItemControls::InventoryGrid& grid = *grids[frame / 8 % grids.size()];
            const UI::FloatRect r = grid.GetScreenRect();
            const float columns = std::max(1.0f, r.Width() / 78.0f), rows = std::max(1.0f, r.Height() / 78.0f);
            at = {r.left + 39.0f + 78.0f * float(int(frame * 7 % 13) % int(columns)), r.top + 39.0f + 78.0f * float(int(frame * 3 % 7) % int(rows))};
        }
        const auto click = [&](std::initializer_list<std::int32_t> held, bool right) {
            SetKeys(held);
            message(Platform::Message::kMouseMove, at);
            message(right ? Platform::Message::kRightButtonDown : Platform::Message::kLeftButtonDown, at);
            message(right ? Platform::Message::kRightButtonUp : Platform::Message::kLeftButtonUp, at);
            SetKeys({});
        };
        switch (frame % 8)
        {
        case 0: message(Platform::Message::kMouseMove, at); break;
        case 1: click({}, false); break;
        case 2: click({kControl}, false); break;
        case 3: click({}, true); break;
        case 4: click({kShift}, false); break;
        case 5: click({kControl, kAlt}, false); break;
        case 6:
            if (TabContainer* tabs = ShownTabs(game); tabs != nullptr && tabs->GetTabCount() > 0)
            {
                const auto& tab = tabs->tabs[frame / 8 % tabs->tabs.size()];
                const UI::FloatRect r = tab.button->GetScreenRect();
                at = {(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f};
                click({}, frame % 16 == 14);
            }
            break;
        default: key(frame % 16 == 7 ? 13 : frame % 32 == 15 ? 27 : 'A' + std::int32_t(frame % 26)); break;
        }
    }

    [[noreturn]] void Fault(const Peers::InstanceClientMessage& request)
    {
        std::fprintf(stderr, "item_panels_fuzz: request %u names an item the set lacks:", unsigned(request.id));
        for (std::uint64_t n : request.numbers)
            std::fprintf(stderr, " %llu", static_cast<unsigned long long>(n));
        std::fprintf(stderr, "\n");
        std::abort();
    }

    bool InAnyInventory(const Items::InventorySet& set, std::uint64_t item)
    {
        for (const Items::InventorySetEntry& entry : set.GetEntries())
            if (entry.inventory != nullptr && set.GetItem(entry.id, static_cast<std::uint32_t>(item)) != nullptr)
                return true;
        return false;
    }

    // Every item a request names is in the set it belongs to now.
    void CheckRequest(Sessions::InstanceSession& session, const Peers::InstanceClientMessage& request)
    {
        const Items::InventorySet& own = session.GetOwnInventories();
        const Items::InventorySet& other = session.GetOtherInventories();
        const auto& n = request.numbers;
        const auto in = [&own](std::uint64_t inventory, std::uint64_t item) {
            return own.GetItem(static_cast<std::uint32_t>(inventory), static_cast<std::uint32_t>(item)) != nullptr;
        };
        bool named = true;
        switch (request.id)
        {
        case 17: named = n.size() == 2 && in(n[1], n[0]); break;
        case 20:
        case 21:
        case 28:
        case 36:
        case 110: named = n.size() >= 2 && in(n[0], n[1]); break;
        case 38: named = n.size() == 4 && in(n[0], n[1]) && in(n[2], n[3]); break;
        case 40: named = n.size() == 3 && in(n[1], n[0]); break;
        case 49: named = n.size() == 5 && InAnyInventory(other, n[0]); break;
        case 50: named = n.size() == 5 && InAnyInventory(other, n[0]) && in(n[1], n[2]); break;
        case 72: named = n.size() == 4 && in(n[0], n[1]); break;
        case 99:
        case 100: named = n.size() == 2 && InAnyInventory(own, n[1]); break;
        case 3: named = n.size() == 4 && (n[2] == 0 || InAnyInventory(n[3] != 0 ? own : other, n[2])); break;
        default: break;
        }
        if (!named)
            Fault(request);
    }

    // What the client asked since the last marker, read back through a new one while the server
    // still listens.
    void CheckRequests(FuzzSupport::InstanceFuzzSession& feed)
    {
        if (feed.session.GetState() == Sessions::InstanceSession::State::Disconnected)
            return;
        feed.session.SendJoinPvPMatch(kMarker);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until)
        {
            auto request = feed.server.NextMessage(std::chrono::milliseconds(20));
            if (!request)
            {
                if (feed.session.GetState() == Sessions::InstanceSession::State::Disconnected)
                    return;
                continue;
            }
            if (request->id == 106 && request->numbers == std::vector<std::uint64_t>{kMarker})
                return;
            CheckRequest(feed.session, *request);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    PanelsStage& stage = ThePanelsStage();
    if (size == 0 || size > 20000)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Client::ClientWorld world;
    world.SetTown(true);
    FuzzSupport::InstanceFuzzSession feed(world, "item_panels");
    Game::GameObject* player = world.ConstructGameObject(Game::GetObjectType(L"Metadata/FuzzHero"));
    if (player == nullptr)
        return 0;
    // Named by the server with the account's stash tabs: one shown (its contents 0x40), one
    // remove-only not yet known, one hidden (0x41).
    Peers::InstanceWriter local(12);
    local.U32(player->GetId()).U16(3);
    local.U32(0x40).U32(0).String(L"Main").U16(0).U8(0).U8(0).U8(1);
    local.U32(0).U32(0xFF590000u).String(L"Dump").U16(1).U8(1).U8(0).U8(0);
    local.U32(0x41).U32(0).String(L"Shop").U16(0).U8(0).U8(1).U8(0);
    feed.server.Send(local.String(L"").U32(0).U8(0).U8(0));
    while (feed.session.GetState() != Sessions::InstanceSession::State::InWorld && feed.Running())
        feed.Step();

    UI::Controls::UIRoot root;
    InGame::InGameSettingsStore settings;
    InGame::InGameSettings* previousSettings = InGame::SetInGameSettings(&settings);
    {
        InGame::InGameUI game(root.GetRootControl(), settings);
        game.SetSession(&feed.session, &world, nullptr);
        game.ShowPanel(game.GetInventoryPanel(), false);
        std::uint32_t frame = 0;
        const auto frameOnce = [&] {
            Gesture(root, game, frame++);
            FuzzSupport::UpdateAndDraw(root, stage.device, 16);
        };
        // The input while the server listens, each frame's requests read back before the next
        // frame's dispatch; then the server closes and the UI goes on until the session has gone.
        for (std::size_t at = 0; at < bytes.size();)
        {
            const std::size_t n = chunk == 0 ? bytes.size() - at : std::min(chunk, bytes.size() - at);
            feed.server.Send(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
        }
        bool open = true;
        FuzzSupport::DriveUntilClosed(feed, [&] {
            frameOnce();
            if (open)
                CheckRequests(feed);
            if (open && frame >= 64)
            {
                open = false;
                feed.server.CloseClient();
            }
        });
        for (int more = 0; more < 8; ++more)
            frameOnce();
        SetKeys({});
        game.SetSession(nullptr, nullptr, nullptr);
    }
    InGame::SetInGameSettings(previousSettings);
    return 0;
}
