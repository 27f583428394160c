/*
 * Checks how animation metadata text becomes animations with time-sorted, linked events, and how
 * unusable text is refused. Read hands a string straight to the AnimationMetadata constructor, so
 * the parser runs without files or a cache, while the last test goes through GetAnimationMetadata
 * and the in-memory files of AnimationTest::Environment. Times stand in the text as milliseconds
 * and are compared as float seconds.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "animation/animation_metadata.h"
#include "animation_test_support.h"
#include "file/file_exceptions.h"

namespace
{
    using Animation::AnimationMetadata;

    AnimationMetadata Read(const std::wstring& text)
    {
        std::wistringstream stream(text);
        return AnimationMetadata(L"Metadata/Test.amd", Resource::Manager::GetGlobal(), stream);
    }

    TEST(HashEventNameTest, KnownIds)
    {
        EXPECT_EQ(Animation::HashEventName(""), 0x8000);
        // The code of 'a' is 0x61, so the result is that code with the top bit 0x8000 set. The
        // loop below checks the same bit for longer names, which keeps them apart from the id 0 of
        // an end event.
        EXPECT_EQ(Animation::HashEventName("a"), 0x8061);
        EXPECT_EQ(Animation::HashEventName("abc"), 0x9590);
        for (const char* name : {"footstep", "hit", "x"})
            EXPECT_NE(Animation::HashEventName(name) & 0x8000, 0) << name;
    }

    TEST(AnimationMetadataTest, ReadsAnimationsEventsAndEnds)
    {
        const AnimationMetadata metadata = Read(L"version 1\r\n2\r\n\"idle\" loop 2000 0\r\n\"attack\" once 800 1\r\n\t\"hit\" 350 1.5 0 -2\r\n");
        ASSERT_EQ(metadata.GetAnimationCount(), 2u);
        const auto& idle = metadata.GetAnimation(0);
        EXPECT_EQ(idle.name, "idle");
        EXPECT_TRUE(idle.loops);
        EXPECT_EQ(idle.lengthMs, 2000u);
        EXPECT_TRUE(idle.events.empty());
        EXPECT_FLOAT_EQ(idle.endEvent.time, 2.0f);
        // This has to be a reference: the last event links to the endEvent inside this very
        // animation, so a copy would have another address and the check of next would fail.
        const auto& attack = metadata.GetAnimation(1);
        EXPECT_FALSE(attack.loops);
        ASSERT_EQ(attack.events.size(), 1u);
        const auto& hit = attack.events[0];
        EXPECT_EQ(hit.kind, 0u);
        EXPECT_EQ(hit.name, "hit");
        EXPECT_EQ(hit.id, Animation::HashEventName("hit"));
        // Exact equality holds only if the reader also multiplies the unsigned milliseconds by
        // 0.001f in float.
        EXPECT_EQ(hit.time, 350u * 0.001f);
        EXPECT_EQ(hit.values[0], 1.5f);
        EXPECT_EQ(hit.values[2], -2.0f);
        EXPECT_EQ(hit.next, &attack.endEvent);
        EXPECT_EQ(attack.endEvent.id, 0);
        EXPECT_EQ(attack.endEvent.time, 800u * 0.001f);
        EXPECT_EQ(metadata.FindAnimation("attack"), 1);
        EXPECT_EQ(metadata.FindAnimation("run"), -1);
    }

    TEST(AnimationMetadataTest, EventsSortByTimeKeepingEqualTimesInFileOrderAndLink)
    {
        // Line breaks are not needed between fields. The events come as late (900), b (100), c
        // (100) and must end as b, c, late, so the sort has to be stable. The word "loopnoint"
        // counts as looping too.
        const AnimationMetadata metadata = Read(L"version 1 1 \"a\" loopnoint 1000 3 \"late\" 900 0 0 0 \"b\" 100 0 0 0 \"c\" 100 0 0 0");
        const auto& a = metadata.GetAnimation(0);
        EXPECT_TRUE(a.loops);
        ASSERT_EQ(a.events.size(), 3u);
        EXPECT_EQ(a.events[0].name, "b");
        EXPECT_EQ(a.events[1].name, "c");
        EXPECT_EQ(a.events[2].name, "late");
        EXPECT_EQ(a.events[0].next, &a.events[1]);
        EXPECT_EQ(a.events[2].next, &a.endEvent);
    }

    TEST(AnimationMetadataTest, LargestTimeConvertsUnsignedAndLaterNameWins)
    {
        const AnimationMetadata metadata = Read(L"version 1 2 \"idle\" x 4294967295 0 \"idle\" loop 5 0");
        // Near 4.29 million a float moves in steps of 0.5, so 4294967.295 s becomes 4294967.5. A
        // signed conversion would give a small negative time instead.
        EXPECT_EQ(metadata.GetAnimation(0).endEvent.time, 4294967.5f);
        EXPECT_FALSE(metadata.GetAnimation(0).loops);
        // Both animations named "idle" are kept and reachable by index; only the lookup by name
        // prefers the later one.
        EXPECT_EQ(metadata.FindAnimation("idle"), 1);
        EXPECT_EQ(metadata.GetAnimationCount(), 2u);
    }

    TEST(AnimationMetadataTest, Errors)
    {
        const struct
        {
            const wchar_t* text;
            const wchar_t* message;
        } cases[] = {
            {L"", L"Expected version"},
            {L"versio 1 0", L"Expected version"},
            {L"version 2 0", L"Expeced version number 1"},
            {L"version 1", L"Unable to get a number of animations"},
            {L"version 1 -1", L"Unable to get a number of animations"},
            {L"version 1 1 \"a\" loop", L"Unable to get the number of events"},
            {L"version 1 1 \"a\" loop 100 x", L"Unable to get the number of events"},
            {L"version 1 2 \"a\" loop 100 0", L"Unable to get the number of events"},
            {L"version 1 1 \"a\" loop 100 1 \"e\" 10 0 0", L"Loading of animation metadata failed."},
            {L"version 1 1 \"a\" loop 100 2 \"e\" 10 0 0 0", L"Loading of animation metadata failed."},
            {L"version 1 1 \"a\" loop 100 4294967295 \"e\" 10 0 0 0", L"Loading of animation metadata failed."},
            // An unquoted name loses its first character and misreads the line.
            {L"version 1 1 idle loop 100 0", L"Unable to get the number of events"},
        };
        // Another exception type would escape the catch and fail the test, so even the event count
        // 4294967295 has to end in a Resource::Exception and not in a failed allocation.
        for (const auto& c : cases)
        {
            try
            {
                Read(c.text);
                ADD_FAILURE() << "accepted: " << Utility::ToNarrowString(c.text);
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Message(), c.message) << Utility::ToNarrowString(c.text);
                EXPECT_EQ(e.Name(), L"Metadata/Test.amd");
            }
        }
    }

    TEST(AnimationMetadataTest, LoadsThroughTheCacheAndAMissingFileIsNotFound)
    {
        // The environment has to exist before the first lookup, because its constructor installs
        // the in-memory files that the cache reads from.
        AnimationTest::Environment env;
        env.AddFile(L"Metadata/M.amd", L"version 1 1 \"a\" loop 100 0");
        const auto first = Animation::GetAnimationMetadata(L"Metadata/M.amd");
        EXPECT_EQ(first, Animation::GetAnimationMetadata(L"Metadata/M.amd"));
        EXPECT_THROW(Animation::GetAnimationMetadata(L"Metadata/None.amd"), File::FileNotFound);
    }
}
