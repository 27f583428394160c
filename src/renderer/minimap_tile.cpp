/*
 * Turns the bytes of a tile pack into placement records. The pack is an 8-byte header, 32 bytes
 * per record, a character count and a block of zero-terminated UTF-16 names that the header and
 * records point into by character offset. Sizes are checked before the bytes they cover are read,
 * and textures come from the caller's loader.
 */
#include "renderer/minimap_tile.h"

#include "resource/exception.h"
#include "utility/string_conversion.h"

#include <cmath>
#include <cstring>

namespace Renderer
{
    namespace
    {
        Matrix4 BuildMinimapView()
        {
            const Vector3 eye{-400.0f, -400.0f, -754.248f};
            const Vector3 d = Normalize(eye);
            const Vector3 up = Cross(Cross(d, {0.0f, 0.0f, -1.0f}), d);
            return LookAtLH(eye, {0.0f, 0.0f, 0.0f}, up);
        }

        // Built byte by byte as little-endian, so p needs no alignment and the host's byte order
        // does not matter.
        std::uint32_t U32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
        float F32(const std::uint8_t* p)
        {
            const std::uint32_t bits = U32(p);
            float value;
            std::memcpy(&value, &bits, 4);
            return value;
        }
    }

    const float MinimapPixelScale = float(std::sqrt(125000.0)) * 0.025f;
    const Matrix4 MinimapViewMatrix = BuildMinimapView();

    MinimapTileRecord MinimapTileRecord::CopyMoved(const MinimapTileRecord& source, int dx, int dy)
    {
        MinimapTileRecord copy = source;
        // The source's own x and y are replaced, not added to: dx 3 with halfHeight 20 gives x
        // 140.
        copy.x = float(dx * 40) + source.halfHeight;
        copy.y = float(dy) + source.screenRow;
        return copy;
    }

    MinimapTilePack ReadMinimapTilePack(const std::wstring& fileName, std::span<const std::uint8_t> bytes, const MinimapTextureLoader& load)
    {
        auto fail = [&](const char* what) { return Resource::Exception(fileName) << what; };
        if (bytes.size() < 8)
            throw fail("Tile pack is truncated");
        const std::uint8_t* p = bytes.data();
        const std::uint32_t packNameAt = U32(p);
        const std::uint32_t count = U32(p + 4);
        // The sum is 64-bit so a huge count cannot wrap. The 12 is the header plus the 4-byte
        // character count: 2 records need at least 76 bytes.
        if (std::uint64_t(count) * 32 + 12 > bytes.size())
            throw fail("Tile pack is truncated");
        const std::size_t blockAt = 8 + std::size_t(count) * 32;
        const std::uint32_t characters = U32(p + blockAt);
        // The subtraction cannot go below zero, because the check above left room for these 4
        // bytes.
        if (std::uint64_t(characters) * 2 > bytes.size() - blockAt - 4)
            throw fail("Tile pack name block is truncated");
        const std::uint8_t* block = p + blockAt + 4;
        // A name runs from its offset to its terminator, which must lie inside the block.
        auto nameAt = [&](std::uint32_t offset) {
            if (offset >= characters)
                throw fail("Tile pack name offset is outside the name block");
            std::uint32_t end = offset;
            while (end < characters && (block[end * 2] | block[end * 2 + 1]) != 0)
                ++end;
            if (end == characters)
                throw fail("Tile pack name has no terminator");
            // Offsets count characters, so they are doubled to reach bytes; the terminator is left
            // out.
            return Utility::FromUtf16LE(block + std::size_t(offset) * 2, std::size_t(end - offset) * 2);
        };
        MinimapTilePack pack;
        pack.name = nameAt(packNameAt);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::uint8_t* r = p + 8 + std::size_t(i) * 32;
            MinimapTileRecord record;
            // Resolved even without a loader, so a bad name offset still throws.
            const std::wstring texture = nameAt(U32(r));
            record.rotation = std::int32_t(U32(r + 4));
            record.verticalPixelOffset = std::int32_t(U32(r + 8));
            record.footprint = std::int32_t(U32(r + 12));
            record.halfHeight = F32(r + 16);
            record.screenRow = F32(r + 20);
            record.x = F32(r + 24);
            record.y = F32(r + 28);
            if (load)
                record.texture = load(texture);
            pack.records.push_back(std::move(record));
        }
        return pack;
    }
}
