// An object the instance peer creates, end to end on the GL backend (headless, software
// rasteriser): the in-game state enters the sample area, the peer sends the object's creation
// record, the client world attaches its Render, and the state's scene draws it with its animation.
// Then the peer's Inventories records equip a weapon, which hangs at "R_Weapon", and a hood whose
// skin hides the head; a hit makes it flinch. A monster the pointer moves over is outlined and named
// in the target frame; hits on the player and by it play their reactions. Every mesh, material and
// texture is written by the test; the player has the sample characters' skeleton. Each step is compared with a golden image (a differing one is written beside it as
// <case>-Actual.png) and spot-checked where the geometry puts it.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#include "font_fixture.h"
#include "gl_view.h"
#include "animation/animated_object_register.h"
#include "animation/components/animation_controller.h"
#include "animation/animated_object.h"
#include "animation/effects/client_components.h"
#include "animation/effects/particle_effects.h"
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
#include "client_world/client_world.h"
#include "test_folder.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/renderer_2d.h"
#include "ui/ingame/hud/target_frame.h"
#include "animation/client/animated_render.h"
#include "game/client/client_component_types.h"
#include "platform/input/input_queue.h"
#include "tests/fixtures/data/table_writer.h"
#include "world/components/magic_properties.h"

namespace
{
    constexpr std::uint32_t kViewWidth = 320, kViewHeight = 240;
    constexpr std::uint32_t kBodyTexel = 0xFFE0A040u, kSwordTexel = 0xFF3070E0u, kHoodTexel = 0xFF40C050u;
    // The texture of the impact effect's material.
    constexpr std::uint32_t kImpactTexel = 0xFFFF00FFu;
    // Above the ground (up is -z), so that the terrain never covers the figure.
    constexpr float kLift = -40.0f;
    // The figure, in its own units: a torso square about the root, a head beside it along -y, and
    // an arm on the second bone from the root outwards along x, swaying towards +y; the hood is
    // smaller than the head it hides, and the weapon bone sits along -x.
    constexpr float kTorso = 80.0f, kHeadNear = -110.0f, kHeadFar = -230.0f, kHeadHalf = 50.0f, kHoodHalf = 25.0f;
    constexpr float kArmNear = 80.0f, kArmFar = 260.0f, kArmHalf = 24.0f, kWeaponAt = -200.0f, kSwordHalf = 36.0f;
    constexpr std::uint32_t kFigureId = 4242, kBeastId = 4343;
    constexpr const wchar_t* kPhysicalImpact = L"Metadata/Particles/elemental_damages/default_phy_damage3.pet";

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
            for (const auto& [name, texel] :
                 {std::pair{L"body", kBodyTexel}, std::pair{L"sword", kSwordTexel}, std::pair{L"hood", kHoodTexel}, std::pair{L"impact", kImpactTexel}})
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
        // The impact effect of a physical hit: one plain emitter for two seconds with a material,
        // whose particles stay where they start.
        const std::wstring impact = L"1\r\n{\r\nPointEmitter \"" + files.Path(L"impact.mat") +
                                    L"\" scatter_cone_size 0 particle_duration 3 is_infinite 0 particles_per_second 10 10 10 10 10 10 10 "
                                    L"opacity 1 1 1 1 1 1 1 velocity_along 0 0 0 0 0 0 0 velocity_along_variance 0 velocity_up 0 0 0 0 0 0 0 "
                                    L"velocity_up_variance 0 scale 60 60 60 60 60 60 60 scale_variance 0 rotation_speed 0 0 0 0 0 0 0 rotation_speed_variance 0 "
                                    L"emitter_duration 2 colour ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff\r\n}\r\n";
        return {{t.Layout().Path(), t.Write()}, {kPhysicalImpact, Fixtures::Utf16Text(impact)}};
    }

    // The sample area's data with the figure's, the client object kind and the animated objects'
    // client components installed.
    struct FigureData : RendererTest::GlView, FigureFiles, StatesTest::AreaData
    {
        FigureData() : RendererTest::GlView(kViewWidth, kViewHeight), StatesTest::AreaData(FigureGameData(static_cast<const FigureFiles&>(*this)))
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
            // The player is drawn as the sample content's player type is: its animated object has
            // the AnimatedRender and the skeleton of the sample's characters (no skin: it draws
            // nothing), and particle effects for the impacts of the hits it takes. Its Render shows
            // the hits its actor deals.
            env.AddFile(L"Art/Hero.ao", head + AnimationFixtures::ControllerSection(L"Metadata/Hero.amd"));
            env.AddFile(L"Art/Hero.aoc", head + L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" +
                                             (std::filesystem::path(KESTRUNE_CONTENT_DIR) / "Art/Models/Characters/Str.sk").wstring() +
                                             L"\" }\r\nBoneGroups { }\r\nParticleEffects { }\r\n");
            env.AddType(L"Metadata/WalkingHero", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Hero.ao\" }\n"
                                                 L"Pathfinding { }\nInventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Move\" "
                                                 L"basic_action = \"Interaction\" basic_action = \"Melee\" }\nPlayer { }");
            env.AddType(L"Metadata/WalkingHero", L"Render { }", L"nothing", L"otc");
            Game::GetGameObjectRegister()->Insert(L"Metadata/Figure", L"");
            env.AddType(L"Metadata/Figure", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Figure.ao\" }\n"
                                            L"Pathfinding { }\nInventories { }\nActor { actor = \"Metadata/Figure.act\" team = 2 }\nPlayer { }");
            env.AddType(L"Metadata/Figure", L"Render { }\nTargetable { attackable = true }", L"nothing", L"otc");
            // A monster of the figure's look, named by its type.
            Game::GetGameObjectRegister()->Insert(L"Metadata/Beast", L"");
            env.AddType(L"Metadata/Beast", L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Art/Figure.ao\" }\n"
                                           L"Pathfinding { }\nActor { actor = \"Metadata/Figure.act\" team = 2 }\nObjectMagicProperties { }");
            env.AddType(L"Metadata/Beast", L"Render { display_text = \"Sea Wolf\" }\nTargetable { attackable = true }", L"nothing", L"otc");
        }
        ~FigureData()
        {
            animationClientKind.reset();
            clientKind.reset();
        }

        std::unique_ptr<Game::RegisterClientObjectKind> clientKind;
        std::unique_ptr<Animation::RegisterClientAnimatedObjectKind> animationClientKind;
    };

    // The settings the in-game UI and the state read, registered while a test runs.
    struct RegisteredSettings
    {
        RegisteredSettings() { previous = UI::Controls::InGame::SetInGameSettings(&store); }
        ~RegisteredSettings() { UI::Controls::InGame::SetInGameSettings(previous); }
        UI::Controls::InGame::InGameSettingsStore store;
        UI::Controls::InGame::InGameSettings* previous = nullptr;
    };

    // The UI's screen as the client sets it up before any state exists: the sample content's
    // reference resolution (read from its UI settings at start-up) over the view's back buffer.
    // Without it the UI root's root frame has no size and nothing lies under the mouse.
    struct UiScreen
    {
        UiScreen()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            saved = {r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor};
            std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) = std::tuple{2560u, 1600u, kViewWidth, kViewHeight, 1.0f};
            r.ComputeScale();
        }
        ~UiScreen()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            std::tie(r.referenceWidth, r.referenceHeight, r.backBufferWidth, r.backBufferHeight, r.uiScaleFactor) = saved;
            r.ComputeScale();
        }
        std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, float> saved;
    };

    class ArrivingObjectGlTest : public ::testing::Test, protected UiScreen, protected RegisteredSettings, protected FigureData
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
            Platform::GetCursorState().Forget();
        }

        // The index of an object's Actor among its networked components.
        static std::uint8_t ActorIndex(const Game::GameObject& object)
        {
            for (std::uint32_t i = 0; i < object.GetType().GetNetworkedCount(); ++i)
                if (object.GetNetworkedComponent(i) == object.GetComponent<Game::Components::Actor>("Actor"))
                    return static_cast<std::uint8_t>(i);
            return 0;
        }

        // The peer's Actor change of an attacker carrying one executed action event of a hit on the
        // target (a server sequence number): its flag word, a stun duration when the flags say so,
        // physical damage, and the stun seed.
        void SendHit(const Game::GameObject& attacker, std::uint32_t target, std::uint16_t flags, std::uint16_t stun, std::uint32_t physical,
                     std::uint32_t seed)
        {
            GameTest::Bytes b;
            b.u8(0xF1).u32(attacker.GetId()).u8(ActorIndex(attacker)).le32(1u << 2).u16(1);
            b.u16(0x8001).u8(0).u8(0).u32(target).u16(flags);
            if ((flags & 0x400) != 0)
                b.u16(stun);
            if ((flags & 0x1) != 0)
                b.u32(physical);
            b.u32(seed).u8(1);
            run->server.Send(b.data);
        }

        // Frames of no time until done (the peer's bytes arrive on their own thread), at most ten seconds.
        bool Await(const std::function<bool()>& done)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done() && std::chrono::steady_clock::now() < deadline)
            {
                run->Frame(0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done();
        }

        // The window's mouse-move message for a pixel of the view, through the state.
        void MoveMouse(float x, float y)
        {
            const auto px = static_cast<std::uint32_t>(x) & 0xFFFF, py = static_cast<std::uint32_t>(y) & 0xFFFF;
            run->game->HandleWindowMessage(nullptr, 0x200, 0, static_cast<Platform::LParam>(px | (py << 16)));
        }

        // Enters, and has the peer send the figure a few sub-tiles from the player.
        void EnterWithFigure()
        {
            ASSERT_NO_THROW(hero = &run->Enter());
            // The device's reset, as the client's device listener passes it on: the camera's
            // viewport and the UI root's screen.
            ASSERT_EQ(run->game->OnDeviceReset(*device, {Platform::PixelFormat::X8R8G8B8, kViewWidth, kViewHeight}), Platform::kOk);
            const Utility::Point ground = run->ground;
            run->server.Send(CreationRecord({ground.x + 4, ground.y + 4}));
            ASSERT_TRUE(run->Pump([&] { return run->game->GetCurrentWorld()->GetRegistry().FindEntity(kFigureId) != nullptr; }));
            figure = run->game->GetCurrentWorld()->GetRegistry().FindEntity(kFigureId);
            render = figure->GetComponent<Game::Components::Render>("Render");
            ASSERT_NE(render, nullptr);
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

        // The creation record of the beast: Positioned, Stats (maximum life 100), Life, Animated,
        // Actor (team 2) and ObjectMagicProperties (normal, unidentified, no implicit mods).
        static std::vector<std::uint8_t> BeastRecord(Utility::Point cell)
        {
            GameTest::Bytes b;
            b.u8(0xF0).u32(Game::HashTypePath(L"Metadata/Beast")).u32(kBeastId).u8(0);
            b.i32(cell.x).i32(cell.y).f32(0.0f).le32(0).f32(1.0f);
            b.u16(1).u16(248).i32(100);
            b.u32(0).u32(100).u32(0).u8(0).u32(0).u32(0).u8(0).u32(0).u32(0).u8(0).f32(0.0f).u8(1);
            b.u8(0);
            b.u8(0x80).u8(0).u8(0).u8(0).u8(2);
            b.u8(0).u32(0).u32(0);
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
        Game::GameObject* hero = nullptr;
        Game::GameObject* figure = nullptr;
        Game::Components::Render* render = nullptr;
        std::uint8_t inventoriesIndex = 0;
    };

    TEST_F(ArrivingObjectGlTest, ASentObjectIsDrawnAnimatedDressedByItsInventoriesAndFlinchesWhenHit)
    {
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
        GoldenImage::Expect("ArrivedFigure", image);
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

        // A hit by the player, an executed action event the peer sends, stuns it: it flinches, the
        // arm thrown back to -45 degrees.
        SendHit(*hero, kFigureId, 0x400, 600, 0, 2);
        ASSERT_TRUE(Await([&] { return (figure->GetComponent<Game::Components::Actor>("Actor")->GetFlags() & Game::Components::Actor::Stunned) != 0; }));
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
        GoldenImage::Expect("FlinchingFigure", image);
    }
}

namespace
{
    // The pointer is moved over the figure as the window moves it (a mouse-move message through
    // the state): the frame's hover pass picks it, outlines it and names it in the target frame.
    TEST_F(ArrivingObjectGlTest, APointerMovedOverAMonsterOutlinesItAndNamesItInTheTargetFrame)
    {
        ASSERT_NO_THROW(hero = &run->Enter());
        ASSERT_EQ(run->game->OnDeviceReset(*device, {Platform::PixelFormat::X8R8G8B8, kViewWidth, kViewHeight}), Platform::kOk);
        run->server.Send(BeastRecord({run->ground.x + 4, run->ground.y + 4}));
        ASSERT_TRUE(run->Pump([&] { return run->game->GetCurrentWorld()->GetRegistry().FindEntity(kBeastId) != nullptr; }));
        Game::GameObject* const beast = run->game->GetCurrentWorld()->GetRegistry().FindEntity(kBeastId);
        ASSERT_NE(beast->GetComponent<Game::Components::ClientTargetable>("Targetable"), nullptr);
        render = beast->GetComponent<Game::Components::Render>("Render");
        ASSERT_NE(render, nullptr);
        run->Frame(0);
        const Renderer::Camera& camera = run->game->GetCamera();
        const Renderer::Vector3 over = camera.WorldToScreen({render->selectionCentre[0], render->selectionCentre[1], render->selectionCentre[2]});
        ASSERT_TRUE(over[0] > 0.0f && over[0] < float(kViewWidth) && over[1] > 0.0f && over[1] < float(kViewHeight)) << over[0] << ", " << over[1];
        MoveMouse(over[0], over[1]);
        run->Frame(0);
        ASSERT_EQ(run->game->GetHoveredObject(), beast);
        // Another team at full life: red, 100 / 90 + 0.1 bright.
        EXPECT_TRUE(render->highlighted);
        EXPECT_FLOAT_EQ(render->highlight[0], 0.6f);
        EXPECT_FLOAT_EQ(render->highlight[1], 0.0f);
        EXPECT_NEAR(render->highlight[3], 100.0f / 90.0f + 0.1f, 1e-5f);
        ASSERT_NE(render->GetAnimatedRender(), nullptr);
        EXPECT_TRUE(render->GetAnimatedRender()->Outlined());
        UI::Controls::InGame::InGameUI& ui = *run->game->GetInGameUI();
        EXPECT_TRUE(ui.IsTargetFrameShown());
        EXPECT_EQ(ui.GetTargetFrame()->GetTarget(), beast);
        EXPECT_NE(ui.GetTargetFrame()->GetNameLabel().GetText().find(L"Sea Wolf"), std::wstring::npos) << ui.GetTargetFrame()->GetNameLabel().GetText();

        // Moved off it (to the view's corner, far over the ground), the hover and the outline go.
        MoveMouse(2.0f, 2.0f);
        run->Frame(0);
        EXPECT_EQ(run->game->GetHoveredObject(), nullptr);
        EXPECT_FALSE(render->highlighted);
        EXPECT_FALSE(render->GetAnimatedRender()->Outlined());
        EXPECT_FALSE(ui.IsTargetFrameShown());

        // Back over it; then losing the foreground clears the hover and the outline.
        MoveMouse(over[0], over[1]);
        run->Frame(0);
        ASSERT_EQ(run->game->GetHoveredObject(), beast);
        run->game->HandleWindowMessage(nullptr, 0x1C, 0, 0);
        EXPECT_EQ(run->game->GetHoveredObject(), nullptr);
        EXPECT_FALSE(render->highlighted);
        EXPECT_FALSE(render->GetAnimatedRender()->Outlined());
    }

    // Hits as the peer sends them (an Actor change carrying an executed action event): one on the
    // player plays its reaction, the stun (which ends with its duration, as no animation plays it)
    // and the impact effect at its nearest bone; a critical strike of a player shakes the camera,
    // whether the player takes it or deals it, unless the "Screen Shake" option is off.
    TEST_F(ArrivingObjectGlTest, HitsFromThePeerStunThePlayerAndACriticalShakesTheCameraUnlessTheOptionIsOff)
    {
        EnterWithFigure();
        run->server.Send(BeastRecord({run->ground.x - 4, run->ground.y + 4}));
        ASSERT_TRUE(run->Pump([&] { return run->game->GetCurrentWorld()->GetRegistry().FindEntity(kBeastId) != nullptr; }));
        Game::GameObject& beast = *run->game->GetCurrentWorld()->GetRegistry().FindEntity(kBeastId);
        auto& heroActor = *hero->GetComponent<Game::Components::Actor>("Actor");
        std::size_t received = 0, dealt = 0;
        hero->GetComponent<Game::Components::ClientActor>("Actor")->hitReceivedEvent.SubscribeFunctor([&](const Game::HitRecord&) { ++received; });
        beast.GetComponent<Game::Components::ClientActor>("Actor")->hitReceivedEvent.SubscribeFunctor([&](const Game::HitRecord&) { ++dealt; });
        Animation::AnimatedObject* heroObject = hero->GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject();
        ASSERT_NE(heroObject, nullptr);
        const auto* impacts = heroObject->GetComponent<Animation::Components::ParticleEffects>();
        ASSERT_NE(impacts, nullptr);
        ASSERT_TRUE(impacts->TargetSets().empty());
        const Renderer::Camera& camera = run->game->GetCamera();
        ASSERT_TRUE(camera.Shakes().empty());

        // The figure, a player, strikes the local player critically with a stun: the player is
        // stunned, the physical impact starts at its bone, and the camera of the figure's scene shakes.
        SendHit(*figure, hero->GetId(), 0x1 | 0x20 | 0x400, 500, 30, 2);
        ASSERT_TRUE(Await([&] { return received == 1; }));
        EXPECT_NE(heroActor.GetFlags() & Game::Components::Actor::Stunned, 0u);
        ASSERT_EQ(impacts->TargetSets().size(), 1u) << "the impact effect on the player";
        EXPECT_EQ(impacts->TargetSets().front().set->Effect()->Path(), kPhysicalImpact);
        EXPECT_GE(impacts->TargetSets().front().bone, 0);
        EXPECT_EQ(camera.Shakes().size(), 1u);

        // An event that is no hit (no damage, stun or knockback) shows nothing.
        SendHit(*figure, hero->GetId(), 0x20, 0, 0, 2);
        for (int i = 0; i < 20; ++i)
            run->Frame(0);
        EXPECT_EQ(received, 1u);

        // The player's own critical strike on a monster shakes the camera too: the shake is the
        // attacker's.
        SendHit(*hero, kBeastId, 0x1 | 0x20, 0, 30, 2);
        ASSERT_TRUE(Await([&] { return dealt == 1; }));
        EXPECT_EQ(camera.Shakes().size(), 2u) << "the player dealt a critical strike";
        // Not critical: no shake.
        SendHit(*hero, kBeastId, 0x1, 0, 30, 2);
        ASSERT_TRUE(Await([&] { return dealt == 2; }));
        EXPECT_EQ(camera.Shakes().size(), 2u);

        // The option off: the running shakes stop at the next frame, and the next criticals, taken
        // or dealt, add none.
        store.Set(&UI::Controls::InGame::InGameSettingsStore::Values::screenShake, false, L"screen_shake", L"DISPLAY");
        run->Frame(0);
        EXPECT_TRUE(camera.Shakes().empty());
        SendHit(*figure, hero->GetId(), 0x1 | 0x20, 0, 30, 2);
        ASSERT_TRUE(Await([&] { return received == 2; }));
        SendHit(*hero, kBeastId, 0x1 | 0x20, 0, 30, 2);
        ASSERT_TRUE(Await([&] { return dealt == 3; }));
        EXPECT_TRUE(camera.Shakes().empty());

        // A server that makes the player knock itself back is refused quietly: the session goes on.
        SendHit(*hero, hero->GetId(), 0x800, 0, 0, 2);
        for (int i = 0; i < 20; ++i)
            run->Frame(0);
        EXPECT_EQ(received, 3u) << "the hit came, its knockback was refused";
        EXPECT_NE(run->game->GetCurrentSession(), nullptr);

        // The player's look has no stun animation: the first hit's stun lasts its 500 ms of frames,
        // no less (each frame counts once), and then the player may act again.
        EXPECT_NE(heroActor.GetFlags() & Game::Components::Actor::Stunned, 0u) << "no time has passed yet";
        for (int i = 0; i < 49; ++i)
            run->Frame(10);
        EXPECT_NE(heroActor.GetFlags() & Game::Components::Actor::Stunned, 0u) << "490 ms into a 500 ms stun";
        EXPECT_FALSE(heroActor.IsIdle());
        for (int i = 0; i < 2; ++i)
            run->Frame(10);
        EXPECT_EQ(heroActor.GetFlags() & Game::Components::Actor::Stunned, 0u) << "510 ms";
        EXPECT_TRUE(heroActor.IsIdle());
    }

    // A hit on the player starts its impact effect with the player's look, which has no mesh of its
    // own (so its bounds have no size): the effect's emitter has its draw call in the scene where
    // the bone nearest the hit is, its particle is drawn there in its material's colour, and the
    // set, its draw call and its pixels go once its particles have died.
    TEST_F(ArrivingObjectGlTest, AHitOnThePlayerFilesItsImpactEffectInTheSceneUntilItsParticlesDie)
    {
        ASSERT_NO_THROW(hero = &run->Enter());
        ASSERT_EQ(run->game->OnDeviceReset(*device, {Platform::PixelFormat::X8R8G8B8, kViewWidth, kViewHeight}), Platform::kOk);
        run->server.Send(BeastRecord({run->ground.x - 30, run->ground.y}));
        ASSERT_TRUE(run->Pump([&] { return run->game->GetCurrentWorld()->GetRegistry().FindEntity(kBeastId) != nullptr; }));
        Game::GameObject& beast = *run->game->GetCurrentWorld()->GetRegistry().FindEntity(kBeastId);
        Animation::AnimatedObject* heroObject = hero->GetComponent<Game::Components::Animated>("Animated")->GetAnimatedObject();
        ASSERT_NE(heroObject, nullptr);
        const auto* impacts = heroObject->GetComponent<Animation::Components::ParticleEffects>();
        const auto* heroRender = heroObject->GetComponent<Animation::Components::AnimatedRender>();
        ASSERT_NE(impacts, nullptr);
        ASSERT_NE(heroRender, nullptr);
        ASSERT_TRUE(heroRender->InScene());

        // A physical hit of the beast on the player; a fifth of a second of frames.
        SendHit(beast, hero->GetId(), 0x1, 0, 30, 2);
        ASSERT_TRUE(Await([&] { return !impacts->TargetSets().empty(); }));
        for (int i = 0; i < 10; ++i)
            run->Frame(20);
        ASSERT_EQ(impacts->TargetSets().size(), 1u);
        const Animation::ParticleEmitter& emitter = *impacts->TargetSets().front().set->Emitters().front();
        ASSERT_GT(emitter.LiveCount(), 0u) << "the burst has emitted";
        ASSERT_EQ(heroRender->ParticleSetRecords().size(), 1u);
        ASSERT_EQ(heroRender->ParticleSetRecords().front().drawCalls.size(), 1u) << "the emitter's draw call";
        const Renderer::DrawCall& drawCall = *heroRender->ParticleSetRecords().front().drawCalls.front();
        EXPECT_EQ(drawCall.gridEntry.grid, heroRender->GetGrid()) << "filed in the scene's grid";
        EXPECT_EQ(drawCall.Registrations().size(), 1u) << "the camera sees it";
        EXPECT_EQ(drawCall.DisableCount(), 0);
        Renderer::Vector3 at{};
        for (const Animation::Particle& particle : emitter.Particles())
            if (!particle.free)
                at = particle.position;
        const Renderer::Vector3 screen = run->game->GetCamera().WorldToScreen(at);
        EXPECT_TRUE(screen[0] > 0.0f && screen[0] < float(kViewWidth) && screen[1] > 0.0f && screen[1] < float(kViewHeight)) << screen[0] << ", " << screen[1];

        // On screen: the particle's sprite (60 units from its centre to its edges) in the colour of
        // its material's texture, and nothing of it twice as far out.
        const auto pixelOf = [&](const Renderer::Vector3& world) {
            const Renderer::Vector3 p = run->game->GetCamera().WorldToScreen(world);
            return std::pair{static_cast<std::uint32_t>(std::clamp(p[0], 0.0f, float(kViewWidth - 1))),
                             static_cast<std::uint32_t>(std::clamp(p[1], 0.0f, float(kViewHeight - 1)))};
        };
        const std::pair<std::uint32_t, std::uint32_t> centre = pixelOf(at);
        const auto impactAt = [&](const Platform::Image& drawn, std::pair<std::uint32_t, std::uint32_t> pixel) {
            return GlGolden::Near(drawn.At(pixel.first, pixel.second), kImpactTexel, 24);
        };
        Platform::Image image = DrawUntil([&](const Platform::Image& drawn) { return impactAt(drawn, centre); });
        EXPECT_TRUE(impactAt(image, centre)) << "the impact's particle; found " << std::hex << image.At(centre.first, centre.second);
        for (const Renderer::Vector3& away : {Renderer::Vector3{at[0] + 150.0f, at[1], at[2]}, Renderer::Vector3{at[0], at[1] - 150.0f, at[2]},
                                              Renderer::Vector3{at[0] - 150.0f, at[1], at[2]}})
            EXPECT_FALSE(impactAt(image, pixelOf(away))) << "beside the particle";

        // Its emitter runs two seconds and its particles live three: six seconds on, all is gone.
        for (int i = 0; i < 60; ++i)
            run->Frame(100);
        EXPECT_TRUE(impacts->TargetSets().empty());
        EXPECT_TRUE(heroRender->ParticleSetRecords().empty());
        image = DrawUntil([&](const Platform::Image& drawn) { return !impactAt(drawn, centre); });
        EXPECT_FALSE(impactAt(image, centre)) << "the particle has gone from the screen";
    }
}
