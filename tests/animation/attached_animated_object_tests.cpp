/*
 * Checks how objects are attached to the bones of another object, from the type's own list or at
 * run time, and how they leave again. The fixture builds a body whose type already attaches a
 * sword, then sets a listener that logs later attachments and detachments by bone index. Play-once
 * objects finish in their own update but are removed in the body's update, so the tests drive both
 * by hand and in a chosen order.
 */
#include <gtest/gtest.h>

#include "animation/components/attached_animated_object.h"
#include "animation_test_support.h"

namespace
{
    using Animation::Components::AttachedAnimatedObject;
    using AnimationTest::ErrorOf;

    struct Listener : AttachedAnimatedObject::AttachmentListener
    {
        void OnObjectAttached(const AttachedAnimatedObject::Attachment& a) override { log.push_back("attach " + std::to_string(a.boneIndex)); }
        void OnObjectDetached(const AttachedAnimatedObject::Attachment& a) override { log.push_back("detach " + std::to_string(a.boneIndex)); }
        std::vector<std::string> log;
    };

    struct AttachedTest : ::testing::Test
    {
        AttachedTest()
        {
            // Animation 0 plays once for 500 ms and animation 1 loops for 1000 ms; the update
            // steps in the tests below are measured against the 500 ms.
            env.AddFile(L"Metadata/C.amd", L"version 1 2 \"once\" once 500 0 \"idle\" loop 1000 0");
            env.AddTypes(L"Art/Body", L"AttachedAnimatedObject { attached_object = \"3 Art/My Sword.ao\" }", L"");
            env.AddTypes(L"Art/My Sword", L"", L"AnimatedRender { }");
            env.AddTypes(L"Art/Flash", L"AnimationController { metadata = \"Metadata/C.amd\" }", L"");
            // The parent of the types made up for .fmt paths. Its order puts AnimatedRender at
            // index 0 and FixedMesh at index 1, which the fixed mesh test relies on.
            env.AddTypes(L"Metadata/FmtParent", L"", L"AnimatedRender { }\r\nFixedMesh { }\r\n");
            body = std::make_unique<Animation::AnimatedObject>(Animation::GetAnimatedObjectType(L"Art/Body.ao"));
            attached = body->GetComponent<AttachedAnimatedObject>();
            // Set only after the body is built, so the sword attached during construction is not
            // in the log and each test starts with an empty one.
            attached->SetListener(&listener);
        }
        // Declared first and so destroyed last: the body and its attachments must be gone before
        // the installed kinds and files are withdrawn.
        AnimationTest::Environment env;
        std::unique_ptr<Animation::AnimatedObject> body;
        AttachedAnimatedObject* attached = nullptr;
        Listener listener;
    };

    TEST_F(AttachedTest, TheTypeListAttachesAtConstructionKeepingSpacesInThePath)
    {
        ASSERT_EQ(attached->GetAttachments().size(), 1u);
        const auto& record = *attached->GetAttachments()[0];
        EXPECT_EQ(record.object->GetPath(), L"Art/My Sword.ao");
        EXPECT_EQ(record.boneIndex, 3);
        // The index of the AnimatedRender component within the attached object. The sword has it
        // as its only component, hence 0; an object without one, such as Art/Flash, gets -1.
        EXPECT_EQ(record.renderIndex, 0);
        EXPECT_TRUE(record.inheritEffects);
        EXPECT_TRUE(listener.log.empty());
    }

    TEST_F(AttachedTest, FixedMeshPathsAreVirtualOnlyWithTheirExactEnding)
    {
        // No file Art/Rock.ao was added, so the type has to be made up from the .fmt path. The
        // bone index -2 is stored as given, although the type list refuses negative numbers.
        const auto mesh = attached->AttachObjectFromFile(L"Art/Rock.fmt", -2, false, false);
        EXPECT_EQ(mesh->GetPath(), L"Art/Rock.ao");
        EXPECT_EQ(mesh->GetAnimatedObjectType().FindComponent("FixedMesh"), 1);
        EXPECT_EQ(ErrorOf([&] { attached->AttachObjectFromFile(L"Art/Rock.FMT", 1, false, false); }), L"Filename must end with .ao");
        // The refused .FMT path leaves no entry, so the ending is checked before anything is
        // attached.
        EXPECT_EQ(listener.log, (std::vector<std::string>{"attach -2"}));
        EXPECT_EQ(attached->GetAttachments().size(), 2u);
    }

    TEST_F(AttachedTest, AttachTwiceKeepsOneRecordAndCopiesOrReferencesTransforms)
    {
        auto object = Animation::CreateAttachment(Animation::GetAnimatedObjectType(L"Art/Flash.ao"));
        AttachedAnimatedObject::Matrix matrix{};
        matrix[0] = 2.0f;
        // With false as the fourth argument the record points at the caller's matrix, which must
        // then live as long as the attachment or until it is replaced by a copy.
        const auto* first = attached->Attach(object, 1, &matrix, false, false);
        EXPECT_EQ(first->transform, &matrix);
        EXPECT_EQ(first->renderIndex, -1);
        // Attaching the same object again updates its record in place. The listener hears a second
        // attach with the new bone but no detach in between.
        const auto* second = attached->Attach(object, 2, &matrix, true, false);
        EXPECT_EQ(first, second);
        EXPECT_TRUE(second->OwnsTransform());
        // Changing the source shows that the record has a copy of its own: it still holds 2 and
        // not 5.
        matrix[0] = 5.0f;
        EXPECT_EQ((*second->transform)[0], 2.0f);
        EXPECT_EQ(attached->GetAttachments().size(), 2u);
        EXPECT_TRUE(attached->IsAttached(object.get()));
        attached->Detach(object.get());
        EXPECT_FALSE(attached->IsAttached(object.get()));
        // Detaching an object that is not attached does nothing, and the log below shows no second
        // detach entry.
        attached->Detach(object.get());
        EXPECT_EQ(listener.log, (std::vector<std::string>{"attach 1", "attach 2", "detach 2"}));
    }

    TEST_F(AttachedTest, PlayOnceObjectsLeaveAtTheUpdateAfterTheirEnd)
    {
        const auto flash = attached->AttachAndPlay(Animation::GetAnimatedObjectType(L"Art/Flash.ao"), 0, 1.0f);
        // One reference is the test's own and two are held on the body's side, for the attachment
        // and for the wait until the animation ends. Both are released on removal, which brings
        // the count to 1.
        EXPECT_EQ(flash.use_count(), 3);
        flash->Update(0.4f);
        body->Update(0.0f);
        EXPECT_TRUE(attached->IsAttached(flash.get()));
        // 0.4 s and 0.2 s make 600 ms, past the end at 500 ms. The object still stays attached,
        // since the removal waits for the body's own update; that update uses 0 s so that it adds
        // no time.
        flash->Update(0.2f);
        EXPECT_TRUE(attached->IsAttached(flash.get()));
        body->Update(0.0f);
        EXPECT_FALSE(attached->IsAttached(flash.get()));
        EXPECT_EQ(flash.use_count(), 1);
        EXPECT_EQ(listener.log, (std::vector<std::string>{"attach -1", "detach -1"}));
        EXPECT_EQ(ErrorOf([&] { attached->AttachAndPlay(Animation::GetAnimatedObjectType(L"Art/My Sword.ao"), 0, 1.0f); }), L"Animation controller is null");

        // An attached object with the caller's matrix keeps a copy once it is told to leave.
        auto looped = Animation::CreateAttachment(Animation::GetAnimatedObjectType(L"Art/Flash.ao"));
        AttachedAnimatedObject::Matrix matrix{};
        attached->Attach(looped, 4, &matrix, false, true);
        attached->DetachWhenAnimationFinishes(looped);
        // The wait can last longer than the caller's matrix, so from here on the record may not
        // depend on it.
        EXPECT_TRUE(attached->GetAttachments().back()->OwnsTransform());
        // Attach starts nothing by itself, so the animation is played by hand. One second is past
        // its 500 ms and triggers the wait set up above.
        looped->GetComponent<Animation::Components::AnimationController>()->PlayAnimation(0, 1.0f);
        looped->Update(1.0f);
        body->Update(0.0f);
        EXPECT_FALSE(attached->IsAttached(looped.get()));
    }

    TEST_F(AttachedTest, PlayOnceObjectsThatCannotPlayOrOutliveTheOwnerLeaveNothingBehind)
    {
        // An animation that cannot start: the object is not left attached for good.
        EXPECT_EQ(ErrorOf([&] { attached->AttachAndPlay(Animation::GetAnimatedObjectType(L"Art/Flash.ao"), 7, 1.0f); }),
                  L"Trying to play an animation that doesn't exist or otherwise has an invalid index");
        EXPECT_EQ(attached->GetAttachments().size(), 1u) << "only the type's own attachment";
        // The object is attached before it is told to play, so index 7 of a type with two
        // animations has to be undone by a detach, and the listener sees both.
        EXPECT_EQ(listener.log, (std::vector<std::string>{"attach -1", "detach -1"}));

        // Play-once objects kept by someone else outlive the owner; their controllers must not call
        // back into its attachments afterwards (finished, detached early, or still waiting).
        const auto finished = attached->AttachAndPlay(Animation::GetAnimatedObjectType(L"Art/Flash.ao"), 0, 1.0f);
        const auto early = attached->AttachAndPlay(Animation::GetAnimatedObjectType(L"Art/Flash.ao"), 0, 1.0f);
        const auto waiting = attached->AttachAndPlay(Animation::GetAnimatedObjectType(L"Art/Flash.ao"), 0, 1.0f);
        // Finished but not yet removed, as the body has had no update since. With early detached
        // and waiting still playing, this covers the three states in which the body can be
        // destroyed.
        finished->Update(1.0f);
        attached->Detach(early.get());
        EXPECT_EQ(early.use_count(), 1) << "a detached object is no longer waited for";
        body.reset();
        for (const auto& kept : {finished, early, waiting})
        {
            auto* controller = kept->GetComponent<Animation::Components::AnimationController>();
            // Playing again past the end makes each controller report a finish once more, now that
            // the body is gone. The index -1 shows that the end was really reached.
            controller->PlayAnimation(0, 1.0f);
            kept->Update(1.0f);
            EXPECT_EQ(controller->GetCurrentAnimation(), -1);
        }
    }

    TEST(AttachedAnimatedObjectTypeTest, RefusesValuesWithoutABoneNumber)
    {
        Game::ObjectType owner(L"Art/X");
        Animation::Components::AttachedAnimatedObjectType type(owner);
        // An unknown key or a value of the wrong kind is answered with false, whereas a malformed
        // value for the right key throws.
        EXPECT_FALSE(type.SetString("other", L"1 a.ao"));
        EXPECT_FALSE(type.SetInt("attached_object", 1));
        // In order: no number, no path, text before the number, a number beyond 32 bits, and a
        // negative one.
        for (const wchar_t* bad : {L"a.ao", L"1", L"x 1 a.ao", L"99999999999 a.ao", L"-1 a.ao"})
            EXPECT_NE(ErrorOf([&] { type.SetString("attached_object", bad); }), L"") << Utility::ToNarrowString(bad);
        // Blanks between the number and the path are skipped, but those inside the path belong to
        // it.
        EXPECT_TRUE(type.SetString("attached_object", L"12 \tArt/a b.ao"));
        EXPECT_EQ(type.GetAttachedObjects().back().path, L"Art/a b.ao");
        EXPECT_EQ(type.GetAttachedObjects().back().bone, 12u);
    }
}

namespace
{
    // A type that attaches itself, directly or through another, would build objects without end.
    TEST(AttachedAnimatedObjectCycleTest, ATypeAttachingItselfFailsInsteadOfRecursing)
    {
        AnimationTest::Environment env;
        env.AddTypes(L"Art/Self", L"AttachedAnimatedObject { attached_object = \"1 Art/Self.ao\" }", L"");
        env.AddTypes(L"Art/Ping", L"AttachedAnimatedObject { attached_object = \"1 Art/Pong.ao\" }", L"");
        env.AddTypes(L"Art/Pong", L"AttachedAnimatedObject { attached_object = \"1 Art/Ping.ao\" }", L"");
        env.AddTypes(L"Art/Twice", L"AttachedAnimatedObject { attached_object = \"1 Art/Leaf.ao\" attached_object = \"2 Art/Leaf.ao\" }", L"");
        env.AddTypes(L"Art/Leaf", L"", L"");
        for (const wchar_t* path : {L"Art/Self.ao", L"Art/Ping.ao"})
            EXPECT_EQ(AnimationTest::ErrorOf([&] { Animation::AnimatedObject object(Animation::GetAnimatedObjectType(path)); }),
                      L"Error: an object of this type is built again while it is being built")
                << Utility::ToNarrowString(path);
        EXPECT_EQ(AnimationTest::Log().live, 0);
        // The same type twice side by side is no cycle.
        Animation::AnimatedObject twice(Animation::GetAnimatedObjectType(L"Art/Twice.ao"));
        // Each leaf is complete before the next one starts, so a check for types still under
        // construction must let both through. Only nesting counts as a cycle, not repetition.
        EXPECT_EQ(twice.GetComponent<AttachedAnimatedObject>()->GetAttachments().size(), 2u);
    }
}
