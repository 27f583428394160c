// The item panels drawn on the GL backend (headless, software rasteriser) at 1280 x 800, half the
// reference 2560 x 1600: the in-game UI root built from the sample layout with the sample art,
// bound to the loopback session, in a town. The server gives the player a backpack, worn items and
// three stash tabs (a shown one with items, a remove-only one and a hidden one) and opens the
// stash beside the inventory; a body armour (2 x 3) held on the pointer over a free and over a
// blocked place of the backpack, the tab window, the split dialog over a stack, the purchase panel
// over a merchant's three offers and the microtransaction panel; and three ground item boxes. Each
// screen is compared with a golden image (a differing one is written beside it as
// <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites them); spot checks hold whatever the images
// say: the placement colours, an unusable item's tint and a socket's colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/golden_image.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "gl_screen.h"
#include "hud_test_support.h"
#include "instance_server.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "items/sockets.h"
#include "items/world_item.h"
#include "platform/input/window_messages.h"
#include "network/stream_pair.h"
#include "ui/controls/standard/colour_swatch_grid.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/ground_item_popup.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/inventory_grid.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/items/microtransaction_panel.h"
#include "ui/ingame/items/purchase_panel.h"
#include "ui/ingame/items/split_stack_window.h"
#include "ui/ingame/items/stash_panel.h"
#include "ui/ingame/items/stash_tab_customise_window.h"
#include "ui/renderer_2d.h"

// A namespace of its own: the suite's sources are compiled together.
namespace ItemPanelsGlTesting
{
    namespace InGame = UI::Controls::InGame;
    namespace ItemControls = UI::Controls::ItemControls;
    using Type = Items::InventoryType;
    using UI::FloatRect;
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    constexpr std::uint32_t kBackground = 0xFF202830u;
    constexpr std::uint32_t kMainId = 1, kBodyId = 2, kWeaponId = 3, kRingId = 6, kFlaskId = 11, kCursorId = 12, kTabId = 0x40, kHiddenTabId = 0x41;

    int Channel(std::uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
    int Red(std::uint32_t p) { return Channel(p, 16); }
    int Green(std::uint32_t p) { return Channel(p, 8); }
    int Blue(std::uint32_t p) { return Channel(p, 0); }

    struct PanelsGlTest : HudTest::SampleGameGlScreen<HudTest::SampleItemHudFixture>
    {
        PanelsGlTest()
        {
            player = &AddLocalPlayer();
            world.SetTown(true);
            Inventory(kMainId, Type::MainInventory, 0, 12, 5, false);
            Inventory(kBodyId, Type::BodyArmour, 1, 2, 3, true);
            Inventory(kWeaponId, Type::Weapon, 2, 2, 4, true);
            Inventory(kRingId, Type::Ring, 6, 1, 1, true);
            Inventory(kFlaskId, Type::Flask, 11, 5, 1, false);
            Inventory(kCursorId, Type::Cursor, 12, 2, 4, false);
            Inventory(kTabId, Type::MainInventory, 13, 12, 12, false);
            Inventory(kHiddenTabId, Type::MainInventory, 13, 12, 12, false);
            OpenGame();

            // The backpack: two rings, a stack of seven scrolls, a body armour the player lacks the
            // strength for (unusable), a sword and a buckler; worn: a sword, a ring, two flasks.
            const auto ring = Art(ItemsTest::kRing), sword = Art(ItemsTest::kSword), flask = Art(ItemsTest::kFlask);
            Add(kMainId, 10, ring, 0, 0);
            Add(kMainId, 11, ring, 1, 0);
            auto scrolls = items.Make(ItemsTest::kScroll);
            scrolls->GetComponent<Items::Stack>()->stackSize = 7;
            Add(kMainId, 12, ItemsTest::WriteItem(*scrolls), 3, 0);
            Add(kMainId, 13, ItemsTest::WriteItem(*items.Make(ItemsTest::kBody)), 5, 0);
            Add(kMainId, 14, sword, 8, 0);
            Add(kMainId, 15, ItemsTest::WriteItem(*items.Make(ItemsTest::kBuckler)), 10, 0);
            Add(kWeaponId, 20, sword, 0, 0);
            Add(kRingId, 21, ring, 0, 0);
            Add(kFlaskId, 22, flask, 0, 0);
            Add(kFlaskId, 23, flask, 1, 0);
            // The shown tab's contents, and the hidden (microtransaction) tab's.
            Add(kTabId, 30, ring, 0, 0);
            Add(kTabId, 31, sword, 2, 1);
            Add(kTabId, 32, ItemsTest::WriteItem(*items.Make(ItemsTest::kBody)), 4, 0);
            Add(kHiddenTabId, 33, ring, 1, 1);
            // The account's tabs: "Main" (known, customisable), "Spare" (remove-only, not known
            // yet) and the hidden "Cosmetics".
            Peers::InstanceWriter local(12);
            local.U32(player->GetId()).U16(3);
            local.U32(kTabId).U32(0).String(L"Main").U16(0).U8(0).U8(0).U8(1);
            local.U32(0).U32(0xFF590000u).String(L"Spare").U16(1).U8(1).U8(0).U8(0);
            local.U32(kHiddenTabId).U32(0).String(L"Cosmetics").U16(0).U8(0).U8(1).U8(0);
            Deliver(local.String(L"").U32(0).U8(0).U8(0));
        }
        ~PanelsGlTest() override
        {
            Platform::GetKeyboardState().Set({});
        }

        std::vector<std::uint8_t> Art(const wchar_t* type)
        {
            return ItemsTest::WriteItem(*ReadWithArt(type, type == std::wstring(ItemsTest::kFlask) ? HudTest::kFlaskItemArt : HudTest::kRedItemArt));
        }
        void Inventory(std::uint32_t id, Type type, std::uint8_t slot, std::uint8_t w, std::uint8_t h, bool equipment, std::uint8_t set = 0)
        {
            Deliver(Peers::InstanceWriter(83).U8(set).U32(id).U8(static_cast<std::uint8_t>(type)).U8(slot).U8(w).U8(h).U8(equipment ? 1 : 0)
                        .U8(equipment ? 1 : 0).U8(0).U32(0).U8(0).U8(0));
        }
        void Add(std::uint32_t inventory, std::uint32_t key, const std::vector<std::uint8_t>& item, std::uint8_t x, std::uint8_t y, std::uint8_t set = 0)
        {
            auto& inventories = set == 0 ? session->GetOwnInventories() : session->GetOtherInventories();
            const std::uint32_t revision = inventories.GetInventory(inventory)->GetRevision() + 1;
            Deliver(Peers::InstanceWriter(82).U8(set).U32(inventory).U32(revision).U32(0).U32(1).U32(key).U8(x).U8(y).Raw(item));
        }

        // The server opens the stash (and the inventory beside it).
        void OpenStash()
        {
            Deliver(Peers::InstanceWriter(39).U32(1));
            Frame();
        }
        void Frame() { ui->Update(16); }
        // Mouse messages go in screen pixels.
        void Mouse(std::uint32_t message, UI::FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, message, 0, Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
        }
        void MoveTo(UI::FloatPoint at)
        {
            Mouse(Platform::Message::kMouseMove, at);
            Frame();
        }
        void Click(UI::FloatPoint at, bool right = false)
        {
            MoveTo(at);
            Mouse(right ? Platform::Message::kRightButtonDown : Platform::Message::kLeftButtonDown, at);
            Mouse(right ? Platform::Message::kRightButtonUp : Platform::Message::kLeftButtonUp, at);
            Frame();
        }
        static UI::FloatPoint Middle(const UI::Controls::Element& e)
        {
            const FloatRect r = e.GetScreenRect();
            return {(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f};
        }
        ItemControls::InventoryGrid& Backpack() { return *game->GetInventoryPanel()->GetGrid(InGame::InventoryPanel::kBackpack); }
        // A point of a grid, in cells from its top left corner.
        static UI::FloatPoint At(const ItemControls::InventoryGrid& grid, float x, float y)
        {
            const FloatRect r = grid.GetScreenRect();
            const float cell = r.Width() / static_cast<float>(grid.GetInventory()->GetWidth());
            return {r.left + cell * x, r.top + cell * y};
        }
        std::uint32_t PixelAt(const Platform::Image& image, UI::FloatPoint p) { return image.At(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y)); }

        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("Item" + name, image, 40); }

        Game::GameObject* player = nullptr;
    };

    TEST_F(PanelsGlTest, TheStashBesideTheInventoryWithAnArmourHeldOverAFreeAndABlockedPlace)
    {
        ASSERT_TRUE(gl);
        OpenStash();
        ASSERT_TRUE(game->GetStashPanel()->IsVisible());
        ASSERT_TRUE(game->GetInventoryPanel()->IsVisible());
        // The server puts the armour on the pointer.
        Add(kCursorId, 40, ItemsTest::WriteItem(*items.Make(ItemsTest::kBody)), 0, 0);
        ASSERT_EQ(game->GetCursorItemFrame()->GetKind(), InGame::CursorItemFrame::kServerCursor);
        ItemControls::InventoryGrid& backpack = Backpack();
        ASSERT_NE(backpack.FindIcon(13), nullptr);

        // Over the empty cells of the first two columns' lower three rows: a free place.
        MoveTo(At(backpack, 1.0f, 3.5f));
        Render();
        ASSERT_EQ(backpack.GetDropState(), ItemControls::InventoryGrid::kDropPlace);
        const Platform::Image free = Render();
        ExpectGolden("StashInventoryHeldFree", free);
        // Over both rings: two items under it, a blocked place.
        MoveTo(At(backpack, 1.0f, 1.5f));
        Render();
        ASSERT_EQ(backpack.GetDropState(), ItemControls::InventoryGrid::kNoDrop);
        const Platform::Image blocked = Render();

        // The third row's empty cells lie under both: green over them for the free place, red for
        // the blocked one (the colours are faint, a fifth over the dark cells).
        const std::uint32_t green = PixelAt(free, At(backpack, 0.5f, 2.5f)), red = PixelAt(blocked, At(backpack, 0.5f, 2.5f));
        EXPECT_GE(Green(green), Green(red) + 2) << std::hex << green << " " << red;
        EXPECT_GE(Red(red), Red(green) + 2) << std::hex << green << " " << red;
        // The armour the player lacks the strength for is tinted red over its cells; the empty
        // cell beside it is not.
        const std::uint32_t unusable = PixelAt(free, At(backpack, 5.5f, 1.5f)), empty = PixelAt(free, At(backpack, 4.5f, 1.5f));
        EXPECT_GE(Red(unusable), Red(empty) + 3) << std::hex << unusable << " " << empty;
        EXPECT_LE(Blue(unusable), Blue(empty)) << std::hex << unusable << " " << empty;
        ExpectGolden("StashInventoryHeldBlocked", blocked);
    }

    TEST_F(PanelsGlTest, TheTabWindowUnderTheStashTabItCustomises)
    {
        ASSERT_TRUE(gl);
        OpenStash();
        auto& tabs = *game->GetStashPanel()->GetTabs();
        ASSERT_EQ(tabs.GetTabCount(), 2u);
        Click(Middle(*tabs.tabs[0].button), true);
        auto& window = *game->GetStashTabCustomiseWindow();
        ASSERT_TRUE(window.IsVisible());
        // A colour chosen: the tab and the preview show it.
        Click(Middle(*window.GetSwatches()->children[12]));
        Render();
        ExpectGolden("StashTabWindow", Render());
    }

    TEST_F(PanelsGlTest, TheSplitDialogOverTheStack)
    {
        ASSERT_TRUE(gl);
        game->ShowPanel(game->GetInventoryPanel(), false);
        Frame();
        Platform::KeyboardState::Keys keys{};
        keys[0x10] = 0x80;
        Platform::GetKeyboardState().Set(keys);
        const UI::FloatPoint stack = At(Backpack(), 3.5f, 0.5f);
        Click(stack);
        Platform::GetKeyboardState().Set({});
        ASSERT_TRUE(game->GetSplitStackWindow()->IsShown());
        // The pointer moves on a little: over the dialog's screen now, not the stack, whose
        // description stays away.
        MoveTo({stack.x + 2.0f, stack.y + 2.0f});
        Render();
        ExpectGolden("SplitStack", Render());
    }

    TEST_F(PanelsGlTest, ThePurchasePanelOverAMerchantsThreeOffers)
    {
        ASSERT_TRUE(gl);
        Inventory(0x50, Type::MainInventory, 13, 12, 5, false, 1);
        Inventory(0x51, Type::MainInventory, 13, 6, 8, false, 1);
        Inventory(0x52, Type::MainInventory, 13, 4, 4, false, 1);
        Add(0x50, 50, Art(ItemsTest::kRing), 0, 0, 1);
        Add(0x50, 51, Art(ItemsTest::kSword), 2, 1, 1);
        Add(0x50, 52, Art(ItemsTest::kFlask), 4, 0, 1);
        Deliver(Peers::InstanceWriter(51).U8(3).U32(0x50).U32(0x51).U32(0x52));
        Frame();
        ASSERT_TRUE(game->GetPurchasePanel()->IsVisible());
        Render();
        ExpectGolden("PurchasePanel", Render());
    }

    TEST_F(PanelsGlTest, TheMicrotransactionPanelWithItsHiddenTab)
    {
        ASSERT_TRUE(gl);
        game->ShowPanel(game->GetMicrotransactionPanel(), false);
        Frame();
        ASSERT_TRUE(game->GetMicrotransactionPanel()->IsVisible());
        ASSERT_EQ(game->GetMicrotransactionPanel()->GetRecords().size(), 1u);
        Render();
        ExpectGolden("MicrotransactionPanel", Render());
    }

    // Three boxes naming items on the ground, as the world labels make them.
    struct GroundGlWorld : HudTest::ItemHudFixture
    {
        GroundGlWorld() : ItemHudFixture(HudTest::SampleItemHudDataFiles())
        {
            // A one-wide wand that takes sockets.
            items.files.files[std::wstring(ItemsTest::kWand) + L".ot"] = L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nSockets\r\n{\r\n}\r\n";
            player = &AddLocalPlayer();
            items.files.files[L"Metadata/Items/WorldItem.ot"] = L"version 2\nextends \"nothing\"\nAnimated\n{\n}\nWorldItem\n{\n}\n";
            items.files.files[L"Art/Items/Look.amd"] = AnimationFixtures::MetadataText({{"idle", 1000, true, {}}, {"drop", 500, false, {}}});
            for (int i = 0; i < 8; ++i)
            {
                const std::wstring stem = L"Art/Items/Look" + std::to_wstring(i);
                items.files.files[stem + L".ao"] = L"version 2\r\nextends \"nothing\"\r\n" + AnimationFixtures::ControllerSection(L"Art/Items/Look.amd");
                items.files.files[stem + L".aoc"] = L"version 2\r\nextends \"nothing\"\r\n";
            }
            animationKinds = std::make_unique<AnimationFixtures::Kinds>();
            worldItemFactory = Game::Components::RegisterWorldItemComponent(objectKind->GetRegistry());
            Game::Components::WorldItem::SetTickSource(&Now);
        }
        ~GroundGlWorld() override { Game::Components::WorldItem::SetTickSource(nullptr); }
        static std::uint32_t Now() { return 100000; }

        Game::GameObject* player = nullptr;
        std::unique_ptr<AnimationFixtures::Kinds> animationKinds;
        std::unique_ptr<Game::ComponentTypeFactory> worldItemFactory;
    };

    struct GroundGlTest : HudTest::GlScreen<GroundGlWorld, kWidth, kHeight>
    {
        GroundGlTest()
        {
            // The layout's own controls stay out of the pictures.
            for (UI::Controls::Element* control : Top().children.Items())
                control->SetVisible(false);
        }
        ~GroundGlTest() override
        {
            for (auto& popup : popups)
                Top().children.Detach(popup.get());
        }
        ItemControls::GroundItemPopup& Show(const Items::Item& item, float x, float y)
        {
            popups.push_back(std::make_unique<ItemControls::GroundItemPopup>(session.get(), &item));
            HudScreen::Show(popups.back());
            popups.back()->SetPosition(x, y);
            return *popups.back();
        }
        // An item of that type with sockets; a body armour of that rarity (a rare one named).
        std::unique_ptr<Items::Item> Socketed(const wchar_t* type, std::uint8_t rarity, std::vector<std::int32_t> colours, Items::LinkGroups groups,
                                              std::vector<std::size_t> gems)
        {
            ItemsTest::ModsRecord mods;
            mods.rarity = rarity;
            mods.words = rarity == 2 ? std::vector<std::uint32_t>{7, 8} : std::vector<std::uint32_t>{};
            auto item = type == std::wstring(ItemsTest::kBody) ? ItemsTest::ReadItem(ItemsTest::BodyRecord(mods).data) : items.Make(type);
            auto* sockets = item->GetComponent<Items::Sockets>();
            for (std::size_t i = 0; i < colours.size(); ++i)
                sockets->colours[i] = colours[i];
            sockets->linkGroups = std::move(groups);
            for (std::size_t socket : gems)
                sockets->items[socket] = items.Make(ItemsTest::kGem);
            return item;
        }
        // The item lying on the ground, reserved for another player for ten seconds.
        Game::Components::WorldItem& Reserved(const Items::Item& item)
        {
            Game::GameObject* object = world.ConstructGameObject(Game::GetObjectType(L"Metadata/Items/WorldItem"));
            EXPECT_NE(object, nullptr);
            auto& component = *object->GetComponent<Game::Components::WorldItem>("WorldItem");
            ItemsTest::Bytes bytes;
            bytes.u32(999).u32(10000).u8(0).raw(ItemsTest::WriteItem(item));
            Fixtures::StreamPair pair;
            pair.Feed(bytes.data);
            component.ReadState(*pair.stream);
            return component;
        }

        HudTest::SampleInGameScreen sampleScreen{Top()};
        std::vector<std::unique_ptr<ItemControls::GroundItemPopup>> popups;
    };

    TEST_F(GroundGlTest, ARareWithASnakeOfSocketsAHighlightedWandAndAMapReservedForAnother)
    {
        ASSERT_TRUE(gl);
        // A rare armour of six sockets (red first) in three linked groups, a gem in the second.
        auto armour = Socketed(ItemsTest::kBody, 2, {1, 2, 3, 4, 1, 2}, {2, 3, 1}, {1});
        auto& rare = Show(*armour, 200.0f, 300.0f);
        // A wand's three linked sockets in one column, under the mouse.
        auto wand = Socketed(ItemsTest::kWand, 0, {3, 3, 2}, {3}, {});
        auto& hovered = Show(*wand, 1000.0f, 300.0f);
        hovered.SetHighlighted(true);
        // A map, bordered in its rarity colour, another player's for now: dark and grey.
        auto map = items.Make(ItemsTest::kMap);
        auto& theirs = Show(*map, 1700.0f, 300.0f);
        theirs.SetAllocation(L"Bo", &Reserved(*map), false);
        ASSERT_NE(rare.GetDiagram(), nullptr);
        ASSERT_NE(hovered.GetDiagram(), nullptr);
        EXPECT_TRUE(hovered.GetDiagram()->IsSingleColumn());
        RenderRoot(kBackground, 16);
        const Platform::Image image = RenderRoot(kBackground, 16);
        // The first socket of the rare's diagram in the red socket colour.
        const FloatRect diagram = rare.GetDiagram()->GetScreenRect();
        const std::uint32_t socket = image.At(static_cast<std::uint32_t>(diagram.left + 2.0f), static_cast<std::uint32_t>(diagram.top + 2.0f));
        EXPECT_GT(Red(socket), Green(socket) + 60) << std::hex << socket;
        EXPECT_GT(Red(socket), Blue(socket) + 40) << std::hex << socket;
        GoldenImage::Expect("ItemGroundPopups", image, 40);
    }
}
