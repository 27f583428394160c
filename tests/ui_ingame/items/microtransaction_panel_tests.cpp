// The microtransaction stash under the in-game UI bound to a session on the loopback peer: the
// hidden stash tabs in order with their grids, contents asked for while shown, reordering, the shop
// button's address and the reclaim button entering and leaving the cursor's reclaim mode.

#include <gtest/gtest.h>

#include "chat_test_support.h"
#include "hud_test_support.h"
#include "items/base.h"
#include "items/inventory_type.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/items/microtransaction_panel.h"

namespace MicrotransactionPanelTests
{
    using UI::FloatPoint;
    using UI::Controls::InGame::CursorItemFrame;
    using UI::Controls::InGame::InGameUI;
    using UI::Controls::InGame::MicrotransactionPanel;
    using Type = Items::InventoryType;
    using SentList = std::vector<std::pair<int, std::vector<std::uint64_t>>>;

    // Ids of the inventories the constructor delivers. 60 is also the inventory named in record 2,
    // which makes that the one tab whose contents are loaded from the start.
    constexpr std::uint32_t kMainId = 1, kCursorId = 5, kArmourTabId = 60;
    constexpr std::uint32_t kTextColour = 0xFF102030u;

    // The account's stash tab records as the server sends them with the local player: one the stash
    // shows, and three hidden ones (positions 2, 1, 0) of which only the remove-only one is loaded.
    struct MicrotransactionTest : HudTest::ItemHudFixture
    {
        // Fields stand in the order Records writes them. A record's index in the list is the
        // number the server messages and the tests use: 0 Main, 1 Effects, 2 Armour, 3 Pets.
        // Inventory 0 means the contents are not loaded yet.
        struct Record
        {
            std::uint32_t inventory, colour;
            std::wstring name;
            std::uint16_t position;
            std::uint8_t removeOnly, hidden, customisable;
        };

        // The order matters: the player and its inventories exist before the session is handed to
        // the UI, and the records come last, so the armour record finds inventory 60 already
        // there.
        MicrotransactionTest()
        {
            // Each global service replaced here returns the value it had, which the destructor
            // puts back so that other tests don't see this fixture's settings, opener or host.
            previousSettings = UI::Controls::InGame::SetInGameSettings(&settings);
            player = &AddLocalPlayer();
            Inventory(kMainId, Type::MainInventory, 0, 12, 5);
            Inventory(kCursorId, Type::Cursor, 12, 2, 4);
            Inventory(kArmourTabId, Type::MainInventory, 13, 12, 12);
            UI::Controls::AddStyleColour(L"$defaultTabColour", 0xFFC8BEAAu);
            DefineImage(L"Art/2DArt/UIImages/Buttons/TickNormal", 48, 48);
            DefineImage(L"Art/2DArt/UIImages/Buttons/CloseButtonNormal", 40, 40);
            DefineImage(L"Art/2DArt/UIImages/TabLabelMiddle", 32, 48);
            // The opener captures this, so it must not stay installed after the fixture is gone.
            previousOpener = UI::Controls::InGame::SetWebPageOpener([this](const std::wstring& url) { opened.push_back(url); });
            previousHost = UI::Controls::InGame::SetWebHost(L"www.shop-host.test");
            game = std::make_unique<InGameUI>(Top(), settings);
            game->SetSession(session.get(), &world, nullptr);
            Records({{0, 0, L"Main", 0, 0, 0, 1}, {0, 0, L"Effects", 2, 0, 1, 0}, {kArmourTabId, kTextColour, L"Armour", 1, 1, 1, 0}, {0, 0, L"Pets", 0, 0, 1, 0}});
            Frame();
            // Takes away whatever the set-up itself sent, so the first Sends of a test reports
            // only that test's requests.
            Requests();
        }
        // The session is detached and the UI destroyed while the replaced services are still
        // installed; the previous ones return only when nothing of this fixture's UI can call
        // them.
        ~MicrotransactionTest() override
        {
            game->SetSession(nullptr, nullptr, nullptr);
            game.reset();
            UI::Controls::InGame::SetWebPageOpener(std::move(previousOpener));
            UI::Controls::InGame::SetWebHost(previousHost);
            UI::Controls::InGame::SetInGameSettings(previousSettings);
        }

        // Delivers an inventory as a server message would. Id, type, slot, width and height are
        // the fields that vary here, and the type goes out as a single byte.
        void Inventory(std::uint32_t id, Type type, std::uint8_t slot, std::uint8_t w, std::uint8_t h)
        {
            Deliver(Peers::InstanceWriter(83).U8(0).U32(id).U8(static_cast<std::uint8_t>(type)).U8(slot).U8(w).U8(h).U8(0).U8(0).U8(0).U32(0).U8(0).U8(0));
        }
        // Puts one item with the given key at cell x, y. The revision sent is the inventory's
        // current one plus one, read from the session, so the inventory must have been delivered
        // before.
        void Add(std::uint32_t inventory, std::uint32_t key, const Items::Item& item, std::uint8_t x, std::uint8_t y)
        {
            Deliver(Peers::InstanceWriter(82).U8(0).U32(inventory).U32(session->GetOwnInventories().GetInventory(inventory)->GetRevision() + 1).U32(0)
                        .U32(1).U32(key).U8(x).U8(y).Raw(ItemsTest::WriteItem(item)));
        }
        // Message 12 again, as at each area entered, with these records.
        void Records(const std::vector<Record>& records)
        {
            // The message names the player by id and carries the record count as 16 bits ahead of
            // the records, so the player has to be added first.
            Peers::InstanceWriter w(12);
            w.U32(player->GetId()).U16(static_cast<std::uint16_t>(records.size()));
            for (const Record& r : records)
                w.U32(r.inventory).U32(r.colour).String(r.name).U16(r.position).U8(r.removeOnly).U8(r.hidden).U8(r.customisable);
            Deliver(w.String(L"").U32(0).U8(0).U8(0));
        }
        void Frame() { ui->Update(16); }
        void Message(std::uint32_t message, FloatPoint at)
        {
            // Coordinates lose their fraction here, so a point at 10.5 arrives as pixel 10.
            ui->HandleWindowMessage(nullptr, message, 0, Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
        }
        void Move(FloatPoint at)
        {
            Message(Platform::Message::kMouseMove, at);
            Frame();
        }
        // The move and its frame come before the press, so the UI already knows what lies under
        // the pointer; press and release then both arrive before the next update.
        void Click(FloatPoint at)
        {
            Move(at);
            Message(Platform::Message::kLeftButtonDown, at);
            Message(Platform::Message::kLeftButtonUp, at);
            Frame();
        }
        static FloatPoint Middle(const UI::Controls::Element& e)
        {
            const auto r = e.GetScreenRect();
            return {r.left + r.Width() * 0.5f, r.top + r.Height() * 0.5f};
        }
        // Reduces each request to its id and numbers so that a whole exchange compares with one
        // literal. Taking the requests empties the list, so every call reports only what was sent
        // since the last one.
        SentList Sends()
        {
            SentList out;
            for (const auto& request : Requests())
                out.emplace_back(request.id, request.numbers);
            return out;
        }
        // Lets the session's clock pass the request interval and its update run.
        SentList SendsAfterAWhile()
        {
            clock += 1000;
            Deliver(Peers::InstanceWriter(111).U16(1));
            return Sends();
        }
        MicrotransactionPanel& Panel() { return *game->GetMicrotransactionPanel(); }
        UI::Controls::Standard::TabContainer& Tabs() { return *Panel().GetTabs(); }
        void Open()
        {
            game->ShowPanel(&Panel(), false);
            Frame();
        }
        std::vector<std::wstring> Titles()
        {
            std::vector<std::wstring> titles;
            for (const auto& tab : Tabs().tabs)
                titles.push_back(tab.button->GetLabel().GetText());
            return titles;
        }
        // Runs parallel to Titles: the same index in both lists is the same tab, once by record
        // number and once by caption.
        std::vector<std::uint16_t> RecordsShown()
        {
            std::vector<std::uint16_t> shown;
            for (const auto& record : Panel().GetRecords())
                shown.push_back(record.record);
            return shown;
        }
        // Gives an empty string when slot 1 holds no advanced label, so a missing tip fails the
        // comparison and doesn't crash the test.
        std::wstring ReclaimTip()
        {
            auto* tip = dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(Panel().GetReclaimButton()->GetAttachedControl(1));
            return tip != nullptr ? tip->GetText() : std::wstring();
        }
        // Raises the event directly, with no mouse message, so it works while the panel is hidden
        // and the click itself cannot be taken by the cursor's reclaim mode.
        void PressReclaim() { Panel().GetReclaimButton()->Click.Raise(Panel().GetReclaimButton()); }
        CursorItemFrame& Cursor() { return *game->GetCursorItemFrame(); }
        const UI::Controls::InGame::ChatWindow& Chat() { return *game->GetChatWindow(); }

        // Declared ahead of game, which is built on it: members are destroyed in reverse order, so
        // the settings outlive the UI even without the explicit reset.
        UI::Controls::InGame::InGameSettingsStore settings;
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        UI::Controls::InGame::WebPageOpener previousOpener;
        std::wstring previousHost;
        std::vector<std::wstring> opened;
        Game::GameObject* player = nullptr;
        std::unique_ptr<InGameUI> game;
    };

    TEST_F(MicrotransactionTest, OnlyTheHiddenTabsShowInTheirOrderWithTheirGrids)
    {
        EXPECT_EQ(Titles(), (std::vector<std::wstring>{L"Pets", L"Armour (Remove-only)", L"Effects"})) << "by position, the stash's own left out";
        // Position decides the order, not the record number: Pets is record 3 at position 0,
        // Armour record 2 at 1, Effects record 1 at 2. Main shares position 0 but is not hidden,
        // so it has no tab.
        EXPECT_EQ(RecordsShown(), (std::vector<std::uint16_t>{3, 2, 1}));
        for (const auto& tab : Tabs().tabs)
        {
            EXPECT_EQ(tab.button->colour, MicrotransactionPanel::kTabColour);
            EXPECT_EQ(tab.page->GetBorderImages(), nullptr);
            EXPECT_EQ(tab.page->GetBackground(), nullptr);
        }
        EXPECT_EQ(Tabs().tabs[1].button->GetForegroundColour(), kTextColour) << "the record's text colour";

        // Only the loaded tab has its grid, 46 down its page.
        const auto& records = Panel().GetRecords();
        ASSERT_NE(records[1].grid, nullptr);
        EXPECT_EQ(records[1].grid->GetInventoryId(), kArmourTabId);
        EXPECT_EQ(records[1].grid->GetPosition().y, 46.0f);
        EXPECT_EQ(records[0].grid, nullptr);
        // A tab without contents has a completely empty page; its grid is made only when an
        // inventory is assigned.
        EXPECT_EQ(Tabs().tabs[0].page->children.Size(), 0u);

        // The pages start at y = 265 whatever the strip's height.
        const float strip = Tabs().buttonsContainer->GetHeight();
        // Checked first because with a strip of zero height the two expectations below would hold
        // even for a panel that ignored the strip.
        EXPECT_GT(strip, 0.0f);
        // With a strip 48 high the container starts at 217 and is 874 tall: the pages begin at 217
        // + 48 = 265 and end at 1091, the same as for any other strip.
        EXPECT_EQ(Tabs().GetPosition(), (FloatPoint{103.0f, 265.0f - strip}));
        EXPECT_EQ(Tabs().GetSize(), (UI::FloatSize{780.0f, 826.0f + strip}));
        // Buttons show their capitals in lower case.
        EXPECT_EQ(Panel().GetShopButton()->GetText(), L"online shop");
        EXPECT_EQ(Panel().GetReclaimButton()->GetText(), L"reclaim effect");
        EXPECT_EQ(Panel().GetKind(), UI::Controls::InGame::InGamePanel::kLeftSide);

        // Without a session there are no tabs.
        game->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(Tabs().GetTabCount(), 0u);
        EXPECT_TRUE(Panel().GetRecords().empty());
    }

    TEST_F(MicrotransactionTest, AnUnloadedTabIsAskedForOnlyWhileThePanelIsShown)
    {
        EXPECT_TRUE(SendsAfterAWhile().empty()) << "hidden: nothing asked";
        Open();
        // The first tab, Pets, is selected without any click, and the request carries its record
        // number 3, not its place 0 in the strip.
        EXPECT_EQ(SendsAfterAWhile(), (SentList{{86, {3}}})) << "shown: the selected tab's record asked for";
        // SelectTab takes the place in the strip: 1 is Armour (record 2, loaded) and 2 is Effects
        // (record 1, not loaded).
        Tabs().SelectTab(1);
        EXPECT_TRUE(SendsAfterAWhile().empty()) << "a tab with contents is not asked for";
        Tabs().SelectTab(2);
        EXPECT_EQ(SendsAfterAWhile(), (SentList{{86, {1}}}));

        // Its contents arrive: the grid is made on its page, and an inventory the player lacks
        // gives an empty grid and one warning.
        Inventory(61, Type::MainInventory, 13, 12, 12);
        Deliver(Peers::InstanceWriter(87).U16(1).U32(61));
        ASSERT_NE(Panel().GetRecords()[2].grid, nullptr);
        EXPECT_EQ(Panel().GetRecords()[2].grid->GetInventoryId(), 61u);
        EXPECT_EQ(Tabs().tabs[2].page->children.Size(), 1u);
        // Created only here, so it counts nothing logged while the good inventory was assigned.
        HudTest::WarningLog warnings;
        Deliver(Peers::InstanceWriter(87).U16(3).U32(999));
        ASSERT_NE(Panel().GetRecords()[0].grid, nullptr);
        EXPECT_EQ(Panel().GetRecords()[0].grid->GetInventory(), nullptr);
        EXPECT_EQ(warnings.lines.size(), 1u);
        // A tab of the stash's own is none of this panel's.
        Deliver(Peers::InstanceWriter(87).U16(0).U32(61));
        // Record 0 is not hidden, so the assignment neither adds a tab nor disturbs the three that
        // are there.
        EXPECT_EQ(Panel().GetRecords().size(), 3u);
    }

    TEST_F(MicrotransactionTest, DraggingATabTellsTheServerEveryPlaceThatChanged)
    {
        Open();
        // Takes away the request for the selected tab's contents, leaving only the reordering
        // messages for the check at the end.
        SendsAfterAWhile();
        Move(Middle(*Tabs().tabs[0].button));
        Message(Platform::Message::kLeftButtonDown, Middle(*Tabs().tabs[0].button));
        const auto far = Tabs().tabs[2].button->GetScreenRect();
        // Two pixels inside the right edge of the last tab, far enough for the dragged tab to pass
        // both neighbours.
        Move({far.right - 2.0f, far.top + 5.0f});
        Frame();
        Message(Platform::Message::kLeftButtonUp, {far.right - 2.0f, far.top + 5.0f});
        Frame();
        EXPECT_EQ(RecordsShown(), (std::vector<std::uint16_t>{2, 1, 3}));
        // The strip starts as 3, 2, 1. Passing the first neighbour gives 2, 3, 1, so record 2 goes
        // to place 0 and record 3 to 1. Passing the second gives 2, 1, 3: record 1 goes to 1 and
        // record 3 to 2, while record 2 is already in place and is not sent again.
        EXPECT_EQ(Sends(), (SentList{{91, {2, 0}}, {91, {3, 1}}, {91, {1, 1}}, {91, {3, 2}}})) << "each swap: every tab out of its place";
        const auto& records = session->GetStashTabs();
        EXPECT_EQ((std::array<std::uint16_t, 4>{records[0].position, records[1].position, records[2].position, records[3].position}),
                  (std::array<std::uint16_t, 4>{0, 1, 0, 2})) << "the stash's own record keeps its place";
    }

    TEST_F(MicrotransactionTest, TheShopButtonOpensTheShopPage)
    {
        Panel().GetShopButton()->Click.Raise(Panel().GetShopButton());
        EXPECT_EQ(opened, (std::vector<std::wstring>{L"https://www.shop-host.test/shop/"}));

        // Nowhere to open it: a warning, nothing else.
        HudTest::WarningLog warnings;
        const auto recorder = UI::Controls::InGame::SetWebPageOpener({});
        Panel().GetShopButton()->Click.Raise(Panel().GetShopButton());
        // The recorder goes back before the host is changed, so the next press is not refused
        // merely for lack of an opener.
        UI::Controls::InGame::SetWebPageOpener(recorder);
        EXPECT_EQ(warnings.lines.size(), 1u);
        UI::Controls::InGame::SetWebHost(L"");
        Panel().GetShopButton()->Click.Raise(Panel().GetShopButton());
        // Still only the address from the first press: neither refused press reached the recorder.
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(warnings.lines.size(), 2u);
    }

    TEST_F(MicrotransactionTest, TheReclaimButtonEntersAndLeavesReclaimMode)
    {
        EXPECT_EQ(ReclaimTip(), L"Reclaim a cosmetic effect from an item (click on this button then click on the item)");
        PressReclaim();
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kReclaim);
        EXPECT_EQ(ChatTesting::LastText(Chat()),
                  L"Click on an item to reclaim a cosmetic effect from it. This will move the effect back to your microtransaction stash.");
        EXPECT_EQ(ChatTesting::LastChannel(Chat()), 1);
        EXPECT_EQ(Panel().GetReclaimButton()->GetText(), L"cancel reclaim");
        EXPECT_EQ(ReclaimTip(), L"Cancel cosmetic effect reclamation (escape)");
        const std::size_t lines = ChatTesting::LineCount(Chat());
        PressReclaim();
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing);
        EXPECT_EQ(Panel().GetReclaimButton()->GetText(), L"reclaim effect");
        EXPECT_EQ(ChatTesting::LineCount(Chat()), lines) << "leaving says nothing";

        // With an item held: only the notice.
        auto ring = items.Make(ItemsTest::kRing);
        // The ring has to be in the main inventory under key 40 before the cursor can be given it
        // by that key.
        Add(kMainId, 40, *ring, 0, 0);
        Cursor().SetItem(kMainId, CursorItemFrame::kLocalSelection, true, 40, -1);
        PressReclaim();
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kLocalSelection);
        EXPECT_EQ(ChatTesting::LastText(Chat()), L"You must empty your cursor before you can enter reclaim mode.");
        EXPECT_EQ(Panel().GetReclaimButton()->GetText(), L"reclaim effect");
        // Empties the cursor again; otherwise the next press would only repeat the notice.
        Cursor().SetItem(0, CursorItemFrame::kNothing, true, 0, -1);

        // The mode ends with the one reclaim it allows, and the button follows the cursor.
        auto effected = items.Make(ItemsTest::kRing);
        const std::array<std::uint32_t, 1> effect{9000};
        effected->GetComponent<Items::Base>()->SetEffectsFromKeys(effect);
        Add(kArmourTabId, 41, *effected, 0, 0);
        Tabs().SelectTab(1);
        // The panel must be shown and laid out by a frame now, because the reclaim below is a real
        // click at a screen position.
        Open();
        Requests();
        PressReclaim();
        const auto cell = Panel().GetRecords()[1].grid->GetScreenRect();
        // Measured from the grid's top left corner, this point falls on the ring placed at cell 0,
        // 0. The click has to go through the cursor, since it is the cursor that sends the reclaim
        // and then leaves the mode.
        Click({cell.left + 39.0f, cell.top + 39.0f});
        EXPECT_EQ(Sends(), (SentList{{110, {kArmourTabId, 41}}}));
        EXPECT_EQ(Cursor().GetKind(), CursorItemFrame::kNothing);
        EXPECT_EQ(Panel().GetReclaimButton()->GetText(), L"reclaim effect");

        // Without a session the button does nothing.
        game->SetSession(nullptr, nullptr, nullptr);
        const std::size_t before = ChatTesting::LineCount(Chat());
        PressReclaim();
        EXPECT_EQ(ChatTesting::LineCount(Chat()), before);
    }
}
