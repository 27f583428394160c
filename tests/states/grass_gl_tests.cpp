// Walking through grass stirs it: the instance peer sends the sample meadow, whose grass carries a
// swaying doodad layer, the client world draws it on the GL backend (headless, software rasteriser)
// with the grass tufts streamed in around the player, and the player sets off with the held left
// button. Each footstep of its run (a sound event of its animation) reaches the in-game state's
// link to the doodads of the area in play, which disturbs the grass around the player's feet. (The
// peer moves nobody: the player runs on the spot, which is all the footsteps need.)

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "animation/effects/client_components.h"
#include "animation/animated_object_register.h"
#include "area_run_support.h"
#include "data/all_tables.h"
#include "font_fixture.h"
#include "game/client/client_object_kind.h"
#include "game/game_object_register.h"
#include "mesh_file_writers.h"
#include "platform/input/input_queue.h"
#include "gl_view.h"
#include "client_world/client_world.h"
#include "tests/fixtures/data/table_writer.h"
#include "terrain/sample_terrain.h"
#include "ui/controls/element.h"

namespace
{
    constexpr std::uint32_t kGrassViewWidth = 320, kGrassViewHeight = 240;

    // The sample meadow as area row 0 (the row the run enters), and the player's footstep sound.
    Data::Testing::DataFiles MeadowData()
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
        areas.AddRow().Set(L"Id", L"meadow").Set(L"Name", L"The Quiet Meadow").Set(L"MonsterLevel", 3).Set(L"AreaHash", 0x1003u)
            .Set(L"Topologies", List{Ref{0}});
        Data::Testing::TableWriter topologies(Data::Topologies_Row::kLayout);
        topologies.AddRow().Set(L"Id", L"Meadow").Set(L"Path", Fixtures::SampleOutdoorGraph);
        return {{Data::WorldAreas_Row::kLayout.Path(), areas.Write()},
                {Data::Topologies_Row::kLayout.Path(), topologies.Write()},
                {L"Audio/step.ogg", {'O', 'g', 'g', 'S'}}};
    }

    // The player drawn by the client's components: a skeleton of one bone with every animation of
    // the player's metadata, and a footstep a tenth of a second into its run.
    struct WalkerData : RendererTest::GlView, StatesTest::AreaData
    {
        WalkerData() : RendererTest::GlView(kGrassViewWidth, kGrassViewHeight), StatesTest::AreaData(MeadowData())
        {
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
            animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();

            MeshFiles::Skeleton skeleton;
            skeleton.bones = {{"root", 255, 255, Renderer::Identity()}};
            for (const char* name : {"idle", "idle2", "run", "die", "die2", "swing", "thrown", "block", "revive"})
                skeleton.animations.push_back({name, 10, 'l', {}});
            const std::vector<std::uint8_t> bytes = skeleton.Write();
            const std::filesystem::path skeletonPath = folder.Path() / "walker.sk";
            std::ofstream(skeletonPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

            GameTest::TypeEnvironment& env = w.env;
            const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
            env.AddFile(L"Art/Walker.ao", head + L"AnimationController { metadata = \"Metadata/Hero.amd\" }\r\nAttachedAnimatedObject { }\r\n");
            env.AddFile(L"Art/Walker.aoc", head + L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + skeletonPath.wstring() +
                                               L"\" }\r\nSoundEvents {\r\nanimation = \"run\"\r\n0.1 = \"Audio/step.ogg@\"\r\n}\r\n");
            env.AddType(L"Metadata/WalkingHero",
                        L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Walker.ao\" }\nPathfinding { }\n"
                        L"Inventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Move\" basic_action = \"Interaction\" "
                        L"basic_action = \"Melee\" }\nPlayer { }");
            env.AddType(L"Metadata/WalkingHero", L"Render { }", L"nothing", L"otc");
        }
        ~WalkerData()
        {
            animationClientKind.reset();
            clientKind.reset();
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
    };

    class GrassGlTest : public ::testing::Test, protected WalkerData
    {
    protected:
        GrassGlTest()
        {
            // The in-game UI's labels make their fonts on the GL device.
            EXPECT_TRUE(UITest::AddTestFonts());
            run = std::make_unique<StatesTest::AreaRun>(static_cast<StatesTest::AreaData&>(*this), [this](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                return std::make_shared<States::InGameState>(rs.get(), stack, std::move(clock));
            });
        }
        ~GrassGlTest() override
        {
            Platform::GetKeyboardState().Set({});
            Platform::GetCursorState().Forget();
            run.reset();
            w.world.registry.DestroyAll();
        }

        static void HoldLeftButton(bool down)
        {
            Platform::KeyboardState::Keys keys{};
            keys[0x01] = down ? 0x80 : 0;
            Platform::GetKeyboardState().Set(keys);
        }

        std::unique_ptr<StatesTest::AreaRun> run;
    };

    TEST_F(GrassGlTest, ThePlayersFootstepsInTheMeadowsGrassDisturbIt)
    {
        Game::GameObject* hero = nullptr;
        ASSERT_NO_THROW(hero = &run->Enter());
        Client::ClientWorld& world = *run->game->GetCurrentWorld();
        ASSERT_EQ(world.GetArea()->id, L"meadow");
        run->game->GetCamera().SetViewport(kGrassViewHeight, kGrassViewWidth);
        run->Frame();
        const Terrain::DoodadStreamer& grass = world.GetAreaGrid().Doodads();
        ASSERT_TRUE(grass.Attached()) << "the world is the scene's content on a device";
        EXPECT_GT(grass.ActiveBatchCount(), 0u) << "tufts stand on the grass around the player";
        for (int i = 0; i < 30; ++i)
            run->Frame();
        EXPECT_EQ(grass.DisturbanceCount(), 0u) << "standing still stirs nothing";

        // The held left button asks the server to walk the player towards the ground under the
        // pointer, right of the player, and the player runs; each footstep of the run stirs the grass
        // around the player's feet.
        Platform::GetCursorState().Set(kGrassViewWidth - 20, kGrassViewHeight / 2);
        HoldLeftButton(true);
        UI::Controls::MouseEventArgs args;
        args.button = static_cast<decltype(args.button)>(1);
        run->game->OnWorldMouseDown(nullptr, &args);
        for (int i = 0; i < 120 && grass.DisturbanceCount() == 0; ++i)
            run->Frame();
        EXPECT_FALSE(run->ReceivedSoFar().empty()) << "the walk was asked of the server";
        ASSERT_GT(grass.DisturbanceCount(), 0u) << "the footsteps disturbed the grass";
        const Utility::FloatPoint feet = hero->GetPositioned().GetWorldPoint();
        const Utility::Point tile = hero->GetPositioned().GetCell();
        const Terrain::DoodadDisturbance* here = grass.Disturbance(tile.x / 23 / 3, tile.y / 23 / 3);
        ASSERT_NE(here, nullptr) << "the block the player stands in";
        const bool atTheFeet = std::any_of(here->slots.begin(), here->slots.end(), [&](const Terrain::DoodadDisturbance::Slot& slot) {
            return slot.x == feet.x && slot.y == feet.y && slot.remaining > 0.0f && slot.remaining <= Terrain::DoodadStreamer::kDisturbanceTime;
        });
        EXPECT_TRUE(atTheFeet) << "a disturbance point where the player treads";
        HoldLeftButton(false);
        run->game->OnWorldMouseUp(nullptr, &args);
    }
}
