/*
 * Fills a wrapping grid with randomly chosen tiles whose touching edges agree, then encodes each
 * cell's tile corner as a texel. Generate writes the grid and CreateTexture only reads it, so a
 * released texture can be rebuilt from the same grid without drawing new tiles. Cells point into
 * kMappingTiles, whose static lifetime keeps them valid.
 */
#include "renderer/tile_mapping_texture.h"

#include <cstring>
#include <random>
#include <vector>

namespace Renderer
{
    using namespace Platform;

    const std::array<MappingTile, 16> kMappingTiles{{
        {0, 0, {0, 0, 1, 0}},     {64, 0, {0, 1, 1, 0}},    {128, 0, {0, 1, 1, 1}},   {192, 0, {0, 0, 1, 1}},
        {0, 64, {1, 0, 1, 0}},    {64, 64, {1, 1, 1, 0}},   {128, 64, {1, 1, 1, 1}},  {192, 64, {1, 0, 1, 1}},
        {0, 128, {1, 0, 0, 0}},   {64, 128, {1, 1, 0, 0}},  {128, 128, {1, 1, 0, 1}}, {192, 128, {1, 0, 0, 1}},
        {0, 192, {0, 0, 0, 0}},   {64, 192, {0, 1, 0, 0}},  {128, 192, {0, 1, 0, 1}}, {192, 192, {0, 0, 0, 1}},
    }};

    HResult TileMappingTexture::Generate(std::uint32_t seed)
    {
        std::mt19937 random(seed);
        // Null marks a cell not yet placed, which constrains nothing; tiles left from an earlier
        // run would restrict the new one.
        m_grid.fill(nullptr);
        static constexpr int kDx[4] = {0, 1, 0, -1}, kDy[4] = {-1, 0, 1, 0};
        std::vector<const MappingTile*> candidates;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                // Cells of the last column and row also meet wrapped neighbours, so up to four
                // edges are fixed and a single tile may fit; repeating a neighbour is allowed
                // there. Elsewhere at most the upper and left edges are fixed, which leaves at
                // least four tiles, and at most two of those are barred as repeats.
                const bool edge = x == kSize - 1 || y == kSize - 1;
                candidates.clear();
                for (const MappingTile& tile : kMappingTiles)
                {
                    bool fits = true;
                    for (int k = 0; k < 4 && fits; ++k)
                    {
                        // Adding kSize before the remainder keeps it non-negative: the left
                        // neighbour of x = 0 is (0 - 1 + 128) % 128 = 127.
                        const MappingTile* n = At((x + kDx[k] + kSize) % kSize, (y + kDy[k] + kSize) % kSize);
                        fits = !n || (n->edges[std::size_t((k + 2) % 4)] == tile.edges[std::size_t(k)] && (edge || n != &tile));
                    }
                    if (fits)
                        candidates.push_back(&tile);
                }
                // Every combination of edge codes is in the table, so some tile always fits.
                m_grid[std::size_t(y) * kSize + std::size_t(x)] = candidates[random() % candidates.size()];
            }
        return m_device ? CreateTexture() : kOk;
    }

    HResult TileMappingTexture::CreateTexture()
    {
        // Dropped first, so every failure below leaves no texture rather than an outdated one.
        m_texture.reset();
        if (!m_device)
            return kInvalidCall;
        std::shared_ptr<Texture> texture;
        HResult result = m_device->CreateTexture(kSize, kSize, 1, 0, PixelFormat::G16R16, Pool::Managed, texture);
        if (result < 0)
            return result;
        LockedRect locked;
        if ((result = texture->LockRect(0, locked, nullptr, 0)) < 0)
            return result;
        for (int y = 0; y < kSize; ++y)
        {
            // Rows are stepped by the locked pitch, which may exceed the 512 bytes of texels.
            auto* row = static_cast<std::uint8_t*>(locked.bits) + std::size_t(y) * std::size_t(locked.pitch);
            for (int x = 0; x < kSize; ++x)
            {
                const MappingTile* tile = At(x, y);
                // The largest corner, 192, gives 192 x 256 = 49152 (0xC000), which fits 16 bits
                // and is stored low byte first as 00 C0.
                const std::uint16_t red = tile ? std::uint16_t(tile->v * 256) : 0, green = tile ? std::uint16_t(tile->u * 256) : 0;
                std::uint8_t* p = row + std::size_t(x) * 4;
                p[0] = std::uint8_t(red);
                p[1] = std::uint8_t(red >> 8);
                p[2] = std::uint8_t(green);
                p[3] = std::uint8_t(green >> 8);
            }
        }
        if ((result = texture->UnlockRect(0)) < 0)
            return result;
        m_texture = std::move(texture);
        return kOk;
    }
}
