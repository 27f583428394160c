#pragma once
// The ground shaders' tile-mapping lookup (parameter 90): a 128 x 128 grid of Wang tiles whose edge
// codes match across every neighbouring pair (the grid wraps), written as a G16R16 texture of each
// cell's tile corner (red v x 256, green u x 256). The fill draws from a generator of its own with a
// fixed seed, so that every run makes the same grid whatever else uses the C library's rand().

#include "platform/device/graphics_device.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Renderer
{
    struct MappingTile
    {
        std::uint8_t u, v;
        // Up, right, down, left.
        std::array<std::uint8_t, 4> edges;
    };
    extern const std::array<MappingTile, 16> kMappingTiles;

    class TileMappingTexture
    {
    public:
        static constexpr int kSize = 128;
        static constexpr std::uint32_t kSeed = 0x7E1E5EEDu;

        void SetDevice(Platform::GraphicsDevice* device) { m_device = device; }
        Platform::GraphicsDevice* Device() const { return m_device; }
        // Fills the grid, then creates the texture when a device exists.
        Platform::HResult Generate(std::uint32_t seed = kSeed);
        // Replaces the texture with one written from the grid.
        Platform::HResult CreateTexture();
        void ReleaseTexture() { m_texture.reset(); }

        // The tile of a cell (null before generation).
        const MappingTile* At(int x, int y) const { return m_grid[std::size_t(y) * kSize + std::size_t(x)]; }
        const std::shared_ptr<Platform::Texture>& GetTexture() const { return m_texture; }

    private:
        Platform::GraphicsDevice* m_device = nullptr;
        std::array<const MappingTile*, kSize * kSize> m_grid{};
        std::shared_ptr<Platform::Texture> m_texture;
    };
}
