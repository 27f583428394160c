// An object the instance peer creates, end to end on the GL backend (headless, software
// rasteriser): the in-game state enters the sample area, the peer sends the object's creation
// record, the client world attaches its Render, and the state's scene draws it with its animation.
// Then the peer's Inventories records equip a weapon, which hangs at "R_Weapon", and a hood whose
// skin hides the head; a hit makes it flinch. Every mesh, skeleton, material and texture is written
// by the test. Each step is compared with a golden image (a differing one is written beside it as
// <case>-Actual.png) and spot-checked where the geometry puts it.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "font_fixture.h"
#include "animation/animated_object_register.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/client_components.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "area_run_support.h"
#include "data/monster_type_tables.h"
#include "game/client/client_actor.h"
#include "game/client/client_object_kind.h"
#include "game/client/render.h"
#include "game/components/animated.h"
#include "game/game_object_register.h"
#include "gl_golden.h"
#include "mesh_file_writers.h"
#include "pack/pack_builder.h"
#include "platform/device/gl/gl_context.h"
#include "platform/device/gl/gl_device.h"
#include "renderer/camera.h"
#include "renderer/device_resource_manager.h"
#include "renderer/material.h"
#include "renderer/mesh_material.h"
#include "renderer/render_system.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "resource/manager.h"
#include "shader_test_support.h"
#include "states/client_world.h"
#include "test_folder.h"
#include "ui/ingame/target_frame.h"
#include "tests/fixtures/data/table_writer.h"
#include "world/components/magic_properties.h"

namespace
{
    constexpr std::uint32_t kViewWidth = 320, kViewHeight = 240;
    constexpr std::uint32_t kBodyTexel = 0xFFE0A040u, kSwordTexel = 0xFF3070E0u, kHoodTexel = 0xFF40C050u;
    // Above the ground (up is -z), so that the terrain never covers the figure.
    constexpr float kLift = -40.0f;
    // The figure, in its own units: a torso square about the root, a head beside it along -y, and
    // an arm on the second bone from the root outwards along x, swaying towards +y; the hood is
    // smaller than the head it hides, and the weapon bone sits along -x.
    constexpr float kTorso = 80.0f, kHeadNear = -110.0f, kHeadFar = -230.0f, kHeadHalf = 50.0f, kHoodHalf = 25.0f;
    constexpr float kArmNear = 80.0f, kArmFar = 260.0f, kArmHalf = 24.0f, kWeaponAt = -200.0f, kSwordHalf = 36.0f;
    constexpr std::uint32_t kFigureId = 4242;

    void PutFloats(MeshFiles::Bytes& out, std::initializer_list<float> values)
    {
        for (float f : values)
            out.F32(f);
    }

    struct Quad
    {
        float x0, y0, x1, y1;
        std::uint8_t bone;
    };

    // Format 4 (64 bytes): position, normal, tangent, uv, four bone indices, three weights.
    std::vector<std::uint8_t> SkinnedVertices(const std::vector<Quad>& quads)
    {
        MeshFiles::Bytes out;
        for (const Quad& q : quads)
            for (const auto& [x, y] : {std::pair{q.x0, q.y0}, std::pair{q.x1, q.y0}, std::pair{q.x0, q.y1}, std::pair{q.x1, q.y1}})
            {
                PutFloats(out, {x, y, kLift, 0, 0, -1, 1, 0, 0, 0, 0.5f, 0.5f});
                out.U8(q.bone);
                out.U8(0);
                out.U8(0);
                out.U8(0);
                PutFloats(out, {1, 0, 0});
            }
        return out.data;
    }

    // Both windings of each quad: seen from either side whatever the cull mode.
    std::vector<std::uint16_t> TwoSidedIndices(std::size_t quads)
    {
        std::vector<std::uint16_t> indices;
        for (std::size_t q = 0; q < quads; ++q)
        {
            const auto base = static_cast<std::uint16_t>(q * 4);
            for (std::uint16_t i : {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1})
                indices.push_back(static_cast<std::uint16_t>(base + i));
        }
        return indices;
    }

    std::array<float, 4> TurnAboutZ(float degrees)
    {
        const float half = degrees * 3.14159265358979f / 360.0f;
        return {0, 0, std::sin(half), std::cos(half)};
    }

    const wchar_t* const FigureActionSet = L"{\n"
                                           L"  Idle = \"sway\" ;\n"
                                           L"  Run = \"sway\" ;\n"
                                           L"  Death = \"sway\" ;\n"
                                           L"  TakeHit = \"flinch\" ;\n"
                                           L"  stance Unarmed { }\n"
                                           L"  stance Ready { Idle = \"sway\" ; TakeHit = \"flinch\" ; }\n"
                                           L"}\n"
                                           L"action_set character\n"
                                           L"animated_object \"Art/Figure.ao\"\n";

    // The files the game data names live in a folder of their own, written before the data.
    struct FigureFiles
    {
        FigureFiles()
        {
            for (const auto& [name, texel] : {std::pair{L"body", kBodyTexel}, std::pair{L"sword", kSwordTexel}, std::pair{L"hood", kHoodTexel}})
            {
                Platform::Image image;
                image.width = image.height = 1;
                image.pixels = {texel};
                if (!Platform::SavePng(Utility::ToNarrowString(Path(std::wstring(name) + L".png")), image))
                    throw std::runtime_error("cannot write a texture");
                Write(std::wstring(name) + L".mat", Fixtures::Utf16Text(L"Version 3 ColourTexture \"" + Path(std::wstring(name) + L".png") + L"\""));
            }
            WriteSkinned(L"body", {{-kTorso, -kTorso, kTorso, kTorso, 0}, {-kHeadHalf, kHeadFar, kHeadHalf, kHeadNear, 0}, {kArmNear, -kArmHalf, kArmFar, kArmHalf, 1}},
                         {L"torso", L"head", L"arm"});
            const float hoodMiddle = (kHeadNear + kHeadFar) / 2.0f;
            WriteSkinned(L"hood", {{-kHoodHalf, hoodMiddle - kHoodHalf, kHoodHalf, hoodMiddle + kHoodHalf, 0}}, {L"hood"});

            // The arm's bone sways from 0 to 90 degrees over a second; the flinch holds it at -45.
            MeshFiles::Skeleton skeleton;
            skeleton.bones = {{"root", 255, 1, Renderer::Identity()},
                              {"arm", 2, 255, Renderer::Identity()},
                              {"R_Weapon", 255, 255, Renderer::Translation(kWeaponAt, 0, 0)}};
            MeshFiles::Track sway;
            sway.target = 1;
            sway.rotation = {{0, TurnAboutZ(0)}, {10, TurnAboutZ(90)}};
            sway.translation = {{0, {0, 0, 0}}, {10, {0, 0, 0}}};
            MeshFiles::Track flinch = sway;
            flinch.rotation = {{0, TurnAboutZ(-45)}, {10, TurnAboutZ(-45)}};
            skeleton.animations = {{"sway", 10, 'l', {sway}}, {"flinch", 10, 'l', {flinch}}};
            Write(L"figure.sk", skeleton.Write());

            MeshFiles::FixedMeshFile sword;
            sword.triangles = 4;
            sword.vertices = 4;
            sword.sections = {{L"blade", Path(L"sword.mat"), 0}};
            sword.box = {-kSwordHalf, kSwordHalf, -kSwordHalf, kSwordHalf, kLift - 1, kLift + 1};
            for (std::uint16_t index : TwoSidedIndices(1))
                sword.indexList.push_back(index);
            MeshFiles::Bytes vertices;
            for (const auto& [x, y] : {std::pair{-kSwordHalf, -kSwordHalf}, std::pair{kSwordHalf, -kSwordHalf}, std::pair{-kSwordHalf, kSwordHalf},
                                       std::pair{kSwordHalf, kSwordHalf}})
                PutFloats(vertices, {x, y, kLift, 0, 0, -1, 1, 0, 0, 0, 0.5f, 0.5f});
            sword.vertexData = vertices.data;
            Write(L"sword.fmt", sword.Write());
        }

        void WriteSkinned(const std::wstring& stem, const std::vector<Quad>& quads, const std::vector<std::wstring>& segments)
        {
            MeshFiles::RawMeshFile raw;
            raw.vertexFormat = 4;
            raw.triangles = static_cast<std::uint32_t>(quads.size() * 4);
            raw.vertices = static_cast<std::uint32_t>(quads.size() * 4);
            for (std::size_t i = 0; i < segments.size(); ++i)
                raw.segments.emplace_back(segments[i], static_cast<std::uint32_t>(i * 4));
            raw.box = {-kArmFar, -kArmFar, kLift - 1, kArmFar, kArmFar, kLift + 1};
            raw.indexList = TwoSidedIndices(quads.size());
            raw.vertexData = SkinnedVertices(quads);
            Write(stem + L".amd", raw.Write());
            Write(stem + L".smd", Fixtures::Utf16Text(L"version 4 SkinnedMeshData \"" + Path(stem + L".amd") + L"\" Materials 1 \"" + Path(stem + L".mat") +
                                                      L"\" " + std::to_wstring(segments.size())));
        }

        std::wstring Path(const std::wstring& name) const { return (folder.Path() / name).wstring(); }
        void Write(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const
        {
            std::ofstream(folder.Path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }

        TestFolder folder;
    };

    // ItemVisualIdentity (key = row + 1): 1 the sword, 2 the hood (its class-0 skin hides "head").
    Data::Testing::DataFiles FigureGameData(const FigureFiles& files)
    {
        Data::Testing::TableWriter t(Data::ItemVisualIdentity_Row::kLayout);
        t.AddRow().Set(L"Id", L"Sword").Set(L"Number", 1).Set(L"Text24", L"Art/Sword.ao");
        t.AddRow().Set(L"Id", L"Hood").Set(L"Number", 2).Set(L"Text52", Data::Testing::FieldValue{files.Path(L"hood.smd")}).Set(L"Text80", L"head");
        return {{t.Layout().Path(), t.Write()}};
    }

    // The GL device and the render system whose scene the in-game state fills.
    struct GlView
    {
        GlView()
        {
            std::string error;
            auto context = Platform::CreateHeadlessGlContext(error);
            if (!context)
                throw std::runtime_error(error);
            device = Platform::GlDevice::Create(std::move(context), {kViewWidth, kViewHeight, Platform::PixelFormat::X8R8G8B8, true}, error);
            if (!device)
                throw std::runtime_error(error);
            Renderer::ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            rs = std::make_unique<Renderer::RenderSystem>(std::make_unique<Renderer::SceneFrame>(),
                                                          std::make_unique<Renderer::ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            Renderer::DisplaySettings settings;
            settings.reflections = 0;
            settings.shadowType = 0;
            settings.postProcessing = false;
            rs->ApplyDisplaySettings(settings);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
            // Device resources other tests let go of must not be created on this device.
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceCreated(*device);
            Resource::GetDeviceResourceManager().OnDeviceReset(*device);
            Renderer::SetMeshMaterialLoader(
                [](const std::wstring& path) -> Renderer::MeshMaterial { return Materials::GetMaterial(path, Resource::GetDeviceResourceManager()); });
        }

        ~GlView()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
            Renderer::SetMeshMaterialLoader({});
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceLost();
            Resource::GetDeviceResourceManager().OnDeviceDestroyed();
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }

        TestFolder folder;
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        std::unique_ptr<Platform::GraphicsDevice> device;
        std::unique_ptr<Renderer::RenderSystem> rs;
    };

    // The sample area's data with the figure's, the client object kind and the animated objects'
    // client components installed.
    struct FigureData : GlView, FigureFiles, StatesTest::AreaData
    {
        FigureData() : StatesTest::AreaData(FigureGameData(static_cast<const FigureFiles&>(*this)))
        {
            w.env.factories.pop_back();
            w.env.clientKind.reset();
            clientKind = std::make_unique<Game::RegisterClientObjectKind>();
            Animation::SetClientComponentInstaller(&Animation::Components::InstallClientComponents);
            animationClientKind = std::make_unique<Animation::RegisterClientAnimatedObjectKind>();

            GameTest::TypeEnvironment& env = w.env;
            const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
            env.AddFile(L"Metadata/Figure.amd", AnimationFixtures::MetadataText({{"sway", 1000, true, {}}, {"flinch", 1000, true, {}}}));
            env.AddFile(L"Metadata/Figure.act", FigureActionSet);
            env.AddFile(L"Art/Figure.ao", head + L"AnimationController { metadata = \"Metadata/Figure.amd\" }\r\nAttachedAnimatedObject { }\r\n");
            env.AddFile(L"Art/Figure.aoc", head + L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + Path(L"figure.sk") +
                                               L"\" }\r\nSkinMesh { skin = \"" + Path(L"body.smd") +
                                               L"\" }\r\nBoneGroups { }\r\nParticleEffects { }\r\nEffectPack { }\r\n");
            env.AddFile(L"Art/Sword.ao", head);
            env.AddFile(L"Art/Sword.aoc", head + L"AnimatedRender { }\r\nFixedMesh { fixed_mesh = \"" + Path(L"sword.fmt") +
                                              L"\" }\r\nBoneGroups { }\r\nParticleEffects { }\r\nEffectPack { }\r\n");
            // The player's Render shows the hits its actor deals.
            env.AddType(L"Metadata/WalkingHero", L"Render { }", L"nothing", L"otc");
            Game::GetGameObjectRegister()->Insert(L"Metadata/Figure", L"");
            env.AddType(L"Metadata/Figure", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Figure.ao\" }\n"
                                            L"Pathfinding { }\nInventories { }\nActor { actor = \"Metadata/Figure.act\" team = 2 }\nPlayer { }");
            env.AddType(L"Metadata/Figure", L"Render { }", L"nothing", L"otc");
        }
        ~FigureData()
        {
            animationClientKind.reset();
            clientKind.reset();
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
    };

    class ArrivingObjectGlTest : public ::testing::Test, protected FigureData
    {
    protected:
        ArrivingObjectGlTest()
        {
            // The in-game UI's labels make their fonts on the GL device.
            EXPECT_TRUE(UITest::AddTestFonts());
            run = std::make_unique<StatesTest::AreaRun>(static_cast<StatesTest::AreaData&>(*this), [this](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                return std::make_shared<States::InGameState>(rs.get(), stack, std::move(clock));
            });
        }
        ~ArrivingObjectGlTest() override
        {
            run.reset();
            w.world.registry.DestroyAll();
        }

        // The creation record of the figure at a sub-tile: Positioned, Stats (maximum life 100),
        // Life, Animated (the type's), Inventories (empty), Actor (team 2) and Player (class 0).
        static std::vector<std::uint8_t> CreationRecord(Utility::Point cell)
        {
            GameTest::Bytes b;
            b.u8(0xF0).u32(Game::HashTypePath(L"Metadata/Figure")).u32(kFigureId).u8(0);
            b.i32(cell.x).i32(cell.y).f32(0.0f).le32(0).f32(1.0f);
            b.u16(1).u16(248).i32(100);
            b.u32(0).u32(100).u32(0).u8(0).u32(0).u32(0).u8(0).u32(0).u32(0).u8(0).f32(0.0f).u8(1);
            b.u8(0);
            b.u8(0);
            b.u8(0x80).u8(0).u8(0).u8(0).u8(2);
            b.u16(0).u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(0).u32(0);
            return b.data;
        }

        // An Inventories change record of the figure for one equipment slot (class 20).
        std::vector<std::uint8_t> Equip(int slot, int identityKey) const
        {
            GameTest::Bytes b;
            b.u8(0xF1).u32(kFigureId).u8(inventoriesIndex);
            b.u8(1).u8(static_cast<std::uint8_t>(slot)).u8(20).u16(static_cast<std::uint16_t>(identityKey)).u16(0).u16(0).u8(0);
            return b.data;
        }

        // Frames of the scene until the picture shows what is asked (programs compile in the
        // background), at most a minute; then the picture.
        Platform::Image DrawUntil(const std::function<bool(const Platform::Image&)>& shows)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            Platform::Image image;
            for (;;)
            {
                device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0, 1.0f, 0);
                device->BeginScene();
                rs->RenderFrame(0.016f);
                device->EndScene();
                device->ReadBackBuffer(image);
                if (shows(image) || std::chrono::steady_clock::now() > until)
                    return image;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        bool Shows(const Platform::Image& image, float x, float y, std::uint32_t texel) const { return GlGolden::Near(At(image, x, y), texel, 24); }

        // Where a point of the figure's own space lands on the screen.
        std::uint32_t At(const Platform::Image& image, float x, float y) const
        {
            const Renderer::Matrix4 m = render->ComputeTransform();
            const float z = kLift;
            const Renderer::Vector3 world{x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13], x * m[2] + y * m[6] + z * m[10] + m[14]};
            const Renderer::Vector3 p = run->game->GetCamera().WorldToScreen(world);
            const auto px = static_cast<std::uint32_t>(std::clamp(p[0], 0.0f, float(kViewWidth - 1)));
            const auto py = static_cast<std::uint32_t>(std::clamp(p[1], 0.0f, float(kViewHeight - 1)));
            return image.At(px, py);
        }

        // The arm's tip and a point across from it when the bone is turned by that many degrees.
        std::pair<float, float> ArmPoint(float degrees) const
        {
            const float r = (kArmNear + kArmFar) / 2.0f, a = degrees * 3.14159265f / 180.0f;
            return {r * std::cos(a), r * std::sin(a)};
        }

        std::unique_ptr<StatesTest::AreaRun> run;
        Game::GameObject* figure = nullptr;
        Game::Components::Render* render = nullptr;
        std::uint8_t inventoriesIndex = 0;
    };

    TEST_F(ArrivingObjectGlTest, ASentObjectIsDrawnAnimatedDressedByItsInventoriesAndFlinchesWhenHit)
    {
        Game::GameObject* hero = nullptr;
        ASSERT_NO_THROW(hero = &run->Enter());
        run->game->GetCamera().SetViewport(kViewHeight, kViewWidth);
        const Utility::Point ground = run->ground;
        run->server.Send(CreationRecord({ground.x + 4, ground.y + 4}));
        ASSERT_TRUE(run->Pump([&] { return run->game->GetCurrentWorld()->GetRegistry().FindEntity(kFigureId) != nullptr; }));
        figure = run->game->GetCurrentWorld()->GetRegistry().FindEntity(kFigureId);
        render = figure->GetComponent<Game::Components::Render>("Render");
        ASSERT_NE(render, nullptr);
        EXPECT_TRUE(run->game->GetCurrentWorld()->GetRegistry().IsAwake(kFigureId));
        EXPECT_TRUE(render->InScene()) << "the client world attached the awake object's Render";
        // The target frame names an object by its Render's display text.
        render->displayText = L"Harbour Guard";
        EXPECT_EQ(UI::Controls::InGame::GetObjectDisplayName(*figure), L"Harbour Guard");
        std::uint8_t actorIndex = 0;
        for (std::uint32_t i = 0; i < figure->GetType().GetNetworkedCount(); ++i)
        {
            if (figure->GetNetworkedComponent(i) == figure->GetComponent<Game::Components::Inventories>("Inventories"))
                inventoriesIndex = static_cast<std::uint8_t>(i);
            if (figure->GetNetworkedComponent(i) == figure->GetComponent<Game::Components::Actor>("Actor"))
                actorIndex = static_cast<std::uint8_t>(i);
        }
        ASSERT_NE(inventoriesIndex, 0);
        ASSERT_NE(actorIndex, 0);
        auto* controller = figure->GetComponent<Game::Components::Animated>("Animated")->GetController();
        ASSERT_NE(controller, nullptr);
        // It idles from its arrival, swaying its arm, before any stance change.
        EXPECT_EQ(controller->GetCurrentAnimation(), controller->FindAnimation("sway"));
        // The server turns it to its second stance, whose Idle is the same sway: it runs on.
        auto& actor = *figure->GetComponent<Game::Components::Actor>("Actor");
        run->server.Send(GameTest::Bytes().u8(0xF1).u32(kFigureId).u8(actorIndex).u8(0x40).u8(0).u8(0).u8(0).u16(1).data);
        // Frames of no time until then.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (actor.GetStance() != 1 && std::chrono::steady_clock::now() < deadline)
        {
            run->Frame(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(actor.GetStance(), 1);
        ASSERT_EQ(controller->GetCurrentAnimation(), controller->FindAnimation("sway"));
        // The pictures start the sway at 0: a frame of no time poses it there.
        controller->SetCurrentTime(0.0f);
        run->Frame(0);

        // Its arm sways from 0 degrees: a quarter second later it has turned 22.5.
        EXPECT_EQ(controller->GetCurrentTime(), 0.0f);
        const float headMiddle = (kHeadNear + kHeadFar) / 2.0f;
        Platform::Image image = DrawUntil([&](const Platform::Image& drawn) { return Shows(drawn, 0, 0, kBodyTexel); });
        EXPECT_TRUE(Shows(image, 0, 0, kBodyTexel)) << "the torso";
        EXPECT_TRUE(Shows(image, 0, headMiddle, kBodyTexel)) << "the head";
        const auto [restX, restY] = ArmPoint(0);
        EXPECT_TRUE(Shows(image, restX, restY, kBodyTexel)) << "the arm at rest";
        EXPECT_FALSE(Shows(image, kWeaponAt, 0, kSwordTexel)) << "nothing in the hand yet";
        GlGolden::ExpectGolden("ArrivedFigure", image);
        for (int i = 0; i < 25; ++i)
            run->Frame(10);
        const auto [swayX, swayY] = ArmPoint(22.5f);
        image = DrawUntil([&](const Platform::Image& drawn) { return Shows(drawn, swayX, swayY, kBodyTexel); });
        EXPECT_TRUE(Shows(image, swayX, swayY, kBodyTexel)) << "the arm has swung";
        EXPECT_FALSE(Shows(image, restX, restY, kBodyTexel)) << "where the arm was";

        // The peer equips the sword: it hangs at the weapon bone.
        run->server.Send(Equip(0, 1));
        ASSERT_TRUE(run->Pump([&] { return render->GetAttachmentSlot(0) != nullptr; }));
        image = DrawUntil([&](const Platform::Image& drawn) { return Shows(drawn, kWeaponAt, 0, kSwordTexel); });
        EXPECT_TRUE(Shows(image, kWeaponAt, 0, kSwordTexel)) << "the sword at R_Weapon";

        // The hood's skin hides the head and draws itself in its place, smaller.
        run->server.Send(Equip(3, 2));
        ASSERT_TRUE(run->Pump([&] { return !Shows(DrawUntil([](const Platform::Image&) { return true; }), 0, headMiddle, kBodyTexel); }));
        image = DrawUntil([&](const Platform::Image& drawn) { return Shows(drawn, 0, headMiddle, kHoodTexel); });
        EXPECT_TRUE(Shows(image, 0, headMiddle, kHoodTexel)) << "the hood";
        EXPECT_FALSE(Shows(image, kHeadHalf - 10, kHeadNear - 10, kBodyTexel)) << "the hidden head around it";
        EXPECT_TRUE(Shows(image, 0, 0, kBodyTexel)) << "the torso still shows";
        EXPECT_TRUE(Shows(image, kWeaponAt, 0, kSwordTexel)) << "the sword still held";

        // A hit by the player stuns it: it flinches, the arm thrown back to -45 degrees.
        Game::HitRecord hit;
        hit.stunDuration = 600;
        hit.seed = 2;
        hit.target = kFigureId;
        hero->GetComponent<Game::Components::ClientActor>("Actor")->hitEvent.Raise(hit, nullptr, nullptr);
        EXPECT_NE(figure->GetComponent<Game::Components::Actor>("Actor")->GetFlags() & Game::Components::Actor::Stunned, 0u);
        const int flinch = controller->GetCurrentAnimation();
        EXPECT_NE(flinch, -1);
        // The change of animation blends over a moment; within the stun the flinch holds.
        for (int i = 0; i < 30; ++i)
            run->Frame(10);
        EXPECT_EQ(controller->GetCurrentAnimation(), flinch);
        const auto [flinchX, flinchY] = ArmPoint(-45);
        image = DrawUntil([&](const Platform::Image& drawn) { return Shows(drawn, flinchX, flinchY, kBodyTexel); });
        EXPECT_TRUE(Shows(image, flinchX, flinchY, kBodyTexel)) << "the arm thrown back";
        EXPECT_FALSE(Shows(image, swayX, swayY, kBodyTexel)) << "no longer swaying";
        GlGolden::ExpectGolden("FlinchingFigure", image);
    }
}
