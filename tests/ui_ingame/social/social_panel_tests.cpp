// The social panel of the in-game UI, bound to a session on the loopback instance peer: its tabs and
// invite row, the friends page with its three folding sections, and the status line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/social/current_party_view.h"
#include "ui/ingame/social/friends_list.h"
#include "ui/ingame/common/hud_support.h"
#include "game/components/player.h"
#include "ui/ingame/world/loading_spinner.h"
#include "ui/ingame/social/public_parties.h"
#include "ui/ingame/social/social_category.h"
#include "ui/ingame/social/social_inputs.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/social/social_rows.h"
#include "utility/string_conversion.h"

namespace
{
    using Peers::InstanceWriter;
    using UI::Controls::InGame::FriendsList;
    using UI::Controls::InGame::SocialCategory;
    using UI::Controls::InGame::SocialPanel;
    namespace Standard = UI::Controls::Standard;
    using PanelTexts = std::vector<std::wstring>;

    // Puts a social panel on a hero and a session, then works it from both ends: messages as the
    // server sends them go in through Deliver, mouse and keyboard messages go in through the UI
    // root, and Sends() tells what the client asked of the server in return. Attach must run
    // first, since Panel() and Friends() dereference what it builds.
    struct SocialPanelTest : InGameUiTest
    {
        // The order matters. EnterWorld comes before the naming, which goes through the hero, and
        // the session is bound once the hero has its name. The last call throws away the requests
        // made so far, so a test's first Sends() starts from an empty list.
        void Attach()
        {
            ui_ = Make();
            EnterWorld();
            PlayerMenuName(L"Me");
            ui_->SetSession(session.get(), &world, nullptr);
            Online(L"MeAcc", L"Me");
            Requests();
        }
        // Names the hero by feeding its Player component a serialised state. A character goes out
        // as its low byte and a zero, so "Me" becomes 4D 00 65 00 after the count of 2; a
        // character above 255 would lose its high byte.
        void PlayerMenuName(const std::wstring& name)
        {
            GameTest::Bytes b;
            b.u16(static_cast<std::uint16_t>(name.size()));
            for (wchar_t c : name)
                b.u8(static_cast<std::uint8_t>(c)).u8(0);
            // The rest of the state follows the name in the order ReadState takes it. A field left
            // out or resized here would shift whatever is read after it.
            b.u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        // A record with the online byte at 1, which is why the character's fields follow. The
        // level is fixed at 12, and the tests that expect a level range such as 12-18 count on it.
        void Online(const std::wstring& account, const std::wstring& character)
        {
            Deliver(InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(12).U8(1).U32(0).U8(0));
        }
        // With the online byte at 0 the record ends there: no character name, level or class
        // follows.
        void Offline(const std::wstring& account) { Deliver(InstanceWriter(61).String(account).String(L"").U8(0)); }
        // Message 88: bit 0 a friend (else an invitation), bit 2 removed.
        void Entry(const std::wstring& account, std::uint8_t flags) { Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{flags, 0, 0, 0}).String(account)); }
        // Message 63 carries a whole party. The local index is the player's own place in the
        // member list, or 255 for a watched party the player is not in. A member's state is 2 for
        // the leader, 1 for a member and 0 for someone invited, so {Lead 2, MeAcc 0} with index 1
        // is an invitation from Lead.
        void Party(std::uint32_t id, std::uint8_t localIndex, const std::vector<std::pair<std::wstring, std::uint8_t>>& members,
                   const std::wstring& description = L"")
        {
            InstanceWriter message(63);
            message.U32(id).String(description).U8(localIndex).U8(static_cast<std::uint8_t>(members.size()));
            for (const auto& [account, state] : members)
                message.String(account).U8(state);
            Deliver(message);
        }
        SocialPanel& Panel() { return *ui_->GetSocialPanel(); }
        FriendsList& Friends() { return *Panel().GetFriendsList(); }
        // One frame of 16 ms. Rows are bound and dropped here and the layout settles, so a test
        // that presses on something newly shown or moved calls this first.
        void Frame() { ui->Update(16); }
        PanelTexts Titles()
        {
            // Online, invitations, offline: the same order as CountTitles, so that the two lists
            // can be compared directly.
            return {Friends().GetOnline().GetTitle(), Friends().GetInvitations().GetTitle(), Friends().GetOffline().GetTitle()};
        }
        static std::size_t Rows(const SocialCategory& category) { return category.GetContent().children.Size(); }
        PanelTexts TabNames()
        {
            PanelTexts names;
            for (const auto& tab : Panel().GetTabs().tabs)
                names.push_back(tab.name);
            return names;
        }
        // Clicks the middle of an element through the window messages, so hit testing is part of
        // what is tested. An element at (100, 40) measuring 60 by 20 is pressed at (130, 50). The
        // position comes from the last layout, so the element must be shown and laid out
        // beforehand.
        void PressOn(const UI::Controls::Element& element)
        {
            const UI::FloatPoint corner = element.GetScreenPosition();
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(corner.x + element.GetWidth() * 0.5f),
                                                                 static_cast<std::int32_t>(corner.y + element.GetHeight() * 0.5f));
            // The move comes first so that the pointer is already over the element when the button
            // goes down. The 1 sent with the press is the held left button's flag, gone again on
            // release.
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        // Sends character messages without key messages, so the text goes to whatever holds the
        // focus. "\r" is the character Enter makes, which is how the tests commit a line.
        void Type(const std::wstring& text)
        {
            for (wchar_t c : text)
                ui->HandleWindowMessage(nullptr, Platform::Message::kChar, static_cast<Platform::WParam>(c), 0);
        }
        // A key as the window sends it: down, the character it makes (Escape's is 27), up.
        void Press(int key, wchar_t character)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyDown, static_cast<Platform::WParam>(key), 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kChar, static_cast<Platform::WParam>(character), 0);
            ui->HandleWindowMessage(nullptr, Platform::Message::kKeyUp, static_cast<Platform::WParam>(key), 0);
        }
        // Takes the requests sent since the last call and writes each as its number, its strings
        // in quotes, then its numbers: declining Ivy's invitation reads "44 'Ivy' 0 1". Taking
        // them empties the queue, so a second call in a row gives nothing. Strings come before
        // numbers here whatever their order in the message.
        PanelTexts Sends()
        {
            PanelTexts sends;
            for (const auto& request : Requests())
            {
                std::wstring text = std::to_wstring(request.id);
                for (const std::wstring& s : request.strings)
                    text += L" '" + s + L"'";
                for (std::uint64_t n : request.numbers)
                    text += L" " + std::to_wstring(n);
                sends.push_back(text);
            }
            return sends;
        }
        // Puts the count in place of the first '#' of a section's title format. A format without
        // one makes replace throw std::out_of_range, so a changed constant fails loudly.
        static std::wstring Counted(const wchar_t* format, int count)
        {
            std::wstring title = format;
            title.replace(title.find(L'#'), 1, std::to_wstring(count));
            return title;
        }
        PanelTexts CountTitles(int online, int invitations, int offline)
        {
            return {Counted(FriendsList::kOnlineTitle, online), Counted(FriendsList::kInvitationsTitle, invitations), Counted(FriendsList::kOfflineTitle, offline)};
        }
    };

    // Follows one friend from offline to online to removed. Additions show at once, while rows
    // that have to go stay, and stay counted, until the next frame; the expectations before and
    // after each Frame() pin that down.
    TEST_F(SocialPanelTest, TheFriendsPageSortsFriendsIntoSectionsAndRecountsAfterTheFrame)
    {
        Attach();
        // Spelled out in full, unlike the later checks: CountTitles is built from the panel's own
        // constants and would follow a change of wording without noticing.
        EXPECT_EQ(Titles(), (PanelTexts{L"- <colour:rgb(255,255,255)>{0} Online -", L"- <colour:rgb(255,255,255)>{0} Invitations Received -",
                                        L"- <colour:rgb(255,255,255)>{0} Offline -"}));
        // The record comes before the friend entry, so the session already knows Olga is offline
        // when the entry asks for a row.
        Offline(L"Olga");
        Entry(L"Olga", 1);
        EXPECT_EQ(Titles(), CountTitles(0, 0, 1));
        Standard::Frame* offlineRow = Friends().FindRow(L"Olga");
        ASSERT_NE(offlineRow, nullptr);
        EXPECT_EQ(offlineRow->children.Size(), 1u) << "an offline friend: the account line alone";

        // Coming online: the new row and count at once, the old ones until the next frame.
        Online(L"Olga", L"Olgie");
        Standard::Frame* onlineRow = Friends().FindRow(L"Olga");
        ASSERT_NE(onlineRow, offlineRow);
        EXPECT_EQ(onlineRow->GetParent(), &Friends().GetOnline().GetContent());
        EXPECT_EQ(onlineRow->children.Size(), 2u) << "the account line and the character bar";
        // For the rest of this frame Olga is counted twice, once online and once offline, because
        // her old row has not been taken out yet.
        EXPECT_EQ(Titles(), CountTitles(1, 0, 1));
        EXPECT_EQ(Rows(Friends().GetOffline()), 1u);
        // Bound only by the frame's update: until then the line shows its own copy.
        auto* line = dynamic_cast<UI::Controls::InGame::AccountLine*>(onlineRow->children[0]);
        ASSERT_NE(line, nullptr);
        EXPECT_NE(line->GetRecord(), session->FindPlayer(L"Olga"));
        Frame();
        EXPECT_EQ(line->GetRecord(), session->FindPlayer(L"Olga"));
        EXPECT_EQ(Titles(), CountTitles(1, 0, 0));
        EXPECT_EQ(Rows(Friends().GetOffline()), 0u);

        // A record of someone who is no friend changes nothing.
        Online(L"Stan", L"Stanley");
        Frame();
        EXPECT_EQ(Titles(), CountTitles(1, 0, 0));
        EXPECT_EQ(Friends().FindRow(L"Stan"), nullptr);

        // A removal goes at the next frame, then the counts follow.
        Entry(L"Olga", 4);
        // Flag 4 marks the entry as removed, yet the row is still in place. Code that runs between
        // the message and the frame must expect to meet such a row.
        EXPECT_EQ(Rows(Friends().GetOnline()), 1u);
        EXPECT_EQ(Titles(), CountTitles(1, 0, 0));
        Frame();
        EXPECT_EQ(Rows(Friends().GetOnline()), 0u);
        EXPECT_EQ(Titles(), CountTitles(0, 0, 0));
    }

    // Checks lifetimes around the deferred binding: a row waiting for its frame may lose its
    // record, its session or the whole UI first. Much of the test is simply getting through these
    // steps without touching something already destroyed.
    TEST_F(SocialPanelTest, RowsWaitingToBeBoundOutliveTheirRecordsAndTheirSession)
    {
        Attach();
        // A record, its friend entry and its removal in one frame: the row binds after the record went.
        Online(L"Gone", L"Goner");
        Entry(L"Gone", 1);
        Deliver(InstanceWriter(62).String(L"Gone"));
        ASSERT_NE(Friends().FindRow(L"Gone"), nullptr);
        Frame();
        // Rows waiting to bind when the session goes, and again when the UI goes.
        Online(L"Next", L"Nexus");
        Entry(L"Next", 1);
        // Unbinding takes the friends page down while Next's row still waits to be bound. The
        // frame after it would run that binding if it were still queued against the old page.
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(Panel().GetFriendsList(), nullptr);
        Frame();
        // Binding the same session again builds the page from what the session already holds: Next
        // has a row although no message about it arrived since.
        ui_->SetSession(session.get(), &world, nullptr);
        ASSERT_NE(Friends().FindRow(L"Next"), nullptr);
        Online(L"Last", L"Lastly");
        Entry(L"Last", 0);
        // The UI goes first while the session lives on. The record delivered next would reach a
        // handler the UI had left registered with the session.
        ui_.reset();
        Deliver(InstanceWriter(61).String(L"Last").String(L"").U8(0));
    }

    TEST_F(SocialPanelTest, AFriendInvitationIsAnsweredFromItsRowAndFoldingKeepsTheCounts)
    {
        Attach();
        Online(L"Ivy", L"Ivory");
        // Without bit 0 the entry is an invitation, so the row lands in the middle section and
        // gets a third child, the accept and decline buttons, after the account line and the
        // character bar.
        Entry(L"Ivy", 0);
        Standard::Frame* row = Friends().FindRow(L"Ivy");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetParent(), &Friends().GetInvitations().GetContent());
        ASSERT_EQ(row->children.Size(), 3u);
        auto* answer = dynamic_cast<UI::Controls::InGame::AcceptDeclineControl*>(row->children[2]);
        ASSERT_NE(answer, nullptr);
        // The buttons are pressed by screen position, so the panel has to be open and laid out
        // before the first click.
        ui_->ShowPanel(&Panel(), false);
        Frame();
        PressOn(*answer->GetAcceptButton());
        PressOn(*answer->GetDeclineButton());
        // Both answers are request 44 and differ in the last number: 2 accepts, 1 declines. Both
        // clicks can land because an answer does not take the row away; that is left to the
        // server's next message.
        EXPECT_EQ(Sends(), (PanelTexts{L"44 'Ivy' 0 2", L"44 'Ivy' 0 1"}));
        EXPECT_EQ(Friends().FindRow(L"Ivy"), row) << "the row waits for the server's answer";

        // Folding the section swaps its button's images and hides the rows; the count stays.
        SocialCategory& invitations = Friends().GetInvitations();
        UI::ImageLibrary& images = UI::ImageLibrary::Get();
        const auto image = [&](int state) { return invitations.GetToggleButton().GetImage(state); };
        EXPECT_EQ(image(Standard::ButtonBase::kNormal), images.Find(L"Art/2DArt/UIImages/Buttons/CollapseButtonNormal"));
        const float expanded = invitations.GetHeight();
        PressOn(invitations.GetToggleButton());
        EXPECT_TRUE(invitations.IsCollapsed());
        // The button has an image per state, and folding must change all three; a missed one would
        // show the wrong arrow just while hovered or pressed.
        for (const auto& [state, name] : {std::pair{Standard::ButtonBase::kNormal, L"Normal"}, {Standard::ButtonBase::kHover, L"Hover"},
                                          {Standard::ButtonBase::kPressed, L"Pressed"}})
            EXPECT_EQ(image(state), images.Find(std::wstring(L"Art/2DArt/UIImages/Buttons/ExpandButton") + name));
        Frame();
        EXPECT_LT(invitations.GetHeight(), expanded) << "the rows are folded away";
        // A folded section is exactly as high as its header art, so neither the row nor any
        // spacing around it is left in the layout.
        EXPECT_EQ(invitations.GetHeight(), UI::Controls::InGame::ImageHeight(images.Find(L"Art/2DArt/UIImages/Social/CategoryLine")));
        EXPECT_EQ(Titles(), CountTitles(0, 1, 0));
        PressOn(invitations.GetToggleButton());
        EXPECT_FALSE(invitations.IsCollapsed());
        EXPECT_EQ(image(Standard::ButtonBase::kNormal), images.Find(L"Art/2DArt/UIImages/Buttons/CollapseButtonNormal"));
    }

    // Each row of a section: the character's name, then each button's caption and tooltip.
    PanelTexts RowsOf(const SocialCategory& category)
    {
        PanelTexts rows;
        for (const UI::Controls::Element* child : category.GetContent().children.Items())
        {
            const auto* bar = dynamic_cast<const UI::Controls::InGame::CharacterBar*>(child);
            // Sections also hold children that are not character bars, such as the accept and
            // decline control of an invitation. Skipping them gives one entry per character.
            if (bar == nullptr)
                continue;
            std::wstring row = bar->GetRecord()->characterName;
            for (const UI::Controls::Element* part : bar->children.Items())
                if (const auto* button = dynamic_cast<const Standard::Button*>(part))
                {
                    row += L" [" + button->GetText();
                    // A button without an attached label adds its caption alone, since the cast of
                    // a null or of another control gives null. With one, the row reads "Me [leave:
                    // Click to leave the party]".
                    if (const auto* tip = dynamic_cast<const Standard::AdvancedLabel*>(button->GetAttachedControl(1)))
                        row += L": " + tip->GetText();
                    row += L"]";
                }
            rows.push_back(row);
        }
        return rows;
    }

    // The first button on a section's row. The row number counts the section's children of
    // whatever kind, unlike RowsOf, so the two agree only where the section holds nothing but
    // bars. A row without a button throws, which fails the test with a message instead of a null
    // dereference.
    Standard::Button& ButtonOf(const SocialCategory& category, std::size_t row)
    {
        UI::Controls::Element* bar = category.GetContent().children[row];
        for (UI::Controls::Element* part : bar->children.Items())
            if (auto* button = dynamic_cast<Standard::Button*>(part))
                return *button;
        throw std::runtime_error("no button on the row");
    }

    // Takes the party page through its roles in turn: no party, invited, leader, member. The role
    // follows from the local player's state in the party message, and it decides which sections
    // show and which buttons a row gets.
    TEST_F(SocialPanelTest, ThePartyPageShowsEachRoleWithTheButtonsTheLocalPlayerMayUse)
    {
        Attach();
        UI::Controls::InGame::CurrentPartyView& page = *Panel().GetPartyView();
        EXPECT_TRUE(page.GetHelpText().IsVisible());
        EXPECT_FALSE(page.GetLeader().IsVisible());
        EXPECT_FALSE(page.GetMembers().IsVisible());
        EXPECT_FALSE(page.GetInvitationsSent().IsVisible());
        EXPECT_TRUE(page.GetInvitationsReceived().IsVisible());
        EXPECT_EQ(page.GetInvitationsReceived().GetTitle(), L"- <colour:rgb(255,255,255)>{0} Invitations Received -");

        // Invitations: one from a known leader, one from a leader the player map does not hold.
        Online(L"Lead", L"Leader");
        Party(4, 1, {{L"Lead", 2}, {L"MeAcc", 0}});
        // Nobody has sent a record for Ghost, so there is no name to show and the invitation gets
        // neither a row nor a place in the count, which stays at 1.
        Party(5, 1, {{L"Ghost", 2}, {L"MeAcc", 0}});
        EXPECT_EQ(page.GetReceivedCount(), 1u);
        EXPECT_EQ(page.GetInvitationsReceived().GetTitle(), L"- <colour:rgb(255,255,255)>{1} Invitations Received -");
        EXPECT_EQ(RowsOf(page.GetInvitationsReceived()), PanelTexts{L"Leader"});
        // A pending invitation on opening shows the party page.
        ui_->ShowPanel(&Panel(), false);
        EXPECT_EQ(Panel().GetTabs().selectedIndex, Panel().GetCurrentPartyTabIndex());
        Frame();
        // An invitation takes two children of the section, the leader's bar at 0 and its answer
        // control at 1.
        auto* answer = dynamic_cast<UI::Controls::InGame::AcceptDeclineControl*>(page.GetInvitationsReceived().GetContent().children[1]);
        ASSERT_NE(answer, nullptr);
        PressOn(*answer->GetAcceptButton());
        PressOn(*answer->GetDeclineButton());
        // Accepting sends 56 and declining 57, each with the party's id. Leaving a party, further
        // down, is the same 57.
        EXPECT_EQ(Sends(), (PanelTexts{L"56 4", L"57 4"}));

        // Leading two members with one invitation out.
        Online(L"Bob", L"Bobby");
        Online(L"Cid", L"Cidney");
        Online(L"Ina", L"Inara");
        // The player is first in the list with state 2 and so leads, which is what gives the other
        // rows their kick and cancel buttons.
        Party(7, 0, {{L"MeAcc", 2}, {L"Bob", 1}, {L"Cid", 1}, {L"Ina", 0}});
        EXPECT_FALSE(page.GetHelpText().IsVisible());
        EXPECT_EQ(RowsOf(page.GetLeader()), PanelTexts{L"Me [leave: Click to leave the party]"});
        EXPECT_EQ(RowsOf(page.GetMembers()),
                  (PanelTexts{L"Bobby [kick: Click to kick Bobby from the party]", L"Cidney [kick: Click to kick Cidney from the party]"}));
        EXPECT_EQ(page.GetMembers().GetTitle(), L"- <colour:rgb(255,255,255)>{2} Members -");
        EXPECT_EQ(RowsOf(page.GetInvitationsSent()), PanelTexts{L"Inara [cancel: Click to cancel your party invitation to Inara]"});
        EXPECT_EQ(page.GetInvitationsSent().GetTitle(), L"- <colour:rgb(255,255,255)>{1} Invitations Sent -");
        Frame();
        PressOn(ButtonOf(page.GetMembers(), 0));
        PressOn(ButtonOf(page.GetInvitationsSent(), 0));
        PressOn(ButtonOf(page.GetLeader(), 0));
        // Kicking and cancelling are one request, 55, and it names the character, "Bobby", not the
        // account "Bob". Leaving sends the party's id instead. The rows stay clickable throughout,
        // as nothing changes until the server sends a new party record.
        EXPECT_EQ(Sends(), (PanelTexts{L"55 'Bobby'", L"55 'Inara'", L"57 7"}));

        // As a member: only the own row can leave, and nobody is kicked.
        Party(7, 1, {{L"Lead", 2}, {L"MeAcc", 1}, {L"Bob", 1}});
        // The new record replaces the old party 7 entirely: Lead heads it, the player is a plain
        // member, and Cid and the invitation to Ina are gone.
        EXPECT_EQ(RowsOf(page.GetLeader()), PanelTexts{L"Leader"});
        EXPECT_EQ(RowsOf(page.GetMembers()), (PanelTexts{L"Me [leave: Click to leave the party]", L"Bobby"}));
        EXPECT_FALSE(page.GetInvitationsSent().IsVisible());
    }

    // One line serves to create, rename and close a public party. What its button does depends on
    // the player's role and on whether the box's text equals the description the server last
    // confirmed.
    TEST_F(SocialPanelTest, ThePartyLineCreatesRenamesAndClosesPublicParties)
    {
        Attach();
        ui_->ShowPanel(&Panel(), false);
        Panel().GetTabs().SelectTab(Panel().GetCurrentPartyTabIndex());
        Frame();
        UI::Controls::InGame::CreatePartyInput& line = Panel().GetCreatePartyInput();
        Standard::TextBox& box = line.GetDescriptionBox();
        Standard::Button& button = line.GetCommitButton();
        ASSERT_TRUE(line.IsVisible());
        EXPECT_EQ(button.GetText(), L"create public");
        EXPECT_EQ(box.GetText(), UI::Controls::InGame::CreatePartyInput::kPlaceholder);
        PressOn(box);
        Type(L"  Map runs ");
        // The tooltip follows the text while it is being typed and already shows it trimmed, as
        // the request will carry it: "  Map runs " becomes "Map runs".
        EXPECT_EQ(line.GetTooltip(), L"Click to create a public party named \"Map runs\"");
        Type(L"\r");
        EXPECT_EQ(Sends(), PanelTexts{L"59 'Map runs'"});

        // Leading a public party: the committed description makes it private, a new one renames.
        Party(7, 0, {{L"MeAcc", 2}}, L"Map runs");
        EXPECT_EQ(box.GetText(), L"Map runs");
        EXPECT_EQ(button.GetText(), L"make private");
        PressOn(button);
        // An empty description is how a party is made private; there is no separate request for
        // it.
        EXPECT_EQ(Sends(), PanelTexts{L"59 ''"});
        // Clicking the button took the focus away from the box, and Enter would not reach the box
        // without it.
        ui->SetFocus(&box);
        box.SetText(L"Boss runs");
        EXPECT_EQ(button.GetText(), L"rename party");
        EXPECT_EQ(line.GetTooltip(), L"Click to rename the party to \"Boss runs\"");
        Type(L"\r");
        EXPECT_EQ(Sends(), PanelTexts{L"59 'Boss runs'"});
        // Back at the confirmed description there is nothing to rename, so the button offers to
        // make the party private again. The comparison is with the server's text: "Boss runs" was
        // sent but never confirmed.
        box.SetText(L"Map runs");
        EXPECT_EQ(button.GetText(), L"make private");
        // Leaving the box discards what was typed.
        box.SetText(L"half typed");
        ui->ClearFocus();
        EXPECT_EQ(box.GetText(), L"Map runs");

        // Someone else's party: nothing to edit.
        Online(L"Lead", L"Leader");
        Party(8, 1, {{L"Lead", 2}, {L"MeAcc", 1}}, L"Theirs");
        EXPECT_FALSE(box.IsEnabled());
        EXPECT_FALSE(button.IsEnabled());
        // Besides the disabled controls, this shows that setting the text and leaving the box sent
        // nothing to the server.
        EXPECT_TRUE(Sends().empty());
    }

    // Covers what lies around the pages: how the panel opens and closes, when a party change
    // switches the tab, and the invite row, which the friends and party pages share and which
    // sends a different request on each.
    TEST_F(SocialPanelTest, TabsFollowThePartyAndTheInviteRowAsksByName)
    {
        Attach();
        EXPECT_EQ(TabNames(), (PanelTexts{L"Friends", L"Create Party", L"Public Parties"}));
        // The HUD's button and the S key open it on the left and close it.
        Click(L"socialButton");
        EXPECT_TRUE(Panel().IsVisible());
        EXPECT_EQ(Panel().GetKind(), UI::Controls::InGame::InGamePanel::kLeftSide);
        Press('S', L's');
        EXPECT_FALSE(Panel().IsVisible());
        Press('S', L's');
        EXPECT_TRUE(Panel().IsVisible());
        ui_->HidePanel(&Panel(), false);
        EXPECT_EQ(Panel().GetTabs().selectedIndex, Panel().GetFriendsTabIndex());
        // Leading a new party names the tab but keeps the page; joining one as a member selects it.
        Party(3, 0, {{L"MeAcc", 2}});
        EXPECT_EQ(TabNames()[1], L"Current Party");
        EXPECT_EQ(Panel().GetTabs().selectedIndex, Panel().GetFriendsTabIndex());
        Online(L"Lead", L"Leader");
        // The switch happens although the panel is closed at this point, so the next opening would
        // start on the party page.
        Party(4, 1, {{L"Lead", 2}, {L"MeAcc", 1}});
        EXPECT_EQ(Panel().GetTabs().selectedIndex, Panel().GetCurrentPartyTabIndex());
        // The same party with the player's state at 0 is merely an invitation. It does not count
        // as the current party, and the tab takes its old name back.
        Party(4, 1, {{L"Lead", 2}, {L"MeAcc", 0}});
        EXPECT_EQ(TabNames()[1], L"Create Party") << "invited only";

        ui_->ShowPanel(&Panel(), false);
        Standard::TextBox& box = Panel().GetInviteBox();
        struct Case
        {
            std::int32_t tab;
            const wchar_t* label;
            const wchar_t* tooltip;
            const wchar_t* sent;
        };
        // A friend invite is request 44 again, with 0 as its last number where an answer has 1 or
        // 2. A party invite is 54 with the name alone.
        for (const Case& c : {Case{Panel().GetFriendsTabIndex(), L"Friend Invite:", L"Click to send friend invite", L"44 'Bobby' 0 0"},
                              Case{Panel().GetCurrentPartyTabIndex(), L"Party Invite:", L"Click to send party invite", L"54 'Bobby'"}})
        {
            SCOPED_TRACE(Utility::ToNarrowString(c.label));
            Panel().GetTabs().SelectTab(c.tab);
            Frame();
            ASSERT_TRUE(Panel().GetInviteRow().IsVisible());
            EXPECT_EQ(Panel().GetInviteLabel().GetText(), c.label);
            EXPECT_EQ(Panel().GetInviteTooltip(), c.tooltip);
            EXPECT_EQ(box.GetText(), SocialPanel::kInvitePlaceholder);
            // The placeholder itself is never sent.
            PressOn(Panel().GetInviteButton());
            EXPECT_TRUE(Sends().empty());
            PressOn(box);
            EXPECT_EQ(box.GetText(), L"") << "a click clears the placeholder";
            Type(L"  Bobby ");
            Type(L"\r");
            // The name is sent without the spaces typed around it, and one Enter sends exactly one
            // request.
            EXPECT_EQ(Sends(), PanelTexts{c.sent});
            EXPECT_EQ(box.GetText(), SocialPanel::kInvitePlaceholder) << "sent, the box gives the focus up";
        }
        // At most 23 characters; hiding the panel puts the placeholder back.
        PressOn(box);
        Type(std::wstring(30, L'x'));
        EXPECT_EQ(box.GetText(), std::wstring(23, L'x'));
        ui_->HidePanel(&Panel(), false);
        EXPECT_EQ(box.GetText(), SocialPanel::kInvitePlaceholder);

        // The public parties page asks for the list and has no invite row.
        ui_->ShowPanel(&Panel(), false);
        Panel().GetTabs().SelectTab(Panel().GetPublicPartiesTabIndex());
        // Selecting the page is enough to ask for the list. The exact comparison also shows that
        // typing a name and then hiding the panel sent no invite.
        EXPECT_EQ(Sends(), PanelTexts{L"66"});
        EXPECT_FALSE(Panel().GetInviteRow().IsVisible());
    }

    // Walks the status line through its states: hint, edit, sent text, cleared. Italic marks a box
    // at rest, with the hint or the committed text, and upright marks an edit; the send button is
    // enabled while the text differs from the current message.
    TEST_F(SocialPanelTest, TheStatusLineEditsTheOwnStatusMessage)
    {
        Attach();
        ui_->ShowPanel(&Panel(), false);
        Frame();
        UI::Controls::InGame::StatusMessageInput& status = Panel().GetStatusInput();
        Standard::TextBox& box = status.GetEditBox();
        Standard::ImageButton& send = status.GetSendButton();
        ASSERT_TRUE(status.IsVisible());
        EXPECT_EQ(box.GetText(), L"Type your status message here...");
        EXPECT_TRUE(box.GetFont().IsItalic());
        EXPECT_FALSE(send.IsEnabled());

        PressOn(box);
        EXPECT_EQ(box.GetText(), L"") << "a click clears the hint";
        Type(L"Trading maps");
        EXPECT_TRUE(send.IsEnabled());
        EXPECT_FALSE(box.GetFont().IsItalic()) << "an edit reads upright";
        PressOn(send);
        EXPECT_EQ(Sends(), PanelTexts{L"89 'Trading maps'"});
        // The session takes the new message as soon as it is sent; the test delivers no answer
        // from the server.
        EXPECT_EQ(session->GetStatusMessage(), L"Trading maps");
        EXPECT_EQ(box.GetText(), L"Trading maps");
        EXPECT_FALSE(send.IsEnabled());
        EXPECT_TRUE(box.GetFont().IsItalic());

        // The current text again disables the button; Enter sends even so.
        box.SetText(L"Trading maps");
        EXPECT_FALSE(send.IsEnabled());
        ui->SetFocus(&box);
        Type(L"\r");
        EXPECT_EQ(Sends(), PanelTexts{L"89 'Trading maps'"});

        // Only spaces clear the message; the hint comes back.
        ui->SetFocus(&box);
        // Three spaces differ from the current message, so the button is enabled, but trimmed they
        // are empty. That is what goes out, and it clears the status.
        box.SetText(L"   ");
        EXPECT_TRUE(send.IsEnabled());
        Type(L"\r");
        EXPECT_EQ(Sends(), PanelTexts{L"89 ''"});
        EXPECT_EQ(box.GetText(), L"Type your status message here...");

        // No 121st character.
        ui->SetFocus(&box);
        Type(std::wstring(130, L'y'));
        EXPECT_EQ(box.GetText(), std::wstring(120, L'y'));

        // Escape is the panel's: it closes.
        Press(27, 27);
        EXPECT_FALSE(Panel().IsVisible());
    }

    // The public parties page, its lines and the search line above it.
    struct PublicPartiesTest : SocialPanelTest
    {
        struct Summary
        {
            std::uint32_t id;
            std::wstring title;
            std::uint8_t players, minLevel, maxLevel;
        };
        // Message 67 is the complete list, not a change to it: a party left out loses its line
        // unless that line is open. The count goes first, as 16 bits.
        void List(const std::vector<Summary>& parties)
        {
            InstanceWriter message(67);
            message.U16(static_cast<std::uint16_t>(parties.size()));
            for (const Summary& party : parties)
                message.U32(party.id).String(party.title).U8(party.players).U8(party.minLevel).U8(party.maxLevel);
            Deliver(message);
        }
        // The panel open on the public parties page, its first requests taken.
        UI::Controls::InGame::PublicPartiesList& Open()
        {
            Attach();
            ui_->ShowPanel(&Panel(), false);
            Panel().GetTabs().SelectTab(Panel().GetPublicPartiesTabIndex());
            Frame();
            Requests();
            return *Panel().GetPublicParties();
        }
        // The titles of the lines shown, in their order.
        PanelTexts Shown()
        {
            PanelTexts titles;
            // Lines that the search filters out stay in the page and are merely hidden, so
            // visibility has to be checked.
            for (const auto* line : Panel().GetPublicParties()->GetLines())
                if (line->IsVisible())
                    titles.push_back(line->GetTitle());
            return titles;
        }
        // Finds a line by its exact title, shown or filtered out. The reference does not outlast
        // the next List(), which makes new lines for the parties that are not open.
        UI::Controls::InGame::PublicPartyLine& Line(const std::wstring& title)
        {
            for (auto* line : Panel().GetPublicParties()->GetLines())
                if (line->GetTitle() == title)
                    return *line;
            throw std::runtime_error("no line titled " + Utility::ToNarrowString(title));
        }
        // The message under the lines, or nothing while it is hidden.
        std::wstring Message()
        {
            const Standard::AdvancedLabel& label = Panel().GetPublicParties()->GetMessageLabel();
            return label.IsVisible() ? label.GetText() : L"";
        }
        void RightPressOn(const UI::Controls::Element& element)
        {
            const UI::FloatPoint corner = element.GetScreenPosition();
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(corner.x + 20.0f), static_cast<std::int32_t>(corner.y + 10.0f));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kRightButtonDown, 2, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kRightButtonUp, 0, at);
        }
        // A press at the left of a line's bar, away from its button.
        void PressLine(const std::wstring& title)
        {
            const UI::FloatPoint corner = Line(title).GetHeader().GetScreenPosition();
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(corner.x + 20.0f), static_cast<std::int32_t>(corner.y + 10.0f));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        // The colour markup before a number, built from the style so that a changed colour does
        // not break the tests. The colour is split from the top byte down: 0xFF102030 gives
        // "<colour:argb(255,16,32,48)>".
        static std::wstring Prefix()
        {
            const std::uint32_t c = UI::Controls::InGame::StyleColour(L"$numberColour");
            return L"<colour:argb(" + std::to_wstring(c >> 24) + L"," + std::to_wstring((c >> 16) & 0xFF) + L"," + std::to_wstring((c >> 8) & 0xFF) + L"," +
                   std::to_wstring(c & 0xFF) + L")>";
        }
    };

    TEST_F(PublicPartiesTest, LinesSortByCodeUnitAndTheSearchLineNarrowsThemByEveryKeyword)
    {
        Open();
        UI::Controls::InGame::PartySearchInput& search = Panel().GetSearchInput();
        ASSERT_TRUE(search.IsVisible());
        EXPECT_EQ(search.GetSearchBox().GetText(), UI::Controls::InGame::PartySearchInput::kPlaceholder);
        List({});
        EXPECT_EQ(Message(), L"There are currently no public parties.");

        // Sent out of order on purpose. By code unit A (65), M (77) and Z (90) come before b (98)
        // and m (109), which gives the order expected below.
        List({{1, L"map runs", 2, 30, 31}, {2, L"Zealous Boss Rush", 3, 40, 44}, {3, L"boss kill", 1, 50, 50}, {4, L"Act two farming", 4, 8, 9},
              {5, L"Maps: Runners wanted", 2, 60, 62}});
        EXPECT_EQ(Message(), L"");
        // Capitals sort before small letters.
        EXPECT_EQ(Shown(), (PanelTexts{L"Act two farming", L"Maps: Runners wanted", L"Zealous Boss Rush", L"boss kill", L"map runs"}));

        // Keywords in any order, inside words, whatever their case; each keystroke filters.
        PressOn(search.GetSearchBox());
        EXPECT_EQ(search.GetSearchBox().GetText(), L"");
        // Extra spaces make no empty keywords. "RUN" and "map" must both occur: "Maps: Runners
        // wanted" and "map runs" have them, while "Zealous Boss Rush" has neither.
        Type(L"  RUN    map ");
        EXPECT_EQ(Shown(), (PanelTexts{L"Maps: Runners wanted", L"map runs"}));
        EXPECT_EQ(Message(), L"");
        // The text typed before ended in a space, so the x is a third keyword and not the end of
        // "map". No title contains it.
        Type(L"x");
        EXPECT_EQ(Shown(), PanelTexts{});
        EXPECT_EQ(Message(), L"No matches found.");
        // Escape puts the placeholder back and clears the filter (and, left to the panel, closes it).
        Press(27, 27);
        EXPECT_EQ(search.GetSearchBox().GetText(), UI::Controls::InGame::PartySearchInput::kPlaceholder);
        EXPECT_EQ(Shown().size(), 5u);
        EXPECT_EQ(Message(), L"");

        // A list keeps the filter typed; only spaces left in the box bring the placeholder back.
        ui_->ShowPanel(&Panel(), false);
        PressOn(search.GetSearchBox());
        Type(L"oss");
        List({{6, L"Boss again", 1, 1, 1}, {7, L"Nothing", 1, 1, 1}});
        EXPECT_EQ(Shown(), PanelTexts{L"Boss again"});
        search.GetSearchBox().SetText(L"   ");
        ui->ClearFocus();
        EXPECT_EQ(search.GetSearchBox().GetText(), UI::Controls::InGame::PartySearchInput::kPlaceholder);
        EXPECT_EQ(Shown(), (PanelTexts{L"Boss again", L"Nothing"}));
    }

    // Follows a line from closed to open. Opening it asks the server to watch that party, request
    // 60 with its id, and the party's record then fills in the members; closing it sends 60 with
    // 0. One line is open at a time, so the server has one party to watch.
    TEST_F(PublicPartiesTest, ALineShowsItsCountsAndOpensOnTheWatchedPartysMembers)
    {
        Open();
        List({{1, L"Alpha", 3, 12, 20}, {2, L"Beta", 1, 15, 15}});
        UI::Controls::InGame::PublicPartyLine& alpha = Line(L"Alpha");
        EXPECT_EQ(alpha.GetPlayersLabel().GetText(), L"players " + Prefix() + L"{3/6}");
        EXPECT_EQ(alpha.GetLevelLabel().GetText(), L"level " + Prefix() + L"{12-20}");
        // When the lowest and highest level are equal, a single number stands in place of a range
        // such as 12-20.
        EXPECT_EQ(Line(L"Beta").GetLevelLabel().GetText(), L"level " + Prefix() + L"{15}");
        UI::ImageLibrary& images = UI::ImageLibrary::Get();
        EXPECT_EQ(alpha.GetHeader().GetBackground(), images.Find(UI::Controls::InGame::PublicPartyLine::kInactiveImage));
        EXPECT_FALSE(alpha.GetJoinButton().IsVisible());
        Frame();

        // A right press leaves it; a left press opens it on a spinner and watches its party.
        RightPressOn(alpha.GetHeader());
        EXPECT_FALSE(alpha.IsExpanded());
        PressLine(L"Alpha");
        ASSERT_TRUE(alpha.IsExpanded());
        EXPECT_EQ(Sends(), PanelTexts{L"60 1"});
        EXPECT_EQ(alpha.GetHeader().GetBackground(), images.Find(UI::Controls::InGame::PublicPartyLine::kActiveImage));
        EXPECT_TRUE(alpha.GetJoinButton().IsVisible());
        // Until the party's record arrives, the spinner is the stack's one child; the members'
        // bars then take its place.
        ASSERT_EQ(alpha.GetMemberStack().children.Size(), 1u);
        EXPECT_NE(dynamic_cast<UI::Controls::InGame::LoadingSpinner*>(alpha.GetMemberStack().children[0]), nullptr);

        // Opening another closes the first: the watch stops, then moves.
        Frame();
        PressLine(L"Beta");
        UI::Controls::InGame::PublicPartyLine& beta = Line(L"Beta");
        EXPECT_FALSE(alpha.IsExpanded());
        EXPECT_FALSE(alpha.GetJoinButton().IsVisible());
        EXPECT_TRUE(beta.IsExpanded());
        EXPECT_EQ(Sends(), (PanelTexts{L"60 0", L"60 2"}));

        // The watched party's record: one bar per member with a record, the counts from them.
        Online(L"Lead", L"Leader");
        // Written out because Online fixes the level at 12; a second level is needed to see a
        // range.
        Deliver(InstanceWriter(61).String(L"Mate").String(L"").U8(1).String(L"Matey").U32(18).U8(1).U32(0).U8(0));
        // Unknown has no player record, so it gets no bar and adds nothing to the levels, but it
        // still counts as a player. Hence two bars, 3/6 players and levels 12-18, where the list
        // had said one player at level 15.
        Party(2, 255, {{L"Lead", 2}, {L"Mate", 1}, {L"Unknown", 1}});
        ASSERT_EQ(beta.GetMemberStack().children.Size(), 2u);
        PanelTexts members;
        for (const auto* child : beta.GetMemberStack().children.Items())
        {
            const auto* bar = dynamic_cast<const UI::Controls::InGame::CharacterBar*>(child);
            ASSERT_NE(bar, nullptr);
            members.push_back(bar->GetRecord()->characterName);
        }
        EXPECT_EQ(members, (PanelTexts{L"Leader", L"Matey"}));
        EXPECT_EQ(beta.GetPlayersLabel().GetText(), L"players " + Prefix() + L"{3/6}");
        EXPECT_EQ(beta.GetLevelLabel().GetText(), L"level " + Prefix() + L"{12-18}");

        // A refresh replaces the other lines and keeps the open one, members and all, even unlisted.
        List({{3, L"Gamma", 1, 1, 1}, {1, L"Alpha", 3, 12, 20}});
        EXPECT_EQ(Shown(), (PanelTexts{L"Alpha", L"Beta", L"Gamma"}));
        EXPECT_EQ(&Line(L"Beta"), &beta);
        EXPECT_TRUE(beta.IsExpanded());
        EXPECT_EQ(beta.GetMemberStack().children.Size(), 2u);
        EXPECT_NE(&Line(L"Alpha"), &alpha) << "a new line for the listed party";

        // "Join" sends 56 from the open line; the player's own party's line cannot be joined.
        Frame();
        PressOn(beta.GetJoinButton());
        EXPECT_EQ(Sends(), PanelTexts{L"56 2"});
        // Asking to join does not disable the button. That happens once a party record shows the
        // player in this very party, as the next message does.
        EXPECT_TRUE(beta.GetJoinButton().IsEnabled());
        Party(2, 0, {{L"MeAcc", 2}});
        EXPECT_FALSE(beta.GetJoinButton().IsEnabled());

        // The server ending the watch takes the line away until a list brings it back.
        Deliver(InstanceWriter(65).U32(2));
        EXPECT_EQ(Shown(), (PanelTexts{L"Alpha", L"Gamma"}));
        Requests();

        // Leaving the page, or hiding the panel on it, closes the open line and stops the watch.
        Frame();
        PressLine(L"Gamma");
        Panel().GetTabs().SelectTab(Panel().GetFriendsTabIndex());
        EXPECT_FALSE(Line(L"Gamma").IsExpanded());
        Panel().GetTabs().SelectTab(Panel().GetPublicPartiesTabIndex());
        Frame();
        PressLine(L"Gamma");
        ui_->HidePanel(&Panel(), false);
        EXPECT_FALSE(Line(L"Gamma").IsExpanded());
        PanelTexts watches;
        // Coming back to the page also asks for the list again, so the watch requests are picked
        // out of the rest.
        for (const std::wstring& sent : Sends())
            if (sent.starts_with(L"60"))
                watches.push_back(sent);
        EXPECT_EQ(watches, (PanelTexts{L"60 3", L"60 0", L"60 3", L"60 0"}));
    }

    TEST_F(PublicPartiesTest, TheListIsAskedForEveryTenSecondsOnlyWhileThePageShows)
    {
        Open();
        // Counts the list requests since the last call and discards everything else along with
        // them, as Sends() empties the queue.
        const auto count66 = [this] {
            std::size_t count = 0;
            for (const std::wstring& sent : Sends())
                count += sent == L"66";
            return count;
        };
        std::vector<int> asked;
        for (int second = 1; second <= 35; ++second)
        {
            // Time passes in whole seconds and the queue is emptied after each, so the second in
            // which a request appears is known. 35 seconds leave room for three requests ten or
            // eleven seconds apart.
            ui->Update(1000);
            if (count66() != 0)
                asked.push_back(second);
        }
        ASSERT_GE(asked.size(), 3u);
        // Only the gaps between requests are checked, not the time of the first: the timer was
        // already running when Open() returned.
        for (std::size_t i = 1; i < asked.size(); ++i)
            EXPECT_TRUE(asked[i] - asked[i - 1] >= 10 && asked[i] - asked[i - 1] <= 11) << asked[i - 1] << " then " << asked[i];
        // "Update" asks at once.
        PressOn(Panel().GetSearchInput().GetUpdateButton());
        EXPECT_EQ(count66(), 1u);
        // Another page, or the panel closed: nothing.
        Panel().GetTabs().SelectTab(Panel().GetFriendsTabIndex());
        for (int second = 0; second < 30; ++second)
            ui->Update(1000);
        Panel().GetTabs().SelectTab(Panel().GetPublicPartiesTabIndex());
        ui_->HidePanel(&Panel(), false);
        // Drops what returning to the page has just sent, so the count below covers the 30 seconds
        // with the panel hidden and the public parties tab still selected.
        Requests();
        for (int second = 0; second < 30; ++second)
            ui->Update(1000);
        EXPECT_EQ(count66(), 0u);
    }
}
