/*
 * Checks that the light records of fixed meshes and skeletons become scene lights, follow their
 * object on each update and can leave the scene again. RecordingMaker takes the place of the
 * renderer's light maker and builds lights that keep the last placement they were given, which the
 * tests read back through LightAt. The installed maker is shared state, so it must be in place
 * before lights are added.
 */
#include "animation/mesh/object_lights.h"
#include "mesh_file_writers.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"
#include "renderer/standard_chains.h"

#include <gtest/gtest.h>

using namespace Animation;
using Renderer::Vector3;

namespace
{
    class PlacedTestLight final : public Renderer::Light
    {
    public:
        // Within the initialiser list the name means the parameter, so the base class does not
        // read the member before it is built.
        explicit PlacedTestLight(const Renderer::PlacedMeshLight& placed)
            : Light(placed.spot ? kSpot : kPoint, placed.shadow, Renderer::PointLightChain()), placed(placed)
        {
        }
        void AttachToGrid(Renderer::SceneGrid&) override {}
        float Influence(const Renderer::BoundingBox&) const override { return 1.0f; }
        Renderer::PlacedMeshLight placed;
        int updates = 0;
    };

    struct RecordingMaker final : Renderer::MeshLightMaker
    {
        // The destructor installs null rather than an earlier maker, so the lives of two of these
        // must not overlap.
        RecordingMaker() { Renderer::SetMeshLightMaker(this); }
        ~RecordingMaker() override { Renderer::SetMeshLightMaker(nullptr); }
        std::unique_ptr<Renderer::Light> Create(const Renderer::PlacedMeshLight& placed) override { return std::make_unique<PlacedTestLight>(placed); }
        void Update(Renderer::Light& light, const Renderer::PlacedMeshLight& placed) override
        {
            // The cast is unchecked and relies on the light having come from Create.
            auto& test = static_cast<PlacedTestLight&>(light);
            test.placed = placed;
            ++test.updates;
        }
    };

    // The index must be below the number of lights, which is why the tests assert the size first.
    const PlacedTestLight& LightAt(const ObjectLights& lights, std::size_t i) { return static_cast<const PlacedTestLight&>(*lights.Lights()[i]); }
}

TEST(ObjectLights, FixedMeshRecordsBecomeSceneLightsWhileInTheScene)
{
    // Declared first and so destroyed last, after the lights it made.
    RecordingMaker maker;
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    Resource::Manager manager;
    MeshFiles::FixedMeshFile file;
    file.triangles = 1;
    file.vertices = 3;
    file.lights = {{0, 0xFF0000, {1, 0, 0}, {0, 1, 0}, 30, 0.2f, 0.4f, 1}, {5, 0x00FF00, {0, 0, 2}, {}, 12, 0, 0, 0}};
    Renderer::FixedMesh mesh(L"lamp.fmt", manager);
    mesh.Load(file.Write(), device);
    Renderer::FixedMesh dark(L"dark.fmt", manager);
    // The writer is reused with its records cleared, giving a mesh that has no lights.
    file.lights.clear();
    dark.Load(file.Write(), device);

    Renderer::Scene scene;
    ObjectLights lights;
    // The dark mesh comes first, so light 0 belongs to mesh 1: pairing lights with meshes by index
    // would show up here.
    const std::vector<const Renderer::FixedMesh*> meshes{&dark, &mesh};
    lights.AddToScene(scene, meshes, Renderer::Translation(100, 0, 0));
    ASSERT_EQ(lights.Lights().size(), 2u);
    EXPECT_EQ(scene.Lights().size(), 2u);
    EXPECT_TRUE(LightAt(lights, 0).placed.spot) << "kind 0 is a spot light in a mesh's records";
    EXPECT_EQ(LightAt(lights, 0).placed.position, (Vector3{101, 0, 0}));
    EXPECT_FALSE(LightAt(lights, 1).placed.spot);
    EXPECT_EQ(LightAt(lights, 1).placed.range, 12.0f);

    // Every frame each light is re-placed from its own record.
    lights.Update(meshes, Renderer::Translation(0, 50, 0));
    // The new transform replaces the old one: (1, 0, 0) moved by (0, 50, 0) gives (1, 50, 0),
    // where adding to the earlier placement would give (101, 50, 0).
    EXPECT_EQ(LightAt(lights, 0).placed.position, (Vector3{1, 50, 0}));
    EXPECT_EQ(LightAt(lights, 1).placed.position, (Vector3{0, 50, 2}));
    // Creation does not count as an update, so one Update call gives exactly 1.
    EXPECT_EQ(LightAt(lights, 1).updates, 1);

    lights.RemoveFromScene();
    EXPECT_TRUE(lights.Lights().empty());
    EXPECT_TRUE(scene.Lights().empty());
    EXPECT_EQ(lights.GetScene(), nullptr);
}

TEST(ObjectLights, SkeletonLightsFollowTheirAnimation)
{
    RecordingMaker maker;
    Resource::Manager manager;
    MeshFiles::Skeleton s;
    s.bones = {{"root", 255, 255, Renderer::Identity()}};
    // Kind 0 is a point light in a skeleton; kind 1 a spot light.
    s.lights = {{"torch", 0, 0x0000FF, {0, 0, 0}, {0, 0, 1}, {40, 0, 0}, 0}, {"beam", 1, 0xFFFFFF, {0, 0, 0}, {1, 0, 0}, {60, 0.1f, 0.3f}, 1}};
    MeshFiles::Track move;
    // Kind 1 makes the target an index into the lights instead of the bones, so this track drives
    // "torch" and "beam" has none.
    move.targetKind = 1;
    move.target = 0;
    // At 10 ticks a second these keys move the light from x = 0 to x = 10 in one second.
    move.translation = {{0, {0, 0, 0}}, {10, {10, 0, 0}}};
    s.animations = {{"sway", 10, 'l', {move}}};
    AnimatedSkeleton skeleton(L"torch.sk", manager, s.Write());
    SkeletonPose pose(skeleton);
    pose.Start(0, 1.0f, false);
    // A step of zero samples the first keys without moving time on.
    pose.Update(0.0);

    Renderer::Scene scene;
    ObjectLights lights;
    lights.AddToScene(scene, pose, Renderer::Translation(0, 0, 5));
    ASSERT_EQ(lights.Lights().size(), 2u);
    EXPECT_FALSE(LightAt(lights, 0).placed.spot);
    EXPECT_EQ(LightAt(lights, 0).placed.range, 40.0f);
    EXPECT_EQ(LightAt(lights, 0).placed.colour, (Vector3{0, 0, 1}));
    EXPECT_TRUE(LightAt(lights, 1).placed.spot);
    EXPECT_EQ(LightAt(lights, 1).placed.outerAngle, 0.3f);
    EXPECT_TRUE(LightAt(lights, 1).placed.shadow);

    // The pose advances before the lights read it. Half a second is tick 5, so the torch is at x =
    // 5, and the object's transform adds z = 5.
    pose.Update(0.5);
    lights.Update(pose, Renderer::Translation(0, 0, 5));
    EXPECT_EQ(LightAt(lights, 0).placed.position, (Vector3{5, 0, 5}));
    // With no track, the beam keeps its file position and only the object's transform moves it.
    EXPECT_EQ(LightAt(lights, 1).placed.position, (Vector3{0, 0, 5}));

    // Without a light maker no light is made.
    Renderer::SetMeshLightMaker(nullptr);
    ObjectLights none;
    none.AddToScene(scene, pose, Renderer::Identity());
    EXPECT_TRUE(none.Lights().empty());
    // The two lights added earlier are still in the scene, and the empty set added none.
    EXPECT_EQ(scene.Lights().size(), 2u);
    Renderer::SetMeshLightMaker(&maker);
}
