#include "platform/device/null_device.h"
#include "test_folder.h"

#include <gtest/gtest.h>

using namespace Platform;

TEST(NullDevice, ClearFillsTheBackBufferDepthAndStencil)
{
    NullDevice device({64, 32, PixelFormat::X8R8G8B8, true});
    ASSERT_EQ(device.Clear(kClearTarget | kClearZBuffer | kClearStencil, 0x00336699, 0.25f, 7), kOk);

    Image image;
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 32u);
    ASSERT_EQ(image.pixels.size(), 64u * 32u);
    // An X8 surface has no alpha to keep: the pixel reads opaque.
    EXPECT_EQ(image.At(0, 0), 0xFF336699u);
    EXPECT_EQ(image.At(63, 31), 0xFF336699u);
    EXPECT_EQ(device.DepthAt(10, 10), 0.25f);
    EXPECT_EQ(device.StencilAt(10, 10), 7);

    // Clearing only the target keeps depth and stencil.
    ASSERT_EQ(device.Clear(kClearTarget, 0xFF000000, 1.0f, 0), kOk);
    EXPECT_EQ(device.DepthAt(10, 10), 0.25f);
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.At(5, 5), 0xFF000000u);
}

TEST(NullDevice, ChecksCallsAsARealDeviceWould)
{
    NullDevice device({16, 16, PixelFormat::A8R8G8B8, true});
    EXPECT_EQ(device.EndScene(), kInvalidCall);
    ASSERT_EQ(device.BeginScene(), kOk);
    EXPECT_EQ(device.BeginScene(), kInvalidCall);
    EXPECT_EQ(device.Present(), kInvalidCall) << "present inside a scene";
    EXPECT_EQ(device.Reset({8, 8, PixelFormat::X8R8G8B8, true}), kInvalidCall) << "reset inside a scene";
    ASSERT_EQ(device.EndScene(), kOk);
    EXPECT_EQ(device.Present(), kOk);
    EXPECT_EQ(device.Clear(0, 0, 1.0f, 0), kInvalidCall);
    EXPECT_EQ(device.Clear(kClearTarget, 0, 2.0f, 0), kInvalidCall);
    EXPECT_EQ(device.Reset({0, 600, PixelFormat::X8R8G8B8, true}), kInvalidCall);

    // The alpha of an A8 surface is kept.
    ASSERT_EQ(device.Clear(kClearTarget, 0x80102030, 1.0f, 0), kOk);
    Image image;
    ASSERT_EQ(device.ReadBackBuffer(image), kOk);
    EXPECT_EQ(image.At(3, 3), 0x80102030u);
}

TEST(NullDevice, LostDeviceRecoversOnlyThroughReset)
{
    NullDevice device({32, 32, PixelFormat::X8R8G8B8, true});
    device.Lose();
    EXPECT_EQ(device.TestCooperativeLevel(), kDeviceNotReset);
    EXPECT_EQ(device.Present(), kDeviceLost);
    Image image;
    EXPECT_EQ(device.ReadBackBuffer(image), kDeviceLost);

    ASSERT_EQ(device.Reset({48, 24, PixelFormat::X8R8G8B8, true}), kOk);
    EXPECT_EQ(device.TestCooperativeLevel(), kOk);
    const SurfaceDescription description = device.GetBackBufferDescription();
    EXPECT_EQ(description.width, 48u);
    EXPECT_EQ(description.height, 24u);
    EXPECT_EQ(device.Present(), kOk);
}

TEST(PngFile, SavesTheImageSizeAndPixels)
{
    TestFolder folder;
    Image image;
    image.width = 5;
    image.height = 3;
    for (std::uint32_t i = 0; i < 15; ++i)
        image.pixels.push_back(0xFF000000u | (i * 0x010203u));
    const std::string path = (folder.Path() / "image.png").string();
    ASSERT_TRUE(SavePng(path, image));

    Image loaded;
    ASSERT_TRUE(LoadPng(path, loaded));
    EXPECT_EQ(loaded.width, 5u);
    EXPECT_EQ(loaded.height, 3u);
    EXPECT_EQ(loaded.pixels, image.pixels);

    EXPECT_FALSE(SavePng((folder.Path() / "missing" / "image.png").string(), image));
    Image empty;
    EXPECT_FALSE(SavePng(path, empty));
    EXPECT_FALSE(LoadPng((folder.Path() / "none.png").string(), loaded));
}
