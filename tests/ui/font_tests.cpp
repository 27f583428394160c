/*
 * Checks how font descriptors turn a face, style, scale and size into a key, share one resource
 * per key, and measure and shrink text. The fixture connects a recording device to the
 * process-wide resource manager, and the resources follow that device through creation, reset,
 * loss and destruction. Text has a size only after the reset, since a resource that is not loaded
 * measures as empty. The manager outlives each test, so teardown takes the device down again
 * before the next one.
 */
#include "font_fixture.h"
#include "recording_device.h"
#include "renderer/d3d_error.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"

#include <cmath>
#include <tuple>

#include <gtest/gtest.h>

using namespace UI;
using namespace UITest;

namespace
{
    const wchar_t* const kFace = L"DejaVu Sans";

    // The process's device-resource manager on a device of its own, created and reset; taken down
    // again at the end so that later tests start without a device.
    class FontTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(AddTestFonts()) << "the DejaVu fonts are installed by scripts/install-deps.sh";
        }
        void TearDown() override { TakeDown(); }
        void BringUp()
        {
            manager().OnDeviceCreated(device);
            manager().OnDeviceReset(device);
        }
        // The state is read again after the loss, so a device that was reset goes through loss and
        // then destruction, while one that was only created goes straight to destruction. A test
        // may therefore end at either stage.
        void TakeDown()
        {
            if (manager().GetDeviceState() == 2)
                manager().OnDeviceLost();
            if (manager().GetDeviceState() == 1)
                manager().OnDeviceDestroyed();
            // TearDown runs after the test body has returned, so the descriptors declared there
            // have already released their resources.
            CollectUnusedResources();
        }
        static Resource::DeviceResourceManager& manager() { return Resource::GetDeviceResourceManager(); }
        RecordingDevice device;
    };
}

TEST_F(FontTest, PixelSizeKeyAndScaleFloor)
{
    struct Case
    {
        const char* name;
        float scale;
        bool noMinimum;
        std::uint16_t size;
        float storedScale;
        std::uint16_t pixelSize;
    };
    // The pixel size is the size times the floored scale, truncated, then raised to 11 unless
    // noMinimum is set. Size 15 at 1.5 gives 22.5 and so 22; size 12 at 0.001 uses 0.01 and gives
    // 0.12, so 0, which becomes 11 only with the minimum.
    const Case cases[] = {
        {"size 10 is raised to 11", 1.0f, false, 10, 1.0f, 11},
        {"no minimum keeps 10", 1.0f, true, 10, 1.0f, 10},
        {"scale floor 0.01; 0.12 raised to 11", 0.001f, false, 12, 0.01f, 11},
        {"scale floor without minimum truncates to 0", 0.001f, true, 12, 0.01f, 0},
        {"scaled and truncated", 1.5f, false, 15, 1.5f, 22},
        {"twice", 2.0f, false, 14, 2.0f, 28},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FontDescriptor font(kFace, true, false, c.scale, c.noMinimum, c.size);
        EXPECT_EQ(font.GetScale(), c.storedScale);
        EXPECT_EQ(font.GetPixelSize(), c.pixelSize);
        // The key is the face, one character for the pixel size and one for the style, 1 for bold
        // and 2 for italic. A pixel size of 0 puts a null character inside the key, so it must not
        // be handled as null-terminated text.
        EXPECT_EQ(font.Key(), std::wstring(kFace) + wchar_t(c.pixelSize) + wchar_t(1));
    }
    FontDescriptor none(L"", false, false, 1.0f, false, 12);
    EXPECT_EQ(none.GetFont(), nullptr) << "no face: no font";
    FontDescriptor italic(kFace, false, true, 1.0f, false, 12);
    EXPECT_EQ(italic.Key().back(), wchar_t(2));
}

TEST_F(FontTest, EqualKeysShareOneResource)
{
    FontDescriptor a(kFace, true, false, 1.0f, false, 14), b(kFace, true, false, 1.0f, false, 14);
    // The size is 14 here too, but scale 2 makes it 28 pixels, and the key holds pixels, so this
    // descriptor gets a resource of its own.
    FontDescriptor doubled(kFace, true, false, 2.0f, false, 14);
    ASSERT_NE(a.GetFont(), nullptr);
    EXPECT_EQ(a.GetFont(), b.GetFont());
    EXPECT_TRUE(a == b);
    EXPECT_NE(a.GetFont(), doubled.GetFont());
    EXPECT_FALSE(a == doubled);
    EXPECT_EQ(a.GetFont()->ReferenceCount(), 2);

    FontDescriptor copy(a);
    EXPECT_EQ(a.GetFont()->ReferenceCount(), 3);
    FontDescriptor moved(std::move(copy));
    EXPECT_EQ(copy.GetFont(), nullptr) << "the moved-from descriptor is left without a font";
    EXPECT_EQ(a.GetFont()->ReferenceCount(), 3);
    moved = doubled;
    EXPECT_EQ(a.GetFont()->ReferenceCount(), 2) << "assignment releases the old font";
    EXPECT_EQ(moved.GetFont(), doubled.GetFont());
    EXPECT_EQ(moved.GetPixelSize(), 28);
    moved = moved;
    EXPECT_EQ(moved.GetFont(), doubled.GetFont());

    moved.SetScale(1.0f);
    EXPECT_EQ(moved.GetFont(), a.GetFont()) << "rescaled to the same key: the same resource";
}

TEST_F(FontTest, ResourceFollowsTheDevice)
{
    FontDescriptor font(kFace, false, false, 1.0f, false, 16);
    Resource::FontResource* resource = font.GetFont();
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetFont(), nullptr) << "no device yet";
    EXPECT_EQ(font.MeasureText(0, L"text", 0.0f), FloatSize{}) << "not loaded: nothing measured";

    // Creation makes the font and its metrics, but the resource counts as loaded only after the
    // reset; loss undoes the second step and destruction the first.
    manager().OnDeviceCreated(device);
    ASSERT_NE(resource->GetFont(), nullptr);
    EXPECT_EQ(resource->Height(), 16) << "a cell of the pixel size";
    EXPECT_EQ(resource->Ascent() + resource->Descent(), 16);
    EXPECT_GT(resource->Ascent(), resource->Descent());
    EXPECT_FALSE(resource->IsLoaded());
    manager().OnDeviceReset(device);
    EXPECT_TRUE(resource->IsLoaded());
    EXPECT_GT(font.MeasureText(0, L"text", 0.0f).width, 0.0f);

    // A font asked for after the reset is brought up to the device's state at once.
    FontDescriptor late(kFace, true, false, 1.0f, false, 18);
    EXPECT_TRUE(late.GetFont()->IsLoaded());

    manager().OnDeviceLost();
    EXPECT_FALSE(resource->IsLoaded());
    manager().OnDeviceDestroyed();
    EXPECT_EQ(resource->GetFont(), nullptr);
    EXPECT_EQ(resource->Height(), 0);
    EXPECT_EQ(resource->Ascent(), 0);
}

TEST_F(FontTest, CreationFailureNamesTheFont)
{
    BringUp();
    // Heights beyond what the text layer makes are refused as a failed creation.
    for (auto [bold, italic, description] : {std::tuple{true, true, L"Font: DejaVu Sans, bold, italic"}, std::tuple{false, true, L"Font: DejaVu Sans, italic"},
                                             std::tuple{false, false, L"Font: DejaVu Sans\n"}})
    {
        try
        {
            FontDescriptor font(kFace, bold, italic, 1.0f, false, 5000);
            ADD_FAILURE() << "no exception";
        }
        catch (const Resource::D3DError& error)
        {
            const std::wstring message = error.Message();
            // The plain case looks for a line break right after the face, so a description that
            // goes on with a style does not match it.
            EXPECT_NE(message.find(description), std::wstring::npos) << Utility::ToNarrowString(message);
            EXPECT_NE(message.find(L"Resource\\FontResource at line 69"), std::wstring::npos);
        }
    }
}

TEST_F(FontTest, MeasureTextInUnscaledUnits)
{
    BringUp();
    FontDescriptor font(kFace, false, false, 2.0f, false, 14);
    Platform::TextFont* text = font.GetFont()->GetFont();
    ASSERT_NE(text, nullptr);
    const std::int32_t pixels = text->MeasureWidth(L"Hello, world");
    ASSERT_GT(pixels, 40);
    const FloatSize size = font.MeasureText(0, L"Hello, world", 0.0f);
    // Text is measured in pixels at the scaled size, divided by the scale and rounded up: 151
    // pixels at scale 2 would give 75.5 and so 76.
    EXPECT_EQ(size.width, std::ceil(float(pixels) / 2.0f));
    EXPECT_EQ(size.height, 14.0f) << "one line of 28 pixels at scale 2";
    EXPECT_EQ(font.MeasureText(0, L"Hello, world", 3.0f), size) << "without word break the width is not used";

    EXPECT_EQ(font.MeasureText(Platform::kTextWordBreak, L"Hello, world", 0.0f), FloatSize{});
    EXPECT_EQ(font.MeasureText(Platform::kTextWordBreak, L"Hello, world", -5.0f), FloatSize{});
    const float oneWord = std::ceil(float(text->MeasureWidth(L"Hello,")) / 2.0f);
    const FloatSize wrapped = font.MeasureText(Platform::kTextWordBreak, L"Hello, world", oneWord + 1.0f);
    EXPECT_EQ(wrapped.height, 28.0f) << "two lines";
    EXPECT_LE(wrapped.width, oneWord + 1.0f);
    // 3.0e9 is beyond the range of a signed 32-bit integer; if it wrapped to a negative width, the
    // result would be empty like the one for -5.
    EXPECT_EQ(font.MeasureText(Platform::kTextWordBreak, L"Hello, world", 3.0e9f), size) << "a huge width: one line";
    EXPECT_EQ(font.MeasureText(0, L"a\nb\nc", 0.0f).height, 42.0f) << "line breaks count";
}

TEST_F(FontTest, ShrinkToFit)
{
    BringUp();
    const std::wstring text = L"A rather long line of text";
    FontDescriptor small(kFace, false, false, 0.8f, false, 20);
    // No size fits a width of 1, so shrinking stops at the minimum. That is 10 / 0.8 = 12.5, taken
    // as 13, and 13 at scale 0.8 is 10.4, so 10 pixels.
    small.ShrinkToFit(10, text, 1.0f);
    EXPECT_EQ(small.GetSize(), 13) << "minimum 10 at scale 0.8 becomes 13";
    EXPECT_EQ(small.GetPixelSize(), 10) << "no 11-pixel floor while shrinking";

    FontDescriptor free(kFace, false, false, 0.8f, true, 20);
    free.ShrinkToFit(10, text, 1.0f);
    EXPECT_EQ(free.GetSize(), 10) << "no minimum: the given one";

    // Fitting: the largest size whose text is not wider than the width.
    FontDescriptor fit(kFace, false, false, 1.0f, false, 24);
    // Taking the width from size 17 keeps numbers that depend on the font out of the test.
    const float width = FontDescriptor(kFace, false, false, 1.0f, false, 17).MeasureText(0, text, 0.0f).width;
    fit.ShrinkToFit(8, text, width);
    EXPECT_LT(fit.GetSize(), 24);
    EXPECT_LE(fit.MeasureText(0, text, 0.0f).width, width);
    const std::uint16_t larger = std::uint16_t(fit.GetSize() + 1);
    EXPECT_GT(FontDescriptor(kFace, false, false, 1.0f, false, larger).MeasureText(0, text, 0.0f).width, width) << "one size up does not fit";

    FontDescriptor roomy(kFace, false, false, 1.0f, false, 24);
    // The starting size is the upper limit: a width with room for larger text does not make the
    // font grow.
    roomy.ShrinkToFit(8, text, 10000.0f);
    EXPECT_EQ(roomy.GetSize(), 24) << "already fits";
}
