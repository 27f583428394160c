// The windows the instance server opens for an interaction and the report form, built and fed by the
// in-game UI through the session on the loopback peer: the reward choice, the report form and the
// PvP match list, the vote window, and the column of the other players' frames.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "data/level_tables.h"
#include "game_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "items/inventory.h"
#include "platform/input/window_messages.h"
#include "session/instance_session.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/label.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "chat_test_support.h"
#include "ui/ingame/items/cursor_item_frame.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/world/npc_dialogue.h"
#include "ui/ingame/dialogs/pvp_match_list.h"
#include "ui/ingame/dialogs/report_window.h"
#include "ui/ingame/social/player_frame_list.h"
#include "ui/ingame/dialogs/reward_window.h"
#include "ui/ingame/dialogs/vote_window.h"

namespace
{
    using UI::Controls::Element;
    using UI::Controls::KeyEventArgs;
    using UI::Controls::InGame::InGameUI;
    namespace Standard = UI::Controls::Standard;
    namespace InGame = UI::Controls::InGame;

    // Fixture shared by the tests here. Server messages go in through Deliver, and what the client
    // sent comes back through Requests or SentIds. Both of those empty the record as they read it,
    // so each check sees only what was sent since the last one.
    struct InteractionTest : InGameUiTest
    {
        // The session is bound only after EnterWorld, once there is a world and a local player to
        // hand to the UI. The closing Requests() throws away what entering and binding sent, so a
        // test's first check starts from an empty record.
        void Attach()
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        // Raises the event itself, without hit testing or a check of the enabled state. A click on
        // a disabled button therefore still reaches the handler, which has to refuse on its own.
        // The element must really be a ButtonBase, since the cast is unchecked.
        void Click(Element& button) { static_cast<Standard::ButtonBase&>(button).Click.Raise(&button); }
        // The window's own key handling (the in-game UI's Escape closes the side panels first).
        static void PressKey(Element& window, int key)
        {
            KeyEventArgs args;
            args.key = key;
            window.OnKeyDown(args);
        }
        // Sends one character message per wchar_t through the UI's own message handling, so the
        // text passes the box's limits as typed input would. The focus has to be set first,
        // because the messages name no target.
        void Type(Element& box, const std::wstring& text)
        {
            ui->SetFocus(&box);
            for (wchar_t c : text)
                ui->HandleWindowMessage(nullptr, Platform::Message::kChar, static_cast<Platform::WParam>(c), 0);
        }
        // The player's full state: name, level, difficulty and one quest flag set in one difficulty's set.
        static void SetPlayer(Game::GameObject& object, const std::wstring& name, std::int32_t level, std::uint32_t difficulty = 1,
                              std::uint32_t flagDifficulty = 0, std::uint32_t flag = 0)
        {
            // Builds the byte stream that Player::ReadState expects, so the order and width of
            // each write below are part of the format. The name's length counts characters, not
            // bytes.
            GameTest::Bytes b;
            b.u16(static_cast<std::uint16_t>(name.size()));
            // Each character becomes a low byte and a zero high byte, so only names with
            // characters up to 0xFF survive the trip.
            for (wchar_t c : name)
                b.u8(static_cast<std::uint8_t>(c)).u8(0);
            // The level travels as experience: the threshold of the wanted level is written, and
            // the client works the level out from it.
            b.u8(0).u32(Data::GetLevelThreshold(level)).u32(difficulty);
            std::array<std::uint8_t, 192> flags{};
            // The 192 bytes are three sets of 64, one per difficulty, and both numbers count from
            // 1. Difficulty 2 with flag 10 lands in byte 64 + 9 / 8 = 65, bit 9 % 8 = 1. With a
            // flag given, flagDifficulty must be 1 to 3 and the flag at most 512; the default 0
            // would wrap to an index far outside the array.
            if (flag != 0)
                flags[(flagDifficulty - 1) * 64 + (flag - 1) / 8] |= static_cast<std::uint8_t>(1u << ((flag - 1) % 8));
            b.data.insert(b.data.end(), flags.begin(), flags.end());
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            // The object must already have a Player component. ReadState replaces its state
            // directly, without a message through the session.
            object.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        // Another player in the area, with the server's record of the account behind it.
        Game::GameObject& AddPlayer(const std::wstring& account, const std::wstring& character, Utility::Point cell)
        {
            // Qualified because the plain Make() used in Attach builds the UI, while this one puts
            // an object into the world at the given cell.
            Game::GameObject& other = HudFixture::Make(L"Metadata/LocalHero", cell);
            SetPlayer(other, character, 2);
            // This record ties the account to the character. Party messages name accounts while
            // the frames show character names, so without it a party member could not be matched
            // to the object.
            Deliver(Peers::InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(1).U8(2).U32(3).U8(4));
            return other;
        }
        // The local player's party as the server sends it: the local account leads, the others are members.
        void SendParty(const std::vector<std::wstring>& accounts)
        {
            Peers::InstanceWriter party(63);
            // The count is one more than the list because the local account "Me" is written first.
            // It is a single byte, so at most 254 others fit.
            party.U32(5).String(L"text").U8(0).U8(static_cast<std::uint8_t>(accounts.size() + 1)).String(L"Me").U8(2);
            for (const std::wstring& member : accounts)
                party.String(member).U8(1);
            Deliver(party);
        }
        // Another player in the area who is in the local player's party (as the server says).
        Game::GameObject& AddPartyMember(const std::wstring& account, const std::wstring& character, Utility::Point cell)
        {
            // The player and the account record come before the party message, so the party refers
            // to an account the client already knows.
            Game::GameObject& other = AddPlayer(account, character, cell);
            // A party message carries the whole party, so the accounts are collected and sent
            // again in full with every new member.
            partyAccounts.push_back(account);
            SendParty(partyAccounts);
            return other;
        }
        // Accounts added through AddPartyMember so far. A direct SendParty call leaves this list
        // alone, so a later AddPartyMember would send the party from this list and not from the
        // one sent directly.
        std::vector<std::wstring> partyAccounts;
    };

    // ---- the reward choice

    TEST_F(InteractionTest, ARewardOfferSilencesTheDialogueAndLaysTheGridInsideItsBorders)
    {
        Attach();
        // The sample's "10x6" borders: left 12, right 14, top 10 and bottom 14 units.
        session->GetOtherInventories().AddInventory(40, std::make_shared<Items::Inventory>(1, 0, 4, 2, false, false, false), false, false);
        InGame::InteractionWindow& reward = *ui_->GetRewardWindow();
        // Shown beforehand so that the check after the offer proves the offer hid it, not that it
        // was hidden all along.
        ui_->GetNpcDialogue()->SetVisible(true);

        // The message carries the id of the inventory registered above. The grid looks its
        // contents up by that id in the session's second set.
        Deliver(Peers::InstanceWriter(48).U32(40));
        EXPECT_FALSE(ui_->IsNpcDialogueShown());
        ASSERT_TRUE(reward.IsVisible());
        EXPECT_EQ(reward.GetTitleLabel()->GetText(), L"Reward");
        EXPECT_EQ(reward.GetCaption().GetText(), L"Select One Reward");
        ASSERT_NE(reward.GetRewardGrid(), nullptr);
        UI::Controls::ItemControls::InventoryGrid* grid = reward.GetRewardGrid();
        EXPECT_EQ(grid->GetInventoryId(), 40u);
        EXPECT_FALSE(grid->IsOwnSet()) << "the offer lies in the second set";
        // Children are drawn in order, so the first one lies beneath the rest.
        EXPECT_EQ(reward.children[0], grid) << "drawn beneath the title bar";
        auto* tip = dynamic_cast<Standard::AdvancedLabel*>(reward.GetCloseButton()->GetAttachedControl(1));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->GetText(), L"Choose Later");

        // A grid of a given size: the window follows it when the screen changes.
        grid->SetCellSize(50.0f);
        // A device reset makes the window lay itself out again around the grid's present size.
        // With 50-unit cells the 4 by 2 inventory measures 200 by 100.
        ui->OnResetDevice();
        const Standard::Frame& bar = *reward.GetTitleBar();
        const Standard::Label& caption = reward.GetCaption();
        EXPECT_EQ(caption.GetPosition(), (UI::FloatPoint{10.0f, bar.GetPosition().y + bar.GetHeight() + 10.0f}));
        // The first 10 is the gap below the caption, the second the border's top edge; the 12 on
        // the left is the border's left edge.
        EXPECT_EQ(grid->GetPosition(), (UI::FloatPoint{12.0f, caption.GetPosition().y + caption.GetHeight() + 10.0f + 10.0f}));
        // The width comes to 200 + 12 + 14 = 226. The height is the grid's top edge plus its 100
        // units and the 14 of the bottom border.
        EXPECT_EQ(reward.GetSize(), (UI::FloatSize{200.0f + 12.0f + 14.0f, grid->GetPosition().y + 100.0f + 14.0f}));

        // Escape only hides: the grid stays and nothing is sent; the next offer replaces the grid.
        PressKey(reward, 27);
        EXPECT_FALSE(reward.IsVisible());
        EXPECT_EQ(reward.GetRewardGrid(), grid);
        EXPECT_TRUE(Requests().empty());
        Deliver(Peers::InstanceWriter(48).U32(40));
        // From here on the old grid's pointer serves only as an address to compare with; the offer
        // has replaced the object, so it must not be read through.
        EXPECT_NE(reward.GetRewardGrid(), grid);
        std::size_t grids = 0;
        // Counting the grids among the children shows that the old one was really taken out of the
        // window, not just left behind under the new one.
        for (Element* child : reward.children.Items())
            grids += dynamic_cast<UI::Controls::ItemControls::InventoryGrid*>(child) != nullptr ? 1 : 0;
        EXPECT_EQ(grids, 1u);
    }

    // Runs the ways of closing the window against the kinds of item the cursor can hold. Message
    // 47 is the end of the interaction, and it may go out once per offer at most.
    TEST_F(InteractionTest, ChooseLaterEndsTheInteractionOnceAndKeepsOnlyTheServersCursorItem)
    {
        Attach();
        InGame::InteractionWindow& reward = *ui_->GetRewardWindow();
        InGame::CursorItemFrame& cursor = *ui_->GetCursorItemFrame();
        // One way of closing, the message ids it should send, and the cursor's kind before and
        // after. Kind 0 means the cursor holds nothing.
        struct Case
        {
            const char* what;
            std::function<void()> close;
            std::vector<std::uint8_t> sent;
            std::int32_t cursorKind;
            std::int32_t cursorAfter;
        };
        // The closing functions capture by reference and look the close button up when they run,
        // so they act on the window as it stands in their own round. Close(false) sends nothing
        // but still drops the local cursor item.
        for (const Case& c : {Case{"Choose Later", [&] { Click(*reward.GetCloseButton()); }, {47}, InGame::CursorItemFrame::kApply, 0},
                              Case{"Choose Later with the server's cursor item", [&] { Click(*reward.GetCloseButton()); }, {47},
                                   InGame::CursorItemFrame::kServerCursor, InGame::CursorItemFrame::kServerCursor},
                              Case{"Close without notice", [&] { reward.Close(false); }, {}, InGame::CursorItemFrame::kLocalSelection, 0}})
        {
            SCOPED_TRACE(c.what);
            // No inventory 41 was ever registered, so this also covers an offer whose contents the
            // session does not know.
            Deliver(Peers::InstanceWriter(48).U32(41));
            ASSERT_NE(reward.GetRewardGrid(), nullptr) << "an inventory the session lacks gives an empty grid";
            // Set after the offer has opened and before the close, so a change in the cursor's
            // kind can only come from closing.
            cursor.SetItem(3, c.cursorKind, true, 9, 1);
            c.close();
            EXPECT_FALSE(reward.IsVisible());
            EXPECT_EQ(reward.GetRewardGrid(), nullptr);
            EXPECT_EQ(SentIds(), c.sent);
            EXPECT_EQ(cursor.GetKind(), c.cursorAfter);
            // Closing a hidden window sends nothing.
            reward.Close(true);
            EXPECT_TRUE(Requests().empty());
            // Empties the cursor for the next round. The server's cursor item survives the close
            // and would otherwise carry over.
            cursor.SetItem(0, 0, true, 0, -1);
        }

        // A left panel closes it with notice; a new session drops a grid still there.
        Deliver(Peers::InstanceWriter(48).U32(41));
        // Opening the character panel takes the left side, which closes the reward window as
        // Choose Later does, message 47 included.
        ui_->ShowPanel(ui_->GetCharacterPanel(), false);
        EXPECT_EQ(SentIds(), (std::vector<std::uint8_t>{47}));
        Deliver(Peers::InstanceWriter(48).U32(41));
        // Escape hides the window but keeps its grid, which gives the rebinding below a leftover
        // grid to clear.
        PressKey(reward, 27);
        EXPECT_FALSE(reward.IsVisible());
        ASSERT_NE(reward.GetRewardGrid(), nullptr);
        // Binding the very same session again counts as a new one: the UI resets its windows
        // without comparing. The grid goes, and no end of the interaction is sent for it.
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_EQ(reward.GetRewardGrid(), nullptr);
        EXPECT_TRUE(Requests().empty());
    }

    // ---- the report form

    TEST_F(InteractionTest, TheReportFormSendsTheLinesKeyTheTypeAndTheTrimmedText)
    {
        Attach();
        InGame::ReportAbuseWindow& report = *ui_->GetReportWindow();
        Standard::ComboBox& types = report.GetAbuseTypeBox();
        Standard::Button& submit = *report.GetButtons().GetAcceptButton();
        // The bytes run from 0xF0 down to 0xD1, all different, so a shortened, shifted or reversed
        // key would show in the sent message.
        std::array<std::uint8_t, 32> key{};
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(0xF0 - i);
        // Sets the index first and then raises the change event by hand, so the form's handler
        // already reads the new choice when it decides whether the report may be submitted.
        auto choose = [&](std::int32_t index) {
            types.SetSelectedIndex(index);
            types.RaiseSelectionChanged();
        };

        report.Show(key, L"Vera", L"buy gold");
        ASSERT_TRUE(report.IsVisible());
        EXPECT_EQ(ui_->GetCurrentModalWindow(), &report);
        EXPECT_EQ(report.GetTitleLabel()->GetText(), L"Report");
        EXPECT_EQ(report.GetCharacterValue().GetText(), L"Vera");
        EXPECT_EQ(report.GetMessageValue().GetText(), L"buy gold");
        std::vector<std::wstring> names;
        for (const auto& item : types.items)
            names.push_back(item.text);
        // Entry 0 is only the prompt and not a type, which is why the submit button stays off
        // while it is selected.
        EXPECT_EQ(names, (std::vector<std::wstring>{L"Choose a type...", L"Hate Speech", L"Offensive Character Name", L"Harassment", L"Spam"}));
        EXPECT_EQ(types.selected, 0);
        EXPECT_FALSE(submit.IsEnabled());
        // Goes back to the prompt in the middle, so the button is seen turning off again and not
        // only on. The last pick, 1, is the type the report below is sent with.
        for (std::int32_t i : {2, 0, 4, 1})
        {
            choose(i);
            EXPECT_EQ(submit.IsEnabled(), i != 0) << i;
        }

        // A typed tag is shown and sent as typed; the spaces around it go.
        const std::wstring typed = L"  <colour:rgb(255,0,0)>{spam} ";
        Type(report.GetExplanationBox(), typed);
        EXPECT_EQ(report.GetExplanationBox().GetText(), typed);
        // The plain text equals the typed text too, so the box took the tag as ordinary characters
        // and did not turn it into markup.
        EXPECT_EQ(report.GetExplanationBox().GetPlainText(), typed);
        Click(submit);
        EXPECT_FALSE(report.IsVisible());
        auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        // The type is sent as the list index less one, because the prompt takes index 0: choice 1
        // goes out as 0. The key goes first, as raw bytes with no length.
        EXPECT_EQ(sent[0].bytes, std::vector<std::uint8_t>(Peers::InstanceWriter(109).Raw(key).U8(0).String(L"<colour:rgb(255,0,0)>{spam}").bytes));
        ASSERT_FALSE((ChatTesting::LineCount(*ui_->GetChatWindow()) == 0));
        EXPECT_EQ(ChatTesting::LastChannel(*ui_->GetChatWindow()), 1);
        EXPECT_EQ(ChatTesting::LastText(*ui_->GetChatWindow()), L"Report sent.");

        // A fresh form each time; only spaces send an empty text; at most 500 characters are taken.
        report.Show(key, L"Vera", L"again");
        EXPECT_EQ(types.selected, 0);
        EXPECT_EQ(report.GetExplanationBox().GetText(), L"");
        EXPECT_FALSE(submit.IsEnabled());
        choose(4);
        // Typed after a type is chosen, so the form can be submitted. Trimming leaves an empty
        // text, and the report is sent all the same.
        Type(report.GetExplanationBox(), L"   ");
        Click(submit);
        sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        // Choice 4, the last entry, goes out as 3.
        EXPECT_EQ(sent[0].bytes, std::vector<std::uint8_t>(Peers::InstanceWriter(109).Raw(key).U8(3).String(L"").bytes));
        report.Show(key, L"Vera", L"long");
        Type(report.GetExplanationBox(), std::wstring(520, L'x'));
        EXPECT_EQ(report.GetExplanationBox().GetText(), std::wstring(500, L'x'));
        // Showing again over an open form starts it afresh too.
        choose(3);
        report.Show(key, L"Ann", L"other");
        EXPECT_EQ(types.selected, 0);
        EXPECT_EQ(report.GetExplanationBox().GetText(), L"");
        EXPECT_FALSE(submit.IsEnabled());
    }

    TEST_F(InteractionTest, TheReportFormClosesWithoutSendingAndNeedsASession)
    {
        Attach();
        InGame::ReportAbuseWindow& report = *ui_->GetReportWindow();
        const std::array<std::uint8_t, 32> key{};
        // Three ways out: the decline button, the title bar's close button and Escape. Escape goes
        // through the whole UI here, not straight to the window, so this also covers the key
        // reaching the modal window.
        for (auto close : {std::function<void()>([&] { Click(*report.GetButtons().GetDeclineButton()); }),
                           std::function<void()>([&] { Click(*report.GetCloseButton()); }), std::function<void()>([&] { Key(27); })})
        {
            report.Show(key, L"Vera", L"x");
            // A type is chosen before closing, so the form is ready to submit and the silence
            // afterwards comes from the way it was closed.
            report.GetAbuseTypeBox().SetSelectedIndex(1);
            report.GetAbuseTypeBox().RaiseSelectionChanged();
            close();
            EXPECT_FALSE(report.IsVisible());
            // The dimmer belongs to the modal state; if it stayed, the screen would remain
            // darkened with no window open.
            EXPECT_FALSE(ui_->GetDimmer()->IsVisible());
        }
        ui_->SetSession(nullptr, nullptr, nullptr);
        report.Show(key, L"Vera", L"x");
        // Again a complete form, so the missing session is the one thing that stops the report.
        report.GetAbuseTypeBox().SetSelectedIndex(1);
        report.GetAbuseTypeBox().RaiseSelectionChanged();
        Click(*report.GetButtons().GetAcceptButton());
        EXPECT_TRUE(report.IsVisible()) << "nothing to send it on: it stays open";
        // The requests have not been read since Attach, so this check covers the three closings
        // above as well.
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE((ChatTesting::LineCount(*ui_->GetChatWindow()) == 0));
    }

    // ---- the PvP match list

    struct PvPTest : InteractionTest
    {
        // One entry of the match list as the server sends it. A level cap of 0 means no cap. The
        // difficulty counts from 0, while the player's flag sets count from 1. There is no index
        // field: a join refers to the entry by its place in the list.
        struct Match
        {
            std::wstring name;
            std::uint32_t queue;
            std::uint16_t maxTeamSize;
            std::uint16_t levelCap;
            std::uint8_t difficulty;
        };
        // The number of matches goes first as 16 bits, then the fields in the order the client
        // reads them. An empty list is valid and gives a window without rows.
        void SendMatches(const std::vector<Match>& matches)
        {
            Peers::InstanceWriter message(105);
            message.U16(static_cast<std::uint16_t>(matches.size()));
            for (const Match& m : matches)
                message.String(m.name).U32(m.queue).U16(m.maxTeamSize).U16(m.levelCap).U8(m.difficulty);
            Deliver(message);
        }
        InGame::PvPMatchesWindow& Window() { return *ui_->GetPvpMatchList(); }
        static std::wstring Tip(InGame::PvPMatchRow& row)
        {
            auto* tip = dynamic_cast<Standard::AdvancedLabel*>(row.GetAttachedControl(0));
            return tip != nullptr ? tip->GetText() : L"<none>";
        }
        // The row's cells are its children in column order. The cast is unchecked and holds for
        // the text columns 0 to 2, which the tests read.
        static std::wstring Cell(InGame::PvPMatchRow& row, std::size_t column)
        {
            return static_cast<Standard::AdvancedLabel*>(row.GetCells().children[column])->GetText();
        }
    };

    TEST_F(PvPTest, RowsShowWhoMayJoinAndWhyNot)
    {
        Attach();
        // The row's background gives each row its height of 57, so the image must be defined
        // before a list arrives and its rows are built.
        HudTest::HudScreen::DefineImage(L"Art/2DArt/UIImages/HUD/PvPMatchRowBackground", 580, 57);
        // Level 10, with the completed flag set for difficulty 2 only. Since matches count
        // difficulties from 0, this is the flag that bars a match of difficulty 1.
        SetPlayer(*hero, L"Hero", 10, 1, 2, InGame::PvPMatchesWindow::kDifficultyCompletedFlag);
        ui_->GetNpcDialogue()->SetVisible(true);
        struct Row
        {
            Match match;
            std::wstring levelCap;
            std::wstring refusal;
        };
        const std::wstring because = L"You cannot join this PvP match because:";
        // Plain text rows, not strings: g++ 12 at -O2 warns falsely about a braced list of rows holding strings.
        struct Text
        {
            const wchar_t* name;
            std::uint32_t queue;
            std::uint16_t maxTeamSize;
            std::uint16_t levelCap;
            std::uint8_t difficulty;
            const wchar_t* shownCap;
            const wchar_t* reasons;
        };
        // The player is alone, a team of one. A cap of 10 admits level 10 and a cap of 9 does not.
        // Difficulty 1 is barred by the flag, 2 is not, and 3 has no flag set of its own and is
        // open. A largest team of 0 refuses even a single player. When several reasons apply they
        // are listed in the order level, difficulty, team.
        static constexpr Text texts[] = {
            {L"Open", 3, 1, 0, 0, L"-", L""},
            {L"At the cap", 0, 1, 10, 3, L"10", L""},
            {L"Below the cap", 7, 4, 9, 0, L"9", L"\n- Your level is too high"},
            {L"Cruel done", 0, 1, 0, 1, L"-", L"\n- You have already completed the current difficulty"},
            {L"Merciless open", 0, 1, 0, 2, L"-", L""},
            {L"No teams", 0, 0, 0, 0, L"-", L"\n- Your team is too large"},
            {L"All wrong", 0, 0, 1, 1, L"1", L"\n- Your level is too high\n- You have already completed the current difficulty\n- Your team is too large"},
        };
        std::vector<Row> rows;
        for (const Text& t : texts)
        {
            Row& row = rows.emplace_back();
            row.match = Match{t.name, t.queue, t.maxTeamSize, t.levelCap, t.difficulty};
            row.levelCap = t.shownCap;
            // Tests the first character: an empty reason text leaves the refusal empty, and the
            // loop below takes that to mean the match can be joined.
            row.refusal = *t.reasons ? because + t.reasons : std::wstring();
        }
        std::vector<Match> matches;
        for (const Row& r : rows)
            matches.push_back(r.match);
        SendMatches(matches);

        InGame::PvPMatchesWindow& window = Window();
        ASSERT_TRUE(window.IsVisible());
        EXPECT_FALSE(ui_->IsNpcDialogueShown());
        EXPECT_EQ(window.GetTitle().GetText(), L"PvP Matches");
        EXPECT_EQ(window.GetTitle().GetForegroundColour(), 0xFFE3D7A6u);
        // The header has captions for the three text columns only; the Join button's column has
        // none.
        std::vector<float> header;
        for (Element* caption : window.GetHeader().children.Items())
            header.push_back(caption->GetWidth());
        EXPECT_EQ(header, (std::vector<float>{287.0f, 574.0f * 0.2205f, 574.0f * 0.2205f}));
        const float expectedWidths[] = {287.0f, 126.567f, 126.567f, 90.692f};
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(InGame::PvPColumnWidths[i], expectedWidths[i]) << "column " << i;
        ASSERT_EQ(window.GetList().GetItemCount(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE(i);
            InGame::PvPMatchRow& row = window.GetRow(i);
            const bool joinable = rows[i].refusal.empty();
            EXPECT_EQ(Cell(row, 0), rows[i].match.name);
            EXPECT_EQ(Cell(row, 1), rows[i].levelCap);
            EXPECT_EQ(Cell(row, 2), std::to_wstring(rows[i].match.queue));
            EXPECT_EQ(row.GetJoinButton().IsEnabled(), joinable);
            // A row that can be joined has no tip at all, not an empty one.
            EXPECT_EQ(Tip(row), joinable ? L"<none>" : rows[i].refusal);
            EXPECT_EQ(row.GetBrightness(), joinable ? 1.0f : 0.5f);
            // The row itself takes the mouse only when it is refused, which is when it has a tip
            // to show.
            EXPECT_EQ(row.mouseEnabled, !joinable);
            EXPECT_FLOAT_EQ(row.GetJoinButton().GetWidth(), 90.692f);
            EXPECT_EQ(row.GetJoinButton().anchorOffset, 5.0f);
            // The position is rounded down to a whole unit. In a row 580 wide that is 580 - 90.692
            // - 5 = 484.308, so 484.
            EXPECT_EQ(row.GetJoinButton().GetPosition().x, std::floor(row.GetWidth() - 90.692f - 5.0f)) << "5 inside the right edge";
        }
        const Standard::ControlListBox& list = window.GetList();
        EXPECT_EQ(list.GetHeight(), 57.0f * rows.size());
        EXPECT_EQ(window.GetDivider().GetPosition().y, list.GetPosition().y + list.GetHeight() + 10.0f);

        // A disabled Join sends nothing; Join on row 4 sends its index and no end of the interaction.
        Click(window.GetRow(3).GetJoinButton());
        EXPECT_TRUE(window.IsVisible());
        EXPECT_TRUE(Requests().empty());
        // Row 4 is "Merciless open". The index counts from 0 and is the place in the server's
        // list, refused rows included.
        Click(window.GetRow(4).GetJoinButton());
        EXPECT_FALSE(window.IsVisible());
        auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 106);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{4}));
    }

    TEST_F(PvPTest, APartyMakesTheTeamAndANewListReplacesEveryRow)
    {
        Attach();
        HudTest::HudScreen::DefineImage(L"Art/2DArt/UIImages/HUD/PvPMatchRowBackground", 580, 57);
        SetPlayer(*hero, L"Hero", 5);
        // The same two matches are sent before and after the party grows, so the change in the
        // Solo row comes from the team's size alone.
        SendMatches({{L"Solo", 0, 1, 0, 0}, {L"Duo", 0, 2, 0, 0}});
        EXPECT_TRUE(Window().GetRow(0).GetJoinButton().IsEnabled()) << "alone: a team of one";
        AddPartyMember(L"Ann", L"Annie", {52, 50});
        // The list is sent again because the rows are judged as they are built. With a team of
        // two, Solo (largest team 1) is refused, while Duo (2) and Trio (3) have room.
        SendMatches({{L"Solo", 0, 1, 0, 0}, {L"Duo", 0, 2, 0, 0}, {L"Trio", 0, 3, 0, 0}});
        ASSERT_EQ(Window().GetList().GetItemCount(), 3u);
        EXPECT_FALSE(Window().GetRow(0).GetJoinButton().IsEnabled());
        EXPECT_TRUE(Window().GetRow(1).GetJoinButton().IsEnabled());
        EXPECT_EQ(Tip(Window().GetRow(0)), L"You cannot join this PvP match because:\n- Your team is too large");

        // Twenty matches: twenty rows tall, no scroll bar.
        std::vector<Match> twenty(20, Match{L"Arena", 1, 8, 0, 0});
        SendMatches(twenty);
        ASSERT_EQ(Window().GetList().GetItemCount(), 20u);
        // An update runs first so that the list has had its chance to show a scroll bar before the
        // check.
        ui->Update(16);
        EXPECT_EQ(Window().GetList().GetHeight(), 20.0f * 57.0f);
        EXPECT_FALSE(Window().GetList().verticalBar->IsVisible());
        const Standard::Button& cancel = Window().GetCancelButton();
        // The window's height follows its content: it ends 15 below the Cancel button, however
        // many rows push that button down.
        EXPECT_EQ(Window().GetHeight(), cancel.GetPosition().y + cancel.GetHeight() + 15.0f);

        // Cancel ends the interaction and hides; without a session nothing is sent.
        Click(Window().GetCancelButton());
        EXPECT_FALSE(Window().IsVisible());
        // Message 47 ends the interaction, the same one the reward window sends for Choose Later.
        EXPECT_EQ(SentIds(), (std::vector<std::uint8_t>{47}));
        SendMatches({});
        EXPECT_EQ(Window().GetList().GetItemCount(), 0u);
        EXPECT_EQ(Window().GetList().GetHeight(), 0.0f);
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_FALSE(Window().IsVisible()) << "another session hides it";
        // Losing the session has hidden the window, so it is shown by hand to reach Cancel without
        // one. The click then neither sends nor hides.
        Window().SetVisible(true);
        Click(Window().GetCancelButton());
        EXPECT_TRUE(Window().IsVisible());
        EXPECT_TRUE(Requests().empty());
    }

    // The most matches one message can hold (each empty name takes 11 bytes of the 128 KiB): every
    // one a row, the list as tall as all of them.
    TEST_F(PvPTest, TheLargestListAMessageHoldsIsShownWhole)
    {
        Attach();
        HudTest::HudScreen::DefineImage(L"Art/2DArt/UIImages/HUD/PvPMatchRowBackground", 580, 57);
        std::vector<Match> matches;
        // 11,800 entries of 11 bytes make 129,800 bytes, within the 131,072 of 128 KiB. The fields
        // swing between 0 and their largest values, and the difficulty runs through 0 to 3 and
        // 255, so the extremes of each field are built into rows too.
        for (std::uint32_t i = 0; i < 11800; ++i)
            matches.push_back({L"", i % 2 == 0 ? 0u : 0xFFFFFFFFu, static_cast<std::uint16_t>(i % 3 == 0 ? 65535 : 0),
                               static_cast<std::uint16_t>(i % 2 == 0 ? 65535 : 0), static_cast<std::uint8_t>(i % 5 == 4 ? 255 : i % 5)});
        SendMatches(matches);
        ASSERT_EQ(Window().GetList().GetItemCount(), 11800u);
        EXPECT_EQ(Window().GetList().GetHeight(), 11800.0f * 57.0f);
        ui->Update(16);
        // Row 11,798 (largest team 0) stays off; the last row is joined by its index.
        EXPECT_FALSE(Window().GetRow(11798).GetJoinButton().IsEnabled());
        Click(Window().GetRow(11799).GetJoinButton());
        // Row 11,799 can be joined because 11,799 divides by 3 (largest team 65535), is odd (cap
        // 0, so none) and has difficulty 255, which has no flag set. Row 11,798 leaves remainder
        // 2, so its largest team is 0.
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{11799}));
    }

    TEST_F(PvPTest, AListWithoutALocalPlayerSkipsThePlayersChecksWithAWarning)
    {
        ui_ = Make();
        // Connects without entering the world, so the session is up but there is no local player
        // whose level or flags could be read.
        Connect();
        ui_->SetSession(session.get(), &world, nullptr);
        // Created before the list is sent, since it has to be in place when the warning is
        // written.
        HudTest::WarningLog warnings;
        // The cap and the difficulty would both need the player to be judged, and they are passed
        // over. The team of one fits the largest team of 1, so Join stays on.
        SendMatches({{L"Capped", 0, 1, 1, 1}});
        ASSERT_EQ(Window().GetList().GetItemCount(), 1u);
        EXPECT_TRUE(Window().GetRow(0).GetJoinButton().IsEnabled());
        EXPECT_EQ(warnings.lines.size(), 1u);
    }

    // ---- the vote window

    struct VoteTest : InteractionTest
    {
        // The type picks the question, and 0 stands for no vote. A closed value of 1 ends the
        // answering. Each voter is a name with a choice byte, and the number of voters is a single
        // byte, so at most 255 fit.
        void SendVote(std::uint8_t type, std::uint8_t closed, const std::vector<std::pair<std::wstring, std::uint8_t>>& voters)
        {
            Peers::InstanceWriter message(81);
            message.U8(type).U8(closed).U8(static_cast<std::uint8_t>(voters.size()));
            for (const auto& [name, choice] : voters)
                message.String(name).U8(choice);
            Deliver(message);
        }
        InGame::VoteWindow& Window() { return *ui_->GetVoteWindow(); }
    };

    TEST_F(VoteTest, AVoteShowsTheQuestionTheVotersAndTheAnswers)
    {
        Attach();
        // The window finds the local player among the voters by the character's name, so the name
        // is set before the vote arrives.
        SetPlayer(*hero, L"Hero", 3);
        InGame::VoteWindow& window = Window();
        EXPECT_FALSE(window.IsVisible());
        // "hero" differs from the player's name only in case and must not be highlighted, so the
        // comparison is exact. Choice 9 has no text of its own, so Ann's line keeps an empty
        // second label.
        SendVote(1, 0, {{L"Hero", 1}, {L"hero", 1}, {L"Ann", 9}});
        ASSERT_TRUE(window.IsVisible());
        EXPECT_EQ(window.GetWidth(), 900.0f);
        ASSERT_NE(window.GetQuestion(), nullptr);
        EXPECT_EQ(window.GetQuestion()->GetText(), L"Take 2 Passive Skill Points?");
        EXPECT_EQ(window.GetQuestion()->GetPosition(), (UI::FloatPoint{8.0f, 8.0f}));
        EXPECT_EQ(window.GetQuestion()->GetWidth(), 881.0f);
        const std::uint32_t labelColour = UI::Controls::InGame::StyleColour(L"$globalLabelTextColour");
        struct Line
        {
            std::wstring name, choice;
            std::uint32_t colour;
        };
        const std::vector<Line> lines = {{L"Hero", L"Accepted", 0xFF9FFBFBu}, {L"hero", L"Accepted", labelColour}, {L"Ann", L"", labelColour}};
        ASSERT_EQ(window.GetVoterLabels().size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            SCOPED_TRACE(i);
            // Each entry pairs a voter's name label with the label of that voter's choice, in the
            // order the server sent them.
            const auto [name, choice] = window.GetVoterLabels()[i];
            EXPECT_EQ(name->GetText(), lines[i].name);
            EXPECT_EQ(choice->GetText(), lines[i].choice);
            EXPECT_EQ(name->GetForegroundColour(), lines[i].colour);
            EXPECT_EQ(choice->GetForegroundColour(), lines[i].colour);
            EXPECT_EQ(name->GetPosition().x, 8.0f);
            EXPECT_EQ(choice->GetPosition().y, name->GetPosition().y);
            EXPECT_EQ(choice->anchorMode, UI::Controls::kAnchorInsideRight);
            EXPECT_EQ(choice->anchorOffset, 8.0f);
        }
        Standard::Button& yes = *window.GetYesButton();
        Standard::Button& no = *window.GetNoButton();
        // The toolkit's buttons show their captions in lower case.
        EXPECT_EQ(yes.GetText(), L"yes");
        EXPECT_EQ(no.GetText(), L"no");
        EXPECT_EQ(yes.GetSize(), (UI::FloatSize{255.0f, 48.0f}));
        EXPECT_EQ(no.GetSize(), yes.GetSize());
        EXPECT_EQ(yes.GetPosition(), (UI::FloatPoint{17.0f, 11.0f}));
        EXPECT_EQ(no.GetPosition(), (UI::FloatPoint{623.0f, 11.0f}));
        // Answering does not close the window or lock the buttons; the server's next message does
        // that. So both clicks are sent, yes as 1 and no as 0.
        Click(yes);
        Click(no);
        auto sent = Requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].bytes, std::vector<std::uint8_t>(Peers::InstanceWriter(80).U8(1).bytes));
        EXPECT_EQ(sent[1].bytes, std::vector<std::uint8_t>(Peers::InstanceWriter(80).U8(0).bytes));

        // A resize lays it out again with the same content.
        ui->OnResetDevice();
        ASSERT_NE(window.GetYesButton(), nullptr);
        // The layout is built anew with new buttons. The reference taken earlier belongs to the
        // old layout, so only its address is used here, not its contents.
        EXPECT_NE(window.GetYesButton(), &yes);
        EXPECT_EQ(window.GetQuestion()->GetText(), L"Take 2 Passive Skill Points?");
        EXPECT_EQ(window.GetVoterLabels().size(), 3u);

        // A closed vote: both buttons off and silent.
        SendVote(1, 1, {{L"Hero", 1}});
        EXPECT_FALSE(window.GetYesButton()->IsEnabled());
        EXPECT_FALSE(window.GetNoButton()->IsEnabled());
        // The event is raised although the button is off, so the silence shows that nothing
        // answers a closed vote even when the click gets through.
        Click(*window.GetYesButton());
        Click(*window.GetNoButton());
        EXPECT_TRUE(Requests().empty());
    }

    TEST_F(VoteTest, RewardsTypesPastTheTableAndTheEndOfTheVote)
    {
        Attach();
        HudTest::WarningLog warnings;
        InGame::VoteWindow& window = Window();
        struct Case
        {
            std::uint8_t type;
            const wchar_t* question;
        };
        // A reward key with no row gives nothing (the reward texts themselves are the tables' tests).
        for (const Case& c : {Case{1, L"Take 2 Passive Skill Points?"}, Case{3, L"Take +0 nothing?"}})
        {
            SendVote(c.type, 0, {});
            ASSERT_TRUE(window.IsVisible());
            EXPECT_EQ(window.GetQuestion()->GetText(), c.question);
            // Margins above and below the question and the separator (the sample's is 8 high).
            EXPECT_EQ(window.GetYesButton()->GetParent()->GetPosition().y, window.GetQuestion()->GetHeight() + 8.0f * 4.0f + 8.0f) << "no voters";
        }
        // An unknown reward inside a known vote passes quietly, unlike a vote type missing from
        // the table, which is checked next.
        EXPECT_TRUE(warnings.lines.empty());
        // An unknown type also hides the vote that was still open from the loop above, so no stale
        // question stays on screen.
        SendVote(200, 0, {{L"Ann", 1}});
        EXPECT_FALSE(window.IsVisible()) << "a vote the table lacks";
        EXPECT_EQ(warnings.lines.size(), 1u);
        SendVote(1, 0, {});
        ASSERT_TRUE(window.IsVisible());
        // Type 0 is how the server ends a vote: the window hides. The vote before it makes sure
        // there was something to hide.
        SendVote(0, 0, {});
        EXPECT_FALSE(window.IsVisible());
        SendVote(1, 0, {});
        // A vote belongs to the binding it arrived under, so it goes even though the session is
        // the same object.
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_FALSE(window.IsVisible()) << "binding a session hides it";
        ui_->SetSession(nullptr, nullptr, nullptr);
        // A rebuild with no vote held must leave the window hidden, as happens when the screen is
        // resized outside a vote.
        window.Rebuild();
        EXPECT_FALSE(window.IsVisible());
    }

    // ---- the other players' frames

    TEST_F(InteractionTest, PartyFramesAreSortedByNameAndFollowTheParty)
    {
        Attach();
        SetPlayer(*hero, L"Hero", 3);
        InGame::PlayerFrameList& list = *ui_->GetPlayerFrameList();
        EXPECT_EQ(list.GetMode(), InGame::PlayerFrameList::kPartyMode);
        EXPECT_TRUE(list.GetNames().empty());
        // Zora joins before Abel, so the expected order can only come from sorting by character
        // name, not from the order of arrival.
        AddPartyMember(L"Zed", L"Zora", {52, 50});
        Game::GameObject& abel = AddPartyMember(L"Ann", L"Abel", {54, 50});
        AddPlayer(L"Mia", L"Mira", {56, 50});
        EXPECT_EQ(list.GetNames(), (std::vector<std::wstring>{L"Abel", L"Zora"})) << "sorted; not the local player, nor one outside the party";
        for (Element* frame : list.GetColumn().children.Items())
            EXPECT_EQ(static_cast<Standard::Frame*>(frame)->GetMargin().bottom, 5.0f);

        // Under the left column, inside the world view from its left edge.
        ui->Update(16);
        const Element& column = *ui_->GetLeftColumn();
        // The list hangs 10 below the left column and is placed from that column's height, so it
        // moves when the column grows or shrinks.
        EXPECT_EQ(list.GetPosition().y, column.GetPosition().y + column.GetHeight() + 10.0f);
        // The in-game UI keeps a record for each control it anchors. The list must have one, and
        // the check for end() comes before the record is read.
        const auto& anchored = ui_->GetAnchoredControls();
        const auto record = std::find_if(anchored.begin(), anchored.end(), [&list](const auto& r) { return r.control == &list; });
        ASSERT_NE(record, anchored.end());
        EXPECT_EQ(record->horizontalMode, 1);
        EXPECT_EQ(record->verticalMode, 0);

        // A party change rebuilds the column; a player leaving the area takes the frame along.
        SendParty({L"Ann", L"Mia"});
        // Zora is still in the area but no longer in the party, while Mira was in the area all
        // along and now gets a frame: it takes both to be shown.
        EXPECT_EQ(list.GetNames(), (std::vector<std::wstring>{L"Abel", L"Mira"}));
        // The frame goes at once, without an update. The reference to the object must not be used
        // after this.
        abel.Destroy();
        EXPECT_EQ(list.GetNames(), (std::vector<std::wstring>{L"Mira"}));
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_TRUE(list.GetNames().empty());
        // The names and the frames are checked separately, so no frame stays in the column once
        // its name is gone.
        EXPECT_EQ(list.GetColumn().children.Size(), 0u);
    }

    TEST_F(InteractionTest, TeamFramesFollowTheTeamAtTheNextUpdate)
    {
        Attach();
        SetPlayer(*hero, L"Hero", 3);
        // The low seven bits hold the team, so the top bit is masked off before comparing.
        const auto own = static_cast<std::uint8_t>(hero->team & 0x7F);
        // The mask makes 127 wrap round to 0, so this is a valid team and differs from the
        // player's own whatever that is.
        const auto other = static_cast<std::uint8_t>((own + 1) & 0x7F);
        Game::GameObject& ada = AddPlayer(L"A", L"Ada", {52, 50});
        Game::GameObject& bo = AddPlayer(L"B", L"Bo", {54, 50});
        ada.team = own;
        bo.team = other;
        // Both teams and the team flag are set before the session is bound, because binding is
        // when the list picks its mode and builds its first frames. Neither player is in a party,
        // so Ada's frame can only come from the team.
        session->SetTeamInstance(true);
        ui_->SetSession(session.get(), &world, nullptr);
        InGame::PlayerFrameList& list = *ui_->GetPlayerFrameList();
        EXPECT_EQ(list.GetMode(), InGame::PlayerFrameList::kTeamMode);
        EXPECT_EQ(list.GetNames(), (std::vector<std::wstring>{L"Ada"})) << "the local player's team, without the local player";
        // A team is a plain field whose change announces nothing, so the list has to look at it
        // again on each update. The top bit is set as well, to show that it is ignored.
        ada.team = static_cast<std::uint8_t>(0x80 | other);
        EXPECT_EQ(list.GetNames(), (std::vector<std::wstring>{L"Ada"})) << "until the next update";
        ui->Update(16);
        EXPECT_TRUE(list.GetNames().empty()) << "Ada went to the other team";
        // Without the mask, 0x80 | own would count as a different team and Bo would get no frame.
        bo.team = static_cast<std::uint8_t>(0x80 | own);
        ui->Update(16);
        EXPECT_EQ(list.GetNames(), (std::vector<std::wstring>{L"Bo"})) << "only the low seven bits are the team";
        SendParty({});
        EXPECT_EQ(list.GetNames(), (std::vector<std::wstring>{L"Bo"})) << "the party does not matter in a team instance";
    }
}
