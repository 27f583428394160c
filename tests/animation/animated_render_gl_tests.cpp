// An animated object drawn through its AnimatedRender into the render system's scene on the GL
// backend (headless, on the software rasteriser): a two-bone arm skinned from a raw mesh, whose
// second bone turns about z, with a fixed-mesh prop attached to that bone. Every file is written
// by the test: skeleton, skinned-mesh data, raw mesh, fixed mesh, materials and their one-texel
// textures. With reflections off a pixel is its material's texel, so the expected colours and
// where they fall follow from the bone's turn and the camera. Each pose is also compared with a
// golden image; a differing one is written beside it as <case>-Actual.png.

#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation_test_support.h"
#include "gl_golden.h"
#include "gl_view.h"
#include "mesh_file_writers.h"
#include "pack/pack_builder.h"
#include "renderer/camera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

using namespace Animation::Components;

namespace
{
    constexpr std::uint32_t kArmWidth = 200, kArmHeight = 150;
    constexpr std::uint32_t kArmTexel = 0xFFE0A040u, kPropTexel = 0xFF3070E0u;
    // The arm: bone 0 holds x from -60 to 0, bone 1 (jointed at the origin) x from 0 to 60, both 16
    // wide; the prop, a 16-unit square, sits 76 units along bone 1.
    constexpr float kArmLength = 60.0f, kHalfWidth = 8.0f, kPropDistance = 76.0f;

    void Put(MeshFiles::Bytes& out, std::initializer_list<float> values)
    {
        for (float f : values)
            out.F32(f);
    }

    // Corners of an axis-aligned rectangle in the plane z, as two triangles wound clockwise seen
    // from above (the front under counter-clockwise culling).
    std::array<std::array<float, 2>, 4> Corners(float x0, float y0, float x1, float y1)
    {
        return {{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
    }
    constexpr std::uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

    // Format 4 (64 bytes): position, normal, tangent, uv, four bone indices, three weights.
    std::vector<std::uint8_t> ArmVertices()
    {
        MeshFiles::Bytes out;
        for (const auto& [bone, x0, x1] : {std::tuple{0u, -kArmLength, 0.0f}, std::tuple{1u, 0.0f, kArmLength}})
            for (const auto& c : Corners(x0, -kHalfWidth, x1, kHalfWidth))
            {
                Put(out, {c[0], c[1], 0.0f, 0, 0, 1, 1, 0, 0, 1, 0.5f, 0.5f});
                out.U8(bone);
                out.U8(0);
                out.U8(0);
                out.U8(0);
                Put(out, {1, 0, 0});
            }
        return out.data;
    }

    // The fixed vertex (48 bytes): position, normal, tangent, uv.
    std::vector<std::uint8_t> PropVertices()
    {
        MeshFiles::Bytes out;
        for (const auto& c : Corners(-kHalfWidth, -kHalfWidth, kHalfWidth, kHalfWidth))
            Put(out, {c[0], c[1], 1.0f, 0, 0, 1, 1, 0, 0, 1, 0.5f, 0.5f});
        return out.data;
    }

    // Quaternion of a turn about z.
    std::array<float, 4> TurnZ(float degrees)
    {
        const float half = degrees * 3.14159265358979f / 360.0f;
        return {0, 0, std::sin(half), std::cos(half)};
    }

    class ArmContent final : public Renderer::SceneContent
    {
    public:
        std::pair<float, float> Extent() const override { return {1000, 1000}; }
        std::pair<float, float> Origin() const override { return {-500, -500}; }
        float CellSize() const override { return 50; }
        void CreateDeviceResources(Platform::GraphicsDevice&) override {}
        void ReleaseDeviceResources() override {}
        void Attach(Renderer::SceneGrid&, Renderer::SceneGrid&, Renderer::Scene&) override {}
        void Detach(Renderer::SceneGrid&, Renderer::SceneGrid&, Renderer::Scene&) override {}
    };

    struct GlArmScene : RendererTest::GlView
    {
        GlArmScene() : GlView(kArmWidth, kArmHeight)
        {
            camera.SetViewport(kArmHeight, kArmWidth);
            camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
            InstallClientMeshComponents(env.clientKind->GetRegistry());
            WriteFiles();
            rs->GetScene().SetContent(&content);
            rs->GetScene().SetCamera(&camera);
        }
        // The scene lets go of the content and camera before they end with this object.
        ~GlArmScene()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
        }

        std::wstring Path(const std::wstring& name) const { return (folder.Path() / name).wstring(); }
        void WriteBytes(const std::wstring& name, const std::vector<std::uint8_t>& bytes) const
        {
            std::ofstream(folder.Path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }

        void WriteFiles()
        {
            for (const auto& [name, texel] : {std::pair{L"arm", kArmTexel}, std::pair{L"prop", kPropTexel}})
            {
                Platform::Image image;
                image.width = image.height = 1;
                image.pixels = {texel};
                ASSERT_TRUE(Platform::SavePng(Utility::ToNarrowString(Path(std::wstring(name) + L".png")), image));
                WriteBytes(std::wstring(name) + L".mat",
                           Fixtures::Utf16Text(L"Version 3 ColourTexture \"" + Path(std::wstring(name) + L".png") + L"\""));
            }

            MeshFiles::RawMeshFile raw;
            raw.vertexFormat = 4;
            raw.triangles = 4;
            raw.vertices = 8;
            raw.segments = {{L"arm", 0}};
            raw.box = {-kArmLength, -kArmLength, -1, kArmLength, kArmLength, 1};
            for (std::uint16_t quad : {0, 4})
                for (std::uint16_t i : kQuadIndices)
                    raw.indexList.push_back(std::uint16_t(quad + i));
            raw.vertexData = ArmVertices();
            WriteBytes(L"arm.amd", raw.Write());
            WriteBytes(L"arm.smd", Fixtures::Utf16Text(L"version 4 SkinnedMeshData \"" + Path(L"arm.amd") + L"\" Materials 1 \"" + Path(L"arm.mat") + L"\" 1"));

            // Bone 1 turns from 0 to 90 degrees over one second (ten ticks a second).
            MeshFiles::Skeleton skeleton;
            skeleton.bones = {{"upper", 255, 1, Renderer::Identity()}, {"fore", 255, 255, Renderer::Identity()}};
            MeshFiles::Track turn;
            turn.target = 1;
            turn.rotation = {{0, TurnZ(0)}, {10, TurnZ(90)}};
            turn.translation = {{0, {0, 0, 0}}, {10, {0, 0, 0}}};
            skeleton.animations = {{"swing", 10, 'l', {turn}}};
            WriteBytes(L"arm.sk", skeleton.Write());

            MeshFiles::FixedMeshFile prop;
            prop.triangles = 2;
            prop.vertices = 4;
            prop.sections = {{L"square", Path(L"prop.mat"), 0}};
            prop.box = {-kHalfWidth, kHalfWidth, -kHalfWidth, kHalfWidth, 0, 2};
            prop.indexList.assign(std::begin(kQuadIndices), std::end(kQuadIndices));
            prop.vertexData = PropVertices();
            WriteBytes(L"prop.fmt", prop.Write());

            env.AddFile(L"Metadata/Arm.amd", L"version 1 1\r\n\"swing\" loop 1000 0\r\n");
            env.AddTypes(L"Art/Arm", L"AnimationController { metadata = \"Metadata/Arm.amd\" }\r\nAttachedAnimatedObject { }",
                         L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + Path(L"arm.sk") + L"\" }\r\nSkinMesh { skin = \"" +
                             Path(L"arm.smd") + L"\" }");
            env.AddTypes(L"Art/Prop", L"", L"AnimatedRender { }\r\nFixedMesh { fixed_mesh = \"" + Path(L"prop.fmt") + L"\" }");
        }

        // Frames until every draw call is drawn (programs compile in the background).
        Platform::Image Draw(std::uint64_t expectedDraws)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            for (;;)
            {
                // As the client's frame does: the camera's update re-tests the grid's cells, which
                // the objects just filed have widened.
                camera.Update({0, 0, 0}, {0, -300, 400}, 0.0f);
                device->Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0, 1.0f, 0);
                device->BeginScene();
                rs->RenderFrame(0.016f);
                device->EndScene();
                if (rs->FrameDrawCount() >= expectedDraws || std::chrono::steady_clock::now() > until)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            Platform::Image image;
            device->ReadBackBuffer(image);
            return image;
        }

        std::uint32_t At(const Platform::Image& image, float x, float y) const
        {
            const Renderer::Vector3 p = camera.WorldToScreen({x, y, 0.5f});
            return image.At(std::uint32_t(p[0]), std::uint32_t(p[1]));
        }

        Renderer::Camera camera{{0, 0, 0}};
        ArmContent content;
        AnimationTest::Environment env;
    };
}

// Two poses, the second cross-checked against the first: the turned bone's tip shows the arm's
// material where the turn puts it and the background beside it and where it was; the prop follows
// the bone to 76 units along it.
TEST(AnimatedRenderOnGl, ASkinnedArmAndTheFixedPropOnItsBoneFollowTheTurningBone)
{
    GlArmScene s;
    {
        auto arm = Animation::CreateAttachment(Animation::GetAnimatedObjectType(L"Art/Arm.ao"));
        auto prop = Animation::CreateAttachment(Animation::GetAnimatedObjectType(L"Art/Prop.ao"));
        auto* render = arm->GetComponent<AnimatedRender>();
        auto* controller = arm->GetComponent<AnimationController>();
        ASSERT_TRUE(render && controller && arm->GetComponent<AttachedAnimatedObject>());
        const AttachedAnimatedObject::Matrix along{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, kPropDistance, 0, 0, 1};
        arm->GetComponent<AttachedAnimatedObject>()->Attach(prop, 1, &along, true, false);
        render->AddToScene(s.rs->GetScene().DrawCallGrid(), &s.rs->GetScene(), nullptr);
        ASSERT_EQ(render->FirstPassDrawCalls().size(), 1u) << "both of the arm's quads are one section";
        ASSERT_EQ(prop->GetComponent<AnimatedRender>()->FirstPassDrawCalls().size(), 1u);
        controller->PlayAnimation(0, 1.0f);

        struct Pose
        {
            float seconds, degrees;
            const char* golden;
        };
        float now = 0.0f;
        for (const Pose& pose : {Pose{0.0f, 0.0f, "AnimatedArmStraight"}, Pose{0.5f, 45.0f, "AnimatedArmTurned"}})
        {
            SCOPED_TRACE(pose.golden);
            arm->Update(pose.seconds - now);
            now = pose.seconds;
            // The render places its attachments before the skeleton poses: once more to follow.
            arm->Update(0.0f);
            const Platform::Image image = s.Draw(2);
            EXPECT_EQ(s.rs->FrameDrawCount(), 2u);
            const float c = std::cos(pose.degrees * 3.14159265f / 180.0f), sn = std::sin(pose.degrees * 3.14159265f / 180.0f);
            // Along bone 1 at distance d, and off it sideways by o.
            const auto along = [&](float d, float o) { return std::pair{d * c - o * sn, d * sn + o * c}; };
            const auto [tipX, tipY] = along(kArmLength - 3.0f, 0.0f);
            EXPECT_TRUE(GlGolden::Near(s.At(image, tipX, tipY), kArmTexel)) << "the moving bone's tip";
            const auto [besideX, besideY] = along(kArmLength - 3.0f, 20.0f);
            EXPECT_TRUE(GlGolden::Near(s.At(image, besideX, besideY), 0xFF000000u)) << "beside the tip";
            const auto [propX, propY] = along(kPropDistance, 0.0f);
            EXPECT_TRUE(GlGolden::Near(s.At(image, propX, propY), kPropTexel)) << "the prop on bone 1";
            EXPECT_TRUE(GlGolden::Near(s.At(image, -kArmLength + 3.0f, 0.0f), kArmTexel)) << "bone 0 holds still";
            if (pose.degrees != 0.0f)
            {
                EXPECT_TRUE(GlGolden::Near(s.At(image, kArmLength - 3.0f, 0.0f), 0xFF000000u)) << "where the tip was";
                EXPECT_TRUE(GlGolden::Near(s.At(image, kPropDistance, 0.0f), 0xFF000000u)) << "where the prop was";
            }
            GoldenImage::Expect(pose.golden, image);
        }
        render->RemoveFromScene();
    }
}
