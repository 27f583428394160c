// The item icon and the flask icon through the UI root: counts, the "+" and note of a ready gem,
// the item-level label, dimming, sizes; the sockets overlay (placement, links, filters, hover,
// clicks); the pop-up group's placement and comparisons; the flask's fill and its three frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game/components/stats.h"
#include "hud_test_support.h"
#include "items/inventory_type.h"
#include "items/item_components.h"
#include "items/skill_gem.h"
#include "items/sockets.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/flask_icon.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/items/item_tooltip.h"

namespace ItemIconTests
{
    using UI::FloatPoint;
    using UI::FloatRect;
    using UI::FloatSize;
    using UI::Controls::InGame::CursorItemFrame;
    using UI::Controls::ItemControls::CreateItemIcon;
    using UI::Controls::ItemControls::FlaskIcon;
    using UI::Controls::ItemControls::ItemIcon;
    using UI::Controls::ItemControls::SocketPicture;
    constexpr std::int32_t kMain = static_cast<std::int32_t>(Items::InventoryType::MainInventory);
    constexpr std::int32_t kFlaskType = static_cast<std::int32_t>(Items::InventoryType::Flask);
    constexpr std::int32_t kCursorType = static_cast<std::int32_t>(Items::InventoryType::Cursor);
    // One value serves twice: the fixture binds it to the highlight action in the settings, and a
    // test presses it as an index into the keyboard state. The two must stay equal, or the
    // item-level label would not answer to the key.
    constexpr std::int32_t kHighlightKey = 0x48;

    // Presses or releases keys on the keyboard state the client reads; all released after.
    struct HeldKeys
    {
        // The keyboard state is reached through a global accessor and does not belong to the
        // fixture, so a key left down by one test, Alt for example, would still be down when the
        // next one starts.
        ~HeldKeys() { Platform::GetKeyboardState().Set({}); }
        // Copies the whole state, changes one entry and writes it back, so keys that are already
        // held stay held. No window message is sent, so whatever reads the keys has to poll the
        // state, for example in an Update.
        void Set(std::uint32_t key, bool down)
        {
            auto keys = Platform::GetKeyboardState().Get();
            // The high bit, 0x80, marks a key as down, as in the Windows keyboard state array. The
            // key is used directly as an index and must lie within it.
            keys[key] = down ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        }
    };

    // Shared ground for the icon, socket, pop-up, flask and cursor tests. It owns three
    // inventories, the settings and the held keys, and it also fills two global places, the
    // in-game settings pointer and the image library, which the destructor has to put back.
    struct IconTest : HudTest::GemHudFixture
    {
        // Type files go into the fixture's file table here, before a test body can call items.Make
        // on the wand or the portal scroll. The Sockets and Stack sections give those types the
        // components that the tests reach for.
        IconTest()
        {
            // A one-wide socketed wand, and the portal scroll of a town.
            items.files.files[std::wstring(ItemsTest::kWand) + L".ot"] =
                L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nSockets\r\n{\r\n}\r\n";
            items.files.files[std::wstring(UI::Controls::ItemControls::ItemIcon::kPortalScroll) + L".ot"] =
                L"version 2\r\nextends \"nothing\"\r\n\r\nBase\r\n{\r\n}\r\nStack\r\n{\r\n}\r\n";
            items.files.files[std::wstring(UI::Controls::ItemControls::ItemIcon::kPortalScroll) + L".otc"] = L"version 2\r\nextends \"nothing\"\r\n\r\nRenderItem\r\n{\r\n}\r\n";
            // The ids matter later on: cursor.SetItem(1, ...) names this inventory, and the server
            // message in the last test writes to inventory 5. The last two numbers are the grid,
            // here 12 columns by 5 rows, so items placed by the tests must fit within it.
            main = AddInventory(1, kMain, 0, 12, 5);
            flasks = AddInventory(11, kFlaskType, 11, 5, 1);
            cursorInventory = AddInventory(5, kCursorType, 12, 2, 4);
            settings.SetActionKey(UI::Controls::InGame::kActionHighlight, kHighlightKey);
            // Installs the fixture's settings for the whole program and keeps the earlier pointer
            // for the destructor. The icons find the highlight key through this global and not
            // through an argument of ShowIcon.
            previousSettings = UI::Controls::InGame::SetInGameSettings(&settings);
            // The four socket colours share one grey texture, so a drawn socket's colour cannot be
            // told from its pixels here. The tests ask the socket pictures for their state
            // instead.
            for (const wchar_t* name : {L"SocketRed", L"SocketGreen", L"SocketBlue", L"SocketWhite"})
                DefineImage(std::wstring(L"Art/2DArt/UIImages/Items/") + name, 60, 60, L"Art/hud_grey.dds");
            DefineImage(L"Art/2DArt/UIImages/Items/SocketConnection", 20, 10, L"Art/hud_gold.dds");
            DefineImage(L"Art/2DArt/UIImages/GemPlus", 20, 24, L"Art/hud_green.dds");
            DefineImage(L"Art/2DArt/UIImages/Items/ActiveSocketedRed", 40, 40, L"Art/hud_red.dds");
        }
        // A destructor's body runs before the members are destroyed, so the global pointer is
        // moved off the settings member while that member still exists. The image library is a
        // singleton too, and the images defined above would otherwise reach the next test.
        ~IconTest() override
        {
            UI::Controls::InGame::SetInGameSettings(previousSettings);
            UI::ImageLibrary::Get().Clear();
        }

        // Takes over the item and hands back the placed entry. The default cell is the top-left
        // one, so tests that put several items into one inventory pass a different column for
        // each.
        std::shared_ptr<Items::PlacedItem> Put(Items::Inventory& inventory, std::uint32_t id, std::unique_ptr<Items::Item> item, std::int32_t x = 0,
                                               std::int32_t y = 0)
        {
            return PlaceItem(inventory, id, std::move(item), x, y);
        }
        // An icon shown at a point of the screen (cell size 78).
        std::unique_ptr<ItemIcon> ShowIcon(Items::Inventory& inventory, std::uint32_t id, FloatPoint at = {600.0f, 600.0f}, bool popup = true)
        {
            // The factory returns a plain pointer that the caller owns, so it is wrapped at once.
            // The popup flag decides whether the icon gets a tooltip group.
            std::unique_ptr<ItemIcon> icon(CreateItemIcon(session.get(), id, popup, false, true, true, inventory));
            // The factory gives null for a key the inventory lacks. Returning early keeps Show and
            // the setters off a null icon and leaves the check to the test.
            if (icon == nullptr)
                return icon;
            Show(icon);
            icon->SetCellSize(78.0f);
            icon->SetPosition(at.x, at.y);
            // A zero-length update before returning, since tests read opacity, labels and fill
            // straight after this call. Anything changed on the item, the world or the keys later
            // needs another Update before it is read.
            icon->Update(0.0f, 0.0f);
            return icon;
        }
        // Coordinates are cut to whole units on the way into the message, which matters close to a
        // limit. From a socket centre on a whole unit, an offset of 22.62 arrives as 22 and one of
        // 24.18 as 24, still on either side of the 23.4 limit that the hover test probes.
        void MoveMouse(FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                    Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
        }
        // Sends a complete click, button down and then up at the same point, and not just the
        // release. The position travels in the messages themselves, and no mouse move is sent
        // first, so a test that needs hover state calls MoveMouse itself.
        void Release(FloatPoint at, bool right)
        {
            const Platform::LParam where = Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y));
            ui->HandleWindowMessage(nullptr, right ? Platform::Message::kRightButtonDown : Platform::Message::kLeftButtonDown, 0, where);
            ui->HandleWindowMessage(nullptr, right ? Platform::Message::kRightButtonUp : Platform::Message::kLeftButtonUp, 0, where);
        }
        // A body armour (2 x 3) with these socket colours, link groups and a red gem in the first socket.
        std::unique_ptr<Items::Item> Armour(std::vector<std::int32_t> colours, Items::LinkGroups groups, bool gem)
        {
            // Makes the item through the fixture and then overwrites its socket data directly. The
            // link groups set how many sockets show, as their sum, so {2, 1, 3} gives six. Colours
            // past the end of the given list keep what the new item had.
            auto item = items.Make(ItemsTest::kBody);
            auto* sockets = item->GetComponent<Items::Sockets>();
            // There is no bounds check on the component's array, so a caller may pass at most six
            // colours.
            for (std::size_t i = 0; i < colours.size(); ++i)
                sockets->colours[i] = colours[i];
            sockets->linkGroups = groups;
            if (gem)
                sockets->items[0] = items.Make(ItemsTest::kGem);
            return item;
        }
        static FloatPoint Centre(const FloatRect& r) { return {(r.left + r.right) * 0.5f, (r.top + r.bottom) * 0.5f}; }

        std::shared_ptr<Items::Inventory> main, flasks, cursorInventory;
        UI::Controls::InGame::InGameSettingsStore settings;
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        // Being a member, this releases the keys even when an ASSERT ends a test body early,
        // because the fixture is still destroyed afterwards.
        HeldKeys keys;
    };

    TEST_F(IconTest, FactoryCountsSizesAndArt)
    {
        // Read as the server sends it: the record brings the art's identity.
        Put(*main, 1, ReadWithArt(ItemsTest::kSword, HudTest::kRedItemArt));
        // A count of 1 is the interesting case: the label depends on whether the type can stack
        // and not on the count being above one. The sword, whose type does not stack, is the
        // counterpart.
        auto scroll = items.Make(ItemsTest::kScroll);
        scroll->GetComponent<Items::Stack>()->stackSize = 1;
        Put(*main, 2, std::move(scroll), 2, 0);
        Put(*main, 3, items.Make(ItemsTest::kRing), 3, 0);
        Put(*flasks, 4, items.Make(ItemsTest::kFlask));
        // The result is null here, so the plain pointer leaves nothing to delete.
        EXPECT_EQ(CreateItemIcon(session.get(), 99, true, false, false, true, *main), nullptr) << "a key the inventory lacks";

        auto sword = ShowIcon(*main, 1);
        auto single = ShowIcon(*main, 2);
        auto ring = ShowIcon(*main, 3);
        auto flask = ShowIcon(*flasks, 4);
        EXPECT_EQ(dynamic_cast<FlaskIcon*>(sword.get()), nullptr);
        EXPECT_NE(dynamic_cast<FlaskIcon*>(flask.get()), nullptr) << "class 3 is a flask";
        EXPECT_FALSE(sword->GetStackLabel().IsVisible()) << "a type that does not stack";
        EXPECT_TRUE(single->GetStackLabel().IsVisible()) << "a stack of 1 of a stacking type shows its count";
        EXPECT_EQ(single->GetStackLabel().GetText(), L"1");
        EXPECT_EQ(single->GetStackLabel().GetPosition(), (FloatPoint{8.0f, 0.0f}));
        ASSERT_NE(sword->GetArt(), nullptr) << "the art of the item's visual identity";
        // The item carries no image of its own. Its record holds a visual identity, which leads to
        // the red picture, and comparing with the library's entry for that file proves the whole
        // lookup.
        EXPECT_EQ(sword->GetArt(), UI::ImageLibrary::Get().FindByResourceName(L"Art/hud_red.dds"));

        // Cell sizes: the art and the icon follow; the sized form centres the art in the control.
        const struct
        {
            // The sword covers 1 by 3 cells, so a cell of 39 gives 39 by 117 and a cell of 28
            // gives 28 by 84. In this form the control and its art have the same size.
            float cell;
            FloatSize control, art;
        } cases[] = {{78.0f, {78.0f, 234.0f}, {78.0f, 234.0f}}, {39.0f, {39.0f, 117.0f}, {39.0f, 117.0f}}, {28.0f, {28.0f, 84.0f}, {28.0f, 84.0f}}};
        for (const auto& c : cases)
        {
            sword->SetCellSize(c.cell);
            EXPECT_EQ(sword->GetSize(), c.control) << c.cell;
            EXPECT_EQ(sword->GetArtSize(), c.art) << c.cell;
        }
        // With an explicit control size the cell size still sets the art, so the art stays 78 by
        // 234 inside a control of 156 by 300. The drawing below checks where the leftover space
        // goes.
        sword->SetCellSize(78.0f, {156.0f, 300.0f});
        EXPECT_EQ(sword->GetSize(), (FloatSize{156.0f, 300.0f}));
        EXPECT_EQ(sword->GetArtSize(), (FloatSize{78.0f, 234.0f}));
        BeginDraws();
        sword->Draw(sword->GetDrawContext());
        EndDraws();
        // Both start beyond any real coordinate so that the first vertex replaces them. The search
        // covers whatever the icon draws, so it finds the art's corner only while nothing else of
        // this icon is drawn further left or higher.
        float left = 1e9f, top = 1e9f;
        for (const auto& draw : device.draws)
            for (const auto& v : draw.vertices)
            {
                left = std::min(left, v.x);
                top = std::min(top, v.y);
            }
        const FloatPoint at = sword->GetScreenPosition();
        // The tolerance of 0.6 leaves room for the half-pixel offset and the snapping that the
        // sprite batch applies to vertices.
        EXPECT_NEAR(left - at.x, 39.0f, 0.6f) << "centred: (156 - 78) / 2";
        EXPECT_NEAR(top - at.y, 33.0f, 0.6f) << "centred: (300 - 234) / 2";
    }

    TEST_F(IconTest, DimmedForTheFlagByteAnUnseenItemAndAPortalScrollInATown)
    {
        auto flagged = items.Make(ItemsTest::kRing);
        flagged->flags = 1;
        Put(*main, 1, std::move(flagged));
        Put(*main, 2, items.Make(ItemsTest::kRing), 1, 0);
        Put(*main, 3, items.Make(ItemIcon::kPortalScroll), 2, 0);
        // Set before the icons are made, so their first update already sees a town. The two rings
        // are unaffected, which shows that the town alone dims nothing but the portal scroll.
        world.SetTown(true);
        auto flaggedIcon = ShowIcon(*main, 1);
        auto plain = ShowIcon(*main, 2);
        auto portal = ShowIcon(*main, 3);
        const struct
        {
            ItemIcon* icon;
            bool seen;
            bool dimmed;
            const char* what;
        } cases[] = {{flaggedIcon.get(), true, true, "the flag byte"}, {plain.get(), true, false, "a usable item"},
                     {plain.get(), false, true, "unseen in a trade"}, {portal.get(), true, true, "a portal scroll in a town"}};
        for (const auto& c : cases)
        {
            // Set in each row, because the plain ring's icon appears twice and would otherwise
            // carry its state from one row to the next. The update then turns the flags into
            // opacity and saturation.
            c.icon->SetSeen(c.seen);
            c.icon->Update(0.0f, 0.0f);
            EXPECT_FLOAT_EQ(c.icon->GetOpacity(), c.dimmed ? 0.55f : 1.0f) << c.what;
            EXPECT_FLOAT_EQ(c.icon->GetSaturation(), c.dimmed ? 0.0f : 1.0f) << c.what;
        }
        // Leaving the town is tested on a second scroll with a fresh icon. The temporary icon
        // lives until the end of the full expression, long enough for the call on it.
        world.SetTown(false);
        Put(*main, 4, items.Make(ItemIcon::kPortalScroll), 3, 0);
        EXPECT_FALSE(ShowIcon(*main, 4)->IsPortalBlocked()) << "portals work outside towns";
    }

    TEST_F(IconTest, ReadyGemsShowThePlusAndTheCornerNote)
    {
        // Builds a gem from its experience. The level is derived from it, so RecomputeLevel has to
        // come after the assignment. 9999 is just enough for a gem to be ready, while 5000 leaves
        // it partway through the level.
        const auto gem = [&](std::uint32_t experience, std::int32_t level) {
            auto item = items.Make(ItemsTest::kGem);
            auto* skill = item->GetComponent<Items::SkillGem>();
            skill->experience = experience;
            skill->RecomputeLevel();
            if (level != 0)
                skill->level = level;
            return item;
        };
        Put(*main, 1, gem(9999, 0));
        Put(*main, 2, gem(5000, 0), 1, 0);
        auto maxed = gem(9999, 0);
        // Written after the level was computed, because a recomputation would replace it. This gem
        // has the same 9999 experience as the ready one, so the level is the one thing that can
        // make the results differ.
        maxed->GetComponent<Items::SkillGem>()->level = maxed->GetComponent<Items::SkillGem>()->GetType().maximumLevel;
        Put(*main, 3, std::move(maxed), 2, 0);
        auto ready = ShowIcon(*main, 1);
        auto gaining = ShowIcon(*main, 2);
        auto top = ShowIcon(*main, 3);
        EXPECT_TRUE(ready->IsGemReady());
        EXPECT_FALSE(gaining->IsGemReady());
        EXPECT_FALSE(top->IsGemReady()) << "a gem at its maximum level, whatever its experience";
        ASSERT_NE(ready->GetGemNote(), nullptr);
        EXPECT_EQ(ready->GetGemNote()->GetText(), L"This skill gem is ready to level up.");
        EXPECT_EQ(ready->GetGemNote()->GetBackgroundColour(), 0xE6000000u);
        EXPECT_FLOAT_EQ(ready->GetGemNote()->GetMaxWidth(), 360.0f);
        EXPECT_TRUE(ready->GetGemNote()->IsVisible());
        EXPECT_FALSE(gaining->GetGemNote()->IsVisible());
        // The group holds the icon's own note and not a copy, so the visibility checked above is
        // what the pop-up shows.
        EXPECT_EQ(ready->GetPopupGroup()->GetCornerNote(), ready->GetGemNote());

        // The "+" at the top-right corner of a ready gem, none on the others.
        const auto plus = UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/GemPlus");
        for (ItemIcon* icon : {ready.get(), gaining.get(), top.get()})
        {
            BeginDraws();
            icon->Draw(icon->GetDrawContext());
            EndDraws();
            // Counts vertices and not whole quads. A vertex counts when its texture coordinates
            // fall within the plus image's rectangle, with a margin of 0.0001 for rounding. The
            // same pass collects the right and top edges for the corner check.
            std::size_t plusQuads = 0;
            float right = -1e9f, highest = 1e9f;
            for (const auto& draw : device.draws)
                for (const auto& v : draw.vertices)
                    if (v.u >= plus->umin - 1e-4f && v.u <= plus->umax + 1e-4f && v.v >= plus->vmin - 1e-4f && v.v <= plus->vmax + 1e-4f &&
                        draw.vertices.size() > 0)
                    {
                        ++plusQuads;
                        right = std::max(right, v.x);
                        highest = std::min(highest, v.y);
                    }
            if (icon == ready.get())
            {
                EXPECT_GT(plusQuads, 0u);
                const FloatRect r = icon->GetScreenRect();
                EXPECT_NEAR(right, r.right, 0.6f);
                EXPECT_NEAR(highest, r.top, 0.6f);
            }
        }

        // The session's gem event shows the note of the gem it names only.
        session->GemReadyToLevel.Raise(*gaining->GetItem(), 1, 2);
        // The event alone made this gem ready: its experience is still 5000, and no Update ran in
        // between. The gem at its maximum level, which the event did not name, stays as it was.
        EXPECT_TRUE(gaining->IsGemReady());
        EXPECT_TRUE(gaining->GetGemNote()->IsVisible());
        EXPECT_FALSE(top->IsGemReady());

        // On the pointer the icon has no pop-up: a ready gem keeps its "+" (without a note), held
        // by the server or picked locally, and the gem event gives one to a held gem.
        Put(*cursorInventory, 7, gem(9999, 0));
        // Item 8 is picked up locally further down. Its 5000 experience keeps it from being ready
        // by itself, so the later change can come from nothing but the event.
        Put(*main, 8, gem(5000, 0), 3, 0);
        CursorItemFrame cursor;
        // The gem already lies in the cursor inventory at this point, so giving the frame its
        // session is enough to produce an icon. No SetItem call is needed for what the server
        // holds.
        cursor.SetSession(session.get());
        ASSERT_NE(cursor.GetIcon(), nullptr);
        EXPECT_TRUE(cursor.GetIcon()->IsGemReady()) << "held by the server";
        EXPECT_EQ(cursor.GetIcon()->GetGemNote(), nullptr);
        EXPECT_EQ(cursor.GetIcon()->GetGemPlusImage(), plus);
        cursor.SetItem(1, CursorItemFrame::kLocalSelection, true, 8, -1);
        ASSERT_NE(cursor.GetIcon(), nullptr);
        EXPECT_FALSE(cursor.GetIcon()->IsGemReady());
        session->GemReadyToLevel.Raise(*cursor.GetItem(), 1, 8);
        EXPECT_TRUE(cursor.GetIcon()->IsGemReady());
        // Tests that give a cursor a session take it back before the cursor is destroyed. The
        // session belongs to the fixture and outlives the cursor, so the frame should not stay
        // tied to it.
        cursor.SetSession(nullptr);
    }

    TEST_F(IconTest, ItemLevelWhileTheHighlightKeyIsHeldAndTheSocketsNote)
    {
        auto ring = items.Make(ItemsTest::kRing);
        ring->GetComponent<Items::Mods>()->itemLevel = 37;
        Put(*main, 1, std::move(ring));
        auto hidden = Armour({1, 2}, {2}, false);
        // The item has real colours and a link group, yet the flag makes the icon say that its
        // sockets are not shown. The ring's icon has no control in that slot, as the last check
        // confirms.
        hidden->GetComponent<Items::Sockets>()->dataWithheld = 1;
        Put(*main, 2, std::move(hidden), 2, 0);
        auto icon = ShowIcon(*main, 1);
        auto* label = dynamic_cast<UI::Controls::Standard::ThemedLabel*>(icon->GetItemLevelLabel());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetText(), L"Item Level 37");
        // Held, released and held again, so both changes are seen and the label is shown to come
        // back after it was hidden.
        for (bool held : {true, false, true})
        {
            keys.Set(kHighlightKey, held);
            // The label follows the polled key state, and keys.Set sends no message, so its
            // visibility changes in this update.
            icon->Update(0.0f, 0.0f);
            EXPECT_EQ(label->IsVisible(), held);
        }
        auto withheld = ShowIcon(*main, 2);
        auto* note = dynamic_cast<UI::Controls::Standard::ThemedLabel*>(withheld->GetAttachedControl(0));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->GetText(), L"[Sockets not shown]");
        EXPECT_EQ(icon->GetAttachedControl(0), nullptr);
    }

    TEST_F(IconTest, SocketsSnakeThroughTheItemsWidthAndLinkWithinGroups)
    {
        const float c = 78.0f;
        auto wand = items.Make(ItemsTest::kWand);
        ASSERT_NE(wand->GetComponent<Items::Sockets>(), nullptr);
        // The wand's row is 1 x 3.
        wand->GetComponent<Items::Sockets>()->colours = {1, 2, 3, 5, 5, 5};
        // Three sockets show although six colours are stored, because the number of pictures comes
        // from the sum of the link groups.
        wand->GetComponent<Items::Sockets>()->linkGroups = {3};
        Put(*main, 1, std::move(wand));
        Put(*main, 2, Armour({1, 2, 3, 4, 1, 2}, {2, 1, 3}, false), 2, 0);
        auto column = ShowIcon(*main, 1);
        auto body = ShowIcon(*main, 2);
        const auto positions = [](const ItemIcon& icon) {
            std::vector<FloatPoint> out;
            for (const SocketPicture* s : icon.GetSocketsFrame()->GetSockets())
                out.push_back(s->GetPosition());
            return out;
        };
        EXPECT_EQ(positions(*column), (std::vector<FloatPoint>{{0, 0}, {0, c}, {0, 2 * c}})) << "a one-wide item: one column";
        // On a two-wide item the rows alternate: sockets 0 and 1 run left to right, 2 and 3 right
        // to left, 4 and 5 left to right again. Consecutive sockets therefore always sit next to
        // each other, so a link spans a single step.
        EXPECT_EQ(positions(*body), (std::vector<FloatPoint>{{0, 0}, {c, 0}, {c, c}, {0, c}, {0, 2 * c}, {c, 2 * c}}));
        // Links: 0-1, 3-4, 4-5 only.
        const auto sockets = body->GetSocketsFrame()->GetSockets();
        // Two linked sockets are neighbours of one another, so the comparison of indices below
        // keeps one entry for a pair.
        std::vector<std::pair<std::int32_t, std::int32_t>> links;
        for (const SocketPicture* s : sockets)
            for (const SocketPicture* n : s->GetNeighbours())
                if (s->GetIndex() < n->GetIndex())
                    links.emplace_back(s->GetIndex(), n->GetIndex());
        // The order in which neighbours are listed is not part of what is tested, so the pairs are
        // sorted before the comparison.
        std::sort(links.begin(), links.end());
        // Groups of 2, 1 and 3 split the six sockets into 0 and 1, then 2 alone, then 3 to 5.
        // Sockets 1 and 2 touch, as do 2 and 3, but a group ends between them, so neither pair is
        // linked.
        EXPECT_EQ(links, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {3, 4}, {4, 5}}));
        // A group of one socket still counts as a group, although it has no links.
        EXPECT_EQ(body->GetSocketsFrame()->GetLinkGroups().size(), 3u);
        // The frame sits centred on the icon.
        const FloatRect frame = body->GetSocketsFrame()->GetScreenRect(), icon = body->GetScreenRect();
        EXPECT_NEAR(Centre(frame).x, Centre(icon).x, 0.01f);
        EXPECT_NEAR(Centre(frame).y, Centre(icon).y, 0.01f);

        // Groups that add up past six show six, and say so once.
        auto many = Armour({1, 1, 1, 1, 1, 1}, {4, 4}, false);
        Put(*main, 3, std::move(many), 4, 0);
        HudTest::WarningLog log;
        auto capped = ShowIcon(*main, 3);
        // The groups ask for 4 + 4 = 8 sockets. The frame stops at six, the number an item can
        // hold, and the log, which was opened before the icon was made, receives one warning.
        EXPECT_EQ(capped->GetSocketsFrame()->GetSockets().size(), 6u);
        EXPECT_EQ(log.lines.size(), 1u);
    }

    TEST_F(IconTest, FiltersDimSocketsOfOtherColours)
    {
        Put(*main, 1, Armour({1, 2, 3, 4}, {4}, false));
        auto icon = ShowIcon(*main, 1);
        // Hovering an icon shows its sockets as well, so the pointer is parked far from the icon
        // at 600, 600. What shows from here on comes from ShowSockets alone.
        MoveMouse({10.0f, 10.0f});
        const auto dimmed = [&] {
            std::vector<bool> out;
            for (const SocketPicture* s : icon->GetSocketsFrame()->GetSockets())
                out.push_back(s->IsDimmed());
            return out;
        };
        // The sockets have colours 1, 2, 3 and 4. Filters 1 to 3 keep their own colour and also
        // colour 4, which fits any gem, so filter 1 dims the two in the middle. Filters 4 and 5
        // dim nothing.
        const struct
        {
            std::int32_t filter;
            std::vector<bool> dimmed;
        } cases[] = {{1, {false, true, true, false}}, {2, {true, false, true, false}}, {3, {true, true, false, false}},
                     {4, {false, false, false, false}}, {5, {false, false, false, false}}};
        for (const auto& c : cases)
        {
            icon->ShowSockets(true, c.filter);
            EXPECT_TRUE(icon->GetSocketsFrame()->IsVisible());
            EXPECT_EQ(dimmed(), c.dimmed) << "filter " << c.filter;
        }
        icon->ShowSockets(true, 1);
        // The reference is kept across the hiding below, so the last check reads the same picture
        // that was dimmed here and shows that its tint was reset to 0.
        const SocketPicture& green = *icon->GetSocketsFrame()->GetSockets()[1];
        EXPECT_EQ(green.GetGemPicture().GetTintColour(), 0xFF9F9F9Fu);
        EXPECT_FLOAT_EQ(green.GetGemPicture().GetSaturation(), 0.7f);
        icon->ShowSockets(false, 1);
        EXPECT_FALSE(icon->GetSocketsFrame()->IsVisible());
        EXPECT_EQ(dimmed(), (std::vector<bool>(4, false))) << "hidden sockets are undimmed";
        EXPECT_EQ(green.GetGemPicture().GetTintColour(), 0u);
    }

    TEST_F(IconTest, HoverShowsSocketsAndTheGemTooltipAndClicksBecomeEvents)
    {
        Put(*main, 1, Armour({1, 4, 2}, {3}, true), 0, 0);
        Put(*main, 9, items.Make(ItemsTest::kGem), 5, 0);
        auto icon = ShowIcon(*main, 1, {300.0f, 600.0f});
        auto cursor = std::make_unique<CursorItemFrame>();
        Show(cursor);
        cursor->SetSession(session.get());
        // The cursor frame was shown after the icon and would lie above it. With the icon in
        // front, the mouse messages below reach its sockets.
        Top().children.BringToFront(icon.get());
        const auto frame = icon->GetSocketsFrame();
        ASSERT_TRUE(frame->IsInteractive());
        EXPECT_FALSE(frame->IsVisible());
        // The handlers write the kind and the arguments of each event into one list, so the single
        // comparison further down checks order, arguments and the absence of extra events
        // together.
        std::vector<std::string> events;
        icon->SocketGemRequested.SubscribeFunctor([&events](std::uint32_t id, std::uint32_t s) { events.push_back("socket " + std::to_string(id) + " " + std::to_string(s)); });
        icon->UnsocketGemRequested.SubscribeFunctor([&events](std::uint32_t id, std::uint32_t s) { events.push_back("unsocket " + std::to_string(id) + " " + std::to_string(s)); });
        icon->SocketOfferGemRequested.SubscribeFunctor([&events](std::uint32_t id, std::uint32_t s, std::uint32_t key, std::int32_t offer) {
            events.push_back("offer " + std::to_string(id) + " " + std::to_string(s) + " " + std::to_string(key) + " " + std::to_string(offer));
        });

        // The offset is added in the frame's own units before the conversion to the screen, so it
        // can be given as a fraction of the 78-unit cell.
        const auto socketAt = [&](std::size_t i, float dx = 0.0f) {
            const SocketPicture& s = *frame->GetSockets()[i];
            const FloatPoint c = s.GetCentre();
            return frame->LocalToScreen({c.x + dx, c.y});
        };
        MoveMouse(socketAt(0));
        ui->Update(0);
        EXPECT_TRUE(frame->IsVisible()) << "hovering an icon shows its sockets";
        // Kept for the later checks, so the tooltip that hides when the pointer moves away is the
        // same object that was shown here.
        const auto* gemTooltip = frame->GetSockets()[0]->GetGemTooltip();
        ASSERT_NE(gemTooltip, nullptr);
        EXPECT_TRUE(frame->GetSockets()[0]->IsHoverMatch()) << "an empty cursor over a socketed gem";
        EXPECT_TRUE(gemTooltip->IsVisible());
        const auto& notes = icon->GetPopupGroup()->GetNotes();
        EXPECT_NE(std::find(notes.begin(), notes.end(), gemTooltip), notes.end()) << "the gem's tooltip is a note of the group";
        MoveMouse(socketAt(0, 0.29f * 78.0f));
        EXPECT_TRUE(frame->GetSockets()[0]->IsHoverMatch()) << "within 0.3 cells";
        MoveMouse(socketAt(0, 0.31f * 78.0f));
        EXPECT_FALSE(frame->GetSockets()[0]->IsHoverMatch()) << "beyond 0.3 cells";
        EXPECT_FALSE(gemTooltip->IsVisible());
        MoveMouse(socketAt(2));
        EXPECT_FALSE(frame->GetSockets()[2]->IsHoverMatch()) << "an empty socket with an empty cursor";

        // Clicks: right on the gem unsockets; left with a gem held sockets (or offers).
        Release(socketAt(0), true);
        // A right click on an empty socket must do nothing. It adds no entry to the list, which
        // goes from the unsocketing straight to the socketing.
        Release(socketAt(2), true);
        cursor->SetItem(1, CursorItemFrame::kLocalSelection, true, 9, -1);
        MoveMouse(socketAt(1));
        EXPECT_TRUE(frame->GetSockets()[1]->IsHoverMatch()) << "a gem held over a white socket";
        Release(socketAt(2), false);
        cursor->SetItem(1, CursorItemFrame::kLocalSelection, true, 9, 3);
        // SetItem ignores a call that changes nothing but the offer index, so the call above
        // leaves the index at -1. Emptying the cursor first makes the next call a real change, and
        // the offer index 3 takes effect.
        cursor->SetItem(0, CursorItemFrame::kNothing, true, 0, -1);
        cursor->SetItem(1, CursorItemFrame::kLocalSelection, true, 9, 3);
        Release(socketAt(1), false);
        // In the apply state the gem is not being held for a socket. The right click that follows,
        // on the socketed gem that was unsocketed by the same click earlier, adds no event.
        cursor->SetItem(1, CursorItemFrame::kApply, true, 9, -1);
        Release(socketAt(0), true);
        // Five clicks give three events. The offer entry reads: item 1, socket 1, held gem 9,
        // offer index 3. A held gem with an index of -1 raises the plain socket event instead.
        EXPECT_EQ(events, (std::vector<std::string>{"unsocket 1 0", "socket 1 2", "offer 1 1 9 3"}));

        // Leaving hides the sockets unless Alt is held.
        cursor->SetItem(0, CursorItemFrame::kNothing, true, 0, -1);
        keys.Set(Platform::Key::kMenu, true);
        MoveMouse({5.0f, 5.0f});
        EXPECT_TRUE(frame->IsVisible()) << "Alt keeps them";
        keys.Set(Platform::Key::kMenu, false);
        // The pointer goes back over the icon first, so that the second check is about leaving it
        // with Alt up and not about what was left over from the first.
        MoveMouse(socketAt(1));
        MoveMouse({5.0f, 5.0f});
        EXPECT_FALSE(frame->IsVisible());
        cursor->SetSession(nullptr);
    }

    TEST_F(IconTest, ThePopupStandsOnTheIconAndComparesWithWornItemsOfItsGroup)
    {
        // Worn: the armour (class 7) and a sword (class 5); a flask in its own inventory.
        armour->AddItem(std::make_shared<Items::PlacedItem>(Items::PlacedItem{Armour({1}, {1}, false), {0, 0, 2, 3}, 40}));
        auto weapons = AddInventory(22, static_cast<std::int32_t>(Items::InventoryType::Weapon), 2, 1, 3, true);
        // Items 40, 41 and 42 lie in three different inventories for worn items, so a comparison
        // count of 1 means that the others were passed over.
        Put(*weapons, 41, items.Make(ItemsTest::kSword));
        Put(*flasks, 42, items.Make(ItemsTest::kFlask));
        Put(*main, 1, Armour({1}, {1}, false));
        Put(*main, 2, items.Make(ItemsTest::kSword), 2, 0);
        Put(*main, 3, items.Make(ItemsTest::kRing), 3, 0);
        Put(*main, 4, items.Make(ItemsTest::kFlask), 4, 0);
        Put(*main, 5, items.Make(ItemsTest::kQuiver), 5, 0);
        const struct
        {
            std::uint32_t id;
            std::size_t comparisons;
            const char* what;
        } cases[] = {{1, 1, "armour against the worn armour"}, {2, 1, "a sword against the worn sword"},
                     {3, 1, "a ring (10) shares the group 7 to 18 with the armour (7)"}, {5, 0, "nothing worn of its group"}, {4, 0, "flasks never"}};
        for (const auto& c : cases)
        {
            auto icon = ShowIcon(*main, c.id, {600.0f, 600.0f});
            // Each icon is refreshed twice, without and with the flag, because an empty result has
            // to come from the flag in the first case and from the item's class in the second.
            icon->RefreshComparisons();
            EXPECT_TRUE(icon->GetPopupGroup()->GetComparisons().empty()) << "without the compare flag: " << c.what;
            icon->SetCompare(true);
            icon->RefreshComparisons();
            EXPECT_EQ(icon->GetPopupGroup()->GetComparisons().size(), c.comparisons) << c.what;
        }
        // This icon belongs to the weapon inventory itself. Even with the flag set it finds
        // nothing, so a worn sword is not compared with itself or with the armour.
        auto worn = ShowIcon(*weapons, 41);
        worn->SetCompare(true);
        worn->RefreshComparisons();
        EXPECT_TRUE(worn->GetPopupGroup()->GetComparisons().empty()) << "a worn item compares with nothing";

        // Left half of the screen: comparisons on the right; right half: on the left.
        for (const auto& [x, right] : {std::pair{700.0f, true}, {2000.0f, false}})
        {
            // The reference screen is 2560 wide, so its middle is at 1280. The two-cell icon has
            // its centre at 778 in the first pass and at 2078 in the second, well to either side.
            auto icon = ShowIcon(*main, 1, {x, 600.0f});
            icon->SetCompare(true);
            MoveMouse(Centre(icon->GetScreenRect()));
            ui->Update(0);
            EXPECT_EQ(icon->GetPopupGroup()->GetComparisonsRight(), right) << x;
            ASSERT_EQ(icon->GetPopupGroup()->GetComparisons().size(), 1u);
            // The main tooltip's bottom on the icon's top, centred over it.
            const FloatRect i = icon->GetScreenRect(), t = icon->GetTooltip()->GetScreenRect();
            // The tooltip stands above the icon, so this placement needs room over it. The icons
            // at y = 600 have that room, and those in the next block, at y = 10, do not.
            EXPECT_NEAR(t.bottom, i.top, 0.6f) << x;
            EXPECT_NEAR(Centre(t).x, Centre(i).x, 0.6f) << x;
            // Moving away ends the hover before the icon is destroyed at the end of the pass, so
            // the next icon starts from a pointer that is over nothing.
            MoveMouse({5.0f, 5.0f});
        }

        // An icon in the top row: beside itself, left when there is room, else right; on screen.
        for (const auto& [x, left] : {std::pair{1500.0f, true}, {20.0f, false}})
        {
            // At x = 1500 there is space for the pop-up on the left. At x = 20 there is not, so it
            // moves to the right side. In both cases its top rests on the screen's edge.
            auto icon = ShowIcon(*main, 3, {x, 10.0f});
            MoveMouse(Centre(icon->GetScreenRect()));
            ui->Update(0);
            const FloatRect i = icon->GetScreenRect(), g = icon->GetPopupGroup()->GetScreenRect();
            EXPECT_NEAR(g.top, 0.0f, 0.6f) << x;
            if (left)
            {
                EXPECT_NEAR(g.right, i.left, 0.6f) << x;
            }
            else
            {
                EXPECT_NEAR(g.left, i.right, 0.6f) << x;
            }
            MoveMouse({5.0f, 5.0f});
        }
        // Even a one-cell icon at this point runs to 2540 + 78 = 2618, past the screen's edge at
        // 2560. The pop-up may not follow it there.
        auto corner = ShowIcon(*main, 3, {2540.0f, 1500.0f});
        MoveMouse(Centre(corner->GetScreenRect()));
        ui->Update(0);
        EXPECT_LE(corner->GetPopupGroup()->GetScreenRect().right, 2560.6f) << "kept on the screen";
    }

    TEST_F(IconTest, NoComparisonsWhileANoteShows)
    {
        armour->AddItem(std::make_shared<Items::PlacedItem>(Items::PlacedItem{Armour({1}, {1}, false), {0, 0, 2, 3}, 40}));
        // The gem in the first socket is what makes the note possible, since its tooltip is the
        // one that appears in the group.
        Put(*main, 1, Armour({1, 2}, {2}, true));
        auto icon = ShowIcon(*main, 1, {600.0f, 600.0f});
        icon->SetCompare(true);
        icon->RefreshComparisons();
        EXPECT_EQ(icon->GetPopupGroup()->GetComparisons().size(), 1u);
        // A gem's tooltip shown as a note takes the comparisons away, and they come back after.
        icon->GetSocketsFrame()->GetSockets()[0]->SetHoverMatch(true);
        // The hover is set directly on the socket, without mouse or update, and the comparisons go
        // at once. They also return without another RefreshComparisons, so the group reacts to the
        // note itself.
        EXPECT_TRUE(icon->GetPopupGroup()->GetComparisons().empty());
        icon->GetSocketsFrame()->GetSockets()[0]->SetHoverMatch(false);
        EXPECT_EQ(icon->GetPopupGroup()->GetComparisons().size(), 1u);
    }

    // ---- flask

    TEST_F(IconTest, FlaskFillFollowsChargesAndTheChargesUsedStat)
    {
        // Costs: (stat + 100) x per use / 100, never below 0.
        const struct
        {
            // Worked through: (50 + 100) x 10 / 100 = 15, and (-50 + 100) x 7 / 100 = 3.5, which
            // is cut to 3. A stat of -300 would give -20 and is held at 0. The last row stays
            // below the 64-bit limit but would overflow in 32 bits.
            std::int64_t stat, perUse, cost;
        } costs[] = {{50, 10, 15}, {0, 7, 7}, {-50, 7, 3}, {-100, 10, 0}, {-300, 10, 0}, {2147483647, 2147483647, (2147483647ll + 100) * 2147483647ll / 100}};
        for (const auto& c : costs)
            EXPECT_EQ(FlaskIcon::UseCost(c.stat, c.perUse), c.cost) << c.stat << " " << c.perUse;
        const struct
        {
            // Below the cost of one use the flask shows as empty, so 14 charges at a cost of 15
            // give 0 while 15 give 15/21. More charges than the maximum stop at 1, and a maximum
            // of 0 gives 0 without a division.
            std::int64_t current, maximum, cost;
            float fill;
        } fills[] = {{14, 21, 15, 0.0f}, {15, 21, 15, 15.0f / 21.0f}, {21, 21, 7, 1.0f}, {40, 21, 7, 1.0f}, {0, 0, 0, 0.0f}};
        for (const auto& c : fills)
            EXPECT_FLOAT_EQ(FlaskIcon::Fill(c.current, c.maximum, c.cost), c.fill) << c.current << " of " << c.maximum;

        // Through the player: stat 756 at 50 with 7 per use costs 10; 9 charges draw nothing.
        Game::GameObject& hero = AddLocalPlayer();
        auto flask = items.Make(ItemsTest::kFlask);
        flask->GetComponent<Items::Charges>()->currentCharges = 9;
        Put(*flasks, 1, std::move(flask));
        auto icon = ShowIcon(*flasks, 1);
        auto& fill = dynamic_cast<FlaskIcon&>(*icon);
        // Without the stat a use costs 7, so 9 charges are enough and the true share shows. The
        // stat then raises the cost to 150 x 7 / 100 = 10.5, cut to 10, and the same 9 charges
        // fall short.
        EXPECT_FLOAT_EQ(fill.GetFill(), 9.0f / 21.0f);
        hero.GetComponent<Game::Components::Stats>("Stats")->GetOverlay().SetStatValue(756, 50);
        // The stat is read during an update, so the fill would still be the old one without this
        // call.
        icon->Update(0.0f, 0.0f);
        EXPECT_FLOAT_EQ(fill.GetFill(), 0.0f);
        EXPECT_FALSE(icon->GetSocketsFrame() != nullptr && icon->GetSocketsFrame()->IsInteractive()) << "inventory 11's sockets stay put";
    }

    // Adds the four flask measures to the icon fixture, so that the art is split into front, back
    // and content. DrawAt turns one recorded draw into quads in art pixels, which the test can
    // compare with the frame rectangles.
    struct FlaskArtTest : IconTest
    {
        FlaskArtTest()
        {
            // The strip holds three frames of 40 by 80 side by side. The content frame's bottom is
            // 80 - 10 = 70 and its top is 70 - 40 = 30, which gives the rectangle from 80, 30 to
            // 120, 70 that the test expects.
            UI::Controls::AddStyleNumber(L"$flask_width", 40.0f);
            UI::Controls::AddStyleNumber(L"$flask_bottom", 80.0f);
            UI::Controls::AddStyleNumber(L"$flask_content_bottom_buffer", 10.0f);
            UI::Controls::AddStyleNumber(L"$flask_content_height", 40.0f);
        }
        // The quads of one draw of the art at a size: (texture rows top..bottom, screen top..bottom, flipped).
        struct Quad
        {
            // The first three are texture positions in pixels, the last two screen rows. The first
            // is the texture column found at the quad's left edge on screen, so a mirrored quad
            // reports its frame's right edge there.
            float uLeft, vTop, vBottom, top, bottom;
        };
        std::vector<Quad> DrawAt(FlaskIcon& icon, FloatSize size, bool mirrored)
        {
            BeginDraws();
            icon.DrawItemArt(Context(), icon.GetArt(), {0.0f, 0.0f}, size, mirrored);
            EndDraws();
            std::vector<Quad> quads;
            std::vector<UI::SpriteVertex> all;
            // The batch may spread the quads over several draws, so their vertices are joined in
            // drawing order first. That order is what lets the test say which frame lies at the
            // back.
            for (const auto& draw : device.draws)
                all.insert(all.end(), draw.vertices.begin(), draw.vertices.end());
            const auto& art = *icon.GetArt();
            const float th = static_cast<float>(art.textureHeight);
            // A quad arrives as two triangles, six vertices. The condition q + 6 keeps the inner
            // loop within the list if the count is not a multiple of six.
            for (std::size_t q = 0; q + 6 <= all.size(); q += 6)
            {
                Quad quad{0, 1e9f, -1e9f, 1e9f, -1e9f};
                float leftX = 1e9f;
                for (std::size_t i = q; i < q + 6; ++i)
                {
                    // Texture coordinates run from 0 to 1, so they are multiplied by the texture's
                    // height to get rows of the art.
                    quad.vTop = std::min(quad.vTop, all[i].v * th);
                    quad.vBottom = std::max(quad.vBottom, all[i].v * th);
                    quad.top = std::min(quad.top, all[i].y);
                    quad.bottom = std::max(quad.bottom, all[i].y);
                    if (all[i].x < leftX)
                    {
                        leftX = all[i].x;
                        quad.uLeft = all[i].u * static_cast<float>(art.textureWidth);
                    }
                }
                quads.push_back(quad);
            }
            // Screen rows relative to the back's top (the batch's half-pixel offset and its snapping).
            const float origin = quads.empty() ? 0.0f : quads.front().top;
            // The first quad is the back, which starts at the top of the art, so its top serves as
            // the zero row. Taking it off removes the batch's shift from the other quads as well.
            for (Quad& quad : quads)
            {
                quad.top -= origin;
                quad.bottom -= origin;
            }
            return quads;
        }
    };

    TEST_F(FlaskArtTest, BackContentFrontWithTheContentRisingFromItsBottom)
    {
        // The flask strip of the item art fixture through identity 2.
        auto flask = ReadWithArt(ItemsTest::kFlask, HudTest::kFlaskItemArt);
        ASSERT_NE(flask, nullptr);
        Put(*flasks, 1, std::move(flask));
        auto icon = ShowIcon(*flasks, 1);
        auto& f = dynamic_cast<FlaskIcon&>(*icon);
        ASSERT_TRUE(f.HasFrames());
        EXPECT_EQ(f.GetFront(), (FloatRect{0, 0, 40, 80}));
        EXPECT_EQ(f.GetBack(), (FloatRect{40, 0, 80, 80}));
        EXPECT_EQ(f.GetContent(), (FloatRect{80, 30, 120, 70}));
        ASSERT_NE(f.GetArt(), nullptr);

        // Full, at the art's size: back, the whole content, front.
        EXPECT_FLOAT_EQ(f.GetFill(), 1.0f);
        auto quads = DrawAt(f, {40.0f, 80.0f}, false);
        ASSERT_EQ(quads.size(), 3u);
        EXPECT_NEAR(quads[0].uLeft, 40.0f, 0.01f) << "the back first";
        EXPECT_NEAR(quads[1].uLeft, 80.0f, 0.01f);
        EXPECT_NEAR(quads[1].vTop, 30.0f, 0.01f);
        EXPECT_NEAR(quads[1].vBottom, 70.0f, 0.01f);
        EXPECT_NEAR(quads[1].top, 30.0f, 0.6f);
        EXPECT_NEAR(quads[1].bottom, 70.0f, 0.6f);
        EXPECT_NEAR(quads[2].uLeft, 0.0f, 0.01f) << "the front last";

        // Half full: the content's lower half, at s = 1 and at s = 2.
        icon->GetItem()->GetComponent<Items::Charges>()->currentCharges = 10;
        icon->Update(0.0f, 0.0f);
        // The flask holds 10 of 21 charges, above the cost of one use, so the fill is the plain
        // share of about 0.476 and not 0.
        ASSERT_NEAR(f.GetFill(), 10.0f / 21.0f, 1e-6f);
        const float fill = f.GetFill();
        for (float s : {1.0f, 2.0f})
        {
            quads = DrawAt(f, {40.0f * s, 80.0f * s}, false);
            ASSERT_EQ(quads.size(), 3u);
            EXPECT_NEAR(quads[1].vBottom, 70.0f, 0.01f) << s;
            // The content rises from row 70 by 0.476 x 40 = 19.05, so it starts at 50.95, and the
            // source is cut to the whole row 50. On screen the top is not cut: about 50.95 at s =
            // 1 and 101.9 at s = 2.
            EXPECT_NEAR(quads[1].vTop, std::trunc(70.0f - fill * 40.0f), 0.01f) << "the source stays in art pixels at s = " << s;
            EXPECT_NEAR(quads[1].bottom, 70.0f * s, 0.6f) << s;
            EXPECT_NEAR(quads[1].top, 70.0f * s - fill * 40.0f * s, 0.6f) << s;
        }

        // Mirrored: all three flipped.
        quads = DrawAt(f, {40.0f, 80.0f}, true);
        ASSERT_EQ(quads.size(), 3u);
        // The back covers columns 40 to 80, so when it is flipped column 80 appears at the left.
        // The content shows 120 and the front 40 in the same way, while the drawing order stays
        // back, content, front.
        EXPECT_NEAR(quads[0].uLeft, 80.0f, 0.01f) << "the back's right edge at its left";
        EXPECT_NEAR(quads[1].uLeft, 120.0f, 0.01f);
        EXPECT_NEAR(quads[2].uLeft, 40.0f, 0.01f);

        // Empty: no content.
        icon->GetItem()->GetComponent<Items::Charges>()->currentCharges = 0;
        icon->Update(0.0f, 0.0f);
        // The back and the front remain, and no content quad of zero height is sent.
        EXPECT_EQ(DrawAt(f, {40.0f, 80.0f}, false).size(), 2u);
    }

    TEST_F(IconTest, AFlaskWithoutItsStylesDrawsItsWholeArt)
    {
        // One of the four measures is given and three are left out, so the art cannot be split
        // into frames. The icon reports this once and falls back to a single quad, six vertices,
        // over the whole picture.
        UI::Controls::AddStyleNumber(L"$flask_width", 40.0f);
        Put(*flasks, 1, ReadWithArt(ItemsTest::kFlask, HudTest::kRedItemArt));
        // Opened before the icon is made, so that a warning raised while it is built is counted.
        HudTest::WarningLog log;
        auto icon = ShowIcon(*flasks, 1);
        auto& f = dynamic_cast<FlaskIcon&>(*icon);
        EXPECT_FALSE(f.HasFrames());
        EXPECT_EQ(log.lines.size(), 1u);
        BeginDraws();
        f.DrawItemArt(Context(), f.GetArt(), {0.0f, 0.0f}, {78.0f, 156.0f}, false);
        EndDraws();
        std::size_t vertices = 0;
        for (const auto& draw : device.draws)
            vertices += draw.vertices.size();
        EXPECT_EQ(vertices, 6u) << "one quad of the whole art";
    }
}

namespace ItemIconTests
{
    // ---- the cursor's five kinds

    TEST_F(IconTest, CursorKindsShowTheHeldItemAsTheyShould)
    {
        auto scroll = items.Make(ItemsTest::kScroll);
        scroll->GetComponent<Items::Stack>()->stackSize = 4;
        Put(*main, 1, std::move(scroll));
        Put(*main, 2, ReadWithArt(ItemsTest::kSword, HudTest::kRedItemArt), 1, 0);
        auto cursor = std::make_unique<CursorItemFrame>();
        Show(cursor);
        // A second control that takes the front at the end of each pass. Without it the cursor
        // would stay in front from the first pass on, and the check would prove nothing about the
        // later calls.
        auto other = std::make_unique<UI::Controls::Standard::Frame>();
        Show(other);
        cursor->SetSession(session.get());
        std::vector<std::int32_t> raised;
        // Subscribed after the session is set, so the list starts with the SetItem calls below and
        // holds the kind each change reports.
        cursor->changed.SubscribeFunctor([&raised](std::int32_t kind) { raised.push_back(kind); });

        const struct
        {
            // The apply state halves the cell to 39 and hides the stack count, while the other two
            // kinds show the item at full size with its count. The sword covers 1 by 3 cells, so
            // in the apply state it measures 39 by 117.
            std::int32_t kind;
            std::uint32_t id;
            float cell;
            bool count;
        } cases[] = {{CursorItemFrame::kServerCursor, 1, 78.0f, true}, {CursorItemFrame::kApply, 1, 39.0f, false},
                     {CursorItemFrame::kLocalSelection, 1, 78.0f, true}, {CursorItemFrame::kApply, 2, 39.0f, false}};
        for (const auto& c : cases)
        {
            cursor->SetItem(1, c.kind, true, c.id, -1);
            ASSERT_NE(cursor->GetIcon(), nullptr) << c.kind;
            EXPECT_EQ(cursor->GetItem(), main->GetItem(c.id));
            const auto [w, h] = cursor->GetIcon()->GetItemSize();
            EXPECT_EQ(cursor->GetIcon()->GetSize(), (FloatSize{c.cell * static_cast<float>(w), c.cell * static_cast<float>(h)})) << c.kind;
            EXPECT_EQ(cursor->GetIcon()->GetStackLabel().IsVisible(), c.count && c.id == 1) << c.kind;
            EXPECT_FALSE(cursor->GetIcon()->mouseEnabled) << "clicks go through to what is under the pointer";
            EXPECT_FALSE(cursor->GetIcon()->HasPopup());
            EXPECT_EQ(Top().children.Items().back(), cursor.get()) << "the frame comes to the front";
            Top().children.BringToFront(other.get());
        }
        // One entry for each change. The last row goes back to the apply state with another item
        // and is reported again, so a kind seen before is not filtered out.
        EXPECT_EQ(raised, (std::vector<std::int32_t>{1, 2, 3, 2}));

        // The same item and kind again: nothing; a new offer index alone: nothing.
        cursor->SetItem(1, CursorItemFrame::kLocalSelection, true, 2, 4);
        // The call before this one is a real change and adds the 3 at the end of the list. This
        // repeat and the following call with index 7 add nothing, and the stored index stays 4.
        cursor->SetItem(1, CursorItemFrame::kLocalSelection, true, 2, 4);
        cursor->SetItem(1, CursorItemFrame::kLocalSelection, true, 2, 7);
        EXPECT_EQ(raised, (std::vector<std::int32_t>{1, 2, 3, 2, 3}));
        EXPECT_EQ(cursor->GetOfferIndex(), 4);
        EXPECT_TRUE(cursor->HoldsOfferItem());

        // Reclaim mode: no icon, no item, yet not empty.
        cursor->SetItem(0, CursorItemFrame::kReclaim, false, 0, -1);
        // The mode has no item behind it, so code that wants to know whether the cursor is busy
        // must look at the kind and not at the icon or the item.
        EXPECT_EQ(cursor->GetIcon(), nullptr);
        EXPECT_EQ(cursor->GetItem(), nullptr);
        EXPECT_EQ(cursor->GetKind(), CursorItemFrame::kReclaim);
        EXPECT_EQ(cursor->GetOfferIndex(), -1);
        EXPECT_EQ(raised.back(), CursorItemFrame::kReclaim);

        // A key the inventory lacks keeps the kind without an icon, and says so once.
        HudTest::WarningLog log;
        cursor->SetItem(1, CursorItemFrame::kApply, true, 77, -1);
        cursor->SetItem(1, CursorItemFrame::kLocalSelection, true, 78, -1);
        // The state follows the request even when the item is missing: the kind moved on from
        // apply to local selection with the second call. Two missing keys, 77 and 78, share one
        // line in the log.
        EXPECT_EQ(cursor->GetKind(), CursorItemFrame::kLocalSelection);
        EXPECT_EQ(cursor->GetIcon(), nullptr);
        EXPECT_EQ(log.lines.size(), 1u);
        cursor->SetSession(nullptr);
    }

    // Drives the cursor from the network side: no SetItem is called here. A delivered message
    // changes the inventory, the frame follows it, builds the icon, plays the pickup sound and
    // clears itself when the item goes.
    TEST_F(IconTest, TheServersCursorInventoryPutsAFlaskOnThePointerWithItsFillAndTheSound)
    {
        // The measures have to exist before the message arrives, because the flask icon is built
        // while the message is handled.
        UI::Controls::AddStyleNumber(L"$flask_width", 40.0f);
        UI::Controls::AddStyleNumber(L"$flask_bottom", 80.0f);
        UI::Controls::AddStyleNumber(L"$flask_content_bottom_buffer", 10.0f);
        UI::Controls::AddStyleNumber(L"$flask_content_height", 40.0f);
        auto cursor = std::make_unique<CursorItemFrame>();
        Show(cursor);
        cursor->SetSession(session.get());
        // Message 82 into the cursor inventory (id 5): a flask holding 14 of its 21 charges.
        const ItemsTest::Bytes flask = ItemsTest::ItemHeader(ItemsTest::kFlask)
                                           .raw(ItemsTest::BaseRecord(HudTest::kFlaskItemArt).data)
                                           .raw(ItemsTest::Encode(ItemsTest::ModsRecord{}).data)
                                           .u32(0)
                                           .u32(14);
        // The message carries the inventory's next revision, so it is read from the inventory just
        // before sending. This one removes nothing and adds item 70 at cell 0, 0, and the later
        // one removes item 70 and adds nothing.
        Deliver(Peers::InstanceWriter(82).U8(0).U32(5).U32(cursorInventory->GetRevision() + 1).U32(0).U32(1).U32(70).U8(0).U8(0).Raw(flask.data));
        ASSERT_EQ(cursor->GetKind(), CursorItemFrame::kServerCursor);
        EXPECT_EQ(cursor->GetItemId(), 70u);
        EXPECT_EQ(sounds, (std::vector<std::wstring>{CursorItemFrame::kPickupSound}));
        auto* icon = dynamic_cast<FlaskIcon*>(cursor->GetIcon());
        ASSERT_NE(icon, nullptr) << "a flask on the pointer is a flask icon";
        // The pointer's icon gets its update through the UI root here, as a child of the shown
        // cursor frame, and not by a direct call.
        ui->Update(0);
        EXPECT_NEAR(icon->GetFill(), 14.0f / 21.0f, 1e-6f);
        // The flask covers 1 by 2 cells, and an item held by the server is drawn with the full
        // cell of 78.
        EXPECT_EQ(icon->GetSize(), (FloatSize{78.0f, 156.0f}));

        // The server takes it away again: the pointer is empty.
        Deliver(Peers::InstanceWriter(82).U8(0).U32(5).U32(cursorInventory->GetRevision() + 1).U32(1).U32(70).U32(0));
        // The removal empties the pointer by itself. The icon read earlier belonged to the held
        // item, so it must not be used after this point.
        EXPECT_EQ(cursor->GetKind(), CursorItemFrame::kNothing);
        EXPECT_EQ(cursor->GetIcon(), nullptr);
        cursor->SetSession(nullptr);
    }
}
