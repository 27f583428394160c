/*
 * Feeds effect sections written as text through the type loader, then plays the animation they
 * name on a built object and looks at what comes out: placements in a recording decal target, or
 * shakes on the scene's camera. The fixture supplies files, types and the grid; a type must be
 * registered before it is loaded or made. Events take effect when an update passes their time
 * while the object is in a scene, so the tests put the object in the scene, restart the animation
 * and then update. Text written back from a loaded type is compared character for character.
 */
#include "animation/client/mesh_components.h"
#include "animation/effects/decal_events.h"
#include "animation/effects/screen_shake.h"
#include "renderer/camera.h"
#include "renderer/scene.h"
#include "tests/fixtures/log/captured_log.h"
#include "timeline_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

using Animation::Components::AnimatedRender;
using Animation::Components::AnimationController;

namespace
{
    // Stands in for the receiver of decals that AddToScene takes. It stores a copy of each
    // placement in order of arrival, so a test can read them after the update that laid them.
    class RecordedDecals final : public Animation::DecalTarget
    {
    public:
        void AddDecal(const Animation::DecalPlacement& decal) override { decals.push_back(decal); }
        std::vector<Animation::DecalPlacement> decals;
    };

    struct DecalShakeTest : testing::Test, TimelineTests::Fixture
    {
        // Writes an atlas of two groups, splat and drip, each with four numbers for its part of
        // the texture. The sections below can name just these two, which is why smear is refused.
        DecalShakeTest() { atlas = files.Add(L"blood.atlas", material + L" splat 0 0 0.5 0.5 drip 0.5 0 1 0.5"); }

        // The error of one line of a section, on a fresh type holding only that section.
        std::wstring SectionError(const std::wstring& section, const std::wstring& lines)
        {
            // The counter goes up before the name is built, so the first call registers Bad1 and
            // the next statement loads Art/Bad1.ao. A new name per call keeps one broken section
            // from meeting the type of another.
            AddType(L"Bad" + std::to_wstring(++serial), section + L" {\r\n" + lines + L"\r\n}\r\n");
            return AnimationTest::ErrorOf([&] { Animation::GetAnimatedObjectType(L"Art/Bad" + std::to_wstring(serial) + L".ao"); });
        }

        std::wstring atlas;
        int serial = 0;
        Renderer::Scene scene;
        RecordedDecals decals;
    };
}

TEST_F(DecalShakeTest, DecalSectionErrors)
{
    // The quoted value is left open on purpose: each case appends the rest of the event and the
    // closing quote. After the atlas come group, bone, size and fade-in time, so "splat hand 20"
    // stops one number short.
    const std::wstring good = L"animation = \"attack\"\r\n0.3 = \"" + atlas;
    EXPECT_NE(SectionError(L"DecalEvents", good + L" splat hand 20\"").find(L"Unable to read decal fade in time"), std::wstring::npos);
    EXPECT_NE(SectionError(L"DecalEvents", good + L" splat tail 20 1\"").find(L"Bone name doesn't exist. tail"), std::wstring::npos);
    EXPECT_NE(SectionError(L"DecalEvents", good + L" smear hand 20 1\"").find(L"No decal group named smear"), std::wstring::npos);
    // This case leaves out the animation line that the shared text starts with. An event time
    // belongs to the animation named before it, so a time with none before it is an error.
    EXPECT_NE(SectionError(L"DecalEvents", L"0.3 = \"" + atlas + L" splat hand 20 1\"").find(L"No current animation set"), std::wstring::npos);
    EXPECT_NE(SectionError(L"DecalEvents", L"animation = \"jump\"").find(L"jump animation not found when setting decal."), std::wstring::npos);
}

TEST_F(DecalShakeTest, DecalsLandNearTheBoneOnlyInAScene)
{
    AddType(L"Bleeding", L"DecalEvents {\r\nanimation = \"attack\"\r\n0.3 = \"" + atlas + L" drip hand 20 1.5\"\r\n}\r\n");
    auto object = Make(L"Bleeding");
    auto* controller = object->GetComponent<AnimationController>();
    auto* render = object->GetComponent<AnimatedRender>();
    render->SetTransform(Renderer::Translation(100, 200, 0));
    // Animation 1 is attack, which carries the event. The update of 0.5 runs past its time of 0.3,
    // so the event is reached even here, where nothing can receive a decal.
    controller->PlayAnimation(1, 1.0f);
    object->Update(0.5f);
    EXPECT_TRUE(decals.decals.empty()) << "outside a scene: no decal";

    render->AddToScene(&grid, &scene, &decals);
    // Placement has a random part, so the generator is seeded to make the twenty passes
    // repeatable. Restarting the animation before each update makes the event fire once per pass:
    // 20 passes, 20 decals, with none left over from the pass outside the scene.
    ParticleTests::SeededGenerator seed(4321);
    for (int pass = 0; pass < 20; ++pass)
    {
        controller->PlayAnimation(1, 1.0f);
        object->Update(0.5f);
    }
    ASSERT_EQ(decals.decals.size(), 20u);
    for (const auto& d : decals.decals)
    {
        // The hand is at (0, 0, 10) in the object: (100, 200) on the ground.
        EXPECT_GE(d.x, 100.0f);
        EXPECT_LE(d.x, 110.0f);
        EXPECT_GE(d.y, 200.0f);
        // The bounds allow an offset of 0 to 10 on each axis, added to the bone's ground position
        // and not subtracted from it. With the object at y 200, a decal may lie anywhere from 200
        // to 210.
        EXPECT_LE(d.y, 210.0f);
        EXPECT_EQ(d.size, 20.0f);
        EXPECT_EQ(d.parameter, 1.5f);
        EXPECT_EQ(d.group->name, L"drip");
        EXPECT_FALSE(d.mirrored);
    }
    std::wostringstream out;
    object->GetAnimatedObjectType().GetComponentType<Animation::Components::DecalEventsType>()->WriteAsText(out);
    EXPECT_EQ(out.str(), L"DecalEvents\r\n{\r\n\tanimation = \"attack\"\r\n\t\t0.3 = \"" + atlas + L" drip hand 20 1.5\"\r\n}\r\n");
}

// A derived type may pose with another skeleton than the one its base's sections were read
// against: bone names are found again in the final one, and names it lacks are left out.
TEST_F(DecalShakeTest, BonesAreFoundAgainInTheSkeletonOfADerivedType)
{
    AddType(L"Bleeding", L"DecalEvents {\r\nanimation = \"attack\"\r\n0.3 = \"" + atlas + L" drip hand 20 1.5\"\r\n}\r\n");
    MeshFiles::Skeleton small;
    // Putting spine first moves root from index 0 to 1, where the base has hand. Indices carried
    // over from the base, {1, 0}, would still be in range here but mean root and spine, so a stale
    // index would show as a wrong bone and not as a crash. Attack keeps index 1, so the same play
    // call reaches the event.
    small.bones = {{"spine", 255, 1, Renderer::Identity()}, {"root", 255, 255, Renderer::Translation(0, 0, 5)}};
    small.animations = {{"walk", 10, 'l', {}}, {"attack", 10, 'l', {}}};
    const auto bytes = small.Write();
    const std::wstring smallPath = files.Path(L"small.sk");
    // The stream is a temporary, closed at the end of this statement, so the skeleton is complete
    // on disk before the derived type is loaded.
    std::ofstream(std::string(smallPath.begin(), smallPath.end()), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    env.AddTypes(L"Art/Small", L"", L"ClientAnimationController { skeleton = \"" + smallPath + L"\" }", L"Art/Bleeding");

    Fixtures::CapturedLog log;
    auto object = std::make_unique<Animation::AnimatedObject>(Animation::GetAnimatedObjectType(L"Art/Small.ao"));
    // The group "hand" (hand, root): root is bone 1 now, and there is no hand.
    const auto* groups = object->GetAnimatedObjectType().GetComponentType<Animation::Components::BoneGroupsType>();
    ASSERT_EQ(groups->groups.size(), 1u);
    EXPECT_EQ(groups->groups[0].bones, (std::vector<int>{1}));
    EXPECT_EQ(object->GetComponent<Animation::Components::BoneGroups>()->GetGroupPoints(0), (std::vector<Renderer::Vector3>{{0, 0, 5}}));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.Formatted()[0], L"WARN: Bone group hand of Art/Small leaves out bone hand, which its skeleton " + smallPath + L" does not have");
    EXPECT_EQ(log.Formatted()[1], L"WARN: Decal event of Art/Small at 0.3 s lays no decal: its skeleton has no bone hand");

    // The decal event stays on the timeline and lays nothing.
    auto* render = object->GetComponent<AnimatedRender>();
    render->AddToScene(&grid, &scene, &decals);
    object->GetComponent<AnimationController>()->PlayAnimation(1, 1.0f);
    object->Update(0.5f);
    EXPECT_TRUE(decals.decals.empty());
    // The base, read against its own skeleton, keeps its hand.
    auto base = Make(L"Bleeding");
    EXPECT_EQ(base->GetAnimatedObjectType().GetComponentType<Animation::Components::BoneGroupsType>()->groups[0].bones, (std::vector<int>{1, 0}));
}

TEST_F(DecalShakeTest, ShakeSections)
{
    // The fourth number of a shake is oriented, the fifth fade and the sixth global. The sixth may
    // be left out and then reads as 0, while four numbers are too few.
    const std::wstring head = L"animation = \"attack\"\r\n";
    EXPECT_NE(SectionError(L"ScreenShake", head + L"0.5 = \"10 2 0.5 0\"").find(L"Unable to parse screen shake event"), std::wstring::npos);
    EXPECT_NE(SectionError(L"ScreenShake", L"0.5 = \"10 2 0.5 0 1\"").find(L"No current animation set"), std::wstring::npos);
    EXPECT_NE(SectionError(L"ScreenShake", L"animation = \"jump\"").find(L"jump animation not found when setting screen shake."), std::wstring::npos);

    AddType(L"Quake", L"ScreenShake {\r\n" + head + L"0.5 = \"10 2 0.5 0 1\"\r\n0.6 = \"10 2 0.5 1 0 1\"\r\n}\r\n");
    const auto type = Animation::GetAnimatedObjectType(L"Art/Quake.ao");
    const auto& events = type->GetComponentType<Animation::Components::ScreenShakeType>()->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0]->global) << "five numbers: a local shake";
    EXPECT_TRUE(events[0]->fade);
    EXPECT_TRUE(events[1]->global);
    EXPECT_TRUE(events[1]->oriented);
    std::wostringstream out;
    type->GetComponentType<Animation::Components::ScreenShakeType>()->WriteAsText(out);
    // The writer puts out six numbers even where five were read: "10 2 0.5 0 1" comes back as "10
    // 2 0.5 0 1 0", which loads as the same local shake.
    EXPECT_EQ(out.str(), L"ScreenShake\r\n{\r\n\tanimation = \"attack\"\r\n\t\t0.5 = \"10 2 0.5 0 1 0\"\r\n\t\t0.6 = \"10 2 0.5 1 0 1\"\r\n}\r\n");
}

TEST_F(DecalShakeTest, ShakesReachTheCameraOfTheScene)
{
    AddType(L"Stomp", L"ScreenShake {\r\nanimation = \"attack\"\r\n0.2 = \"10 4 0.5 0 0\"\r\n0.4 = \"10 4 0.5 1 0\"\r\n}\r\n");
    auto object = Make(L"Stomp");
    auto* controller = object->GetComponent<AnimationController>();
    auto* render = object->GetComponent<AnimatedRender>();
    Renderer::Camera camera({0, 0, 0});
    scene.SetCamera(&camera);
    // A quarter turn about z, 750 units from the camera's focus.
    render->SetTransform({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 750, 0, 0, 1});
    // Played before the object enters the scene, although the camera is already set: being in the
    // scene is what counts, not whether a camera exists.
    controller->PlayAnimation(1, 1.0f);
    object->Update(0.5f);
    EXPECT_TRUE(camera.Shakes().empty()) << "an object outside a scene starts no shake";

    render->AddToScene(&grid, &scene, nullptr);
    controller->PlayAnimation(1, 1.0f);
    object->Update(0.5f);
    ASSERT_EQ(camera.Shakes().size(), 2u);
    // Both events are local, having no sixth number, so distance weakens them: the 4 in the text
    // arrives as 2.
    EXPECT_FLOAT_EQ(camera.Shakes()[0].amplitude, 2.0f) << "half strength at 750 units";
    EXPECT_EQ(camera.Shakes()[0].direction, (Renderer::Vector3{0, 0, 1}));
    // The event at 0.4 is oriented. Its base direction (0, -1, 0) times the matrix gives minus the
    // second row, (1, 0, 0). The event at 0.2 is not, and keeps (0, 0, 1) despite the turn.
    EXPECT_NEAR(camera.Shakes()[1].direction[0], 1.0f, 1e-6f) << "(0, -1, 0) turned with the object";
    EXPECT_NEAR(camera.Shakes()[1].direction[1], 0.0f, 1e-6f);

    render->SetTransform(Renderer::Translation(1000, 0, 0));
    controller->PlayAnimation(1, 1.0f);
    object->Update(0.5f);
    EXPECT_EQ(camera.Shakes().size(), 2u) << "1000 units away: dropped";
    // The camera is a local, while the scene belongs to the fixture and lives longer. The object
    // was made before the camera, so it too is destroyed after it, still in the scene; clearing
    // the pointer keeps either from reaching a dead camera.
    scene.SetCamera(nullptr);
}
