// The in-game UI's notices from the instance session: trade requests, friend and party notices
// with their sounds, the do-not-disturb rule, the PvP match state and the instance list.
#include <gtest/gtest.h>

#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/chat_window.h"
#include "ui/ingame/instance_manager.h"
#include "ui/ingame/notification_list.h"
#include "ui/ingame/pvp_display.h"
#include "ui/ingame/sell_window.h"
#include "ui/ingame/trade_window.h"
#include "ui/ingame/waiting_for_trade_window.h"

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
            std::get<2>(state.values) = tradeId;
            std::get<3>(state.values) = {flags, 0, 0, 0};
            std::get<4>(state.values) = name;
            session->TradeState.Raise(state);
        }
        std::vector<std::wstring>& Notices() { return ui_->GetNotificationList()->calls; }
    };

    TEST_F(NoticeTest, TradeRequestsShowTheirWindowsAndNotifyOnlyForKnownPlayers)
    {
        Attach();
        InGameUI& u = *ui_;
        Deliver(InstanceWriter(61).String(L"Ann").String(L"").U8(0));
        ASSERT_NE(session->FindPlayer(L"Ann"), nullptr);

        // Asked by us: the waiting window, whose button cancels that request.
        Trade(5, 1, L"Ann");
        EXPECT_TRUE(u.GetWaitingForTradeWindow()->IsVisible());
        EXPECT_EQ(u.GetWaitingForTradeWindow()->calls.back(), L"Show Waiting for player to accept trade request... [Cancel] ");
        u.GetWaitingForTradeWindow()->action();
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 71);
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{5}));
        // Both asked: the trade window instead.
        Trade(5, 3, L"Ann");
        EXPECT_FALSE(u.GetWaitingForTradeWindow()->IsVisible());
        EXPECT_TRUE(u.GetTradeWindow()->IsVisible());

        // Asked by them: a notification only from a known player and without do not disturb.
        Notices().clear();
        Trade(6, 2, L"Stranger");
        u.doNotDisturb = true;
        Trade(7, 2, L"Ann");
        u.doNotDisturb = false;
        Trade(8, 2, L"Ann");
        EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"TradeRequest 8 Ann"}));

        // A player trade ends: both trade windows go; an NPC trade (id 0) is the sell window.
        session->TradeClosed.Raise(5, 1);
        EXPECT_FALSE(u.GetTradeWindow()->IsVisible());
        Trade(0, 0, L"");
        EXPECT_TRUE(u.GetSellWindow()->IsVisible());
        session->TradeClosed.Raise(0, 0);
        EXPECT_FALSE(u.GetSellWindow()->IsVisible());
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
        EXPECT_EQ(u.GetNotificationList()->texts, (std::vector<std::wstring>{L"Bobby (Bob) is now online", L"Bobby (Bob) changed status to \"afk\"",
                                                                           L"Bobby (Bob) is now offline"}));

        // A friend request waiting for our answer; none under do not disturb.
        Notices().clear();
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Dee"));
        u.doNotDisturb = true;
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Eve"));
        EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"FriendInvite Dee"}));
        u.doNotDisturb = false;

        // A party invitation, then joining, a member's leadership, and leaving.
        for (const wchar_t* account : {L"Lead", L"Me"})
            Deliver(InstanceWriter(61).String(account).String(L"").U8(0));
        auto party = [](std::uint8_t leadState, std::uint8_t myState) {
            return InstanceWriter(63).U32(5).String(L"text").U8(1).U8(2).String(L"Lead").U8(leadState).String(L"Me").U8(myState);
        };
        Notices().clear();
        sounds.clear();
        Deliver(party(2, 0));
        EXPECT_EQ(Notices(), (std::vector<std::wstring>{L"PartyInvite 5 Lead"}));
        EXPECT_EQ(sounds, (std::vector<std::wstring>{L"Audio/Sound Effects/UI/Party_Note/Player_Invite.ogg"}));
        Deliver(party(2, 1));
        Deliver(party(1, 2));
        EXPECT_EQ(u.GetNotificationList()->texts.back(), L"Me has become a leader of your party.");
        EXPECT_EQ(*(u.GetNotificationList()->texts.end() - 2), L"Lead has joined your party.");
        EXPECT_EQ(sounds.back(), L"Audio/Sound Effects/UI/Party_Note/Player_Joins.ogg");
        // The leader leaves: no player of another team is around, so the leaving sound.
        Deliver(InstanceWriter(63).U32(5).String(L"text").U8(0).U8(1).String(L"Me").U8(2));
        EXPECT_EQ(u.GetNotificationList()->texts.back(), L"Lead has left the party.");
        EXPECT_EQ(sounds.back(), L"Audio/Sound Effects/UI/Party_Note/Player_Leaves.ogg");
        Deliver(InstanceWriter(64).U32(5));
        EXPECT_EQ(u.GetNotificationList()->texts.back(), L"You have left the party.");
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
        EXPECT_EQ(u.GetInstanceManager()->calls.back(), L"FillList 2");
        EXPECT_EQ(Top().children[Top().children.Size() - 1], u.GetInstanceManager());
        EXPECT_FALSE(u.GetChatWindow()->IsInputOpen());
    }
}
