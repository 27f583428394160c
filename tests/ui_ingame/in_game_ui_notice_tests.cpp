// The in-game UI's notices from the instance session: trade requests, friend and party notices
// with their sounds, the do-not-disturb rule, the PvP match state and the instance list.
#include <gtest/gtest.h>

#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/hud/pvp_display.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/dialogs/waiting_for_trade_window.h"
#include "ui/ingame/world/quest_message.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/world/quest_frame.h"
#include "ui/ingame/world/quest_list.h"
#include "ui/ingame/world/world_panel.h"
#include "data/level_tables.h"
#include "game/components/player.h"
#include "game_test_support.h"

namespace
{
    using Peers::InstanceWriter;

    struct NoticeTest : InGameUiTest
    {
        void Attach()
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        void Trade(std::uint32_t tradeId, std::uint8_t flags, const std::wstring& name)
        {
            Sessions::Server::TradeState state;
            // The id is the record's first field; the two after it must not be taken for it.
            std::get<0>(state.values) = tradeId;
            std::get<1>(state.values) = 901;
            std::get<2>(state.values) = 902;
            std::get<3>(state.values) = {flags, 0, 0, 0};
            std::get<4>(state.values) = name;
            session->TradeState.Raise(state);
        }
        std::vector<std::wstring> Notices() { return InGameUiTesting::NoticesOf(*ui_->GetNotificationList()); }
        // The boxes added since the list held `before` of them.
        std::vector<std::wstring> NoticesSince(std::size_t before)
        {
            std::vector<std::wstring> all = Notices();
            return before < all.size() ? std::vector<std::wstring>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()) : std::vector<std::wstring>{};
        }

        Game::Components::Player& PlayerOf(Game::GameObject& o) { return *o.GetComponent<Game::Components::Player>("Player"); }
        // The player's quest flags of the current difficulty, as the server's change record gives them.
        void QuestFlags(std::initializer_list<int> flags)
        {
            GameTest::Bytes b;
            b.u8(2);
            std::array<std::uint8_t, 64> bits{};
            for (int f : flags)
                bits[std::size_t(f - 1) / 8] |= std::uint8_t(1u << ((f - 1) % 8));
            for (std::uint8_t byte : bits)
                b.u8(byte);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            PlayerOf(*hero).ReadChanges(*pair.stream);
        }
        // The Player's full state with a name, as the character's record gives it.
        void Name(Game::GameObject& o, const std::wstring& name)
        {
            GameTest::Bytes b;
            b.u16(static_cast<std::uint16_t>(name.size()));
            for (wchar_t c : name)
                b.u8(static_cast<std::uint8_t>(c)).u8(0);
            b.u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            PlayerOf(o).ReadState(*pair.stream);
        }
        // Message 23: no node allocated, the point base given, no bonus, class 0.
        void PassivePoints(std::uint16_t base) { Deliver(InstanceWriter(23).U16(0).U16(0).U16(base).U8(0).U8(0)); }
        std::vector<std::wstring> QuestSounds()
        {
            std::vector<std::wstring> heard;
            for (const std::wstring& s : sounds)
                if (s.find(L"Quest_State") != std::wstring::npos)
                    heard.push_back(s);
            return heard;
        }
        // What the quest banner was asked to announce: the waiting text, which shows with its sound
        // once its delay has run on the UI clock (and not a millisecond before); empty when nothing
        // was queued.
        std::wstring Announced(std::uint32_t delayMs)
        {
            UI::Controls::InGame::QuestMessage& banner = *ui_->GetQuestMessage();
            const std::wstring text = banner.GetWaitingText();
            if (text.empty())
                return text;
            const std::size_t heard = QuestSounds().size();
            ui->Update(0);
            ui->Update(delayMs - 1);
            EXPECT_EQ(banner.GetWaitingText(), text) << "shown before its delay";
            EXPECT_EQ(QuestSounds().size(), heard);
            ui->Update(1);
            EXPECT_EQ(banner.GetLabel().GetText(), text);
            EXPECT_TRUE(banner.GetWaitingText().empty());
            EXPECT_EQ(QuestSounds().size(), heard + 1) << "the sound plays as the banner shows";
            return text;
        }
        Element* QuestButton() { return ui_->GetHudButton(L"questStateChangedButton"); }
        static std::wstring TipOf(Element* button) { return static_cast<UI::Controls::Standard::AdvancedLabel*>(button->GetAttachedControl(1))->GetText(); }
        std::wstring QuestTip() { return TipOf(QuestButton()); }
    };

    TEST_F(NoticeTest, QuestStatesAreAnnouncedOnlyWhenTheyChangeAfterTheFirstLook)
    {
        ui_ = Make();
        EnterWorld();
        // Already advanced when the area is entered: remembered, not announced.
        QuestFlags({2});
        QuestButton()->SetVisible(false);
        ui_->SetSession(session.get(), &world, nullptr);
        InGameUI& u = *ui_;
        EXPECT_EQ(Announced(0), L"");
        EXPECT_FALSE(QuestButton()->IsVisible());

        // The next change: completed, with its sound after its 5000 ms, and the button with the text.
        QuestFlags({2, 3});
        EXPECT_EQ(Announced(5000), L"The key is found");
        EXPECT_EQ(QuestSounds(), (std::vector<std::wstring>{L"Audio/Sound Effects/Misc/Quest_State_Complete.ogg"}));
        EXPECT_TRUE(QuestButton()->IsVisible());
        EXPECT_EQ(QuestTip(), L"The key is found");
        ASSERT_TRUE(u.GetLastChangedQuest());

        // The same state again (another flag changed) says nothing.
        QuestFlags({2, 3, 9});
        EXPECT_EQ(Announced(0), L"");

        // A state without a message is never announced, and the quest having no state hides the button.
        QuestFlags({4});
        EXPECT_EQ(Announced(0), L"");
        EXPECT_TRUE(QuestButton()->IsVisible());
        QuestFlags({5});
        EXPECT_EQ(Announced(0), L"");
        QuestFlags({});
        EXPECT_FALSE(QuestButton()->IsVisible());
        EXPECT_EQ(QuestTip(), L"") << "hiding clears the text";

        // Back to the advancing state: announced with the advance sound. With the world panel open,
        // the panel selects the quest instead of the button showing.
        u.ShowPanel(u.GetWorldPanel(), false);
        QuestFlags({2});
        EXPECT_EQ(Announced(4000), L"Find the key");
        EXPECT_EQ(QuestSounds().back(), L"Audio/Sound Effects/Misc/Quest_State_Advance.ogg");
        EXPECT_FALSE(QuestButton()->IsVisible());
        const auto* page = u.GetWorldPanel()->GetActPage(0, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetQuestList()->GetSelectedQuest(), u.GetLastChangedQuest());
        EXPECT_EQ(page->GetQuestDetails()->GetQuest(), u.GetLastChangedQuest());

        // Left and entered again in the same difficulty: what changed meanwhile is announced.
        u.SetSession(nullptr, nullptr, nullptr);
        QuestFlags({2, 3});
        EXPECT_EQ(Announced(0), L"");
        u.SetSession(session.get(), &world, nullptr);
        EXPECT_EQ(Announced(5000), L"The key is found");
        // Detached: the player's changes reach nobody.
        u.SetSession(nullptr, nullptr, nullptr);
        QuestFlags({2});
        EXPECT_EQ(Announced(0), L"");
    }

    TEST_F(NoticeTest, ThePassivePointButtonCountsUnspentPoints)
    {
        Attach();
        InGameUI& u = *ui_;
        Element* button = u.GetHudButton(L"availablePointsButton");
        struct Case
        {
            std::uint16_t base;
            bool shown;
            const wchar_t* tip;
        };
        // Points left = base + bonus - 1 - allocated.
        const Case cases[] = {{3, true, L"2 passive skill points available"}, {2, true, L"1 passive skill point available"}, {1, false, L""},
                              {12, true, L"11 passive skill points available"}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.base);
            PassivePoints(c.base);
            EXPECT_EQ(button->IsVisible(), c.shown);
            if (c.shown)
            {
                EXPECT_EQ(TipOf(button), c.tip);
            }
        }
        // A level gained refreshes it as well.
        PassivePoints(2);
        button->SetVisible(false);
        PlayerOf(*hero).SetExperience(Data::GetLevelThreshold(3));
        EXPECT_TRUE(button->IsVisible());
        // Detached, the passive state no longer reaches the button.
        u.SetSession(nullptr, nullptr, nullptr);
        button->SetVisible(false);
        PassivePoints(3);
        EXPECT_FALSE(button->IsVisible());
    }

    TEST_F(NoticeTest, TheRefundNoteShowsOnceForAHighLevelCharacterWithoutPassives)
    {
        ui_ = Make();
        EnterWorld();
        PlayerOf(*hero).SetExperience(Data::GetLevelThreshold(7));
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_FALSE(ui_->IsRefundNoteShown()) << "level 7 is too low";
        ui_->SetSession(nullptr, nullptr, nullptr);

        PlayerOf(*hero).SetExperience(Data::GetLevelThreshold(8));
        ASSERT_GE(PlayerOf(*hero).GetLevel(), 8u);
        ui_->SetSession(session.get(), &world, nullptr);
        ASSERT_TRUE(ui_->shownConfirmation.has_value());
        EXPECT_EQ(ui_->shownConfirmation->title, L"Passive Skill Refund Note");
        EXPECT_EQ(ui_->shownConfirmation->message, L"You've logged into a character that has had its passive skills wiped by a recent patch.\n"
                                                   L"Please take care reallocating your passive skills!");
        EXPECT_EQ(ui_->shownConfirmation->actionCaption, L"Ok");
        EXPECT_EQ(ui_->shownConfirmation->cancelCaption, L"");
        // Once per UI object.
        ui_->shownConfirmation.reset();
        ui_->SetSession(nullptr, nullptr, nullptr);
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_FALSE(ui_->shownConfirmation.has_value());
    }

    TEST_F(NoticeTest, LeavingAPartyDeclaresHostilityOnlyForALateReasonAmongRivals)
    {
        Attach();
        InGameUI& u = *ui_;
        // The local character and a rival of another team in the area. The teams are the objects'
        // team bytes; the players' records (whose class byte once stood in for them) say otherwise.
        Name(*hero, L"Hero");
        Game::GameObject& rival = HudTest::HudFixture::Make(L"Metadata/LocalHero", {52, 50});
        Name(rival, L"Rival");
        hero->team = 1;
        rival.team = 0x82;
        Deliver(InstanceWriter(61).String(L"me").String(L"").U8(1).String(L"Hero").U32(0).U8(1).U32(0).U8(0));
        Deliver(InstanceWriter(61).String(L"them").String(L"").U8(1).String(L"Rival").U32(0).U8(1).U32(0).U8(0));
        struct Case
        {
            std::uint32_t reason;
            bool hostile;
        };
        for (const Case& c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{7, true}})
        {
            SCOPED_TRACE(c.reason);
            sounds.clear();
            u.OnPartyLeftFor(c.reason);
            EXPECT_EQ(Notices().back(), L"You have left the party.");
            EXPECT_EQ(sounds, c.hostile ? std::vector<std::wstring>{L"Audio/Sound Effects/UI/Party_Note/Declare_Hostile.ogg"} : std::vector<std::wstring>{});
        }
        // The same team (bit 7 aside): no hostility, though the records' class bytes differ.
        rival.team = 0x81;
        Deliver(InstanceWriter(61).String(L"them").String(L"").U8(1).String(L"Rival").U32(0).U8(2).U32(0).U8(0));
        sounds.clear();
        u.OnPartyLeftFor(3);
        EXPECT_TRUE(sounds.empty());
    }


    TEST_F(NoticeTest, TradeRequestsShowTheirWindowsAndNotifyOnlyForKnownPlayers)
    {
        Attach();
        InGameUI& u = *ui_;
        Deliver(InstanceWriter(61).String(L"Ann").String(L"").U8(0));
        ASSERT_NE(session->FindPlayer(L"Ann"), nullptr);

        // Asked by us: the waiting window, whose button cancels that request.
        Trade(5, 1, L"Ann");
        auto& waiting = *u.GetWaitingForTradeWindow();
        EXPECT_TRUE(waiting.IsVisible());
        EXPECT_EQ(waiting.GetMessageLabel().GetText(), L"Waiting for player to accept trade request...");
        waiting.GetButton().Click.Raise(&waiting.GetButton());
        EXPECT_FALSE(waiting.IsVisible());
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 71);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{5}));
        // Asked again, then both asked: the trade window instead, and the answered request is not
        // withdrawn as its box goes.
        Trade(5, 1, L"Ann");
        EXPECT_TRUE(waiting.IsVisible());
        Trade(5, 3, L"Ann");
        EXPECT_FALSE(waiting.IsVisible());
        EXPECT_TRUE(u.GetTradeWindow()->IsVisible());
        EXPECT_EQ(u.GetTradeWindow()->GetTradeInFocus(), 5) << "the id Escape cancels";
        // The same from the wire: the id is the first of the three numbers.
        Deliver(InstanceWriter(76).U32(9).U32(901).U32(902).Raw(std::vector<std::uint8_t>{3, 0, 0, 0}).String(L"Ann"));
        EXPECT_EQ(u.GetTradeWindow()->GetTradeInFocus(), 9);
        Deliver(InstanceWriter(76).U32(5).U32(901).U32(902).Raw(std::vector<std::uint8_t>{3, 0, 0, 0}).String(L"Ann"));
        EXPECT_EQ(u.GetTradeWindow()->GetTradeInFocus(), 5);
        for (const auto& request : Requests())
            EXPECT_NE(request.id, 71) << "nothing withdrawn";

        // Asked by them: a notification only from a known player and without do not disturb.
        const std::size_t before = Notices().size();
        Trade(6, 2, L"Stranger");
        u.doNotDisturb = true;
        Trade(7, 2, L"Ann");
        u.doNotDisturb = false;
        Trade(8, 2, L"Ann");
        EXPECT_EQ(NoticesSince(before), (std::vector<std::wstring>{L"TradeRequest 8 Ann"}));

        // A player trade ends, completed or not: both trade windows go; an NPC trade (id 0) is the
        // sell window, whatever the byte says.
        Trade(5, 1, L"Ann");
        Requests();
        session->TradeClosed.Raise(5, 0);
        EXPECT_FALSE(waiting.IsVisible());
        EXPECT_FALSE(u.GetTradeWindow()->IsVisible());
        EXPECT_EQ(u.GetTradeWindow()->GetTradeInFocus(), -1);
        EXPECT_TRUE(Requests().empty()) << "an ended request is not cancelled again";
        Trade(0, 0, L"");
        EXPECT_TRUE(u.GetSellPanel()->IsVisible());
        session->TradeClosed.Raise(0, 1);
        EXPECT_FALSE(u.GetSellPanel()->IsVisible());
    }

    TEST_F(NoticeTest, FriendAndPartyNoticesWithTheirSounds)
    {
        Attach();
        InGameUI& u = *ui_;
        // Bob is a friend with notices on; Cid is listed but not announced.
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{3, 0, 0, 0}).String(L"Bob"));
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{1, 0, 0, 0}).String(L"Cid"));
        Deliver(InstanceWriter(61).String(L"Bob").String(L"").U8(1).String(L"Bobby").U32(1).U8(2).U32(3).U8(4));
        Deliver(InstanceWriter(61).String(L"Cid").String(L"").U8(1).String(L"Ciddy").U32(1).U8(2).U32(3).U8(4));
        Deliver(InstanceWriter(61).String(L"Bob").String(L"afk").U8(1).String(L"Bobby").U32(1).U8(2).U32(3).U8(4));
        Deliver(InstanceWriter(61).String(L"Bob").String(L"afk").U8(0));
        EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"Bobby (Bob) is now online", L"Bobby (Bob) changed status to \"afk\"", L"Bobby (Bob) is now offline"}));

        // A friend request waiting for our answer from an account the server described; none
        // under do not disturb, none (but a warning) from an account it did not.
        for (const wchar_t* account : {L"Dee", L"Eve"})
            Deliver(InstanceWriter(61).String(account).String(L"").U8(0));
        std::size_t before = Notices().size();
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Dee"));
        u.doNotDisturb = true;
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Eve"));
        u.doNotDisturb = false;
        {
            HudTest::WarningLog warnings;
            Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Nobody"));
            EXPECT_EQ(warnings.lines.size(), 1u);
        }
        EXPECT_EQ(NoticesSince(before), (std::vector<std::wstring>{L"FriendInvite Dee"}));

        // A party invitation, then joining, a member's leadership, and leaving.
        for (const wchar_t* account : {L"Lead", L"Me"})
            Deliver(InstanceWriter(61).String(account).String(L"").U8(0));
        auto party = [](std::uint8_t leadState, std::uint8_t myState) {
            return InstanceWriter(63).U32(5).String(L"text").U8(1).U8(2).String(L"Lead").U8(leadState).String(L"Me").U8(myState);
        };
        before = Notices().size();
        sounds.clear();
        Deliver(party(2, 0));
        EXPECT_EQ(NoticesSince(before), (std::vector<std::wstring>{L"PartyInvite 5 Lead"}));
        EXPECT_EQ(sounds, (std::vector<std::wstring>{L"Audio/Sound Effects/UI/Party_Note/Player_Invite.ogg"}));
        Deliver(party(2, 1));
        Deliver(party(1, 2));
        EXPECT_EQ(Notices().back(), L"Me has become a leader of your party.");
        EXPECT_EQ(*(Notices().end() - 2), L"Lead has joined your party.");
        EXPECT_EQ(sounds.back(), L"Audio/Sound Effects/UI/Party_Note/Player_Joins.ogg");
        // The leader leaves: no player of another team is around, so the leaving sound.
        Deliver(InstanceWriter(63).U32(5).String(L"text").U8(0).U8(1).String(L"Me").U8(2));
        EXPECT_EQ(Notices().back(), L"Lead has left the party.");
        EXPECT_EQ(sounds.back(), L"Audio/Sound Effects/UI/Party_Note/Player_Leaves.ogg");
        Deliver(InstanceWriter(64).U32(5));
        EXPECT_EQ(Notices().back(), L"You have left the party.");
    }

    TEST_F(NoticeTest, PvpMatchStateShowsTheWarmUpAndStartsTheClock)
    {
        Attach();
        InGameUI& u = *ui_;
        session->PvPRoundState.Raise(0, 0, 1, {});
        EXPECT_TRUE(u.GetPvpWarmupPicture()->IsVisible());
        session->PvPRoundState.Raise(1, 30, 1, {2, 1});
        EXPECT_FALSE(u.GetPvpWarmupPicture()->IsVisible());
        EXPECT_FALSE(u.GetPvpScorePanel()->stopped);
        // The warm-up picture stays off while spectating.
        u.GetPvpSpectatingPicture()->SetVisible(true);
        session->PvPRoundState.Raise(0, 0, 1, {});
        EXPECT_FALSE(u.GetPvpWarmupPicture()->IsVisible());
        session->PvPRoundState.Raise(5, 0, 1, {});
        EXPECT_TRUE(u.GetPvpScorePanel()->stopped);
    }

    TEST_F(NoticeTest, InstanceListFillsTheManagerAndClosesTheChatInput)
    {
        Attach();
        InGameUI& u = *ui_;
        u.GetChatWindow()->ActivateInput();
        session->InstanceListReceived.Raise(Data::RowReference(), {Sessions::InstanceListEntry{}, Sessions::InstanceListEntry{}});
        EXPECT_TRUE(u.GetInstanceManager()->IsVisible());
        EXPECT_EQ(Top().children[Top().children.Size() - 1], u.GetInstanceManager());
        EXPECT_FALSE(u.GetChatWindow()->IsInputOpen());
    }
}
