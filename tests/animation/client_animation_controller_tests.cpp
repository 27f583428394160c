#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/client/mesh_components.h"
#include "animation_test_support.h"
#include "mesh_file_writers.h"
#include "test_folder.h"
#include "tests/fixtures/log/captured_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using Animation::Components::AnimationController;
using Animation::Components::ClientAnimationController;
using Animation::Components::ClientAnimationControllerType;

namespace
{
    // Two looping animations of one second: bone 1 held at (0, 2, 0), then at (0, 4, 0).
    std::vector<std::uint8_t> Skeleton()
    {
        MeshFiles::Skeleton s;
        // The arm rests at height 1, which neither animation uses, so a height of 2 or 4 can only
        // come from the animation and not from the rest pose.
        s.bones = {{"root", 255, 1, Renderer::Identity()}, {"arm", 255, 255, Renderer::Translation(0, 1, 0)}};
        MeshFiles::Track low, high;
        low.target = high.target = 1;
        low.translation = {{0, {0, 2, 0}}, {10, {0, 2, 0}}};
        high.translation = {{0, {0, 4, 0}}, {10, {0, 4, 0}}};
        s.animations = {{"low", 10, 'l', {low}}, {"high", 10, 'l', {high}}};
        return s.Write();
    }

    struct ClientControllerTest : testing::Test
    {
        ClientControllerTest()
        {
            const auto bytes = Skeleton();
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before a type tries to load it.
            std::ofstream(folder.Path() / "hero.sk", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            skeletonPath = (folder.Path() / "hero.sk").wstring();
            // Needed before the first type is loaded, so that its ClientAnimationController
            // section builds the real component. The environment must already exist, since it owns
            // the registry.
            Animation::Components::InstallClientMeshComponents(env.clientKind->GetRegistry());
            // Names and order match the animations in the skeleton, so index 0 is "low" and index
            // 1 is "high" on both sides.
            env.AddFile(L"Metadata/H.amd", L"version 1 2\r\n\"low\" loop 1000 0\r\n\"high\" loop 1000 0\r\n");
            env.AddTypes(L"Art/H", L"AnimationController { metadata = \"Metadata/H.amd\" }",
                         L"ClientAnimationController { skeleton = \"" + skeletonPath + L"\" }");
        }

        TestFolder folder;
        std::wstring skeletonPath;
        AnimationTest::Environment env;
    };
}

TEST_F(ClientControllerTest, MirrorsTheControllersPlayStateOntoThePose)
{
    Animation::AnimatedObject object(Animation::GetAnimatedObjectType(L"Art/H.ao"));
    auto* controller = object.GetComponent<AnimationController>();
    auto* client = object.GetComponent<ClientAnimationController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetType().GetAnimationControllerIndex(), object.GetAnimatedObjectType().FindComponent("AnimationController"));
    EXPECT_EQ(client->GetPose().SkinConstant().count, 2u);

    controller->PlayAnimation(0, 1.0f);
    object.Update(0.5f);
    Renderer::Matrix4 arm;
    client->GetBoneTransform(1, arm);
    // Element 13 is the y part of the translation. The root is the identity, so the arm's own
    // height of 2 appears unchanged.
    EXPECT_FLOAT_EQ(arm[13], 2.0f);

    // Another animation while one plays: a cross-fade onto the next track, at speed x rate.
    controller->SetRate(0.5f);
    controller->PlayAnimation(1, 2.0f);
    // The fade needs both animations at once, so the new one goes to track 1 while track 0 still
    // plays the old one.
    EXPECT_EQ(client->GetPose().CurrentTrack(), 1);
    EXPECT_EQ(client->GetPose().Mixer().TrackAnimationSet(1), 1);
    // Speed 2 times the rate 0.5 set before gives 1.
    EXPECT_FLOAT_EQ(client->GetPose().Mixer().TrackSpeed(1), 1.0f);
    object.Update(0.05f);
    client->GetBoneTransform(1, arm);
    // Halfway through the fade the two heights count equally: 0.5 * 2 + 0.5 * 4 = 3. After 0.15 s
    // in all the fade is over and only the height 4 is left.
    EXPECT_NEAR(arm[13], 3.0f, 1e-5f);
    object.Update(0.1f);
    client->GetBoneTransform(1, arm);
    EXPECT_NEAR(arm[13], 4.0f, 1e-5f);

    controller->SetCurrentTime(0.25f);
    // The new time reaches the track at once, without an update in between.
    EXPECT_NEAR(client->GetPose().Mixer().TrackPosition(1), 0.25, 1e-6);
}

TEST_F(ClientControllerTest, TheSectionIsWrittenBackAndNeedsASkeleton)
{
    const auto type = Animation::GetAnimatedObjectType(L"Art/H.ao");
    const auto* clientType = type->GetComponentType<ClientAnimationControllerType>();
    ASSERT_NE(clientType, nullptr);
    std::wostringstream text;
    clientType->WriteAsText(text);
    EXPECT_EQ(text.str(), L"ClientAnimationController\r\n{\r\n\tskeleton = \"" + skeletonPath + L"\"\r\n}\r\n");

    env.AddTypes(L"Art/N", L"AnimationController { metadata = \"Metadata/H.amd\" }", L"ClientAnimationController { }");
    // The message is searched for and not compared whole, as the error may carry more text around
    // it.
    EXPECT_NE(AnimationTest::ErrorOf([] { Animation::GetAnimatedObjectType(L"Art/N.ao"); }).find(L"Skeleton file not specified"), std::wstring::npos);
    env.AddTypes(L"Art/M", L"AnimationController { metadata = \"Metadata/H.amd\" }", L"ClientAnimationController { skeleton = \"none.sk\" }");
    EXPECT_NE(AnimationTest::ErrorOf([] { Animation::GetAnimatedObjectType(L"Art/M.ao"); }), L"");
}

TEST_F(ClientControllerTest, AttachmentsOnBonesPastTheSkeletonAreRefused)
{
    // The attached object needs an AnimatedRender, because its transform is what the owner's
    // render sets and the end of the test reads.
    env.AddTypes(L"Art/Prop", L"", L"AnimatedRender { }");
    env.AddTypes(L"Art/Rider",
                 L"AnimationController { metadata = \"Metadata/H.amd\" }\r\n"
                 L"AttachedAnimatedObject { attached_object = \"1 Art/Prop.ao\" attached_object = \"2 Art/Prop.ao\" }",
                 L"AnimatedRender { }\r\nClientAnimationController { skeleton = \"" + skeletonPath + L"\" }");
    // Must exist before the rider is built, since the attachments are made and the warning is
    // logged during construction.
    Fixtures::CapturedLog log;
    Animation::AnimatedObject rider(Animation::GetAnimatedObjectType(L"Art/Rider.ao"));
    const auto& attachments = rider.GetComponent<Animation::Components::AttachedAnimatedObject>()->GetAttachments();
    // With two bones the valid indices are 0 and 1. Bone 1 is the last that is accepted and bone 2
    // the first refused; the refusal drops only that attachment and the object is still built.
    ASSERT_EQ(attachments.size(), 1u);
    EXPECT_EQ(attachments[0]->boneIndex, 1);
    EXPECT_EQ(log.Formatted(), (std::vector<std::wstring>{
                             L"WARN: Attached object Art/Prop.ao of Art/Rider.ao names bone 2, but the skeleton has 2 bones; it is not attached"}));
    EXPECT_EQ(rider.GetComponent<Animation::Components::AttachedAnimatedObject>()->OwnerBoneCount(), 2);
    // The render places what is attached every update from its bone (as the pose stood after the
    // update before: the render comes first in the type).
    rider.GetComponent<AnimationController>()->PlayAnimation(0, 1.0f);
    rider.Update(0.5f);
    // Adds no time. The first update moved the pose after the render had run, so a second one is
    // needed for the render to pass the arm's height of 2 on to the attached object.
    rider.Update(0.0f);
    EXPECT_FLOAT_EQ(attachments[0]->object->GetComponent<Animation::Components::AnimatedRender>()->GetTransform()[13], 2.0f);
}
