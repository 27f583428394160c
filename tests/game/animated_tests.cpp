// The "Animated" component: its script keys, the swap of animated objects, deferred installs and
// the replicated record.

#include <gtest/gtest.h>

#include "animation/components/animation_controller.h"
#include "game/components/animated.h"
#include "network/packet.h"
#include "tests/fixtures/network/stream_pair.h"
#include "world_test_support.h"

using namespace GameTest;
using Game::Components::Animated;

namespace
{
    // Writes each callback down in the order it arrives, so a test can compare one list and catch
    // a wrong order as well as a missing or extra call.
    struct Listener : Game::AnimatedListener
    {
        void OnAnimatedObjectChanged(Animated& animated) override
        {
            log.push_back("changed " + (animated.GetAnimatedObject() ? Utility::ToNarrowString(animated.GetAnimatedObject()->GetPath()) : ""));
        }
        void OnAnimatedObjectRemoved(Animated&) override { log.push_back("removed"); }
        void Update(float) override { log.push_back("update"); }
        std::vector<std::string> log;
    };

    class AnimatedTest : public ::testing::Test
    {
    protected:
        AnimatedTest()
        {
            // "A" and "B" share their metadata; "C" has its own, with another default.
            w.env.AddFile(L"Art/Shared.amd", AnimationFixtures::MetadataText({{"idle", 1000, true, {}}, {"open", 800, false, {}}, {"open_wide", 900, false, {}}}));
            // Animations are addressed by their position: "idle", "open" and "open_wide" are 0, 1
            // and 2 in the shared file, "wave" and "open" are 0 and 1 in this one. The swap test
            // plays and compares by these numbers, so reordering the entries changes what it
            // checks.
            w.env.AddFile(L"Art/Other.amd", AnimationFixtures::MetadataText({{"wave", 500, true, {}}, {"open", 800, false, {}}}));
            const std::wstring head = L"version 2\r\nextends \"nothing\"\r\n";
            for (const wchar_t* stem : {L"Art/A", L"Art/B"})
            {
                w.env.AddFile(std::wstring(stem) + L".ao", head + AnimationFixtures::ControllerSection(L"Art/Shared.amd", "idle"));
                w.env.AddFile(std::wstring(stem) + L".aoc", head);
            }
            w.env.AddFile(L"Art/C.ao", head + AnimationFixtures::ControllerSection(L"Art/Other.amd", "wave"));
            w.env.AddFile(L"Art/C.aoc", head);
            w.AddAnimatedType(L"Art/Still", {});
        }

        // Builds a type around the given Animated keys and places one object of it. The counter
        // gives each type a path of its own, Metadata/Thing0, Metadata/Thing1 and so on, so a
        // second call cannot meet the type of the first.
        Game::GameObject& Make(const std::wstring& animated)
        {
            const std::wstring path = L"Metadata/Thing" + std::to_wstring(made++);
            w.AddType(path, L"BaseEvents { no_serialise = true }\nAnimated { " + animated + L" }");
            Game::GameObject* object = w.Make(path, {10, 10});
            if (object == nullptr)
                throw std::runtime_error("not made");
            return *object;
        }
        static Animated& AnimatedOf(Game::GameObject& object) { return *object.GetComponent<Animated>("Animated"); }
        // Hands over the audio lines collected since the last call. The explicit clear is needed
        // because a moved-from vector is left in an unspecified state; with it, the next call sees
        // new lines only.
        std::vector<std::string> Audio()
        {
            std::vector<std::string> lines = std::move(w.trace.lines);
            w.trace.lines.clear();
            return lines;
        }

        WorldEnvironment w;
        int made = 0;
    };

    // Checks which keys fire and in what order. An empty suffix after on_any_ matches both
    // animations played, while on_any_open matches "open" but not "idle". On finishing,
    // on_animation_complete runs before both on_end_open scripts although it stands between them
    // in the text, and the repeated key adds a second script instead of replacing the first.
    TEST_F(AnimatedTest, ScriptsRunWhenAnimationsStartAndFinish)
    {
        Game::GameObject& object = Make(L"animated_object = \"Art/A.ao\" on_any_ = \"PlayGlobalAudio(any);\" on_any_open = \"PlayGlobalAudio(opening);\" "
                                        L"on_end_open = \"PlayGlobalAudio(first);\" on_animation_complete = \"PlayGlobalAudio(complete);\" "
                                        L"on_end_open = \"PlayGlobalAudio(second);\" on_idle = \"PlayGlobalAudio(idle);\"");
        Animated& animated = AnimatedOf(object);
        // The default animation started before the component listened.
        EXPECT_TRUE(Audio().empty());
        animated.GetController()->PlayAnimationByName("open", 1.0f);
        EXPECT_EQ(Audio(), (std::vector<std::string>{"audio any global 0 1", "audio opening global 0 1"}));
        animated.Update(1.0f);
        EXPECT_EQ(Audio(), (std::vector<std::string>{"audio complete global 0 1", "audio first global 0 1", "audio second global 0 1"}));
        animated.GetController()->PlayAnimationByName("idle", 1.0f);
        EXPECT_EQ(Audio(), (std::vector<std::string>{"audio any global 0 1", "audio idle global 0 1"}));
        // A component without scripts never listens to its controller.
        Game::GameObject& quiet = Make(L"animated_object = \"Art/A.ao\"");
        AnimatedOf(quiet).GetController()->PlayAnimationByName("open", 1.0f);
        AnimatedOf(quiet).Update(1.0f);
        EXPECT_TRUE(Audio().empty());
    }

    TEST_F(AnimatedTest, ScriptKeyErrors)
    {
        // The keys are taken in the order written: on_end_idle fails in the second row although
        // animated_object follows it, since no object type is known at that point. Art/Still has a
        // type but no controller, and "run" is an animation that Shared.amd does not list.
        const struct
        {
            const wchar_t* body;
            const char* message;
        } cases[] = {
            {L"on_idle = \"Delete();\"", "Animated object type is null"},
            {L"on_end_idle = \"Delete();\" animated_object = \"Art/A.ao\"", "Animated object type is null"},
            {L"animated_object = \"Art/Still.ao\" on_any_ = \"Delete();\"", "Animation controller is null"},
            {L"animated_object = \"Art/A.ao\" on_end_run = \"Delete();\"", "Animation not found for on_end event."},
            {L"animated_object = \"Art/A.ao\" on_run = \"Delete();\"", "Animation not found for on_animation event."},
            {L"animated_object = \"Art/Missing.ao\"", "Error: Art/Missing.ao is non-virtual and does not have a physical file\n"},
            {L"animated_object = 3", "Error: Variable animated_object does not exist or is not of type int\n"},
        };
        for (const auto& c : cases)
        {
            const std::wstring path = L"Metadata/Bad" + std::to_wstring(made++);
            w.AddType(path, L"BaseEvents { no_serialise = true }\nAnimated { " + std::wstring(c.body) + L" }");
            // Resource errors come as "name": message.
            const std::string error = w.LoadError(path);
            EXPECT_TRUE(error == c.message || error.ends_with(std::string("\": ") + c.message)) << error;
        }
        // No match for an "on_any_" prefix is no error.
        w.AddType(L"Metadata/NoMatch", L"BaseEvents { no_serialise = true }\nAnimated { animated_object = \"Art/A.ao\" on_any_zzz = \"Delete();\" }");
        EXPECT_EQ(w.LoadError(L"Metadata/NoMatch"), "<loaded>");
    }

    TEST_F(AnimatedTest, SwapsKeepTheAnimationOnlyBetweenEqualMetadata)
    {
        Game::GameObject& object = Make(L"animated_object = \"Art/A.ao\"");
        Animated& animated = AnimatedOf(object);
        Listener listener;
        animated.AddListener(&listener);
        // Index 2 is "open_wide". At speed 0.5 an update of 0.5 moves the time to 0.25, and the
        // rate is changed only afterwards, so it has no part in that number.
        animated.GetController()->PlayAnimation(2, 0.5f);
        animated.Update(0.5f);
        animated.GetController()->SetRate(2.0f);
        animated.SetAnimatedObject(Animation::GetAnimatedObjectType(L"Art/B.ao"), true);
        // "removed" comes before "changed": listeners can let go of the old object before the new
        // one is announced.
        EXPECT_EQ(listener.log, (std::vector<std::string>{"update", "removed", "changed Art/B.ao"}));
        EXPECT_EQ(animated.GetController()->GetCurrentAnimation(), 2);
        EXPECT_EQ(animated.GetController()->GetCurrentTime(), 0.25f);
        EXPECT_EQ(animated.GetController()->GetSpeed(), 0.5f);
        EXPECT_EQ(animated.GetController()->GetRate(), 1.0f) << "the rate is not carried";
        EXPECT_TRUE(animated.IsExplicit());
        EXPECT_TRUE(animated.changed);
        // Other metadata: the new object's own default animation.
        animated.SetAnimatedObject(Animation::GetAnimatedObjectType(L"Art/C.ao"), false);
        // Index 2 does not even exist in Other.amd, which has two animations, so the state cannot
        // be carried across; the new object starts with "wave" at time 0.
        EXPECT_EQ(animated.GetController()->GetCurrentAnimation(), 0);
        EXPECT_EQ(animated.GetController()->GetCurrentTime(), 0.0f);
        EXPECT_FALSE(animated.IsExplicit());
        // The component lives in the fixture's world and outlasts this body, while the listener is
        // a local; left registered, its pointer would dangle during teardown.
        animated.RemoveListener(&listener);
    }

    // A swap asked for by a listener inside Update waits until the update is over. A later request
    // replaces the earlier one, so Art/B.ao never shows up in the log and a single removed/changed
    // pair follows the update.
    TEST_F(AnimatedTest, RequestsDuringAnUpdateInstallOnlyTheLastAfterIt)
    {
        Game::GameObject& object = Make(L"animated_object = \"Art/A.ao\"");
        Animated& animated = AnimatedOf(object);
        struct Swapper : Listener
        {
            void Update(float dt) override
            {
                Listener::Update(dt);
                // The first call sees 1 and goes on, leaving 0; a later one returns here, so the
                // swap is asked for once and not with every update.
                if (swaps-- <= 0)
                    return;
                animated->SetAnimatedObject(Animation::GetAnimatedObjectType(L"Art/B.ao"), false);
                animated->SetAnimatedObject(Animation::GetAnimatedObjectType(L"Art/C.ao"), true);
                log.push_back("still " + Utility::ToNarrowString(animated->GetAnimatedObject()->GetPath()));
            }
            Animated* animated = nullptr;
            int swaps = 1;
        } swapper;
        swapper.animated = &animated;
        animated.AddListener(&swapper);
        animated.Update(0.1f);
        EXPECT_EQ(swapper.log, (std::vector<std::string>{"update", "still Art/A.ao", "removed", "changed Art/C.ao"}));
        EXPECT_TRUE(animated.IsExplicit());
        animated.RemoveListener(&swapper);
    }

    TEST_F(AnimatedTest, TheReplicatedRecordRoundTripsAndARepeatedPathChangesNothing)
    {
        Game::GameObject& object = Make(L"animated_object = \"Art/A.ao\"");
        Animated& animated = AnimatedOf(object);
        Listener listener;
        animated.AddListener(&listener);
        // The type's own object is not explicit: present 0.
        {
            Fixtures::StreamPair pair;
            animated.WriteChanges(*pair.stream);
            EXPECT_EQ(pair.Sent(), std::vector<std::uint8_t>{0});
        }
        Fixtures::StreamPair record;
        // The record is a presence byte, here 1, followed by the path as a wide string. It is
        // built by hand with the packet writers, so reading is tested apart from WriteChanges.
        Network::WriteU8(*record.stream, 1);
        Network::WriteWideString(*record.stream, L"Art/C.ao");
        const std::vector<std::uint8_t> bytes = record.Sent();
        // A fresh stream pair for each record keeps the unread rest of a cut-off one from running
        // into the next.
        auto read = [&](const std::vector<std::uint8_t>& data) {
            Fixtures::StreamPair pair;
            pair.Feed(data);
            animated.ReadChanges(*pair.stream);
        };
        read(bytes);
        EXPECT_EQ(animated.GetAnimatedObject()->GetPath(), L"Art/C.ao");
        EXPECT_FALSE(animated.IsExplicit());
        EXPECT_EQ(listener.log, (std::vector<std::string>{"removed", "changed Art/C.ao"}));
        read(bytes);
        // Still the two entries of the first read: the path equals the current one, so nothing is
        // removed or installed.
        EXPECT_EQ(listener.log.size(), 2u);
        // A short record, a record saying absent and an unknown type change nothing.
        read({1, 0});
        read(std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));
        read({0});
        EXPECT_EQ(listener.log.size(), 2u);
        Fixtures::StreamPair missing;
        Network::WriteU8(*missing.stream, 1);
        Network::WriteWideString(*missing.stream, L"Art/Missing.ao");
        EXPECT_ANY_THROW(read(missing.Sent()));
        EXPECT_EQ(animated.GetAnimatedObject()->GetPath(), L"Art/C.ao");
        // An explicit object writes its path the way it is read.
        animated.SetAnimatedObject(Animation::GetAnimatedObjectType(L"Art/B.ao"), true);
        Fixtures::StreamPair written;
        animated.WriteChanges(*written.stream);
        Fixtures::StreamPair expected;
        Network::WriteU8(*expected.stream, 1);
        Network::WriteWideString(*expected.stream, L"Art/B.ao");
        EXPECT_EQ(written.Sent(), expected.Sent());
        animated.RemoveListener(&listener);
    }

    TEST_F(AnimatedTest, TakingTheObjectHandsItOverAndTheGameObjectGoes)
    {
        Game::GameObject& object = Make(L"animated_object = \"Art/A.ao\"");
        // The id is copied first because taking the animated object also removes the game object;
        // after that neither the object nor its component may be used, which is why the listener
        // is not removed again here.
        const std::uint32_t id = object.GetId();
        Listener listener;
        AnimatedOf(object).AddListener(&listener);
        std::unique_ptr<Animation::AnimatedObject> taken = AnimatedOf(object).TakeAnimatedObject();
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->GetPath(), L"Art/A.ao");
        EXPECT_EQ(listener.log, std::vector<std::string>{"removed"});
        EXPECT_EQ(w.world.registry.FindEntity(id), nullptr);
        // The taken object can still be updated without its former owner.
        taken->Update(0.5f);
    }
}
