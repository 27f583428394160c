// Ember Bolt in flight as a person sees it, on the GL backend (headless, software rasteriser): the
// instance peer enters the sample character into the coast with the peer program's raider east of
// it, everything read from the sample pack. The character casts Ember Bolt at the raider as the
// client does when the skill is used on it; at a fixed frame of the flight the in-game state's
// scene, drawn from the game camera, is compared with a golden image. The picture is the same at
// every run: the entry takes no world time, the generator is seeded once the player stands there,
// every frame after is 16 ms, and the peer's answers are read only after the picture is taken.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "area_run_support.h"
#include "client_world/client_world.h"
#include "data/all_tables.h"
#include "font_fixture.h"
#include "game/components/life.h"
#include "gl_golden.h"
#include "gl_view.h"
#include "instance_server.h"
#include "pump_until.h"
#include "renderer/camera.h"
#include "sample_area.h"
#include "sample_coast_support.h"
#include "sample_pack_support.h"
#include "session/instance_session.h"
#include "utility/random.h"
#include "world/components/actor.h"

namespace
{
    using Sessions::InstanceSession;
    constexpr std::uint32_t kBoltViewWidth = 320, kBoltViewHeight = 240;
    constexpr const wchar_t* kBolt = L"Metadata/Projectiles/Fireball";

    class SampleEmberBoltGlTest : public ::testing::Test, protected RendererTest::GlView, protected StatesTest::AreaData
    {
    protected:
        SampleEmberBoltGlTest() : RendererTest::GlView(kBoltViewWidth, kBoltViewHeight), StatesTest::AreaData(StatesTest::SamplePackFiles())
        {
            kinds.emplace(static_cast<StatesTest::AreaData&>(*this));
            // The in-game UI's labels make their fonts on the GL device.
            EXPECT_TRUE(UITest::AddTestFonts());
            // The coast, the sample character with its skills and the mana for them, its blade worn,
            // and the peer program's raider beside it.
            StatesTest::PlaceInSampleCoast(area);
            server = StatesTest::SampleAreaServer(area);
            stack.Register(preGame);
        }
        ~SampleEmberBoltGlTest() override
        {
            stack.PopStates(stack.GetStateCount());
            w.world.registry.DestroyAll();
            kinds.reset();
        }

        // What the client asked so far, answered as the peer program answers it.
        void Answer() { StatesTest::AnswerAsSamplePeer(*server, area); }
        // One frame of that many milliseconds.
        void Frame(std::uint32_t milliseconds) { StatesTest::StackFrame(stack, clock, milliseconds); }
        // Answered frames of that many milliseconds until done.
        bool Pump(const std::function<bool()>& done, std::uint32_t milliseconds)
        {
            return StatesTest::PumpSamplePeer(done, milliseconds, *server, area, stack, clock);
        }

        // The in-game state on the render system, entering the coast with frames of no time (the
        // world's clock starts with the frames the test counts); then the generator's seed.
        void Enter()
        {
            game = StatesTest::PushInGame(rs.get(), stack, [this] { return clock; });
            ASSERT_TRUE(StatesTest::EnterSampleArea(*game, *server, area, L"coast")) << "the sample's coast";
            ASSERT_TRUE(Pump([&] { return StatesTest::PlayerAndRaiderStand(*game, area); }, 0)) << "the player and the raider stand in the coast";
            // The rest of the entry's messages, still in no time.
            for (int i = 0; i < 20; ++i)
            {
                Answer();
                Frame(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            game->GetCamera().SetViewport(kBoltViewHeight, kBoltViewWidth);
            player = game->GetCurrentWorld()->GetLocalPlayer();
            raider = game->GetCurrentWorld()->GetRegistry().FindEntity(area.monsters.front().id);
            Utility::RandomState = 1;
        }

        // The bolts in the world.
        std::vector<Game::GameObject*> Bolts() const
        {
            std::vector<Game::GameObject*> found;
            game->GetCurrentWorld()->GetRegistry().ForEachAwake([&](Game::GameObject& object) {
                if (object.GetTypePath() == kBolt)
                    found.push_back(&object);
            });
            return found;
        }

        Renderer::Vector3 OnScreen(const Game::GameObject& object, float height) const
        {
            const Utility::FloatPoint at = object.GetPositioned().GetWorldPoint();
            return game->GetCamera().WorldToScreen({at.x, at.y, height});
        }

        StatesTest::DocumentsFolder documents;
        std::optional<StatesTest::SampleContentKinds> kinds;
        StatesTest::TestStack stack;
        std::uint64_t clock = 1000;
        std::shared_ptr<States::PreGameState> preGame = std::make_shared<States::PreGameState>();
        Peers::SampleArea area;
        std::unique_ptr<Peers::InstanceServer> server;
        std::shared_ptr<States::InGameState> game;
        Game::GameObject* player = nullptr;
        Game::GameObject* raider = nullptr;
    };

    // The cast at the raider after a second standing there; 48 frames (0.77 s) after its launch the
    // bolt is halfway to the raider: its ember-orange mesh is drawn in the air over its path, between
    // the player and the raider, and the picture is the golden one. Answered then, the cast strikes.
    TEST_F(SampleEmberBoltGlTest, TheBoltIsDrawnInFlightBetweenThePlayerAndTheRaider)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        ASSERT_NE(player, nullptr);
        ASSERT_NE(raider, nullptr);
        for (int i = 0; i < 60; ++i)
            Frame(16);
        ASSERT_TRUE(game->GetCurrentSession()->GetLocalActor()->IsIdle());
        game->GetCurrentSession()->UseSkillOnTarget(Peers::kSampleEmberBolt, *raider, 0);
        int frames = 0;
        for (; frames < 120 && Bolts().empty(); ++frames)
            Frame(16);
        ASSERT_EQ(Bolts().size(), 1u) << "the cast's contact launches the bolt";
        EXPECT_EQ(frames, 31) << "the cast's contact, at its frame";
        for (int i = 0; i < 48; ++i)
            Frame(16);
        ASSERT_EQ(Bolts().size(), 1u) << "the bolt still flies";
        const Game::GameObject& bolt = *Bolts().front();

        const Platform::Image picture = DrawSettled();
        ASSERT_EQ(picture.width, kBoltViewWidth);
        ASSERT_EQ(picture.height, kBoltViewHeight);
        // Its ground point lies between the player's and the raider's, on screen as in the world.
        const Renderer::Vector3 from = OnScreen(*player, 0), to = OnScreen(*raider, 0), at = OnScreen(bolt, 0);
        EXPECT_TRUE(from[0] < at[0] && at[0] < to[0] && to[1] < at[1] && at[1] < from[1])
            << "the bolt at " << at[0] << ", " << at[1] << " between " << from[0] << ", " << from[1] << " and " << to[0] << ", " << to[1];
        // Over it (no more than 24 pixels up, 8 aside), ember orange: the bolt's mesh.
        int orange = 0;
        for (int y = std::max(int(at[1]) - 24, 0); y <= int(at[1]) && y < int(kBoltViewHeight); ++y)
            for (int x = std::max(int(at[0]) - 8, 0); x <= int(at[0]) + 8 && x < int(kBoltViewWidth); ++x)
            {
                const std::uint32_t texel = picture.At(std::uint32_t(x), std::uint32_t(y));
                const int r = int((texel >> 16) & 0xFF), g = int((texel >> 8) & 0xFF), b = int(texel & 0xFF);
                orange += r > 0xB0 && r > g + 0x30 && g > b + 0x20 ? 1 : 0;
            }
        EXPECT_GE(orange, 20) << "the bolt's orange over its ground point";
        GoldenImage::Expect("SampleEmberBoltInFlight", picture);

        // Answered now, the cast strikes the raider.
        const auto* life = raider->GetComponent<Game::Components::Life>("Life");
        ASSERT_NE(life, nullptr);
        EXPECT_TRUE(Pump([&] { return life->GetLifePool().GetCurrent() == 100 - 12; }, 16)) << "the peer's strike";
    }
}
