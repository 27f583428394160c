#pragma once
// Decals on the ground of an area: every decal is filed in a block of 4 x 4 tiles, and for the
// blocks around the player the decals are projected onto the ground triangles of the tile meshes
// under them, written into dynamic vertex buffers and drawn in batches of at most 200 triangles,
// one per decal type and block. Batches of blocks the player leaves go back to a pool, an entry a
// frame on frames that build nothing, or when a build needs one (an entry coming back before that
// keeps its batch). Projecting is the costly part, so the blocks entering with a step are built a
// few decals a frame, nearest first, and a batch not built yet is not drawn; an entry whose decals pick a frame at random is
// built at once and leaves at once, so that the generator's draws keep their order. The first
// window after attaching is built at once.

#include "renderer/material_atlas.h"
#include "renderer/scene.h"
#include "renderer/world_draw_calls.h"
#include "terrain/scene/tile_instance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Terrain
{
    // What the decal grid asks of the client area: the tile instance of a cell, none outside the
    // map or on a cell without a tile.
    class TileInstanceSource
    {
    public:
        virtual const TileInstance* TileInstanceAt(std::int32_t column, std::int32_t row) const = 0;

    protected:
        ~TileInstanceSource() = default;
    };

    struct Decal
    {
        // The atlas whose material draws the decal; decals of one atlas share a batch.
        ::Resource::Handle<Materials::MaterialAtlas> type;
        // Rectangles (x1, y1, x2, y2) in texture space, one picked at random per decal; they live
        // in the atlas, which the type keeps.
        std::span<const std::array<float, 4>> frames;
        float x = 0.0f, y = 0.0f;
        // Half the side of the decal's square.
        float size = 0.0f;
        float angle = 0.0f;
        float parameter = 0.0f;
        bool mirrored = false;
        std::uint16_t id = 0;
    };

    class DecalBatch
    {
    public:
        static constexpr std::uint32_t kMaxVertices = 600;
        static constexpr std::uint32_t kVertexSize = 60;

        DecalBatch(const TileInstanceSource& tiles, Platform::GraphicsDevice* device);
        ~DecalBatch();
        DecalBatch(const DecalBatch&) = delete;
        DecalBatch& operator=(const DecalBatch&) = delete;

        // Projects the decal onto the ground under it; a full batch takes nothing (and draws no
        // frame). Throws std::runtime_error "Failed to lock buffer ..." when the vertex buffer
        // cannot be locked.
        void Add(const Decal& decal);
        // Takes the material and files the draw call once vertices exist.
        void Bind(Renderer::Scene& scene, Renderer::SceneGrid& grid, const ::Resource::Handle<Materials::Material>& material);
        // Back to empty, without scene, material or draw call; the vertex buffer stays.
        void Reset();

        const Renderer::BoundingBox& Box() const { return m_box; }
        std::uint32_t VertexCount() const { return m_vertexCount; }
        const Renderer::IndexBufferObject& Indices() const { return m_indices; }
        const Renderer::StreamSourceObject& Vertices() const { return m_vertices; }
        Renderer::DrawCalls::DecalDrawCall* DrawCall() const { return m_drawCall.get(); }
        void SetIndexBuffer(const std::shared_ptr<Platform::IndexBuffer>& buffer) { m_indices.buffer = buffer; }

    private:
        void CreateDrawCall();

        const TileInstanceSource* m_tiles;
        Renderer::BoundingBox m_box = Renderer::BoundingBox::Empty();
        Renderer::IndexBufferObject m_indices;
        Renderer::StreamSourceObject m_vertices;
        std::uint32_t m_vertexCount = 0;
        ::Resource::Handle<Materials::Material> m_material;
        std::unique_ptr<Renderer::DrawCalls::DecalDrawCall> m_drawCall;
        Renderer::Scene* m_scene = nullptr;
        Renderer::SceneGrid* m_grid = nullptr;
    };

    struct DecalEntry
    {
        ::Resource::Handle<Materials::MaterialAtlas> type;
        std::vector<Decal> decals;
        std::unique_ptr<DecalBatch> batch;
        // A decal of the entry picks one of several frames, a draw from the generator.
        bool drawsFrames = false;
    };

    // Blocks [x0, x1) x [y0, y1).
    struct DecalBlockRect
    {
        std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        bool Contains(std::int32_t x, std::int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
        friend bool operator==(const DecalBlockRect&, const DecalBlockRect&) = default;
    };

    class DecalGrid
    {
    public:
        static constexpr float kBlockSize = 1000.0f;
        // Decals projected a frame: entries are built whole while they fit, at least one a frame.
        static constexpr std::uint32_t kBuildDecalsPerFrame = 2;
        // Batches made besides the window's when a window is built at once after attaching.
        static constexpr std::size_t kSpareBatches = 5;
        // The window is 5 x 5 blocks.
        static constexpr std::size_t kWindowBlocks = 5 * 5;

        DecalGrid(const TileInstanceSource& tiles, std::int32_t tileColumns, std::int32_t tileRows);
        ~DecalGrid();
        DecalGrid(const DecalGrid&) = delete;
        DecalGrid& operator=(const DecalGrid&) = delete;

        // (block index, id); block index -1 when the centre lies outside the grid, and the decal
        // is dropped.
        std::pair<std::int32_t, std::uint16_t> AddDecal(const Decal& decal);
        // device: where the shared index buffer and new batches' vertex buffers are made (none:
        // decals are only filed).
        void Attach(Renderer::Scene& scene, Renderer::SceneGrid& grid, Platform::GraphicsDevice* device);
        void Detach();
        // Moves the window; entering entries wait to be built (see above).
        void SetPlayerTile(std::int32_t column, std::int32_t row);
        // Withdraws the oldest entry that left, else builds waiting entries, nearest first, while a
        // frame's budget lasts; a batch made new for them is a frame's work of its own. True when
        // it withdrew, made or built any.
        bool BuildPending();

        std::int32_t Width() const { return m_width; }
        std::int32_t Height() const { return m_height; }
        const DecalBlockRect& ActiveBlocks() const { return m_active; }
        const std::vector<DecalEntry>& Block(std::int32_t x, std::int32_t y) const { return m_cells[std::size_t(y * m_width + x)]; }
        std::size_t PoolSize() const { return m_pool.size(); }
        // Entries in the window whose batches are not built yet.
        std::size_t PendingEntryCount() const { return m_pending.size(); }
        // Entries out of the window whose batches are not withdrawn yet.
        std::size_t LeavingEntryCount() const { return m_leaving.size(); }
        bool Attached() const { return m_scene != nullptr; }

    private:
        struct PendingEntry
        {
            std::int32_t block;
            std::uint32_t entry;
        };
        void GiveBatch(DecalEntry& entry);
        void TakeBatch(DecalEntry& entry);
        void WithdrawOldestLeaving();
        void PoolNewBatch();
        // Tops the pool up to its spares.
        void KeepSpares();
        // Builds the entry now if it waits.
        void BuildIfPending(std::int32_t block, std::uint32_t entry);

        const TileInstanceSource* m_tiles;
        std::shared_ptr<Platform::IndexBuffer> m_indexBuffer;
        DecalBlockRect m_active;
        std::int32_t m_width, m_height;
        std::vector<std::vector<DecalEntry>> m_cells;
        std::vector<std::unique_ptr<DecalBatch>> m_pool;
        Renderer::Scene* m_scene = nullptr;
        Renderer::SceneGrid* m_grid = nullptr;
        Platform::GraphicsDevice* m_device = nullptr;
        std::uint16_t m_nextId = 0;
        // The player's block, and the window's entries still to build, nearest last.
        std::int32_t m_playerX = 0, m_playerY = 0;
        std::vector<PendingEntry> m_pending;
        // Entries out of the window still built, oldest first.
        std::vector<PendingEntry> m_leaving;
    };
}
