/*
 * Checks the minimap's constant view matrix and the reader of tile packs. The matrix test works
 * out the camera axes on its own and compares them entry by entry. The pack tests share
 * TilePack(), which builds a small valid file byte by byte: two header words, two 32-byte records,
 * then a counted block of UTF-16 names. One test reads that file whole; the other damages a fresh
 * copy in a different way each time and expects Resource::Exception.
 */
#include "renderer/minimap_tile.h"
#include "resource/exception.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Renderer;

TEST(MinimapConstants, PixelScaleAndViewMatrix)
{
    EXPECT_NEAR(MinimapPixelScale, 8.838836f, 1e-5f);
    // Worked in double precision apart from the code: eye e, d = e / |e|, up u = (d x -z) x d.
    const double e[3] = {-400.0, -400.0, -754.248};
    const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    const double z[3] = {-e[0] / length, -e[1] / length, -e[2] / length};  // towards the origin
    const double x[3] = {std::sqrt(0.5), -std::sqrt(0.5), 0.0};            // horizontal, right of the view
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    const Matrix4& m = MinimapViewMatrix;
    for (int i = 0; i < 3; ++i)
    {
        // The axes fill the columns, so row i holds where world axis i lands in the view.
        EXPECT_NEAR(m[std::size_t(i * 4 + 0)], x[i], 1e-5) << i;
        EXPECT_NEAR(m[std::size_t(i * 4 + 1)], y[i], 1e-5) << i;
        EXPECT_NEAR(m[std::size_t(i * 4 + 2)], z[i], 1e-5) << i;
    }
    // The loop sees only the rotation; the origin brings in the translation, with a depth of |e|,
    // about 942.8.
    const Vector3 origin = TransformCoord({0, 0, 0}, m);
    EXPECT_NEAR(origin[0], 0.0f, 1e-3f);
    EXPECT_NEAR(origin[1], 0.0f, 1e-3f);
    EXPECT_NEAR(origin[2], float(length), 1e-2f) << "the origin lies straight ahead";
    // Entry 9 is row 2, column 1, the same term as y[2]: about -0.6 for this eye.
    EXPECT_LT(m[9], 0.0f) << "up on the minimap is towards -z, up in the world";
}

namespace
{
    void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
    {
        // Low byte first whatever the host's byte order: 999 goes out as E7 03 00 00.
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(value >> (8 * i)));
    }
    void PutFloat(std::vector<std::uint8_t>& out, float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        Put32(out, bits);
    }

    // Names: "Pack" at 0, "a.dds" at 5, "missing.dds" at 11.
    std::vector<std::uint8_t> TilePack(std::uint32_t secondNameOffset = 11)
    {
        std::vector<std::uint8_t> out;
        Put32(out, 0);
        Put32(out, 2);
        for (std::uint32_t i = 0; i < 2; ++i)
        {
            // Name offsets count UTF-16 units, not bytes: "Pack" and its terminator take 5,
            // "a.dds" and its terminator 6 more, hence 5 and 11.
            Put32(out, i == 0 ? 5 : secondNameOffset);
            Put32(out, i + 1);
            Put32(out, std::uint32_t(-3));
            Put32(out, 4);
            PutFloat(out, 60.0f);
            PutFloat(out, 12.0f);
            PutFloat(out, 1.5f);
            PutFloat(out, 2.5f);
        }
        std::u16string block = u"Pack";
        block += u'\0';
        block += u"a.dds";
        block += u'\0';
        block += u"missing.dds";
        block += u'\0';
        // The count is in units too: 23 here, with 46 bytes following.
        Put32(out, std::uint32_t(block.size()));
        for (char16_t c : block)
        {
            out.push_back(std::uint8_t(c));
            out.push_back(std::uint8_t(c >> 8));
        }
        return out;
    }
}

TEST(MinimapTilePack, ReadsRecordsAndLooksTexturesUp)
{
    std::vector<std::wstring> asked;
    const MinimapTilePack pack = ReadMinimapTilePack(L"Minimap/x.mtp", TilePack(), [&](const std::wstring& name) {
        asked.push_back(name);
        return Resource::Handle<Resource::TextureResource>();
    });
    EXPECT_EQ(pack.name, L"Pack");
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"a.dds", L"missing.dds"}));
    ASSERT_EQ(pack.records.size(), 2u);
    const MinimapTileRecord& second = pack.records[1];
    EXPECT_EQ(second.rotation, 2);
    EXPECT_EQ(second.verticalPixelOffset, -3);
    EXPECT_EQ(second.footprint, 4);
    EXPECT_EQ(second.halfHeight, 60.0f);
    EXPECT_EQ(second.screenRow, 12.0f);
    EXPECT_EQ(second.x, 1.5f);
    EXPECT_FALSE(second.texture) << "a missing texture leaves the handle empty";

    const MinimapTileRecord moved = MinimapTileRecord::CopyMoved(second, 3, -2);
    EXPECT_EQ(moved.x, 3 * 40 + 60.0f);
    EXPECT_EQ(moved.y, -2 + 12.0f);
    EXPECT_EQ(moved.footprint, 4);
}

TEST(MinimapTilePack, OffsetsAndCountsOutsideTheFileAreRefused)
{
    auto names = TilePack(999);
    EXPECT_THROW(ReadMinimapTilePack(L"bad.mtp", names, nullptr), Resource::Exception);
    auto truncated = TilePack();
    // The block still claims 46 bytes but only 43 remain.
    truncated.resize(truncated.size() - 3);
    EXPECT_THROW(ReadMinimapTilePack(L"bad.mtp", truncated, nullptr), Resource::Exception);
    auto count = TilePack();
    // The record count at byte 4 turns from 2 into 0x7F0000FF, far more than a 122-byte file can
    // hold.
    count[4] = 0xFF;
    count[7] = 0x7F;
    EXPECT_THROW(ReadMinimapTilePack(L"bad.mtp", count, nullptr), Resource::Exception);
    auto unterminated = TilePack();
    unterminated.resize(unterminated.size() - 2);  // the last terminator goes, the count stays
    // Byte 72 is the low byte of the unit count, which goes from 23 to 22 and so matches the
    // shortened block. The lengths agree again, leaving the unterminated last name as the reason
    // to refuse.
    unterminated[8 + 64] -= 1;
    EXPECT_THROW(ReadMinimapTilePack(L"bad.mtp", unterminated, nullptr), Resource::Exception);
}
