// The sample coast as a person meets it, with a GL device under the in-game state's scene: the
// instance peer enters the sample character (everything read from the sample pack) into the coast
// beside the peer program's raider. The coast's environment lights it with a sun that casts shadows
// and flashes in a storm's lightning and a light that follows the player, drifts embers over it
// round the player, and drops falling embers near the player: an animated object whose every
// section acts (its effect pack's embers, its skeleton's light, its trail, a scorch where it lands
// and a jolt of the view).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "animation/animated_object_register.h"
#include "app/client_rendering.h"
#include "animation/client/bone_group_trail.h"
#include "animation/client/mesh_components.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/client_components.h"
#include "animation/effects/effect_pack.h"
#include "area_run_support.h"
#include "client_world/client_world.h"
#include "data/all_tables.h"
#include "font_fixture.h"
#include "game/client/client_object_kind.h"
#include "game/components/animated.h"
#include "game/game_object_register.h"
#include "gl_view.h"
#include "instance_server.h"
#include "items/component_registry.h"
#include "platform/device/gl/gl_device.h"
#include "pump_until.h"
#include "renderer/camera.h"
#include "renderer/light_kinds.h"
#include "renderer/mesh_light.h"
#include "renderer/render_system.h"
#include "renderer/scene.h"
#include "renderer/shader_library.h"
#include "sample_area.h"
#include "sample_coast_support.h"
#include "sample_pack_support.h"
#include "session/instance_session.h"
#include "skills/bow_operations.h"
#include "terrain/scene/client_area.h"
#include "terrain/scene/decal_grid.h"
#include "ui/image_library.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/markup_format.h"
#include "ui/renderer_2d.h"
#include "utility/random.h"
#include "world/components/actor.h"

namespace
{
    using Sessions::InstanceSession;

    constexpr std::uint32_t kCoastViewWidth = 320, kCoastViewHeight = 240;
    constexpr const wchar_t* kFallingEmber = L"Metadata/Effects/Environment/EmberFall.ao";

    // The settings the in-game UI and the state read, registered while a test runs.
    struct CoastSettings
    {
        CoastSettings() { previous = UI::Controls::InGame::SetInGameSettings(&store); }
        ~CoastSettings() { UI::Controls::InGame::SetInGameSettings(previous); }
        UI::Controls::InGame::InGameSettingsStore store;
        UI::Controls::InGame::InGameSettings* previous = nullptr;
    };

    class SampleCoastGlTest : public ::testing::Test, protected CoastSettings, protected RendererTest::GlView, protected StatesTest::AreaData
    {
    protected:
        SampleCoastGlTest() : RendererTest::GlView(kCoastViewWidth, kCoastViewHeight), StatesTest::AreaData(StatesTest::SamplePackFiles())
        {
            EXPECT_TRUE(UITest::AddTestFonts());
            // The client's own kinds: its object components and every animated-object section.
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
            animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();
            itemKind = std::make_unique<Items::RegisterItemKind>();
            // What main's start-up installs for drawing: among it, the maker of the lights that
            // skeletons carry.
            Client::InstallClientRendering();
            Client::InstallEnvironmentResourceLoaders();
            const std::filesystem::path content = KESTRUNE_CONTENT_DIR;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(content / "Metadata"))
                if (entry.is_regular_file())
                    if (std::optional<std::wstring> text = StatesTest::Utf16Text(entry.path()))
                        w.env.AddFile(std::filesystem::relative(entry.path(), content).generic_wstring(), *text);
            std::wistringstream registered(*StatesTest::Utf16Text(content / "Metadata/GameObjectRegister"));
            for (std::wstring path; registered >> path;)
                Game::GetGameObjectRegister()->Insert(path, L"");
            Game::GetGameObjectRegister()->Insert(Peers::SampleItems{}.groundType, L"");
            UI::MarkupFormat::ClearTables();
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.imageDefinitionFiles = {L"Metadata/UI/ImageDefinitions.txt", L"Metadata/UI/PanelImageDefinitions.txt"};
            UI::ImageLibrary::Get().LoadDefinitions(r);

            // The peer program's coast with the raider beside the player, who holds its skills.
            StatesTest::PlaceInSampleCoast(area);
            server = StatesTest::SampleAreaServer(area);
            stack.Register(preGame);
        }
        ~SampleCoastGlTest() override
        {
            stack.PopStates(stack.GetStateCount());
            w.world.registry.DestroyAll();
            Renderer::SetMeshLightMaker(nullptr);
            UI::Renderer2D::Get().imageDefinitionFiles.clear();
            itemKind.reset();
            animationClientKind.reset();
            clientKind.reset();
        }

        // One frame of that many milliseconds; the peer answers what the client asked when told to.
        void Frame(std::uint32_t milliseconds, bool answer)
        {
            if (answer)
                StatesTest::AnswerAsSamplePeer(*server, area);
            StatesTest::StackFrame(stack, clock, milliseconds);
        }
        bool Pump(const std::function<bool()>& done, std::uint32_t milliseconds = 16)
        {
            return StatesTest::PumpSamplePeer(done, milliseconds, *server, area, stack, clock);
        }

        // Plays the sample character into the coast with frames of no time, so that the world's
        // running time starts at the first frame a test times; the player and the raider once there.
        void Enter()
        {
            game = StatesTest::PushInGame(rs.get(), stack, [this] { return clock; });
            ASSERT_TRUE(StatesTest::EnterSampleArea(*game, *server, area, L"coast")) << "the sample's coast";
            ASSERT_TRUE(Pump([&] { return StatesTest::PlayerAndRaiderStand(*game, area); }, 0)) << "the player and the raider stand in the coast";
            // The device's reset, as the client's device listener passes it on: the camera's viewport.
            ASSERT_EQ(game->OnDeviceReset(*device, {Platform::PixelFormat::X8R8G8B8, kCoastViewWidth, kCoastViewHeight}), Platform::kOk);
            Frame(0, false);
            world = game->GetCurrentWorld();
            player = world->GetLocalPlayer();
            raider = world->GetRegistry().FindEntity(area.monsters.front().id);
            actor = game->GetCurrentSession()->GetLocalActor();
        }

        // The falling embers the environment has dropped so far, awake in the world.
        std::vector<Game::GameObject*> FallingEmbers() const
        {
            std::vector<Game::GameObject*> found;
            world->GetRegistry().ForEachAwake([&](Game::GameObject& object) {
                const Animation::AnimatedObject* look = object.GetAnimated() != nullptr ? object.GetAnimated()->GetAnimatedObject() : nullptr;
                if (object.GetTypePath() == L"Metadata/Effects/Effect" && look != nullptr && look->GetAnimatedObjectType().Path() == kFallingEmber)
                    found.push_back(&object);
            });
            return found;
        }

        // The scorches the embers laid: decals of their size and fade-in anywhere in the area.
        std::vector<Terrain::Decal> Scorches() const
        {
            std::vector<Terrain::Decal> found;
            Terrain::DecalGrid& grid = world->GetAreaGrid().Decals();
            for (std::int32_t y = 0; y < grid.Height(); ++y)
                for (std::int32_t x = 0; x < grid.Width(); ++x)
                    for (const Terrain::DecalEntry& entry : grid.Block(x, y))
                        for (const Terrain::Decal& decal : entry.decals)
                            if (decal.size == 45.0f && decal.parameter == 0.3f)
                                found.push_back(decal);
            return found;
        }

        StatesTest::DocumentsFolder documents;
        StatesTest::TestStack stack;
        std::uint64_t clock = 1000;
        std::shared_ptr<States::PreGameState> preGame = std::make_shared<States::PreGameState>();
        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
        std::unique_ptr<Items::RegisterItemKind> itemKind;
        Peers::SampleArea area;
        std::unique_ptr<Peers::InstanceServer> server;
        std::shared_ptr<States::InGameState> game;
        Client::ClientWorld* world = nullptr;
        Game::GameObject* player = nullptr;
        Game::GameObject* raider = nullptr;
        Game::Components::Actor* actor = nullptr;
    };

    // The coast's environment at work round the player. The sun casts shadows: drawn, its shadow
    // queue holds what it sees, and the storm's lightning flashes it white. A light follows the
    // player, and the drifting embers travel with it. The spawner drops a falling ember near the
    // player, each section of which acts: its effect pack sheds embers from its core, the light of
    // its skeleton joins the scene, its trail is there to follow its streak, and where it lands it
    // lays a scorch at its core and jolts the camera; then it ends.
    TEST_F(SampleCoastGlTest, TheEnvironmentLightsAndStormsTheCoastAndDropsEmbersWhoseEverySectionActs)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        Renderer::Scene& scene = rs->GetScene();
        EXPECT_EQ(world->GetEnvironmentSettingsPath(), L"Metadata/Environments/Coast.env");
        const Renderer::DirectionalLight* sun = world->GetDirectionalLight();
        ASSERT_NE(sun, nullptr) << "the coast's sun";
        EXPECT_TRUE(sun->CastsShadows());
        EXPECT_NE(sun->shadowQueue, nullptr) << "its casters' queue";
        EXPECT_EQ(scene.GetDirectionalLight(), sun);
        const Renderer::SpotLight* playerLight = world->GetPlayerLight();
        ASSERT_NE(playerLight, nullptr) << "the light that follows the player";
        EXPECT_TRUE(scene.Lights().contains(const_cast<Renderer::SpotLight*>(playerLight)));

        // The lightning: a flash turns the sun white and bright (its colour eight times the storm's
        // strength, which flashes from 0.4), and it falls back to its own colour after.
        const auto flashing = [&] {
            const auto& c = sun->colourData.value;
            return c[0] == c[1] && c[1] == c[2] && c[0] >= 3.2f;
        };
        EXPECT_FALSE(flashing()) << "no flash as the world starts";
        EXPECT_TRUE(Pump(flashing)) << "a flash";
        EXPECT_TRUE(Pump([&] { return !flashing(); })) << "and its end";

        // The global effect travels with the player.
        ASSERT_NE(world->GetGlobalEffect(), nullptr) << "the drifting embers";
        ASSERT_FALSE(world->GetGlobalEffectEntries().empty());
        const Utility::FloatPoint at = player->GetPositioned().GetWorldPoint();
        for (const auto& entry : world->GetGlobalEffectEntries())
        {
            EXPECT_NEAR(entry->gridEntry.bounds.Centre()[0], at.x, 1.0f);
            EXPECT_NEAR(entry->gridEntry.bounds.Centre()[1], at.y, 1.0f);
        }

        // A falling ember near the player, every section of it at work.
        ASSERT_TRUE(Pump([&] { return !FallingEmbers().empty(); })) << "the spawner drops an ember";
        Game::GameObject& ember = *FallingEmbers().front();
        const Utility::FloatPoint dropped = ember.GetPositioned().GetWorldPoint();
        EXPECT_LE(std::abs(dropped.x - at.x), 60.0f * 250.0f / 23.0f + 1.0f);
        EXPECT_LE(std::abs(dropped.y - at.y), 60.0f * 250.0f / 23.0f + 1.0f);
        Animation::AnimatedObject& look = *ember.GetAnimated()->GetAnimatedObject();
        const auto* packs = look.GetComponent<Animation::Components::EffectPack>();
        ASSERT_NE(packs, nullptr);
        ASSERT_EQ(packs->Active().size(), 1u);
        EXPECT_EQ(packs->Active().front()->pack->Path(), L"Metadata/Effects/Environment/EmberFall.epk");
        EXPECT_EQ(packs->Active().front()->particleSets.size(), 1u) << "its embers from the core";
        const auto* lights = look.GetComponent<Animation::Components::Lights>();
        ASSERT_NE(lights, nullptr);
        ASSERT_EQ(lights->GetLights().Lights().size(), 1u) << "its skeleton's glow";
        EXPECT_TRUE(scene.Lights().contains(lights->GetLights().Lights().front().get()));
        EXPECT_NE(look.GetComponent<Animation::Components::BoneGroupTrail>(), nullptr);

        // Where every ember dropped so far stood: a scorch lies 0 to 10 units from the ground under
        // its core (which stands over its root) towards +x and +y.
        std::vector<Utility::FloatPoint> drops;
        const auto note = [&] {
            for (Game::GameObject* seen : FallingEmbers())
                drops.push_back(seen->GetPositioned().GetWorldPoint());
        };
        const std::size_t before = Scorches().size();
        ASSERT_TRUE(Pump([&] {
            note();
            return Scorches().size() > before;
        })) << "an ember lands and scorches the ground";
        EXPECT_FALSE(game->GetCamera().Shakes().empty()) << "and jolts the view as it lands";
        const Terrain::Decal scorch = Scorches().back();
        const bool underAnEmber = std::any_of(drops.begin(), drops.end(), [&](const Utility::FloatPoint& p) {
            return scorch.x >= p.x - 0.5f && scorch.x <= p.x + 10.5f && scorch.y >= p.y - 0.5f && scorch.y <= p.y + 10.5f;
        });
        EXPECT_TRUE(underAnEmber) << scorch.x << ", " << scorch.y;
        const Game::ObjectHandle handle = ember.GetHandle();
        EXPECT_TRUE(Pump([&] { return world->GetRegistry().Resolve(handle) == nullptr; })) << "the first ember burns out and ends";
    }

    // A bow's arrow in the coast: the client makes the projectile row's object, and the flight's
    // start (what a bow shot does as the arrow leaves) sets its trail emitting behind the shaft.
    // The ribbon is built in the in-game scene with its draw call in the scene's grid, and grows
    // as the arrow flies; the flight's end stops it and it fades out of the scene.
    TEST_F(SampleCoastGlTest, ABowsArrowDrawsItsTrailInTheSceneWhileItFlies)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        Game::GameObject* arrow = player->GetWorld().ConstructGameObject(Game::GetObjectType(L"Metadata/Projectiles/DefaultArrow"));
        ASSERT_NE(arrow, nullptr) << "the bow's projectile row makes an object";
        world->GetRegistry().TryWake(arrow->GetId());
        arrow->GetPositioned().SetPosition(player->GetPositioned().GetCell(), player->GetPositioned().GetWorldPoint());
        ASSERT_NE(arrow->GetAnimated(), nullptr);
        Animation::AnimatedObject* look = arrow->GetAnimated()->GetAnimatedObject();
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->GetAnimatedObjectType().Path(), L"Metadata/Projectiles/DefaultArrow.ao");
        auto* trail = look->GetComponent<Animation::Components::BoneGroupTrail>();
        ASSERT_NE(trail, nullptr) << "the arrow's trail section";
        EXPECT_FALSE(trail->Emitting());

        Skills::StartProjectileTrail(*arrow);
        // Frames as the application runs them: the render system keeps the frame's time, which is
        // the scene's time the trail grows and fades by.
        const auto frames = [&](const std::function<bool()>& done) {
            return Pump([&] {
                rs->SetTime(static_cast<float>(clock) / 1000.0f);
                return done();
            });
        };
        // Its ribbon's draw call is filed in the scene's draw-call grid, where the camera finds it.
        const auto drawn = [&] {
            const Renderer::DrawCall* call = trail->Ribbon().DrawCall();
            return call != nullptr && call->gridEntry.grid == rs->GetScene().DrawCallGrid();
        };
        ASSERT_TRUE(frames(drawn)) << "the ribbon's draw call is in the scene";
        const std::uint32_t head = trail->Ribbon().HeadRow();
        EXPECT_TRUE(frames([&] { return trail->Ribbon().HeadRow() != head; })) << "and grows behind the arrow a row at a time";
        EXPECT_TRUE(trail->Emitting());
        EXPECT_EQ(trail->GetScene(), &rs->GetScene());

        Skills::StopProjectileTrail(*arrow);
        EXPECT_TRUE(frames([&] { return !trail->Ribbon().Built() && !drawn(); })) << "the trail fades once the flight ends";
    }
}
