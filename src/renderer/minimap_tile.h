#pragma once
// The minimap's view constants, the reader of its tile-pack files (".mtp") and the record that
// places one tile image on the minimap.

#include "renderer/matrix_maths.h"
#include "renderer/texture_resource.h"
#include "resource/handle.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Renderer
{
    // sqrt(125000) in double precision, rounded to float, times 0.025.
    extern const float MinimapPixelScale;
    // Left-handed look-at from (-400, -400, -754.248) to the origin with the up vector of the
    // minimap (the part of (0, 0, -1) at right angles to the view direction, not normalised).
    extern const Matrix4 MinimapViewMatrix;

    struct MinimapTileRecord
    {
        Resource::Handle<Resource::TextureResource> texture;
        std::int32_t rotation = 0;
        std::int32_t verticalPixelOffset = 0;
        std::int32_t footprint = 0;
        float halfHeight = 0.0f;
        float screenRow = 0.0f;
        float x = 0.0f;
        float y = 0.0f;

        // A copy moved by a tile offset: x = dx x 40 + halfHeight, y = dy + screenRow; the texture
        // gains a reference.
        static MinimapTileRecord CopyMoved(const MinimapTileRecord& source, int dx, int dy);
    };

    struct MinimapTilePack
    {
        std::wstring name;
        std::vector<MinimapTileRecord> records;
    };

    // Finds or loads a texture by name; an empty handle when the file does not exist.
    using MinimapTextureLoader = std::function<Resource::Handle<Resource::TextureResource>(const std::wstring& name)>;

    // Reads a tile-pack file's bytes. Throws Resource::Exception naming the file when an offset, a
    // count or a name lies outside the file.
    MinimapTilePack ReadMinimapTilePack(const std::wstring& fileName, std::span<const std::uint8_t> bytes, const MinimapTextureLoader& load);
}
