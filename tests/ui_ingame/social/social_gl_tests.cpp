// The social panel, its request boxes and the player menu drawn on the GL backend (headless,
// software rasteriser) at 1280 x 800, half the reference 2560 x 1600: the in-game UI root built
// from the sample layout and art, bound to the loopback session, fed the server's records as the
// client hears them, then the root's whole walk. Each screen is compared with a golden image (a
// differing one is written beside it as <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites
// them); spot checks hold whatever the images say.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../../platform/golden_image.h"
#include "game/components/player.h"
#include "game_test_support.h"
#include "gl_screen.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/ingame/social/current_party_view.h"
#include "ui/ingame/social/friends_list.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/social/player_context_menu.h"
#include "ui/ingame/social/public_parties.h"
#include "ui/ingame/social/social_category.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/social/social_rows.h"

// A namespace of its own: the suite's sources are compiled together.
namespace SocialGlTesting
{
    namespace InGame = UI::Controls::InGame;
    using Peers::InstanceWriter;
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    constexpr std::uint32_t kBackground = 0xFF202830u;

    struct SocialGlTest : HudTest::GlScreen<InGameUiTest, kWidth, kHeight>
    {
        SocialGlTest()
        {
            HudTest::LoadSampleImageDefinitions();
        }
        ~SocialGlTest() override
        {
            if (ui_)
                ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }

        // The hero is "Me" of the account "MeAcc"; a moderator's initial message sets the flag.
        void Attach(bool moderator = false)
        {
            ui_ = Make();
            EnterWorld();
            GameTest::Bytes b;
            b.u16(2).u8('M').u8(0).u8('e').u8(0);
            b.u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
            if (moderator)
                Deliver(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(1));
            ui_->SetSession(session.get(), &world, nullptr);
            Online(L"MeAcc", L"Me", 24, 1);
            Requests();
        }
        void Online(const std::wstring& account, const std::wstring& character, std::uint32_t level, std::uint8_t classId, const std::wstring& status = L"")
        {
            Deliver(InstanceWriter(61).String(account).String(status).U8(1).String(character).U32(level).U8(classId).U32(0).U8(0));
        }
        void Offline(const std::wstring& account, const std::wstring& status) { Deliver(InstanceWriter(61).String(account).String(status).U8(0)); }
        // Message 88: bit 0 a friend; bit 1 an invitation waiting for an answer, or a friend's notices on.
        void Entry(const std::wstring& account, std::uint8_t flags) { Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{flags, 0, 0, 0}).String(account)); }
        void Party(std::uint32_t id, std::uint8_t localIndex, const std::vector<std::pair<std::wstring, std::uint8_t>>& members, const std::wstring& text = L"")
        {
            InstanceWriter message(63);
            message.U32(id).String(text).U8(localIndex).U8(static_cast<std::uint8_t>(members.size()));
            for (const auto& [account, state] : members)
                message.String(account).U8(state);
            Deliver(message);
        }
        InGame::SocialPanel& Panel() { return *ui_->GetSocialPanel(); }
        void Open(std::int32_t tab)
        {
            ui_->ShowPanel(&Panel(), false);
            Panel().GetTabs().SelectTab(tab);
        }
        // Frames enough for the deferred rows to bind and the layouts to settle.
        Platform::Image Render()
        {
            for (int i = 0; i < 3; ++i)
                ui->Update(16);
            return RenderRoot(kBackground);
        }
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("Social" + name, image, 60); }
        // The middle of an element's screen rectangle, in pixels.
        static std::pair<std::uint32_t, std::uint32_t> Middle(const UI::Controls::Element& element)
        {
            const UI::FloatRect r = element.GetScreenRect();
            return {std::uint32_t((r.left + r.right) * 0.5f), std::uint32_t((r.top + r.bottom) * 0.5f)};
        }
    };

    TEST_F(SocialGlTest, TheFriendsPageWithOnlineInvitationAndOfflineRows)
    {
        ASSERT_TRUE(gl);
        Attach();
        Online(L"navigator", L"Starreader", 24, 3, L"Charting the northern reefs tonight; whisper me if you need a guide through the shoals and the fog");
        Entry(L"navigator", 1);
        Online(L"harbourmaster", L"Tidecaller", 30, 1);
        Entry(L"harbourmaster", 0);
        Offline(L"cooper", L"Back at dawn");
        Entry(L"cooper", 1);
        Open(Panel().GetFriendsTabIndex());
        const Platform::Image image = Render();

        // An offline row's line is drawn with the offline art: the middle of its left piece shows
        // the offline body's colour, not the online one.
        InGame::FriendsList& friends = *Panel().GetFriendsList();
        ASSERT_NE(friends.FindRow(L"cooper"), nullptr);
        auto* offline = dynamic_cast<InGame::AccountLine*>(friends.FindRow(L"cooper")->children[0]);
        auto* online = dynamic_cast<InGame::AccountLine*>(friends.FindRow(L"navigator")->children[0]);
        ASSERT_TRUE(offline != nullptr && online != nullptr);
        const UI::FloatRect off = offline->GetScreenRect(), on = online->GetScreenRect();
        // Inside the left cap, clear of its rim and of the icon.
        const std::uint32_t offPixel = image.At(std::uint32_t(off.left + 4.0f), std::uint32_t((off.top + off.bottom) * 0.5f));
        const std::uint32_t onPixel = image.At(std::uint32_t(on.left + 4.0f), std::uint32_t((on.top + on.bottom) * 0.5f));
        const auto blueOverRed = [](std::uint32_t p) { return int(p & 0xFF) - int((p >> 16) & 0xFF); };
        EXPECT_GT(blueOverRed(offPixel), blueOverRed(onPixel)) << "the offline body is the cold grey, the online one warm";
        ExpectGolden("FriendsPage", image);
    }

    TEST_F(SocialGlTest, ThePartyPageAsLeader)
    {
        ASSERT_TRUE(gl);
        Attach();
        Online(L"bosun", L"Hullbreaker", 20, 1);
        Online(L"gunner", L"Powderkeg", 12, 2);
        Online(L"cook", L"Galleyhand", 15, 3);
        Party(7, 0, {{L"MeAcc", 2}, {L"bosun", 1}, {L"gunner", 1}, {L"cook", 0}}, L"Reef maps, all welcome");
        Open(Panel().GetCurrentPartyTabIndex());
        const Platform::Image image = Render();
        EXPECT_TRUE(Panel().GetPartyView()->GetLeader().IsVisible());
        ExpectGolden("PartyPage", image);
    }

    TEST_F(SocialGlTest, AnExpandedPublicParty)
    {
        ASSERT_TRUE(gl);
        Attach();
        Open(Panel().GetPublicPartiesTabIndex());
        InstanceWriter list(67);
        list.U16(3);
        list.U32(301).String(L"Reef maps, all welcome").U8(2).U8(12).U8(20);
        list.U32(302).String(L"Lighthouse boss runs").U8(1).U8(33).U8(33);
        list.U32(303).String(L"coastal farming").U8(2).U8(8).U8(9);
        Deliver(list);
        InGame::PublicPartiesList& page = *Panel().GetPublicParties();
        ASSERT_EQ(page.GetLines().size(), 3u);
        InGame::PublicPartyLine& reef = *page.GetLines()[1];
        ASSERT_EQ(reef.GetTitle(), L"Reef maps, all welcome");
        reef.Expand();
        Online(L"bosun", L"Hullbreaker", 20, 1);
        Online(L"gunner", L"Powderkeg", 12, 2);
        Party(301, 255, {{L"bosun", 2}, {L"gunner", 1}}, L"Reef maps, all welcome");
        ASSERT_EQ(reef.GetMemberStack().children.Size(), 2u);
        const Platform::Image image = Render();
        // The open line's bar is the lit art: brighter than the closed line's below it.
        const auto brightness = [&](const UI::Controls::Element& e) {
            const UI::FloatRect r = e.GetScreenRect();
            const std::uint32_t p = image.At(std::uint32_t(r.left + 10.0f), std::uint32_t(r.top + (r.bottom - r.top) * 0.8f));
            return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
        };
        EXPECT_GT(brightness(reef.GetHeader()), brightness(page.GetLines()[2]->GetHeader()));
        ExpectGolden("PublicPartyExpanded", image);
    }

    TEST_F(SocialGlTest, BoxesBesideAModeratorsMenu)
    {
        ASSERT_TRUE(gl);
        Attach(true);
        Online(L"harbourmaster", L"Tidecaller", 30, 1);
        // Not a friend, waiting for the player's answer: a friend invitation.
        Entry(L"harbourmaster", 2);
        Online(L"quartermaster", L"Saltbeard", 18, 2);
        Party(77, 1, {{L"quartermaster", 2}, {L"MeAcc", 0}});
        ui_->GetNotificationList()->AddText(L"You have joined a party.");
        Online(L"navigator", L"Starreader", 24, 3);
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(520, 200));
        ui_->ShowPlayerContextMenu(L"navigator", L"Starreader", true, false);
        ASSERT_EQ(ui->GetRootControl().GetTooltip(), ui_->GetPlayerContextMenu());
        // Long enough for the boxes to rise onto the list's edge.
        for (int i = 0; i < 40; ++i)
            ui->Update(50);
        const Platform::Image image = RenderRoot(kBackground);
        InGame::NotificationList& list = *ui_->GetNotificationList();
        ASSERT_EQ(list.GetEntries().size(), 3u);
        // The newest box rests with its bottom on the list's bottom edge.
        const UI::FloatRect edge = list.GetScreenRect();
        const UI::FloatRect newest = list.GetEntries().back().notification->GetScreenRect();
        EXPECT_NEAR(newest.bottom, edge.bottom, 1.0f);
        EXPECT_NE(ui_->GetPlayerContextMenu()->GetMuteControl(), nullptr) << "a moderator's menu has the mute row";
        ExpectGolden("BoxesAndModeratorMenu", image);
    }
}
