/*
 * Drives a NullDevice through create, lock, state, clear, draw, copy, reset and loss calls, and
 * compares the result codes and the pixels or bytes that come back. Each NullDevice test builds
 * its own device, so no state passes from one test to the next. Draws need an open scene, a vertex
 * format and valid streams, while Reset and Present need the scene closed, which sets the order of
 * calls in the tests. Images read back hold one 0xAARRGGBB value per pixel, whatever the format of
 * the surface. The last two tests need no device: they check the texts for result codes and a
 * round trip through PNG files.
 */
#include "platform/device/null_device.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using namespace Platform;

namespace
{
    // Its layout has to match kTransformedFvf: four floats and a packed colour, 16 + 4 = 20 bytes.
    // The draw tests use sizeof of this type as the stride, and take 16, 8 and 4 as strides that
    // are too short.
    struct TransformedVertex
    {
        float x, y, z, rhw;
        std::uint32_t colour;
    };
    // XYZRHW marks positions that are already in screen space, so these draws need no vertex
    // shader. Plain kFvfXyz gets kNotImplemented from SetFVF.
    constexpr std::uint32_t kTransformedFvf = kFvfXyzRhw | kFvfDiffuse;

    // Makes a managed buffer of the given number of vertices and zeroes it through a lock. The
    // buffer comes back unlocked, because a draw from a locked buffer is refused.
    std::shared_ptr<VertexBuffer> FilledBuffer(GraphicsDevice& device, std::uint32_t vertices)
    {
        std::shared_ptr<VertexBuffer> buffer;
        EXPECT_EQ(device.CreateVertexBuffer(vertices * sizeof(TransformedVertex), kUsageWriteOnly, 0, Pool::Managed, buffer), kOk);
        void* data = nullptr;
        // Offset 0 with size 0 locks the whole buffer, which the memset of every vertex below
        // relies on.
        EXPECT_EQ(buffer->Lock(0, 0, &data, 0), kOk);
        std::memset(data, 0, vertices * sizeof(TransformedVertex));
        EXPECT_EQ(buffer->Unlock(), kOk);
        return buffer;
    }
}

// One call clears all three planes, then a second clears the colour alone, so that values meant
// for one plane would show up in another if the flags were mixed up.
TEST(NullDevice, ClearFillsTheBackBufferDepthAndStencil)
{
    NullDevice device({64, 32, PixelFormat::X8R8G8B8, true});
    ASSERT_EQ(device.Clear(kClearTarget | kClearZBuffer | kClearStencil, 0x00336699, 0.25f, 7), kOk);

    Image image;
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 32u);
    // Stops the test here if the size is wrong, since the reads below index into this vector.
    ASSERT_EQ(image.pixels.size(), 64u * 32u);
    // An X8 surface has no alpha to keep: the pixel reads opaque.
    EXPECT_EQ(image.At(0, 0), 0xFF336699u);
    EXPECT_EQ(image.At(63, 31), 0xFF336699u);
    // The depth surface holds 24 bits of depth.
    EXPECT_NEAR(device.DepthAt(10, 10), 0.25f, 1e-7f);
    EXPECT_EQ(device.StencilAt(10, 10), 7);

    // Clearing only the target keeps depth and stencil.
    ASSERT_EQ(device.Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    // The second clear passed depth 1.0 and stencil 0, but without their flags these arguments are
    // ignored. The tolerance is needed because 0.25 is not an exact 24-bit step: steps are about
    // 6e-8 apart, so 1e-7 allows for the rounding.
    EXPECT_NEAR(device.DepthAt(10, 10), 0.25f, 1e-7f);
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.At(5, 5), 0xFF000000u);
}

// A clear reaches only pixels inside both rectangles. The viewport covers x and y 2 to 13 and the
// scissor rectangle x 0 to 7, so white lands on x 2 to 7, y 2 to 13. The points read are the two
// opposite corners of that area and pixels just beyond its edges.
TEST(NullDevice, ClearKeepsToTheViewportAndTheScissorRectangle)
{
    NullDevice device({16, 16, PixelFormat::A8R8G8B8, true});
    ASSERT_EQ(device.Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    // A viewport is given as x, y, width and height, so this one ends before 14. The rectangle on
    // the next line is left, top, right and bottom, with right and bottom exclusive.
    ASSERT_EQ(device.SetViewport({2, 2, 12, 12, 0.0f, 1.0f}), kOk);
    ASSERT_EQ(device.SetScissorRect({0, 0, 8, 16}), kOk);
    // The rectangle set above limits nothing until this state is on.
    ASSERT_EQ(device.SetRenderState(kRsScissorTestEnable, 1), kOk);
    ASSERT_EQ(device.Clear(kClearTarget, 0xFFFFFFFF, 1.0f, 0), kOk);
    Image image;
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.At(1, 5), 0xFF000000u) << "outside the viewport";
    EXPECT_EQ(image.At(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(image.At(7, 13), 0xFFFFFFFFu);
    EXPECT_EQ(image.At(8, 5), 0xFF000000u) << "outside the scissor rectangle";
    EXPECT_EQ(image.At(5, 14), 0xFF000000u) << "outside the viewport";
}

// Whole-surface clears may be kept until the pixels are read: whatever the order of whole and
// partial clears, every reader sees the pixels as if each clear had been written at once.
TEST(NullDevice, ClearsOfWholeAndPartSurfacesReadBackInTheOrderMade)
{
    NullDevice device({8, 8, PixelFormat::X8R8G8B8, true});
    std::shared_ptr<Texture> texture;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, kUsageRenderTarget, PixelFormat::G32R32F, Pool::Default, texture), kOk);
    std::shared_ptr<Surface> depth;
    ASSERT_EQ(device.CreateDepthStencilSurface(4, 4, PixelFormat::D24S8, 0, depth), kOk);
    ASSERT_EQ(device.SetRenderTarget(0, texture->GetSurfaceLevel(0)), kOk);
    ASSERT_EQ(device.SetDepthStencilSurface(depth), kOk);
    // The inner viewport covers pixels 1 and 2 on both axes, leaving a ring one pixel wide. Points
    // in the ring and in the middle tell a partial clear from a whole one.
    const Viewport inner{1, 1, 2, 2, 0.0f, 1.0f}, whole{0, 0, 4, 4, 0.0f, 1.0f};

    // Part first, then whole. Depth and stencil share each D24S8 pixel, so the whole depth clears
    // that follow may not simply replace the pixels: the stencil of 5 written in the middle has to
    // come through both. Of the two depth clears the later one, 0.25, wins.
    ASSERT_EQ(device.SetViewport(inner), kOk);
    ASSERT_EQ(device.Clear(kClearStencil, 0, 1.0f, 5), kOk);
    ASSERT_EQ(device.SetViewport(whole), kOk);
    ASSERT_EQ(device.Clear(kClearTarget | kClearZBuffer, 0xFF336699, 0.5f, 0), kOk);
    ASSERT_EQ(device.Clear(kClearZBuffer, 0, 0.25f, 0), kOk);
    EXPECT_EQ(device.StencilAt(1, 1), 5) << "a depth clear keeps the stencil of each pixel";
    EXPECT_EQ(device.StencilAt(0, 0), 0);
    EXPECT_NEAR(device.DepthAt(0, 0), 0.25f, 1e-7f);
    EXPECT_NEAR(device.DepthAt(2, 2), 0.25f, 1e-7f);

    // Now the other order, whole first and then part. The viewport is still the whole surface
    // here, so 9 goes everywhere, and the inner clear that follows may change colour and depth in
    // the middle only.
    ASSERT_EQ(device.Clear(kClearStencil, 0, 1.0f, 9), kOk);
    ASSERT_EQ(device.SetViewport(inner), kOk);
    ASSERT_EQ(device.Clear(kClearTarget | kClearZBuffer, 0xFFFF0000, 0.75f, 0), kOk);
    EXPECT_NEAR(device.DepthAt(1, 1), 0.75f, 1e-7f);
    EXPECT_NEAR(device.DepthAt(3, 3), 0.25f, 1e-7f);
    EXPECT_EQ(device.StencilAt(2, 2), 9);
    EXPECT_EQ(device.StencilAt(3, 0), 9);

    // The texture's level read through a surface object made after the clears: G32R32F keeps
    // red and green.
    ASSERT_EQ(device.SetRenderTarget(0, device.GetBackBuffer()), kOk);
    Image image;
    ASSERT_EQ(device.ReadSurface(texture->GetSurfaceLevel(0), image), kOk);
    // From 0xFF336699 only red 0x33 and green 0x66 are stored. The channels the format lacks read
    // as full, so blue comes back as 0xFF instead of 0x99. In the middle, 0xFFFF0000 reads as
    // 0xFFFF00FF for the same reason.
    EXPECT_EQ(image.At(0, 0), 0xFF3366FFu);
    EXPECT_EQ(image.At(3, 3), 0xFF3366FFu);
    EXPECT_EQ(image.At(1, 1), 0xFFFF00FFu);
    EXPECT_EQ(image.At(2, 2), 0xFFFF00FFu);
}

// New storage reads as cleared whether or not anything has touched it yet: buffers and texture
// levels hold zeros, a depth surface depth 1 and stencil 0, also around a clear of part of it.
TEST(NullDevice, NewBuffersTexturesAndSurfacesReadAsCleared)
{
    NullDevice device({8, 8, PixelFormat::X8R8G8B8, true});
    std::shared_ptr<VertexBuffer> buffer;
    ASSERT_EQ(device.CreateVertexBuffer(300000, 0, 0, Pool::Managed, buffer), kOk);
    void* data = nullptr;
    // Locking for reading only means that nothing has written to the storage when its bytes are
    // looked at.
    ASSERT_EQ(buffer->Lock(0, 0, &data, kLockReadOnly), kOk);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    EXPECT_TRUE(std::all_of(bytes, bytes + 300000, [](std::uint8_t b) { return b == 0; }));
    ASSERT_EQ(buffer->Unlock(), kOk);

    std::shared_ptr<Texture> texture;
    // A level count of 0 asks for the full chain. For 300x200 the width runs 300, 150, 75, 37, 18,
    // 9, 4, 2, 1, so the loop below checks nine levels, some with odd sizes.
    ASSERT_EQ(device.CreateTexture(300, 200, 0, 0, PixelFormat::A8R8G8B8, Pool::Managed, texture), kOk);
    for (std::uint32_t level = 0; level < texture->GetLevelCount(); ++level)
    {
        LockedRect rect;
        ASSERT_EQ(texture->LockRect(level, rect, nullptr, kLockReadOnly), kOk);
        const auto& image = texture->Image(0, level);
        // Four bytes per pixel and no padding between rows, down to the 4 bytes of the 1x1 level.
        ASSERT_EQ(image.bytes.size(), std::size_t(image.width) * image.height * 4);
        EXPECT_TRUE(std::all_of(image.bytes.begin(), image.bytes.end(), [](std::uint8_t b) { return b == 0; })) << "level " << level;
        ASSERT_EQ(texture->UnlockRect(level), kOk);
    }

    std::shared_ptr<Texture> target;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Default, target), kOk);
    Image image;
    ASSERT_EQ(device.ReadSurface(target->GetSurfaceLevel(0), image), kOk);
    // All 16 pixels are zero in alpha too, as this format stores alpha. A format without it would
    // read back as opaque.
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0u), 16);

    // Each pass makes a fresh depth surface, so the second does not start from pixels that the
    // first has already read.
    for (const bool partClear : {false, true})
    {
        SCOPED_TRACE(partClear ? "after a stencil clear of part" : "untouched");
        std::shared_ptr<Surface> depth;
        ASSERT_EQ(device.CreateDepthStencilSurface(400, 300, PixelFormat::D24S8, 0, depth), kOk);
        ASSERT_EQ(device.SetDepthStencilSurface(depth), kOk);
        if (partClear)
        {
            ASSERT_EQ(device.SetViewport({1, 1, 2, 2, 0.0f, 1.0f}), kOk);
            // The depth argument 0.0 differs from the initial 1.0 on purpose: with only the
            // stencil flag set it must not reach the surface. Pixel (1, 1) therefore has stencil 6
            // and still depth 1.
            ASSERT_EQ(device.Clear(kClearStencil, 0, 0.0f, 6), kOk);
        }
        EXPECT_EQ(device.DepthAt(0, 0), 1.0f);
        EXPECT_EQ(device.StencilAt(0, 0), 0);
        EXPECT_EQ(device.DepthAt(1, 1), 1.0f);
        EXPECT_EQ(device.StencilAt(1, 1), partClear ? 6 : 0);
        // The last pixel of the surface, far from the cleared part, must have its initial values
        // as well.
        EXPECT_EQ(device.DepthAt(399, 299), 1.0f);
        EXPECT_EQ(device.StencilAt(399, 299), 0);
    }
}

// Goes through calls that break a rule of the interface and expects the matching error, with valid
// calls between them to show that a refusal leaves the device usable.
TEST(NullDevice, ChecksCallsAsARealDeviceWould)
{
    NullDevice device({16, 16, PixelFormat::A8R8G8B8, true});
    // Scene calls have to pair up: no end without a begin, and no second begin before the end.
    EXPECT_EQ(device.EndScene(), kInvalidCall);
    ASSERT_EQ(device.BeginScene(), kOk);
    EXPECT_EQ(device.BeginScene(), kInvalidCall);
    EXPECT_EQ(device.Present(), kInvalidCall) << "present inside a scene";
    EXPECT_EQ(device.Reset({8, 8, PixelFormat::X8R8G8B8, true}), kInvalidCall) << "reset inside a scene";
    ASSERT_EQ(device.EndScene(), kOk);
    EXPECT_EQ(device.Present(), kOk);
    // A clear has to name at least one plane, and its depth has to lie between 0 and 1.
    EXPECT_EQ(device.Clear(0, 0, 1.0f, 0), kInvalidCall);
    EXPECT_EQ(device.Clear(kClearTarget, 0, 2.0f, 0), kInvalidCall);
    EXPECT_EQ(device.Reset({0, 600, PixelFormat::X8R8G8B8, true}), kInvalidCall);
    // The count is one past the last valid state number, so it is the first to be refused.
    EXPECT_EQ(device.SetRenderState(kRenderStateCount, 0), kInvalidCall);
    EXPECT_EQ(device.SetSamplerState(16, kSampMinFilter, kFilterLinear), kInvalidCall) << "no pixel sampler 16";
    // Vertex samplers have a range of their own that starts at kVertexSampler0 and holds four, so
    // offset 3 is the last valid one and 4 the first refused.
    EXPECT_EQ(device.SetSamplerState(kVertexSampler0 + 3, kSampMinFilter, kFilterLinear), kOk);
    EXPECT_EQ(device.SetSamplerState(kVertexSampler0 + 4, kSampMinFilter, kFilterLinear), kInvalidCall);
    EXPECT_EQ(device.SetFVF(kFvfXyz | kFvfDiffuse), kNotImplemented) << "untransformed vertices need a vertex shader";
    // The viewport would end at 8 + 9 = 17 on a target 16 pixels wide.
    EXPECT_EQ(device.SetViewport({8, 0, 9, 16, 0.0f, 1.0f}), kInvalidCall) << "past the target";
    std::shared_ptr<Surface> none;
    // Target 0 must be a surface: unlike a stream or the indices, it cannot be left empty.
    EXPECT_EQ(device.SetRenderTarget(0, none), kInvalidCall);

    // The alpha of an A8 surface is kept.
    ASSERT_EQ(device.Clear(kClearTarget, 0x80102030, 1.0f, 0), kOk);
    // The alpha also shows that the refused resets changed nothing. Both asked for an X8 back
    // buffer, which would read as opaque.
    Image image;
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.At(3, 3), 0x80102030u);
}

// A lock has to fit the buffer, carry flags that its usage allows, and be closed before the next
// one. Creation is checked along with it, because the pool and format rules decide which buffers
// can exist.
TEST(NullDevice, BufferLocksAreCheckedForRangeFlagsAndNesting)
{
    NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
    std::shared_ptr<VertexBuffer> managed;
    ASSERT_EQ(device.CreateVertexBuffer(64, kUsageWriteOnly, 0, Pool::Managed, managed), kOk);
    void* data = nullptr;
    // 60 + 8 = 68 lies past the 64 bytes. On the next line the offset alone is past the end, so
    // even a size of 0 is refused.
    EXPECT_EQ(managed->Lock(60, 8, &data, 0), kInvalidCall) << "past the end";
    EXPECT_EQ(managed->Lock(65, 0, &data, 0), kInvalidCall);
    EXPECT_EQ(managed->Lock(0, 0, &data, kLockDiscard), kInvalidCall) << "discard needs a dynamic buffer";
    ASSERT_EQ(managed->Lock(16, 16, &data, 0), kOk);
    // Bytes 0 to 3 do not overlap the locked 16 to 31, yet the call fails: a buffer takes one lock
    // at a time, not one for each range.
    EXPECT_EQ(managed->Lock(0, 4, &data, 0), kInvalidCall) << "already locked";
    ASSERT_EQ(managed->Unlock(), kOk);
    EXPECT_EQ(managed->Unlock(), kInvalidCall) << "not locked";

    std::shared_ptr<VertexBuffer> dynamic;
    EXPECT_EQ(device.CreateVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, 0, Pool::Managed, dynamic), kInvalidCall)
        << "dynamic buffers live in the default pool";
    ASSERT_EQ(device.CreateVertexBuffer(64, kUsageDynamic | kUsageWriteOnly, 0, Pool::Default, dynamic), kOk);
    ASSERT_EQ(dynamic->Lock(32, 32, &data, kLockNoOverwrite), kOk);
    ASSERT_EQ(dynamic->Unlock(), kOk);
    // The two flags contradict each other, one giving up the old contents and the other promising
    // to leave them alone.
    EXPECT_EQ(dynamic->Lock(0, 0, &data, kLockDiscard | kLockNoOverwrite), kInvalidCall);
    ASSERT_EQ(dynamic->Lock(0, 16, &data, kLockDiscard), kOk);
    ASSERT_EQ(dynamic->Unlock(), kOk);
    EXPECT_EQ(dynamic->dirtyBegin, 0u);
    EXPECT_EQ(dynamic->dirtyEnd, 64u) << "a discard renews the whole buffer";

    std::shared_ptr<IndexBuffer> indices;
    // Only the two index formats are accepted. With Index32 the 2000 bytes below hold 500 indices
    // of 4 bytes each.
    EXPECT_EQ(device.CreateIndexBuffer(2000, kUsageWriteOnly, PixelFormat::A8R8G8B8, Pool::Managed, indices), kInvalidCall);
    ASSERT_EQ(device.CreateIndexBuffer(2000, kUsageWriteOnly, PixelFormat::Index32, Pool::Managed, indices), kOk);
    EXPECT_EQ(indices->IndexSize(), 4u);
}

TEST(NullDevice, TexturesAreCheckedForFormatUsagePoolAndLocks)
{
    NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
    // One CreateTexture call: its arguments in order and the result it has to give.
    struct Case
    {
        std::uint32_t width, height, levels, usage;
        PixelFormat format;
        Pool pool;
        HResult expected;
    };
    // The refused rows each break one rule: a width of 6 that is not a multiple of the 4-pixel
    // block, a render target in the managed pool or in a compressed format, a depth format without
    // depth usage, a zero or too large width, and an index format. The accepted rows show that
    // usage and format go together.
    const Case cases[] = {
        {64, 64, 0, 0, PixelFormat::A8R8G8B8, Pool::Managed, kOk},
        {64, 32, 0, 0, PixelFormat::Dxt1, Pool::Managed, kOk},
        {6, 8, 1, 0, PixelFormat::Dxt5, Pool::Managed, kInvalidCall},  // not whole blocks
        {64, 64, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Managed, kInvalidCall},
        {64, 64, 1, kUsageRenderTarget, PixelFormat::Dxt1, Pool::Default, kInvalidCall},
        {64, 64, 1, kUsageRenderTarget, PixelFormat::G32R32F, Pool::Default, kOk},
        {64, 64, 1, kUsageDepthStencil, PixelFormat::D24S8, Pool::Default, kOk},
        {64, 64, 1, 0, PixelFormat::D24S8, Pool::Managed, kInvalidCall},
        {0, 64, 1, 0, PixelFormat::L8, Pool::Managed, kInvalidCall},
        {20000, 4, 1, 0, PixelFormat::L8, Pool::Managed, kInvalidCall},
        {64, 64, 1, 0, PixelFormat::Index16, Pool::Managed, kInvalidCall},
    };
    for (const Case& c : cases)
    {
        std::shared_ptr<Texture> texture;
        EXPECT_EQ(device.CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, texture), c.expected)
            << c.width << "x" << c.height << " format " << unsigned(c.format) << " usage " << c.usage;
        // The pointer is set only on success, so a failed call leaves the caller with null.
        EXPECT_EQ(texture != nullptr, c.expected == kOk);
    }

    // Each side halves until it reaches 1 and stays there while the other goes on: 64x16, 32x8,
    // 16x4, 8x2, 4x1, 2x1, 1x1.
    std::shared_ptr<Texture> chain;
    ASSERT_EQ(device.CreateTexture(64, 16, 0, 0, PixelFormat::Dxt1, Pool::Managed, chain), kOk);
    EXPECT_EQ(chain->GetLevelCount(), 7u) << "64 down to 1";
    SurfaceDescription level2;
    ASSERT_EQ(chain->GetLevelDescription(2, level2), kOk);
    EXPECT_EQ(level2.width, 16u);
    EXPECT_EQ(level2.height, 4u);
    EXPECT_EQ(chain->Image(0, 2).bytes.size(), 4u * 8u) << "four DXT1 blocks";
    EXPECT_EQ(chain->Image(0, 6).bytes.size(), 8u) << "a 1x1 level is one block";

    LockedRect rect;
    // Compressed levels can only be locked by whole 4x4 blocks, and a left edge of 2 falls inside
    // one.
    const Rect unaligned{2, 0, 4, 4};
    EXPECT_EQ(chain->LockRect(0, rect, &unaligned, 0), kInvalidCall);
    // This covers exactly one block, the second in the second row of blocks.
    const Rect block{4, 4, 8, 8};
    ASSERT_EQ(chain->LockRect(0, rect, &block, 0), kOk);
    // The pitch is that of the whole level and counts rows of blocks: 64 / 4 = 16 blocks of 8
    // bytes, or 128. The locked block therefore starts 128 + 8 = 136 bytes into the level.
    EXPECT_EQ(rect.pitch, 16 * 8);
    EXPECT_EQ(static_cast<std::uint8_t*>(rect.bits) - chain->Image(0, 0).bytes.data(), 16 * 8 + 8);
    EXPECT_EQ(chain->LockRect(0, rect, nullptr, 0), kInvalidCall) << "locked twice";
    // Taken while the lock is still open, because the version rises at the unlock. That it rises
    // by exactly one is checked after the read-only lock below.
    const std::uint64_t version = chain->Version();
    ASSERT_EQ(chain->UnlockRect(0), kOk);
    EXPECT_GT(chain->Version(), version);
    ASSERT_EQ(chain->LockRect(0, rect, nullptr, kLockReadOnly), kOk);
    ASSERT_EQ(chain->UnlockRect(0), kOk);
    EXPECT_EQ(chain->Version(), version + 1) << "a lock only read through changes nothing";
    EXPECT_EQ(chain->LockRect(7, rect, nullptr, 0), kInvalidCall);

    // A solid red DXT1 block (both end colours red) reads back decoded.
    ASSERT_EQ(chain->LockRect(0, rect, nullptr, 0), kOk);
    // The first four bytes of a DXT1 block are its two end colours, 16-bit 5-6-5 values with the
    // low byte first: 0x00, 0xF8 is 0xF800, full red. The index bytes are still zero and pick the
    // first colour for every pixel.
    auto* bits = static_cast<std::uint8_t*>(rect.bits);
    bits[0] = 0x00, bits[1] = 0xF8, bits[2] = 0x00, bits[3] = 0xF8;
    ASSERT_EQ(chain->UnlockRect(0), kOk);
    Image decoded;
    ASSERT_EQ(device.ReadSurface(chain->GetSurfaceLevel(0), decoded), kOk);
    EXPECT_EQ(decoded.At(0, 0), 0xFFFF0000u);

    std::shared_ptr<Texture> target;
    ASSERT_EQ(device.CreateTexture(32, 32, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Default, target), kOk);
    EXPECT_EQ(target->LockRect(0, rect, nullptr, 0), kInvalidCall) << "render targets cannot be locked";
    EXPECT_EQ(target->GetSurfaceLevel(0), target->GetSurfaceLevel(0)) << "one surface per level";

    std::shared_ptr<CubeTexture> cube;
    // Level count 0 gives the full chain here too: 16, 8, 4, 2, 1. Cube locks take the face first
    // and the level second, and the faces run from 0 to 5.
    ASSERT_EQ(device.CreateCubeTexture(16, 0, 0, PixelFormat::A8R8G8B8, Pool::Managed, cube), kOk);
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    ASSERT_EQ(cube->LockRect(5, 0, rect, nullptr, 0), kOk);
    ASSERT_EQ(cube->UnlockRect(5, 0), kOk);
    EXPECT_EQ(cube->LockRect(6, 0, rect, nullptr, 0), kInvalidCall);

    std::shared_ptr<VolumeTexture> volume;
    ASSERT_EQ(device.CreateVolumeTexture(16, 16, 8, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, volume), kOk);
    LockedBox box;
    ASSERT_EQ(volume->LockBox(0, box, 0), kOk);
    // A row is 16 pixels of 4 bytes, or 64, and a slice is 16 such rows, or 1024.
    EXPECT_EQ(box.rowPitch, 64);
    EXPECT_EQ(box.slicePitch, 64 * 16);
    ASSERT_EQ(volume->UnlockBox(0), kOk);
}

// Adds what a draw needs one piece at a time, expecting a refusal until the last piece is there,
// and then moves ranges past either end of the buffers. Refused draws are not counted, which the
// total at the end relies on.
TEST(NullDevice, DrawsAreCheckedAgainstTheBoundStreamsAndIndices)
{
    NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
    // Six vertices are just enough for the two listed triangles drawn below.
    auto buffer = FilledBuffer(device, 6);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kInvalidCall) << "outside a scene";
    ASSERT_EQ(device.BeginScene(), kOk);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kInvalidCall) << "no vertex format";
    ASSERT_EQ(device.SetFVF(kTransformedFvf), kOk);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kInvalidCall) << "no stream";
    ASSERT_EQ(device.SetStreamSource(0, buffer, 0, sizeof(TransformedVertex)), kOk);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 0, 2), kOk);
    // Starting at 1, six vertices would reach number 6, while the last one is 5. The strip on the
    // next line starts at 2 and passes, because two strip triangles take only four vertices, 2 to
    // 5.
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 1, 2), kInvalidCall) << "one vertex past the end";
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleStrip, 2, 2), kOk);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 0, 0), kInvalidCall);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType(9), 0, 1), kInvalidCall);

    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), kOk);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 0, 1), kInvalidCall) << "drawing from a locked buffer";
    ASSERT_EQ(buffer->Unlock(), kOk);

    std::shared_ptr<IndexBuffer> indices;
    // 12 bytes hold six 16-bit indices, exactly two triangles. They are never written, so they are
    // all zero.
    ASSERT_EQ(device.CreateIndexBuffer(12, kUsageWriteOnly, PixelFormat::Index16, Pool::Managed, indices), kOk);
    EXPECT_EQ(device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 6, 0, 2), kInvalidCall) << "no indices";
    ASSERT_EQ(device.SetIndices(indices), kOk);
    EXPECT_EQ(device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 6, 0, 2), kOk);
    EXPECT_EQ(device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 6, 1, 2), kInvalidCall) << "index past the end";
    // The range named in the call is what counts, not the stored indices: base 1 with six vertices
    // reaches vertex 6. The zero indices themselves would only have reached vertex 1.
    EXPECT_EQ(device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 1, 0, 6, 0, 2), kInvalidCall) << "vertex past the end";
    EXPECT_EQ(device.DrawIndexedPrimitive(PrimitiveType::TriangleList, -1, 0, 6, 0, 2), kInvalidCall);

    // Immediate draws leave stream 0 and the indices unset.
    const TransformedVertex vertices[3] = {};
    const std::uint16_t userIndices[3] = {0, 1, 2};
    ASSERT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices, sizeof(TransformedVertex)), kOk);
    EXPECT_EQ(device.State().streams[0].buffer, nullptr);
    // Binds the stream again, since the immediate draw above has unset it.
    ASSERT_EQ(device.SetStreamSource(0, buffer, 0, sizeof(TransformedVertex)), kOk);
    ASSERT_EQ(device.DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 3, 1, userIndices, PixelFormat::Index16, vertices,
                                            sizeof(TransformedVertex)),
              kOk);
    EXPECT_EQ(device.State().indices, nullptr);
    EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, nullptr, sizeof(TransformedVertex)), kInvalidCall);
    // A stride shorter than one vertex of the format or declaration would read past the caller's array.
    EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices, 4), kInvalidCall) << "stride below the format's";
    EXPECT_EQ(device.DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 3, 1, userIndices, PixelFormat::Index16, vertices, 16),
              kInvalidCall);
    // The short stride is accepted here and refused only at the draw, where the vertex format is
    // known to go with it.
    ASSERT_EQ(device.SetStreamSource(0, buffer, 0, 8), kOk);
    EXPECT_EQ(device.DrawPrimitive(PrimitiveType::TriangleList, 0, 1), kInvalidCall) << "stream stride below the format's";
    std::shared_ptr<VertexDeclaration> declaration;
    // Describes the same 20 bytes as the struct: a Float4 at offset 0 and a colour at 16. A stride
    // of 16 therefore covers the position but cuts off the colour.
    ASSERT_EQ(device.CreateVertexDeclaration({{0, 0, DeclType::Float4, 0, DeclUsage::PositionT, 0}, {0, 16, DeclType::Colour, 0, DeclUsage::Colour, 0}},
                                             declaration),
              kOk);
    ASSERT_EQ(device.SetVertexDeclaration(declaration), kOk);
    EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices, 16), kInvalidCall) << "stride below the declaration's";
    EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices, sizeof(TransformedVertex)), kOk);
    // Two plain draws, one indexed, one immediate, one indexed immediate and the last one through
    // the declaration make six.
    EXPECT_EQ(device.DrawCount(), 6u);
    ASSERT_EQ(device.EndScene(), kOk);
}

// The stages meet by register: a varying both use must have one size in both, as a GL program
// needs to link, so both backends refuse the same pairs and no draw answers success unseen.
TEST(NullDevice, ShaderPairsWhoseVaryingsDifferInSizeAreRefusedWithTheirDraws)
{
    NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
    // Builds a shader of either stage from just a list of varyings, each with a name, a register
    // and a number of components. The pair check compares these lists, so the GLSL body can stay
    // empty.
    const auto make = [&](ShaderStage stage, std::vector<ShaderCode::Varying> varyings) {
        ShaderCode code;
        code.stage = stage;
        code.glsl = "void main() {}";
        code.varyings = std::move(varyings);
        std::shared_ptr<Shader> shader;
        EXPECT_EQ(stage == ShaderStage::Vertex ? device.CreateVertexShader(code, shader) : device.CreatePixelShader(code, shader), kOk);
        return shader;
    };
    // The vertex shader also writes register 9, which the matching pixel shader does not read: an
    // output without a reader is no mismatch.
    const auto vertex = make(ShaderStage::Vertex, {{"v8", 8, 4}, {"v9", 9, 2}});
    const auto matching = make(ShaderStage::Pixel, {{"v8", 8, 4}});
    const auto unwritten = make(ShaderStage::Pixel, {{"v10", 10, 3}});
    const auto narrower = make(ShaderStage::Pixel, {{"v8", 8, 2}});
    std::string error;
    EXPECT_EQ(device.CheckShaderPair(*vertex, *matching), kOk);
    EXPECT_EQ(device.CheckShaderPair(*vertex, *unwritten), kOk) << "an input nothing writes reads zero";
    // The text is optional: the other calls leave the pointer out and get the result code alone.
    EXPECT_EQ(device.CheckShaderPair(*vertex, *narrower, &error), kInvalidCall);
    EXPECT_EQ(error, "varying 8 is written with 4 components and read with 2");
    EXPECT_EQ(device.CheckShaderPair(*matching, *vertex), kInvalidCall) << "stages swapped";

    std::shared_ptr<VertexDeclaration> declaration;
    ASSERT_EQ(device.CreateVertexDeclaration({{0, 0, DeclType::Float4, 0, DeclUsage::Position, 0}}, declaration), kOk);
    const float quad[4][4] = {};
    ASSERT_EQ(device.BeginScene(), kOk);
    ASSERT_EQ(device.SetVertexDeclaration(declaration), kOk);
    // Each shader is accepted when set by itself. The pair is judged at the draw, so the refused
    // draw below can be put right by changing only the pixel shader.
    ASSERT_EQ(device.SetVertexShader(vertex), kOk);
    ASSERT_EQ(device.SetPixelShader(narrower), kOk);
    EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), kInvalidCall);
    EXPECT_EQ(device.GetStatistics().draws, 0u);
    ASSERT_EQ(device.SetPixelShader(matching), kOk);
    EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]), kOk);
    ASSERT_EQ(device.EndScene(), kOk);
}

TEST(NullDevice, OnlyChangedStatesAreFlushedWithTheNextDraw)
{
    NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
    std::vector<CommandRecord> log;
    // The device appends its records straight to this vector, so clearing the vector later drops
    // those of the setup.
    device.SetCommandLog(&log);
    const TransformedVertex vertices[3] = {};
    ASSERT_EQ(device.BeginScene(), kOk);
    ASSERT_EQ(device.SetFVF(kTransformedFvf), kOk);
    // This first draw flushes the states set so far. Without it the record checked below would
    // contain more than the changes made after the log is cleared.
    ASSERT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices, sizeof(TransformedVertex)), kOk);
    device.ResetStatistics();
    log.clear();

    ASSERT_EQ(device.SetRenderState(kRsAlphaBlendEnable, 1), kOk);
    ASSERT_EQ(device.SetRenderState(kRsCullMode, kCullCounterClockwise), kOk) << "the default value: no change";
    ASSERT_EQ(device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha), kOk);
    ASSERT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices, sizeof(TransformedVertex)), kOk);
    // Setting states adds no record: the changes travel in the record of the next draw.
    ASSERT_EQ(log.size(), 1u);
    // States are listed by number, not in the order they were set: source blend is 19 and was set
    // last, blend enable is 27 and was set first. State 22 is the cull mode, which was given the
    // value it already had.
    EXPECT_NE(log[0].text.find(" rs19=5 rs27=1"), std::string::npos) << log[0].text;
    EXPECT_EQ(log[0].text.find("rs22"), std::string::npos) << log[0].text;
    // Two render states; stream 0, unset by the first immediate draw, stays unset.
    EXPECT_EQ(device.GetStatistics().stateChanges, 2u);
    ASSERT_EQ(device.EndScene(), kOk);
}

// A reset replaces the back buffer, so the caller has to let go of default-pool objects first,
// while managed ones may stay. The refused attempt must leave the device waiting for a reset, so
// that it can be tried again.
TEST(NullDevice, ResetIsRefusedWhileDefaultPoolObjectsLive)
{
    NullDevice device({32, 32, PixelFormat::X8R8G8B8, true});
    std::shared_ptr<Texture> target;
    ASSERT_EQ(device.CreateTexture(32, 32, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Default, target), kOk);
    std::shared_ptr<Texture> managed;
    ASSERT_EQ(device.CreateTexture(32, 32, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, managed), kOk);
    ASSERT_EQ(device.SetRenderTarget(0, target->GetSurfaceLevel(0)), kOk);
    ASSERT_EQ(device.SetRenderState(kRsAlphaBlendEnable, 1), kOk);

    device.Lose();
    EXPECT_EQ(device.Reset({32, 32, PixelFormat::X8R8G8B8, true}), kInvalidCall);
    EXPECT_EQ(device.TestCooperativeLevel(), kDeviceNotReset);
    // Drops only the test's own reference. The device still has the texture's level bound as its
    // render target, and the reset succeeds, so the device's own bindings do not block it.
    target.reset();
    ASSERT_EQ(device.Reset({48, 24, PixelFormat::X8R8G8B8, true}), kOk) << "managed objects survive a reset";
    // Starts at 1 so that the 0 expected below has to come from the device.
    std::uint32_t blend = 1;
    ASSERT_EQ(device.GetRenderState(kRsAlphaBlendEnable, blend), kOk);
    EXPECT_EQ(blend, 0u) << "states return to their defaults";
    std::shared_ptr<Surface> current;
    ASSERT_EQ(device.GetRenderTarget(0, current), kOk);
    EXPECT_EQ(current, device.GetBackBuffer());
    EXPECT_EQ(current->GetDescription().width, 48u);

    // Holding the back buffer blocks a reset too.
    EXPECT_EQ(device.Reset({16, 16, PixelFormat::X8R8G8B8, true}), kInvalidCall);
    current.reset();
    EXPECT_EQ(device.Reset({16, 16, PixelFormat::X8R8G8B8, true}), kOk);
}

// While the device is lost, scene calls, clears and draws still answer kOk but have no effect, so
// a caller can finish its frame. Present and reading back are where the loss is reported.
TEST(NullDevice, LostDeviceDropsDrawingAndRecoversOnlyThroughReset)
{
    NullDevice device({32, 32, PixelFormat::X8R8G8B8, true});
    device.Lose();
    EXPECT_EQ(device.TestCooperativeLevel(), kDeviceNotReset);
    EXPECT_EQ(device.Present(), kDeviceLost);
    Image image;
    EXPECT_EQ(device.ReadBackBuffer(image), kDeviceLost);
    ASSERT_EQ(device.BeginScene(), kOk);
    EXPECT_EQ(device.Clear(kClearTarget, 0, 1.0f, 0), kOk);
    ASSERT_EQ(device.SetFVF(kTransformedFvf), kOk);
    const TransformedVertex vertices[3] = {};
    EXPECT_EQ(device.DrawPrimitiveUP(PrimitiveType::TriangleList, 1, vertices, sizeof(TransformedVertex)), kOk);
    EXPECT_EQ(device.DrawCount(), 0u) << "dropped";
    ASSERT_EQ(device.EndScene(), kOk);

    // Allowed because the scene is closed and no default-pool object is held.
    ASSERT_EQ(device.Reset({48, 24, PixelFormat::X8R8G8B8, true}), kOk);
    EXPECT_EQ(device.TestCooperativeLevel(), kOk);
    const SurfaceDescription description = device.GetBackBufferDescription();
    EXPECT_EQ(description.width, 48u);
    EXPECT_EQ(description.height, 24u);
    EXPECT_EQ(device.Present(), kOk);
}

// Fills a small target with blue and the back buffer with black, then stretches the first over the
// right half of the second. The 4x4 source covers 4x8 pixels, so each source row is drawn twice.
TEST(NullDevice, StretchRectCopiesBetweenRenderTargetsAndChecksItsSurfaces)
{
    NullDevice device({8, 8, PixelFormat::X8R8G8B8, true});
    std::shared_ptr<Texture> texture;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, kUsageRenderTarget, PixelFormat::A8R8G8B8, Pool::Default, texture), kOk);
    const auto level = texture->GetSurfaceLevel(0);
    ASSERT_EQ(device.SetRenderTarget(0, level), kOk);
    EXPECT_EQ(device.GetViewport().width, 4u) << "the viewport follows the target";
    ASSERT_EQ(device.Clear(kClearTarget, 0xFF0000FF, 1.0f, 0), kOk);
    // The viewport follows this change too and grows to 8x8, so the next clear covers the whole
    // back buffer.
    ASSERT_EQ(device.SetRenderTarget(0, device.GetBackBuffer()), kOk);
    ASSERT_EQ(device.Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    const Rect right{4, 0, 8, 8};
    ASSERT_EQ(device.StretchRect(level, nullptr, device.GetBackBuffer(), &right, TextureFilterType::Point), kOk);
    Image image;
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.At(3, 7), 0xFF000000u);
    EXPECT_EQ(image.At(4, 0), 0xFF0000FFu);
    EXPECT_EQ(image.At(7, 7), 0xFF0000FFu);

    // The right edge of 9 is one past the 8 pixels of the back buffer. It is refused, not clipped.
    const Rect outside{4, 0, 9, 8};
    EXPECT_EQ(device.StretchRect(level, nullptr, device.GetBackBuffer(), &outside, TextureFilterType::Point), kInvalidCall);
    // A surface cannot be both the source and the target of one copy.
    EXPECT_EQ(device.StretchRect(level, nullptr, level, nullptr, TextureFilterType::Point), kInvalidCall);
    std::shared_ptr<Texture> plain;
    ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, plain), kOk);
    EXPECT_EQ(device.StretchRect(level, nullptr, plain->GetSurfaceLevel(0), nullptr, TextureFilterType::Point), kInvalidCall)
        << "the target must be a render target";
    std::shared_ptr<Surface> depth;
    device.GetDepthStencilSurface(depth);
    EXPECT_EQ(device.StretchRect(depth, nullptr, device.GetBackBuffer(), nullptr, TextureFilterType::Point), kInvalidCall);
}

// Levels that share bytes with an owner are read in place by every reader and copied by the first
// writer only, whichever way it writes: the owner and the other sharers keep reading the original
// bytes, and the written level reads what was written.
TEST(NullDevice, SharedLevelBytesAreCopiedByTheirFirstWriterOnly)
{
    NullDevice device({8, 8, PixelFormat::X8R8G8B8, true});
    // One way of writing to a level, paired with the bytes it should leave. A failed ASSERT inside
    // a writer leaves only that function, and the comparison after it still runs.
    struct Case
    {
        const char* writer;
        void (*write)(Texture&);
        // What byte i of the written level reads after, from what it read before.
        std::uint8_t (*expected)(std::size_t i, std::uint8_t before);
    };
    const Case cases[] = {
        {"a whole lock",
         [](Texture& t) {
             LockedRect rect;
             ASSERT_EQ(t.LockRect(0, rect, nullptr, 0), kOk);
             static_cast<std::uint8_t*>(rect.bits)[1] = 0xEE;
             ASSERT_EQ(t.UnlockRect(0), kOk);
         },
         [](std::size_t i, std::uint8_t before) { return i == 1 ? std::uint8_t(0xEE) : before; }},
        {"a lock of part",
         [](Texture& t) {
             LockedRect rect;
             // Starts at pixel (1, 1): one row of 16 bytes plus one pixel of 4, so the first
             // locked byte is number 20 of the level.
             const Rect part{1, 1, 2, 2};
             ASSERT_EQ(t.LockRect(0, rect, &part, 0), kOk);
             static_cast<std::uint8_t*>(rect.bits)[0] = 0xDD;
             ASSERT_EQ(t.UnlockRect(0), kOk);
         },
         [](std::size_t i, std::uint8_t before) { return i == 4 * 4 + 4 ? std::uint8_t(0xDD) : before; }},
        {"a pending fill of the alpha channel",
         [](Texture& t) {
             // The mask selects which bits the pattern replaces. Only byte 3 of each pixel, the
             // alpha, is selected, so the other three must be carried over from the shared bytes.
             PixelFill fill;
             fill.pixelSize = 4;
             fill.pattern = {0, 0, 0, 0xCC};
             fill.mask = {0, 0, 0, 0xFF};
             t.GetSurfaceLevel(0)->Fill(fill);
         },
         [](std::size_t i, std::uint8_t before) { return i % 4 == 3 ? std::uint8_t(0xCC) : before; }},
        {"a pending fill of whole pixels",
         [](Texture& t) {
             // With a full mask nothing of the old pixels remains, so each pixel reads 9, 8, 7, 6
             // whatever was there before. The sharers must still keep their bytes.
             PixelFill fill;
             fill.pixelSize = 4;
             fill.pattern = {9, 8, 7, 6};
             fill.mask = {0xFF, 0xFF, 0xFF, 0xFF};
             t.GetSurfaceLevel(0)->Fill(fill);
         },
         [](std::size_t i, std::uint8_t) { return std::uint8_t(9 - i % 4); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.writer);
        // 64 bytes, enough for 4x4 pixels of 4 bytes. Each byte holds its own index, so a
        // misplaced or changed byte can be recognised.
        auto owner = std::make_shared<std::vector<std::uint8_t>>(4 * 4 * 4);
        for (std::size_t i = 0; i < owner->size(); ++i)
            (*owner)[i] = std::uint8_t(i);
        // A separate copy to compare with, because the owner pointer is released below.
        const std::vector<std::uint8_t> original = *owner;
        std::shared_ptr<Texture> written, other;
        ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, written), kOk);
        ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, other), kOk);
        for (Texture* t : {written.get(), other.get()})
            t->Image(0, 0).bytes = ZeroedBytes::Share(owner, *owner);
        // Kept to compare addresses: equal means still shared, different means copied.
        const std::uint8_t* const ownerBytes = owner->data();
        owner.reset();  // the sharers alone keep the bytes alive

        // The device's readers read in place.
        Image before;
        ASSERT_EQ(device.ReadSurface(written->GetSurfaceLevel(0), before), kOk);
        // Pixel 1 holds bytes 4, 5, 6, 7 with the lowest first, which gives 0x07060504.
        EXPECT_EQ(before.At(1, 0), 0x07060504u);
        ASSERT_EQ(device.StretchRect(written->GetSurfaceLevel(0), nullptr, device.GetBackBuffer(), nullptr, TextureFilterType::Point), kOk);
        // The const view makes looking at the address a plain read, so the check does not ask for
        // writable bytes itself.
        EXPECT_EQ(std::as_const(*written).Image(0, 0).bytes.data(), ownerBytes) << "read, not copied";

        c.write(*written);
        // Reading the level comes before the byte checks, so that a fill still pending has been
        // applied by then.
        Image after;
        ASSERT_EQ(device.ReadSurface(written->GetSurfaceLevel(0), after), kOk);
        const ZeroedBytes& mine = std::as_const(*written).Image(0, 0).bytes;
        ASSERT_NE(mine.data(), ownerBytes);
        ASSERT_EQ(mine.size(), original.size());
        for (std::size_t i = 0; i < original.size(); ++i)
            EXPECT_EQ(mine[i], c.expected(i, original[i])) << "byte " << i;
        const ZeroedBytes& theirs = std::as_const(*other).Image(0, 0).bytes;
        EXPECT_EQ(theirs.data(), ownerBytes);
        EXPECT_TRUE(std::ranges::equal(theirs, original)) << "the other sharer reads the original";
    }
}

// The inner scope destroys the device while the texture lives on. Its device pointer then reads
// null instead of dangling, and locks go on working on the texture's own storage.
TEST(NullDevice, ObjectsOutliveTheirDevice)
{
    std::shared_ptr<Texture> texture;
    {
        NullDevice device({8, 8, PixelFormat::X8R8G8B8, true});
        ASSERT_EQ(device.CreateTexture(4, 4, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, texture), kOk);
        EXPECT_EQ(texture->GetDevice(), &device);
    }
    EXPECT_EQ(texture->GetDevice(), nullptr);
    LockedRect rect;
    ASSERT_EQ(texture->LockRect(0, rect, nullptr, 0), kOk);
    EXPECT_EQ(texture->UnlockRect(0), kOk);
}

TEST(DeviceResults, NamesAndDescriptions)
{
    EXPECT_EQ(GetResultName(kInvalidCall), "D3DERR_INVALIDCALL");
    EXPECT_EQ(GetResultName(kDeviceLost), "D3DERR_DEVICELOST");
    // A code without a name comes back as its hexadecimal value, so there is a text to print for
    // it.
    EXPECT_EQ(GetResultName(static_cast<HResult>(0x80001234u)), "0x80001234");
    EXPECT_FALSE(GetResultDescription(kOutOfVideoMemory).empty());
}

TEST(PngFile, SavesTheImageSizeAndPixels)
{
    TestFolder folder;
    Image image;
    image.width = 5;
    image.height = 3;
    // Opaque pixels that all differ. The largest added value is 14 * 0x010203 = 0x0E1C2A, so no
    // channel carries into the next and swapped channels would show.
    for (std::uint32_t i = 0; i < 15; ++i)
        image.pixels.push_back(0xFF000000u | (i * 0x010203u));
    const std::string path = (folder.Path() / "image.png").string();
    ASSERT_TRUE(SavePng(path, image));

    Image loaded;
    ASSERT_TRUE(LoadPng(path, loaded));
    EXPECT_EQ(loaded.width, 5u);
    EXPECT_EQ(loaded.height, 3u);
    EXPECT_EQ(loaded.pixels, image.pixels);

    // One translucent pixel, saved with the third argument set to keep alpha. Loading into the
    // same image again also shows that old pixels are replaced, not added to.
    image.pixels[4] = 0x40102030u;
    ASSERT_TRUE(SavePng(path, image, true));
    ASSERT_TRUE(LoadPng(path, loaded));
    EXPECT_EQ(loaded.pixels, image.pixels) << "alpha kept";

    // The parent folder does not exist and is not created, so the save fails. An image without
    // pixels is refused as well.
    EXPECT_FALSE(SavePng((folder.Path() / "missing" / "image.png").string(), image));
    Image empty;
    EXPECT_FALSE(SavePng(path, empty));
    EXPECT_FALSE(LoadPng((folder.Path() / "none.png").string(), loaded));
}
