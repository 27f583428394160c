/*
 * Drives the read, seek and tell calls over a ten-byte array and checks the counts they return and
 * where the cursor ends up. The cursor lives in the source and carries over between calls, so
 * within a test each expectation rests on the calls before it. The last test reaches the functions
 * through the callback record.
 */
#include "audio/vorbis_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <limits>

namespace
{
    // Each byte equals its own index, so a value read back names the offset it came from.
    const std::array<std::uint8_t, 10> kBytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

    TEST(VorbisMemorySource, ReadsWholeElementsUpToTheEnd)
    {
        Audio::VorbisMemorySource source(kBytes);
        std::array<std::uint8_t, 16> out{};
        EXPECT_EQ(Audio::VorbisMemoryRead(out.data(), 4, 1, &source), 1u);
        EXPECT_EQ(out[3], 3);
        // 6 bytes remain: one whole element of 4, not 3 partial ones.
        EXPECT_EQ(Audio::VorbisMemoryRead(out.data(), 4, 3, &source), 1u);
        EXPECT_EQ(out[0], 4);
        EXPECT_EQ(Audio::VorbisMemoryTell(&source), 8);
        // Two bytes remain after offset 8, so a request for five is cut to 2 and the next one
        // finds nothing.
        EXPECT_EQ(Audio::VorbisMemoryRead(out.data(), 1, 5, &source), 2u);
        EXPECT_EQ(Audio::VorbisMemoryRead(out.data(), 1, 5, &source), 0u);
        EXPECT_EQ(Audio::VorbisMemoryRead(out.data(), 0, 5, &source), 0u);
        EXPECT_EQ(Audio::VorbisMemoryRead(out.data(), 1, 0, &source), 0u);
    }

    TEST(VorbisMemorySource, SeeksFromEachOriginAndRefusesBeforeTheStart)
    {
        Audio::VorbisMemorySource source(kBytes);
        std::uint8_t byte = 0xFF;
        struct Case
        {
            std::int64_t offset;
            int origin;
            int result;
            std::int64_t cursor;
        };
        // The rows run in order on one source: 3, then +2 gives 5, then -1 gives 4. A refused seek
        // returns -1 and leaves the cursor alone, as 25 - 26 would be -1. The unknown origin 99
        // returns 0 yet moves nothing. In the last row, size plus offset does not fit a signed
        // 64-bit value.
        const Case cases[] = {
            {3, SEEK_SET, 0, 3},    {2, SEEK_CUR, 0, 5},   {-1, SEEK_CUR, 0, 4},  {0, SEEK_END, 0, 10},
            {-10, SEEK_END, 0, 0},  {25, SEEK_SET, 0, 25}, {7, 99, 0, 25},       {-1, SEEK_SET, -1, 25},
            {-26, SEEK_CUR, -1, 25}, {-11, SEEK_END, -1, 25},
            {std::numeric_limits<std::int64_t>::max(), SEEK_END, -1, 25},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(Audio::VorbisMemorySeek(&source, c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
            EXPECT_EQ(Audio::VorbisMemoryTell(&source), c.cursor) << c.offset << " from " << c.origin;
        }
        // Past the end: nothing to read.
        EXPECT_EQ(Audio::VorbisMemoryRead(&byte, 1, 1, &source), 0u);
        Audio::VorbisMemorySeek(&source, 0, SEEK_END);
        EXPECT_EQ(Audio::VorbisMemoryRead(&byte, 1, 1, &source), 0u);
        Audio::VorbisMemorySeek(&source, -1, SEEK_END);
        EXPECT_EQ(Audio::VorbisMemoryRead(&byte, 1, 1, &source), 1u);
        EXPECT_EQ(byte, 9);
    }

    TEST(VorbisMemorySource, CallbackRecordClosesNothing)
    {
        Audio::VorbisMemorySource source(kBytes);
        EXPECT_EQ(Audio::VorbisMemoryCallbacks.close_func(&source), 0);
        EXPECT_EQ(Audio::VorbisMemoryCallbacks.read_func, &Audio::VorbisMemoryRead);
        std::uint8_t byte = 0;
        // Reads after the close call, since closing must leave the source usable.
        EXPECT_EQ(Audio::VorbisMemoryCallbacks.read_func(&byte, 1, 1, &source), 1u);
    }
}
