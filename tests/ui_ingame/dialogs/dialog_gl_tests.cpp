// The in-game dialog windows drawn on the GL backend (headless, software rasteriser) at 1280 x 800,
// half the reference 2560 x 1600: the in-game UI root built from the sample layout with the sample
// window art, bound to the loopback session, each window opened by the server's message (or the
// caller's request) as the client opens it, then the root's whole walk over a plain background.
// Each screen is compared with a golden image (a differing one is written beside it as
// <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites them); spot checks hold whatever the
// images say.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "../../renderer/gl_golden.h"
#include "gl_screen.h"
#include "data/level_tables.h"
#include "game/components/player.h"
#include "game_test_support.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "items/inventory.h"
#include "platform/input/window_messages.h"
#include "resource/manager.h"
#include "session/instance_session.h"
#include "ui/colour.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/table.h"
#include "ui/drawing.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/dialogs/map_device_window.h"
#include "ui/ingame/dialogs/matchmaking_window.h"
#include "ui/ingame/world/npc_dialogue.h"
#include "ui/ingame/world/quest_message.h"
#include "ui/ingame/world/tutorial_tooltip.h"
#include "game/game_object_register.h"
#include "data/constants_talk_tables.h"
#include "ui/ingame/social/player_frame_list.h"
#include "ui/ingame/dialogs/pvp_match_list.h"
#include "ui/ingame/dialogs/report_window.h"
#include "ui/ingame/dialogs/reward_window.h"
#include "ui/ingame/dialogs/skull_window.h"
#include "ui/ingame/dialogs/vote_window.h"
#include "../../platform/golden_image.h"

// A namespace of its own: the suite's sources are compiled together.
namespace DialogGlTesting
{
    namespace InGame = UI::Controls::InGame;
    using UI::Controls::Element;
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    constexpr std::uint32_t kBackground = 0xFF202830u;
    // 2026-03-14 14:03:05 UTC, a Saturday: the instance manager's pinned clock.
    constexpr std::int64_t kNow = 1773496985;

    int Brightness(std::uint32_t pixel) { return int((pixel >> 16) & 0xFF) + int((pixel >> 8) & 0xFF) + int(pixel & 0xFF); }

    // The in-game UI root with the sample content's window art (both image lists the client's UI
    // settings name), its renderer and resources moved from the recording device to a headless GL
    // device at 1280 x 800, and back again before the fixture tears down.
    struct DialogGlTest : HudTest::GlScreen<InGameUiTest, kWidth, kHeight>
    {
        static void SetUpTestSuite()
        {
            ::setenv("TZ", "UTC", 1);
            ::tzset();
        }

        DialogGlTest()
        {
            HudTest::LoadSampleImageDefinitions();
            InGame::InstanceManagerWindow::wallClock = [] { return kNow; };
        }
        ~DialogGlTest() override
        {
            InGame::InstanceManagerWindow::wallClock = nullptr;
            if (ui_)
                ui_->SetSession(nullptr, nullptr, nullptr);
            ui_.reset();
        }

        void Attach()
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        // One frame of the UI clock, then the root's whole walk.
        Platform::Image Render(std::uint32_t milliseconds = 16) { return RenderRoot(kBackground, milliseconds); }
        void MoveMouse(float x, float y)
        {
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, Platform::MakePointParam(std::int32_t(x), std::int32_t(y)));
        }
        // A little text may land a shade apart between rasteriser versions.
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("Dialog" + name, image, 40); }

        // The local player's state as the server's full state gives it: name, level, difficulty.
        static void SetPlayer(Game::GameObject& object, const std::wstring& name, std::int32_t level)
        {
            GameTest::Bytes b;
            b.u16(static_cast<std::uint16_t>(name.size()));
            for (wchar_t c : name)
                b.u8(static_cast<std::uint8_t>(c)).u8(0);
            b.u8(0).u32(Data::GetLevelThreshold(level)).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            object.GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }

    };

    TEST_F(DialogGlTest, ConfirmationOverTheDimmer)
    {
        ASSERT_TRUE(gl);
        Attach();
        const Platform::Image before = Render();
        ui_->ShowConfirmation({L"Destroy", L"You can't drop items in town. Destroy it instead?", L"Destroy", L"Cancel", false, [] {}});
        ASSERT_TRUE(ui_->GetDimmer()->IsVisible());
        const Platform::Image image = Render();
        // Outside the box the dimmer darkens what lay there; the box is drawn over it.
        EXPECT_LT(Brightness(image.At(40, 400)), Brightness(before.At(40, 400)));
        const UI::FloatRect box = ui_->GetConfirmationWindow()->GetScreenRect();
        EXPECT_GT(box.right - box.left, 349.0f) << "at least 700 units wide";
        // Each button's caption is written in the layout's light button text over its dark face.
        for (const Element* button : {static_cast<const Element*>(&ui_->GetConfirmationWindow()->GetActionButton()),
                                      static_cast<const Element*>(&ui_->GetConfirmationWindow()->GetCancelButton())})
        {
            const UI::FloatRect r = button->GetScreenRect();
            int most = 0;
            for (auto y = std::uint32_t(r.top) + 2; y < std::uint32_t(r.bottom) - 2; ++y)
                for (auto x = std::uint32_t(r.left) + 2; x < std::uint32_t(r.right) - 2; ++x)
                    most = std::max(most, Brightness(image.At(x, y)));
            EXPECT_GT(most, 300) << "a caption on the button";
        }
        ExpectGolden("Confirmation", image);
    }

    TEST_F(DialogGlTest, InstanceManagerWithThreeRowsAndNew)
    {
        ASSERT_TRUE(gl);
        Attach();
        Peers::InstanceWriter message(68);
        message.U32(0x1111u).U8(0).U8(3);
        struct Entry
        {
            std::int64_t created;
            std::int32_t secondsLeft;
            std::uint8_t realm;
            std::vector<std::wstring> players;
        };
        for (const Entry& e : {Entry{kNow - 60, 90, 1, {}}, Entry{kNow - 3 * 86400, 0, 2, {L"Ada", L"Brann"}}, Entry{kNow - 40 * 86400, 3725, 9, {}}})
        {
            std::array<std::uint8_t, 8> created{};
            for (std::size_t i = 0; i < 8; ++i)
                created[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(e.created) >> (8 * i));
            message.Raw(created).U32(static_cast<std::uint32_t>(e.secondsLeft)).U8(e.realm).U8(static_cast<std::uint8_t>(e.players.size()));
            for (const std::wstring& player : e.players)
                message.String(player);
        }
        Deliver(message);
        InGame::InstanceManagerWindow& manager = *ui_->GetInstanceManager();
        ASSERT_TRUE(manager.IsVisible());
        ASSERT_EQ(manager.GetTable().rows.size(), 4u);
        const Platform::Image image = Render(0);

        // The centrepiece rises 64 units (32 pixels) above the window: its top row drawn, the row
        // above it the dimmer over the background.
        const UI::FloatRect window = manager.GetScreenRect();
        const UI::FloatRect piece = manager.GetCentrepiece()->GetScreenRect();
        EXPECT_NEAR(piece.top, window.top - 32.0f, 0.5f);
        const auto x = std::uint32_t((piece.left + piece.right) / 2.0f), top = std::uint32_t(piece.top);
        const std::uint32_t above = image.At(x, top - 2), rim = image.At(x, top + 1);
        EXPECT_GT(Brightness(rim), Brightness(above) + 100) << std::hex << rim << " over " << above;
        EXPECT_TRUE(GlGolden::Near(above, image.At(x, top - 12), 2)) << "nothing drawn above the centrepiece";
        ExpectGolden("InstanceManager", image);
    }

    TEST_F(DialogGlTest, MapDevice)
    {
        ASSERT_TRUE(gl);
        Attach();
        session->GetOwnInventories().AddInventory(31, std::make_shared<Items::Inventory>(13, 13, 4, 2, false, false, false), false, false);
        Deliver(Peers::InstanceWriter(39).U32(4));
        ASSERT_TRUE(ui_->GetMapDeviceWindow()->IsVisible());
        const Platform::Image image = Render();
        ExpectGolden("MapDevice", image);
    }

    TEST_F(DialogGlTest, Reward)
    {
        ASSERT_TRUE(gl);
        Attach();
        session->GetOtherInventories().AddInventory(40, std::make_shared<Items::Inventory>(1, 0, 4, 2, false, false, false), false, false);
        Deliver(Peers::InstanceWriter(48).U32(40));
        InGame::InteractionWindow& reward = *ui_->GetRewardWindow();
        ASSERT_TRUE(reward.IsVisible());
        ASSERT_NE(reward.GetRewardGrid(), nullptr);
        // The item UI's grid has no cell size of its own yet: the inventory's cells as the
        // inventory panel draws them.
        reward.GetRewardGrid()->SetCellSize(78.0f);
        reward.UpdateLayout();
        const Platform::Image image = Render();
        ExpectGolden("Reward", image);
    }

    TEST_F(DialogGlTest, ReportForm)
    {
        ASSERT_TRUE(gl);
        Attach();
        InGame::ReportAbuseWindow::ReportRecord key{};
        ui_->GetReportWindow()->Show(key, L"Vera", L"buy gold");
        ASSERT_TRUE(ui_->GetReportWindow()->IsVisible());
        const Platform::Image image = Render();
        ExpectGolden("ReportForm", image);

        // Opened with a click, the abuse types stand one under another: each row as tall as a line
        // of its text, which at this scale is taller than the font's point size.
        UI::Controls::Standard::ComboBox& types = ui_->GetReportWindow()->GetAbuseTypeBox();
        const UI::FloatRect box = types.GetScreenRect();
        const auto at = Platform::MakePointParam(std::int32_t((box.left + box.right) / 2), std::int32_t((box.top + box.bottom) / 2));
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
        ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
        ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        ASSERT_TRUE(types.IsOpen());
        const Platform::Image open = Render();
        const float line = types.GetFont().MeasureText(0, L"Harassment", 0.0f).height;
        ASSERT_GT(line, float(types.GetFont().GetSize()));
        std::int32_t previousBottom = types.GetRowArea().top;
        for (const auto& item : types.items)
        {
            ASSERT_TRUE(item.laidOut) << std::string(item.text.begin(), item.text.end());
            EXPECT_GE(float(item.row.Height()), line);
            EXPECT_GE(item.row.top, previousBottom);
            previousBottom = item.row.bottom;
        }
        EXPECT_LE(previousBottom, types.GetListArea().bottom);
        ExpectGolden("ReportFormAbuseTypes", open);
    }

    TEST_F(DialogGlTest, TopColumnWithMatchmakingQuitTimerAndVote)
    {
        ASSERT_TRUE(gl);
        Attach();
        SetPlayer(*hero, L"Hero", 3);
        Deliver(Peers::InstanceWriter(102).U8(2).String(L"Arena"));
        session->LogoutCountdownStarted.Raise(5);
        Peers::InstanceWriter vote(81);
        vote.U8(1).U8(0).U8(2).String(L"Hero").U8(1).String(L"Ann").U8(1);
        Deliver(vote);
        ASSERT_TRUE(ui_->GetMatchmakingWindow()->IsVisible());
        ASSERT_TRUE(ui_->GetLogoutSkullWindow()->IsVisible());
        ASSERT_TRUE(ui_->GetVoteWindow()->IsVisible());
        Render(0);
        // 2.3 seconds into the five: three left.
        const Platform::Image image = Render(2300);
        EXPECT_EQ(ui_->GetLogoutSkullWindow()->GetSecondsLabel().GetText(), L"3 seconds");
        // One above the other in the top column.
        const UI::FloatRect matchmaking = ui_->GetMatchmakingWindow()->GetScreenRect(), vote_ = ui_->GetVoteWindow()->GetScreenRect(),
                            timer = ui_->GetLogoutSkullWindow()->GetScreenRect();
        EXPECT_LE(matchmaking.bottom, vote_.top + 0.5f);
        EXPECT_LE(vote_.bottom, timer.top + 0.5f);
        ExpectGolden("TopColumn", image);
    }

    TEST_F(DialogGlTest, PvPListWithADimmedRowsTooltip)
    {
        ASSERT_TRUE(gl);
        Attach();
        SetPlayer(*hero, L"Hero", 10);
        Peers::InstanceWriter message(105);
        message.U16(3);
        message.String(L"Open Arena").U32(4).U16(1).U16(0).U8(1);
        message.String(L"Novice Duel").U32(1).U16(1).U16(5).U8(1);
        message.String(L"Team Clash").U32(0).U16(3).U16(20).U8(1);
        Deliver(message);
        InGame::PvPMatchesWindow& list = *ui_->GetPvpMatchList();
        ASSERT_TRUE(list.IsVisible());
        InGame::PvPMatchRow& open = list.GetRow(0);
        InGame::PvPMatchRow& capped = list.GetRow(1);
        ASSERT_EQ(capped.GetBrightness(), 0.5f);
        // The captions stand between the title and the rows, not under the first row.
        const Element& header = list.GetHeader();
        EXPECT_GT(header.GetHeight(), 10.0f);
        EXPECT_EQ(list.GetList().GetPosition().y, header.GetPosition().y + header.GetHeight() + 5.0f);
        Render();
        const UI::FloatRect dimmed = capped.GetScreenRect(), plain = open.GetScreenRect();
        MoveMouse((dimmed.left + dimmed.right) / 2.0f, (dimmed.top + dimmed.bottom) / 2.0f);
        const Platform::Image image = Render();
        EXPECT_EQ(ui->attachedPopupOwner, &capped) << "the reasons shown beside the pointer";

        // The dimmed row at half brightness: a point of its background is the plain row's at the same
        // place with each channel halved before it is drawn (taken to linear light for the vertex and
        // encoded again by the sRGB write).
        const auto x = std::uint32_t(plain.left + 6.0f), dy = std::uint32_t(dimmed.top - plain.top);
        int compared = 0;
        for (std::uint32_t y = std::uint32_t(plain.top) + 2; y < std::uint32_t(plain.bottom) - 2; y += 3)
        {
            const std::uint32_t lit = image.At(x, y), dim = image.At(x, y + dy);
            const auto halved = [lit](int shift) { return std::pow(0.5f * float((lit >> shift) & 0xFF) / 255.0f, 2.2f); };
            const std::uint32_t expected = GlGolden::ToArgb(halved(16), halved(8), halved(0));
            EXPECT_TRUE(GlGolden::Near(dim, expected, 3)) << std::hex << dim << " beside " << lit;
            ++compared;
        }
        EXPECT_GE(compared, 5);
        ExpectGolden("PvPList", image);
    }

    TEST_F(DialogGlTest, PartyFrames)
    {
        ASSERT_TRUE(gl);
        Attach();
        SetPlayer(*hero, L"Hero", 3);
        std::vector<std::wstring> accounts;
        for (auto [account, character, x] : {std::tuple{L"Zed", L"Zora", 52}, {L"Ann", L"Abel", 54}})
        {
            Game::GameObject& other = HudFixture::Make(L"Metadata/LocalHero", {x, 50});
            SetPlayer(other, character, 2);
            SetPools(other, 30, 100, 0, 0, 20, 50);
            AnnounceLife(other);
            Deliver(Peers::InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(1).U8(2).U32(3).U8(4));
            accounts.push_back(account);
        }
        Peers::InstanceWriter party(63);
        party.U32(5).String(L"text").U8(0).U8(static_cast<std::uint8_t>(accounts.size() + 1)).String(L"Me").U8(2);
        for (const std::wstring& member : accounts)
            party.String(member).U8(1);
        Deliver(party);
        ASSERT_EQ(ui_->GetPlayerFrameList()->GetNames(), (std::vector<std::wstring>{L"Abel", L"Zora"}));
        const Platform::Image image = Render();
        ExpectGolden("PartyFrames", image);
    }

    // The sample data's Harbourmaster talked to by a Wanderer who has flag 2: his menu ("Welcome",
    // and "Quest" listed in a category of its own), then his "Welcome" spoken.
    TEST_F(DialogGlTest, NpcMenuAndSpeech)
    {
        ASSERT_TRUE(gl);
        Game::GetGameObjectRegister()->Insert(L"Metadata/NPC/Harbourmaster", L"");
        w.env.AddType(L"Metadata/NPC/Harbourmaster", L"Positioned { object_size = 1 }\nNPC { }");
        Attach();
        {
            GameTest::Bytes b;
            b.u16(0).u8(0).u32(0).u32(1);
            std::array<std::uint8_t, 192> flags{};
            flags[0] = 0x02;
            b.data.insert(b.data.end(), flags.begin(), flags.end());
            b.u8(0).u32(0);
            GameTest::StreamPair pair;
            pair.Feed(b.data);
            hero->GetComponent<Game::Components::Player>("Player")->ReadState(*pair.stream);
        }
        InGame::NpcDialogue& dialogue = *ui_->GetNpcDialogue();
        dialogue.talkCategory = [](const Data::NPCTalk_Row& row) { return static_cast<std::uint32_t>(row.Number()); };
        Game::GameObject& npc = HudFixture::Make(L"Metadata/NPC/Harbourmaster", {52, 50});
        Deliver(Peers::InstanceWriter(46).U32(npc.GetId()).U8(255));
        ASSERT_TRUE(ui_->IsNpcDialogueShown());
        ASSERT_EQ(dialogue.GetOptionList()->GetItemCount(), 5u) << "Welcome, a divider, Quest, a divider, Goodbye";
        Render();
        const Platform::Image menu = Render();
        // 344 units wide: 172 pixels of the panel's dark background, centred in the world view.
        const UI::FloatRect panel = dialogue.GetScreenRect();
        EXPECT_NEAR(panel.right - panel.left, 172.0f, 0.5f);
        // The name is written in the beige over the title bar.
        const UI::FloatRect bar = dialogue.GetTitleFrame().GetScreenRect();
        int warm = 0;
        for (auto y = std::uint32_t(bar.top) + 2; y < std::uint32_t(bar.bottom) - 2; ++y)
            for (auto x = std::uint32_t(bar.left) + 2; x < std::uint32_t(bar.right) - 2; ++x)
            {
                const std::uint32_t p = menu.At(x, y);
                if (((p >> 16) & 0xFF) > 130 && ((p >> 16) & 0xFF) > (p & 0xFF) + 35)
                    ++warm;
            }
        EXPECT_GT(warm, 10) << "the name in beige";
        ExpectGolden("NpcMenu", menu);

        Deliver(Peers::InstanceWriter(46).U32(npc.GetId()).U8(0));
        ASSERT_TRUE(dialogue.GetTalk());
        // The line at the bottom of its box as it starts to rise (its one space lasts 0.3 s).
        Render(0);
        const Platform::Image speech = Render(0);
        const UI::FloatRect wide = dialogue.GetScreenRect();
        EXPECT_NEAR(wide.right - wide.left, 350.0f, 0.5f) << "700 units";
        ExpectGolden("NpcSpeech", speech);
    }

    // A tutorial hint from the world above the HUD, and a quest announcement on its banner below the
    // middle of the screen, at full strength.
    TEST_F(DialogGlTest, TutorialHintAndQuestBanner)
    {
        ASSERT_TRUE(gl);
        Attach();
        const Platform::Image before = Render();
        world.ShowTutorialTextEvent.Raise(L"Ortwin the harbourmaster stands by the quay. Click him to hear what the harbour needs.");
        ui_->GetQuestMessage()->Queue(L"A Safe Harbour: speak to the harbourmaster", L"", 0.0f);
        Render(0);
        const Platform::Image image = Render(0);
        ASSERT_TRUE(ui_->GetTutorialTooltip()->IsVisible());
        // The banner's middle, at three quarters of the height, is its dark ribbon; its far ends fade out.
        const UI::FloatRect banner = ui_->GetQuestMessage()->GetScreenRect();
        EXPECT_NEAR((banner.top + banner.bottom) / 2.0f, 600.0f, 1.0f);
        EXPECT_NE(image.At(640, 615), before.At(640, 615));
        EXPECT_EQ(image.At(std::uint32_t(banner.left) + 1, 600), before.At(std::uint32_t(banner.left) + 1, 600)) << "the ribbon fades out at its ends";
        const UI::FloatRect hint = ui_->GetTutorialTooltip()->GetScreenRect();
        EXPECT_NEAR(hint.bottom, 1379.0f / 2.0f, 1.0f);
        ExpectGolden("HintAndBanner", image);
    }
}
