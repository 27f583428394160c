// The trade windows drawn on the GL backend (headless, software rasteriser) at 1280 x 800, half the
// reference 2560 x 1600: the in-game UI root built from the sample layout with the sample window
// and trade art, bound to the loopback session, each window opened by the server's trade records
// as the client opens it. Each screen is compared with a golden image (a differing one is written
// beside it as <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites them); spot checks hold
// whatever the images say.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../platform/golden_image.h"
#include "gl_screen.h"
#include "hud_test_support.h"
#include "instance_server.h"
#include "items/inventory_type.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/dialogs/waiting_for_trade_window.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/renderer_2d.h"

// A namespace of its own: the suite's sources are compiled together.
namespace TradeGlTesting
{
    namespace InGame = UI::Controls::InGame;

    struct TradeGlTest : HudTest::SampleGameGlScreen<HudTest::SampleItemHudFixture>
    {
        TradeGlTest()
        {
            AddLocalPlayer();
            for (std::uint32_t id : {0x60u, 0x61u, 0x62u, 0x63u, 0x64u, 0x65u})
                Deliver(Peers::InstanceWriter(83).U8(1).U32(id).U8(static_cast<std::uint8_t>(Items::InventoryType::MainInventory)).U8(0).U8(12).U8(5)
                            .U8(0).U8(0).U8(0).U32(0).U8(0).U8(0));
            OpenGame();
        }

        void Trade(std::uint32_t id, std::uint32_t own, std::uint32_t other, std::uint8_t flags, const std::wstring& name)
        {
            Deliver(Peers::InstanceWriter(76).U32(id).U32(own).U32(other).Raw(std::vector<std::uint8_t>{flags, 0, 0, 0}).String(name));
        }
        void Offer(std::uint32_t inventory, std::uint32_t key, const wchar_t* type, std::uint8_t x, std::uint8_t y)
        {
            const std::uint32_t revision = session->GetOtherInventories().GetInventory(inventory)->GetRevision() + 1;
            Deliver(Peers::InstanceWriter(82).U8(1).U32(inventory).U32(revision).U32(0).U32(1).U32(key).U8(x).U8(y)
                        .Raw(ItemsTest::WriteItem(*items.Make(type))));
        }
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("Trade" + name, image, 40); }
        static int Red(std::uint32_t pixel) { return int((pixel >> 16) & 0xFF); }
        static int Green(std::uint32_t pixel) { return int((pixel >> 8) & 0xFF); }
    };

    TEST_F(TradeGlTest, TwoTradeTabsTheOtherOfferGlowingRedAfterItChanged)
    {
        ASSERT_TRUE(gl);
        Trade(1, 0x60, 0x61, 0x13, L"Ann");
        Trade(2, 0x64, 0x65, 0x02, L"Bob");
        Render();
        Offer(0x60, 10, ItemsTest::kRing, 0, 0);
        Offer(0x61, 20, ItemsTest::kBody, 2, 1);
        Offer(0x61, 21, ItemsTest::kRing, 6, 3);
        InGame::TradeWindow& window = *game->GetTradeWindow();
        ASSERT_TRUE(window.IsVisible());
        InGame::TradePanel* panel = window.FindPanel(1);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->GetOtherGrid().IsHighlightForced());
        Render();
        const Platform::Image image = Render(500);
        // The glow reaches just inside the other offer's left edge, red; none round our own.
        const UI::FloatRect other = panel->GetOtherGrid().GetScreenRect();
        const std::uint32_t glow = image.At(static_cast<std::uint32_t>(other.left) + 2, static_cast<std::uint32_t>((other.top + other.bottom) / 2.0f));
        EXPECT_GT(Red(glow), Green(glow) + 40) << std::hex << glow;
        const UI::FloatRect own = panel->GetOwnGrid().GetScreenRect();
        const std::uint32_t plain = image.At(static_cast<std::uint32_t>(own.left) + 2, static_cast<std::uint32_t>((own.top + own.bottom) / 2.0f));
        EXPECT_LT(Red(plain), Green(plain) + 20) << std::hex << plain;
        ExpectGolden("TwoTabsRedGlow", image);
    }

    TEST_F(TradeGlTest, TheSellPanelWithTheVendorsOffer)
    {
        ASSERT_TRUE(gl);
        Trade(0, 0x62, 0x63, 0x13, L"");
        Offer(0x63, 30, ItemsTest::kRing, 0, 0);
        ASSERT_TRUE(game->GetSellPanel()->IsVisible());
        Render();
        ExpectGolden("SellPanel", Render());
    }

    TEST_F(TradeGlTest, TheWaitingBoxOverTheDimmer)
    {
        ASSERT_TRUE(gl);
        Trade(5, 0x60, 0x61, 0x01, L"Ann");
        ASSERT_TRUE(game->GetWaitingForTradeWindow()->IsVisible());
        Render();
        ExpectGolden("WaitingBox", Render());
    }
}
