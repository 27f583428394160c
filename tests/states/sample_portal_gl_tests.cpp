// The sample portal as a person meets it, on the GL backend (headless, software rasteriser): the
// instance peer enters the sample character into the coast with the peer program's portal beside
// it, made from the sample pack's types and art, and lists the portal open (to the harbour). The
// in-game state's scene draws it (a stone arch round a violet pane) from the game camera, compared
// with a golden image; clicked, the portal takes the player to the harbour, as the peer answers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "area_run_support.h"
#include "client_world/client_world.h"
#include "data/all_tables.h"
#include "font_fixture.h"
#include "game/client/render.h"
#include "game/components/portal.h"
#include "gl_golden.h"
#include "gl_view.h"
#include "instance_server.h"
#include "platform/input/input_queue.h"
#include "pump_until.h"
#include "renderer/camera.h"
#include "sample_area.h"
#include "sample_coast_support.h"
#include "sample_pack_support.h"
#include "session/instance_session.h"
#include "ui/controls/ui_root.h"
#include "utility/random.h"
#include "world/components/actor.h"

namespace
{
    using Sessions::InstanceSession;
    constexpr std::uint32_t kPortalViewWidth = 320, kPortalViewHeight = 240;

    class SamplePortalGlTest : public ::testing::Test, protected RendererTest::GlView, protected StatesTest::AreaData
    {
    protected:
        SamplePortalGlTest() : RendererTest::GlView(kPortalViewWidth, kPortalViewHeight), StatesTest::AreaData(StatesTest::SamplePackFiles())
        {
            kinds.emplace(static_cast<StatesTest::AreaData&>(*this));
            // The in-game UI's labels make their fonts on the GL device.
            EXPECT_TRUE(UITest::AddTestFonts());
            // The coast, the sample character, and the peer program's portal a few steps east of it.
            const Peers::SampleAreaPlace& coast = Peers::SampleAreaPlaces().at(1);
            area.areaHash = coast.areaHash;
            area.objects.clear();
            area.party.clear();
            for (const Peers::SampleObject& object : Peers::SampleComponentObjects(area))
                if (object.kind == Peers::SampleObjectKind::Portal)
                {
                    area.objects.push_back(object);
                    area.objects.back().x = area.x + 16;
                    area.objects.back().y = area.y - 4;
                }
            server = StatesTest::SampleAreaServer(area);
            stack.Register(preGame);
        }
        ~SamplePortalGlTest() override
        {
            Platform::GetKeyboardState().Set({});
            stack.PopStates(stack.GetStateCount());
            w.world.registry.DestroyAll();
            kinds.reset();
        }

        // Frames of 16 ms (or of none), the peer answering what the client asks as the peer program does.
        bool Pump(const std::function<bool()>& done, std::uint32_t milliseconds = 16)
        {
            return StatesTest::PumpSamplePeer(done, milliseconds, *server, area, stack, clock);
        }

        bool InArea(const wchar_t* id)
        {
            const Client::ClientWorld* world = game->GetCurrentWorld();
            return world != nullptr && world->GetArea()->id == id && world->GetLocalPlayer() != nullptr &&
                   game->GetCurrentSession()->GetState() == InstanceSession::State::InWorld;
        }

        // The in-game state on the render system, entering the coast.
        void Enter()
        {
            game = StatesTest::PushInGame(rs.get(), stack, [this] { return clock; });
            ASSERT_TRUE(StatesTest::EnterSampleArea(*game, *server, area, L"coast")) << "the sample's coast";
            // Entered in frames of no time, so the picture's world time is the frames the test counts.
            ASSERT_TRUE(Pump([&] { return InArea(L"coast"); }, 0)) << "the player stands in the coast";
            game->GetCamera().SetViewport(kPortalViewHeight, kPortalViewWidth);
        }

        StatesTest::DocumentsFolder documents;
        std::optional<StatesTest::SampleContentKinds> kinds;
        StatesTest::TestStack stack;
        std::uint64_t clock = 1000;
        std::shared_ptr<States::PreGameState> preGame = std::make_shared<States::PreGameState>();
        Peers::SampleArea area;
        std::unique_ptr<Peers::InstanceServer> server;
        std::shared_ptr<States::InGameState> game;
    };

    TEST_F(SamplePortalGlTest, ThePortalIsDrawnOpenBesideThePlayerAndTakesItToTheHarbour)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        Game::GameObject* portal = nullptr;
        ASSERT_TRUE(Pump([&] {
            portal = game->GetCurrentWorld()->GetRegistry().FindEntity(area.objects.front().id);
            return portal != nullptr && portal->GetComponent<Game::Components::ClientPortal>("Portal")->GetTarget();
        }, 0)) << "the portal, opened by the peer's list";
        // The coast's weather (lightning, falling embers) draws on the generator: the same from here on.
        Utility::RandomState = 1;
        // Its opening played out, as the player would see it standing there.
        int frames = 0;
        Pump([&] { return frames++ >= 90; });
        const Platform::Image picture = DrawSettled();
        ASSERT_EQ(picture.width, kPortalViewWidth);
        // The pane's middle, a metre above the ground, shows its violet (lit, so near it).
        const Utility::FloatPoint at = portal->GetPositioned().GetWorldPoint();
        const Renderer::Vector3 pane = game->GetCamera().WorldToScreen({at.x, at.y, -115.0f});
        ASSERT_TRUE(pane[0] >= 0 && pane[1] >= 0 && pane[0] < kPortalViewWidth && pane[1] < kPortalViewHeight) << "the portal is in view";
        const std::uint32_t texel = picture.At(std::uint32_t(pane[0]), std::uint32_t(pane[1]));
        const int r = int((texel >> 16) & 0xFF), g = int((texel >> 8) & 0xFF), b = int(texel & 0xFF);
        EXPECT_TRUE(b > g + 40 && r > g) << "violet at the pane's middle, not " << std::hex << texel;
        GoldenImage::Expect("SamplePortalInTheCoast", picture);

        // Clicked, the player walks up to it and the peer takes it through, to the harbour.
        const Game::Components::Actor& actor = *game->GetCurrentSession()->GetLocalActor();
        ASSERT_TRUE(Pump([&] { return actor.IsIdle(); }));
        StatesTest::ClickInWorld(*game, *portal, stack, clock);
        EXPECT_TRUE(Pump([&] { return InArea(L"harbour"); })) << "through the portal, in the harbour";
    }
}
