// The inventory grid and the player, flask and offer grids under the in-game UI bound to a session
// on the loopback peer: gestures and keys into requests, drop states and their colours, tints,
// equipment slot highlights, the two-handed ghost, and the HUD's flask grid.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <tuple>

#include "chat_test_support.h"
#include "data/base_item_types.h"
#include "data/itemised_visual_effect.h"
#include "hud_test_support.h"
#include "in_game_ui_fixture.h"
#include "items/base.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "items/sockets.h"
#include "platform/input/window_messages.h"
#include "platform/window/clipboard.h"
#include "sample_stash.h"
#include "ui/colour.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/stash_panel.h"
#include "ui/ingame/items/purchase_panel.h"
#include "ui/ingame/items/stash_tab_customise_window.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/colour_swatch_grid.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/border_definition.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/split_stack_window.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/slider.h"
#include "utility/string_conversion.h"

namespace InventoryGridTests
{
    using UI::FloatPoint;
    using UI::Controls::InGame::CursorItemFrame;
    using UI::Controls::InGame::InGameUI;
    using UI::Controls::InGame::SplitStackWindow;
    using UI::Controls::ItemControls::InventoryGrid;
    using UI::Controls::ItemControls::ItemIcon;
    using UI::Controls::ItemControls::PlayerInventoryGrid;
    using UI::Controls::ItemControls::TradeOfferGrid;
    using UI::Controls::ItemControls::TradePartnerGrid;
    using Type = Items::InventoryType;

    // These ids name inventories, not items. Ids 1 to 6 and 11 are sent for the own set and 40 for
    // the other set. The derived fixtures add 7 to 9 and 12 to 16 for the remaining equipment, 41
    // for the trade partner, 50 and 51 for stash tabs and 60 to 62 for an offer, so a new
    // inventory needs a number outside these.
    constexpr std::uint32_t kMainId = 1, kBodyId = 2, kWeaponId = 3, kOffHandId = 4, kCursorId = 5, kRingId = 6, kFlaskId = 11, kOfferId = 40;
    // The constructor registers a file for this path with a Usable section, which is what lets a
    // right click send a use request at once instead of putting the item on the pointer to apply.
    constexpr const wchar_t* kDirectUse = L"Metadata/Items/Effects/E7";
    // Windows virtual key codes, used here as indices into the keyboard state that HeldKeys
    // writes.
    constexpr std::int32_t kShift = 0x10, kControl = 0x11, kAlt = 0x12;
    // The constructor publishes this as $defaultTabColour before the UI is made. The stash tests
    // expect it on a tab whose record has colour 0, so both sides of that comparison come from
    // this one constant.
    constexpr std::uint32_t kDefaultTabColour = 0xFFC8BEAAu;

    using SentList = std::vector<std::pair<int, std::vector<std::uint64_t>>>;

    // Holds modifier keys down for the gestures. The state it writes is reached through a platform
    // accessor and outlives a test, so the destructor clears it; otherwise a test that stops early
    // with Ctrl held would leave it down for the next one.
    struct HeldKeys
    {
        ~HeldKeys() { Platform::GetKeyboardState().Set({}); }
        // Reads the whole state, changes one entry and writes it back, so keys already held stay
        // held: after Set(kControl, true) and Set(kAlt, true) both entries are 0x80, the high bit
        // that marks a key as down.
        void Set(std::uint32_t key, bool down)
        {
            auto keys = Platform::GetKeyboardState().Get();
            keys[key] = down ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        }
    };

    // Server messages go in through Deliver, gestures through window messages, and Frame runs one
    // UI update. What the client asked in return is read with Sends. Nothing answers those
    // requests by itself, so an item stays where it is until the test sends the change, which lets
    // several gestures run on the same icon.
    struct GridTest : HudTest::ItemHudFixture
    {
        // With the cursor and flask inventories left for the test to send after the UI is bound.
        explicit GridTest(bool cursorAndFlasksLater = false)
        {
            // An item used straight from the inventory (no currency row makes it appliable).
            items.files.files[std::wstring(kDirectUse) + L".ot"] =
                L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nUsable\r\n{\r\n}\r\n";
            // The previous settings pointer is kept because the destructor has to put it back: the
            // store installed here is a member and is gone once the fixture is destroyed.
            previousSettings = UI::Controls::InGame::SetInGameSettings(&settings);
            player = &AddLocalPlayer();
            // The arguments run set, id, type, slot, width, height, single, equipment. The
            // backpack is 12 by 5 cells, the size that the edge cases of the drop tests count on.
            Inventory(0, kMainId, Type::MainInventory, 0, 12, 5, false, false);
            Inventory(0, kBodyId, Type::BodyArmour, 1, 2, 3, true, true);
            Inventory(0, kWeaponId, Type::Weapon, 2, 2, 4, true, true);
            Inventory(0, kOffHandId, Type::OffHand, 3, 2, 4, true, true);
            if (!cursorAndFlasksLater)
                Inventory(0, kCursorId, Type::Cursor, 12, 2, 4, false, false);
            Inventory(0, kRingId, Type::Ring, 6, 1, 1, true, true);
            if (!cursorAndFlasksLater)
                Inventory(0, kFlaskId, Type::Flask, 11, 5, 1, false, false);
            // This inventory belongs to the other set, so Add and Remove reach it only when they
            // are given set 1.
            Inventory(1, kOfferId, Type::MainInventory, 0, 12, 5, false, false);
            UI::Controls::AddStyleNumber(L"$flaskBarSquareSize", 40.0f);
            // What the item panels' dialogs read as they are made: the theme's tab colour, the
            // tick and the tab pieces.
            UI::Controls::AddStyleColour(L"$defaultTabColour", kDefaultTabColour);
            DefineImage(L"Art/2DArt/UIImages/Buttons/TickNormal", 48, 48);
            DefineImage(L"Art/2DArt/UIImages/Buttons/CloseButtonNormal", 40, 40);
            DefineImage(L"Art/2DArt/UIImages/TabLabelMiddle", 32, 48);
            // Made after the style values and images above, since its dialogs read them during
            // construction. A style value added later has no effect on anything already read.
            game = std::make_unique<InGameUI>(Top(), settings);
            // The hook reads the member each time it is called, so a test that assigns tradeId
            // changes the outcome of the very next click without binding the session again.
            game->stateHooks.openTradeId = [this] { return tradeId; };
            game->stateHooks.playVoiceEvent = [this](const std::wstring& id) { voices.push_back(id); };
            game->SetSession(session.get(), &world, nullptr);
            // Nothing in the fixture deletes this grid. It is handed to the root's child list, and
            // the raw pointer is kept to query the grid and to take it out again in the
            // destructor.
            grid = new PlayerInventoryGrid(session.get(), kMainId);
            Top().children.Append(grid);
            // With the grid at (100, 100), the centre of cell (0, 0) is at (139, 139). The point
            // (50, 50), which several tests move to, is therefore outside the grid and hovers none
            // of its icons.
            grid->SetPosition(100.0f, 100.0f);
            Frame();
        }
        // The order matters: the grid leaves the root and the UI lets go of the session before the
        // UI is destroyed, and the settings pointer is put back last, while the store it replaces
        // still exists.
        ~GridTest() override
        {
            Top().children.Remove(grid);
            game->SetSession(nullptr, nullptr, nullptr);
            game.reset();
            UI::Controls::InGame::SetInGameSettings(previousSettings);
        }

        // Message 83: an inventory of the own set (0) or of the other set (1).
        void Inventory(std::uint8_t set, std::uint32_t id, Type type, std::uint8_t slot, std::uint8_t w, std::uint8_t h, bool single, bool equipment)
        {
            // The writer appends the fields in the order they are read, so the calls cannot be
            // rearranged. Type alone does not identify an equipment place: the two ring
            // inventories differ by slot, 6 and 7, and the two weapon ones by 2 and 14.
            Deliver(Peers::InstanceWriter(83).U8(set).U32(id).U8(static_cast<std::uint8_t>(type)).U8(slot).U8(w).U8(h).U8(single ? 1 : 0)
                        .U8(equipment ? 1 : 0).U8(0).U32(0).U8(0).U8(0));
        }
        // Message 82: an item arrives at a cell of an inventory.
        void Add(std::uint32_t inventory, std::uint32_t key, const Items::Item& item, std::uint8_t x, std::uint8_t y, std::uint8_t set = 0)
        {
            // The set chosen here has to agree with the set byte in the message, since the
            // revision is read from this side. The inventory must already have been sent with
            // message 83, because its pointer is used straight away.
            auto& inventories = set == 0 ? session->GetOwnInventories() : session->GetOtherInventories();
            // Each change carries the inventory's current revision plus one. After it come a count
            // of removed keys with the keys, then a count of added items with key, cell and item
            // bytes. Here that is 0 removals and 1 addition.
            Deliver(Peers::InstanceWriter(82).U8(set).U32(inventory).U32(inventories.GetInventory(inventory)->GetRevision() + 1).U32(0).U32(1)
                        .U32(key).U8(x).U8(y).Raw(ItemsTest::WriteItem(item)));
        }
        void Add(std::uint32_t inventory, std::uint32_t key, const wchar_t* type, std::uint8_t x, std::uint8_t y, std::uint8_t set = 0)
        {
            Add(inventory, key, *items.Make(type), x, y, set);
        }
        // Message 84: an inventory leaves the set.
        void RemoveInventory(std::uint32_t id) { Deliver(Peers::InstanceWriter(84).U8(0).U32(id)); }
        void Remove(std::uint32_t inventory, std::uint32_t key, std::uint8_t set = 0)
        {
            auto& inventories = set == 0 ? session->GetOwnInventories() : session->GetOtherInventories();
            // The same message with the counts the other way round: one removed key and no added
            // items. The cell is not needed, as the key alone names the item.
            Deliver(Peers::InstanceWriter(82).U8(set).U32(inventory).U32(inventories.GetInventory(inventory)->GetRevision() + 1).U32(1).U32(key).U32(0));
        }
        // One update step of 16, without drawing. Hover, new icons and closed dialogs show up
        // after it, so tests call it between a server message and a look at an icon.
        void Frame() { ui->Update(16); }
        // Cells are taken as 78 units wide, which holds for the full-size grids but not for the
        // second weapon set's, whose cells are 28. Fractions are allowed: column 4.5 gives 78 *
        // 4.5 + 39 = 390, exactly the line between columns 4 and 5.
        static FloatPoint CellCentre(const UI::Controls::Element& g, float x, float y)
        {
            const auto r = g.GetScreenRect();
            return {r.left + 78.0f * x + 39.0f, r.top + 78.0f * y + 39.0f};
        }
        FloatPoint Cell(float x, float y) const { return CellCentre(*grid, x, y); }
        // For controls other than grids: buttons, labels, swatches and sliders are pressed at the
        // middle of their screen rectangle, so a test does not depend on their layout.
        static FloatPoint Middle(const UI::Controls::Element& e)
        {
            const auto r = e.GetScreenRect();
            return {r.left + r.Width() * 0.5f, r.top + r.Height() * 0.5f};
        }
        // Coordinates are cut to whole numbers, as a mouse message packs them into one parameter.
        // The first parameter is 0, so modifier keys are not carried by the message; gestures take
        // them from HeldKeys.
        void Message(std::uint32_t message, FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, message, 0, Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
        }
        // The update after the message lets the grid work out its hovered icon, target cell and
        // drop state, which tests read directly after this call.
        void Move(FloatPoint at)
        {
            Message(Platform::Message::kMouseMove, at);
            Frame();
        }
        // The pointer arrives and gets its own frame before the press, as with an unhurried hand.
        // Press and release then come without a frame between them. The case where the move shares
        // a frame with the click has a test of its own and does not use this helper.
        void Click(FloatPoint at, bool right = false)
        {
            Move(at);
            Message(right ? Platform::Message::kRightButtonDown : Platform::Message::kLeftButtonDown, at);
            Message(right ? Platform::Message::kRightButtonUp : Platform::Message::kLeftButtonUp, at);
            Frame();
        }
        // A key as the window delivers it: the key going down, then its character (Ctrl+C types 3).
        bool Key(std::int32_t key, std::uint16_t character)
        {
            // The result returned is that of the character message, not of the key going down, so
            // true means that the UI consumed the typed character.
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, static_cast<Platform::WParam>(key), 0);
            return ui->HandleWindowMessage(nullptr, Platform::Message::kChar, character, 0);
        }
        // The confirmation window answered through one of its buttons.
        void Answer(bool action)
        {
            // Raises the button's event directly instead of clicking at a position, so the answer
            // does not depend on whether the window has swapped its two buttons.
            auto& window = *game->GetConfirmationWindow();
            auto& button = action ? window.GetActionButton() : window.GetCancelButton();
            button.Click.Raise(&button);
        }
        CursorItemFrame& Cursor() { return *game->GetCursorItemFrame(); }
        // The client's requests as (id, numbers).
        std::vector<std::pair<int, std::vector<std::uint64_t>>> Sends()
        {
            // Requests() hands over what was sent since it was last read, so each call covers one
            // step, and a bare Requests() drops the traffic of a setup. Strings are left out of
            // the result; tests that need a name read the requests themselves.
            std::vector<std::pair<int, std::vector<std::uint64_t>>> out;
            for (const auto& request : Requests())
                out.emplace_back(request.id, request.numbers);
            return out;
        }
        // The colours of everything the UI root draws this frame.
        std::vector<std::uint32_t> DrawnColours()
        {
            // Runs a full render and collects colours from the vertices and from the colours
            // attached to each draw, because a shape's colour may travel either way. The position
            // of a shape is lost, so a match says that a colour was drawn, not where.
            BeginDraws();
            ui->Render();
            EndDraws();
            std::vector<std::uint32_t> colours;
            for (const auto& draw : device.draws)
            {
                for (const auto& vertex : draw.vertices)
                    colours.push_back(vertex.colour);
                colours.insert(colours.end(), draw.userColours.begin(), draw.userColours.end());
            }
            return colours;
        }
        // Whether a filled shape of that colour was drawn (the device receives its linear form).
        static bool Has(const std::vector<std::uint32_t>& colours, std::uint32_t colour)
        {
            // The comparison is exact after conversion, so a colour that was blended or faded on
            // its way to the device does not count as a match.
            return std::find(colours.begin(), colours.end(), UI::Colour::FromArgb(colour)) != colours.end();
        }

        // Declared before the UI that is given a reference to it, so it also outlives the UI if
        // the members are destroyed in the usual reverse order.
        UI::Controls::InGame::InGameSettingsStore settings;
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        Game::GameObject* player = nullptr;
        std::unique_ptr<InGameUI> game;
        PlayerInventoryGrid* grid = nullptr;
        // -1 stands for no trade. 0 brings the warning about trading gems with an NPC, and the
        // positive numbers used by the tests bring the wording for another player.
        std::int32_t tradeId = -1;
        std::vector<std::wstring> voices;
        // Declared last, so after the destructor body it is the first member destroyed, and it
        // releases the keys.
        HeldKeys keys;
    };

    // Each case performs one gesture with nothing on the pointer and compares the request and the
    // pointer's state afterwards. No request is answered, so all the icons are still in place for
    // the next case.
    TEST_F(GridTest, GesturesOnIconsWithAnEmptyCursor)
    {
        Add(kMainId, 10, ItemsTest::kRing, 0, 0);
        Add(kMainId, 11, ItemsTest::kScroll, 2, 0);
        Add(kMainId, 12, kDirectUse, 4, 0);
        // The flag byte is set on a ring, an item that the other cases show can be clicked and
        // picked up. Whatever the gestures on it fail to do is therefore due to the flag and not
        // to the item type.
        auto flagged = items.Make(ItemsTest::kRing);
        flagged->flags = 1;
        Add(kMainId, 13, *flagged, 6, 0);
        Add(kMainId, 15, ItemsTest::kBody, 8, 0);
        Frame();
        ASSERT_NE(grid->FindIcon(13), nullptr);
        Requests();

        // Half a cell on screen, the distance that separates a click from a drag: 39 units at
        // scale 1. The cases go one unit past it and one unit short of it.
        const float half = 0.5f * 78.0f * grid->GetScale().y;
        struct Case
        {
            const char* name;
            std::function<void()> gesture;
            SentList sent;
            std::int32_t cursorKind = CursorItemFrame::kNothing;
        };
        const Case cases[] = {
            {"a drag past half a cell asks for the item before the release, and only once",
             [&] {
                 // Within the armour all along: the release, before the server answers, is no second click.
                 Move(Cell(8, 0));
                 // The armour covers columns 8 and 9. Moving 40 units from the centre of column 8
                 // gives 78 * 8 + 39 + 40 = 703 from the grid's left edge, just inside column 9,
                 // so the pointer does not leave the icon.
                 Message(Platform::Message::kLeftButtonDown, Cell(8, 0));
                 Move({Cell(8, 0).x + half + 1.0f, Cell(8, 0).y});
                 // Reading the requests here also empties them. The case's own list is therefore
                 // empty, and a second request made by the release would show up as a mismatch in
                 // the loop.
                 EXPECT_EQ(Sends(), (SentList{{17, {15, kMainId}}})) << "sent while the button is still down";
                 Message(Platform::Message::kLeftButtonUp, {Cell(8, 0).x + half + 1.0f, Cell(8, 0).y});
             },
             {}},
            {"a shorter drag and the release is a click",
             [&] {
                 Move(Cell(0, 0));
                 // The distance is one unit short of the threshold, so nothing may be sent during
                 // the move, and the release has to count as an ordinary click on the ring.
                 Message(Platform::Message::kLeftButtonDown, Cell(0, 0));
                 Move({Cell(0, 0).x + half - 1.0f, Cell(0, 0).y});
                 EXPECT_TRUE(Sends().empty());
                 Message(Platform::Message::kLeftButtonUp, {Cell(0, 0).x + half - 1.0f, Cell(0, 0).y});
             },
             {{17, {10, kMainId}}}},
            {"Alt alone picks up",
             [&] {
                 // The chat link needs Ctrl as well, so Alt alone must leave the click's normal
                 // meaning unchanged.
                 keys.Set(kAlt, true);
                 Click(Cell(0, 0));
                 keys.Set(kAlt, false);
             },
             {{17, {10, kMainId}}}},
            {"Ctrl alone quick-moves, which needs the stash shown",
             [&] {
                 keys.Set(kControl, true);
                 Click(Cell(0, 0));
                 keys.Set(kControl, false);
             },
             {}},
            {"a right click on an item that is not usable does nothing", [&] { Click(Cell(0, 0), true); }, {}},
            {"a right click on an item used directly uses it", [&] { Click(Cell(4, 0), true); }, {{36, {kMainId, 12}}}},
            {"a right click on an appliable item takes it up to apply", [&] { Click(Cell(2, 0), true); }, {}, CursorItemFrame::kApply},
            {"an item with its flag byte set takes no click, right click or drag",
             [&] {
                 // All three gestures are tried in one case. The last goes 60 units, well over
                 // half a cell, so a drag would have been recognised if the item allowed it.
                 Click(Cell(6, 0));
                 Click(Cell(6, 0), true);
                 Message(Platform::Message::kLeftButtonDown, Cell(6, 0));
                 Move({Cell(6, 0).x + 60.0f, Cell(6, 0).y});
                 Message(Platform::Message::kLeftButtonUp, {Cell(6, 0).x + 60.0f, Cell(6, 0).y});
             },
             {}},
            {"Ctrl+Alt+click links the item in the chat's input, which announces the link to the server",
             [&] {
                 // Each Set keeps the other keys as they are, so both modifiers are down during
                 // the click and both have to be released afterwards.
                 keys.Set(kControl, true);
                 keys.Set(kAlt, true);
                 Click(Cell(0, 0));
                 keys.Set(kAlt, false);
                 keys.Set(kControl, false);
             },
             {{3, {0, kMainId, 10, 1}}}},
        };
        // The gesture may already have read some requests, so the comparison covers what was sent
        // after that. The mouse capture must be gone as well, or the next case's press would go to
        // the wrong control. Clearing the pointer at the end undoes the case that leaves an item
        // in the apply state.
        for (const Case& c : cases)
        {
            c.gesture();
            Frame();
            EXPECT_EQ(Sends(), c.sent) << c.name;
            EXPECT_EQ(Cursor().GetKind(), c.cursorKind) << c.name;
            EXPECT_EQ(ui->GetCapturedControl(), nullptr) << c.name;
            Cursor().SetItem(0, CursorItemFrame::kNothing, true, 0, -1);
        }
        // The chat case is the last in the list, so the input line it opened and the link it added
        // are still there to check after the loop.
        EXPECT_TRUE(game->GetChatWindow()->IsInputOpen());
        EXPECT_EQ(game->GetChatWindow()->GetItemLinks().size(), 1u) << "the ring, linked once";
    }

    // With the pointer full, the same press and release that would pick up an item must act as a
    // drop and nothing more.
    TEST_F(GridTest, AReleaseOverAnIconWithAnItemHeldOnlyDrops)
    {
        Add(kMainId, 14, ItemsTest::kBody, 8, 0);
        // Putting an item into the cursor inventory is what makes the pointer carry it. The state
        // follows from the message itself, before any frame has run.
        Add(kCursorId, 70, ItemsTest::kRing, 0, 0);
        ASSERT_EQ(Cursor().GetKind(), CursorItemFrame::kServerCursor);
        Frame();
        Requests();
        Click(Cell(8, 1));
        // Request 19 holds the inventory and the cell. The armour at (8, 0) is three rows high, so
        // row 1 lies on it, and the request names the cell under the ring rather than the armour's
        // own corner. A pick-up would have appeared as a second request with id 17.
        EXPECT_EQ(Sends(), (SentList{{19, {kMainId, 8, 1}}})) << "a swap with the armour under it, no pick-up";
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kServerCursor) << "the server's item stays until it moves it";
    }

    // A slow frame delivers the pointer's move and the click after it together: the release acts on
    // the cell under the pointer at the release, not on the one the last frame's update found.
    TEST_F(GridTest, AMoveAndAClickWithinOneFrameActOnTheCellTheClickIsOn)
    {
        // The backpack holds a partial stack of 3 and a ring with a cosmetic effect, so that
        // merging, applying and reclaiming each have a valid target.
        auto scroll = items.Make(ItemsTest::kScroll);
        scroll->GetComponent<Items::Stack>()->stackSize = 3;
        Add(kMainId, 22, *scroll, 6, 2);
        const std::array<std::uint32_t, 1> effect{9000};
        auto effected = items.Make(ItemsTest::kRing);
        effected->GetComponent<Items::Base>()->SetEffectsFromKeys(effect);
        Add(kMainId, 30, *effected, 9, 1);
        Frame();
        struct Case
        {
            const char* name;
            std::function<void()> hold;
            FloatPoint at;
            SentList sent;
        };
        // The four cases cover the kinds of release that need a target: a free cell, a stack, an
        // item to apply to and an item to reclaim from. The apply request carries source inventory
        // and item first, then target inventory and item.
        const Case cases[] = {
            {"a ring placed in a free cell", [&] { Add(kCursorId, 70, ItemsTest::kRing, 0, 0); }, Cell(3, 4), {{19, {kMainId, 3, 4}}}},
            {"a stack merged into the stack it is released on",
             [&] {
                 auto held = items.Make(ItemsTest::kScroll);
                 held->GetComponent<Items::Stack>()->stackSize = 2;
                 Add(kCursorId, 71, *held, 0, 0);
             },
             Cell(6, 2),
             {{28, {kMainId, 22}}}},
            {"a scroll applied to the item it is released on", [&] { Cursor().SetItem(kMainId, CursorItemFrame::kApply, true, 22, -1); }, Cell(9, 1),
             {{38, {kMainId, 22, kMainId, 30}}}},
            {"a reclaim of the item it is released on", [&] { Cursor().SetItem(0, CursorItemFrame::kReclaim, true, 0, -1); }, Cell(9, 1),
             {{110, {kMainId, 30}}}},
        };
        // Every case first lets a frame settle on the free top-left cell. Had the release used
        // that stale position, the place request would name (0, 0) and the other three would have
        // no item to act on.
        for (const Case& c : cases)
        {
            c.hold();
            // The last frame saw the pointer over the top-left cell, which is free.
            Move(Cell(0, 0));
            Requests();
            // The three messages follow one another with no update between them, and the requests
            // are read before the next frame. They can therefore come only from the message
            // handling itself.
            Message(Platform::Message::kMouseMove, c.at);
            Message(Platform::Message::kLeftButtonDown, c.at);
            Message(Platform::Message::kLeftButtonUp, c.at);
            EXPECT_EQ(Sends(), c.sent) << c.name;
            Frame();
            // The two kinds of pointer content end differently. An item held by the server leaves
            // through a removal message, while the apply and reclaim states are local and are
            // cleared by setting the pointer to nothing.
            if (Cursor().GetKind() == CursorItemFrame::kServerCursor)
                Remove(kCursorId, Cursor().GetItemId());
            Cursor().SetItem(0, CursorItemFrame::kNothing, true, 0, -1);
        }
    }

    // The sockets lie on top of the armour, so a click on one could also be read as a drop on the
    // item below. The socket has to win.
    TEST_F(GridTest, SocketClicksComeBeforeTheDrop)
    {
        auto armour = items.Make(ItemsTest::kBody);
        auto* sockets = armour->GetComponent<Items::Sockets>();
        // Two sockets joined in one group of two. The first stays empty to take the held gem and
        // the second already contains one to take out.
        sockets->colours[0] = sockets->colours[1] = 1;
        sockets->linkGroups = {2};
        sockets->items[1] = items.Make(ItemsTest::kGem);
        Add(kMainId, 14, *armour, 0, 0);
        Add(kCursorId, 70, ItemsTest::kGem, 0, 0);
        Frame();
        ItemIcon* icon = grid->FindIcon(14);
        ASSERT_NE(icon, nullptr);
        // The armour is 2 by 3 cells, so cell (0.5, 1) is its middle: 78 across and 117 down. The
        // sockets frame is looked at after this move, since hovering is what shows it.
        Move(Cell(0.5f, 1));
        ASSERT_NE(icon->GetSocketsFrame(), nullptr);
        ASSERT_TRUE(icon->GetSocketsFrame()->IsVisible()) << "hovering shows the sockets";
        const auto socketsShown = icon->GetSocketsFrame()->GetSockets();
        ASSERT_EQ(socketsShown.size(), 2u);
        // Socket centres are relative to the sockets frame, so its screen corner has to be added
        // before they can be used as mouse positions.
        const auto frame = icon->GetSocketsFrame()->GetScreenRect();
        const auto centre = [&](const UI::Controls::ItemControls::SocketPicture& socket) {
            return FloatPoint{frame.left + socket.GetCentre().x, frame.top + socket.GetCentre().y};
        };
        Requests();
        // The held gem into the empty socket: a socket request, not a swap with the armour.
        Click(centre(*socketsShown[0]));
        // Inventory, item and the index of the socket, here 0. The gem stays on the pointer
        // because no answer from the server has taken it away.
        EXPECT_EQ(Sends(), (SentList{{21, {kMainId, 14, 0}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kServerCursor);
        // A right click on the socketed gem takes it out.
        Click(centre(*socketsShown[1]), true);
        // The gem still on the pointer does not stop this: the right click on socket 1 asks for
        // the socketed gem to be taken out.
        EXPECT_EQ(Sends(), (SentList{{20, {kMainId, 14, 1}}}));
    }

    // The armour is tinted as unusable because its strength requirement is not met. The tint only
    // affects how the icon is drawn and must not stop its text from being copied.
    TEST_F(GridTest, CopyingTheHoveredItemsTextWhateverItsTint)
    {
        // Strength 33 to wear it; the player has none.
        Add(kMainId, 14, ItemsTest::kBody, 0, 0);
        Frame();
        ItemIcon* armour = grid->FindIcon(14);
        ASSERT_NE(armour, nullptr);
        EXPECT_EQ(grid->TintOf(*armour), InventoryGrid::kUnusableColour);
        // Emptied first, so that text left by something else cannot pass as the result of the key
        // press.
        Platform::GetLocalClipboard().Clear();

        keys.Set(kControl, true);
        Move({50.0f, 50.0f});
        // False means that the character was not consumed. With nothing hovered the grid must
        // leave Ctrl+C to other controls, and the clipboard stays empty.
        EXPECT_FALSE(Key(0x43, 3)) << "nothing hovered: the key passes on";
        EXPECT_FALSE(Platform::GetClipboard().GetText().has_value());
        Move(Cell(0, 1));
        ASSERT_EQ(grid->GetHoveredIcon(), armour);
        EXPECT_TRUE(Key(0x43, 3));
        const auto text = Platform::GetClipboard().GetText();
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, Utility::ToUtf16(armour->GetTooltipText()));
        // The comparison above would also hold if both texts were empty, so the item's name is
        // looked for as well.
        EXPECT_NE(text->find(u"Plate Vest"), std::u16string::npos);
    }

    TEST_F(GridTest, DropStatesAndThePlacementColours)
    {
        // The two rings stand diagonally to each other, at (5, 2) and (6, 3). The armour can then
        // be placed so that it covers one of them or both.
        Add(kMainId, 20, ItemsTest::kRing, 5, 2);
        Add(kMainId, 21, ItemsTest::kRing, 6, 3);
        auto scroll = items.Make(ItemsTest::kScroll);
        scroll->GetComponent<Items::Stack>()->stackSize = 3;
        Add(kMainId, 22, *scroll, 0, 4);
        Add(kCursorId, 70, ItemsTest::kBody, 0, 0);
        Frame();
        Requests();

        // The 2 x 3 armour is centred on the pointer and kept inside the 12 x 5 grid.
        const auto r = grid->GetScreenRect();
        // Near the right edge the pointer is almost at column 12, and a width of 2 centred there
        // would begin near 11 and end past the grid, so the column is held at 12 - 2 = 10.
        // Vertically the pointer is 2 rows down; less half the height of 3 that is 0.5, which
        // gives row 1.
        Move({r.right - 2.0f, Cell(0, 1.5f).y});
        EXPECT_EQ(grid->GetTargetCell(), (std::pair{10, 1})) << "over the right edge: snapped left";
        Move({r.left + 1.0f, r.top + 1.0f});
        EXPECT_EQ(grid->GetTargetCell(), (std::pair{0, 0})) << "over the top-left corner";
        EXPECT_EQ(grid->GetDropState(), InventoryGrid::kDropPlace);
        EXPECT_TRUE(Has(DrawnColours(), InventoryGrid::kFreeColour));

        // Over one ring: a swap, the ring its target; over both: blocked.
        Move(Cell(4.5f, 2));
        EXPECT_EQ(grid->GetDropState(), InventoryGrid::kDropSwap);
        ASSERT_NE(grid->GetDropTarget(), nullptr);
        EXPECT_EQ(grid->GetDropTarget()->GetItemId(), 20u);
        EXPECT_EQ(grid->TintOf(*grid->GetDropTarget()), InventoryGrid::kTargetColour);
        // A swap draws two colours at once, the free one and the one that marks the item that
        // would come up in exchange.
        auto colours = DrawnColours();
        EXPECT_TRUE(Has(colours, InventoryGrid::kFreeColour));
        EXPECT_TRUE(Has(colours, InventoryGrid::kTargetColour));
        // Half a cell further right the corner moves to column 5, so columns 5 and 6 are covered
        // and both rings are in the way. An exchange can return one item only, so there is no
        // drop.
        Move(Cell(5, 2));
        EXPECT_EQ(grid->GetDropState(), InventoryGrid::kNoDrop);
        EXPECT_TRUE(Has(DrawnColours(), InventoryGrid::kBlockedColour));
        Click(Cell(5, 2));
        EXPECT_TRUE(Sends().empty()) << "blocked: nothing";

        // A stack of the same type held over the scroll: merged.
        Remove(kCursorId, 70);
        auto held = items.Make(ItemsTest::kScroll);
        held->GetComponent<Items::Stack>()->stackSize = 2;
        Add(kCursorId, 71, *held, 0, 0);
        Requests();
        Move(Cell(0, 4));
        EXPECT_EQ(grid->GetDropState(), InventoryGrid::kDropMerge);
        Click(Cell(0, 4));
        // The merge request names the stack that receives the scrolls, not a cell and not an
        // amount. Dropping on an occupied cell would otherwise have been a swap.
        EXPECT_EQ(Sends(), (SentList{{28, {kMainId, 22}}}));
    }

    // An item chosen from somebody's offer is not in the player's hands yet, so it cannot be
    // exchanged for one in the backpack.
    TEST_F(GridTest, AnOfferItemGoesOnlyToFreeCells)
    {
        Add(kMainId, 20, ItemsTest::kRing, 0, 0);
        Add(kOfferId, 90, ItemsTest::kRing, 0, 0, 1);
        Frame();
        Requests();
        // The false goes with an item of the other set, and the last argument is the offer index.
        // That index comes back as the fifth number of the request, after item, inventory and
        // cell.
        Cursor().SetItem(kOfferId, CursorItemFrame::kLocalSelection, false, 90, 2);
        Move(Cell(0, 0));
        EXPECT_EQ(grid->GetDropState(), InventoryGrid::kNoDrop) << "no swap for an offer item";
        Move(Cell(3, 1));
        EXPECT_EQ(grid->GetDropState(), InventoryGrid::kDropPlace);
        Click(Cell(3, 1));
        EXPECT_EQ(Sends(), (SentList{{49, {90, kMainId, 3, 1, 2}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing) << "a local selection goes with the drop";
    }

    // Reclaiming is a state of the pointer and not an item on it. A click on an item ends the
    // state, whether or not a request was sent.
    TEST_F(GridTest, ReclaimModeSendsAtMostOneRequestAndEnds)
    {
        auto effected = items.Make(ItemsTest::kRing);
        const std::array<std::uint32_t, 1> effect{9000};
        effected->GetComponent<Items::Base>()->SetEffectsFromKeys(effect);
        Add(kMainId, 30, *effected, 0, 0);
        Add(kMainId, 31, ItemsTest::kRing, 1, 0);
        Frame();
        Requests();

        // First the ring without an effect: the client can see that there is nothing to reclaim,
        // so it answers with a chat line and leaves the server out of it.
        Cursor().SetItem(0, CursorItemFrame::kReclaim, true, 0, -1);
        Click(Cell(1, 0));
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(ChatTesting::LastText(*game->GetChatWindow()), L"Item doesn't have any cosmetic effects to reclaim.");
        EXPECT_EQ(ChatTesting::LastChannel(*game->GetChatWindow()), 1);
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing);

        // The state has to be set again, because the refused click above ended it.
        Cursor().SetItem(0, CursorItemFrame::kReclaim, true, 0, -1);
        Click(Cell(0, 0));
        EXPECT_EQ(Sends(), (SentList{{110, {kMainId, 30}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing) << "one reclaim, then the mode ends";
    }

    TEST_F(GridTest, TintsAndTheEquipmentSlotsHighlights)
    {
        // Two equipment grids are placed to the right of the backpack, clear of it and of each
        // other. They are taken out of the root at the end of the test, before the fixture tears
        // down the rest.
        auto ringGrid = new PlayerInventoryGrid(session.get(), kRingId);
        Top().children.Append(ringGrid);
        ringGrid->SetPosition(1200.0f, 100.0f);
        auto bodyGrid = new PlayerInventoryGrid(session.get(), kBodyId);
        Top().children.Append(bodyGrid);
        bodyGrid->SetPosition(1400.0f, 100.0f);
        Add(kMainId, 40, ItemsTest::kScroll, 0, 0);
        Add(kMainId, 41, ItemsTest::kBody, 2, 0);
        Frame();
        EXPECT_EQ(grid->TintOf(*grid->FindIcon(40)), InventoryGrid::kUsableColour) << "no requirements";
        EXPECT_EQ(grid->TintOf(*grid->FindIcon(41)), InventoryGrid::kUnusableColour) << "strength 33 unmet";

        // The item taken up to apply: its own icon olive; a ring held lights the ring slot.
        Cursor().SetItem(kMainId, CursorItemFrame::kApply, true, 40, -1);
        Frame();
        EXPECT_EQ(grid->TintOf(*grid->FindIcon(40)), InventoryGrid::kHeldColour);
        Cursor().SetItem(0, CursorItemFrame::kNothing, true, 0, -1);
        Add(kCursorId, 70, *ReadWithArt(ItemsTest::kRing, 1), 0, 0);
        // The pointer is moved off all the grids on purpose: the slot highlight depends on what is
        // held, not on what is under the pointer.
        Move({50.0f, 50.0f});
        EXPECT_TRUE(ringGrid->SlotFits());
        EXPECT_EQ(ringGrid->GetSlotHighlightColour(), InventoryGrid::kSlotFitsColour);
        EXPECT_TRUE(Has(DrawnColours(), InventoryGrid::kSlotFitsColour));
        EXPECT_FALSE(bodyGrid->SlotFits()) << "a ring does not fit the body armour";
        Remove(kCursorId, 70);

        // Armour whose strength the player lacks: the slot lights in red; the slot refuses it and
        // the character says what is missing.
        Add(kCursorId, 71, ItemsTest::kBody, 0, 0);
        // Fitting and being allowed are two separate answers. The armour belongs in this slot, so
        // SlotFits is true, while the colour tells that a requirement is not met.
        Move({50.0f, 50.0f});
        EXPECT_TRUE(bodyGrid->SlotFits());
        EXPECT_EQ(bodyGrid->GetSlotHighlightColour(), InventoryGrid::kSlotUnmetColour);
        Requests();
        // The refusal is decided by the client: no request goes out, the armour stays on the
        // pointer, and one voice line is played for the whole click.
        Click(CellCentre(*bodyGrid, 0, 0));
        EXPECT_EQ(bodyGrid->GetDropState(), InventoryGrid::kNoDrop);
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(voices, (std::vector<std::wstring>{L"LowSTR"}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kServerCursor);
        Top().children.Remove(ringGrid);
        Top().children.Remove(bodyGrid);
    }

    // A two-handed weapon occupies one inventory but both hands, so its picture is drawn a second
    // time, faintly, in the grid linked to the weapon's.
    TEST_F(GridTest, TheTwoHandedGhostInTheLinkedControl)
    {
        auto offHand = new PlayerInventoryGrid(session.get(), kOffHandId);
        Top().children.Append(offHand);
        offHand->SetPosition(1500.0f, 100.0f);
        // The off-hand grid has to exist first, since the weapon's grid takes it as its third
        // argument. For the same reason the weapon's grid is removed before it at the end.
        auto weapon = new PlayerInventoryGrid(session.get(), kWeaponId, offHand);
        Top().children.Append(weapon);
        weapon->SetPosition(1300.0f, 100.0f);
        // Vertices at half opacity inside the off hand: the weapon's picture drawn there again.
        const auto ghostQuads = [&] {
            // Counts vertices whose alpha byte is 0x80, about half, and that lie within one unit
            // of the off-hand rectangle. The margin takes in corners that fall on the border
            // through rounding.
            BeginDraws();
            ui->Render();
            EndDraws();
            const auto r = offHand->GetScreenRect();
            std::size_t n = 0;
            for (const auto& draw : device.draws)
                for (const auto& v : draw.vertices)
                    n += (v.colour >> 24) == 0x80 && v.x >= r.left - 1.0f && v.x <= r.right + 1.0f && v.y >= r.top - 1.0f && v.y <= r.bottom + 1.0f;
            return n;
        };
        // An axe (two-handed) shows in the off hand; a bow (class 9, with a quiver beside it) not.
        const auto weaponWithArt = [](const wchar_t* type) {
            // The item is built from a header, a base record that names its art, and an empty set
            // of mods, then read back as the client would read it. An art record is needed so that
            // there is a picture to draw twice.
            return ItemsTest::ReadItem(ItemsTest::ItemHeader(type).raw(ItemsTest::BaseRecord(HudTest::kRedItemArt).data)
                                           .raw(ItemsTest::Encode(ItemsTest::ModsRecord{}).data).u32(0).data);
        };
        Add(kWeaponId, 50, *weaponWithArt(ItemsTest::kAxe), 0, 0);
        Frame();
        // Besides testing the axe, this shows that the count can find a ghost at all, without
        // which the zero expected for the bow would say little.
        EXPECT_GT(ghostQuads(), 0u);
        Remove(kWeaponId, 50);
        Add(kWeaponId, 51, *weaponWithArt(ItemsTest::kBow), 0, 0);
        Frame();
        EXPECT_EQ(ghostQuads(), 0u);
        Top().children.Remove(weapon);
        Top().children.Remove(offHand);
    }

    // A hidden grid does not make icons as items arrive. It keeps them in a queue, and changes
    // from the server have to be applied to that queue too.
    TEST_F(GridTest, AHiddenGridQueuesItsIconsUntilItsFirstShownFrame)
    {
        grid->SetVisible(false);
        Add(kMainId, 60, ItemsTest::kRing, 0, 0);
        Add(kMainId, 61, ItemsTest::kRing, 1, 0);
        Remove(kMainId, 60);
        Frame();
        // Two items arrived and one left while the grid was hidden, so 2 - 1 = 1 is waiting. The
        // frame that has just run did not turn it into an icon.
        EXPECT_EQ(grid->GetPendingCount(), 1u) << "a removal takes a queued item out of the queue";
        EXPECT_EQ(grid->FindIcon(61), nullptr);
        grid->SetVisible(true);
        Frame();
        EXPECT_EQ(grid->GetPendingCount(), 0u);
        ASSERT_NE(grid->FindIcon(61), nullptr);
        // Column 1, row 0 at 78 units a cell. The position is relative to the grid, so the grid's
        // own place at (100, 100) does not enter into it.
        EXPECT_EQ(grid->FindIcon(61)->GetPosition(), (FloatPoint{78.0f, 0.0f}));
        EXPECT_EQ(grid->FindIcon(61)->tag, UI::Controls::ItemControls::kItemViewTag);
    }

    // The client compares the effect to be applied with those already on the target and stops
    // requests it knows will fail. When it cannot decide, it sends the request and leaves the
    // answer to the server.
    TEST_F(GridTest, CosmeticEffectsAreCheckedBeforeTheyAreApplied)
    {
        auto target = items.Make(ItemsTest::kBody);
        // The key 9000 is the effect that the messages below call Effect 0, so the vest starts out
        // with that effect on it.
        const std::array<std::uint32_t, 1> applied{9000};
        target->GetComponent<Items::Base>()->SetEffectsFromKeys(applied);
        Add(kMainId, 80, *target, 0, 0);
        Add(kMainId, 81, ItemsTest::kRing, 4, 0);
        // E0 again; E2 shares a channel with E0; E3 shares none; E8 shares E0's but is kept to rings;
        // a scroll has no effect row at all.
        for (auto [key, path] : {std::pair{82u, L"Metadata/Items/Effects/E0"}, {83u, L"Metadata/Items/Effects/E2"}, {84u, L"Metadata/Items/Effects/E3"},
                                 {85u, L"Metadata/Items/Effects/E8"}})
        {
            items.files.files[std::wstring(path) + L".ot"] = L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\n";
            // The key also gives the column: 82 goes to column 82 - 80 = 2, and 85 to column 5,
            // all in the bottom row and clear of the vest and the ring at the top.
            Add(kMainId, key, path, static_cast<std::uint8_t>(key - 80), 4);
        }
        Add(kMainId, 86, ItemsTest::kScroll, 6, 4);
        Frame();
        Requests();
        // The item is taken up by setting the pointer directly, which leaves the right click out
        // of the test. Each call starts afresh, so the outcome of one application does not carry
        // over to the next.
        const auto apply = [&](std::uint32_t source, float x, float y) {
            Cursor().SetItem(kMainId, CursorItemFrame::kApply, true, source, -1);
            Click(Cell(x, y));
        };
        apply(82, 0, 0);
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(ChatTesting::LastText(*game->GetChatWindow()), L"Item already has \"Effect 0\"");
        EXPECT_EQ(ChatTesting::LastChannel(*game->GetChatWindow()), 1);
        EXPECT_FALSE(game->shownConfirmation.has_value());

        // A conflict differs from a repeat: the window lists the effects in the way, and its
        // button closes it without applying anything.
        apply(83, 0, 0);
        EXPECT_TRUE(Sends().empty());
        ASSERT_TRUE(game->shownConfirmation.has_value());
        EXPECT_EQ(game->shownConfirmation->title, L"The following effects must be removed before you can apply Effect 2:");
        EXPECT_EQ(game->shownConfirmation->message, L"Effect 0");
        EXPECT_EQ(game->shownConfirmation->cancelCaption, L"OK");
        Answer(false);

        apply(84, 0, 0);
        EXPECT_EQ(Sends(), (SentList{{38, {kMainId, 84, kMainId, 80}}})) << "no conflict: sent at once";
        // The same effect that the vest refused goes through on the plain ring, so the refusal
        // came from the target's effects and not from the item applied.
        apply(82, 4, 0);
        EXPECT_EQ(Sends(), (SentList{{38, {kMainId, 82, kMainId, 81}}})) << "a target without effects";
        // Unchecked, the server decides: an effect kept to another base type, an item of no effect row.
        apply(85, 0, 0);
        EXPECT_EQ(Sends(), (SentList{{38, {kMainId, 85, kMainId, 80}}})) << "kept to rings: not checked against the vest";
        // The window is asked, not the recorded confirmation, because the record of the earlier
        // conflict has not been cleared at this point.
        EXPECT_FALSE(game->GetConfirmationWindow()->IsVisible());
        apply(86, 0, 0);
        EXPECT_EQ(Sends(), (SentList{{38, {kMainId, 86, kMainId, 80}}})) << "no effect row";
        // Kept to rings and applied to one: checked, and a ring already carrying E0 refuses it.
        auto ring = items.Make(ItemsTest::kRing);
        ring->GetComponent<Items::Base>()->SetEffectsFromKeys(applied);
        Add(kMainId, 87, *ring, 8, 0);
        Frame();
        // Cleared by hand so that the record checked below can only come from the application that
        // follows.
        game->shownConfirmation.reset();
        apply(85, 8, 0);
        EXPECT_TRUE(Sends().empty());
        ASSERT_TRUE(game->shownConfirmation.has_value());
        EXPECT_EQ(game->shownConfirmation->title, L"The following effects must be removed before you can apply Effect 8:");
        EXPECT_EQ(game->shownConfirmation->message, L"Effect 0");
        Answer(false);
    }

    // Shift+click on a stack opens the split dialog above it; its keys, tick and presses.
    struct SplitTest : GridTest
    {
        // The window belongs to the game UI and is asked for on each call, so the helper can be
        // used both before and after a rebinding.
        SplitStackWindow& Window() { return *game->GetSplitStackWindow(); }
        // A stack of that size at a cell of the backpack grid.
        void Stack(std::uint32_t key, std::uint32_t size, std::uint8_t x, std::uint8_t y)
        {
            // The frame at the end makes the stack's icon, which a click needs. The stack is sent
            // anew under the given key, so that key must not be in use in the backpack.
            auto scroll = items.Make(ItemsTest::kScroll);
            scroll->GetComponent<Items::Stack>()->stackSize = size;
            Add(kMainId, key, *scroll, x, y);
            Frame();
        }
        void ShiftClick(FloatPoint at)
        {
            // Shift is down for the click alone. The digits that a test types next then reach the
            // dialog as plain keys.
            keys.Set(kShift, true);
            Click(at);
            keys.Set(kShift, false);
        }
        std::pair<std::wstring, std::wstring> AmountAndRemainder()
        {
            // The two numbers add up to the size of the stack: with 5 scrolls and an amount of 3
            // the labels read 3 and 2.
            return {Window().GetAmountLabel()->GetText(), Window().GetRemainderLabel()->GetText()};
        }
        using Shown = std::pair<std::wstring, std::wstring>;
    };

    TEST_F(SplitTest, ShiftClickOnAStackOfTwoOrMoreOutsideATradeOpensTheDialog)
    {
        Stack(90, 2, 0, 0);
        Stack(91, 1, 1, 0);
        Stack(92, 2, 2, 0);
        // What a record naming a stack past the slider's range leaves (the item's own writer caps it).
        session->GetOwnInventories().GetItem(kMainId, 92)->GetComponent<Items::Stack>()->stackSize = 0x80000000u;
        Requests();
        // Starts collecting before the first click, so the count of one further down covers both
        // the stack of one, which is refused silently, and the oversized one, which is reported.
        HudTest::WarningLog warnings;
        ShiftClick(Cell(1, 0));
        EXPECT_FALSE(Window().IsShown()) << "a stack of one";
        ShiftClick(Cell(2, 0));
        EXPECT_FALSE(Window().IsShown()) << "a stack the slider cannot count";
        EXPECT_EQ(warnings.lines.size(), 1u);
        // Any number other than -1 counts as an open trade for this purpose. It is set back before
        // the click that is meant to open the dialog on the very same stack.
        tradeId = 7;
        ShiftClick(Cell(0, 0));
        EXPECT_FALSE(Window().IsShown()) << "not during a trade";
        tradeId = -1;
        ShiftClick(Cell(0, 0));
        ASSERT_TRUE(Window().IsShown());
        EXPECT_EQ(Window().GetDialog()->GetSize(), (UI::FloatSize{284.0f, 176.0f}));
        // Half of a stack of 2: one scroll to take and one that stays. The slider has the focus,
        // which is why Enter below confirms without a click first.
        EXPECT_EQ(AmountAndRemainder(), (Shown{L"1", L"1"}));
        EXPECT_TRUE(Window().GetSlider()->HasFocus());
        EXPECT_TRUE(Sends().empty()) << "opening asks nothing";

        Key(13, 13);
        EXPECT_EQ(Sends(), (SentList{{40, {90, kMainId, 1}}})) << "item id, inventory id, amount";
        EXPECT_FALSE(Window().IsShown());
    }

    // A digit sets the amount instead of being appended to it, and the amount is kept within the
    // stack.
    TEST_F(SplitTest, DigitsReplaceTheAmountWithinTheStack)
    {
        Stack(93, 5, 0, 0);
        Requests();
        const struct
        {
            std::vector<char> typed;
            Shown shown;
        } cases[] = {{{'7'}, {L"5", L"0"}}, {{'1', '2'}, {L"2", L"3"}}, {{'3'}, {L"3", L"2"}}};
        // With a stack of 5, typing 7 is held at 5 and leaves 0. Typing 1 and then 2 gives 2 and
        // not 12, leaving 3. The stack is still 5 in every round because the split requests are
        // not answered.
        for (const auto& c : cases)
        {
            ShiftClick(Cell(0, 0));
            // For digits the virtual key code equals the character code, so one value can serve
            // for both messages.
            for (char digit : c.typed)
                EXPECT_TRUE(Key(digit, static_cast<std::uint16_t>(digit))) << digit << " is the dialog's";
            EXPECT_EQ(AmountAndRemainder(), c.shown) << std::string(c.typed.begin(), c.typed.end());
            Key(13, 13);
            EXPECT_EQ(Sends(), (SentList{{40, {93, kMainId, std::stoull(std::wstring(c.shown.first))}}}));
        }
        // An amount of 0 asks for nothing, by Enter or by the tick.
        ShiftClick(Cell(0, 0));
        // Zero is accepted as an amount, and confirming it closes the dialog without a request, as
        // a split into nothing would be pointless for the server.
        Key('0', '0');
        EXPECT_EQ(AmountAndRemainder(), (Shown{L"0", L"5"}));
        Key(13, 13);
        EXPECT_FALSE(Window().IsShown());
        ShiftClick(Cell(0, 0));
        Key('0', '0');
        // The same button is clicked again after the dialog has been closed and opened once more,
        // so the reference depends on the dialog keeping its controls while hidden.
        auto& tick = *Window().GetTickButton();
        Click(Middle(tick));
        EXPECT_FALSE(Window().IsShown());
        EXPECT_TRUE(Sends().empty());
        // The tick sends what the slider shows.
        ShiftClick(Cell(0, 0));
        Key('4', '4');
        Click(Middle(tick));
        EXPECT_EQ(Sends(), (SentList{{40, {93, kMainId, 4}}}));
    }

    TEST_F(SplitTest, TheDialogStandsAboveTheStackAndStaysOnTheScreen)
    {
        // The size of the screen that the dialog has to stay within. The expected places below are
        // worked out from it and from the dialog's own 284 by 176.
        const UI::FloatSize screen{2560.0f, 1600.0f};
        const struct
        {
            const char* what;
            FloatPoint gridAt;
            std::uint8_t x;
            FloatPoint dialogAt;
        } cases[] = {
            {"above the icon, centred on it", {100.0f, 300.0f}, 2, {100.0f + 2 * 78.0f + 39.0f - 142.0f, 300.0f - 176.0f}},
            {"at the top edge, over the icon", {100.0f, 0.0f}, 2, {100.0f + 2 * 78.0f + 39.0f - 142.0f, 0.0f}},
            {"at the right edge", {screen.width - 12 * 78.0f, 300.0f}, 11, {screen.width - 284.0f, 300.0f - 176.0f}},
            {"at the left edge", {0.0f, 300.0f}, 0, {0.0f, 300.0f - 176.0f}},
        };
        // A new key for each case, so that a stack is not mistaken for the one just removed. The
        // first case worked through: the icon's centre is at 100 + 156 + 39 = 295, less half the
        // width 142 is 153, and the top is 300 - 176 = 124. At the left edge 39 - 142 would be
        // negative and is held at 0.
        std::uint32_t key = 100;
        for (const auto& c : cases)
        {
            grid->SetPosition(c.gridAt.x, c.gridAt.y);
            Stack(++key, 3, c.x, 0);
            ShiftClick(Cell(c.x, 0));
            ASSERT_TRUE(Window().IsShown()) << c.what;
            const auto r = Window().GetDialog()->GetScreenRect();
            EXPECT_EQ((FloatPoint{r.left, r.top}), c.dialogAt) << c.what;
            // The stack is taken away and the dialog closed with Escape, so the next case starts
            // with an empty grid and no dialog on top of it.
            Remove(kMainId, key);
            Key(27, 27);
        }
    }

    TEST_F(SplitTest, APressBesideTheDialogClosesItAndOneInsideKeepsIt)
    {
        // Moved down so that the dialog fits above the icon, with its top at 400 - 176 = 224. It
        // would then start at 139 - 142 = -3 across, so it is held at the left edge.
        grid->SetPosition(100.0f, 400.0f);
        Stack(94, 4, 0, 0);
        Requests();
        ShiftClick(Cell(0, 0));
        const auto dialog = Window().GetDialog()->GetScreenRect();
        // The border, a label and the slider's track are the dialog's.
        for (FloatPoint inside : {FloatPoint{dialog.left + 3.0f, dialog.top + 3.0f}, Middle(*Window().GetAmountLabel()), Middle(*Window().GetSlider())})
        {
            Click(inside);
            EXPECT_TRUE(Window().IsShown()) << inside.x << ", " << inside.y;
        }
        // The dialog ends at 284, so this is at x 1484, beyond the grid's right edge at 1036. The
        // press lands on no item and can do nothing except close the dialog.
        Click({dialog.right + 1200.0f, dialog.bottom + 300.0f});
        EXPECT_FALSE(Window().IsShown());
        EXPECT_TRUE(Sends().empty()) << "closing asks nothing";
        // The focus has to go with the dialog, or keys typed afterwards would still reach a slider
        // that is not shown.
        EXPECT_FALSE(Window().GetSlider()->HasFocus());

        // Escape closes it as well; a rebinding closes it with the other windows.
        ShiftClick(Cell(0, 0));
        Key(27, 27);
        EXPECT_FALSE(Window().IsShown());
        ShiftClick(Cell(0, 0));
        // Unbinding the session hides the dialog at once, with no frame in between. The binding is
        // then restored.
        game->SetSession(nullptr, nullptr, nullptr);
        EXPECT_FALSE(Window().IsShown());
        game->SetSession(session.get(), &world, nullptr);
    }

    // The server may take the stack away while the dialog is open: the dialog closes at the next
    // frame and a confirmation before it asks nothing, so no split names an item that has gone.
    TEST_F(SplitTest, AStackTheServerTakesAwayIsNotSplit)
    {
        constexpr std::uint32_t kKey = 95;
        const auto scrolls = [&](std::uint32_t size) {
            auto scroll = items.Make(ItemsTest::kScroll);
            scroll->GetComponent<Items::Stack>()->stackSize = size;
            return ItemsTest::WriteItem(*scroll);
        };
        // One change message removing the stack and adding a record under its key at a cell.
        const auto replace = [&](std::uint8_t x, std::uint32_t size) {
            // Removal and addition travel in one message with one new revision, so the key exists
            // before and after it. A check for whether the key is still there would miss the
            // change; the dialog has to notice that the item itself moved or was replaced.
            Deliver(Peers::InstanceWriter(82).U8(0).U32(kMainId).U32(session->GetOwnInventories().GetInventory(kMainId)->GetRevision() + 1)
                        .U32(1).U32(kKey).U32(1).U32(kKey).U8(x).U8(0).Raw(scrolls(size)));
        };
        const struct
        {
            const char* what;
            std::function<void()> change;
            std::uint32_t leftIn;  // where the stack is afterwards (0: nowhere)
        } cases[] = {
            {"removed", [&] { Remove(kMainId, kKey); }, 0},
            {"picked up onto the cursor", [&] { Remove(kMainId, kKey); Add(kCursorId, kKey, ItemsTest::kScroll, 0, 0); }, kCursorId},
            {"moved within the backpack", [&] { replace(3, 5); }, kMainId},
            {"replaced by a smaller stack under its key", [&] { replace(0, 2); }, kMainId},
        };
        // Each change is tried twice. With a frame first, the update must close the dialog.
        // Without one, Enter arrives while the dialog is still open and the confirmation has to
        // check the stack by itself.
        for (const auto& c : cases)
            for (const bool frameFirst : {false, true})
            {
                Stack(kKey, 5, 0, 0);
                Requests();
                ShiftClick(Cell(0, 0));
                ASSERT_TRUE(Window().IsShown()) << c.what;
                // An amount of 4 suits the original stack of 5 but not the smaller one of 2 that
                // replaces it in the last case.
                Key('4', '4');
                c.change();
                if (frameFirst)
                {
                    Frame();
                    EXPECT_FALSE(Window().IsShown()) << c.what << ": closed at the next frame";
                    EXPECT_FALSE(Window().GetSlider()->HasFocus()) << c.what;
                }
                Key(13, 13);
                EXPECT_FALSE(Window().IsShown()) << c.what;
                EXPECT_TRUE(Sends().empty()) << c.what << (frameFirst ? " after a frame" : " confirmed before a frame");
                // Whatever is left under the key is removed from the inventory it ended up in,
                // since the next round sends a stack with that key again.
                if (c.leftIn != 0)
                    Remove(c.leftIn, kKey);
            }

        // Other items coming and going leave the dialog and its split alone.
        Stack(kKey, 5, 0, 0);
        Requests();
        ShiftClick(Cell(0, 0));
        Key('4', '4');
        // A ring arrives and leaves in the same inventory, which changes its revision twice. The
        // dialog must follow its own stack and not the inventory as a whole.
        Add(kMainId, 96, ItemsTest::kRing, 6, 0);
        Remove(kMainId, 96);
        Frame();
        ASSERT_TRUE(Window().IsShown());
        Key(13, 13);
        EXPECT_EQ(Sends(), (SentList{{40, {kKey, kMainId, 4}}}));
    }

    TEST_F(GridTest, CtrlClickMovesABackpackItemIntoTheShownStash)
    {
        Add(kMainId, 97, ItemsTest::kRing, 0, 0);
        Frame();
        Requests();
        keys.Set(kControl, true);
        Click(Cell(0, 0));
        EXPECT_TRUE(Sends().empty()) << "the stash is hidden";
        // Showing the panel directly brings no tab records, so there is no selected tab. The
        // request is still made and the decision is left to the server.
        game->ShowPanel(game->GetStashPanel(), false);
        Click(Cell(0, 0));
        EXPECT_EQ(Sends(), (SentList{{99, {0xFFFF, 97}}})) << "no tab selected: sent with 0xFFFF all the same";
    }

    TEST_F(GridTest, DuringATradeAClickSelectsLocallyAndCtrlClickOffersTheItem)
    {
        // The vest gets a single socket with a gem in it, which is what makes both kinds of trade
        // ask before the item is placed.
        auto gemmed = items.Make(ItemsTest::kBody);
        auto* sockets = gemmed->GetComponent<Items::Sockets>();
        sockets->colours[0] = 1;
        sockets->linkGroups = {1};
        sockets->items[0] = items.Make(ItemsTest::kGem);
        Add(kMainId, 95, *gemmed, 0, 0);
        Add(kMainId, 96, ItemsTest::kRing, 4, 0);
        Frame();
        Requests();
        tradeId = 3;
        // During a trade an ordinary click sends nothing: the item is marked on the pointer and
        // stays in the backpack until it is dropped somewhere.
        Click(Cell(4, 0));
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kLocalSelection);
        EXPECT_EQ(Cursor().GetItemId(), 96u);
        Cursor().SetItem(0, CursorItemFrame::kNothing, true, 0, -1);

        keys.Set(kControl, true);
        Click(Cell(4, 0));
        // The last two numbers are the cell in the offer. A quick move has none to give and sends
        // 255 for both, whereas a drop by hand sends the real cell.
        EXPECT_EQ(Sends(), (SentList{{72, {kMainId, 96, 255, 255}}}));
        // The number of the trade selects the wording: 3 for another player and 0 for an NPC. The
        // question and its two answers are the same, and Yes leads to the same request.
        for (auto [trade, title] : {std::pair{3, L"<fg:rgb(255,0,0)>{Item has a socketed gem.}"}, {0, L"<fg:rgb(255,0,0)>{Gems in items traded with an NPC will be lost.}"}})
        {
            tradeId = trade;
            Click(Cell(0, 0));
            EXPECT_TRUE(Sends().empty()) << trade;
            ASSERT_TRUE(game->shownConfirmation.has_value());
            EXPECT_EQ(game->shownConfirmation->title, title);
            EXPECT_EQ(game->shownConfirmation->message, L"Place into trade anyway?");
            EXPECT_EQ(game->shownConfirmation->actionCaption, L"Yes");
            EXPECT_EQ(game->shownConfirmation->cancelCaption, L"No");
            EXPECT_EQ(game->shownConfirmation->swapped, true) << "quick move swaps the buttons";
            Answer(true);
            EXPECT_EQ(Sends(), (SentList{{72, {kMainId, 95, 255, 255}}})) << "Yes places it";
        }
    }

    // The two offers of a trade beside the backpack: the own offer (40) and the partner's (41),
    // both of the other set.
    struct TradeGridTest : GridTest
    {
        static constexpr std::uint32_t kPartnerId = 41;
        // The base constructor has already sent the own offer's inventory, so only the partner's
        // is added before the two grids are made for them.
        TradeGridTest()
        {
            Inventory(1, kPartnerId, Type::MainInventory, 0, 12, 5, false, false);
            offer = new TradeOfferGrid(session.get(), kOfferId, L"Place items you want to trade here");
            partner = new TradePartnerGrid(session.get(), kPartnerId, true, false);
            Top().children.Append(offer);
            Top().children.Append(partner);
            offer->SetPosition(100.0f, 560.0f);
            partner->SetPosition(1100.0f, 560.0f);
            // Counts the notifications and not the items: arrivals, first sightings and removals
            // each raise the event once.
            partner->SeenChanged.SubscribeFunctor([this] { ++seenChanges; });
            Frame();
        }
        // Runs before the base destructor, so both grids leave the root while the UI and its
        // session are still there.
        ~TradeGridTest() override
        {
            Top().children.Remove(offer);
            Top().children.Remove(partner);
        }
        // An item with a gem in its one socket.
        std::unique_ptr<Items::Item> Gemmed()
        {
            auto gemmed = items.Make(ItemsTest::kBody);
            auto* sockets = gemmed->GetComponent<Items::Sockets>();
            sockets->colours[0] = 1;
            sockets->linkGroups = {1};
            sockets->items[0] = items.Make(ItemsTest::kGem);
            return gemmed;
        }
        // The key needs an icon already, so a frame has to run between the item's arrival and this
        // call.
        ItemIcon& PartnerIcon(std::uint32_t key)
        {
            ItemIcon* icon = partner->FindIcon(key);
            EXPECT_NE(icon, nullptr) << key;
            return *icon;
        }

        TradeOfferGrid* offer = nullptr;
        TradePartnerGrid* partner = nullptr;
        int seenChanges = 0;
    };

    TEST_F(TradeGridTest, TheOwnOfferTakesSelectedItemsAfterTheTradeChecksAndGivesThemBack)
    {
        auto effected = items.Make(ItemsTest::kRing);
        const std::array<std::uint32_t, 1> effect{9000};
        effected->GetComponent<Items::Base>()->SetEffectsFromKeys(effect);
        Add(kMainId, 30, ItemsTest::kRing, 0, 0);
        Add(kMainId, 31, *Gemmed(), 2, 0);
        Add(kMainId, 32, *effected, 5, 0);
        Frame();
        Requests();
        EXPECT_TRUE(offer->GetHintLabel().IsShown());
        EXPECT_EQ(offer->GetHintLabel().GetText(), L"Place items you want to trade here");
        // Centred from top to bottom: half of the height that the label leaves free in the grid.
        EXPECT_FLOAT_EQ(offer->GetHintLabel().GetPosition().y, (offer->GetHeight() - offer->GetHintLabel().GetHeight()) * 0.5f) << "centred";

        tradeId = 5;
        // Selected locally, then dropped into the offer at a cell of its own.
        const auto offerAt = [&](float x, float y) { return CellCentre(*offer, x, y); };
        // Two steps without a server answer between them: the first click selects the ring
        // locally, the second drops it, and only the second sends a request. It names the backpack
        // and the item, then the cell in the offer.
        Click(Cell(0, 0));
        ASSERT_EQ(Cursor().GetKind(), CursorItemFrame::kLocalSelection);
        Move(offerAt(3, 2));
        EXPECT_EQ(offer->GetDropState(), InventoryGrid::kDropPlace);
        Click(offerAt(3, 2));
        EXPECT_EQ(Sends(), (SentList{{72, {kMainId, 30, 3, 2}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing);

        struct Case
        {
            std::int32_t trade;
            std::uint32_t key;
            float cellX;
            const wchar_t* title;
            const wchar_t* message;
            const wchar_t* action;
            const wchar_t* cancel;
            SentList afterAction;
        };
        const Case cases[] = {
            {5, 31, 2, L"<fg:rgb(255,0,0)>{Item has a socketed gem.}", L"Place into trade anyway?", L"Yes", L"No", {{72, {kMainId, 31, 0, 0}}}},
            {0, 31, 2, L"<fg:rgb(255,0,0)>{Gems in items traded with an NPC will be lost.}", L"Place into trade anyway?", L"Yes", L"No",
             {{72, {kMainId, 31, 0, 0}}}},
            {5, 32, 5, L"", L"Items with cosmetic effects cannot be traded.", L"", L"Ok", {}},
        };
        for (const Case& c : cases)
        {
            // The trade number is set before each selection because it is read at the moment of
            // the click. The old confirmation is cleared so that the one checked belongs to this
            // drop.
            tradeId = c.trade;
            game->shownConfirmation.reset();
            Click(Cell(c.cellX, 0));
            // The vest centred on cell (0, 0) would begin outside the grid and is held at the
            // corner, which is why the requests name cell 0, 0.
            Click(offerAt(0, 0));
            EXPECT_TRUE(Sends().empty()) << "asked first: " << c.key;
            ASSERT_TRUE(game->shownConfirmation.has_value()) << c.key;
            EXPECT_EQ(game->shownConfirmation->title, c.title);
            EXPECT_EQ(game->shownConfirmation->message, c.message);
            EXPECT_EQ(game->shownConfirmation->actionCaption, c.action);
            EXPECT_EQ(game->shownConfirmation->cancelCaption, c.cancel);
            EXPECT_FALSE(game->shownConfirmation->swapped) << "a drop keeps the buttons in place";
            // The case with no request afterwards is the refusal, whose window has just a closing
            // button, so it is answered with cancel. The others are answered with the action and
            // must then send the request that was held back.
            Answer(!c.afterAction.empty());
            EXPECT_EQ(Sends(), c.afterAction) << c.key;
        }

        // The quick move of a cosmetic item is refused the same way.
        game->shownConfirmation.reset();
        keys.Set(kControl, true);
        Click(Cell(5, 0));
        keys.Set(kControl, false);
        EXPECT_TRUE(Sends().empty());
        ASSERT_TRUE(game->shownConfirmation.has_value());
        EXPECT_EQ(game->shownConfirmation->message, L"Items with cosmetic effects cannot be traded.");
        EXPECT_EQ(game->shownConfirmation->cancelCaption, L"Ok");
        Answer(false);

        // What the server put in the offer: the hint goes, a click or Ctrl+click asks for it back,
        // and the hint returns once the offer is empty again.
        Add(kOfferId, 90, ItemsTest::kRing, 0, 0, 1);
        Add(kOfferId, 91, ItemsTest::kRing, 4, 1, 1);
        Frame();
        EXPECT_FALSE(offer->GetHintLabel().IsShown());
        Click(offerAt(0, 0));
        keys.Set(kControl, true);
        Click(offerAt(4, 1));
        keys.Set(kControl, false);
        // Giving an item back needs the item's id and no cell or inventory. Both clicks send the
        // same request, with or without Ctrl.
        EXPECT_EQ(Sends(), (SentList{{73, {90}}, {73, {91}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing) << "the offer's items never go on the cursor";
        // No frame runs between the removal and the check, so the hint has to follow the server's
        // message directly.
        Remove(kOfferId, 90, 1);
        EXPECT_FALSE(offer->GetHintLabel().IsShown()) << "one item still offered";
        Remove(kOfferId, 91, 1);
        EXPECT_TRUE(offer->GetHintLabel().IsShown());
    }

    TEST_F(TradeGridTest, ThePartnersItemsStayUnseenUntilThePointerPassesOverThem)
    {
        // Hovering is switched away from immediate handling, so that passing over an icon is
        // noticed through the updates that the test runs.
        partner->SetImmediateHover(false);
        // The pointer rests where the second item will arrive.
        Move(CellCentre(*partner, 4, 0));
        Add(kPartnerId, 60, ItemsTest::kRing, 0, 0, 1);
        Add(kPartnerId, 61, ItemsTest::kRing, 4, 0, 1);
        // Two frames with the pointer at rest: the icons get made, and there is a further update
        // in which an icon under a still pointer could wrongly be counted as seen.
        Frame();
        Frame();
        EXPECT_EQ(seenChanges, 2) << "each arrival";
        EXPECT_FALSE(PartnerIcon(60).IsSeen());
        EXPECT_FALSE(PartnerIcon(61).IsSeen()) << "made under the resting pointer, not yet passed over";
        EXPECT_EQ(partner->GetSeenCount(), 0u);

        Move(CellCentre(*partner, 0, 0));
        EXPECT_TRUE(PartnerIcon(60).IsSeen());
        EXPECT_EQ(seenChanges, 3);
        // Out to an empty cell and back: the second visit to the same ring must not raise the
        // event again.
        Move(CellCentre(*partner, 8, 0));
        Move(CellCentre(*partner, 0, 0));
        EXPECT_EQ(seenChanges, 3) << "an item is recorded once";
        // The second ring counts now because the pointer left its cell and came back, unlike the
        // first time, when the ring appeared under it.
        Move(CellCentre(*partner, 4, 0));
        EXPECT_TRUE(PartnerIcon(61).IsSeen());
        EXPECT_EQ(partner->GetSeenCount(), 2u);

        // Nothing the player does moves the partner's items.
        Requests();
        Click(CellCentre(*partner, 4, 0));
        keys.Set(kControl, true);
        Click(CellCentre(*partner, 4, 0));
        keys.Set(kControl, false);
        Click(CellCentre(*partner, 4, 0), true);
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing);

        // The count is taken here so that the next check measures the removal alone, whatever was
        // counted before.
        const int before = seenChanges;
        Remove(kPartnerId, 60, 1);
        EXPECT_EQ(partner->GetSeenCount(), 1u) << "a removed item no longer counts";
        EXPECT_EQ(seenChanges, before + 1);
        // The same key offered again is a new item, unseen.
        Move(CellCentre(*partner, 10, 4));
        Add(kPartnerId, 60, ItemsTest::kRing, 0, 0, 1);
        Frame();
        EXPECT_FALSE(PartnerIcon(60).IsSeen());
    }

    TEST_F(GridTest, TheHudFlaskIsUsedWithThePanelClosedAndPickedUpWithItOpen)
    {
        // The flask is to be used, so the test takes the player out of town first. The test with
        // the late inventories does the same.
        world.SetTown(false);
        auto flask = items.Make(ItemsTest::kFlask);
        flask->GetComponent<Items::Charges>()->currentCharges = 21;
        Add(kFlaskId, 100, *flask, 0, 0);
        Frame();
        auto* bar = game->GetFlaskBar()->GetGrid();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->FindIcon(100), nullptr);
        Requests();
        // A point 10 units inside the bar's corner, which falls in the first slot, where the flask
        // was placed.
        const FloatPoint at{bar->GetScreenRect().left + 10.0f, bar->GetScreenRect().top + 10.0f};
        Click(at);
        EXPECT_EQ(Sends(), (SentList{{36, {kFlaskId, 100}}}));
        // The same click at the same point changes meaning with the panel open: request 36 uses
        // the flask, request 17 picks it up. The flask is still in the bar, as the use was not
        // answered.
        game->ShowPanel(game->GetInventoryPanel(), false);
        ASSERT_TRUE(game->IsInventoryPanelOpen());
        Click(at);
        EXPECT_EQ(Sends(), (SentList{{17, {100, kFlaskId}}}));
    }
}

namespace InventoryGridTests
{
    struct LateInventoryTest : GridTest
    {
        // Leaves both inventories out of the base constructor, so the UI is bound while they do
        // not exist.
        LateInventoryTest() : GridTest(true) {}
    };

    // The server sends the cursor and flask inventories only after the player's record, when the
    // HUD is already bound, and later sends them again in place of the first ones: each time a
    // picked-up item shows on the pointer and is placed by a click on a free cell, and the HUD's
    // flask bar shows and uses the flasks of the inventory there is.
    TEST_F(LateInventoryTest, CursorAndFlaskInventoriesSentAfterBindingAreShownAndUsed)
    {
        world.SetTown(false);
        // Occupies cell (0, 0) of the backpack before either pass. The drops further down go to
        // (3, 4), which is free in both passes.
        Add(kMainId, 20, ItemsTest::kRing, 0, 0);
        Frame();
        ASSERT_EQ(game->GetFlaskBar()->GetGrid()->GetInventory(), nullptr) << "no flask inventory yet";
        // The first pass sends the inventories for the first time. The second removes them and
        // sends them again under the same ids, so a control that kept hold of the old inventory
        // would show nothing.
        for (const char* step : {"sent after binding", "sent again in place of the first"})
        {
            SCOPED_TRACE(step);
            if (std::string(step) != "sent after binding")
            {
                RemoveInventory(kCursorId);
                RemoveInventory(kFlaskId);
                Frame();
            }
            Inventory(0, kCursorId, Type::Cursor, 12, 2, 4, false, false);
            Inventory(0, kFlaskId, Type::Flask, 11, 5, 1, false, false);
            Frame();
            // A different ring in each pass, so that the item id read from the pointer cannot be
            // left over from the first one.
            const std::uint32_t ring = std::string(step) == "sent after binding" ? 70 : 71;
            Add(kCursorId, ring, ItemsTest::kRing, 0, 0);
            EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kServerCursor);
            EXPECT_EQ(Cursor().GetItemId(), ring);
            EXPECT_NE(Cursor().GetIcon(), nullptr) << "the ring is drawn on the pointer";
            Requests();
            Click(Cell(3, 4));
            EXPECT_EQ(Sends(), (SentList{{19, {kMainId, 3, 4}}})) << "placed where it was clicked";
            Remove(kCursorId, ring);
            EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing);

            auto flask = items.Make(ItemsTest::kFlask);
            flask->GetComponent<Items::Charges>()->currentCharges = 21;
            Add(kFlaskId, 100, *flask, 1, 0);
            Frame();
            auto* bar = game->GetFlaskBar()->GetGrid();
            ASSERT_NE(bar, nullptr);
            // Compares with the inventory that the session holds now. After the second pass the id
            // is the same as before, so checking the id alone would not reveal a stale pointer.
            EXPECT_EQ(bar->GetInventory(), session->GetOwnInventories().GetInventory(kFlaskId).get());
            ASSERT_NE(bar->FindIcon(100), nullptr) << "the flask is drawn in the bar";
            Requests();
            const auto slots = bar->GetScreenRect();
            // The bar is one row high, so its height is also the width of one slot. One and a half
            // heights from the left is the middle of the second slot, where the flask lies in
            // column 1: with slots of 40 that is 60 across and 20 down.
            Click({slots.left + slots.Height() * 1.5f, slots.top + slots.Height() * 0.5f});
            EXPECT_EQ(Sends(), (SentList{{36, {kFlaskId, 100}}})) << "a click on it uses it";
        }
    }
}

namespace InventoryGridTests
{
    using UI::Controls::InGame::InventoryPanel;

    // The whole paper doll: every equipment slot's inventory, the sample's style locations and
    // border art, and the action keys of a fresh settings file.
    struct PanelTest : GridTest
    {
        PanelTest()
        {
            // The places that the base fixture leaves out. Inventories 15 and 16 are the second
            // weapon set, told apart from the first by slots 14 and 15, and 9 is the second ring.
            const struct
            {
                std::uint32_t id;
                Type type;
                std::uint8_t slot, w, h;
            } slots[] = {{7, Type::Helm, 4, 2, 2},     {8, Type::Amulet, 5, 1, 1},  {9, Type::Ring, 7, 1, 1},    {12, Type::Gloves, 8, 2, 2},
                         {13, Type::Boots, 9, 2, 2},    {14, Type::Belt, 10, 2, 1},  {15, Type::Weapon, 14, 2, 4}, {16, Type::OffHand, 15, 2, 4}};
            for (const auto& s : slots)
                Inventory(0, s.id, s.type, s.slot, s.w, s.h, true, true);
            // Added after the base constructor has made and bound the UI, so the positions
            // expected by the tests depend on the panel reading them later than that.
            for (std::size_t i = 0; i < std::size(kLocations); ++i)
                UI::Controls::AddStylePoint(kLocations[i].name, {kLocations[i].x, kLocations[i].y});
            UI::Controls::AddStyleNumber(L"$flaskLocY", 1100.0f);
            DefineImage(L"Art/2DArt/UIImages/Borders/12x5_InventoryBorderLeft", 11, 400);
            DefineImage(L"Art/2DArt/UIImages/Borders/12x5_InventoryBorderTop", 936, 13);
            InGameUiTesting::BindDefaultKeys(settings);
            game->BindActionKeys();
        }
        // The image library is shared through Get() and outlives the test, so the border images
        // defined here are cleared for whichever test comes next.
        ~PanelTest() override { UI::ImageLibrary::Get().Clear(); }

        struct Location
        {
            const wchar_t* name;
            float x, y;
        };
        // The order is part of the data: a test turns the index of an entry into
        // InventoryPanel::GridIndex, so a new entry has to stand where its grid stands in that
        // enumeration.
        static constexpr Location kLocations[] = {{L"$helmetLoc", 420, 60},     {L"$amuletLoc", 560, 180},     {L"$bodyArmorLoc", 400, 220},
                                                  {L"$leftWeaponLoc", 100, 100}, {L"$rightWeaponLoc", 700, 100}, {L"$leftWeapon2Loc", 260, 40},
                                                  {L"$rightWeapon2Loc", 620, 40}, {L"$leftRingLoc", 300, 300},   {L"$rightRingLoc", 600, 300},
                                                  {L"$glovesLoc", 200, 450},     {L"$beltLoc", 400, 480},       {L"$bootsLoc", 650, 450},
                                                  {L"$inventoryLoc", 20, 600}};
        InventoryPanel& Panel() { return *game->GetInventoryPanel(); }
        // Counts by tag because the panel also has children that are not grids, such as the swap
        // pictures.
        std::size_t GridCount()
        {
            std::size_t n = 0;
            Panel().children.ForEachWithTag(UI::Controls::ItemControls::kInventoryViewTag, [&](UI::Controls::Element&) { ++n; });
            return n;
        }
    };

    // Thirteen grids come from the list of locations and the flasks are the fourteenth, with a
    // place computed from the panel's width.
    TEST_F(PanelTest, TheKeyOpensFourteenGridsAtTheirStyleLocations)
    {
        EXPECT_FALSE(Panel().IsVisible());
        Key('I', 'i');
        Frame();
        ASSERT_TRUE(Panel().IsVisible());
        EXPECT_EQ(GridCount(), 14u);
        const FloatPoint origin = Panel().GetOrigin();
        for (std::size_t i = 0; i < std::size(kLocations); ++i)
        {
            auto* grid = Panel().GetGrid(static_cast<InventoryPanel::GridIndex>(i));
            ASSERT_NE(grid, nullptr) << i;
            FloatPoint expected{origin.x + kLocations[i].x, origin.y + kLocations[i].y};
            // The backpack is moved in by the thickness of its borders, 11 on the left and 13 on
            // top, so its location (20, 600) becomes (31, 613) from the origin.
            if (i == InventoryPanel::kBackpack)
                expected = {expected.x + 11.0f, expected.y + 13.0f};
            EXPECT_EQ(grid->GetPosition(), expected) << i;
        }
        auto* backpack = Panel().GetGrid(InventoryPanel::kBackpack);
        EXPECT_EQ(backpack->GetInventoryId(), kMainId);
        EXPECT_NE(backpack->GetBorderLeft(), nullptr) << "the 12x5 borders";
        auto* flasks = Panel().GetGrid(InventoryPanel::kFlasks);
        EXPECT_NE(dynamic_cast<UI::Controls::ItemControls::FlaskSlotGrid*>(flasks), nullptr);
        // Across, the flasks are centred and cut to a whole unit before the origin is added; down,
        // they use the style's flask location of 1100.
        EXPECT_EQ(flasks->GetPosition(), (FloatPoint{std::trunc(Panel().GetWidth() * 0.5f - flasks->GetWidth() * 0.5f) + origin.x, origin.y + 1100.0f}));
        for (auto second : {InventoryPanel::kSecondMainHand, InventoryPanel::kSecondOffHand})
        {
            EXPECT_EQ(Panel().GetGrid(second)->GetCellSize(), 28.0f);
            EXPECT_FALSE(Panel().GetGrid(second)->DrawsHighlights());
        }
        EXPECT_TRUE(Panel().GetGrid(InventoryPanel::kHelmet)->DrawsHighlights());
        EXPECT_EQ(Panel().GetGemNotices()->GetPosition(), (FloatPoint{28.0f, 1296.0f}));
        EXPECT_EQ(Panel().GetGemNotices()->GetSize(), (UI::FloatSize{930.0f, 223.0f}));
        // Each picture is 6 units right of and 1 below the location of its second-set grid: 260 +
        // 6 = 266 and 40 + 1 = 41, and 620 + 6 = 626 for the other hand.
        EXPECT_EQ(Panel().GetSwapPicture(0)->GetPosition(), (FloatPoint{origin.x + 266.0f, origin.y + 41.0f}));
        EXPECT_EQ(Panel().GetSwapPicture(1)->GetPosition(), (FloatPoint{origin.x + 626.0f, origin.y + 41.0f}));

        // Two rebindings: the grids are made again, never added twice.
        for (int i = 0; i < 2; ++i)
        {
            game->SetSession(nullptr, nullptr, nullptr);
            EXPECT_EQ(GridCount(), 0u);
            game->SetSession(session.get(), &world, nullptr);
        }
        EXPECT_EQ(GridCount(), 14u);
    }

    TEST_F(PanelTest, TheSecondSetsPicturesShowWhileItHoldsAnItemAndTheSwapAsksForTheOtherSet)
    {
        Key('I', 'i');
        Frame();
        // Reads both pictures and both click areas together, since the four have to appear and
        // disappear as one.
        const auto shown = [&] {
            return std::array<bool, 4>{Panel().GetSwapPicture(0)->IsVisible(), Panel().GetSwapPicture(1)->IsVisible(),
                                       Panel().GetSwapArea(0)->IsVisible(), Panel().GetSwapArea(1)->IsVisible()};
        };
        EXPECT_EQ(shown(), (std::array<bool, 4>{false, false, false, false}));
        // The buckler goes into the second off hand alone, yet the main hand's picture and area
        // must show as well.
        Add(16, 300, ItemsTest::kBuckler, 0, 0);
        Frame();
        EXPECT_EQ(shown(), (std::array<bool, 4>{true, true, true, true})) << "one item in either hand of the second set";

        Requests();
        auto& button = *Panel().GetSwapButton(0);
        button.Click.Raise(&button);
        EXPECT_EQ(Sends(), (SentList{{96, {1}}})) << "set 0 in use: ask for set 1";
        // The server's word on which set is in use. Until it comes the client still takes set 0 as
        // the current one, as the request by itself changes nothing.
        Deliver(Peers::InstanceWriter(97).U8(1));
        // The second request is made through the area of the other hand instead of the button, so
        // both ways of swapping are covered.
        auto& area = *Panel().GetSwapArea(1);
        area.Click.Raise(&area);
        EXPECT_EQ(Sends(), (SentList{{96, {0}}})) << "set 1 in use: ask for set 0";
    }
}

namespace InventoryGridTests
{
    using UI::Controls::InGame::StashPanel;
    using UI::Controls::InGame::StashTabCustomiseWindow;

    // The stash of a town: four stash tab records as the server sends them with the local player
    // (a remove-only customisable one, a coloured customisable one whose contents are known, a plain
    // one not loaded yet and a hidden one), and the inventory of the known tab.
    struct StashTest : GridTest
    {
        static constexpr std::uint32_t kLootId = 50, kMainTabId = 51;
        static constexpr std::uint32_t kLootColour = 0xFF590000u, kDefaultColour = kDefaultTabColour;
        // One stash tab as the server describes it. An inventory of 0 means that the contents have
        // not been sent yet, and a colour of 0 stands for the theme's. Position orders the tabs
        // and is separate from the record's index, which is what requests use.
        struct Record
        {
            std::uint32_t inventory, colour;
            std::wstring name;
            std::uint16_t position;
            std::uint8_t removeOnly, hidden, customisable;
        };
        StashTest()
        {
            // Set before any attempt to open the stash, because the server's message is ignored
            // outside a town.
            world.SetTown(true);
            // The backpack grid of the fixture between the stash and the inventory panel.
            grid->SetPosition(990.0f, 1150.0f);
            Inventory(0, kLootId, Type::MainInventory, 13, 12, 12, false, false);
            // Indices and positions differ on purpose: Main is record 0 at position 2, Secret is
            // record 1 and hidden, Spare is record 2 at position 0, and Loot is record 3 at
            // position 1. A mix-up of tab number and record index then shows in the requests.
            Records({{0, 0, L"Main", 2, 0, 0, 0}, {0, 0, L"Secret", 0, 0, 1, 1}, {0, 0, L"Spare", 0, 1, 0, 1}, {kLootId, kLootColour, L"Loot", 1, 0, 0, 1}});
            Frame();
            Requests();
        }
        // Message 12 again, as at each area entered, with these records.
        void Records(const std::vector<Record>& records)
        {
            Peers::InstanceWriter w(12);
            // The player's own id comes first, then the number of records. The writer ends with
            // the remaining fields of the player's message, which are empty here.
            w.U32(player->GetId()).U16(static_cast<std::uint16_t>(records.size()));
            for (const Record& r : records)
                w.U32(r.inventory).U32(r.colour).String(r.name).U16(r.position).U8(r.removeOnly).U8(r.hidden).U8(r.customisable);
            Deliver(w.String(L"").U32(0).U8(0).U8(0));
        }
        StashPanel& Stash() { return *game->GetStashPanel(); }
        UI::Controls::Standard::TabContainer& Tabs() { return *Stash().GetTabs(); }
        StashTabCustomiseWindow& Customise() { return *game->GetStashTabCustomiseWindow(); }
        std::vector<std::wstring> Titles()
        {
            std::vector<std::wstring> titles;
            for (const auto& tab : Tabs().tabs)
                titles.push_back(tab.button->GetLabel().GetText());
            return titles;
        }
        // Gives the record index behind each tab from left to right, the link between what is
        // clicked and what the requests name.
        std::vector<std::uint16_t> RecordsShown()
        {
            std::vector<std::uint16_t> shown;
            for (const auto& entry : Stash().GetEntries())
                shown.push_back(entry.record);
            return shown;
        }
        FloatPoint TabCentre(std::size_t i) { return Middle(*Tabs().tabs[i].button); }
        // The server's word to open the stash; what the client asked on its opening is dropped.
        void OpenStash()
        {
            // Opening also makes the client ask for the selected tab's contents. Those requests
            // are read and dropped here, so that a test starts with none pending.
            Deliver(Peers::InstanceWriter(39).U32(1));
            Frame();
            SendsAfterAWhile();
        }
        // Lets the session's clock pass the request interval and its update run.
        std::vector<std::pair<int, std::vector<std::uint64_t>>> SendsAfterAWhile()
        {
            // Tab requests are spaced out by the session's clock. Without this step a request
            // could still be waiting, and an empty result would prove nothing.
            clock += 1000;
            Deliver(Peers::InstanceWriter(111).U16(1));
            return Sends();
        }
        void RightClick(FloatPoint at) { Click(at, true); }
    };
}

namespace InventoryGridTests
{
    TEST_F(StashTest, TheServerOpensItInATownBesideTheInventoryWithTheShownRecordsInOrder)
    {
        // The same message is sent twice, once outside a town and once inside, so the difference
        // can only come from the place.
        world.SetTown(false);
        OpenStash();
        EXPECT_FALSE(Stash().IsVisible()) << "not outside a town";
        world.SetTown(true);
        OpenStash();
        ASSERT_TRUE(Stash().IsVisible());
        EXPECT_EQ(game->GetRightPanel(), game->GetInventoryPanel());

        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Spare (Remove-only)", L"Loot", L"Main"})) << "by position, the hidden one left out";
        // Positions 0, 1 and 2 belong to records 2, 3 and 0. The hidden record 1 also has position
        // 0 and must not push the others along.
        EXPECT_EQ(RecordsShown(), (std::vector<std::uint16_t>{2, 3, 0}));
        // Yields an empty string when the tab has no label attached, so a tab without a hint can
        // be compared in the same way as one with it.
        const auto hint = [&](std::size_t i) {
            auto* label = dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(Tabs().tabs[i].button->GetAttachedControl(0));
            return label != nullptr ? label->GetText() : std::wstring();
        };
        EXPECT_EQ(hint(0), L"Right click to customise");
        EXPECT_EQ(hint(1), L"Right click to customise");
        EXPECT_EQ(hint(2), L"") << "not customisable";
        EXPECT_EQ(Tabs().tabs[1].button->colour, kLootColour);
        EXPECT_EQ(Tabs().tabs[0].button->colour, kDefaultColour) << "colour 0 is the theme's";
        // The page holds 12 cells of 78 with 5 units on each side: 936 + 10 = 946 in both
        // directions, with the row of tab buttons on top.
        EXPECT_EQ(Tabs().GetSize(), (UI::FloatSize{946.0f, Tabs().buttonsContainer->GetHeight() + 946.0f}));
        EXPECT_GT(Tabs().buttonsContainer->GetHeight(), 0.0f);

        // The known tab has its grid; the others wait for their contents.
        const auto& entries = Stash().GetEntries();
        ASSERT_NE(entries[1].grid, nullptr);
        EXPECT_EQ(entries[1].grid->GetInventoryId(), kLootId);
        EXPECT_EQ(entries[1].grid->GetPosition(), (FloatPoint{5.0f, 5.0f}));
        EXPECT_EQ(entries[1].grid->GetSocketMask(), 14);
        EXPECT_EQ(entries[0].grid, nullptr);
        EXPECT_EQ(Tabs().tabs[0].page->children.Size(), 0u);

        // The first tab is remove-only: the notice shows while it is selected.
        auto& notice = *Stash().GetRemoveOnlyLabel();
        EXPECT_TRUE(notice.IsVisible());
        EXPECT_EQ(notice.GetText(), L"This is a remove-only tab. You cannot place items in it.");
        EXPECT_EQ(notice.GetForegroundColour(), 0xFFFF0000u);
        // Selecting the second tab has to hide the notice, as it belongs to the selected tab and
        // not to the stash as a whole.
        Click(TabCentre(1));
        EXPECT_EQ(Tabs().selectedIndex, 1);
        EXPECT_FALSE(notice.IsVisible());
    }

    TEST_F(StashTest, AnUnloadedTabIsAskedForOnlyWhileTheStashIsShown)
    {
        // Tab 2 is Main, record 0, which has no contents yet. Selecting it while the panel is
        // hidden must not ask for anything.
        Tabs().SelectTab(2);
        EXPECT_TRUE(SendsAfterAWhile().empty()) << "hidden: nothing asked";
        Deliver(Peers::InstanceWriter(39).U32(1));
        // The selection made while hidden is made good on opening: the request carries record
        // index 0, not tab number 2.
        EXPECT_EQ(SendsAfterAWhile(), (SentList{{86, {0}}})) << "shown: its record asked for";
        Click(TabCentre(1));
        EXPECT_TRUE(SendsAfterAWhile().empty()) << "a tab with contents is not asked for";
        Click(TabCentre(0));
        EXPECT_EQ(SendsAfterAWhile(), (SentList{{86, {2}}}));

        // The contents arrive: the tab's inventory, then its value.
        Inventory(0, kMainTabId, Type::MainInventory, 13, 12, 12, false, false);
        Add(kMainTabId, 700, ItemsTest::kRing, 3, 4);
        Deliver(Peers::InstanceWriter(87).U16(0).U32(kMainTabId));
        Click(TabCentre(2));
        auto* grid = Stash().GetEntries()[2].grid;
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetInventoryId(), kMainTabId);
        EXPECT_EQ(grid->GetPosition(), (FloatPoint{5.0f, 5.0f}));
        EXPECT_EQ(Tabs().tabs[2].page->children.Size(), 1u);
        EXPECT_NE(grid->FindIcon(700), nullptr);

        // A value naming an inventory the player lacks gives an empty grid and a warning.
        HudTest::WarningLog warnings;
        // Record 2 is the tab at entry 0. A grid is still made for it, only without an inventory,
        // so the tab counts as answered and code using the grid has to allow for a null inventory.
        Deliver(Peers::InstanceWriter(87).U16(2).U32(999));
        ASSERT_NE(Stash().GetEntries()[0].grid, nullptr);
        EXPECT_EQ(Stash().GetEntries()[0].grid->GetInventory(), nullptr);
        EXPECT_EQ(warnings.lines.size(), 1u);
    }

    TEST_F(StashTest, DraggingATabTellsTheServerEveryPlaceThatChanged)
    {
        OpenStash();
        Move(TabCentre(0));
        Message(Platform::Message::kLeftButtonDown, TabCentre(0));
        // The place of the last tab is read before the pointer moves, because the buttons change
        // places while the drag is under way.
        const auto far = Tabs().tabs[2].button->GetScreenRect();
        Move({far.right - 2.0f, far.top + 5.0f});
        Frame();
        Message(Platform::Message::kLeftButtonUp, {far.right - 2.0f, far.top + 5.0f});
        Frame();
        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Loot", L"Main", L"Spare (Remove-only)"}));
        EXPECT_EQ(RecordsShown(), (std::vector<std::uint16_t>{3, 0, 2}));
        // The dragged tab passes its neighbours one at a time. Records 2, 3, 0 become 3, 2, 0, so
        // 3 goes to place 0 and 2 to place 1. They then become 3, 0, 2, so 0 goes to place 1 and 2
        // to place 2.
        EXPECT_EQ(Sends(), (SentList{{91, {3, 0}}, {91, {2, 1}}, {91, {0, 1}}, {91, {2, 2}}})) << "each swap: every tab out of its place";
        const auto& records = session->GetStashTabs();
        // The client's own records are updated along with the requests. The hidden record keeps
        // position 0, the same as Loot now has, which does no harm since it has no tab.
        EXPECT_EQ((std::array<std::uint16_t, 4>{records[0].position, records[1].position, records[2].position, records[3].position}),
                  (std::array<std::uint16_t, 4>{1, 0, 2, 0})) << "the hidden record keeps its own";
    }

    TEST_F(StashTest, ArrowsMoveThroughTheTabsAndQuickMoveUsesTheSelectedOne)
    {
        OpenStash();
        // Key codes 39 and 37 are Right and Left. Both the press and the release are sent, so that
        // no arrow key is left down for the next call.
        const auto arrow = [&](std::int32_t key) {
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, static_cast<Platform::WParam>(key), 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, static_cast<Platform::WParam>(key), 0);
            return Tabs().selectedIndex;
        };
        EXPECT_EQ(arrow(39), 1);
        EXPECT_EQ(arrow(39), 2);
        EXPECT_EQ(arrow(39), 2) << "the last tab stays";
        EXPECT_EQ(arrow(37), 1);
        // The second tab is selected, and the index given out is that of its record, 3, which is
        // what the quick moves below must send.
        EXPECT_EQ(Stash().GetSelectedStashTabIndex(), 3);

        // Ctrl+click: from the backpack into the selected tab, and from that tab back out.
        Add(kMainId, 710, ItemsTest::kRing, 0, 0);
        Add(kLootId, 711, ItemsTest::kRing, 0, 0);
        Frame();
        Requests();
        keys.Set(kControl, true);
        Click(Cell(0, 0));
        // The way in and the way out are two different requests, 99 and 100, but both name the
        // tab's record first and then the item.
        EXPECT_EQ(Sends(), (SentList{{99, {3, 710}}}));
        Click(CellCentre(*Stash().GetEntries()[1].grid, 0, 0));
        EXPECT_EQ(Sends(), (SentList{{100, {3, 711}}}));
    }
}

namespace InventoryGridTests
{
    TEST_F(StashTest, TheTabWindowFollowsEditsLiveAndSendsOnlyWhenConfirmed)
    {
        OpenStash();
        RightClick(TabCentre(2));
        EXPECT_FALSE(Customise().IsVisible()) << "not customisable";
        // A right click also selects the tab, so the window edits the tab that is on show.
        RightClick(TabCentre(1));
        ASSERT_TRUE(Customise().IsVisible());
        EXPECT_EQ(Tabs().selectedIndex, 1);
        auto& box = *Customise().GetNameBox();
        EXPECT_EQ(box.GetText(), L"Loot");
        EXPECT_EQ(box.GetSize(), (UI::FloatSize{500.0f, 41.0f}));
        EXPECT_EQ(box.maximumLength, 31u);
        EXPECT_TRUE(box.HasFocus());
        // 27 swatches, 9 a row, in 50-unit cells.
        auto& swatches = *Customise().GetSwatches();
        ASSERT_EQ(swatches.children.Size(), 27u);
        // Swatch 10 is in the second row and second column, as 10 = 9 + 1, so it stands at (50,
        // 50). At 48 units it leaves a gap of 2 to its neighbour.
        EXPECT_EQ(swatches.children[10]->GetPosition(), (FloatPoint{50.0f, 50.0f}));
        EXPECT_EQ(swatches.children[10]->GetSize(), (UI::FloatSize{48.0f, 48.0f}));
        // Under the tab, centred on it.
        const auto tab = Tabs().tabs[1].button->GetScreenRect();
        const auto panel = Customise().GetPanel()->GetScreenRect();
        EXPECT_NEAR(panel.left + panel.Width() * 0.5f, tab.left + tab.Width() * 0.5f, 1.0f);
        const auto* pageBorder = Tabs().tabs[1].page->GetBorderImages();
        // The window hangs from the lower edge of the tab, moved down by the page's top border
        // where there is one.
        EXPECT_FLOAT_EQ(panel.top, tab.bottom + (pageBorder != nullptr ? pageBorder->TopThickness() : 0.0f));

        // Typing replaces the selected name, and the tab follows; so does a colour.
        Key('X', 'X');
        EXPECT_EQ(Titles()[1], L"X");
        Click(Middle(*swatches.children[5]));
        EXPECT_EQ(Tabs().tabs[1].button->colour, 0xFF004D00u);
        EXPECT_EQ(Customise().GetPreview()->GetBackgroundColour(), 0xFF004D00u);
        // A press inside the panel, off its controls, keeps it.
        Click({panel.left + 4.0f, panel.top + 4.0f});
        EXPECT_TRUE(Customise().IsVisible());
        // A press beside it restores the tab and sends nothing.
        Click({panel.right + 300.0f, panel.bottom + 200.0f});
        EXPECT_FALSE(Customise().IsVisible());
        EXPECT_EQ(Titles()[1], L"Loot");
        EXPECT_EQ(Tabs().tabs[1].button->colour, kLootColour);
        EXPECT_TRUE(Sends().empty());

        // The first swatch is the theme's colour, sent as 0 after the name.
        const auto confirmed = [&] {
            std::vector<std::tuple<int, std::vector<std::wstring>, std::uint64_t>> out;
            for (const auto& request : Requests())
                out.emplace_back(request.id, request.strings, request.numbers.empty() ? 0 : request.numbers.back());
            return out;
        };
        using Confirmed = std::vector<std::tuple<int, std::vector<std::wstring>, std::uint64_t>>;
        RightClick(TabCentre(1));
        Key('B', 'B');
        Click(Middle(*swatches.children[0]));
        auto& tick = *Customise().GetTickButton();
        Click(Middle(tick));
        EXPECT_FALSE(Customise().IsVisible());
        EXPECT_EQ(confirmed(), (Confirmed{{92, {L"B"}, 3}, {93, {}, 0}})) << "the name, then colour 0";
        // The client's record changes on confirming, without waiting for an answer, so the tab
        // keeps its new name.
        EXPECT_EQ(session->GetStashTabs()[3].name, L"B");
        EXPECT_EQ(Titles()[1], L"B");
        // Enter in the name box confirms as the tick does.
        RightClick(TabCentre(1));
        Key('D', 'D');
        Key(13, 13);
        EXPECT_FALSE(Customise().IsVisible());
        // The colour is sent along with the name even though only the name was typed this time,
        // and it is still 0 from the confirmation before.
        EXPECT_EQ(confirmed(), (Confirmed{{92, {L"D"}, 3}, {93, {}, 0}}));

        // The close button restores too.
        RightClick(TabCentre(1));
        // From here on, edits are given up. They must return to D, the last confirmed name, and
        // not to the name the server first sent.
        Key('C', 'C');
        auto& close = *Customise().GetCloseButton();
        Click(Middle(close));
        EXPECT_FALSE(Customise().IsVisible());
        EXPECT_EQ(Titles()[1], L"D");
        // So does Escape, which closes the window before anything else.
        RightClick(TabCentre(1));
        Key('E', 'E');
        EXPECT_EQ(Titles()[1], L"E");
        // One press of Escape closes just this window: the stash behind it stays open.
        Key(27, 27);
        EXPECT_FALSE(Customise().IsVisible());
        EXPECT_TRUE(Stash().IsVisible());
        EXPECT_EQ(Titles()[1], L"D");
        EXPECT_TRUE(Sends().empty());
    }

    TEST_F(StashTest, ARemoveOnlyTabKeepsItsSuffixAndALongNameIsNotSent)
    {
        OpenStash();
        RightClick(TabCentre(0));
        ASSERT_TRUE(Customise().IsVisible());
        // The suffix is added for display and is not part of the name being edited, so typing one
        // letter replaces the name and leaves the suffix in place.
        Key('Z', 'Z');
        EXPECT_EQ(Titles()[0], L"Z (Remove-only)");
        Key(13, 13);
        EXPECT_EQ(Titles()[0], L"Z (Remove-only)");
        Requests();

        // A name of 32 characters from the server: shown, kept, never sent; its colour goes.
        const std::wstring longName(32, L'n');
        Records({{0, 0, L"Main", 2, 0, 0, 0}, {0, 0, L"Secret", 0, 0, 1, 1}, {0, 0, L"Spare", 0, 1, 0, 1}, {kLootId, kLootColour, longName, 1, 0, 0, 1}});
        Frame();
        // New records throw away what was known about pending requests, so the selected tab,
        // record 2, is asked for again.
        EXPECT_EQ(SendsAfterAWhile(), (SentList{{86, {2}}})) << "new records: the selected tab asked for again";
        EXPECT_EQ(Titles()[1], longName);
        RightClick(TabCentre(1));
        EXPECT_EQ(Customise().GetNameBox()->GetText(), longName);
        Click(Middle(*Customise().GetSwatches()->children[3]));
        Click(Middle(*Customise().GetTickButton()));
        // The colour request goes out alone. The name could not be confirmed at that length, and
        // holding it back must not hold back the colour.
        EXPECT_EQ(Sends(), (SentList{{93, {3, 0xFF2C0059u}}}));
        EXPECT_EQ(session->GetStashTabs()[3].name, longName);
    }
}

namespace InventoryGridTests
{
    // The stash against the test peer's model of it, as the login peer program keeps it: the
    // records come from the peer's stash, the backpack's items are put there by the peer, and what
    // the client asks is answered by the peer, so that the grids show what the server made of it.
    struct StashPeerTest : GridTest
    {
        using Bytes = std::vector<std::uint8_t>;
        StashPeerTest()
        {
            world.SetTown(true);
            grid->SetPosition(990.0f, 1150.0f);
            // The peer's stash is a member with its own initialiser, so it is ready by the time
            // this body runs and can supply the records.
            SendRecords();
            Frame();
            Requests();
        }
        // Message 12 with the peer's records, as at each area entered.
        void SendRecords()
        {
            Peers::InstanceWriter w(12);
            w.U32(player->GetId());
            // The peer writes its current tabs, including changes made by earlier requests. That
            // is what allows a test to compare the client's view with what the peer kept.
            stash.WriteRecords(w);
            Deliver(w.String(L"").U32(0).U8(0).U8(0));
            Frame();
        }
        // An item the peer puts into its backpack, of that size in cells.
        void Give(std::uint32_t key, const wchar_t* type, std::uint8_t x, std::uint8_t y, std::uint8_t w, std::uint8_t h)
        {
            // The peer's model records the item and returns the message that tells the client, so
            // both sides hold the same item. An item added with the base fixture's Add would be
            // unknown to the peer.
            Deliver(backpack.Put({key, x, y, w, h, ItemsTest::WriteItem(*items.Make(type))}));
            Frame();
        }
        // Lets the session's clock pass the tab request interval; the requests the client made,
        // each answered by the peer.
        std::vector<Peers::InstanceClientMessage> Serve()
        {
            clock += 1000;
            Deliver(Peers::InstanceWriter(111).U16(1));
            auto asked = Requests();
            // One request can bring several answers, and they are delivered in order. Requests
            // that the client makes because of an answer are not included; they are read by the
            // next call.
            for (const auto& request : asked)
                for (const auto& answer : stash.Answer(request, &backpack))
                    Deliver(answer);
            Frame();
            return asked;
        }
        // Compares whole messages as bytes, the id included, so the width and order of the fields
        // are checked and not just their values.
        static std::vector<Bytes> BytesOf(const std::vector<Peers::InstanceClientMessage>& messages)
        {
            std::vector<Bytes> out;
            for (const auto& message : messages)
                out.push_back(message.bytes);
            return out;
        }
        void CtrlClick(FloatPoint at)
        {
            keys.Set(kControl, true);
            Click(at);
            keys.Set(kControl, false);
        }
        void RightClick(FloatPoint at) { Click(at, true); }
        StashPanel& Stash() { return *game->GetStashPanel(); }
        UI::Controls::Standard::TabContainer& Tabs() { return *Stash().GetTabs(); }
        FloatPoint TabCentre(std::size_t i) { return Middle(*Tabs().tabs[i].button); }
        // Null until the contents of the tab have been answered, so tests call Serve after
        // selecting a tab and before using its grid.
        PlayerInventoryGrid* TabGrid(std::size_t i) { return Stash().GetEntries()[i].grid; }
        std::vector<std::wstring> Titles()
        {
            std::vector<std::wstring> titles;
            for (const auto& tab : Tabs().tabs)
                titles.push_back(tab.button->GetLabel().GetText());
            return titles;
        }

        // A tab to rename, a remove-only one and a hidden one.
        Peers::SampleStash stash{{{L"Harbour", 0, 0, false, false, true}, {L"Salvage", 0xFF004D00u, 1, true, false, false}, {L"Cosmetics", 0, 0, false, true, false}}};
        // Has the id and size of the fixture's backpack, since the peer looks for free places in
        // this model and the client shows the result in that grid.
        Peers::SampleInventory backpack{kMainId, 12, 5, {}, 1};
    };

    TEST_F(StashPeerTest, QuickMovesGoThroughThePeerAndTheGridsShowWhereTheItemWent)
    {
        Give(700, ItemsTest::kRing, 0, 0, 1, 1);
        Give(701, ItemsTest::kBody, 1, 0, 2, 3);
        CtrlClick(Cell(0, 0));
        EXPECT_TRUE(Serve().empty()) << "the stash is hidden";

        Deliver(Peers::InstanceWriter(39).U32(1));
        Frame();
        ASSERT_TRUE(Stash().IsVisible());
        EXPECT_EQ(BytesOf(Serve()), (std::vector<Bytes>{{86, 0, 0}})) << "the selected tab asked for";
        ASSERT_NE(TabGrid(0), nullptr);
        ASSERT_NE(TabGrid(0)->GetInventory(), nullptr);

        // The ring into the selected tab, by its record index and the item's id.
        CtrlClick(Cell(0, 0));
        // After the id come two bytes for the tab and four for the item, high byte first: 0x02,
        // 0xBC is 2 * 256 + 188 = 700.
        EXPECT_EQ(BytesOf(Serve()), (std::vector<Bytes>{{99, 0, 0, 0, 0, 0x02, 0xBC}}));
        EXPECT_EQ(grid->FindIcon(700), nullptr) << "gone from the backpack";
        ASSERT_NE(TabGrid(0)->FindIcon(700), nullptr);
        EXPECT_EQ(TabGrid(0)->FindIcon(700)->GetPosition(), (FloatPoint{0.0f, 0.0f}));
        // The item is checked in the peer's own model as well, so the grid is not merely showing a
        // guess made by the client.
        EXPECT_EQ(stash.Contents(0).items.size(), 1u);

        // And out of it again, into the backpack's first free place.
        CtrlClick(CellCentre(*TabGrid(0), 0, 0));
        EXPECT_EQ(BytesOf(Serve()), (std::vector<Bytes>{{100, 0, 0, 0, 0, 0x02, 0xBC}}));
        EXPECT_EQ(TabGrid(0)->FindIcon(700), nullptr);
        ASSERT_NE(grid->FindIcon(700), nullptr);
        EXPECT_EQ(grid->FindIcon(700)->GetPosition(), (FloatPoint{0.0f, 0.0f}));

        // The remove-only tab selected: asked for, and a move into it refused; nothing moves.
        Click(TabCentre(1));
        EXPECT_EQ(BytesOf(Serve()), (std::vector<Bytes>{{86, 0, 1}}));
        ASSERT_NE(TabGrid(1), nullptr);
        CtrlClick(Cell(1, 0));
        // The client does not hold the move back although the tab is remove-only. The peer is the
        // one to refuse, and both grids must look as they did before.
        EXPECT_EQ(BytesOf(Serve()), (std::vector<Bytes>{{99, 0, 1, 0, 0, 0x02, 0xBD}}));
        EXPECT_NE(grid->FindIcon(701), nullptr);
        EXPECT_EQ(TabGrid(1)->FindIcon(701), nullptr);

        // An account whose only tab is hidden: the stash shows no tab, the move names none
        // (0xFFFF) and the peer keeps the item where it is.
        stash = Peers::SampleStash({{L"Cosmetics", 0, 0, false, true, false}});
        SendRecords();
        EXPECT_EQ(Tabs().GetTabCount(), 0u);
        // Clears whatever the new records made the client ask, so that the next comparison holds
        // the quick move alone.
        Serve();
        CtrlClick(Cell(0, 0));
        EXPECT_EQ(BytesOf(Serve()), (std::vector<Bytes>{{99, 0xFF, 0xFF, 0, 0, 0x02, 0xBC}}));
        EXPECT_NE(grid->FindIcon(700), nullptr);
    }

    TEST_F(StashPeerTest, TabPlacesNamesAndColoursAreKeptByThePeerAndComeBackWithTheRecords)
    {
        Deliver(Peers::InstanceWriter(39).U32(1));
        Frame();
        Serve();
        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Harbour", L"Salvage (Remove-only)"}));

        // Harbour dragged past Salvage: both tabs changed places, each told.
        Move(TabCentre(0));
        Message(Platform::Message::kLeftButtonDown, TabCentre(0));
        const auto far = Tabs().tabs[1].button->GetScreenRect();
        Move({far.right - 2.0f, far.top + 5.0f});
        Frame();
        Message(Platform::Message::kLeftButtonUp, {far.right - 2.0f, far.top + 5.0f});
        Frame();
        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Salvage (Remove-only)", L"Harbour"}));
        // Two tabs trade places, so two requests are made: record 1 to place 0 and record 0 to
        // place 1. Each has two bytes for the record and two for the place.
        EXPECT_EQ(BytesOf(Serve()), (std::vector<Bytes>{{91, 0, 1, 0, 0}, {91, 0, 0, 0, 1}}));
        EXPECT_EQ(stash.Tabs()[0].position, 1);
        EXPECT_EQ(stash.Tabs()[1].position, 0);

        // Harbour renamed and coloured through the tab window.
        RightClick(TabCentre(1));
        auto& window = *game->GetStashTabCustomiseWindow();
        ASSERT_TRUE(window.IsVisible());
        Key('Q', 'Q');
        Click(Middle(*window.GetSwatches()->children[5]));
        Click(Middle(*window.GetTickButton()));
        // The requests are kept from a single call to Serve, because the peer has answered them by
        // then and a second call would not return them again.
        const auto asked = Serve();
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].id, 92);
        EXPECT_EQ(asked[0].numbers, (std::vector<std::uint64_t>{0}));
        EXPECT_EQ(asked[0].strings, (std::vector<std::wstring>{L"Q"}));
        // The colour follows the record index as four bytes, alpha first, so 0xFF004D00 is sent as
        // FF, 00, 4D, 00.
        EXPECT_EQ(asked[1].bytes, (Bytes{93, 0, 0, 0xFF, 0x00, 0x4D, 0x00}));
        EXPECT_EQ(stash.Tabs()[0].name, L"Q");
        EXPECT_EQ(stash.Tabs()[0].colour, 0xFF004D00u);

        // The records of the next area entered carry what the peer kept: the same tabs as shown.
        SendRecords();
        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Salvage (Remove-only)", L"Q"}));
        EXPECT_EQ(Tabs().tabs[1].button->colour, 0xFF004D00u);
    }
}

namespace InventoryGridTests
{
    using UI::Controls::InGame::PurchasePanel;

    // An NPC's offer of three inventories of the other set, the first of 12 x 5 holding a ring, the
    // others narrower.
    struct PurchaseTest : GridTest
    {
        PurchaseTest()
        {
            // Moved towards the lower right, so that backpack cells can be clicked while the
            // purchase panel is open.
            grid->SetPosition(1200.0f, 1000.0f);
            Inventory(1, 60, Type::MainInventory, 0, 12, 5, false, false);
            Inventory(1, 61, Type::MainInventory, 0, 6, 8, false, false);
            Inventory(1, 62, Type::MainInventory, 0, 4, 4, false, false);
            // The offered ring belongs to the other set, hence the last argument. It is at (1, 1)
            // and not in the corner, so a click has to find the right cell.
            Add(60, 600, ItemsTest::kRing, 1, 1, 1);
            Frame();
            Requests();
        }
        PurchasePanel& Panel() { return *game->GetPurchasePanel(); }
        // The count comes first and then the inventory ids. Their order sets the tabs and the
        // offer index of each grid. The inventories must have been sent before this.
        void Offer() { Deliver(Peers::InstanceWriter(51).U8(3).U32(60).U32(61).U32(62)); Frame(); }
    };

    TEST_F(PurchaseTest, AnOfferShowsATabPerInventoryAndTakenItemsCarryTheirIndex)
    {
        Offer();
        ASSERT_TRUE(Panel().IsVisible());
        EXPECT_EQ(Panel().GetHeading()->GetText(), L"Select Items To Buy");
        auto& tabs = *Panel().GetTabs();
        ASSERT_EQ(tabs.GetTabCount(), 3u);
        std::vector<std::wstring> titles;
        std::vector<std::int32_t> indices;
        for (std::size_t i = 0; i < 3; ++i)
        {
            // Titles are numbered from 1 while the offer indices start at 0; the request uses the
            // latter.
            titles.push_back(tabs.tabs[i].name);
            indices.push_back(Panel().GetGrids()[i]->GetOfferIndex());
            EXPECT_EQ(Panel().GetGrids()[i]->GetPosition(), (FloatPoint{5.0f, 5.0f}));
        }
        EXPECT_EQ(titles, (std::vector<std::wstring>{L"-1-", L"-2-", L"-3-"}));
        EXPECT_EQ(indices, (std::vector<std::int32_t>{0, 1, 2}));
        // The tabs are 10 wider than the widest grid (12 cells), the panel as wide as the tabs and
        // as high as their bottom.
        EXPECT_EQ(tabs.GetWidth(), 12 * 78.0f + 10.0f);
        EXPECT_EQ(Panel().GetWidth(), tabs.GetWidth());
        EXPECT_EQ(Panel().GetHeight(), tabs.GetPosition().y + tabs.GetHeight());
        // The height comes from another grid than the width: the second offer is 8 cells high, so
        // the page takes 5 + 624 + 5 = 634 below the buttons.
        EXPECT_EQ(tabs.GetHeight(), tabs.buttonsContainer->GetHeight() + 5.0f + 8 * 78.0f + 5.0f) << "the tallest grid: 8 cells";

        // Right, Shift and Ctrl clicks on an offered item do nothing; a plain click takes it.
        auto& offered = *Panel().GetGrids()[0];
        ASSERT_NE(offered.FindIcon(600), nullptr);
        const FloatPoint ring = CellCentre(offered, 1, 1);
        Click(ring, true);
        // Both keys have other meanings in the backpack, split and quick move, and neither may
        // apply to goods that the player does not own yet.
        for (std::int32_t key : {kShift, kControl})
        {
            keys.Set(key, true);
            Click(ring);
            keys.Set(key, false);
        }
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing);
        EXPECT_TRUE(Sends().empty());
        Click(ring);
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kLocalSelection);
        EXPECT_EQ(Cursor().GetItemId(), 600u);
        // The pointer keeps the index of the offer along with the item, because the request is
        // made later, from a different grid.
        EXPECT_EQ(Cursor().GetOfferIndex(), 0);
        // Placed in the backpack: bought with its offer index.
        Click(Cell(2, 1));
        EXPECT_EQ(Sends(), (SentList{{49, {600, kMainId, 2, 1, 0}}}));

        // Left and Right go through the tabs.
        const auto arrow = [&](std::int32_t key) {
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, static_cast<Platform::WParam>(key), 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, static_cast<Platform::WParam>(key), 0);
            return tabs.selectedIndex;
        };
        EXPECT_EQ(arrow(39), 1);
        EXPECT_EQ(arrow(39), 2);
        EXPECT_EQ(arrow(37), 1);

        // An item of the third tab carries that tab's index into the purchase.
        EXPECT_EQ(arrow(39), 2);
        // The ring arrives after the offer is already open, so a visible tab must take up new
        // items too.
        Add(62, 620, ItemsTest::kRing, 0, 0, 1);
        Frame();
        Requests();
        Click(CellCentre(*Panel().GetGrids()[2], 0, 0));
        EXPECT_EQ(Cursor().GetItemId(), 620u);
        EXPECT_EQ(Cursor().GetOfferIndex(), 2);
        Click(Cell(5, 3));
        // The index is now 2, from the third tab, whereas the first purchase carried 0. The
        // backpack cell stands before it, as in the other request.
        EXPECT_EQ(Sends(), (SentList{{49, {620, kMainId, 5, 3, 2}}}));
    }

    TEST_F(PurchaseTest, TheCloseButtonEndsTheInteractionAndOnlyItsOwnClosingSaysSo)
    {
        Offer();
        Click(CellCentre(*Panel().GetGrids()[0], 1, 1));
        ASSERT_EQ(Cursor().GetKind(), CursorItemFrame::kLocalSelection);
        auto& close = *Panel().GetCloseButton();
        // The button's place is read while the panel is still open, since closing takes its
        // contents apart.
        const auto r = close.GetScreenRect();
        Click({r.left + r.Width() * 0.5f, r.top + r.Height() * 0.5f});
        EXPECT_FALSE(Panel().IsVisible());
        // The tabs are gone after closing, so pointers to tabs or grids from before must not be
        // used; a new offer makes new ones.
        EXPECT_EQ(Panel().GetTabs(), nullptr) << "emptied";
        EXPECT_EQ(Sends(), (SentList{{47, {}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing) << "the taken item leaves the pointer";

        // An item the server holds on the pointer stays; closing a hidden panel or by the root's
        // reset asks nothing.
        Offer();
        // This ring is in the cursor inventory, so it belongs to the server. Closing the panel may
        // drop a local selection but must leave this one alone.
        Add(kCursorId, 5, ItemsTest::kRing, 0, 0);
        ASSERT_EQ(Cursor().GetKind(), CursorItemFrame::kServerCursor);
        Panel().Close(true);
        EXPECT_EQ(Sends(), (SentList{{47, {}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kServerCursor);
        // The second call finds the panel hidden already, so the server is not told twice that the
        // interaction is over.
        Panel().Close(true);
        EXPECT_TRUE(Sends().empty()) << "already hidden";
        Offer();
        // The panel closes as part of unbinding, not by the player's choice, so no request 47 may
        // follow even after the session is bound again.
        game->SetSession(nullptr, nullptr, nullptr);
        EXPECT_FALSE(Panel().IsVisible());
        game->SetSession(session.get(), &world, nullptr);
        EXPECT_TRUE(Sends().empty()) << "the root's reset";
    }
}
