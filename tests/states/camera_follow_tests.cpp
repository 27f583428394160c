// The game camera's follow step: height smoothing, the focus speed limit, the zoom and its offset,
// the wheel and the listener.

#include <gtest/gtest.h>

#include "states/game/camera_follow.h"

namespace
{
    using States::CameraFollow;

    // The height moves by ten times the frame time, at most the whole way: 0.1 s covers all 60
    // units, 1/60 s covers a sixth, 10 units. Up is negative here, so a ground height of 60 gives
    // a focus of -60.
    TEST(CameraFollow, HeightFollowsAtOnceFromATenthOfASecondAndBySixthsAtSixtyFrames)
    {
        CameraFollow fast;
        EXPECT_FLOAT_EQ(fast.Follow(0.0f, 0.0f, 60.0f, 0.1f, false).focus[2], -60.0f);
        CameraFollow slow;
        slow.Follow(0.0f, 0.0f, 60.0f, 1.0f / 60.0f, false);
        EXPECT_FLOAT_EQ(slow.GetSmoothedHeight(), -10.0f);
    }

    TEST(CameraFollow, SmoothingLimitsTheFocusTo2000UnitsPerSecondAlongTheLine)
    {
        CameraFollow camera;
        // The last argument switches the speed limit on: half a second allows 2000 * 0.5 = 1000
        // units, a fifth of the way.
        camera.Follow(3000.0f, 4000.0f, 0.0f, 0.5f, true);
        // 5000 away: 1000 along the line to (3000, 4000).
        EXPECT_NEAR(camera.GetFocus()[0], 600.0f, 1e-3f);
        EXPECT_NEAR(camera.GetFocus()[1], 800.0f, 1e-3f);
        // The camera starts from (600, 800) here, so the target is 100 units away.
        camera.Follow(700.0f, 800.0f, 0.0f, 0.5f, true);
        EXPECT_NEAR(camera.GetFocus()[0], 700.0f, 1e-3f) << "closer than the limit: the focus lands on the target";
        CameraFollow unlimited;
        EXPECT_FLOAT_EQ(unlimited.Follow(3000.0f, 4000.0f, 0.0f, 0.5f, false).focus[0], 3000.0f);
    }

    TEST(CameraFollow, ZoomTakesOneOverOnePointFourSecondsAndClosesTheOffset)
    {
        CameraFollow camera;
        camera.SetZoomTarget(0.0f);
        // A tenth of the full zoom time, so nine frames leave about 0.1 of the zoom.
        const float frame = 1.0f / 1.4f / 10.0f;
        CameraFollow::Step step{};
        for (int i = 0; i < 9; ++i)
            step = camera.Follow(0.0f, 0.0f, 0.0f, frame, false);
        EXPECT_GT(camera.GetZoom(), 0.05f);
        // The slight excess makes up for rounding in the ten summed steps, so the zoom can be
        // compared with exactly zero.
        step = camera.Follow(0.0f, 0.0f, 0.0f, frame * 1.0001f, false);
        EXPECT_EQ(camera.GetZoom(), 0.0f);
        EXPECT_NEAR(step.offset[0], -277.2f, 1e-3f);
        EXPECT_NEAR(step.offset[1], -277.2f, 1e-3f);
        EXPECT_NEAR(step.offset[2], -294.525f, 1e-3f);
        EXPECT_NEAR(step.focus[2], -75.0f, 1e-3f) << "75 units above the ground at the closest zoom";

        CameraFollow far;
        // A new camera rests at zoom 1, where the offset is the plain constant.
        step = far.Follow(0.0f, 0.0f, 0.0f, 0.016f, false);
        EXPECT_EQ(step.offset, CameraFollow::Offset);
        EXPECT_EQ(step.focus[2], 0.0f);
    }

    TEST(CameraFollow, TheWheelZoomsInAFifthPerNotchForwardAndClamps)
    {
        CameraFollow camera;
        // The target starts at 1 and moves by 0.2 a notch: 0.8, then 1.4 held at 1, then -0.8 held
        // at 0.
        camera.Wheel(-1);
        EXPECT_FLOAT_EQ(camera.GetZoomTarget(), 0.8f);
        camera.Wheel(3);
        EXPECT_FLOAT_EQ(camera.GetZoomTarget(), 1.0f);
        camera.Wheel(-9);
        EXPECT_FLOAT_EQ(camera.GetZoomTarget(), 0.0f);
    }

    TEST(CameraFollow, TheSnapCompletesEverythingInOneStep)
    {
        CameraFollow camera;
        camera.SetZoomTarget(0.0f);
        camera.Follow(39000.0f, 0.0f, 30.0f, 20.0f, true);
        EXPECT_FLOAT_EQ(camera.GetSmoothedHeight(), -30.0f);
        EXPECT_FLOAT_EQ(camera.GetFocus()[0], 39000.0f) << "within the 40,000 units twenty seconds allow";
        EXPECT_EQ(camera.GetZoom(), 0.0f);
    }

    TEST(CameraFollow, TheListenerStandsInMetresFourAndAHalfAboveTheGround)
    {
        CameraFollow camera;
        // The first step gives the velocity a previous position: 100 units are 1 m, covered in 0.5
        // s, so 2 m/s.
        camera.Follow(1000.0f, 2000.0f, 100.0f, 0.5f, false);
        const CameraFollow::Step step = camera.Follow(1100.0f, 2000.0f, 100.0f, 0.5f, false);
        EXPECT_FLOAT_EQ(step.listenerPosition[0], 11.0f);
        EXPECT_FLOAT_EQ(step.listenerPosition[1], 20.0f);
        // Upwards is positive for the listener: 100 units of ground are 1 m, plus 4.5.
        EXPECT_FLOAT_EQ(step.listenerPosition[2], 5.5f);
        EXPECT_FLOAT_EQ(step.listenerVelocity[0], 2.0f);
        EXPECT_FLOAT_EQ(step.listenerVelocity[1], 0.0f);
        EXPECT_EQ(camera.GetLastListener(), step.listenerPosition);
        EXPECT_EQ(camera.Follow(1100.0f, 2000.0f, 100.0f, 0.0f, false).listenerVelocity, (States::CameraVector{0.0f, 0.0f, 0.0f}))
            << "a frame of no time has no velocity";
    }
}
