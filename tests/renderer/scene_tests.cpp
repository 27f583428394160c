/*
 * Drives scenes and cameras on a null device with the test lights, draw calls and content, then
 * compares binding ids, content journals, rebuild counts and render queues with exact
 * expectations. Tests that look at shader programs use the scene of a render system built per
 * test, while the others use a bare Scene. Content, cameras, lights and effects are handed over by
 * address, so their lifetime against the scene's matters: several tests take them out again before
 * their locals are destroyed.
 */
#include "scene_test_support.h"

#include "platform/device/null_device.h"
#include "renderer/camera.h"
#include "renderer/render_system.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "renderer/texture_resource.h"
#include "shader_test_support.h"
#include "tests/fixtures/log/captured_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

using namespace Renderer;
using namespace SceneTest;

namespace
{
    // Keeps the binding order and any repeated id, so comparing the result checks order and
    // uniqueness as well as presence.
    std::vector<std::int32_t> Ids(const Scene& scene)
    {
        std::vector<std::int32_t> ids;
        for (const Binding& b : scene.bindings)
            ids.push_back(b.parameterId);
        return ids;
    }

    std::unique_ptr<RenderSystem> MakeRenderSystem()
    {
        // The pack and its reader are static because the library options get only a raw pointer to
        // the reader, and the render system made here outlives this call. Both are built on the
        // first call and shared by the tests; the reader, built last, is destroyed before the
        // pack.
        static auto pack = ShaderTest::MakePack({});
        static auto reader = pack->Open();
        ShaderLibrary::Options options = ShaderTest::WithPack(reader.get());
        return std::make_unique<RenderSystem>(std::make_unique<RenderParts>(), std::make_unique<ShaderLibrary>(std::move(options)));
    }

    // A global effect with one described value and one that no descriptor names.
    class Tint final : public DrawCallEffectList
    {
    public:
        // Kept gives the effect a chain that outlives it. Each Tint adds another chain to that
        // store, and references to earlier ones stay valid because appending to a deque doesn't
        // move its elements.
        Tint() : DrawCallEffectList(Kept("scene_global_tint"))
        {
            // Both values are linked, but only amount has an entry in kTable. The global effect
            // test depends on that difference: one new scene binding, not two.
            LinkBinding(amount);
            LinkBinding(undescribed);
        }
        const EffectParameter* const* ParametersBegin() const override { return std::begin(kTable); }
        const EffectParameter* const* ParametersEnd() const override { return std::end(kTable); }
        EmbeddedGraphicsObject<FloatObject> amount{122, false};
        EmbeddedGraphicsObject<FloatObject> undescribed{121, false};

    private:
        // The cast holds only while this accessor is reached through Tint's own table, where the
        // list passed in is a Tint. Going through a function lets one static descriptor serve
        // every instance.
        static GraphicsObjectProvider& Amount(DrawCallEffectList& e) { return static_cast<Tint&>(e).amount; }
        static inline const FloatEffectParameter kAmount{&Amount, L"Amount", 0, 1};
        static inline const EffectParameter* const kTable[] = {&kAmount};
    };

    // Looking at the target from 500 units south and 700 up, on an 800 x 600 viewport.
    struct LookingDown : Camera
    {
        explicit LookingDown(const Vector3& target) : Camera(target)
        {
            // The height comes first here: with these values the projection test finds the centre
            // of the screen at (400, 300).
            SetViewport(600, 800);
            // The second argument is the eye's offset from the target, so a target of (300, 200,
            // 10) puts the eye at (300, -300, 710). The time step of 0 lets no shake time pass.
            Update(target, {0.0f, -500.0f, 700.0f}, 0.0f);
        }
    };
}

TEST(Scene, BindsItsEnvironmentThenTheRenderSystemsTileMappingAndTheFramesTime)
{
    EXPECT_EQ(Ids(Scene()), (std::vector<std::int32_t>{107, 108, 91, 112, 115, 133, 134, 135, 136}));
    auto rs = MakeRenderSystem();
    // The render system's own binding, 90, comes after the scene's nine, which keep their order.
    EXPECT_EQ(Ids(rs->GetScene()), (std::vector<std::int32_t>{107, 108, 91, 112, 115, 133, 134, 135, 136, 90}));
    rs->SetTime(2.5f);
    // Looked up by id, so the check doesn't depend on the position of the time binding. The cast
    // relies on the object behind id 91 being a FloatObject, and 2.5 is exact in binary, so plain
    // equality is enough.
    const auto time = std::find_if(rs->GetScene().bindings.begin(), rs->GetScene().bindings.end(), [](const Binding& b) { return b.parameterId == 91; });
    EXPECT_EQ(static_cast<const FloatObject*>(time->object)->value, 2.5f);
}

TEST(Scene, CameraExchangeSwapsExactlyTheThreeCameraBindings)
{
    Scene scene;
    const auto base = Ids(scene);
    Camera a({0, 0, 0}), b({1, 1, 0});
    scene.SetCamera(&a);
    // The environment bindings must stay in place with the camera's three behind them, after the
    // first camera and after the exchange alike.
    auto expected = base;
    expected.insert(expected.end(), {83, 95, 103});
    EXPECT_EQ(Ids(scene), expected);
    scene.SetCamera(&b);
    EXPECT_EQ(Ids(scene), expected);
    // The ids are the same for either camera, so the object pointers have to show whose values are
    // bound. The third binding from the end is id 83, which must now point into b, and nothing may
    // still point to a's position.
    EXPECT_EQ(scene.bindings[scene.bindings.size() - 3].object, &b.viewProjection);
    EXPECT_EQ(std::count_if(scene.bindings.begin(), scene.bindings.end(), [&](const Binding& x) { return x.object == &a.position; }), 0);
    // Besides checking removal, this releases b before the locals go: the cameras are declared
    // after the scene and are destroyed first.
    scene.SetCamera(nullptr);
    EXPECT_EQ(Ids(scene), base);
}

// Content, camera and device may arrive in any order: content is attached once all three are
// there, the camera gets its views then, and a loss detaches everything again.
TEST(Scene, ContentCameraAndDeviceInAnyOrder)
{
    const std::array<int, 3> steps = {0, 1, 2};
    // next_permutation reaches all six orders only from the sorted one, and returns false once it
    // wraps round to it. The do loop runs the sorted order itself before the first step.
    auto order = steps;
    do
    {
        Platform::NullDevice device{{800, 600, Platform::PixelFormat::A8R8G8B8, true}};
        TestContent content;
        TestDrawCall box(ErrorFragmentChain());
        // The box surrounds the camera's target, (100, 100, 0), so it is in view as soon as
        // content and camera meet.
        box.gridEntry.bounds = {90, 90, 0, 110, 110, 20};
        content.drawCalls = {&box};
        LookingDown camera({100, 100, 0});
        {
            // The scene has a block of its own so that it is destroyed before the box, content and
            // camera, and the checks after the block can look at what it left behind.
            Scene scene;
            for (const int step : order)
            {
                if (step == 0)
                    scene.SetContent(&content);
                else if (step == 1)
                    scene.SetCamera(&camera);
                else
                    scene.OnDeviceReset(device);
            }
            SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
            EXPECT_EQ(content.journal, (std::vector<std::string>{"create", "attach"}));
            EXPECT_TRUE(camera.HasViews());
            EXPECT_EQ(camera.queue.Items().size(), 1u) << "the camera sees the box at once";
            // Detach must come before release. Taking the box out of the grid is also what empties
            // the camera's queue and the box's registrations.
            scene.OnDeviceLost();
            EXPECT_EQ(content.journal, (std::vector<std::string>{"create", "attach", "detach", "release"}));
            EXPECT_FALSE(camera.HasViews());
            EXPECT_TRUE(camera.queue.Empty());
            EXPECT_TRUE(box.Registrations().empty());
            // Content and camera are not set again: the scene still knows them and a reset alone
            // must bring the box back into the queue.
            scene.OnDeviceReset(device);
            EXPECT_EQ(camera.queue.Items().size(), 1u);
            // Only the camera is taken out. The content stays set, so the checks after the block
            // show that destroying the scene detaches it.
            scene.SetCamera(nullptr);
        }
        EXPECT_TRUE(box.Registrations().empty());
        EXPECT_EQ(box.gridEntry.grid, nullptr);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Scene, EnvironmentTexturesAndFogKeepOneBindingEach)
{
    Scene scene;
    Resource::DeviceResourceManager manager;
    auto diffuse = Resource::Handle<Resource::TextureResource>::Load(L"Art/diffuse_cube.dds", manager);
    auto specular = Resource::Handle<Resource::TextureResource>::Load(L"Art/specular_cube.dds", manager);
    // Reads the scene's bindings afresh on each call, so the same lambda serves before and after
    // every change.
    const auto count = [&](std::int32_t id) { return std::count_if(scene.bindings.begin(), scene.bindings.end(), [&](const Binding& b) { return b.parameterId == id; }); };
    scene.SetEnvironmentTextures(diffuse, specular);
    // Two textures account for three bindings among these ids, and clearing both textures must
    // remove all three.
    EXPECT_EQ(count(105) + count(106) + count(109), 3);
    EXPECT_TRUE(scene.diffuseCubeEnabled.value && scene.specularCubeEnabled.value);
    scene.SetEnvironmentTextures({}, {});
    EXPECT_EQ(count(105) + count(106) + count(109), 0);
    EXPECT_FALSE(scene.diffuseCubeEnabled.value || scene.specularCubeEnabled.value);

    scene.SetFog(10, 20, 0.1f, 0.2f, 0.3f);
    // The second call must overwrite the first call's values and add no bindings. The two
    // distances fill the first two components of fogValues, and the unused components are zero.
    scene.SetFog(30, 40, 0.4f, 0.5f, 0.6f);
    EXPECT_EQ(count(113), 1);
    EXPECT_EQ(count(114), 1);
    EXPECT_EQ(scene.fogValues.value, (std::array<float, 4>{30, 40, 0, 0}));
    EXPECT_EQ(scene.fogColour.value, (std::array<float, 4>{0.4f, 0.5f, 0.6f, 0}));
    scene.ClearFog();
    EXPECT_EQ(count(113) + count(114), 0);
}

TEST(Scene, DirectionalLightRebuildsProgramsOnlyWhenItsChainChanges)
{
    auto rs = MakeRenderSystem();
    Scene& scene = rs->GetScene();
    Platform::NullDevice device{{800, 600, Platform::PixelFormat::A8R8G8B8, true}};
    // Two different lights share one chain, which separates a change of light from a change of
    // chain.
    TestLight first(Light::kDirectional, false, 0, &DirectionalLightChain()), second(Light::kDirectional, false, 0, &DirectionalLightChain());
    TestLight shadowed(Light::kDirectional, true, 0, &ShadowedDirectionalLightChain());

    scene.SetDirectionalLight(&first);
    // The limit is read without going through the scene, so it is state that tests share. It is 3
    // with a directional light and 4 without, and clearing the light below puts it back to 4.
    EXPECT_EQ(MaxLightsPerDrawCall, 3u);
    EXPECT_TRUE(scene.RebuildPending()) << "no content: the rebuild waits";
    EXPECT_EQ(scene.RebuildCount(), 0);
    TestContent content;
    scene.SetContent(&content);
    // No camera is set in this test: content and device are enough for the waiting rebuild to run.
    scene.OnDeviceReset(device);
    EXPECT_EQ(scene.RebuildCount(), 1) << "one rebuild at the attach";
    EXPECT_FALSE(scene.RebuildPending());
    scene.SetDirectionalLight(&second);
    EXPECT_EQ(scene.RebuildCount(), 1) << "same chain";
    scene.SetDirectionalLight(&shadowed);
    EXPECT_EQ(scene.RebuildCount(), 2);
    // Still one global chain: the new light's chain replaces the old one instead of joining it.
    EXPECT_EQ(rs->GetPrograms().GlobalChains().size(), 1u);
    EXPECT_EQ(rs->GetPrograms().GlobalChains()[0].chain, &ShadowedDirectionalLightChain());
    scene.SetDirectionalLight(nullptr);
    EXPECT_EQ(MaxLightsPerDrawCall, 4u);
    EXPECT_TRUE(rs->GetPrograms().GlobalChains().empty());
    scene.SetContent(nullptr);
}

TEST(Scene, AnotherSetOfEnvironmentCubesRebuildsTheProgramsForIt)
{
    // The render system's pack has no fragment files: its programs' compile errors are expected.
    Fixtures::CapturedLog log;
    // Declared before the render system so that it is destroyed after it.
    Platform::NullDevice device{{800, 600, Platform::PixelFormat::A8R8G8B8, true}};
    auto rs = MakeRenderSystem();
    Scene& scene = rs->GetScene();
    ASSERT_EQ(rs->OnDeviceCreated(device), Platform::kOk);
    TestContent content;
    scene.SetContent(&content);
    scene.OnDeviceReset(device);
    ShaderProgramEntry& entry = rs->GetPrograms().GetEntry(FixedChain(), 1);
    ASSERT_TRUE(entry.lit);
    // Goes through the entry at each call because a rebuild may put another program there. The
    // entry itself is held by reference across all the rebuilds below.
    const auto& macros = [&]() -> const ShaderMacros& { return entry.lit->Description().macros; };
    EXPECT_FALSE(macros().contains("DIFFUSE_CUBE_MAPPING") || macros().contains("SPECULAR_CUBE_MAPPING"));

    Resource::DeviceResourceManager manager;
    auto diffuse = Resource::Handle<Resource::TextureResource>::Load(L"Art/diffuse_cube.dds", manager);
    auto otherDiffuse = Resource::Handle<Resource::TextureResource>::Load(L"Art/other_cube.dds", manager);
    auto specular = Resource::Handle<Resource::TextureResource>::Load(L"Art/specular_cube.dds", manager);
    // Later counts are relative to this one, so rebuilds done during the attach don't matter.
    const int before = scene.RebuildCount();
    scene.SetEnvironmentTextures(diffuse, {});
    EXPECT_EQ(scene.RebuildCount(), before + 1);
    EXPECT_TRUE(macros().contains("DIFFUSE_CUBE_MAPPING"));
    EXPECT_FALSE(macros().contains("SPECULAR_CUBE_MAPPING"));
    scene.SetEnvironmentTextures(otherDiffuse, {});
    EXPECT_EQ(scene.RebuildCount(), before + 1) << "another texture for the same cube needs no other program";
    // The diffuse texture changes back and a specular one joins, yet the count rises by only one.
    // What counts is which cubes are set, not which textures fill them.
    scene.SetEnvironmentTextures(diffuse, specular);
    EXPECT_EQ(scene.RebuildCount(), before + 2);
    EXPECT_TRUE(macros().contains("DIFFUSE_CUBE_MAPPING") && macros().contains("SPECULAR_CUBE_MAPPING"));
    scene.SetEnvironmentTextures({}, {});
    EXPECT_EQ(scene.RebuildCount(), before + 3);
    EXPECT_FALSE(macros().contains("DIFFUSE_CUBE_MAPPING") || macros().contains("SPECULAR_CUBE_MAPPING"));

    // Without content the rebuild waits for the attach, which builds for the cubes set meanwhile.
    scene.SetContent(nullptr);
    // Set while there is no content, so the programs are still those built without cubes until the
    // content returns.
    scene.SetEnvironmentTextures({}, specular);
    EXPECT_TRUE(scene.RebuildPending());
    scene.SetContent(&content);
    EXPECT_FALSE(scene.RebuildPending());
    EXPECT_TRUE(macros().contains("SPECULAR_CUBE_MAPPING"));
    scene.SetContent(nullptr);
    rs->OnDeviceDestroyed();
}

TEST(Scene, GlobalEffectsJoinEveryProgramAndTheScenesBindings)
{
    auto rs = MakeRenderSystem();
    Scene& scene = rs->GetScene();
    Tint tint;
    const auto before = scene.bindings.size();
    scene.AddGlobalEffect(tint);
    ASSERT_EQ(scene.bindings.size(), before + 1) << "only what a descriptor names";
    // The binding points into the effect itself, so the effect has to be removed before it is
    // destroyed.
    EXPECT_EQ(scene.bindings.back(), (Binding{122, &tint.amount.object}));
    ASSERT_EQ(rs->GetPrograms().GlobalChains().size(), 1u);
    EXPECT_TRUE(rs->GetPrograms().GlobalChains()[0].conditional);
    EXPECT_TRUE(scene.RebuildPending());
    scene.RemoveGlobalEffect(tint);
    EXPECT_EQ(scene.bindings.size(), before);
    EXPECT_TRUE(rs->GetPrograms().GlobalChains().empty());

    // Once per effect: applied again it is not bound twice, so one removal leaves nothing of it.
    scene.AddGlobalEffect(tint);
    scene.AddGlobalEffect(tint);
    EXPECT_EQ(scene.bindings.size(), before + 1);
    EXPECT_EQ(rs->GetPrograms().GlobalChains().size(), 1u);
    scene.RemoveGlobalEffect(tint);
    // The second removal finds nothing and must leave the other bindings alone.
    scene.RemoveGlobalEffect(tint);
    EXPECT_EQ(scene.bindings.size(), before);
    EXPECT_TRUE(rs->GetPrograms().GlobalChains().empty());
}

TEST(Scene, ShadowSlotsStopAtThreeLocalLightsWithADirectionalLightAndFourWithout)
{
    Scene scene;
    Camera camera({0, 0, 0});
    scene.SetCamera(&camera);
    std::vector<std::unique_ptr<TestLight>> locals;
    // Five casters for four slots, so the last must be left out. They go straight into the
    // camera's list, which tests the slot assignment without grids or views.
    for (int i = 0; i < 5; ++i)
    {
        locals.push_back(std::make_unique<TestLight>(Light::kPoint, true));
        camera.shadowLights.push_back(locals.back().get());
    }
    std::vector<std::pair<Light*, int>> out;
    scene.CollectShadowLights(out);
    ASSERT_EQ(out.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[std::size_t(i)], std::make_pair(static_cast<Light*>(locals[std::size_t(i)].get()), i));

    TestLight quiet(Light::kDirectional, false), casting(Light::kDirectional, true);
    scene.SetDirectionalLight(&quiet);
    // The vector still holds the four earlier entries, so the call must empty it first: appending
    // would give 7, not 3.
    scene.CollectShadowLights(out);
    EXPECT_EQ(out.size(), 3u) << "slot 3 is the directional light's even when it casts none";
    scene.SetDirectionalLight(&casting);
    scene.CollectShadowLights(out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3], std::make_pair(static_cast<Light*>(&casting), 3));
    scene.SetDirectionalLight(nullptr);
    // The lights are destroyed before the camera, so its list must not keep pointers to them.
    camera.shadowLights.clear();
    scene.SetCamera(nullptr);
}

// ------------------------------------------------------------------------------------------
// Cameras

TEST(Camera, ProjectsTheTargetToTheCentreAndPicksAlongTheViewDirection)
{
    const Vector3 target{300, 200, 10};
    LookingDown camera(target);
    const Vector3 centre = camera.WorldToScreen(target);
    EXPECT_NEAR(centre[0], 400.0f, 1e-3f);
    EXPECT_NEAR(centre[1], 300.0f, 1e-3f);
    // The way back from the projection above: the ray through the centre pixel must start at the
    // eye and run along (0, 500, -700) towards the target. For unit vectors a dot product of 1
    // means the same direction.
    const Ray ray = camera.ScreenRay(400, 300);
    const Vector3 eye = camera.Eye();
    EXPECT_NEAR(ray.origin[0], eye[0], 1e-2f);
    EXPECT_NEAR(ray.origin[2], eye[2], 1e-2f);
    const Vector3 toTarget = Normalize({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    const Vector3 direction = Normalize(ray.direction);
    EXPECT_NEAR(Dot(toTarget, direction), 1.0f, 1e-5f);

    const auto before = camera.viewProjection.value;
    // 0 and 800 match the full width of the viewport and must reproduce the matrix, while 200 and
    // 600 must change it.
    camera.SetViewOffset(0.0f, 800.0f);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(camera.viewProjection.value[i], before[i], 1e-6f) << i;
    camera.SetViewOffset(200.0f, 600.0f);
    EXPECT_NE(camera.viewProjection.value, before);

    // Never updated, so eye and target coincide and the view direction has no length. Normalising
    // it without a guard would divide by zero.
    Camera fresh({5, 5, 5});
    for (const float v : fresh.viewProjection.value)
        EXPECT_TRUE(std::isfinite(v)) << "eye on the target keeps the matrices finite";
}

TEST(Camera, ShakesFadeAttenuateAndEnd)
{
    LookingDown camera({0, 0, 0});
    // The second argument is the amplitude and the third the duration, as the checks below show;
    // this shake lasts 1.
    camera.AddShake(10.0f, 4.0f, 1.0f, {0, 0, 1}, 0, 0, true, false);
    ASSERT_EQ(camera.Shakes().size(), 1u);
    camera.Update({0, 0, 0}, {0, -500, 700}, 1.0f);
    camera.Update({0, 0, 0}, {0, -500, 700}, 0.0f);
    EXPECT_TRUE(camera.Shakes().empty()) << "gone in the update in which it reached its duration";

    camera.AddShake(1.0f, 8.0f, 2.0f, {1, 0, 0}, 750, 0, false, false);
    ASSERT_EQ(camera.Shakes().size(), 1u);
    EXPECT_FLOAT_EQ(camera.Shakes()[0].amplitude, 4.0f) << "half at 750 units";
    camera.AddShake(1.0f, 8.0f, 2.0f, {1, 0, 0}, 0, 1000, false, false);
    EXPECT_EQ(camera.Shakes().size(), 1u) << "nothing from 1000 units";
    // Farther away than the shake just dropped, but the last flag turns attenuation off, so it
    // keeps its full amplitude of 8.
    camera.AddShake(1.0f, 8.0f, 2.0f, {1, 0, 0}, 0, 5000, false, true);
    ASSERT_EQ(camera.Shakes().size(), 2u);
    EXPECT_FLOAT_EQ(camera.Shakes()[1].amplitude, 8.0f) << "unattenuated";
    // A duration of 0 adds nothing, and neither does the next call with shakes disabled, so the
    // count stays at 2.
    camera.AddShake(1.0f, 8.0f, 0.0f, {1, 0, 0}, 0, 0, false, true);
    camera.shakeEnabled = false;
    camera.AddShake(1.0f, 8.0f, 2.0f, {1, 0, 0}, 0, 0, false, true);
    EXPECT_EQ(camera.Shakes().size(), 2u);

    // A fading shake at its end contributes nothing.
    LookingDown still({0, 0, 0});
    still.AddShake(3.0f, 5.0f, 0.5f, {0, 0, 1}, 0, 0, true, false);
    // The step equals the duration, so the shake is exactly at its end. The next update, of length
    // 0, runs without it; any remaining displacement would make the two matrices differ.
    still.Update({0, 0, 0}, {0, -500, 700}, 0.5f);
    const auto afterFirst = still.viewProjection.value;
    still.Update({0, 0, 0}, {0, -500, 700}, 0.0f);
    EXPECT_EQ(still.viewProjection.value, afterFirst);
}

TEST(Camera, BoneFollowingCameraNeedsBothComponents)
{
    struct Pose final : BonePoseSource
    {
        Matrix4 CurrentBoneMatrix(int) const override { return Translation(0, 0, 100); }
    } pose;
    struct World final : WorldTransformSource
    {
        Matrix4 WorldTransform() const override { return Translation(10, 20, 0); }
    } world;
    // Returns whatever it was given, so a null pointer stands for a missing component.
    struct Object final : AnimatedObjectComponents
    {
        Object(const BonePoseSource* c, const WorldTransformSource* r) : controller(c), render(r) {}
        const BonePoseSource* controller;
        const WorldTransformSource* render;
        const BonePoseSource* FindClientAnimationController() const override { return controller; }
        const WorldTransformSource* FindAnimatedRender() const override { return render; }
    };
    try
    {
        // The pose is there and the world transform is missing, so the constructor must throw. If
        // it doesn't, FAIL reports that and leaves the test.
        BoneFollowingCamera camera(Object(&pose, nullptr), 0, 800, 600);
        FAIL() << "no AnimatedRender";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "BoneFollowingCamera: animated object doesn't have the required components.");
    }
    // Here the width comes first, unlike in SetViewport. Bone and world translation combine to
    // (10, 20, 100): the checked x comes from the world transform and the checked z from the bone,
    // so losing either one shows.
    BoneFollowingCamera camera(Object(&pose, &world), 3, 800, 600);
    EXPECT_FLOAT_EQ(camera.position.value[0], 10.0f);
    EXPECT_FLOAT_EQ(camera.position.value[2], 100.0f);
    // Same x and z as the camera and 480 units further along y, so it must land in the middle
    // column, 400 of 800.
    const Vector3 ahead = camera.WorldToScreen({10, 500, 100});
    EXPECT_NEAR(ahead[0], 400.0f, 1e-2f) << "looks along the bone's y axis";
}

// The camera's views put what they see into its queue and take it out again; visible shadow
// casters are listed in the order they became visible.
TEST(Camera, ViewsFeedTheQueueAndTheShadowLights)
{
    Platform::NullDevice device{{800, 600, Platform::PixelFormat::A8R8G8B8, true}};
    TestContent content;
    TestDrawCall near(ErrorFragmentChain()), far(ErrorFragmentChain());
    near.gridEntry.bounds = {90, 90, 0, 110, 110, 20};
    far.gridEntry.bounds = {900, 900, 0, 950, 950, 20};
    content.drawCalls = {&near, &far};
    LookingDown camera({100, 100, 0});
    Scene scene;
    scene.SetContent(&content);
    scene.OnDeviceReset(device);
    // Named for the order in which the camera gets to see them, not the order of declaration. The
    // third light casts no shadow and sits between the other two.
    TestLight second(Light::kPoint, true), first(Light::kSpot, true), plain(Light::kPoint, false);
    first.gridEntry.bounds = {100, 100, 0, 101, 101, 1};
    second.gridEntry.bounds = {150, 100, 0, 151, 101, 1};
    plain.gridEntry.bounds = {120, 100, 0, 121, 101, 1};
    scene.AddLight(first);
    scene.AddLight(plain);
    scene.SetCamera(&camera);
    // Added only after the camera is set, so it becomes visible after the first light and must
    // follow it in the shadow list.
    scene.AddLight(second);
    camera.Update({100, 100, 0}, {0, -500, 700}, 0.0f);
    ASSERT_EQ(camera.queue.Items().size(), 1u);
    EXPECT_EQ(camera.queue.Items().begin()->drawCall, &near);
    // All three lights count as visible, but only the two casters enter the shadow list.
    EXPECT_EQ(camera.visibleLights, 3);
    ASSERT_EQ(camera.shadowLights.size(), 2u);
    EXPECT_EQ(camera.shadowLights[0], &first);
    EXPECT_EQ(camera.shadowLights[1], &second);
    // The light's view accepts every cell, so its queue holds both boxes although the camera sees
    // only the near one.
    EXPECT_TRUE(first.view && first.shadowQueue->Items().size() == 2) << "a visible light's own view reaches the draw calls";
    EXPECT_EQ(near.LightCount(), 3u);

    // Moving the target to (900, 900, 0) brings the far box into view and leaves the near box and
    // all the lights behind.
    camera.Update({900, 900, 0}, {0, -500, 700}, 0.0f);
    ASSERT_EQ(camera.queue.Items().size(), 1u);
    EXPECT_EQ(camera.queue.Items().begin()->drawCall, &far);
    EXPECT_TRUE(camera.shadowLights.empty());
    EXPECT_FALSE(first.view) << "a light the camera lost has no view";
    EXPECT_TRUE(first.shadowQueue->Empty());
    // The draw call loses its lights together with their views, although the lights are still in
    // the scene.
    EXPECT_EQ(near.LightCount(), 0u);
    scene.SetCamera(nullptr);
    scene.SetContent(nullptr);
}
