#pragma once
// The area's minimap: every tile of the area drawn by its pre-rendered picture from the tile atlas,
// in the game camera's orientation, farther tiles first; tiles not yet explored collapse to a
// point; markers (the player, others, points of interest) drawn on top from a strip of five
// frames. Which tiles were explored is kept per area in a small state file, one bit per draw slot,
// read when the map is made and written when it goes.
//
// The tile geometry is built once per device and never rewritten; exploring a tile changes one
// float in a small dynamic stream that is uploaded at most once per frame, after a change.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/graphics_device.h"
#include "platform/shader/constant_table.h"
#include "tile_map/tile_data.h"

namespace Terrain
{
    class TileMap;
}

namespace Client
{
    struct MinimapTilePack;
    struct MinimapTilePlacement;

    struct MinimapMarker
    {
        float x = 0.0f;
        float y = 0.0f;
        float height = 0.0f;
        // The frame of the marker strip, 0 to 4.
        std::int32_t kind = 0;
    };

    // What the minimap reads of the area's tile grid.
    class MinimapGrid
    {
    public:
        struct Cell
        {
            // Identifies the tile's picture in the atlas; null: no tile.
            const void* tile = nullptr;
            Terrain::TileDataHandle handle;
            // 0-3 rotations, 4-7 the same mirrored.
            std::int32_t orientation = 0;
            std::int32_t originX = 0, originY = 0;
            std::int32_t height = 0;
        };
        virtual ~MinimapGrid() = default;
        virtual std::uint32_t GetWidth() const = 0;
        virtual std::uint32_t GetHeight() const = 0;
        virtual Cell GetCell(std::uint32_t x, std::uint32_t y) const = 0;
    };

    // The grid of a tile map (which must outlive it).
    class TileMapMinimapGrid final : public MinimapGrid
    {
    public:
        explicit TileMapMinimapGrid(const Terrain::TileMap& map) : map_(map) {}
        std::uint32_t GetWidth() const override;
        std::uint32_t GetHeight() const override;
        Cell GetCell(std::uint32_t x, std::uint32_t y) const override;

    private:
        const Terrain::TileMap& map_;
    };

    // A grid of the given size without tiles.
    class EmptyMinimapGrid final : public MinimapGrid
    {
    public:
        EmptyMinimapGrid(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
        std::uint32_t GetWidth() const override { return width_; }
        std::uint32_t GetHeight() const override { return height_; }
        Cell GetCell(std::uint32_t, std::uint32_t) const override { return {}; }

    private:
        std::uint32_t width_, height_;
    };

    // The packed pictures of one area and where each (tile, image key) lies in it.
    struct MinimapAtlas
    {
        std::shared_ptr<MinimapTilePack> pack;
        std::map<std::pair<const void*, std::int32_t>, const MinimapTilePlacement*> entries;
        // The entry of a tile in an orientation, and whether it is drawn mirrored (4 to 7).
        std::pair<const MinimapTilePlacement*, bool> Find(const void* tile, std::int32_t orientation) const;
    };
    using MinimapAtlasBuilder = std::function<std::shared_ptr<MinimapAtlas>(const MinimapGrid& grid, Platform::GraphicsDevice& device)>;
    // The store's build: every distinct (tile, image key) of the grid, row by row, found in its
    // folder's tile pack, packed into one DXT1 texture and copied in.
    std::shared_ptr<MinimapAtlas> BuildMinimapAtlas(const MinimapGrid& grid, Platform::GraphicsDevice& device);

    // Where an area's explored tiles are kept: the file of that name in "My Games/Kestrune/Minimap"
    // under the documents folder.
    std::wstring MinimapStatePath(const std::wstring& fileName);

    struct MinimapVertex
    {
        float x, y, u, v;
    };

    class Minimap
    {
    public:
        static constexpr float kPixelScale = 8.8388357f;
        static constexpr float kCellSize = 250.0f;
        static constexpr float kHeightStep = 125.0f;

        // The last draw asked for (kept for the map views and their checks).
        struct Call
        {
            MinimapMarker player;
            float centreX = 0.0f;
            float centreY = 0.0f;
            float zoom = 1.0f;
            float opacity = 1.0f;
            std::vector<MinimapMarker> markers;
        };

        // A map of an empty grid of that size.
        Minimap(std::uint32_t width = 0, std::uint32_t height = 0, std::wstring path = {});
        // The grid must outlive the map. Reads the state file at the path (none when empty).
        Minimap(std::shared_ptr<const MinimapGrid> grid, std::wstring path);
        // Writes the state file.
        ~Minimap();
        Minimap(const Minimap&) = delete;
        Minimap& operator=(const Minimap&) = delete;

        // Device events.
        void OnDeviceCreated(Platform::GraphicsDevice& device);
        void OnDeviceReset(std::uint32_t backBufferWidth, std::uint32_t backBufferHeight, Platform::GraphicsDevice& device);
        void OnDeviceLost();
        void OnDeviceDestroyed();
        bool HasDeviceObjects() const { return device_ != nullptr; }

        // Marks the tile covering the cell explored (its origin's slot).
        void MarkExplored(std::uint32_t x, std::uint32_t y);
        void Reveal(std::uint32_t x, std::uint32_t y) { MarkExplored(x, y); }
        // 1 when the tile covering the cell is explored.
        float GetReveal(std::uint32_t x, std::uint32_t y) const;
        bool HasChanged() const { return changed_; }
        void SetAlpha(float alpha) { opacity = alpha; }

        // Draws the map with the player's world point at (centre x, centre y) pixels from the back
        // buffer's centre, then the markers. Without device objects only the call is kept.
        void Draw(const MinimapMarker& player, float centreX, float centreY, float zoom, const std::vector<MinimapMarker>& markers);

        std::uint32_t GetWidth() const { return width_; }
        std::uint32_t GetHeight() const { return height_; }
        const std::wstring& GetPath() const { return path_; }
        std::uint32_t GetDrawSlot(std::uint32_t x, std::uint32_t y) const { return slotOfCell_[std::size_t(y) * width_ + x]; }
        const std::vector<float>& GetExplored() const { return explored_; }
        // Picture-space point of a grid position.
        std::pair<float, float> Project(float x, float y, float h) const;
        const std::shared_ptr<Platform::VertexBuffer>& GetTileBuffer() const { return tileBuffer_; }
        const std::shared_ptr<Platform::IndexBuffer>& GetIndexBuffer() const { return indexBuffer_; }
        const std::shared_ptr<Platform::VertexBuffer>& GetVisibilityBuffer() const { return visibilityBuffer_; }
        // A marker's quad in picture space: 104 x 80 around its point, its frame of the strip of five.
        std::array<MinimapVertex, 4> MarkerQuad(const MinimapMarker& marker) const;
        // Writes the state file now; false when it could not be written.
        bool Save() const;

        // The opacity multiplier of the pixel shader; the corner map sets it before each draw.
        float opacity = 0.7f;
        // The strip of five marker frames.
        std::wstring markerTexturePath = L"Art/2DArt/minimap/player.png";
        // Replaces the store's build (tests give their own atlas).
        MinimapAtlasBuilder atlasBuilder;
        // Called inside each draw, after the map and markers.
        std::function<void()> onDraw;
        Call last;
        std::uint32_t draws = 0;

    private:
        void AssignSlots();
        void Load();
        void BuildTileBuffer();
        void UploadVisibility();
        void DrawMap(const MinimapMarker& player, float centreX, float centreY, float zoom, const std::vector<MinimapMarker>& markers);

        std::shared_ptr<const MinimapGrid> grid_;
        std::uint32_t width_ = 0;
        std::uint32_t height_ = 0;
        std::wstring path_;
        Platform::GraphicsDevice* device_ = nullptr;
        std::uint32_t backBufferWidth_ = 1, backBufferHeight_ = 1;
        float xAxis_[2] = {}, yAxis_[2] = {}, heightAxis_[2] = {};
        std::vector<std::uint32_t> slotOfCell_;
        std::vector<float> explored_;
        bool changed_ = false;
        std::shared_ptr<MinimapAtlas> atlas_;
        std::shared_ptr<Platform::VertexBuffer> tileBuffer_, visibilityBuffer_;
        std::shared_ptr<Platform::IndexBuffer> indexBuffer_;
        std::shared_ptr<Platform::VertexDeclaration> tileDeclaration_, markerDeclaration_;
        std::shared_ptr<Platform::Shader> tileShader_, markerShader_, pixelShader_;
        Platform::ConstantTable tileConstants_, pixelConstants_;
        Platform::ConstantHandle transform_ = 0, alpha_ = 0;
        std::uint32_t textureStage_ = 0;
        std::shared_ptr<Platform::Texture> markerTexture_;
    };
}
