// The player context menu of the in-game UI, bound to a session on the loopback instance peer: its
// entries for each kind of player, what each entry sends or opens, and the moderator's section
// with the contact request, the copied names and the mute row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "chat_test_support.h"
#include "game/components/player.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "platform/window/clipboard.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_text_box.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/hud/local_player_frame.h"
#include "ui/ingame/social/player_frame_list.h"
#include "ui/ingame/social/player_context_menu.h"
#include "ui/ingame/dialogs/report_window.h"
#include "utility/string_conversion.h"

namespace
{
    using Peers::InstanceWriter;
    using UI::Controls::InGame::MutePlayerControl;
    using UI::Controls::InGame::PlayerContextMenu;
    namespace Standard = UI::Controls::Standard;
    using MenuTexts = std::vector<std::wstring>;

    // Fixture for the menu tests. Helpers deliver instance messages that set up accounts, friends
    // and the party, then open the menu and click its entries through the UI root. What the client
    // sent is read back through Requests(), which hands over the requests gathered since its last
    // call. A helper that reads it therefore empties the log, and a check sees only what happened
    // after the previous read.
    struct PlayerMenuTest : InGameUiTest
    {
        // The hero is "Me" of the account "MeAcc"; a moderator's initial message sets the flag.
        void Attach(bool moderator = false)
        {
            ui_ = Make();
            EnterWorld();
            Name(*hero, L"Me");
            if (moderator)
                Deliver(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(1));
            // The session is bound only after the hero has a name and any moderator message is in,
            // so the interface starts from a complete local player.
            ui_->SetSession(session.get(), &world, nullptr);
            Online(L"MeAcc", L"Me");
            // Drops whatever entering the world and binding sent, so a test's first check starts
            // from an empty log.
            Requests();
        }
        // Feeds the object's Player component a hand-built state, since the menu finds players in
        // the area by the name stored there. The object must have that component, because the
        // result of GetComponent is used unchecked.
        static void Name(Game::GameObject& object, const std::wstring& name)
        {
            GameTest::Bytes b;
            b.u16(static_cast<std::uint16_t>(name.size()));
            // Each character becomes its low byte and a zero byte, so "Me" is written as 02 00 4D
            // 00 65 00 with its length in front. Only characters below 256 survive this.
            for (wchar_t c : name)
                b.u8(static_cast<std::uint8_t>(c)).u8(0);
            // The rest is fixed filler that must keep the size and order ReadState consumes; a
            // missing byte would shift every later field.
            b.u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            object.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        void Online(const std::wstring& account, const std::wstring& character)
        {
            // The byte after the second string says whether the account is online. With 1 the
            // character name and its details follow; with 0, as in Offline, the message ends
            // there. Sending it again for a known account updates its record, which is how tests
            // change a player while the menu is open.
            Deliver(InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(12).U8(1).U32(0).U8(0));
        }
        void Offline(const std::wstring& account) { Deliver(InstanceWriter(61).String(account).String(L"").U8(0)); }
        // The tests send this after an Online or Offline message for the same account, so a record
        // exists by the time the account becomes a friend.
        void Friend(const std::wstring& account) { Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{1, 0, 0, 0}).String(account)); }
        // Message 63: members by account with their state (2 leader, 1 member, 0 invited); the local
        // player is the member at localIndex.
        void Party(std::uint32_t id, std::uint8_t localIndex, const std::vector<std::pair<std::wstring, std::uint8_t>>& members)
        {
            // The member count is written as one byte and localIndex must point into the list.
            // With index 1 and the members Lead, MeAcc, Bob, the local player is MeAcc and Lead is
            // the leader.
            InstanceWriter message(63);
            message.U32(id).String(L"").U8(localIndex).U8(static_cast<std::uint8_t>(members.size()));
            for (const auto& [account, state] : members)
                message.String(account).U8(state);
            Deliver(message);
        }
        Game::GameObject& AreaPlayer(const std::wstring& name)
        {
            // The object belongs to the world, so the returned reference is good only until it is
            // deleted from the registry.
            Game::GameObject& object = HudFixture::Make(L"Metadata/LocalHero", {52, 50});
            Name(object, name);
            return object;
        }

        PlayerContextMenu& Menu() { return *ui_->GetPlayerContextMenu(); }
        MenuTexts Open(const std::wstring& account, const std::wstring& character, bool allowIgnore, bool allowTrade)
        {
            // Either name may be empty; the menu fills in the other from the session's records
            // where it can. The texts come back in display order, so comparisons with them also
            // check the order.
            ui_->ShowPlayerContextMenu(account, character, allowIgnore, allowTrade);
            return Menu().GetEntryTexts();
        }
        // A left click on an entry through the UI root, the menu shown where the pointer is.
        void Choose(const std::wstring& entry)
        {
            // A failed ASSERT here leaves only this helper, not the calling test, so the caller's
            // later checks still run and may fail as a consequence.
            Standard::Button* button = Menu().FindEntryButton(entry);
            ASSERT_NE(button, nullptr) << Utility::ToNarrowString(entry);
            ASSERT_EQ(ui->tooltipOwner, &ui->GetRootControl());
            ASSERT_EQ(ui->GetRootControl().GetTooltip(), &Menu());
            // PressOn takes its click point from the button's screen position, so the interface is
            // updated before that position is read.
            ui->Update(0);
            PressOn(*button);
        }
        void PressOn(const UI::Controls::Element& element)
        {
            // Aims at the centre of the element, cut to whole pixels: a left edge at 100 and a
            // width of 45 give x = 122. Going through the window messages instead of calling the
            // button means that hit testing and the enabled state count as they do for a real
            // click.
            const UI::FloatPoint corner = element.GetScreenPosition();
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(corner.x + element.GetWidth() * 0.5f),
                                                                 static_cast<std::int32_t>(corner.y + element.GetHeight() * 0.5f));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            // The 1 is the Windows flag for the left button being held; the release carries 0
            // because it is up by then.
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        // Each request as its id, its strings and its numbers.
        MenuTexts Sends()
        {
            MenuTexts sends;
            for (const auto& request : Requests())
            {
                // Strings are written before numbers whatever their order in the message, so a
                // request 44 with the name Franny and the numbers 0 and 0 reads "44 'Franny' 0 0".
                std::wstring text = std::to_wstring(request.id);
                for (const std::wstring& s : request.strings)
                    text += L" '" + s + L"'";
                for (std::uint64_t n : request.numbers)
                    text += L" " + std::to_wstring(n);
                sends.push_back(text);
            }
            return sends;
        }
        // The chat lines sent, without the other requests.
        MenuTexts Lines()
        {
            MenuTexts lines;
            // Reading the log here also discards requests of other kinds, so a Sends() straight
            // after Lines() finds nothing from before.
            for (const auto& request : Requests())
                if (request.id == 4 && !request.strings.empty())
                    lines.push_back(request.strings[0]);
            return lines;
        }
        void Type(UI::Controls::Element& box, const std::wstring& text)
        {
            // Characters go to whichever element has focus, so the box is focused first. They pass
            // through its normal input handling, including any filter, which setting the text
            // directly would not show.
            ui->SetFocus(&box);
            for (wchar_t c : text)
                ui->HandleWindowMessage(nullptr, Platform::Message::kChar, static_cast<Platform::WParam>(c), 0);
        }
    };

    TEST_F(PlayerMenuTest, EntriesFollowWhoThePlayerIsAndWhatTheCallerAllows)
    {
        // Sets up one player of each kind: Bob and Nina online, Olga an offline friend, Fran an
        // online friend who is also in the area, and Orin offline. Stan gets no record at all.
        Attach();
        Online(L"Bob", L"Bobby");
        Offline(L"Olga");
        Friend(L"Olga");
        Online(L"Fran", L"Franny");
        Friend(L"Fran");
        Online(L"Nina", L"Nino");
        Offline(L"Orin");
        AreaPlayer(L"Franny");
        // The Trade rows below depend on this lookup, so the test stops here if the area object
        // cannot be found by name.
        ASSERT_NE(session->FindPlayerInAreaByName(L"Franny"), nullptr);

        struct Case
        {
            const wchar_t* account;
            const wchar_t* character;
            bool allowIgnore, allowTrade;
            MenuTexts entries;
        };
        // The rows use EXPECT, so one wrong row does not hide the others. The phases share the
        // session, and each builds on the party message delivered just before it.
        const auto check = [&](const char* phase, const std::vector<Case>& cases) {
            for (const Case& c : cases)
            {
                SCOPED_TRACE(std::string(phase) + ": " + Utility::ToNarrowString(c.account) + "/" + Utility::ToNarrowString(c.character));
                EXPECT_EQ(Open(c.account, c.character, c.allowIgnore, c.allowTrade), c.entries);
            }
        };
        // The order differs from that of a player with a record: someone known only by character
        // name has "Add as Friend" first, while a known player has it after the whisper entry.
        const MenuTexts strangerEntries{L"Add as Friend", L"Invite to Party", L"Whisper this Player"};

        check("no party", {
                              {L"", L"Me", true, true, {}},
                              {L"Olga", L"", true, true, {L"Unfriend"}},
                              // Known only by character name, not in the player map.
                              {L"", L"Stan", true, true, {L"Add as Friend", L"Invite to Party", L"Whisper this Player", L"Ignore"}},
                              {L"", L"Stan", false, false, strangerEntries},
                              {L"", L"Franny", true, true, {L"Invite to Party", L"Whisper this Player", L"Unfriend", L"Ignore", L"Trade"}},
                              {L"", L"Franny", false, true, {L"Invite to Party", L"Whisper this Player", L"Unfriend", L"Trade"}},
                              // An offline stranger has no character name to be asked by: nothing to offer.
                              {L"Orin", L"", true, true, {}},
                              // Trade allowed, but Nino is not in the area.
                              {L"Nina", L"", false, true, {L"Invite to Party", L"Whisper this Player", L"Add as Friend"}},
                          });
        // The local player now leads, so Bob as a member gets "Kick from Party" in place of the
        // invitation, while players outside the party can still be invited.
        Party(7, 0, {{L"MeAcc", 2}, {L"Bob", 1}});
        check("leading", {
                             {L"", L"Me", true, true, {L"Leave current Party"}},
                             {L"Bob", L"", true, false, {L"Kick from Party", L"Whisper this Player", L"Add as Friend", L"Ignore"}},
                             {L"Nina", L"", false, false, {L"Invite to Party", L"Whisper this Player", L"Add as Friend"}},
                             {L"", L"Stan", false, false, strangerEntries},
                         });
        // Lead's record comes first so that the character name Leader can be matched to the party
        // member's account in the rows below.
        Online(L"Lead", L"Leader");
        Party(7, 1, {{L"Lead", 2}, {L"MeAcc", 1}, {L"Bob", 1}});
        check("under another leader", {
                                          {L"Bob", L"", false, false, {L"Whisper this Player", L"Add as Friend"}},
                                          {L"", L"Leader", false, false, {L"Whisper this Player", L"Add as Friend"}},
                                          {L"", L"Me", false, false, {L"Leave current Party"}},
                                          // Outside the party: a member invites nobody, known or not.
                                          {L"Nina", L"", false, false, {L"Whisper this Player", L"Add as Friend"}},
                                          {L"", L"Stan", false, false, {L"Add as Friend", L"Whisper this Player"}},
                                      });

        // The names are completed from the records, and the title shows both.
        Open(L"", L"Bobby", false, false);
        // Only the character was given; Bob is found because his online record carries the name
        // Bobby.
        EXPECT_EQ(Menu().GetAccountName(), L"Bob");
        EXPECT_EQ(Menu().GetTitle(), L"Bobby\n(Bob)");
        Open(L"Fran", L"", false, false);
        EXPECT_EQ(Menu().GetCharacterName(), L"Franny");
        // A player with no name at all has an empty menu, not the last player's title.
        EXPECT_TRUE(Open(L"", L"", true, true).empty());
        EXPECT_EQ(Menu().GetTitle(), L"");
    }

    TEST_F(PlayerMenuTest, EntriesSendTheirRequestsAndFollowTheRecords)
    {
        Attach();
        Online(L"Fran", L"Franny");
        Game::GameObject& franny = AreaPlayer(L"Franny");
        Party(7, 0, {{L"MeAcc", 2}, {L"Bob", 1}});
        // Clears the log so that the first action is compared with its own request alone.
        Requests();

        Open(L"Fran", L"", true, true);
        EXPECT_EQ(Menu().GetTradeTarget(), franny.GetId());
        // Trade names its target by object id, the others by character name. Request 44 serves
        // several entries and its two numbers tell them apart: 0 0 adds a friend, 1 0 ignores, and
        // 0 1, in the unfriend test, removes.
        const std::vector<std::pair<const wchar_t*, std::wstring>> actions{
            {L"Trade", L"78 " + std::to_wstring(franny.GetId())},
            {L"Invite to Party", L"54 'Franny'"},
            {L"Add as Friend", L"44 'Franny' 0 0"},
            {L"Ignore", L"44 'Franny' 1 0"},
        };
        for (const auto& [entry, sent] : actions)
        {
            SCOPED_TRACE(Utility::ToNarrowString(entry));
            // A choice closes the menu, so each round opens it again. No reply is delivered to
            // these requests, so Fran's record stays the same and the later entries are still
            // offered.
            Open(L"Fran", L"", true, true);
            Choose(entry);
            EXPECT_EQ(Sends(), MenuTexts{sent});
            EXPECT_EQ(ui->tooltipOwner, nullptr) << "a choice closes the menu";
        }
        Open(L"", L"Me", false, false);
        Choose(L"Leave current Party");
        // The 7 is the party id from the Party message above.
        EXPECT_EQ(Sends(), MenuTexts{L"57 7"});

        // Franny joins the party: the shown menu turns to kicking at once; leaving the area takes Trade.
        Open(L"Fran", L"", false, true);
        // The menu is already open when this arrives and is not reopened, so the changed entries
        // show that it follows the session's records.
        Party(7, 0, {{L"MeAcc", 2}, {L"Bob", 1}, {L"Fran", 1}});
        EXPECT_EQ(Menu().GetEntryTexts(), (MenuTexts{L"Kick from Party", L"Whisper this Player", L"Add as Friend", L"Trade"}));
        Choose(L"Kick from Party");
        // The kick goes by character name. Nothing confirms it here, so Fran is still in the party
        // for the checks that follow.
        EXPECT_EQ(Sends(), MenuTexts{L"55 'Franny'"});
        // Her frame among the party's opens the same menu on her character: trading allowed, ignoring not.
        ASSERT_EQ(ui_->GetPlayerFrameList()->GetNames(), MenuTexts{L"Franny"});
        // A cast to a reference throws if the first child is of another type, which fails the test
        // instead of leaving a null pointer to use.
        auto& frame = dynamic_cast<UI::Controls::InGame::LocalPlayerFrame&>(*ui_->GetPlayerFrameList()->GetColumn().children[0]);
        UI::Controls::MouseEventArgs right;
        right.button = 2;
        // The handler is called directly, so this checks what the icon does with a right click,
        // not how the click reaches it.
        frame.GetClassIconFrame().OnMouseDown(right);
        EXPECT_EQ(ui->GetRootControl().GetTooltip(), &Menu());
        EXPECT_EQ(Menu().GetAccountName(), L"Fran");
        EXPECT_EQ(Menu().GetEntryTexts(), (MenuTexts{L"Kick from Party", L"Whisper this Player", L"Add as Friend", L"Trade"}));
        Open(L"Fran", L"", false, true);
        // The franny reference is dead after this line. The entries are read only after the friend
        // message as well, so the check covers both changes together: Trade goes and "Unfriend"
        // replaces "Add as Friend".
        world.GetRegistry().Delete(franny);
        Friend(L"Fran");
        EXPECT_EQ(Menu().GetEntryTexts(), (MenuTexts{L"Kick from Party", L"Whisper this Player", L"Unfriend"}));
        EXPECT_EQ(Menu().GetTradeTarget(), 0u);
        // Going offline takes the party and whisper entries and the character name.
        Offline(L"Fran");
        // Removing a friend needs only the account name, so this entry outlives the character
        // name.
        EXPECT_EQ(Menu().GetEntryTexts(), MenuTexts{L"Unfriend"});
        EXPECT_EQ(Menu().GetCharacterName(), L"");

        // Whisper opens the chat's input on Whisper, addressed to the character.
        Open(L"", L"Bobby", false, false);
        Choose(L"Whisper this Player");
        UI::Controls::InGame::ChatWindow& chat = *ui_->GetChatWindow();
        EXPECT_TRUE(chat.IsInputOpen());
        EXPECT_EQ(chat.GetChannelBox().GetSelectedText(), L"Whisper");
        EXPECT_EQ(chat.GetWhisperTarget(), L"Bobby");
        EXPECT_TRUE(Sends().empty());

        // Without a session nothing is offered.
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_TRUE(Open(L"", L"Bobby", true, true).empty());
    }

    TEST_F(PlayerMenuTest, UnfriendAsksFirstWithTheNameInsertedWhole)
    {
        Attach();
        UI::Controls::InGame::ConfirmationWindow& confirm = *ui_->GetConfirmationWindow();
        // The second name holds an asterisk, to show that the account reaches both the question
        // and the request unchanged.
        for (const wchar_t* account : {L"abc", L"a*b"})
        {
            SCOPED_TRACE(Utility::ToNarrowString(account));
            // Being offline leaves the account as the only name, so the question and the request
            // must both use it.
            Offline(account);
            Friend(account);
            Open(account, L"", false, false);
            Choose(L"Unfriend");
            ASSERT_TRUE(confirm.IsVisible());
            EXPECT_TRUE(Sends().empty()) << "nothing before the answer";
            EXPECT_EQ(confirm.GetMessage(), L"Are you sure you want to remove " + std::wstring(account) + L" from your friends list?");
            EXPECT_EQ(confirm.GetTitle(), L"");
            EXPECT_EQ(confirm.GetActionButton().GetText(), L"yes");
            EXPECT_EQ(confirm.GetCancelButton().GetText(), L"no");
            EXPECT_LT(confirm.GetActionButton().GetPosition().x, confirm.GetCancelButton().GetPosition().x) << "swapped: Yes on the left";
            // The menu opened on someone else meanwhile: the answer still removes the one asked about.
            Open(L"", L"Zed", false, false);
            PressOn(confirm.GetActionButton());
            // The two numbers 0 and 1 mark a removal. The request carries abc or a*b and not Zed,
            // so the account is kept from the moment the question was asked, not read from the
            // menu when it is answered.
            EXPECT_EQ(Sends(), MenuTexts{L"44 '" + std::wstring(account) + L"' 0 1"});
        }
        // No reply has taken abc off the friends list, so "Unfriend" is still offered for this
        // second question.
        Open(L"abc", L"", false, false);
        Choose(L"Unfriend");
        PressOn(confirm.GetCancelButton());
        EXPECT_FALSE(confirm.IsVisible());
        EXPECT_TRUE(Sends().empty()) << "No removes nothing";
    }

    TEST_F(PlayerMenuTest, AChatLineOffersReportWhichOpensTheFormWithTheLinesKey)
    {
        Attach();
        Online(L"Spam", L"Spammer");
        std::array<std::uint8_t, 32> key{};
        // The bytes run 1, 8, 15 up to 31 * 7 + 1 = 218, so none wraps and all 32 differ. A
        // shifted, cut or reordered key would fail the byte comparison below.
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<std::uint8_t>(i * 7 + 1);
        // The account is left empty, as only the character name is passed along with the line and
        // its key.
        ui_->ShowPlayerContextMenuForMessage(L"#Spammer: buy gold", L"Spammer", L"", key);
        EXPECT_EQ(Menu().GetEntryTexts().back(), L"Report");
        Choose(L"Report");
        UI::Controls::InGame::ReportAbuseWindow& report = *ui_->GetReportWindow();
        ASSERT_TRUE(report.IsVisible());
        EXPECT_EQ(report.GetCharacterValue().GetText(), L"Spammer");
        EXPECT_EQ(report.GetMessageValue().GetText(), L"#Spammer: buy gold");
        report.GetAbuseTypeBox().SetSelectedIndex(4);
        // The event is raised by hand after the index is set, so that the window's handlers take
        // in the new choice before Accept is pressed.
        report.GetAbuseTypeBox().RaiseSelectionChanged();
        PressOn(*report.GetButtons().GetAcceptButton());
        const auto sent = Requests();
        // Must stop the test when nothing was sent, since the next line reads the first request.
        ASSERT_EQ(sent.size(), 1u);
        // Compares the whole message: the key, the abuse type, then an empty string. The box's
        // index 4 goes out as 3, one less.
        EXPECT_EQ(sent[0].bytes, std::vector<std::uint8_t>(InstanceWriter(109).Raw(key).U8(3).String(L"").bytes));

        // Opened on the player rather than a line: no Report, and the line is forgotten.
        const MenuTexts plain = Open(L"Spam", L"", true, true);
        EXPECT_FALSE(plain.empty());
        EXPECT_EQ(std::count(plain.begin(), plain.end(), L"Report"), 0);
        EXPECT_EQ(Menu().GetReportText(), L"");
        EXPECT_EQ(Menu().GetReportContext(), PlayerContextMenu::ReportContext{});
    }

    TEST_F(PlayerMenuTest, AModeratorAsksForAnUnknownPlayerOnceAndThenGetsTheModeratorOptions)
    {
        Attach(true);
        ASSERT_TRUE(session->IsModerator());
        // The second opening comes before any answer, so it must not repeat the question; the
        // single line below proves that.
        for (int opening = 0; opening < 2; ++opening)
            Open(L"", L"Zed", false, false);
        EXPECT_EQ(Lines(), MenuTexts{L"/request_contact Zed"});
        EXPECT_EQ(Menu().GetTitle(), L"Zed\nWaiting for player details...");
        EXPECT_EQ(Menu().GetLabels(), (MenuTexts{L"Moderator Options", L"Waiting for player details..."}));
        EXPECT_EQ(Menu().GetMuteControl(), nullptr);

        // The peer's record: the account, the copies and the mute row under the heading.
        Online(L"ZedAcc", L"Zed");
        // The menu was not reopened; the arriving record alone replaces the waiting text with the
        // account and brings in the mute row.
        EXPECT_EQ(Menu().GetTitle(), L"Zed\n(ZedAcc)");
        EXPECT_EQ(Menu().GetLabels(), MenuTexts{L"Moderator Options"});
        EXPECT_EQ(Menu().GetEntryTexts(), (MenuTexts{L"Invite to Party", L"Whisper this Player", L"Add as Friend", L"Copy Account Name", L"Copy Character Name"}));
        ASSERT_NE(Menu().GetMuteControl(), nullptr);
        EXPECT_EQ(Menu().GetMuteControl()->GetCharacterName(), L"Zed");
        // Filling in the details of the open menu must not send another request.
        EXPECT_TRUE(Lines().empty());
        for (const auto& [entry, copied] : {std::pair{L"Copy Account Name", u"ZedAcc"}, {L"Copy Character Name", u"Zed"}})
        {
            // Reopened for each copy because the previous choice closed the menu. These two
            // openings are also what the request check after the loop counts.
            Open(L"ZedAcc", L"", false, false);
            Choose(entry);
            EXPECT_EQ(Platform::GetClipboard().GetText(), std::u16string(copied));
        }
        // Reopened once the details came, they are asked for again, once.
        EXPECT_EQ(Lines(), MenuTexts{L"/request_contact Zed"});
        // Another unknown player is asked for too.
        Open(L"", L"Quinn", false, false);
        EXPECT_EQ(Lines(), MenuTexts{L"/request_contact Quinn"});
    }

    TEST_F(PlayerMenuTest, TheMuteRowSendsHoursAndMinutesReadAsNumbers)
    {
        Attach(true);
        Online(L"NAcc", L"N");
        Open(L"NAcc", L"", false, false);
        // Opening the menu as a moderator sends a contact request, which is dropped here so that
        // the checks below see only mute commands.
        Requests();
        // The references taken from the mute row are used to the end of the test, which works
        // because the menu is not opened again in between.
        MutePlayerControl& mute = *Menu().GetMuteControl();
        Standard::AdvancedTextBox& hours = mute.GetHoursBox();
        Standard::AdvancedTextBox& minutes = mute.GetMinutesBox();
        Standard::Button& button = mute.GetMuteButton();
        EXPECT_EQ(hours.GetText(), L"0");
        EXPECT_EQ(minutes.GetText(), L"0");
        // Zero hours and zero minutes make no mute, so the button starts disabled.
        EXPECT_FALSE(button.IsEnabled());
        EXPECT_EQ(button.GetText(), L"mute");

        struct Case
        {
            const wchar_t* hours;
            const wchar_t* minutes;
            bool enabled;
            // The chat line expected, or null where the button must stay disabled and send
            // nothing.
            const wchar_t* line;
        };
        // 2147483647 is the largest signed 32-bit number and is accepted; one more disables the
        // button even though the minutes are valid. "007" goes out as 7 because the text is read
        // as a number, not copied into the line.
        for (const Case& c : {Case{L"2", L"30", true, L"/mute N 2 30"}, Case{L"007", L"0", true, L"/mute N 7 0"}, Case{L"0", L"0", false, nullptr},
                              Case{L"2147483648", L"5", false, nullptr}, Case{L"2147483647", L"59", true, L"/mute N 2147483647 59"},
                              Case{L"x1", L"5", true, L"/mute N 1 5"}})
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.hours) + " " + Utility::ToNarrowString(c.minutes));
            // Focusing selects the whole number, so typing replaces it; only digits go in ("x1" is 1).
            Type(hours, c.hours);
            Type(minutes, c.minutes);
            EXPECT_EQ(button.IsEnabled(), c.enabled);
            // Pressed in the disabled rows as well, to show that a click then sends nothing.
            PressOn(button);
            if (c.line != nullptr)
            {
                EXPECT_EQ(Lines(), MenuTexts{c.line});
                // Sending leaves the boxes empty rather than at 0, and empty boxes keep the button
                // disabled, so a second click cannot repeat the mute.
                EXPECT_EQ(hours.GetText(), L"");
                EXPECT_EQ(minutes.GetText(), L"");
                EXPECT_FALSE(button.IsEnabled());
            }
            else
                EXPECT_TRUE(Lines().empty());
        }
        // An emptied box left reads 0 again.
        ui->SetFocus(&hours);
        // 8 is the Windows key code for Backspace. The 0 returns only when the box loses focus,
        // which is why ClearFocus comes before the check.
        ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, 8, 0);
        ui->ClearFocus();
        EXPECT_EQ(hours.GetText(), L"0");
    }
}
