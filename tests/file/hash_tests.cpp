/*
 * Checks the MurmurHash2 and SHA-256 routines against fixed expected values. The Murmur tests
 * cover the body and the tail lengths with several seeds, and recompute simple cases with a local
 * copy of the final mix. The SHA-256 tests go through a hex helper, try lengths around the padding
 * limits both in one call and byte by byte, and compare the portable block function with the
 * hardware one on the same data.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/murmur_hash2.h"
#include "file/sha256.h"
#include "file/sha256_blocks.h"

namespace
{
    // Writes two lower-case digits per byte, high half first, so 0xE3 gives "e3" and 0x0A keeps
    // its zero as "0a".
    std::string Hex(const std::uint8_t* bytes, std::size_t count)
    {
        static const char* digits = "0123456789abcdef";
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
        {
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 15];
        }
        return text;
    }

    std::string Sha256Hex(const std::string& message)
    {
        const auto digest = Utility::ComputeSha256(message.data(), message.size());
        return Hex(digest.data(), digest.size());
    }

    // The closing steps of the hash, repeated here so that an expected value can be built without
    // calling the code under test. Zero stays zero through all three steps. The multiplication
    // relies on unsigned wrap-around at 32 bits.
    std::uint32_t FinalMix(std::uint32_t h)
    {
        h ^= h >> 13;
        h *= 0x5bd1e995;
        h ^= h >> 15;
        return h;
    }

    // One input with its expected hash for seed 0 and for ShaderFragmentHashSeed.
    struct MurmurCase
    {
        std::vector<std::uint8_t> bytes;
        std::uint32_t seed0;
        std::uint32_t seedShader;
    };

    TEST(MurmurHash2, MatchesReferenceValuesForEveryTailLength)
    {
        // Values worked from the algorithm: tails of 1 to 3 bytes, one body round, a body round
        // plus a tail, and bytes of 0x80 and above (taken unsigned).
        const std::vector<MurmurCase> cases = {
            {{0xFF}, 0x9ed86aea, 0xce669dfb},
            {{'a'}, 0x92685f5e, 0x94c4f904},
            {{'a', 'b'}, 0x1aa14063, 0xcf2a3cca},
            {{'a', 'b', 'c'}, 0x13577c9b, 0x0bbb6072},
            {{'a', 'b', 'c', 'd'}, 0x26873021, 0xb8d39818},
            {{'a', 'b', 'c', 'd', 'e'}, 0x5f09a8de, 0x9b67740d},
            {{0x80, 0x81, 0xFE}, 0xbd693ee7, 0x9e0041e5},
            {{'d', 0, 'a', 0, 't', 0, 'a', 0}, 0x630ee610, 0xa7f96eae},
        };
        for (const MurmurCase& c : cases)
        {
            const auto n = static_cast<std::int32_t>(c.bytes.size());
            EXPECT_EQ(Utility::MurmurHash2(n, c.bytes.data(), 0), c.seed0) << "length " << n;
            // The version with the built-in seed must agree with the general one at seed 0.
            EXPECT_EQ(Utility::MurmurHash2Seed0(n, c.bytes.data()), c.seed0) << "length " << n;
            EXPECT_EQ(Utility::MurmurHash2(n, c.bytes.data(), Utility::ShaderFragmentHashSeed), c.seedShader)
                << "length " << n;
        }
    }

    TEST(MurmurHash2, EmptyInputIsTheFinalMixOfTheSeed)
    {
        // The hash starts from the seed combined with the length by XOR. With no bytes that is the
        // seed itself, and a seed of 0 stays 0.
        EXPECT_EQ(Utility::MurmurHash2(0, "", 0), 0u);
        EXPECT_EQ(Utility::MurmurHash2(0, "", 213794), FinalMix(213794));
        // The literal also catches an error that FinalMix and the tested hash might have in
        // common.
        EXPECT_EQ(Utility::MurmurHash2(0, "", 213794), 0xc2cd9200u);
    }

    TEST(MurmurHash2, SingleHighByteIsNotSignExtended)
    {
        // Read as a signed char, 0xFF would widen to 0xFFFFFFFF and the XOR with 1 would give
        // 0xFFFFFFFE instead of 0xFE.
        const std::uint8_t byte = 0xFF;
        // Worked by hand: h = 1; h ^= 0xFF; h *= m; then the final mix.
        EXPECT_EQ(Utility::MurmurHash2(1, &byte, 0), FinalMix((1u ^ 0xFFu) * 0x5bd1e995u));
    }

    TEST(Sha256, MatchesPublishedVectors)
    {
        EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // These 56 bytes fit into one block, but the padding byte and the 8-byte length do not (56
        // + 1 + 8 = 65), so a second block is needed.
        EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
                  "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
        EXPECT_EQ(Sha256Hex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
                  "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
        // A million bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
        EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    }

    TEST(Sha256, PaddingEdgesAndFeedingByteByByte)
    {
        // Padding adds at least 9 bytes: one marker byte and an 8-byte length. So 55 bytes just
        // fill one block and 56 need two; likewise 119 bytes fill two blocks (119 + 9 = 128) and
        // 120 need three.
        const std::vector<std::pair<std::size_t, std::string>> cases = {
            {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},  // one block
            {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},  // padding block
            {63, "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
            {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
            {65, "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
            {119, "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
            {120, "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        };
        for (const auto& [length, expected] : cases)
        {
            const std::string message(length, 'a');
            EXPECT_EQ(Sha256Hex(message), expected) << length << " bytes in one call";

            Utility::Sha256 sha;
            // Single bytes make the object collect a partial block across calls, a path that one
            // large Update hardly uses.
            for (char c : message)
                sha.Update(&c, 1);
            // Final adds the padding and has to run before the digest is stored.
            sha.Final();
            std::uint8_t digest[32];
            sha.StoreDigest(digest);
            EXPECT_EQ(Hex(digest, 32), expected) << length << " bytes one by one";
        }
    }

    TEST(Sha256, HardwareAndPortableBlocksAgree)
    {
        // Without the processor extensions the hardware function cannot be run at all, so the test
        // is skipped and not failed.
        if (!Utility::Sha256Blocks::HardwareAvailable())
            GTEST_SKIP() << "no SHA extensions on this processor";
        // The fixed seed gives the same data on every run, so a mismatch can be repeated.
        std::mt19937 random(7);
        std::vector<std::uint8_t> data(64 * 37);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random());
        for (std::size_t blocks : {1u, 2u, 37u})
        {
            // Both functions update the state in place. Each therefore gets its own copy, set up
            // afresh for every block count.
            std::uint32_t portable[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
            std::uint32_t hardware[8];
            std::memcpy(hardware, portable, sizeof(portable));
            Utility::Sha256Blocks::Portable(portable, data.data(), blocks);
            Utility::Sha256Blocks::Hardware(hardware, data.data(), blocks);
            EXPECT_EQ(std::memcmp(portable, hardware, sizeof(portable)), 0) << blocks << " blocks";
        }
    }
}
