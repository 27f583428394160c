/*
 * Drives an AnimationController through scripted time steps and checks what its listeners hear and
 * what playback state it is left in. The fixture registers a metadata file and an object type in a
 * test environment, builds one object from them and attaches a listener that turns each callback
 * into a line of text. Most tests then play, step, seek or pause the controller and compare the
 * drained log with an exact list, so the order of callbacks is tested as well as their content.
 * The last tests cover how a controller type merges its events and how an object picks its
 * starting animation and time.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>

#include "animation/components/animation_controller.h"
#include "animation_test_support.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace
{
    using Animation::Components::AnimationController;
    using AnimationTest::ErrorOf;

    // Animations: 0 "events" (1 s, once, events at 0, 0.1 and 0.2 s), 1 "loop" (1 s, looping, event
    // at 0.5 s), 2 "empty" (0.3 s, once), 3 "zero" (0 s, looping), 4 "spare" (1 s, once).
    const wchar_t* const ControllerMetadata =
        L"version 1 5\r\n"
        L"\"events\" once 1000 3 \"start\" 0 0 0 0 \"first\" 100 0 0 0 \"second\" 200 0 0 0\r\n"
        L"\"loop\" loop 1000 1 \"mid\" 500 0 0 0\r\n"
        L"\"empty\" once 300 0\r\n"
        L"\"zero\" loop 0 0\r\n"
        L"\"spare\" once 1000 0\r\n";

    // Turns each callback into one string, so that a whole sequence can be compared at once.
    // Floats go through std::to_string, which prints six decimals, so a speed of 2 reads "speed
    // 2.000000".
    struct Recorder : Animation::AnimationListener
    {
        void OnAnimationStarted(const Animation::PlaybackState& state, bool interrupted) override
        {
            log.push_back("start " + std::to_string(state.animation) + (interrupted ? " interrupted" : ""));
        }
        void OnSpeedChanged(const Animation::PlaybackState& state) override { log.push_back("speed " + std::to_string(state.speed)); }
        void OnAnimationSeek(const Animation::PlaybackState& state) override { log.push_back("seek " + std::to_string(state.time)); }
        void OnAnimationEvent(const Animation::AnimationEvent& event) override
        {
            // The cast is unchecked, so a Recorder may only listen to controllers whose events all
            // come from metadata. Adding a CustomEvent to a type used with it would break this
            // line.
            log.push_back("event " + static_cast<const Animation::MetadataEvent&>(event).name);
            // The hook runs after its event is logged, so whatever it triggers, such as starting
            // another animation, appears later in the log.
            if (onEvent)
                onEvent(event);
        }
        void OnAnimationFinished(AnimationController&, int animation) override { log.push_back("finish " + std::to_string(animation)); }
        std::vector<std::string> log;
        std::function<void(const Animation::AnimationEvent&)> onEvent;
    };

    struct ControllerTest : ::testing::Test
    {
        ControllerTest()
        {
            // The metadata file and the type have to be registered before GetAnimatedObjectType
            // looks the type up. AddTypes takes the path without its extension, while the lookup
            // uses "Art/C.ao".
            env.AddFile(L"Metadata/C.amd", ControllerMetadata);
            env.AddTypes(L"Art/C", L"AnimationController { metadata = \"Metadata/C.amd\" }", L"");
            object = std::make_unique<Animation::AnimatedObject>(Animation::GetAnimatedObjectType(L"Art/C.ao"));
            controller = object->GetComponent<AnimationController>();
            controller->AddListener(&recorder);
        }
        // Returns the log and leaves it empty, so each check sees only what happened since the
        // previous Take. Tests also call it bare to drop lines from their setup.
        std::vector<std::string> Take() { return std::exchange(recorder.log, {}); }

        // Declared first so that it is destroyed last and outlives the object built from its
        // files.
        AnimationTest::Environment env;
        std::unique_ptr<Animation::AnimatedObject> object;
        // Borrowed from object, so it dangles as soon as object is reset.
        AnimationController* controller = nullptr;
        Recorder recorder;
    };

    TEST_F(ControllerTest, EventsFireWhenTimePassesThemThenTheEndFinishes)
    {
        controller->PlayAnimation(0, 1.0f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"start 0"}));
        // An event at 0 waits for the first update that moves the time above 0.
        controller->Update(0.0f);
        EXPECT_TRUE(Take().empty());
        controller->Update(0.25f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"event start", "event first", "event second"}));
        // All three events have been passed, so the cursor is one beyond the last of them and the
        // next time to wait for is the end of the animation.
        EXPECT_EQ(controller->GetState().cursor, 3);
        EXPECT_FLOAT_EQ(controller->GetState().nextTime, 1.0f);
        controller->Update(0.7f);
        EXPECT_TRUE(Take().empty());
        // 0.25 + 0.7 = 0.95 was still short of the 1 s length; another 0.1 crosses it.
        controller->Update(0.1f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"finish 0"}));
        EXPECT_EQ(controller->GetCurrentAnimation(), -1);
        EXPECT_EQ(controller->GetSpeed(), 0.0f);
        EXPECT_EQ(controller->GetCurrentAnimationLength(), 0.0f);
        // With nothing playing, neither an update nor a seek reaches the listeners.
        controller->Update(1.0f);
        controller->SetCurrentTime(0.5f);
        EXPECT_TRUE(Take().empty());
    }

    TEST_F(ControllerTest, ALoopFiresEachPassInOneUpdateAndNeverFinishes)
    {
        controller->PlayAnimation(1, 1.0f);
        Take();
        // Passes at 0.5 and 1.5 s; the one at exactly 2.5 s waits for the time to move past it.
        controller->Update(2.5f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"event mid", "event mid"}));
        // 2.5 s less two whole passes leaves 0.5, right on the event, which therefore still waits.
        EXPECT_FLOAT_EQ(controller->GetCurrentTime(), 0.5f);
        controller->Update(0.01f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"event mid"}));
        EXPECT_EQ(controller->GetCurrentAnimation(), 1);
        // A loop of length 0 wraps at most once per update instead of spinning.
        controller->PlayAnimation(3, 1.0f);
        controller->Update(0.5f);
        EXPECT_EQ(controller->GetCurrentAnimation(), 3);
    }

    TEST_F(ControllerTest, HugeStepsWrapInBoundedPassesAndNonFiniteStepsEnd)
    {
        Fixtures::CapturedLog log;
        controller->PlayAnimation(1, 1.0f);
        Take();
        // 100.25 passes: the first passes fire their events one by one, the rest of the step is
        // wrapped at once and the time ends where the passes would have left it.
        controller->Update(100.25f);
        // Running every pass would cross the event 100 times, at 0.5 up to 99.5 s. Nine shows
        // where the event-by-event passes give way to the single wrap, so this number changes if
        // that bound does.
        EXPECT_EQ(Take(), std::vector<std::string>(9, "event mid"));
        EXPECT_FLOAT_EQ(controller->GetCurrentTime(), 0.25f);
        // So large that taking a length off no longer lowers the time.
        controller->Update(1.0e9f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"event mid"}));
        EXPECT_FLOAT_EQ(controller->GetCurrentTime(), 0.0f);
        EXPECT_TRUE(log.lines.empty()) << "finite steps are the loop's own business";

        // A one-shot animation stepped by a rate that is not a number runs to its end.
        controller->PlayAnimation(0, 1.0f);
        controller->SetRate(std::numeric_limits<float>::quiet_NaN());
        // Drops the start line and the speed line that SetRate reports.
        Take();
        controller->Update(0.1f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"event start", "event first", "event second", "finish 0"}));
        EXPECT_EQ(controller->GetCurrentAnimation(), -1);
        // A looping one stepped by an infinite rate stands still.
        controller->SetRate(std::numeric_limits<float>::infinity());
        controller->PlayAnimation(1, 1.0f);
        controller->Update(0.4f);
        controller->Update(0.4f);
        Take();
        EXPECT_EQ(controller->GetCurrentAnimation(), 1);
        EXPECT_FLOAT_EQ(controller->GetCurrentTime(), 0.0f);
        controller->SetRate(1.0f);
        Take();
        // The time stood at 0, so 0.6 crosses the event at 0.5. Had the infinite steps left a
        // non-finite time behind, the event would not fire normally here.
        controller->Update(0.6f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"event mid"})) << "a finite step plays on";
        // Three updates had a non-finite step, one on animation 0 and two on animation 1, yet only
        // the first was logged. The assertion also stops the test before it indexes an empty log.
        ASSERT_EQ(log.lines.size(), 1u) << "one warning per object";
        EXPECT_EQ(log.Formatted()[0].rfind(L"WARN: Animation 0 of Art/C.ao was stepped by ", 0), 0u) << Utility::ToNarrowString(log.Formatted()[0]);
        EXPECT_NE(log.Formatted()[0].find(L"it runs to its end"), std::wstring::npos) << Utility::ToNarrowString(log.Formatted()[0]);
    }

    TEST_F(ControllerTest, AListenerPlayingAnotherAnimationStopsTheDispatch)
    {
        recorder.onEvent = [this](const Animation::AnimationEvent&) {
            recorder.onEvent = nullptr;
            controller->PlayAnimation(2, 1.0f);
        };
        controller->PlayAnimation(0, 1.0f);
        controller->Update(0.25f);
        // The rest of the old animation's events are dropped, although the 0.25 s step would have
        // passed them too. The new animation does not inherit the remainder of the step either, so
        // its time is still 0.
        EXPECT_EQ(Take(), (std::vector<std::string>{"start 0", "event start", "start 2 interrupted"}));
        EXPECT_EQ(controller->GetCurrentTime(), 0.0f);
        // Interrupted only because one was playing: a fresh start after the end is not.
        controller->Update(0.5f);
        controller->PlayAnimation(1, 1.0f);
        controller->PlayAnimation(1, 1.0f, false);
        EXPECT_EQ(Take(), (std::vector<std::string>{"finish 2", "start 1", "start 1 interrupted"}));
    }

    TEST_F(ControllerTest, SeeksRatesSpeedsAndPauses)
    {
        controller->PlayAnimation(0, 2.0f);
        // Seeking moves the cursor without firing what it skips: the event at 0 is passed over
        // silently, and the one at 0.1 becomes the next.
        controller->SetCurrentTime(0.1f);
        EXPECT_EQ(controller->GetState().cursor, 1);
        EXPECT_FLOAT_EQ(controller->GetState().nextTime, 0.1f);
        Take();
        // The event at exactly the seeked time fires on the next update that moves on.
        controller->Update(0.01f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"event first"}));
        // The rate is a separate factor on the step. At rate 0 the time holds at 0.1 + 0.01 * 2 =
        // 0.12 while GetSpeed still reports 2.
        controller->SetRate(0.0f);
        controller->Update(10.0f);
        EXPECT_FLOAT_EQ(controller->GetCurrentTime(), 0.12f);
        EXPECT_EQ(controller->GetSpeed(), 2.0f);
        controller->SetRate(0.5f);
        controller->Pause();
        controller->Update(10.0f);
        controller->Resume();
        EXPECT_EQ(controller->GetSpeed(), 2.0f);
        // Resume brought back speed 2 and the rate is 0.5, so the step is 0.1 * 2 * 0.5 = 0.1 and
        // the time goes from 0.12 to 0.22, past the event at 0.2.
        controller->Update(0.1f);
        EXPECT_FLOAT_EQ(controller->GetCurrentTime(), 0.22f);
        // The four speed lines come from SetRate twice, Pause and Resume. SetRate reports the
        // speed, not the rate, which is why the first two both read 2.
        EXPECT_EQ(Take(), (std::vector<std::string>{"speed 2.000000", "speed 2.000000", "speed 0.000000", "speed 2.000000", "event second"}));
    }

    TEST_F(ControllerTest, BadIndicesAndListenerRemovalDuringDispatch)
    {
        EXPECT_EQ(ErrorOf([&] { controller->PlayAnimation(-1, 1.0f); }), L"Trying to play an animation that doesn't exist or otherwise has an invalid index");
        // An unknown name ends in the same error as a bad index, and neither call changes the
        // state or notifies a listener.
        EXPECT_EQ(ErrorOf([&] { controller->PlayAnimationByName("run", 1.0f); }), L"Trying to play an animation that doesn't exist or otherwise has an invalid index");
        EXPECT_EQ(controller->GetCurrentAnimation(), -1);
        EXPECT_TRUE(Take().empty());
        Recorder second;
        controller->AddListener(&second);
        // The recorder was added first and hears the event first, so second is gone before its
        // turn and must not receive the event being dispatched.
        recorder.onEvent = [&](const Animation::AnimationEvent&) { controller->RemoveListener(&second); };
        controller->PlayAnimationByName("events", 1.0f);
        controller->Update(0.05f);
        EXPECT_EQ(second.log, (std::vector<std::string>{"start 0"}));
        // Already removed by the hook; removing it again has to be harmless.
        controller->RemoveListener(&second);
        controller->RemoveListener(&recorder);
        // This moves the time to 0.15, past the event at 0.1, but no listener is left to record
        // it.
        controller->Update(0.1f);
        EXPECT_EQ(Take(), (std::vector<std::string>{"start 0", "event start"}));
    }

    TEST_F(ControllerTest, AListenerMayDestroyTheObjectFromAnEvent)
    {
        // The controller dies inside its own Update, which must then return without touching its
        // members or sending the remaining events. After this the test may use only object and
        // recorder, since controller dangles.
        recorder.onEvent = [this](const Animation::AnimationEvent&) { object.reset(); };
        controller->PlayAnimation(0, 1.0f);
        controller->Update(0.5f);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(Take(), (std::vector<std::string>{"start 0", "event start"}));
    }

    // A frame that steps the clock quietly when it can, and updates otherwise, leaves the controller
    // and its listeners exactly as updating every frame does: same times to the bit, same events.
    TEST_F(ControllerTest, AQuietStepIsAnUpdateThatPassesNothing)
    {
        // One playback script: what to start, with -1 for nothing, the two factors on the step,
        // and the time steps to feed in one at a time.
        struct Case
        {
            int animation;
            float speed;
            float rate;
            std::vector<float> steps;
        };
        Fixtures::CapturedLog log;
        const float inf = std::numeric_limits<float>::infinity();
        // The scripts run on past the end on purpose, so idle steps are compared too. In the
        // third, time advances 1.7 * 0.6 = 1.02 times as fast as the clock, so the 0.3 s animation
        // ends on the 18th of its 40 frames.
        const std::vector<Case> cases{
            // Events at 0, 0.1 and 0.2 s, one landed on exactly, then the end.
            {0, 1.0f, 1.0f, {0.0f, 0.05f, 0.05f, 0.05f, 0.05f, 0.3f, 0.3f, 0.3f, 0.05f, 0.2f}},
            // Sixtieths of a second add up with rounding: the end falls where their sum passes 1.
            {0, 1.0f, 1.0f, std::vector<float>(64, 1.0f / 60.0f)},
            {2, 1.7f, 0.6f, std::vector<float>(40, 1.0f / 60.0f)},
            // A loop wraps through its event; a step of many passes.
            {1, 1.0f, 1.0f, {0.3f, 0.3f, 0.3f, 0.3f, 7.25f, 0.1f}},
            // Paused, then an infinite step runs a one-shot animation to its end.
            {4, 0.0f, 1.0f, {0.5f, 0.5f}},
            {4, 1.0f, 1.0f, {0.5f, inf, 0.5f}},
            // Nothing playing.
            {-1, 1.0f, 1.0f, {0.5f}},
        };
        // The clock is all this object does each frame; another component with frame work is not.
        EXPECT_EQ(object->GetClockOnly(), controller);
        // The extra component in the last argument gives the object work beyond its clock, so
        // GetClockOnly has to return null for it.
        env.AddTypes(L"Art/Busy", L"AnimationController { metadata = \"Metadata/C.amd\" }", L"BoneGroups { }");
        const Animation::AnimatedObject busy(Animation::GetAnimatedObjectType(L"Art/Busy.ao"));
        EXPECT_TRUE(busy.HasFrameWork());
        EXPECT_EQ(busy.GetClockOnly(), nullptr);

        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.animation);
            // Built from the same type, so both controllers share the same animations and events
            // and differ only in how they are stepped.
            auto stepped = std::make_unique<Animation::AnimatedObject>(object->GetTypeHandle());
            AnimationController& reference = *stepped->GetComponent<AnimationController>();
            Recorder referenceLog;
            reference.AddListener(&referenceLog);
            for (AnimationController* each : {controller, &reference})
            {
                // The fixture's controller is reused across cases and may still be playing, as
                // after the looping one, while the reference is new each time. Stopping both gives
                // them the same starting point.
                each->Stop();
                each->SetRate(c.rate);
                if (c.animation >= 0)
                    each->PlayAnimation(c.animation, c.speed);
            }
            // The setup may log differently on the two controllers, so both logs are cleared
            // before the comparison starts.
            Take();
            referenceLog.log.clear();
            int quiet = 0;
            for (std::size_t i = 0; i < c.steps.size(); ++i)
            {
                SCOPED_TRACE(i);
                // A false return must leave the state untouched, because the same step is then
                // given in full to Update. A partial advance would count the time twice.
                if (controller->StepQuietly(c.steps[i]))
                    ++quiet;
                else
                    controller->Update(c.steps[i]);
                reference.Update(c.steps[i]);
                EXPECT_EQ(Take(), referenceLog.log);
                referenceLog.log.clear();
                const Animation::PlaybackState& a = controller->GetState();
                const Animation::PlaybackState& b = reference.GetState();
                ASSERT_EQ(a.animation, b.animation);
                EXPECT_EQ(a.speed, b.speed);
                // Once nothing plays, only the animation index and speed are compared; the other
                // fields are not held to match.
                if (a.animation == -1)
                    continue;
                // Comparing bits is stricter than comparing floats: it also tells 0 from -0, so
                // both paths must do the same arithmetic in the same order.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.time), std::bit_cast<std::uint32_t>(b.time));
                EXPECT_EQ(a.cursor, b.cursor);
                EXPECT_EQ(a.nextTime, b.nextTime);
            }
            // Without this the test would still pass if StepQuietly always returned false, since
            // both controllers would then simply be updated.
            EXPECT_GT(quiet, 0) << "every step took the whole update";
        }
    }

    // An event of a kind other than metadata's 0, used to show that the merged list holds foreign
    // kinds as well.
    struct CustomEvent : Animation::AnimationEvent
    {
        CustomEvent(float t)
        {
            kind = 7;
            time = t;
        }
    };

    TEST(AnimationControllerTypeTest, ValidateInterleavesEveryKindStablyByTime)
    {
        AnimationTest::Environment env;
        env.AddFile(L"Metadata/C.amd", ControllerMetadata);
        Game::ObjectType owner(L"Art/Events");
        Animation::Components::AnimationControllerType type(owner);
        ASSERT_TRUE(type.SetString("metadata", L"Metadata/C.amd"));
        const CustomEvent early(0.1f), late(0.9f);
        // Added in reverse order of time, so the order checked below can only come from sorting.
        // The list hands back these same addresses, so the type keeps pointers and the events must
        // outlive its use of them.
        type.AddEvent(0, late);
        type.AddEvent(0, early);
        type.OnLoaded(L"Art/Events");
        const auto& list = type.GetEvents(0);
        // Three metadata events and two added ones, which sort to 0, 0.1 (early), 0.1 ("first"),
        // 0.2 and 0.9. The assertion guards the indexing that follows.
        ASSERT_EQ(list.size(), 5u);
        // Equal times keep their order of entry: the component's event, then the metadata's.
        EXPECT_EQ(list[0]->time, 0.0f);
        EXPECT_EQ(list[1], &early);
        EXPECT_EQ(list[2]->kind, 0u);
        EXPECT_FLOAT_EQ(list[2]->time, 0.1f);
        EXPECT_EQ(list[4], &late);
        // The metadata key takes only a string; values of other types are refused by returning
        // false.
        EXPECT_FALSE(type.SetInt("metadata", 1));
        EXPECT_FALSE(type.SetBool("metadata", true));
        // The metadata has five animations, so index 9 is out of range.
        EXPECT_THROW(type.AddEvent(9, early), std::out_of_range);
    }

    TEST(AnimationControllerTypeTest, DefaultAnimationAndRandomStartPinnedToTheGenerator)
    {
        AnimationTest::Environment env;
        env.AddFile(L"Metadata/C.amd", ControllerMetadata);
        env.AddTypes(L"Art/Random", L"AnimationController { metadata = \"Metadata/C.amd\" default_animation = \"loop\" randomise_start_position = true }", L"");
        env.AddTypes(L"Art/Still", L"AnimationController { metadata = \"Metadata/C.amd\" default_animation = \"loop\" randomise_start_position = false }", L"");
        // The generator is global state, so it is set right before the object whose construction
        // draws from it.
        Utility::RandomState = 1;
        // One step from state 1: 0x41C67EA6, output 0x41C6, low 8 bits 198.
        Animation::AnimatedObject random(Animation::GetAnimatedObjectType(L"Art/Random.ao"));
        const auto* controller = random.GetComponent<AnimationController>();
        EXPECT_EQ(controller->GetCurrentAnimation(), 1);
        // The fraction 198 / 256 = 0.7734375 of a 1 s loop is exact in a float, so plain equality
        // works. It lies beyond the event at 0.5, hence a cursor of 1: a random start skips
        // earlier events.
        EXPECT_EQ(controller->GetCurrentTime(), static_cast<float>(198.0 / 256.0));
        EXPECT_EQ(controller->GetState().cursor, 1);
        // Exactly one draw was made. The same value after the second object shows that a fixed
        // start draws nothing, which keeps later random results unchanged.
        EXPECT_EQ(Utility::RandomState, 0x41C67EA6u);
        Animation::AnimatedObject still(Animation::GetAnimatedObjectType(L"Art/Still.ao"));
        EXPECT_EQ(still.GetComponent<AnimationController>()->GetCurrentTime(), 0.0f);
        EXPECT_EQ(Utility::RandomState, 0x41C67EA6u);
    }
}
