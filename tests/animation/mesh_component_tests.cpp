/*
 * Loads object types whose text names mesh, skin and skeleton files, then checks the components
 * built from them. The fixture writes those files, installs the client components and announces a
 * null device to the global resource manager, so meshes are read as soon as a type asks for them.
 * The tests then follow the data from file to type to object: point groups and lights of a fixed
 * mesh, segments and bones of a skinned one, and types made from asset paths. The light maker and
 * the device manager are global, so each test has to undo its setup.
 */
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation_test_support.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "mesh_file_writers.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"
#include "renderer/standard_chains.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Animation::Components;

namespace
{
    class MeshTestLight final : public Renderer::Light
    {
    public:
        MeshTestLight() : Light(kPoint, false, Renderer::PointLightChain()) {}
        void AttachToGrid(Renderer::SceneGrid&) override {}
        float Influence(const Renderer::BoundingBox&) const override { return 1.0f; }
    };

    // Counts updates but not creations, so a test can tell lights that were moved from lights that
    // were made again.
    struct CountingMaker final : Renderer::MeshLightMaker
    {
        std::unique_ptr<Renderer::Light> Create(const Renderer::PlacedMeshLight&) override { return std::make_unique<MeshTestLight>(); }
        void Update(Renderer::Light&, const Renderer::PlacedMeshLight&) override { ++updates; }
        int updates = 0;
    };

    struct MeshComponentTest : testing::Test
    {
        MeshComponentTest()
        {
            InstallClientMeshComponents(env.clientKind->GetRegistry());
            Renderer::SetMeshLightMaker(&maker);
            // The device is announced before a type is loaded, because a mesh asked for without
            // one stays an empty shell.
            Resource::GetDeviceResourceManager().OnDeviceCreated(device);

            MeshFiles::FixedMeshFile ship;
            ship.triangles = 2;
            ship.vertices = 3;
            ship.sections = {{L"hull", L"", 0}};
            ship.groups = {{L"mast", {{1, 2, 3}, {4, 5, 6}}}, {L"bow", {{7, 8, 9}}}};
            ship.lights = {{0, 0xFFFFFF, {1, 0, 0}, {0, 0, 1}, 10, 0.1f, 0.2f, 0}, {1, 0xFF, {0, 1, 0}, {}, 5, 0, 0, 0}};
            files.Add(L"ship.fmt", ship.Write());
            MeshFiles::RawMeshFile raw;
            raw.triangles = 3;
            raw.vertices = 3;
            // Head begins at triangle 0 and body at 1 of 3, so head has one triangle and body two.
            // The unequal sizes let a test tell which of them was drawn.
            raw.segments = {{L"head", 0}, {L"body", 1}};
            files.Add(L"hero.amd", raw.Write());
            files.AddText(L"hero.smd", L"version 4 SkinnedMeshData \"" + files.Path(L"hero.amd") + L"\" Materials 1 \"\" 2");
            MeshFiles::Skeleton skeleton;
            // Root's child is bone 1, which is tip, and tip is moved by (0, 3, 0) from its parent.
            // The index 255 names neither of the two bones.
            skeleton.bones = {{"root", 255, 1, Renderer::Identity()}, {"tip", 255, 255, Renderer::Translation(0, 3, 0)}};
            files.Add(L"hero.sk", skeleton.Write());
            env.AddFile(L"Metadata/H.amd", L"version 1 1\r\n\"idle\" loop 1000 0\r\n");
        }
        // The maker is a member of this fixture, so the global pointer to it has to be cleared
        // before it goes.
        ~MeshComponentTest() override
        {
            Renderer::SetMeshLightMaker(nullptr);
        }
        // Runs after the test body, when its objects are gone, but before the members are
        // destroyed. The device must still exist while resources are collected and told of its
        // end.
        void TearDown() override
        {
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Resource::GetDeviceResourceManager().OnDeviceDestroyed();
        }

        std::wstring Quoted(const std::wstring& name) const { return L"\"" + files.Path(name) + L"\""; }

        MeshTests::Files files;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        CountingMaker maker;
        AnimationTest::Environment env;
    };
}

TEST_F(MeshComponentTest, FixedMeshGroupsAndLights)
{
    // The section declares a group called own although the fixed mesh brings mast and bow; the
    // checks below show which of them count.
    env.AddTypes(L"Art/Ship", L"",
                 L"AnimatedRender { }\r\nFixedMesh { fixed_mesh = " + Quoted(L"ship.fmt") + L" }\r\nBoneGroups { bone_group = \"own false\" }\r\nLights { }");
    Animation::AnimatedObject object(Animation::GetAnimatedObjectType(L"Art/Ship.ao"));
    const auto* groupsType = object.GetAnimatedObjectType().GetComponentType<BoneGroupsType>();
    ASSERT_NE(groupsType, nullptr);
    // A fixed mesh's groups are its point groups, not the section's own.
    EXPECT_EQ(groupsType->FindGroup("bow"), 1);
    EXPECT_EQ(groupsType->FindGroup("own"), -1);
    EXPECT_EQ(groupsType->GetGroupCount(), 2);
    EXPECT_EQ(object.GetComponent<BoneGroups>()->GetGroupPoints(0), (std::vector<Renderer::Vector3>{{1, 2, 3}, {4, 5, 6}}));

    // Hiding changes the first mesh's bit once; the lights stay whatever is shown.
    auto* fixed = object.GetComponent<FixedMesh>();
    EXPECT_TRUE(fixed->SetVisible(false));
    EXPECT_FALSE(fixed->SetVisible(false));
    Renderer::Scene scene;
    auto* lights = object.GetComponent<Lights>();
    lights->AddToScene(scene, Renderer::Translation(5, 0, 0));
    EXPECT_EQ(scene.Lights().size(), 2u);
    lights->Place(Renderer::Translation(6, 0, 0));
    // One update for each of the two lights. The count began at 0, so adding them to the scene
    // made no update and placing them moved the existing lights.
    EXPECT_EQ(maker.updates, 2);
    lights->RemoveFromScene();
    EXPECT_TRUE(scene.Lights().empty());

    std::wostringstream text;
    object.GetAnimatedObjectType().GetComponentType<LightsType>()->WriteAsText(text);
    object.GetAnimatedObjectType().GetComponentType<FixedMeshType>()->WriteAsText(text);
    EXPECT_EQ(text.str(), L"Lights\r\n{\r\n}\r\nFixedMesh\r\n{\r\n\tfixed_mesh = " + Quoted(L"ship.fmt") + L"\r\n}\r\n");
}

TEST_F(MeshComponentTest, SkinnedObjectsSkinsGroupsAndTheirErrors)
{
    env.AddTypes(L"Art/Hero", L"AnimationController { metadata = \"Metadata/H.amd\" }",
                 L"AnimatedRender { }\r\nClientAnimationController { skeleton = " + Quoted(L"hero.sk") + L" }\r\nSkinMesh { skin = " + Quoted(L"hero.smd") +
                     L" }\r\nBoneGroups { bone_group = \"arm true tip root\" }");
    Animation::AnimatedObject object(Animation::GetAnimatedObjectType(L"Art/Hero.ao"));
    // The points are the bones' positions in the order the group lists them: tip at (0, 3, 0)
    // first, then root at the origin.
    EXPECT_EQ(object.GetComponent<BoneGroups>()->GetGroupPoints(0), (std::vector<Renderer::Vector3>{{0, 3, 0}, {0, 0, 0}}));
    EXPECT_EQ(object.GetAnimatedObjectType().GetComponentType<BoneGroupsType>()->FindGroup("arm"), 0);

    auto* skins = object.GetComponent<SkinMesh>();
    ASSERT_EQ(skins->Instances().size(), 1u);
    // What scripts see: the segment names of each mesh and each instance's visibility.
    const auto* names = object.GetAnimatedObjectType().GetComponentType<SkinMeshType>();
    ASSERT_EQ(names->GetMeshCount(), 1u);
    EXPECT_EQ(names->GetSegmentNames(0), (std::vector<std::wstring>{L"head", L"body"}));
    // There is one mesh, so index 1 is out of range and gives an empty list; the visibility query
    // for instance 3 below does the same.
    EXPECT_TRUE(names->GetSegmentNames(1).empty());
    Animation::MeshSegmentVisibility& visibility = *skins;
    // Scripts address an instance by its number through this base, while the overload below finds
    // it by its mesh data. Both must reach the same flags.
    visibility.SetVisibleSegments(0, {false, true});
    EXPECT_EQ(visibility.GetVisibleSegments(0), (std::vector<bool>{false, true}));
    EXPECT_TRUE(visibility.GetVisibleSegments(3).empty());
    const auto data = skins->Instances()[0].Data();
    skins->SetVisibleSegments(data, {true, false});
    // Turns the visibility flags into sections to draw, so it has to follow the change. Only head
    // is shown, which leaves one section of 3 indices for its single triangle.
    skins->BuildSections();
    ASSERT_EQ(skins->Instances()[0].Sections().size(), 1u);
    EXPECT_EQ(skins->Instances()[0].Sections()[0].section.indexCount, 3u);
    skins->AddSkin(data);
    EXPECT_EQ(skins->Instances().size(), 2u);
    EXPECT_EQ(*skins->FindVisibleSegments(data), (std::vector<bool>{true, false})) << "the first instance of the data";
    // Each call takes away one instance, not both that share the data. The third finds none left
    // and must do nothing.
    skins->RemoveSkin(data);
    skins->RemoveSkin(data);
    skins->RemoveSkin(data);
    EXPECT_TRUE(skins->Instances().empty());
    EXPECT_EQ(skins->FindVisibleSegments(data), nullptr);

    std::wostringstream text;
    object.GetAnimatedObjectType().GetComponentType<SkinMeshType>()->WriteAsText(text);
    object.GetAnimatedObjectType().GetComponentType<BoneGroupsType>()->WriteAsText(text);
    // The group's text ends in a space because one is written after each bone name.
    EXPECT_EQ(text.str(), L"SkinMesh\r\n{\r\n\tskin = " + Quoted(L"hero.smd") + L"\r\n}\r\nBoneGroups\r\n{\r\n\tbone_group = \"arm true tip root \"\r\n}\r\n");

    // The skeleton has root and tip but no elbow, so the type itself is refused and no object is
    // ever made.
    env.AddTypes(L"Art/Bad", L"AnimationController { metadata = \"Metadata/H.amd\" }",
                 L"ClientAnimationController { skeleton = " + Quoted(L"hero.sk") + L" }\r\nBoneGroups { bone_group = \"arm true elbow\" }");
    EXPECT_NE(AnimationTest::ErrorOf([] { Animation::GetAnimatedObjectType(L"Art/Bad.ao"); }).find(L"elbow does not exist"), std::wstring::npos);
    // With neither a controller nor a fixed mesh there is nothing to take points from; the message
    // asks for exactly one of the two.
    env.AddTypes(L"Art/None", L"", L"BoneGroups { }");
    EXPECT_NE(AnimationTest::ErrorOf([] { Animation::GetAnimatedObjectType(L"Art/None.ao"); })
                  .find(L"Bone Group component needs client animation controller component xor fixed mesh component"),
              std::wstring::npos);
}

TEST_F(MeshComponentTest, VirtualTypesTakeTheirAssetsFromTheTables)
{
    for (const auto& [path, text] : AnimationFixtures::ParentTypeFiles())
        env.AddFile(path, text);
    // The skeleton, metadata and skin are passed as arguments, and the checks compare the paths of
    // the loaded assets with them.
    const auto skinned = Animation::GetSkinnedMeshObjectType(L"Art/Wolf.ao", files.Path(L"hero.sk"), L"Metadata/H.amd", files.Path(L"hero.smd"));
    ASSERT_NE(skinned->GetComponentType<ClientAnimationControllerType>(), nullptr);
    EXPECT_EQ(skinned->GetComponentType<ClientAnimationControllerType>()->GetSkeleton()->Path(), files.Path(L"hero.sk"));
    ASSERT_EQ(skinned->GetComponentType<SkinMeshType>()->meshes.size(), 1u);
    EXPECT_EQ(skinned->GetComponentType<SkinMeshType>()->meshes[0]->Path(), files.Path(L"hero.smd"));
    const auto fixed = Animation::GetFixedMeshObjectType(L"Art/Ship.ao", files.Path(L"ship.fmt"));
    ASSERT_EQ(fixed->GetComponentType<FixedMeshType>()->meshes.size(), 1u);
    // Two lights show that the mesh was really read, not just named.
    EXPECT_EQ(fixed->GetComponentType<FixedMeshType>()->meshes[0]->Lights().size(), 2u);
}
