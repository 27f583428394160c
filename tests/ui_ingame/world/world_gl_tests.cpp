// The world panel drawn on the GL backend (headless, software rasteriser) at 1280 x 800, half the
// reference 2560 x 1600: the in-game UI root built from the sample layout and art, bound to the
// loopback session of a player on the coast who has found the harbour, the coast, the meadow and the
// cave (which has no areas at this difficulty), with a blocked road and a quest leading to the cave
// and the meadow. The panel open in travel mode with the harbour's popup under the mouse, and the
// legend under its icon. Each screen is compared with a golden image (a differing one is written
// beside it as <name>-Actual.png; KESTRUNE_UPDATE_GOLDEN=1 rewrites them); spot checks hold
// whatever the images say.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "../../platform/golden_image.h"
#include "gl_screen.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "sample_area.h"
#include "ui/ingame/world/map_pin.h"
#include "ui/ingame/world/waypoint_popup.h"
#include "ui/ingame/world/world_map.h"
#include "ui/ingame/world/world_panel.h"
#include "ui/renderer_2d.h"
#include "world_panel_test_data.h"

// A namespace of its own: the suite's sources are compiled together.
namespace WorldGlTesting
{
    namespace InGame = UI::Controls::InGame;
    using namespace WorldPanelTesting;

    struct WorldData : InGameUiTest
    {
        WorldData() : InGameUiTest(WorldFiles()) {}
    };

    struct WorldGlTest : HudTest::InGameRootGlScreen<WorldData>
    {
        WorldGlTest()
        {
            if (!gl)
                return;
            ui_ = Make();
            Connect();
            Deliver(Peers::InstanceWriter(10).U32(SessionTest::AreaHash(kCoast)).String(L"inst").U32(42).U8(0).Raw(std::array<std::uint8_t, 4>{}).U16(0).U16(0));
            Deliver(Peers::SamplePlayerRecordAt(L"Metadata/LocalHero", kHeroId, L"Wavecutter", 1,
                                                FlagBytes({kHarbourVisited, kCoastVisited, kMeadowRevealed, kCaveVisited, kBlocked, kToTheCave})));
            Deliver(Peers::InstanceWriter(12).U32(kHeroId).U16(0).String(L"").U32(0).U8(0).U8(0));
            hero = world.GetLocalPlayer();
            ui_->SetSession(session.get(), &world, nullptr);
            // The coast's and the harbour's waypoints activated; the waypoint opens the panel for travel.
            std::array<std::uint8_t, 24> activated{};
            activated[0] = 0x03;
            Deliver(Peers::InstanceWriter(30).U32(kWaypointObject).Raw(activated));
            Deliver(Peers::InstanceWriter(39).U32(0));
            Requests();
        }
        InGame::WorldMap& Map() { return *ui_->GetWorldPanel()->GetActPage(0, 0)->GetMap(); }
        void MoveTo(const UI::Controls::Element& control)
        {
            const UI::FloatRect r = control.GetScreenRect();
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                    Platform::MakePointParam(static_cast<std::int32_t>((r.left + r.right) / 2), static_cast<std::int32_t>((r.top + r.bottom) / 2)));
        }
        // The pixel at a control's centre.
        static std::uint32_t CentreOf(const Platform::Image& image, const UI::Controls::Element& control)
        {
            const UI::FloatRect r = control.GetScreenRect();
            return image.At(static_cast<std::uint32_t>((r.left + r.right) / 2), static_cast<std::uint32_t>((r.top + r.bottom) / 2));
        }
        static int Channel(std::uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
        static void ExpectGolden(const std::string& name, const Platform::Image& image) { GoldenImage::Expect("World" + name, image, 40); }
    };

    TEST_F(WorldGlTest, TravelModeWithThePopupTheBlockageAndTheRoute)
    {
        ASSERT_TRUE(gl);
        ASSERT_TRUE(ui_->GetWorldPanel()->IsVisible());
        InGame::WorldMap& map = Map();
        ASSERT_TRUE(map.IsTravelMode());
        Render();
        InGame::MapPin& harbour = *map.FindPin(L"Harbour");
        MoveTo(harbour);
        // The UI clock runs the same frames every run, so the pulsing pins' opacity is the same too.
        const Platform::Image image = Render();
        ASSERT_TRUE(map.GetPopup()->IsShown());
        EXPECT_TRUE(map.GetPopup()->IsTravelable());
        EXPECT_FALSE(map.GetRouteConnections().empty());

        // The cave has no areas here: its pin is drawn red, its centre red over green and blue. The
        // meadow's, a grey revealed pin, keeps its grey (the image is read back in linear light).
        const InGame::MapPin& cave = *map.FindPin(L"Cave");
        ASSERT_TRUE(cave.IsShown());
        const std::uint32_t red = CentreOf(image, cave);
        EXPECT_GT(Channel(red, 16), Channel(red, 8) + 60);
        EXPECT_GT(Channel(red, 16), Channel(red, 0) + 60);
        EXPECT_LT(Channel(red, 8), 10) << "the red draw colour takes green out";
        const std::uint32_t revealed = CentreOf(image, *map.FindPin(L"Meadow"));
        EXPECT_GT(Channel(revealed, 8), 20) << "a pin of a location with areas keeps its colours";
        EXPECT_LT(std::abs(Channel(revealed, 16) - Channel(revealed, 8)), 10);
        ExpectGolden("TravelMode", image);
    }

    TEST_F(WorldGlTest, TheLegendUnderItsIcon)
    {
        ASSERT_TRUE(gl);
        Render();
        MoveTo(*Map().GetLegendIcon());
        const Platform::Image image = Render();
        ASSERT_TRUE(Map().GetLegend()->IsShown());
        ExpectGolden("Legend", image);
    }
}
