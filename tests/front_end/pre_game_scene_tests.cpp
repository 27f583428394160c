/*
 * Tests the ship scene behind the front end on a null device, so results are read from animation
 * names, environment paths, attachments and scene state instead of pixels. Most cases go through a
 * fixture that writes a small ship, six characters and their items into a test pack, then builds
 * the scene with services whose clock, random value and environment loads the test controls.
 * Requests such as selecting a class or descending are followed by time steps, since many changes
 * show up only in the next update. Later cases load the sample content, and a separate one checks
 * the colour conversion.
 */
#include "states/front_end/pre_game_scene.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "animation/client/animated_render.h"
#include "animation/client/mesh_components.h"
#include "animation/effects/client_components.h"
#include "animation/components/attached_animated_object.h"
#include "animation_test_support.h"
#include "front_end_screen.h"
#include "file/pack_file.h"
#include "mesh_file_writers.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/device_resource_manager.h"
#include "states/front_end/login_screen_parts.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "ui/colour.h"
#include "utility/string_conversion.h"

namespace
{
    using AnimationFixtures::AnimationText;
    using AnimationFixtures::MetadataText;
    using Client::PreGameScene;

    // The ship's path without an extension: Build adds ".amd" for the animation metadata and hands
    // the bare stem to AddTypes.
    constexpr const wchar_t* kShipStem = L"Metadata/Terrain/CargoHold/cargohold";

    // A skeleton with the given bones in a chain under "root", and one empty animation per
    // metadata animation so that the pose can play each of them.
    std::vector<std::uint8_t> SkeletonFile(const std::vector<std::string>& bones, std::size_t animations,
                                           const std::vector<std::pair<std::string, Renderer::Matrix4>>& placed = {})
    {
        // Bones link by index: the second field is the next sibling, the third the first child,
        // and 255 means none. The root is bone 0, so its first child is bone 1, or 255 when no
        // bones are given.
        MeshFiles::Skeleton skeleton;
        skeleton.bones.push_back({"root", 255, bones.empty() ? std::uint8_t(255) : std::uint8_t(1), Renderer::Identity()});
        for (std::size_t i = 0; i < bones.size(); ++i)
        {
            // A bone sits at its parent's origin unless `placed` names it. The root is an identity
            // too, so a placed matrix is also the bone's position in the ship's space.
            Renderer::Matrix4 local = Renderer::Identity();
            for (const auto& [name, matrix] : placed)
                if (name == bones[i])
                    local = matrix;
            // Bone i is stored at index i + 1, so its next sibling is i + 2. Three bones get the
            // siblings 2, 3 and 255, all of them direct children of the root.
            const auto sibling = i + 1 < bones.size() ? static_cast<std::uint8_t>(i + 2) : std::uint8_t(255);
            skeleton.bones.push_back({bones[i], sibling, 255, local});
        }
        // The skeleton's own names a0, a1 and so on differ from the metadata names; what has to
        // agree is the number of animations.
        for (std::size_t i = 0; i < animations; ++i)
            skeleton.animations.push_back({"a" + std::to_string(i), 10, 'l', {}});
        return skeleton.Write();
    }

    // The smallest mesh a held item can be loaded from here: one triangle with three vertices in a
    // single section.
    std::vector<std::uint8_t> FixedMeshFile()
    {
        MeshFiles::FixedMeshFile mesh;
        mesh.triangles = 1;
        mesh.vertices = 3;
        mesh.sections = {{L"item", L"", 0}};
        return mesh.Write();
    }

    // Durations are in milliseconds, so the one-second walks are over after an Update of 1.1 s.
    // Leaving out "intro_idle" produces the content that the scene must refuse.
    std::vector<AnimationText> CharacterAnimations(bool withIdle = true)
    {
        std::vector<AnimationText> animations = {{"intro_idle_alternate", 1000}, {"intro_idle_forward", 2000, true},
                                                 {"intro_idle_forward_alternate", 1000}, {"intro_walk_in", 1000},
                                                 {"intro_walk_back", 1000}};
        if (withIdle)
            animations.insert(animations.begin(), AnimationText{"intro_idle", 2000, true});
        return animations;
    }

    // What a test may vary before Build. The defaults make a complete scene; a test changes one
    // field to share a character, drop a bone or break an event name. The order of shipAnimations
    // matters, because the schedule is indexed by it and a broken case edits entry 2, the descent.
    struct SceneContent
    {
        std::vector<std::string> shipBones = {"camera_bone", "matte_bone", "fx_joinhere"};
        // "envx" lacks the underscore of the "env_" prefix and must be ignored. The descent has
        // two environment entries, at 0 and 2000 ms, so tests can check the choice on both sides
        // of the second one.
        std::vector<AnimationText> shipAnimations = {
            {"ontop", 2000, true, {{"envx", 100}, {"env_deck", 0}}},
            {"bottom", 2000, true},
            {"descend", 4000, false, {{"env_upper", 0}, {"env_lower", 2000}}},
            {"ascend", 4000, false, {{"env_return", 3000}}},
        };
        std::vector<std::string> characterBones = {"L_Weapon", "R_Weapon", "Back"};
        bool charactersIdle = true;
        // Class id to animated-object path.
        std::map<int, std::wstring> paths = {{1, L"Art/C1"}, {2, L"Art/C2"}, {3, L"Art/C3"}, {4, L"Art/C4"}, {5, L"Art/C5"}, {6, L"Art/C6"}};
    };

    class PreGameSceneTest : public ::testing::Test
    {
    protected:
        // The client components are registered before any type is read, because the type texts
        // written by Build name components such as AnimatedRender. The parent types go in here
        // since they are the same for every content.
        PreGameSceneTest()
        {
            Animation::Components::InstallClientComponents(env.clientKind->GetRegistry());
            Resource::GetDeviceResourceManager().OnDeviceCreated(device);
            for (const auto& [path, text] : AnimationFixtures::ParentTypeFiles())
                env.AddFile(path, text);
        }
        ~PreGameSceneTest() override
        {
            // The scene lets go of its resources first, the collection then drops them, and only
            // after that is the device reported destroyed. CurrentPack is cleared last, while
            // `reader` still exists, because members are destroyed after this body.
            scene.reset();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            File::CurrentPack = nullptr;
        }

        // Writes the ship, the characters, the held items and the effects, then builds the scene.
        void Build(const SceneContent& content)
        {
            // Binary files go into the pack, while type and metadata texts go into the animation
            // environment. Everything must be in place before the scene is constructed at the end,
            // since its constructor reads them and throws on broken content.
            std::vector<Fixtures::PackEntry> binaries;
            // The place tests expect the camera's eye at: (0, -300, 500), unchanged by the
            // identity root above it.
            const Renderer::Matrix4 cameraPlace = Renderer::Translation(0.0f, -300.0f, 500.0f);
            binaries.emplace_back(L"Art/ship.sk", SkeletonFile(content.shipBones, content.shipAnimations.size(), {{"camera_bone", cameraPlace}}));
            // The skeleton keeps the full number of animations even when the metadata leaves out
            // the idle, so that case fails on the missing name.
            binaries.emplace_back(L"Art/character.sk", SkeletonFile(content.characterBones, CharacterAnimations().size()));
            for (const wchar_t* item : {L"Art/Models/Items/Weapons/TwoHandWeapons/TwoHandMaces/TwoHandMace6.fmt",
                                        L"Art/Models/Items/Weapons/TwoHandWeapons/Bows/arrow.fmt", L"Art/Models/Items/Quivers/quiver_01.fmt",
                                        L"Art/Models/Items/Weapons/OneHandWeapons/Wands/Wand4.fmt",
                                        L"Art/Models/Items/Weapons/OneHandWeapons/OneHandSwords/OneHandSword9.fmt",
                                        L"Art/Models/Items/Weapons/TwoHandWeapons/Staves/Staff6.fmt",
                                        L"Art/Models/Items/Weapons/OneHandWeapons/Daggers/Dagger4.fmt"})
                binaries.emplace_back(item, FixedMeshFile());
            // The front end's captions read the named text colours.
            binaries.emplace_back(L"Metadata/UI/named_colours.txt", Fixtures::Utf16Text(L""));
            pack = std::make_unique<Fixtures::TestPack>(binaries);
            reader = pack->Open();
            // CurrentPack is a plain pointer that does not own the pack, so it has to be set again
            // whenever `reader` is replaced.
            File::CurrentPack = reader.get();

            env.AddFile(std::wstring(kShipStem) + L".amd", MetadataText(content.shipAnimations));
            env.AddTypes(kShipStem, AnimationFixtures::ControllerSection(std::wstring(kShipStem) + L".amd") + L"AttachedAnimatedObject\r\n{\r\n}\r\n",
                         L"AnimatedRender\r\n{\r\n}\r\nClientAnimationController\r\n{\r\n\tskeleton = \"Art/ship.sk\"\r\n}\r\n");
            env.AddFile(L"Art/character.amd", MetadataText(CharacterAnimations(content.charactersIdle)));
            // Two classes may map to one path; the same text is then added twice under the same
            // name, and both classes lead to one animated object.
            for (const auto& [classId, path] : content.paths)
                env.AddTypes(path, AnimationFixtures::ControllerSection(L"Art/character.amd") + L"AttachedAnimatedObject\r\n{\r\n}\r\n",
                             L"AnimatedRender\r\n{\r\n}\r\nClientAnimationController\r\n{\r\n\tskeleton = \"Art/character.sk\"\r\n}\r\n");
            for (const wchar_t* stem : {L"Metadata/Effects/interface/cargohold/background", L"Metadata/Effects/interface/cargohold/cargoholdvfx",
                                        L"Metadata/Items/Weapons/TwoHandWeapons/Bows/Bow2Held"})
                env.AddTypes(stem, L"", L"AnimatedRender\r\n{\r\n}\r\n");
            // The rig that accompanies class 3. Its single animation carries the "Int_" prefix
            // before the character's own animation name.
            env.AddFile(L"Art/rig.amd", MetadataText({{"Int_intro_walk_in", 1000}}));
            env.AddTypes(L"Metadata/Effects/interface/cargohold_chars/rig", AnimationFixtures::ControllerSection(L"Art/rig.amd"),
                         L"AnimatedRender\r\n{\r\n}\r\n");

            PreGameScene::Services services;
            // The map is copied into the closure because `content` may be a temporary, as in
            // Build(SceneContent{}), while the scene keeps its services for longer. The search
            // starts at 1 as class 0 has no character, and an unknown id gives an empty path.
            services.characterPath = [paths = content.paths](const std::wstring& id) {
                for (int c = 1; c <= 6; ++c)
                    if (id == PreGameScene::CharacterIds()[static_cast<std::size_t>(c)])
                        return paths.at(c) + L".ao";
                return std::wstring();
            };
            // Records the request and returns an empty handle, so environment tests compare paths
            // and need no environment files.
            services.loadEnvironment = [this](const std::wstring& path) {
                loadedEnvironments.push_back(path);
                return Resource::Handle<Renderer::EnvironmentSettings>();
            };
            // The clock and the random value are read through the fixture at each call, so a test
            // can change them after Build.
            services.tickCount = [this] { return ticks; };
            services.random = [this] { return randomValue; };
            services.outlineColour = [] { return 0x80FF8040u; };
            scene = std::make_unique<PreGameScene>(services);
        }

        // The scene and every cached type, skeleton and metadata go, so that the next Build reads
        // its files again.
        void Forget()
        {
            // The scene is released before the collection, so that it no longer holds the
            // resources the collection is meant to drop.
            scene.reset();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
        }

        // Gives the message of the error Build threw, or an empty string when the scene was built.
        // Exceptions not derived from std::runtime_error pass through and fail the test.
        std::wstring BuildError(const SceneContent& content)
        {
            try
            {
                Build(content);
            }
            catch (const std::runtime_error& e)
            {
                return Utility::ToWideString(e.what());
            }
            return L"";
        }

        // A missing object reads as "none", so an expectation fails with a readable value instead
        // of dereferencing null.
        static std::string Playing(const Animation::AnimatedObject* object) { return object ? PreGameScene::CurrentAnimation(*object) : "none"; }
        Animation::Components::AnimationController& ShipController() const
        {
            return *scene->GetShip().GetComponent<Animation::Components::AnimationController>();
        }
        // The class must have a character, so valid ids are 1 to 6.
        bool Outlined(int classId) const
        {
            return scene->GetCharacter(classId)->GetComponent<Animation::Components::AnimatedRender>()->Outlined();
        }
        // The selected character walked in and stands forward.
        void BringForward(int classId)
        {
            // Selecting only records the wish; the zero-length Update starts the walk-in, and 1.1
            // s then passes its 1000 ms. A failed ASSERT leaves this helper but not the calling
            // test, which goes on.
            scene->SelectClass(classId);
            scene->Update(0.0f);
            ASSERT_EQ(Playing(scene->GetCharacter(classId)), "intro_walk_in");
            scene->Update(1.1f);
            ASSERT_EQ(Playing(scene->GetCharacter(classId)), "intro_idle_forward");
        }

        AnimationTest::Environment env;
        // Declared before the pack, the reader and the scene, so it is destroyed after them.
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        std::unique_ptr<PreGameScene> scene;
        std::vector<std::wstring> loadedEnvironments;
        std::uint32_t ticks = 1000;
        int randomValue = 0;
    };
}

TEST_F(PreGameSceneTest, BuildsTheShipCharactersItemsAndStartingAnimations)
{
    SceneContent content;
    // Expectations below depend on this sharing: the ship carries five characters instead of six,
    // and classes 5 and 6 return the same pointer.
    content.paths[6] = content.paths[5];  // two classes, one animated object
    Build(content);
    EXPECT_EQ(Playing(&scene->GetShip()), "ontop");
    EXPECT_EQ(scene->GetEnvironmentPath(), PreGameScene::kFirstEnvironment);
    // Comparing the whole list also proves that construction loads one environment, once.
    EXPECT_EQ(loadedEnvironments, std::vector<std::wstring>{PreGameScene::kFirstEnvironment});
    EXPECT_EQ(scene->GetCharacter(0), nullptr) << "class 0 has no character";
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ(Playing(scene->GetCharacter(c)), "intro_idle") << c;
    EXPECT_EQ(scene->GetCharacter(5), scene->GetCharacter(6));

    auto attachmentsOf = [](const Animation::AnimatedObject& object) {
        return object.GetComponent<Animation::Components::AttachedAnimatedObject>()->GetAttachments().size();
    };
    // Background, effects, five characters and the rig of class 3.
    EXPECT_EQ(attachmentsOf(scene->GetShip()), 8u);
    EXPECT_NE(scene->GetClassExtra(3), nullptr);
    EXPECT_EQ(attachmentsOf(*scene->GetCharacter(2)), 3u);
    EXPECT_EQ(attachmentsOf(*scene->GetCharacter(5)), 1u) << "the shared character is equipped once";

    // "envx" is no environment event; the schedule is sorted by time.
    ASSERT_EQ(scene->GetSchedule().at(0).size(), 1u);
    // The text after "env_" becomes the file name, so "env_deck" gives deck.env in the environment
    // folder. Index 0 is "ontop", the first of the ship's animations.
    EXPECT_EQ(scene->GetSchedule().at(0)[0].path, L"Metadata/EnvironmentSettings/deck.env");
    // "bottom" has no events but still has its own, empty entry; at(1) would throw if the schedule
    // skipped such animations.
    EXPECT_TRUE(scene->GetSchedule().at(1).empty());

    const auto camera = scene->CreateBoneCamera(800, 600);
    const auto& eye = camera->position.value;
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);
    EXPECT_NEAR(eye[1], -300.0f, 1e-3f);
    EXPECT_NEAR(eye[2], 500.0f, 1e-3f);
}

TEST_F(PreGameSceneTest, TheRendererSceneHoldsTheShipWhileItIsTheContent)
{
    Build(SceneContent{});
    Renderer::Scene world;
    world.OnDeviceReset(device);
    const auto camera = scene->CreateBoneCamera(800, 600);
    world.SetContent(scene.get());
    world.SetCamera(camera.get());
    const auto* render = scene->GetShip().GetComponent<Animation::Components::AnimatedRender>();
    // Becoming the content is what puts the ship's render component into the renderer scene; being
    // built does not.
    EXPECT_EQ(render->GetScene(), &world);
    // 20000 units of 250 across, in the grid's power-of-two cells.
    EXPECT_GE(world.DrawCallGrid()->CellsPerSide(), 80);
    // The ship moves first and the camera follows its bone afterwards; the other way round the
    // camera would lag a frame behind.
    scene->Update(0.1f);
    camera->UpdateBoneView();
    // The renderer scene was given plain pointers, so camera and content are taken out before
    // their owners are destroyed.
    world.SetCamera(nullptr);
    world.SetContent(nullptr);
    EXPECT_FALSE(render->InScene());
    world.OnDeviceLost();
}

// The pre-game state as the application wires it: the ship and its bone camera are the renderer
// scene's content and camera from Enter to Exit, move with the frames and follow device resets.
TEST_F(PreGameSceneTest, ThePreGameStateShowsTheShipThroughItsSceneryFromEnterToExit)
{
    ASSERT_TRUE(UITest::AddTestFonts());
    Build(SceneContent{});
    // The factory moves the scene out of the fixture, so `scene` is empty after the push and the
    // test keeps this pointer to reach the ship.
    PreGameScene* ship = scene.get();
    Renderer::Scene world;
    world.OnDeviceReset(device);
    FrontEndTest::Stack stack;
    auto host = std::make_shared<States::PreGameHost>(stack, nullptr);
    // Counts the factory's calls. A second call would have no ship left to hand over.
    int made = 0;
    host->SetSceneryFactory(States::MakeShipSceneryFactory(
        [&] { return &world; },
        [&] {
            ++made;
            return std::move(scene);
        },
        [] { return std::pair<unsigned, unsigned>{800, 600}; }));
    stack.Register(host);
    // Pushing runs the host's Enter, which calls the factory; the scenery exists only from here
    // on.
    stack.PushState(host);

    auto* scenery = dynamic_cast<States::ShipScenery*>(host->GetScenery());
    ASSERT_NE(scenery, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(&scenery->GetShip(), ship);
    EXPECT_EQ(world.GetContent(), ship);
    EXPECT_EQ(world.GetCamera(), &scenery->GetCamera());
    EXPECT_EQ(scenery->GetCamera().width, 800u);
    EXPECT_NEAR(scenery->GetCamera().position.value[1], -300.0f, 1e-3f) << "the camera sits on camera_bone";
    const auto* render = ship->GetShip().GetComponent<Animation::Components::AnimatedRender>();
    EXPECT_TRUE(render->InScene());

    // Frames of the pre-game state move the ship: the descent ends on the lower deck.
    ship->Descend();
    // 4100 ms passes the end of the 4000 ms descent, so the ship has gone over to "bottom".
    host->FrameMove(0, 4100);
    EXPECT_EQ(Playing(&ship->GetShip()), "bottom");

    Platform::SurfaceDescription surface;
    surface.width = 1024;
    surface.height = 512;
    // The new size differs from 800 by 600 in both directions, so a camera that kept its old width
    // or height is noticed.
    host->OnDeviceReset(device, surface);
    EXPECT_EQ(scenery->GetCamera().width, 1024u);
    EXPECT_EQ(scenery->GetCamera().height, 512u);

    // Popping runs Exit, which destroys the scenery together with the ship it owns. `ship`,
    // `render` and `scenery` must not be used after this.
    stack.PopStates(1);
    EXPECT_EQ(host->GetScenery(), nullptr);
    EXPECT_EQ(world.GetContent(), nullptr);
    EXPECT_EQ(world.GetCamera(), nullptr);
    world.OnDeviceLost();
}

// A ship without its camera bone fails the pre-game state's Enter and leaves the renderer scene
// as it was.
TEST_F(PreGameSceneTest, AShipWithoutItsCameraBoneFailsTheEnterAndLeavesTheRendererSceneEmpty)
{
    // The scene itself builds without this bone, which is looked up when a camera is wanted. The
    // failure therefore comes from Enter and not from Build.
    SceneContent noCamera;
    noCamera.shipBones = {"matte_bone", "fx_joinhere"};
    Build(noCamera);
    Renderer::Scene world;
    world.OnDeviceReset(device);
    FrontEndTest::Stack stack;
    auto host = std::make_shared<States::PreGameHost>(stack, nullptr);
    host->SetSceneryFactory(States::MakeShipSceneryFactory([&] { return &world; }, [&] { return std::move(scene); },
                                                           [] { return std::pair<unsigned, unsigned>{800, 600}; }));
    stack.Register(host);
    try
    {
        stack.PushState(host);
        // Reached only if nothing was thrown; without it a push that succeeds would slip past the
        // catch block unnoticed.
        ADD_FAILURE() << "the Enter went through without a camera bone";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Ship doesn't have a bone named camera_bone");
    }
    EXPECT_EQ(world.GetContent(), nullptr);
    EXPECT_EQ(world.GetCamera(), nullptr);
    // The stack is emptied directly and not through PopStates, as this host never completed its
    // Enter.
    stack.stack.clear();
    world.OnDeviceLost();
}

TEST_F(PreGameSceneTest, BrokenContentNamesWhatIsMissing)
{
    // One way to damage the default content, and the exact message the build must then give.
    struct Case
    {
        std::function<void(SceneContent&)> breakIt;
        std::wstring error;
    };
    // Each case breaks one thing: the matte bone, an event that is only the prefix "env_", the
    // bone for items on the back, and the idle. The last two affect all characters, but the
    // message names a single one.
    const std::vector<Case> cases = {
        {[](SceneContent& c) { c.shipBones = {"camera_bone", "fx_joinhere"}; }, L"No bone on ship called \"matte_bone\""},
        {[](SceneContent& c) { c.shipAnimations[2].events.push_back({"env_", 100}); }, L"Environment name not specified in event name"},
        {[](SceneContent& c) { c.characterBones = {"L_Weapon", "R_Weapon"}; }, L"Missing \"Back\" bone for \"Metadata/Characters/Dex/Dex\""},
        {[](SceneContent& c) { c.charactersIdle = false; }, L"Missing \"intro_idle\" animation for \"Metadata/Characters/Str/Str\""},
    };
    for (const Case& c : cases)
    {
        // Every case starts from fresh defaults, so no damage carries over. Forget matters just as
        // much: the files keep their paths, and a cached skeleton or metadata from the previous
        // case would hide the next one's fault.
        SceneContent content;
        c.breakIt(content);
        EXPECT_EQ(BuildError(content), c.error);
        Forget();
    }

    SceneContent noCamera;
    noCamera.shipBones = {"matte_bone", "fx_joinhere"};
    Build(noCamera);
    try
    {
        scene->GetCameraBone();
        ADD_FAILURE() << "no camera bone";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Ship doesn't have a bone named camera_bone");
    }
}

TEST_F(PreGameSceneTest, TheShipsAnimationChoosesTheEnvironment)
{
    Build(SceneContent{});
    scene->Descend();
    EXPECT_EQ(Playing(&scene->GetShip()), "descend");
    EXPECT_EQ(scene->GetEnvironmentPath(), L"Metadata/EnvironmentSettings/upper.env");
    // The entry's time counts as reached when the animation stands exactly on it: 2.0 s selects
    // the entry at 2000 ms.
    scene->Update(2.0f);
    EXPECT_EQ(scene->GetEnvironmentPath(), L"Metadata/EnvironmentSettings/lower.env") << "the entry at 2.0 s at t = 2.0";
    // Descending again during the descent picks the entry for the current time and keeps that
    // time. From 1.5 s the later step of 2.6 s reaches 4.1 s and "bottom"; after a restart at 0 it
    // would stop short at 2.6 s.
    ShipController().SetCurrentTime(1.5f);
    scene->Descend();
    EXPECT_EQ(scene->GetEnvironmentPath(), L"Metadata/EnvironmentSettings/upper.env") << "the entry at 0.0 s at t = 1.5";
    scene->Update(2.6f);
    EXPECT_EQ(Playing(&scene->GetShip()), "bottom");

    // Ascending from the bottom starts at 0; its single entry, at 3.0 s, is chosen at once.
    scene->Ascend();
    EXPECT_EQ(Playing(&scene->GetShip()), "ascend");
    EXPECT_FLOAT_EQ(ShipController().GetCurrentTime(), 0.0f);
    EXPECT_EQ(scene->GetEnvironmentPath(), L"Metadata/EnvironmentSettings/return.env");
    // 4.1 s passes the 4000 ms ascent, which ends in the upper deck's loop.
    scene->Update(4.1f);
    EXPECT_EQ(Playing(&scene->GetShip()), "ontop");
}

TEST_F(PreGameSceneTest, DescendingDuringTheAscentStartsWhereTheAscentWouldBeBackwards)
{
    Build(SceneContent{});
    scene->Ascend();
    scene->Update(1.6f);  // 40 % of 4 s
    scene->Descend();
    EXPECT_EQ(Playing(&scene->GetShip()), "descend");
    // The ascent was 40 % done, so the descent starts at the mirrored 60 %: 4.0 - 1.6 = 2.4 s.
    // Starting at 0 would make the ship jump.
    EXPECT_NEAR(ShipController().GetCurrentTime(), 2.4f, 1e-4f);
}

TEST_F(PreGameSceneTest, SelectedClassWalksInAndIdlesForwardWithItsAlternate)
{
    Build(SceneContent{});
    ticks = 1000;
    randomValue = 0;
    scene->SelectClass(3);
    // A step of zero seconds lets the scene act on the selection without moving any animation
    // forward.
    scene->Update(0.0f);
    EXPECT_EQ(Playing(scene->GetCharacter(3)), "intro_walk_in");
    EXPECT_EQ(Playing(scene->GetClassExtra(3)), "Int_intro_walk_in") << "the class's rig walks with it";
    scene->Update(1.1f);
    EXPECT_EQ(Playing(scene->GetCharacter(3)), "intro_idle_forward");
    // The wait is counted from the clock when the forward idle begins: 1000 + 5000 = 6000.
    EXPECT_EQ(scene->GetNextAlternateTime(), 6000u) << "rand() giving 0 waits the shortest time, 5000 ms";
    // One millisecond past the due time. The alternate depends on this clock, not on the seconds
    // given to Update, which are zero here.
    ticks = 6001;
    scene->Update(0.0f);
    EXPECT_EQ(Playing(scene->GetCharacter(3)), "intro_idle_forward_alternate");

    // Selecting nobody: the forward character walks back and nobody walks in.
    scene->SelectClass(PreGameScene::kNoClass);
    // The walk back interrupts the alternate that has just started; the scene does not wait for it
    // to end.
    scene->Update(0.0f);
    EXPECT_EQ(Playing(scene->GetCharacter(3)), "intro_walk_back");
    scene->Update(1.1f);
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ(Playing(scene->GetCharacter(c)), "intro_idle") << c;
}

TEST_F(PreGameSceneTest, TheNextClassWalksInOnceTheWalkBackPassedAThirdAndMore)
{
    Build(SceneContent{});
    BringForward(1);
    scene->SelectClass(2);
    // Two characters are never sent at once: class 1 leaves first and class 2 stays idle until the
    // way is clear enough.
    scene->Update(0.0f);
    EXPECT_EQ(Playing(scene->GetCharacter(1)), "intro_walk_back");
    EXPECT_EQ(Playing(scene->GetCharacter(2)), "intro_idle");
    // The walk back lasts 1000 ms, so 0.3 s is 30 %, below the threshold of a third, and the next
    // 0.1 s makes it 40 %, above it.
    scene->Update(0.3f);
    EXPECT_EQ(Playing(scene->GetCharacter(2)), "intro_idle") << "30 % of the walk back";
    scene->Update(0.1f);
    EXPECT_EQ(Playing(scene->GetCharacter(2)), "intro_walk_in") << "40 % of the walk back, everyone else idle";
    for (int c : {3, 4, 5, 6})
        EXPECT_EQ(Playing(scene->GetCharacter(c)), "intro_idle") << c;
}

TEST_F(PreGameSceneTest, HighlightOutlinesOneClassButNeverTheSelectedOne)
{
    Build(SceneContent{});
    scene->SelectClass(2);
    scene->HighlightClass(2);
    // The request is remembered as the highlighted class, but no character is highlighted, because
    // class 2 is the selected one.
    EXPECT_EQ(scene->GetHighlightedCharacter(), nullptr);
    EXPECT_EQ(scene->GetHighlightedClass(), 2);
    for (int c = 1; c <= 6; ++c)
        EXPECT_FALSE(Outlined(c)) << c;

    // Highlighting acts at once: the outline and the alternate idle are there without an Update.
    scene->HighlightClass(4);
    EXPECT_EQ(scene->GetHighlightedCharacter(), scene->GetCharacter(4));
    EXPECT_TRUE(Outlined(4));
    EXPECT_EQ(Playing(scene->GetCharacter(4)), "intro_idle_alternate");

    // Selecting clears the highlight.
    scene->SelectClass(4);
    EXPECT_FALSE(Outlined(4));
    EXPECT_EQ(scene->GetHighlightedClass(), PreGameScene::kNoClass);
}

TEST(ColourFromArgb, ConvertsEachColourChannelToLinearLightAndKeepsAlpha)
{
    for (std::uint32_t argb : {0xFF000000u, 0x80FF8040u, 0x01020304u, 0xFFFFFFFFu})
    {
        // Each channel goes through the power 2.2 and is cut down, not rounded. For 0x80FF8040,
        // red 255 stays 255, green 128 gives 55.98 and so 55, blue 64 gives 12, and alpha is kept:
        // 0x80FF370C.
        auto linear = [](std::uint32_t c) { return static_cast<std::uint32_t>(255.0 * std::pow(c / 255.0, 2.2)); };
        const std::uint32_t expected = (argb & 0xFF000000u) | linear((argb >> 16) & 0xFF) << 16 | linear((argb >> 8) & 0xFF) << 8 | linear(argb & 0xFF);
        EXPECT_EQ(UI::Colour::FromArgb(argb), expected) << std::hex << argb;
    }
}

namespace
{
    // A UTF-16LE content file as text, its byte-order mark dropped.
    std::wstring SampleText(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring text;
        // Reads two bytes at a time, low byte first, and ignores an odd byte at the end. The casts
        // to unsigned keep a byte above 0x7F from being sign-extended into the high half. A file
        // that cannot be opened gives an empty text.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<wchar_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
        if (!text.empty() && text.front() == 0xFEFF)
            text.erase(0, 1);
        return text;
    }
}

TEST_F(PreGameSceneTest, TheSampleCargoHoldBuildsWithItsCameraAndChoreography)
{
    namespace fs = std::filesystem;
    const fs::path content = KESTRUNE_CONTENT_DIR;
    // Files are registered under their path relative to the content folder with forward slashes,
    // the form in which the types refer to each other.
    for (const auto& entry : fs::recursive_directory_iterator(content / "Metadata"))
    {
        const std::string extension = entry.path().extension().string();
        if (extension == ".ao" || extension == ".aoc" || extension == ".amd")
            env.AddFile(fs::relative(entry.path(), content).generic_wstring(), SampleText(entry.path()));
    }
    std::vector<Fixtures::PackEntry> binaries;
    for (const auto& entry : fs::recursive_directory_iterator(content / "Art/Models"))
        if (entry.is_regular_file())
            binaries.emplace_back(fs::relative(entry.path(), content).generic_wstring(), FrontEndTest::ContentFile(fs::relative(entry.path(), content).wstring()));
    pack = std::make_unique<Fixtures::TestPack>(binaries);
    reader = pack->Open();
    File::CurrentPack = reader.get();

    PreGameScene::Services services;
    // In the sample content the character ids are themselves paths, so adding the extension is
    // enough.
    services.characterPath = [](const std::wstring& id) { return id + L".ao"; };
    services.loadEnvironment = [this](const std::wstring& path) {
        loadedEnvironments.push_back(path);
        return Resource::Handle<Renderer::EnvironmentSettings>();
    };
    services.tickCount = [this] { return ticks; };
    services.random = [] { return 0; };
    services.outlineColour = [] { return 0xFFFFFFFFu; };
    scene = std::make_unique<PreGameScene>(services);

    EXPECT_GE(scene->GetCameraBone(), 0);
    const auto camera = scene->CreateBoneCamera(1280, 800);
    EXPECT_NEAR(camera->position.value[1], -900.0f, 1e-3f);
    EXPECT_EQ(Playing(&scene->GetShip()), "ontop");
    for (int c = 1; c <= 6; ++c)
        EXPECT_EQ(Playing(scene->GetCharacter(c)), "intro_idle") << c;
    scene->Descend();
    // 3.1 s must cover the sample's whole descent, which is shorter than the 4 s one written by
    // Build.
    scene->Update(3.1f);
    EXPECT_EQ(Playing(&scene->GetShip()), "bottom");
    EXPECT_EQ(scene->GetEnvironmentPath(), L"Metadata/EnvironmentSettings/login_hold.env");
    scene->SelectClass(3);
    scene->Update(0.0f);
    EXPECT_EQ(Playing(scene->GetCharacter(3)), "intro_walk_in");
    EXPECT_EQ(Playing(scene->GetClassExtra(3)), "Int_intro_walk_in");

    // In a renderer scene the hold, every class character and every held item has something to
    // draw: a sample without meshes shows an empty screen behind the front end.
    Renderer::Scene world;
    world.OnDeviceReset(device);
    world.SetContent(scene.get());
    world.SetCamera(camera.get());
    // An object without a render component, or one outside the renderer scene, counts as zero draw
    // calls, so the checks below fail instead of dereferencing null.
    const auto drawCalls = [](const Animation::AnimatedObject& object) {
        const auto* render = object.GetComponent<Animation::Components::AnimatedRender>();
        return render == nullptr || !render->InScene() ? std::size_t(0) : render->FirstPassDrawCalls().size();
    };
    // Stays 0 when no attachment has the hold's path, so a missing hold fails the same check as an
    // empty one.
    std::size_t hold = 0;
    for (const auto& attachment : scene->GetShip().GetComponent<Animation::Components::AttachedAnimatedObject>()->GetAttachments())
        if (attachment->object->GetPath().find(L"cargoholdvfx") != std::wstring::npos)
            hold = drawCalls(*attachment->object);
    EXPECT_GE(hold, 1u) << "the hold's floor, walls and crates";
    for (int c = 1; c <= 6; ++c)
    {
        const Animation::AnimatedObject& character = *scene->GetCharacter(c);
        EXPECT_GE(drawCalls(character), 1u) << "class " << c;
        const auto& items = character.GetComponent<Animation::Components::AttachedAnimatedObject>()->GetAttachments();
        // Without this check a character with no items would pass, as the loop below would have
        // nothing to test.
        EXPECT_FALSE(items.empty()) << "class " << c;
        for (const auto& item : items)
            EXPECT_GE(drawCalls(*item->object), 1u) << "class " << c << " item";
    }
    world.SetCamera(nullptr);
    world.SetContent(nullptr);
    world.OnDeviceLost();
}

// The environments the sample ship's animations name read as written: a sun and fog on the deck
// and in the hold, not the defaults a missing or broken file leaves.
TEST_F(PreGameSceneTest, TheSampleEnvironmentsRead)
{
    // The pack holds just the two environment files, so nothing else in the sample content can
    // affect the result.
    std::vector<Fixtures::PackEntry> files;
    for (const wchar_t* path : {L"Metadata/EnvironmentSettings/login_deck.env", L"Metadata/EnvironmentSettings/login_hold.env"})
        files.emplace_back(path, FrontEndTest::ContentFile(path));
    pack = std::make_unique<Fixtures::TestPack>(files);
    reader = pack->Open();
    File::CurrentPack = reader.get();
    for (const wchar_t* path : {L"Metadata/EnvironmentSettings/login_deck.env", L"Metadata/EnvironmentSettings/login_hold.env"})
    {
        // Adds the file's name to any failure in the loop, as the expectations are the same for
        // both.
        SCOPED_TRACE(Utility::ToNarrowString(path));
        const auto settings = Renderer::LoadEnvironmentSettings(path);
        // Stops the test on an empty handle, which the lines below would dereference.
        ASSERT_TRUE(settings);
        EXPECT_TRUE(settings->directionalLightPresent);
        EXPECT_FALSE(settings->directionalLight.flag) << "no shadow pass for a still front end";
        EXPECT_TRUE(settings->fogEnabled);
        EXPECT_GT(settings->fog.end, settings->fog.start);
    }
}
