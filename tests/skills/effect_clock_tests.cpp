// Effects whose frame work is only their animation's clock: the world's frame steps that clock
// directly, and what they show and when they end must be what a whole update each frame gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/animated_object_type.h"
#include "animation/components/animation_controller.h"
#include "game/components/animated.h"
#include "skill_world.h"
#include "skills/one_shot_effects.h"
#include "skills/skill_effects.h"
#include "utility/hash_name.h"

namespace SkillsTest
{
    namespace
    {
        using Animation::Components::AnimationController;

        struct EventLog : Animation::AnimationListener
        {
            void OnAnimationEvent(const Animation::AnimationEvent& event) override
            {
                log.push_back(static_cast<const Animation::MetadataEvent&>(event).name);
            }
            void OnAnimationFinished(AnimationController&, int) override { log.push_back("finished"); }
            std::vector<std::string> log;
        };

        struct FrameCounter : Game::AnimatedListener
        {
            void OnAnimatedObjectChanged(Game::Components::Animated&) override {}
            void Update(float) override { ++frames; }
            int frames = 0;
        };

        // Writes what it hears, under a name, into a log shared by several objects.
        struct SharedLog : Game::AnimatedListener, Animation::AnimationListener
        {
            SharedLog(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
            void OnAnimatedObjectChanged(Game::Components::Animated&) override {}
            void Update(float) override { log.push_back(name + " frame"); }
            void OnAnimationEvent(const Animation::AnimationEvent& event) override
            {
                log.push_back(name + " " + static_cast<const Animation::MetadataEvent&>(event).name);
            }
            std::vector<std::string>& log;
            std::string name;
        };

        class EffectClockTest : public SkillsFixture
        {
        protected:
            EffectClockTest()
            {
                // The player's window takes in the hero's cell: what the skills spawn there is awake.
                w.world.map.SetFocus(40, 40);
                // As content's effect type, the object is the client's own (it wakes in the
                // player's window) and ends with its animation; the nova's animation passes two
                // events on the way.
                w.env.AddType(Game::kEffectObjectTypePath, L"Positioned { }\nBaseEvents { no_serialise = true }\nAnimated { on_animation_complete = \"Delete();\" }");
                w.env.AddFile(L"Metadata/Effects/Misc.amd",
                              AnimationFixtures::MetadataText({{"idle"}, {"frostnova", 1000, false, {{"ring", 250}, {"fade", 600}}}, {"waternova", 700}}));
            }

            // The effect of an ice nova the hero casts, as the world holds it.
            Game::GameObject& CastNova()
            {
                if (w.world.registry.Resolve(hero_) == nullptr)
                    hero_ = Hero({40, 40}).GetHandle();
                const std::size_t before = Effects().size();
                Skills::IceNova nova(&context, Skill(), Actions::HashName("IceNova"));
                nova.targetPosition = {41, 40};
                nova.OnContact(ContactEvent());
                std::vector<Effect> effects = Effects();
                // Ids rise: the newest effect has the highest.
                const auto newest = std::max_element(effects.begin(), effects.end(), [](const Effect& a, const Effect& b) { return a.object->GetId() < b.object->GetId(); });
                if (effects.size() != before + 1 || newest->animation != "frostnova")
                    throw std::runtime_error("the nova showed no effect");
                return *newest->object;
            }

            static AnimationController& ControllerOf(const Game::GameObject& effect) { return *effect.GetAnimated()->GetController(); }

            // The in-game world's frame: the objects' update, then the deletion of those that ended.
            void Frame(float seconds)
            {
                w.world.registry.Update(seconds);
                w.world.DeleteCondemnedClientObjects();
            }

            // Frames of uneven length, as a real frame rate gives them, with a stall now and then.
            static float FrameLength(int frame) { return frame % 7 == 3 ? 0.0f : 1.0f / static_cast<float>(30 + 17 * (frame % 5)); }

            Game::ObjectHandle hero_;
        };

        TEST_F(EffectClockTest, AnEffectShowsAndEndsOnItsClockAsAWholeUpdateEachFrameWould)
        {
            for (const float rate : {1.0f, 1.37f})
            {
                SCOPED_TRACE(rate);
                Game::GameObject& effect = CastNova();
                EXPECT_TRUE(effect.RunsOnlyAClock());
                const Game::ObjectHandle handle = effect.GetHandle();
                AnimationController& clock = ControllerOf(effect);
                clock.SetRate(rate);
                EventLog events;
                clock.AddListener(&events);

                // The same animated object stepped by its own whole update every frame.
                Animation::AnimatedObject stepped(effect.GetAnimated()->GetAnimatedObject()->GetTypeHandle());
                AnimationController& reference = *stepped.GetComponent<AnimationController>();
                EventLog referenceEvents;
                reference.AddListener(&referenceEvents);
                reference.SetRate(rate);
                reference.PlayAnimationByName("frostnova", 1.0f);

                int frame = 0;
                for (; frame < 200; ++frame)
                {
                    SCOPED_TRACE(frame);
                    Frame(FrameLength(frame));
                    stepped.Update(FrameLength(frame));
                    if (w.world.registry.Resolve(handle) == nullptr)
                        break;
                    EXPECT_EQ(events.log, referenceEvents.log);
                    const Animation::PlaybackState& a = clock.GetState();
                    const Animation::PlaybackState& b = reference.GetState();
                    ASSERT_EQ(a.animation, b.animation);
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.time), std::bit_cast<std::uint32_t>(b.time));
                    EXPECT_EQ(a.cursor, b.cursor);
                }
                // Deleted after the frame whose step ended the animation, not a frame sooner or later.
                ASSERT_LT(frame, 200);
                EXPECT_EQ(reference.GetCurrentAnimation(), -1);
                EXPECT_EQ(referenceEvents.log, (std::vector<std::string>{"ring", "fade", "finished"}));
                EXPECT_EQ(events.log, referenceEvents.log);
                w.world.registry.DestroyAll();
            }
        }

        TEST_F(EffectClockTest, AListenerOrAnotherAnimatedObjectTakesTheWholeUpdateAndTheClockComesBack)
        {
            Game::GameObject& effect = CastNova();
            Game::Components::Animated& animated = *effect.GetAnimated();
            FrameCounter counter;
            animated.AddListener(&counter);
            EXPECT_FALSE(effect.RunsOnlyAClock());
            for (int frame = 0; frame < 3; ++frame)
                Frame(0.05f);
            EXPECT_EQ(counter.frames, 3) << "a listener is updated every frame";
            animated.RemoveListener(&counter);
            EXPECT_TRUE(effect.RunsOnlyAClock());
            EXPECT_FLOAT_EQ(ControllerOf(effect).GetCurrentTime(), 0.15f);
            Frame(0.05f);
            EXPECT_FLOAT_EQ(ControllerOf(effect).GetCurrentTime(), 0.2f);
            EXPECT_EQ(counter.frames, 3);

            // A new animated object brings its own clock; the old one is gone with its object.
            animated.SetAnimatedObject(Animation::GetMiscAnimatedObjectType(12), false);
            EXPECT_TRUE(effect.RunsOnlyAClock());
            ControllerOf(effect).PlayAnimationByName("waternova", 2.0f);
            const Game::ObjectHandle handle = effect.GetHandle();
            Frame(0.1f);
            Frame(0.1f);
            EXPECT_FLOAT_EQ(ControllerOf(effect).GetCurrentTime(), 0.4f);
            Frame(0.2f);
            EXPECT_EQ(w.world.registry.Resolve(handle), nullptr) << "0.7 s of animation at twice the speed";
        }

        TEST_F(EffectClockTest, ClocksAndOtherObjectsAreUpdatedTogetherInIdOrder)
        {
            // Three novas cast one after another have rising ids; the middle one's Animated
            // component has a listener, so it takes the whole update every frame, while the other
            // two only run their clocks until the step that passes the nova's first event.
            Game::GameObject& first = CastNova();
            Game::GameObject& middle = CastNova();
            Game::GameObject& last = CastNova();
            ASSERT_LT(first.GetId(), middle.GetId());
            ASSERT_LT(middle.GetId(), last.GetId());
            std::vector<std::string> log;
            SharedLog a(log, "first"), b(log, "middle"), c(log, "last");
            ControllerOf(first).AddListener(&a);
            middle.GetAnimated()->AddListener(&b);
            ControllerOf(last).AddListener(&c);
            EXPECT_TRUE(first.RunsOnlyAClock());
            EXPECT_FALSE(middle.RunsOnlyAClock());
            EXPECT_TRUE(last.RunsOnlyAClock());

            Frame(0.2f);
            EXPECT_EQ(log, (std::vector<std::string>{"middle frame"}));
            log.clear();
            Frame(0.1f);
            EXPECT_EQ(log, (std::vector<std::string>{"first ring", "middle frame", "last ring"}));
            middle.GetAnimated()->RemoveListener(&b);
        }

        TEST_F(EffectClockTest, TheWalksMeetEachAwakeObjectOnceInIdOrderAsEffectsComeGoAndChange)
        {
            // Effects are cast, given and relieved of listeners, destroyed and left to end, in a
            // fixed pattern; after each step every awake object is met once, in id order, by the
            // walk over all of them and by the frame.
            std::vector<Game::ObjectHandle> novas;
            std::vector<std::unique_ptr<FrameCounter>> counters;
            const auto check = [this](const std::string& step) {
                SCOPED_TRACE(step);
                std::vector<Game::GameObject*> awake;
                w.world.registry.CollectObjects(true, awake);
                std::vector<Game::GameObject*> walked;
                w.world.registry.ForEachAwake([&walked](Game::GameObject& object) { walked.push_back(&object); });
                EXPECT_EQ(walked, awake);
            };
            for (int round = 0; round < 12; ++round)
            {
                for (int i = 0; i < 3; ++i)
                    novas.push_back(CastNova().GetHandle());
                check("cast");
                // Every other one hears its frames for a round; every fifth one goes.
                for (std::size_t i = 0; i < novas.size(); ++i)
                {
                    Game::GameObject* nova = w.world.registry.Resolve(novas[i]);
                    if (nova == nullptr)
                        continue;
                    if ((i + static_cast<std::size_t>(round)) % 2 == 0)
                    {
                        counters.push_back(std::make_unique<FrameCounter>());
                        nova->GetAnimated()->AddListener(counters.back().get());
                    }
                    else if (i % 5 == static_cast<std::size_t>(round) % 5)
                        Skills::DestroyEffectObject(*nova);
                }
                check("listened to and destroyed");
                Frame(0.15f);
                check("frame");
                for (const Game::ObjectHandle handle : novas)
                    if (Game::GameObject* nova = w.world.registry.Resolve(handle))
                        for (const auto& counter : counters)
                            nova->GetAnimated()->RemoveListener(counter.get());
                Frame(0.15f);
                check("listeners gone");
            }
            EXPECT_GT(w.world.registry.AwakeCount(), 3u);
        }
    }
}
