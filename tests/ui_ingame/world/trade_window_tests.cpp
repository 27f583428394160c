// Trades under the in-game UI bound to a session on the loopback peer: the trade window's tabs and
// their panels' accept rules, the vendor's sell panel and the box that waits for an answer to a
// request, each fed the server's trade records (76) and ends (77) and checked by what it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chat_test_support.h"
#include "game/components/player.h"
#include "game_test_support.h"
#include "hud_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "sample_trade.h"
#include "items/inventory_type.h"
#include "platform/input/window_messages.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/items/item_icon.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/dialogs/waiting_for_trade_window.h"
#include "utility/string_conversion.h"

namespace TradeWindowTests
{
    using UI::FloatPoint;
    using UI::Controls::InGame::InGameUI;
    using UI::Controls::InGame::SellPanel;
    using UI::Controls::InGame::TradePanel;
    using UI::Controls::InGame::TradeWindow;
    using UI::Controls::InGame::WaitingForTradeWindow;
    using Type = Items::InventoryType;
    using SentList = std::vector<std::pair<int, std::vector<std::uint64_t>>>;

    constexpr std::uint32_t kMainId = 1, kOwnOffer = 40, kOtherOffer = 41;
    constexpr std::uint32_t kOpen = 0x13, kLocalAccepted = 0x17, kBothAccepted = 0x1F, kNoRoom = 0x03;
    const std::wstring kRemoveItem = L"Audio/Sound Effects/UI/Trade/RemoveItem.ogg";
    const std::wstring kAcceptTrade = L"Audio/Sound Effects/UI/Trade/AcceptTrade.ogg";
    const std::wstring kSuccessfulTrade = L"Audio/Sound Effects/UI/Trade/SuccessfulTrade.ogg";
    const std::wstring kCancelTrade = L"Audio/Sound Effects/UI/Trade/CancelTrade.ogg";
    // The "12x5" border pieces: left, right, top, bottom.
    constexpr float kBorderLeft = 14.0f, kBorderRight = 16.0f, kBorderTop = 12.0f, kBorderBottom = 18.0f;

    struct TradeTest : HudTest::ItemHudFixture
    {
        TradeTest()
        {
            previousSettings = UI::Controls::InGame::SetInGameSettings(&settings);
            AddLocalPlayer();
            Inventory(0, kMainId, 12, 5);
            Inventory(1, kOwnOffer, 12, 5);
            Inventory(1, kOtherOffer, 12, 5);
            DefineImage(L"Art/2DArt/UIImages/Borders/12x5_InventoryBorderLeft", static_cast<std::uint32_t>(kBorderLeft), 390);
            DefineImage(L"Art/2DArt/UIImages/Borders/12x5_InventoryBorderRight", static_cast<std::uint32_t>(kBorderRight), 390);
            DefineImage(L"Art/2DArt/UIImages/Borders/12x5_InventoryBorderTop", 936, static_cast<std::uint32_t>(kBorderTop));
            DefineImage(L"Art/2DArt/UIImages/Borders/12x5_InventoryBorderBottom", 936, static_cast<std::uint32_t>(kBorderBottom));
            for (const wchar_t* piece : {L"TopLeft", L"Top", L"TopRight", L"Left", L"Right", L"BottomLeft", L"Bottom", L"BottomRight"})
                DefineImage(std::wstring(L"Art/2DArt/UIImages/Borders/TradeInventoryGlow") + piece, 24, 24);
            DefineImage(L"Art/2DArt/UIImages/Buttons/CloseButtonNormal", 40, 40);
            DefineImage(L"Art/2DArt/UIImages/TabLabelMiddle", 32, 48);
            UI::Controls::AddStyleNumber(L"$buttonHeight", 48.0f);
            game = std::make_unique<InGameUI>(Top(), settings);
            game->stateHooks.openTradeId = [] { return -1; };
            game->SetSession(session.get(), &world, nullptr);
            Frame();
            Requests();
        }
        ~TradeTest() override
        {
            if (game)
                game->SetSession(nullptr, nullptr, nullptr);
            game.reset();
            UI::Controls::InGame::SetInGameSettings(previousSettings);
        }

        void Inventory(std::uint8_t set, std::uint32_t id, std::uint8_t w, std::uint8_t h)
        {
            Deliver(Peers::InstanceWriter(83).U8(set).U32(id).U8(static_cast<std::uint8_t>(Type::MainInventory)).U8(0).U8(w).U8(h).U8(0).U8(0).U8(0)
                        .U32(0).U8(0).U8(0));
        }
        // Message 76: a trade record; 77: a trade's end.
        void Trade(std::uint32_t id, std::uint32_t flags, const std::wstring& name, std::uint32_t own = kOwnOffer, std::uint32_t other = kOtherOffer)
        {
            Deliver(Peers::InstanceWriter(76).U32(id).U32(own).U32(other)
                        .Raw(std::vector<std::uint8_t>{static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(flags >> 8),
                                                       static_cast<std::uint8_t>(flags >> 16), static_cast<std::uint8_t>(flags >> 24)})
                        .String(name));
        }
        void End(std::uint32_t id, std::uint8_t completed) { Deliver(Peers::InstanceWriter(77).U32(id).U8(completed)); }
        // The server moving an item into or out of an offer (the other set).
        void Offer(std::uint32_t inventory, std::uint32_t key, std::uint8_t x, std::uint8_t y)
        {
            Deliver(Peers::InstanceWriter(82).U8(1).U32(inventory).U32(Revision(inventory) + 1).U32(0).U32(1).U32(key).U8(x).U8(y)
                        .Raw(ItemsTest::WriteItem(*items.Make(ItemsTest::kRing))));
        }
        void Withdraw(std::uint32_t inventory, std::uint32_t key)
        {
            Deliver(Peers::InstanceWriter(82).U8(1).U32(inventory).U32(Revision(inventory) + 1).U32(1).U32(key).U32(0));
        }
        std::uint32_t Revision(std::uint32_t inventory) { return session->GetOtherInventories().GetInventory(inventory)->GetRevision(); }
        void Frame(std::uint32_t milliseconds = 16) { ui->Update(milliseconds); }
        void Move(FloatPoint at)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                    Platform::MakePointParam(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y)));
            Frame();
        }
        static FloatPoint Middle(const UI::Controls::Element& e)
        {
            const auto r = e.GetScreenRect();
            return {r.left + r.Width() * 0.5f, r.top + r.Height() * 0.5f};
        }
        static void Press(UI::Controls::Standard::ButtonBase& button) { button.Click.Raise(&button); }
        static void Escape(UI::Controls::Element& window)
        {
            UI::Controls::KeyEventArgs args;
            args.key = 27;
            window.OnKeyDown(args);
        }
        SentList Sends()
        {
            SentList out;
            for (const auto& request : Requests())
                out.emplace_back(request.id, request.numbers);
            return out;
        }
        std::vector<std::wstring> SoundsSince(std::size_t before) const
        {
            return {sounds.begin() + static_cast<std::ptrdiff_t>(std::min(before, sounds.size())), sounds.end()};
        }
        // How often one sound played since (items arriving play their own drop sounds too).
        std::ptrdiff_t PlayedSince(std::size_t before, const std::wstring& sound) const
        {
            const auto since = SoundsSince(before);
            return std::count(since.begin(), since.end(), sound);
        }
        TradeWindow& Window() { return *game->GetTradeWindow(); }
        TradePanel& Panel(std::uint32_t id)
        {
            TradePanel* panel = Window().FindPanel(id);
            if (panel == nullptr)
                throw std::runtime_error("no panel for trade " + std::to_string(id));
            return *panel;
        }
        std::vector<std::wstring> TabTitles()
        {
            std::vector<std::wstring> titles;
            for (const auto& tab : Window().GetTabs().tabs)
                titles.push_back(tab.name);
            return titles;
        }
        // The Accept button's state: its text (the button shows capitals in lower case), whether
        // it is enabled, and the message beside it.
        struct AcceptState
        {
            std::wstring text;
            bool enabled;
            std::wstring message;
            bool operator==(const AcceptState&) const = default;
        };
        static AcceptState StateOf(const TradePanel& panel)
        {
            return {panel.GetAcceptButton().GetText(), panel.GetAcceptButton().IsEnabled(), panel.GetMessageLabel().GetText()};
        }

        UI::Controls::InGame::InGameSettingsStore settings;
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        std::unique_ptr<InGameUI> game;
    };

    void PrintTo(const TradeTest::AcceptState& s, std::ostream* out)
    {
        *out << Utility::ToNarrowString(s.text) << (s.enabled ? " enabled" : " disabled") << " \"" << Utility::ToNarrowString(s.message) << "\"";
    }

    TEST_F(TradeTest, ATradeGetsATabWithTheOffersLaidOutAboveTheButtons)
    {
        Trade(7, kOpen, L"Ann");
        EXPECT_TRUE(Window().IsVisible()) << "both agreed: the in-game UI shows the window";
        EXPECT_EQ(Window().GetTitleLabel()->GetText(), L"Trade");
        EXPECT_EQ(TabTitles(), (std::vector<std::wstring>{L"Ann"}));
        EXPECT_EQ(Window().GetTradeInFocus(), 7);
        EXPECT_TRUE(Sends().empty()) << "a trade's first tab is not agreed to again";

        TradePanel& panel = Panel(7);
        EXPECT_EQ(panel.GetOtherLabel().GetText(), L"Ann's Offer");
        EXPECT_EQ(panel.GetOwnLabel().GetText(), L"Your Offer");
        EXPECT_EQ(panel.GetOwnGrid().GetHintLabel().GetText(), L"Place items you want to trade here");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", true, L""})) << "a new panel applies no rule yet";
        EXPECT_EQ(panel.GetCancelButton().GetText(), L"cancel");
        EXPECT_FALSE(panel.GetOwnGrid().IsHighlightForced());
        EXPECT_FALSE(panel.GetOtherGrid().IsHighlightForced());
        EXPECT_EQ(panel.GetOtherGrid().GetGlowOffset(), -24.0f);

        // Labels, grids inside their borders, and the row of buttons.
        const auto& other = panel.GetOtherGrid();
        const auto& own = panel.GetOwnGrid();
        const float labelHeight = panel.GetOtherLabel().GetHeight();
        EXPECT_EQ(other.GetPosition(), (FloatPoint{kBorderLeft, labelHeight + kBorderTop + 5.0f}));
        const float ownLabelY = other.GetPosition().y + other.GetHeight() + kBorderBottom + 33.0f;
        EXPECT_EQ(panel.GetOwnLabel().GetPosition(), (FloatPoint{0.0f, ownLabelY}));
        EXPECT_EQ(own.GetPosition(), (FloatPoint{kBorderLeft, ownLabelY + panel.GetOwnLabel().GetHeight() + kBorderTop + 5.0f}));
        const float rowY = own.GetPosition().y + own.GetHeight() + kBorderBottom + 10.0f;
        EXPECT_EQ(panel.GetAcceptButton().GetPosition(), (FloatPoint{0.0f, rowY}));
        EXPECT_EQ(panel.GetAcceptButton().GetSize(), (UI::FloatSize{215.0f, 48.0f}));
        EXPECT_EQ(panel.GetCancelButton().GetPosition().y, rowY);
        EXPECT_EQ(panel.GetCancelButton().GetPosition().x + 215.0f, panel.GetWidth()) << "on the right edge";
        EXPECT_EQ(panel.GetSize(), (UI::FloatSize{kBorderLeft + 936.0f + kBorderRight, rowY + 48.0f}));
        EXPECT_EQ(Window().GetTabs().GetWidth(), panel.GetWidth() + 36.0f);
        EXPECT_EQ(Window().GetSize(),
                  (UI::FloatSize{Window().GetTabs().GetWidth(), Window().GetTabs().GetPosition().y + Window().GetTabs().GetHeight()}));
    }

    TEST_F(TradeTest, AcceptFollowsTheFlagsRoomAndOffers)
    {
        Trade(7, kOpen, L"Ann");
        TradePanel& panel = Panel(7);
        Trade(7, kOpen, L"Ann");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", false, L""})) << "both offers empty";
        Trade(7, kNoRoom, L"Ann");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", false, L"Not enough space to accept this trade"}));

        // An own item makes Accept available; it sends the other offer's revision back.
        Deliver(Peers::InstanceWriter(82).U8(1).U32(kOwnOffer).U32(Revision(kOwnOffer) + 1).U32(0).U32(1).U32(30).U8(0).U8(0)
                    .Raw(ItemsTest::WriteItem(*items.Make(ItemsTest::kRing))));
        Trade(7, kOpen, L"Ann");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", true, L""}));
        EXPECT_FALSE(panel.GetOwnGrid().GetHintLabel().IsVisible());
        Requests();
        Press(panel.GetAcceptButton());
        EXPECT_EQ(Sends(), (SentList{{74, {Revision(kOtherOffer)}}}));

        const std::size_t before = sounds.size();
        Trade(7, kLocalAccepted, L"Ann");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"cancel accept", true, L""}));
        EXPECT_TRUE(panel.GetOwnGrid().IsHighlightForced()) << "our side glows once we accepted";
        EXPECT_EQ(panel.GetOwnGrid().GetSlotHighlightColour(), TradePanel::kAcceptGlowColour);
        EXPECT_FALSE(panel.GetOtherGrid().IsHighlightForced());
        Press(panel.GetAcceptButton());
        EXPECT_EQ(Sends(), (SentList{{75, {0}}}));

        Trade(7, kBothAccepted, L"Ann");
        Trade(7, kBothAccepted, L"Ann");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accepted!", false, L""}));
        EXPECT_TRUE(panel.GetOtherGrid().IsHighlightForced());
        EXPECT_EQ(SoundsSince(before), (std::vector<std::wstring>{kAcceptTrade})) << "once, when the other accepted";
        Press(panel.GetAcceptButton());
        EXPECT_TRUE(Sends().empty());

        Press(panel.GetCancelButton());
        EXPECT_EQ(Sends(), (SentList{{71, {7}}}));
    }

    TEST_F(TradeTest, AChangeOfTheOtherOfferLocksAcceptAndEveryItemMustBeLookedAt)
    {
        Trade(7, kOpen, L"Ann");
        TradePanel& panel = Panel(7);
        Frame();
        const std::size_t before = sounds.size();
        Offer(kOtherOffer, 60, 0, 0);
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept (2)", false, L""}));
        EXPECT_TRUE(panel.GetOtherGrid().IsHighlightForced());
        EXPECT_EQ(panel.GetOtherGrid().GetSlotHighlightColour(), 0x00BA0000u) << "red";
        EXPECT_EQ(PlayedSince(before, kRemoveItem), 1);
        Frame(1100);
        EXPECT_EQ(StateOf(panel).text, L"accept (1)");
        Frame(1000);
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", false, L"Mouse over each item to enable accept"}));
        EXPECT_FALSE(panel.GetOtherGrid().IsHighlightForced()) << "the lock's end clears the red glow";

        // Looked at: Accept becomes available.
        UI::Controls::ItemControls::ItemIcon* icon = panel.GetOtherGrid().FindIcon(60);
        ASSERT_NE(icon, nullptr);
        EXPECT_FALSE(icon->IsSeen());
        const FloatPoint first = Middle(*icon);
        Move(first);
        EXPECT_TRUE(icon->IsSeen());
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", true, L""}));

        // A second item, arriving under the resting pointer, still needs the pointer moved onto it.
        const FloatPoint second{first.x + 78.0f, first.y};
        Move(second);
        Offer(kOtherOffer, 61, 1, 0);
        Frame(2100);
        ASSERT_NE(panel.GetOtherGrid().FindIcon(61), nullptr);
        EXPECT_FALSE(panel.GetOtherGrid().FindIcon(61)->IsSeen());
        EXPECT_EQ(StateOf(panel).message, L"Mouse over each item to enable accept");
        // Taking one away locks again, and a removed item no longer counts as looked at; looking
        // at the other item meanwhile does not end the lock early.
        Withdraw(kOtherOffer, 60);
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept (2)", false, L""}));
        EXPECT_EQ(panel.GetOtherGrid().GetSeenCount(), 0u);
        Move(first);
        Move(second);
        EXPECT_EQ(panel.GetOtherGrid().GetSeenCount(), 1u);
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept (2)", false, L""}));
        Trade(7, kOpen, L"Ann");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept (2)", false, L""})) << "nor does a record";
        EXPECT_TRUE(panel.GetOtherGrid().IsHighlightForced());
        Frame(2100);
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", true, L""}));

        // Without room the rule on room comes first, whatever was looked at.
        Trade(7, kNoRoom, L"Ann");
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", false, L"Not enough space to accept this trade"}));
    }

    TEST_F(TradeTest, TabsSelectAgreeCloseAndEndOnlyTheirOwnTrade)
    {
        Trade(7, kOpen, L"Ann");
        Trade(8, 0x02, L"Bob");
        Trade(9, 0x02, L"Cy");
        EXPECT_EQ(TabTitles(), (std::vector<std::wstring>{L"Ann", L"Bob", L"Cy"}));
        EXPECT_EQ(Window().GetTradeInFocus(), 7) << "requests of others do not take the focus";
        EXPECT_TRUE(Sends().empty());

        // Choosing a pending request's tab agrees to it.
        Window().GetTabs().SelectTab(2);
        EXPECT_EQ(Sends(), (SentList{{70, {9}}}));
        Window().GetTabs().SelectTab(0);
        EXPECT_EQ(Sends(), (SentList{{70, {7}}}));

        // The close button cancels the trade in focus only; Escape hides and sends nothing.
        Press(*Window().GetCloseButton());
        EXPECT_EQ(Sends(), (SentList{{71, {7}}}));
        EXPECT_TRUE(Window().IsVisible()) << "the server's end hides it";
        Escape(Window());
        EXPECT_FALSE(Window().IsVisible());
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(Window().GetTradeCount(), 3u);

        // The selected trade completes: its tab goes and the neighbour now selected is not agreed to.
        std::size_t before = sounds.size();
        End(7, 1);
        EXPECT_EQ(TabTitles(), (std::vector<std::wstring>{L"Bob", L"Cy"}));
        EXPECT_EQ(Window().GetTabs().selectedIndex, 0);
        EXPECT_EQ(Window().GetTradeInFocus(), -1);
        EXPECT_TRUE(Sends().empty());
        EXPECT_EQ(SoundsSince(before), (std::vector<std::wstring>{kSuccessfulTrade}));

        before = sounds.size();
        End(9, 0);
        End(1234, 0);
        End(0, 0);
        EXPECT_EQ(TabTitles(), (std::vector<std::wstring>{L"Bob"}));
        EXPECT_EQ(SoundsSince(before), (std::vector<std::wstring>{kCancelTrade})) << "an unlisted trade's end does nothing";
        EXPECT_TRUE(Sends().empty());

        // A new session starts with no trades.
        game->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(Window().GetTradeCount(), 0u);
        EXPECT_EQ(Window().GetTradeInFocus(), -1);
        Press(*Window().GetCloseButton());
    }

    TEST_F(TradeTest, HostileRecordsNeitherCrashNorGrowTheWindowWithoutBound)
    {
        HudTest::WarningLog warnings;
        for (std::uint32_t id = 100; id < 133; ++id)
            Trade(id, 0x02, L"P" + std::to_wstring(id));
        EXPECT_EQ(Window().GetTradeCount(), TradeWindow::kMaxTrades);
        EXPECT_EQ(warnings.lines.size(), 1u);
        // A trade whose offers name inventories the server has not sent: the panel takes them up
        // once a later record finds them.
        Trade(132, 0x02, L"P132");
        EXPECT_EQ(warnings.lines.size(), 1u) << "one warning for each trade refused";
        Trade(200, kOpen, L"Late", 70, 71);
        EXPECT_EQ(Window().GetTradeCount(), TradeWindow::kMaxTrades) << "the 33rd trade gets no tab";
        End(100, 0);
        Trade(200, kOpen, L"Late", 70, 71);
        TradePanel& late = Panel(200);
        Inventory(1, 70, 12, 5);
        Inventory(1, 71, 12, 5);
        Trade(200, kOpen, L"Late", 70, 71);
        Offer(71, 5, 0, 0);
        EXPECT_EQ(StateOf(late), (AcceptState{L"accept (2)", false, L""})) << "listening to the offer that came late";
        // Ids at the ends of 32 bits are trades like any other.
        Trade(0xFFFFFFFFu, kOpen, L"Max");
        EXPECT_EQ(Window().GetTradeCount(), TradeWindow::kMaxTrades);
        End(200, 0);
        Trade(0xFFFFFFFFu, kOpen, L"Max");
        EXPECT_EQ(Window().GetTradeInFocus(), 0xFFFFFFFFll);
        Requests();
        Press(*Window().GetCloseButton());
        EXPECT_EQ(Sends(), (SentList{{71, {0xFFFFFFFFu}}}));
    }

    TEST_F(TradeTest, TheSamplePeersAnnTakesARequestAndTradesAsThePlayerDoes)
    {
        Peers::SampleTrade ann;
        // What the peer answers to the client's requests, as the login peer program sends it (Ann's
        // blade is of the sample content's types, which this world lacks: her offer stays empty).
        const auto answer = [&] {
            for (const auto& request : Requests())
                for (const auto& message : ann.Answer(request))
                    if (message.front() != 82)
                        Deliver(message);
        };
        session->SendTradeRequest(ann.objectId);
        answer();
        EXPECT_FALSE(game->GetWaitingForTradeWindow()->IsVisible()) << "shown for the request, gone once Ann agreed";
        EXPECT_TRUE(Window().IsVisible());
        EXPECT_EQ(TabTitles(), (std::vector<std::wstring>{L"Ann"}));
        TradePanel& panel = Panel(1);
        EXPECT_EQ(panel.GetOtherLabel().GetText(), L"Ann's Offer");
        Offer(Peers::kSampleTradeInventories[0], 30, 0, 0);
        EXPECT_EQ(StateOf(panel), (AcceptState{L"accept", true, L""}));

        // Accepted: Ann accepts too and the trade completes.
        std::size_t before = sounds.size();
        Press(panel.GetAcceptButton());
        answer();
        EXPECT_EQ(SoundsSince(before), (std::vector<std::wstring>{kAcceptTrade, kSuccessfulTrade}));
        EXPECT_EQ(Window().GetTradeCount(), 0u);
        EXPECT_FALSE(Window().IsVisible());

        // A second trade cancelled by the close button; then the vendor's sale, closed the same way.
        session->SendTradeRequest(ann.objectId);
        answer();
        ASSERT_NE(Window().FindPanel(2), nullptr);
        before = sounds.size();
        Press(*Window().GetCloseButton());
        answer();
        EXPECT_EQ(SoundsSince(before), (std::vector<std::wstring>{kCancelTrade}));
        EXPECT_EQ(Window().GetTradeCount(), 0u);
        for (const auto& message : ann.SellOffer())
            Deliver(message);
        SellPanel& sell = *game->GetSellPanel();
        EXPECT_TRUE(sell.IsVisible());
        ASSERT_NE(sell.GetTradePanel(), nullptr);
        EXPECT_EQ(sell.GetTradePanel()->GetRecord().flags, 0x13u);
        Press(*sell.GetCloseButton());
        answer();
        EXPECT_FALSE(sell.IsVisible());
        EXPECT_EQ(sell.GetTradePanel(), nullptr);
    }

    TEST_F(TradeTest, TheSellPanelShowsTheVendorTradeInThePlainPanel)
    {
        SellPanel& sell = *game->GetSellPanel();
        EXPECT_EQ(sell.GetTitleLabel()->GetText(), L"Sell");
        EXPECT_EQ(sell.GetTradePanel(), nullptr);
        Trade(0, kOpen, L"");
        EXPECT_TRUE(sell.IsVisible());
        ASSERT_NE(sell.GetTradePanel(), nullptr);
        TradePanel* panel = sell.GetTradePanel();
        EXPECT_EQ(panel->GetOwnGrid().GetHintLabel().GetText(), L"Place your items here to offer them to the vendor");
        EXPECT_EQ(panel->GetPosition().x, 0.0f) << "centred in a window as wide as it";
        EXPECT_EQ(sell.GetWidth(), panel->GetWidth());
        EXPECT_EQ(sell.GetHeight(), panel->GetPosition().y + panel->GetHeight());

        // The vendor's side fills: no lock, no glow, no rule on looking.
        const std::size_t before = sounds.size();
        Offer(kOtherOffer, 60, 0, 0);
        EXPECT_EQ(StateOf(*panel), (AcceptState{L"accept", true, L""}));
        EXPECT_FALSE(panel->GetOtherGrid().IsHighlightForced());
        Trade(0, kLocalAccepted | 0x08, L"");
        EXPECT_FALSE(panel->GetOwnGrid().IsHighlightForced());
        for (const std::wstring& sound : {kRemoveItem, kAcceptTrade})
            EXPECT_EQ(PlayedSince(before, sound), 0);
        EXPECT_EQ(sell.GetTradePanel(), panel) << "a second record updates the same panel";

        // Player trades are not the sell panel's.
        Trade(5, kOpen, L"Ann");
        End(5, 0);
        EXPECT_EQ(sell.GetTradePanel(), panel);
        Requests();
        Press(*sell.GetCloseButton());
        Press(*sell.GetCloseButton());
        EXPECT_EQ(Sends(), (SentList{{71, {0}}, {71, {0}}})) << "once per click";
        EXPECT_TRUE(sell.IsVisible()) << "the click only asks";

        End(0, 1);
        EXPECT_EQ(sell.GetTradePanel(), nullptr);
        EXPECT_FALSE(sell.IsVisible());

        // Gone with its UI, the panel leaves no handler on the session.
        Trade(0, kOpen, L"");
        game.reset();
        Trade(0, kOpen, L"");
        End(0, 0);
    }

    TEST_F(TradeTest, AWaitingBoxWhoseLayoutLacksItsNamesStillWithdraws)
    {
        HudTest::WarningLog warnings;
        WaitingForTradeWindow box;
        EXPECT_GE(warnings.lines.size(), 3u) << "a warning for each missing name";
        int withdrawn = 0;
        box.Show(L"Waiting", L"Cancel", [&] { ++withdrawn; });
        EXPECT_TRUE(box.IsVisible());
        Press(box.GetButton());
        EXPECT_EQ(withdrawn, 1);
        EXPECT_FALSE(box.IsVisible());
    }

    // The waiting box with the sample layout, shown by the in-game UI on our own request.
    struct WaitingTest : InGameUiTest
    {
        static void Press(UI::Controls::Standard::ButtonBase& button) { button.Click.Raise(&button); }
        void SetUp() override
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        void Request(std::uint32_t id)
        {
            Deliver(Peers::InstanceWriter(76).U32(id).U32(1).U32(2).Raw(std::vector<std::uint8_t>{1, 0, 0, 0}).String(L"Ann"));
        }
        std::vector<std::uint64_t> Withdrawn()
        {
            std::vector<std::uint64_t> ids;
            for (const auto& request : Requests())
                if (request.id == 71)
                    ids.push_back(request.numbers.at(0));
            return ids;
        }
        WaitingForTradeWindow& Box() { return *ui_->GetWaitingForTradeWindow(); }
    };

    TEST_F(WaitingTest, TheBoxWithdrawsOnceByItsButtonOrAnyHideUnlessCleared)
    {
        Request(5);
        ASSERT_TRUE(Box().IsVisible());
        EXPECT_EQ(Box().GetMessageLabel().GetText(), L"Waiting for player to accept trade request...");
        EXPECT_EQ(Box().GetButton().GetText(), L"cancel");
        EXPECT_EQ(Box().GetFrame().GetWidth(), std::max(700.0f, Box().GetMessageLabel().GetWidth() + 40.0f));
        EXPECT_EQ(Box().GetButton().GetPosition().y, Box().GetMessageLabel().GetPosition().y + Box().GetMessageLabel().GetHeight() + 20.0f);
        EXPECT_EQ(Box().GetFrame().GetHeight(), Box().GetButton().GetPosition().y + Box().GetButton().GetHeight() + 20.0f);

        // Escape goes to the current modal window: it withdraws like the button, once.
        Key(27);
        EXPECT_FALSE(Box().IsVisible());
        EXPECT_EQ(Withdrawn(), (std::vector<std::uint64_t>{5}));
        Key(27);
        EXPECT_TRUE(Withdrawn().empty());

        // A second request replaces the first one's callback, by the in-game UI or by a second Show.
        Request(6);
        Request(7);
        Press(Box().GetButton());
        EXPECT_EQ(Withdrawn(), (std::vector<std::uint64_t>{7}));
        std::vector<int> ran;
        Box().Show(L"first", L"Cancel", [&] { ran.push_back(1); });
        Box().Show(L"second", L"Cancel", [&] { ran.push_back(2); });
        Press(Box().GetButton());
        EXPECT_EQ(ran, (std::vector<int>{2}));

        // Cleared, then hidden: nothing.
        Request(8);
        Box().ClearCallback();
        Box().SetVisible(false);
        EXPECT_TRUE(Withdrawn().empty());

        // A message wider than 660 widens the box.
        Box().Show(std::wstring(200, L'W'), L"Cancel", [] {});
        EXPECT_GT(Box().GetMessageLabel().GetWidth(), 660.0f);
        EXPECT_EQ(Box().GetFrame().GetWidth(), Box().GetMessageLabel().GetWidth() + 40.0f);
    }

    // The sample peer's Ann standing in the area, and "/trade Ann" typed into the chat line through
    // the UI root as the window sends keys: the request reaches the peer and her answers open the
    // trade's tab.
    struct ChatTradeTest : InGameUiTest
    {
        void SetUp() override
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            // Ann stands beside the player, named by her Player component's state.
            Game::GameObject& other = HudFixture::Make(L"Metadata/LocalHero", {52, 50});
            GameTest::Bytes state;
            state.u16(static_cast<std::uint16_t>(ann.name.size()));
            for (wchar_t c : ann.name)
                state.u8(static_cast<std::uint8_t>(c)).u8(static_cast<std::uint8_t>(c >> 8));
            state.u8(0).u32(0).u32(1);
            state.data.insert(state.data.end(), 192, 0);
            state.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(state.data);
            other.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
            ann.objectId = other.GetId();
            Requests();
        }
        void TearDown() override
        {
            ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }
        void Key(Platform::WParam code, Platform::WParam character)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, code, 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kChar, character, 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, code, 0);
            ui->Update(16);
        }
        // Enter opens the line, the characters come as the window's character messages, Enter sends.
        void TypeLine(const std::wstring& line)
        {
            Key(13, 13);
            for (wchar_t c : line)
                ui->HandleWindowMessage(nullptr, Platform::Message::kChar, static_cast<Platform::WParam>(c), 0);
            Key(13, 13);
        }
        // Hands the peer's answer to each request on, as the login peer program does (Ann's blade
        // is of the sample content's item types, which this world lacks).
        void Answer(const std::vector<Peers::InstanceClientMessage>& requests)
        {
            for (const auto& request : requests)
                for (const auto& message : ann.Answer(request))
                    if (message.front() != 82)
                        Deliver(message);
        }

        Peers::SampleTrade ann;
    };

    TEST_F(ChatTradeTest, TradeTypedInTheChatReachesThePeerAndAnnsTradeOpensInItsTab)
    {
        ASSERT_EQ(session->GetOtherPlayers().size(), 1u);
        TypeLine(L"/trade Ann");
        const auto requests = Requests();
        std::vector<std::pair<int, std::vector<std::uint64_t>>> sent;
        for (const auto& request : requests)
            if (request.id == 78 || request.id == 4)
                sent.emplace_back(request.id, request.id == 78 ? request.numbers : std::vector<std::uint64_t>{});
        EXPECT_EQ(sent, (SentList{{78, {ann.objectId}}, {4, {}}})) << "the request by her object id, then the line as chat";
        EXPECT_FALSE(ui_->GetChatWindow()->IsInputOpen());

        Answer(requests);
        TradeWindow& window = *ui_->GetTradeWindow();
        ASSERT_TRUE(window.IsVisible());
        EXPECT_FALSE(ui_->GetWaitingForTradeWindow()->IsVisible()) << "she agreed at once";
        ASSERT_EQ(window.GetTabs().tabs.size(), 1u);
        EXPECT_EQ(window.GetTabs().tabs[0].name, L"Ann");
        const TradePanel* panel = window.FindPanel(ann.tradeId);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetOtherLabel().GetText(), L"Ann's Offer");
        EXPECT_EQ(panel->GetOwnLabel().GetText(), L"Your Offer");
        EXPECT_EQ(panel->GetOwnGrid().GetHintLabel().GetText(), L"Place items you want to trade here");
        EXPECT_EQ(panel->GetRecord().flags, 0x13u);

        // A name nobody in the area has sends nothing and says so.
        TypeLine(L"/trade Nobody");
        EXPECT_TRUE(Requests().empty());
        EXPECT_EQ(ChatTesting::LastText(*ui_->GetChatWindow()), L"Player not found in this area.");
    }
}
