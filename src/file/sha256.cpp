/*
 * Computes SHA-256 digests of memory ranges and of whole files. A Sha256 object gathers input into
 * 64-byte blocks and hands complete ones to Sha256Blocks::Process, which uses the processor's SHA
 * instructions when they are present and plain C++ otherwise; both forms advance the same eight
 * state words. Start sets those words (the constructor calls it), Update may run many times, Final
 * pads the tail, and StoreDigest writes the result. The one-shot functions run that sequence for
 * their callers.
 */
#include "file/sha256.h"

#include <cstring>
#include <exception>

#include "utility/byte_order.h"
#include "file/mapped_file.h"
#include "file/sha256_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Selects the intrinsic code below; without it HardwareAvailable is false and Hardware forwards to
// Portable.
#define KESTRUNE_SHA_X86 1
#endif

namespace Utility
{
    namespace
    {
        // One constant per round, in round order: Portable reads K[t], and FourRounds loads four
        // neighbours from K + 4 * group.
        constexpr std::uint32_t K[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

        // n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
        // value.
        constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    }

    namespace Sha256Blocks
    {
        // Each block is folded into the state left by the one before, so blocks must come in
        // message order. A count of 0 leaves the state alone.
        void Portable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount)
        {
            for (; blockCount > 0; --blockCount, blocks += 64)
            {
                std::uint32_t w[64];
                for (int t = 0; t < 16; ++t)
                    w[t] = ReadBE32(blocks + 4 * t);
                // Each later word depends on words 2, 7, 15 and 16 places back, so the schedule
                // has to grow in ascending order. Sums wrap modulo 2^32, as the algorithm
                // requires.
                for (int t = 16; t < 64; ++t)
                {
                    const std::uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
                    const std::uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
                    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
                }
                std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
                std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
                for (int t = 0; t < 64; ++t)
                {
                    const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
                    const std::uint32_t ch = (e & f) ^ (~e & g);
                    const std::uint32_t t1 = h + s1 + ch + K[t] + w[t];
                    const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
                    const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
                    const std::uint32_t t2 = s0 + maj;
                    // The variables shift down one place, from h to a, so that each is copied
                    // before it is overwritten. Only e and a receive new values; e needs the old
                    // d, so it is set before d = c.
                    h = g;
                    g = f;
                    f = e;
                    e = d + t1;
                    d = c;
                    c = b;
                    b = a;
                    a = t1 + t2;
                }
                // Adding the block's result to the state it started from chains the blocks
                // together.
                state[0] += a; state[1] += b; state[2] += c; state[3] += d;
                state[4] += e; state[5] += f; state[6] += g; state[7] += h;
            }
        }

#ifdef KESTRUNE_SHA_X86
        bool HardwareAvailable()
        {
            // The processor is queried on the first call only; later calls read the stored answer,
            // and initialisation of a local static is thread-safe.
            static const bool available = [] {
                unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
                if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
                    return false;
                // Both leaf 1 flags are read here because the leaf 7 query below overwrites the
                // same registers.
                const bool ssse3 = (ecx & (1u << 9)) != 0;
                const bool sse41 = (ecx & (1u << 19)) != 0;
                if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
                    return false;
                const bool sha = (ebx & (1u << 29)) != 0;
                // All three are needed: besides the SHA rounds, the hardware form uses SSSE3 byte
                // shuffles and alignment and SSE4.1 blends.
                return ssse3 && sse41 && sha;
            }();
            return available;
        }

        // Four rounds: the round constants added to four message words, then two double rounds.
#define KESTRUNE_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline
        // The target attribute lets these intrinsics compile without enabling them for the whole
        // program, so only callers behind HardwareAvailable may reach them.
        KESTRUNE_SHA_TARGET void FourRounds(__m128i& abef, __m128i& cdgh, __m128i words, int group)
        {
            __m128i message = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * group)));
            // Each instruction does two rounds with the two low message words and returns the new
            // {A, B, E, F}; the old one then serves as {C, D, G, H}. The variables therefore swap
            // roles here, and the second call swaps them back.
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
            // Moves the upper two words down, where the second instruction reads them.
            message = _mm_shuffle_epi32(message, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
        }

        // The next four schedule words from the previous sixteen, oldest first.
        KESTRUNE_SHA_TARGET __m128i Schedule(__m128i oldest, __m128i older, __m128i old, __m128i newest)
        {
            // Adds to each word 16 back the small sigma of the word 15 back, which is why the
            // second vector is needed.
            __m128i next = _mm_sha256msg1_epu32(oldest, older);
            // Supplies the words 7 back: with old holding w[8..11] and newest w[12..15], the shift
            // by one word gives w[9..12] for computing w[16..19].
            next = _mm_add_epi32(next, _mm_alignr_epi8(newest, old, 4));
            // Adds the sigma of the words 2 back. The upper two results depend on the lower two,
            // which the instruction handles itself.
            return _mm_sha256msg2_epu32(next, newest);
        }
#undef KESTRUNE_SHA_TARGET

        // The state is kept as the two vectors the round instruction expects: {A, B, E, F} and
        // {C, D, G, H}.
        __attribute__((target("sha,sse4.1,ssse3"))) void Hardware(std::uint32_t* state, const std::uint8_t* blocks,
                                                                  std::size_t blockCount)
        {
            // Reverses the bytes within each 32-bit word, as ReadBE32 does in the portable form:
            // bytes 01 02 03 04 become 0x01020304.
            const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
            __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
            __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
            // Vector names list lanes from highest to lowest, so the loaded a, b, c, d is dcba.
            // The two shuffles, the align and the blend regroup the state into the round
            // instruction's order.
            const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
            const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
            __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
            __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

            for (; blockCount > 0; --blockCount, blocks += 64)
            {
                const __m128i abefSaved = abef;
                const __m128i cdghSaved = cdgh;
                // The unaligned loads let Update pass the caller's bytes directly, at any address.
                __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks)), byteSwap);
                __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16)), byteSwap);
                __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 32)), byteSwap);
                __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 48)), byteSwap);

                FourRounds(abef, cdgh, w0, 0);
                FourRounds(abef, cdgh, w1, 1);
                FourRounds(abef, cdgh, w2, 2);
                FourRounds(abef, cdgh, w3, 3);
                // Three passes of four groups make the remaining 48 rounds. The four vectors act
                // as a ring: each Schedule call overwrites the oldest, and the next call already
                // uses it as the newest, so the order of these lines matters.
                for (int group = 4; group < 16; group += 4)
                {
                    w0 = Schedule(w0, w1, w2, w3);
                    FourRounds(abef, cdgh, w0, group);
                    w1 = Schedule(w1, w2, w3, w0);
                    FourRounds(abef, cdgh, w1, group + 1);
                    w2 = Schedule(w2, w3, w0, w1);
                    FourRounds(abef, cdgh, w2, group + 2);
                    w3 = Schedule(w3, w0, w1, w2);
                    FourRounds(abef, cdgh, w3, group + 3);
                }
                abef = _mm_add_epi32(abef, abefSaved);
                cdgh = _mm_add_epi32(cdgh, cdghSaved);
            }

            // Undoes the regrouping, so the state in memory has the same a to h layout whichever
            // form ran.
            const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
            const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
            dcba = _mm_blend_epi16(feba, dchg, 0xF0);
            hgfe = _mm_alignr_epi8(dchg, feba, 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
        }
#else
        bool HardwareAvailable() { return false; }
        // Keeps the function callable on other processors, with the same result as Portable.
        void Hardware(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount)
        {
            Portable(state, blocks, blockCount);
        }
#endif

        void Process(std::uint32_t* state, const std::uint8_t* blocks, std::size_t blockCount)
        {
            if (HardwareAvailable())
                Hardware(state, blocks, blockCount);
            else
                Portable(state, blocks, blockCount);
        }
    }

    void Sha256::Start()
    {
        static constexpr std::uint32_t Initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        std::memcpy(state_, Initial, sizeof(state_));
        bitLength_ = 0;
        fill_ = 0;
    }

    // Splitting a message over several calls does not change its digest. Between calls fill_ stays
    // below 64. With 60 bytes held and 200 arriving, 4 complete the block, 192 are processed in
    // place as three blocks, and 4 are kept.
    void Sha256::Update(const void* bytes, std::size_t byteCount)
    {
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        bitLength_ += static_cast<std::uint64_t>(byteCount) * 8;
        if (fill_ > 0)
        {
            const std::size_t take = std::min<std::size_t>(64 - fill_, byteCount);
            std::memcpy(block_ + fill_, data, take);
            fill_ += static_cast<std::uint32_t>(take);
            data += take;
            byteCount -= take;
            // Still short of a block: all the input has been taken, and the code below would
            // overwrite block_ from its start.
            if (fill_ < 64)
                return;
            Sha256Blocks::Process(state_, block_, 1);
            fill_ = 0;
        }
        const std::size_t whole = byteCount / 64;
        if (whole > 0)
        {
            Sha256Blocks::Process(state_, data, whole);
            data += whole * 64;
            byteCount -= whole * 64;
        }
        if (byteCount > 0)
        {
            std::memcpy(block_, data, byteCount);
            fill_ = static_cast<std::uint32_t>(byteCount);
        }
    }

    void Sha256::Final()
    {
        const std::uint64_t bits = bitLength_;
        // There is room for the marker because Update leaves at most 63 bytes in the block.
        block_[fill_++] = 0x80;
        // The last 8 bytes are reserved for the length. A tail of 55 bytes gives fill_ 56 and fits
        // in one block; a tail of 56 gives 57, so this block is zero-filled and processed, and the
        // length goes into another.
        if (fill_ > 56)
        {
            std::memset(block_ + fill_, 0, 64 - fill_);
            Sha256Blocks::Process(state_, block_, 1);
            fill_ = 0;
        }
        std::memset(block_ + fill_, 0, 56 - fill_);
        // The length is that of the message in bits, without the padding.
        WriteBE64(block_ + 56, bits);
        Sha256Blocks::Process(state_, block_, 1);
        fill_ = 0;
    }

    // Writes 32 bytes and leaves the state unchanged. Before Final the words do not yet cover the
    // buffered tail.
    void Sha256::StoreDigest(std::uint8_t* out) const
    {
        for (int i = 0; i < 8; ++i)
            WriteBE32(out + 4 * i, state_[i]);
    }

    void ComputeSha256(const void* bytes, std::size_t byteCount, std::uint8_t* out32)
    {
        Sha256 sha;
        sha.Update(bytes, byteCount);
        sha.Final();
        sha.StoreDigest(out32);
    }

    Sha256Digest ComputeSha256(const void* bytes, std::size_t byteCount)
    {
        Sha256Digest digest;
        ComputeSha256(bytes, byteCount, digest.data());
        return digest;
    }
}

namespace File
{
    // The digest is written as the last step of hashing, so an exception while opening or mapping
    // leaves out32 as it was and becomes a return of 0.
    std::uint32_t ComputeFileSha256(const std::wstring& path, std::uint8_t* out32)
    {
        try
        {
            MappedFile file(path, false);
            const ChunkRef whole = file.MapEntireFile();
            Utility::ComputeSha256(whole->Data(), whole->Length(), out32);
            return whole->Length();
        }
        catch (const std::exception&)
        {
            return 0;
        }
    }
}
