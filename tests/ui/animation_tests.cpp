/*
 * Checks keyframe animations, from reading their tracks to playing them on a control. The first
 * test samples tracks directly, without an animator; the others start plays on one shared target
 * frame and step time by hand through the animator's Update. A started play waits as pending until
 * the next update, which applies it and keeps it active until it ends and its callback runs.
 * Progress comes from Update's second argument, the time step, so tests that pass 0 as the first
 * still move forward.
 */
#include "control_screen.h"
#include "ui/controls/animation.h"

#include <cmath>

namespace UI::Controls
{
    namespace
    {
        using Standard::Frame;

        class AnimationTest : public UITest::ScreenTest
        {
        protected:
            // The member initialisers below run before this body, so target already exists here.
            AnimationTest()
            {
                target->SetSizeXY(100, 50);
                target->SetPosition(200, 100);  // centre (250, 125)
            }
            Animator* animator = Add(new Animator());
            Frame* target = Add(new Frame());
        };

        // Scale rises from 0 to 1 over 5 key units, so at x it is x / 5; the other four tracks are
        // empty.
        Animation ScaleOnly() { return Animation({}, {}, {}, {}, {{0.0f, 0.0f}, {5.0f, 1.0f}}); }
    }

    TEST_F(AnimationTest, TracksSampleAtKeysBetweenThemAndOutsideThem)
    {
        const Animation& popIn = GetBannerPopInAnimation();
        EXPECT_EQ(popIn.duration, 5.0f);
        EXPECT_EQ(popIn.length, 5.0f);
        EXPECT_EQ(popIn.elapsed, 0.0f);
        // Keys given out of order are sorted; the late first key is the value before it.
        const Animation late({{0.5f, 0.0f, 0.0f}, {2.0f, 10.0f, 20.0f}}, {{3.0f, 0.2f}, {1.0f, 0.6f}}, {}, {}, {});
        // The duration is the largest key position over the tracks: 3 from opacity, not 2 from
        // position.
        EXPECT_EQ(late.duration, 3.0f);
        struct Case
        {
            const Animation* animation;
            const std::vector<ValueKey>* track;
            float x, expected;
        };
        // Values between keys are linear: 0.8 is half way from 0.6 to 1, giving (0.75 + 1) / 2 =
        // 0.875. The sorted opacity keys of late are (1, 0.6) and (3, 0.2), so x = 2 gives 0.4.
        const Case cases[] = {
            {&popIn, &popIn.opacityKeys, 0.8f, 0.875f},      // between (0.6, 0.75) and (1, 1)
            {&popIn, &popIn.opacityKeys, 1.0005f, 1.0f},     // within 0.001 of a key
            {&popIn, &popIn.opacityKeys, 7.0f, 1.0f},        // after the last key
            {&popIn, &popIn.opacityKeys, -0.1f, 1.0f},       // before the start
            {&popIn, &popIn.brightnessKeys, 0.3f, 1.0f},     // empty track
            {&late, &late.opacityKeys, 0.5f, 0.2f},          // before the first key: the last value
            {&late, &late.opacityKeys, 2.0f, 0.4f},
        };
        for (const Case& c : cases)
            EXPECT_NEAR(c.animation->SampleValue(*c.track, c.x), c.expected, 1e-6f) << "at " << c.x;
        // (1.25 - 0.5) / (2 - 0.5) = 0.5, so half of the (10, 20) offset.
        EXPECT_EQ(late.SamplePosition(1.25f).x, 5.0f);
        EXPECT_EQ(late.SamplePosition(1.25f).y, 10.0f);
        EXPECT_EQ(popIn.SamplePosition(1.0f).x, 0.0f) << "no position keys: no offset";
        const Animation empty;
        EXPECT_EQ(empty.SampleValue(empty.opacityKeys, 0.0f), 1.0f);
    }

    TEST_F(AnimationTest, BannerPopInIsHalfWayAfterFortyTwoMilliseconds)
    {
        int calls = 0;
        target->PlayAnimation(*animator, GetBannerPopInAnimation(), 0.7f, [&] { ++calls; });
        EXPECT_EQ(animator->GetPendingCount(), 1u);
        EXPECT_EQ(target->GetScaleFactor(), 1.0f) << "nothing happens until the animator's update";
        // Two steps reach 0.042 s of a 0.7 s play: 0.042 / 0.7 x 5 = 0.3 on the key axis, where
        // scale and opacity are both 0.5.
        animator->Update(0.021f, 0.021f);
        animator->Update(0.042f, 0.021f);
        EXPECT_NEAR(target->GetScaleFactor(), 0.5f, 1e-5f);
        EXPECT_NEAR(target->GetOpacity(), 0.5f, 1e-5f);
        EXPECT_EQ(target->GetBrightness(), 1.0f);
        // Centred on the anchor in the scaled units: 250 / 0.5 - 50, 125 / 0.5 - 25.
        EXPECT_NEAR(target->GetPosition().x, 450.0f, 0.05f);
        EXPECT_NEAR(target->GetPosition().y, 225.0f, 0.05f);
        // 0.658 s remain, which takes 14 steps; the limit of 20 ends the loop even if the callback
        // never comes.
        for (int i = 0; i < 20 && calls == 0; ++i)
            animator->Update(0.0f, 0.05f);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(target->GetScaleFactor(), 1.0f);
        EXPECT_EQ(target->GetOpacity(), 1.0f);
        EXPECT_EQ(animator->GetActiveCount(), 0u);
        animator->Update(0.0f, 0.05f);
        EXPECT_EQ(calls, 1);
    }

    TEST_F(AnimationTest, ScaleTrackPlayedInSevenTenthsEndsOnTheUpdateThatCompletesIt)
    {
        int calls = 0;
        target->PlayAnimation(*animator, ScaleOnly(), 0.7f, [&] { ++calls; });
        // Half of 0.7 s is x = 2.5, so the scale is 0.5. The second half lands on the end itself,
        // and that update must finish the play.
        animator->Update(0.0f, 0.35f);
        EXPECT_NEAR(target->GetScaleFactor(), 0.5f, 1e-6f);
        EXPECT_EQ(calls, 0);
        animator->Update(0.0f, 0.35f);
        EXPECT_EQ(target->GetScaleFactor(), 1.0f);
        EXPECT_EQ(calls, 1);
        animator->Update(0.0f, 0.35f);
        EXPECT_EQ(calls, 1);
    }

    TEST_F(AnimationTest, ScaleZeroLeavesThePositionFinite)
    {
        // An update of no time samples the pop-in at its start, where the scale is 0.
        target->PlayAnimation(*animator, GetBannerPopInAnimation(), 0.7f, {});
        animator->Update(0.0f, 0.0f);
        EXPECT_EQ(target->GetScaleFactor(), 0.0f);
        // Dividing the centre by a scale of 0 would not give a finite number, so the position must
        // stay as it was.
        EXPECT_EQ(target->GetPosition().x, 200.0f);
        EXPECT_EQ(target->GetPosition().y, 100.0f);
        EXPECT_EQ(target->GetOpacity(), 0.25f);
    }

    TEST_F(AnimationTest, EmptyOrInstantPlaysFinishOnTheirFirstUpdate)
    {
        target->SetOpacity(0.3f);
        int calls = 0;
        target->PlayAnimation(*animator, Animation(), 2.0f, [&] { ++calls; });
        animator->Update(0.0f, 0.01f);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(target->GetOpacity(), 0.3f) << "an empty animation writes nothing";
        EXPECT_EQ(animator->GetActiveCount(), 0u);

        // Even a time step of 0 must take this play to its last key, scale 1.
        target->PlayAnimation(*animator, ScaleOnly(), 0.0f, [&] { ++calls; });
        animator->Update(0.0f, 0.0f);
        EXPECT_EQ(calls, 2) << "a play of length 0 ends at once";
        EXPECT_EQ(target->GetScaleFactor(), 1.0f);
    }

    TEST_F(AnimationTest, AnchoredControlKeepsItsXAndPlaysRunSideBySide)
    {
        target->SetHorizontalAnchor(kAnchorInsideLeft, 30.0f);
        const float anchoredX = target->GetPosition().x;
        const Animation rise({{0.0f, 0.0f, 0.0f}, {1.0f, 40.0f, -40.0f}}, {}, {}, {}, {});
        // Half way, rise alone would offset the target by (20, -20). The horizontal anchor keeps x
        // fixed, and fade, which has no position keys, puts y back to 125 - 25 = 100.
        target->PlayAnimation(*animator, rise, 1.0f, {});
        const Animation fade({}, {{0.0f, 0.0f}, {1.0f, 0.4f}}, {}, {}, {});
        Frame* other = Add(new Frame());
        target->PlayAnimation(*animator, fade, 1.0f, {});
        animator->Update(0.0f, 0.5f);
        EXPECT_EQ(target->GetPosition().x, anchoredX);
        const float anchorY = 100.0f + 25.0f;
        // The later play writes last: opacity from the fade, position back on the anchor.
        EXPECT_NEAR(target->GetOpacity(), 0.2f, 1e-6f);
        EXPECT_NEAR(target->GetPosition().y, anchorY - 25.0f, 1e-4f);
        EXPECT_EQ(animator->GetActiveCount(), 2u);
        EXPECT_EQ(other->GetOpacity(), 1.0f);
    }

    TEST_F(AnimationTest, PlayStartedFromACallbackBeginsAtTheNextUpdate)
    {
        int second = 0;
        // The inner play must not take part in the update that runs this callback: the 0.1 s left
        // over from the 0.2 s step is not passed on to it.
        target->PlayAnimation(*animator, ScaleOnly(), 0.1f, [&] { target->PlayAnimation(*animator, ScaleOnly(), 0.1f, [&] { ++second; }); });
        animator->Update(0.0f, 0.2f);
        EXPECT_EQ(animator->GetActiveCount(), 0u);
        EXPECT_EQ(animator->GetPendingCount(), 1u);
        animator->Update(0.0f, 0.2f);
        EXPECT_EQ(second, 1);
    }
}
