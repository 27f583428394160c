#pragma once
// Doodads around the player: the area is divided into blocks of 3 x 3 tiles, and only the blocks
// of a 7 x 7 window around the player's block hold doodads. A block entering the window for the
// first time scatters the doodads of every doodad layer on its tile corners (random draws from the
// one generator, following the ground's blend masks and avoiding unwalkable sub-tiles); the
// placements are kept for the area's life, and each entry fills one batch per layer from them. Only
// the draws happen when the block enters: what they read of the area (its layers, tiles and blend
// masks) is gathered on earlier frames for the blocks around the window, a few a frame, and what
// turns them into placed doodads waits for its first fill; its buffers are filled a budget a frame, nearest blocks first, so that crossing a block
// edge does not place and write a whole row of blocks in one frame; a block not filled yet is not
// drawn yet. The first window after attaching is filled at once. A block leaving the window stays
// drawn until a later frame withdraws it (a block a frame, on frames that fill nothing) and
// hands its batches to a spare list, buffers and draw calls and all; coming back before that, it is
// kept as it is.
// Objects disturb the swaying doodads of their block through short-lived disturbance points.

#include "renderer/ground_draw_calls.h"
#include "renderer/mesh_draw_calls.h"
#include "renderer/scene.h"
#include "renderer/world_draw_calls.h"
#include "terrain/scene/doodad_layer.h"
#include "tile_map/tile_data.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Terrain
{
    // What the streamer needs of a placed cell; no piece for an empty cell.
    struct DoodadCell
    {
        const TilePiece* piece = nullptr;
        std::int32_t orientation = 0;
        std::int32_t heightLevel = 0;
    };

    // The client area's answers to the streamer.
    class DoodadArea
    {
    public:
        virtual DoodadCell GetDoodadCell(std::int32_t column, std::int32_t row) const = 0;
        // The doodad layer chosen for the tile corner; null for none.
        virtual DoodadLayerProperties* GetCornerDoodadLayer(std::int32_t column, std::int32_t row) const = 0;

    protected:
        ~DoodadArea() = default;
    };

    // The blend-mask sides of a tile whose corners (in the order (x, y), (x + 1, y), (x + 1, y + 1),
    // (x, y + 1)) carry a layer: -1 when none does, 0 when all do (no mask), else the number of
    // mask regions (1 or 2) with each region's pair of sides.
    int SelectMaskSides(const std::array<bool, 4>& corners, std::array<std::array<std::uint8_t, 2>, 2>& sides);
    // A doodad's turn from its two draws: turn below twice the maximum rotation, half 0 or 1.
    float DoodadAngleDegrees(std::uint32_t turn, std::uint32_t half, std::uint32_t maximumRotation);

    // Where a cell-local sub-tile (row u, column v) lies in the tile's own data for an orientation.
    std::pair<std::int32_t, std::int32_t> MapSubTileToData(std::int32_t orientation, std::int32_t u, std::int32_t v);

    class DoodadBatch
    {
    public:
        DoodadBatch(::Resource::Handle<DoodadLayerProperties> layer, Platform::GraphicsDevice& device);
        ~DoodadBatch();
        DoodadBatch(const DoodadBatch&) = delete;
        DoodadBatch& operator=(const DoodadBatch&) = delete;

        const ::Resource::Handle<DoodadLayerProperties>& Layer() const { return m_layer; }
        const Renderer::IndexBufferObject& Indices() const { return m_indices; }
        const Renderer::StreamSourceObject& Vertices() const { return m_vertices; }
        const Renderer::BoundingBox& Bounds() const { return m_bounds; }
        Renderer::DrawCalls::FixedMeshDrawCall* DrawCall() const { return m_drawCall.get(); }

        // Writes placed doodads from `first` on while `budget` vertices last (at least one), and
        // returns how many it wrote.
        std::size_t Write(std::span<const Renderer::Matrix4> matrices, std::size_t first, std::uint32_t& budget);
        // Files the draw call of the first `doodads` placed doodads within the bounds.
        void File(std::size_t doodads, const Renderer::BoundingBox& bounds, Renderer::SceneGrid& grid);
        // Takes the draw call out of the grid and keeps it for the next File: dropping it would
        // search the material's list of every draw call it has, thousands in an area.
        void Withdraw();

    private:
        ::Resource::Handle<DoodadLayerProperties> m_layer;
        Renderer::RenderStateObject m_cullMode{22, 3};
        Renderer::FloatObject m_mirrorSign{1.0f};
        Renderer::IndexBufferObject m_indices;
        Renderer::StreamSourceObject m_vertices;
        Renderer::MatrixObject m_world;
        Renderer::BoundingBox m_bounds = Renderer::BoundingBox::Empty();
        std::unique_ptr<Renderer::DrawCalls::FixedMeshDrawCall> m_drawCall;
    };

    struct DoodadBlockRect
    {
        std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        bool Contains(std::int32_t x, std::int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
        friend bool operator==(const DoodadBlockRect&, const DoodadBlockRect&) = default;
    };

    // Four disturbance points of one block and the effect that hands them to the shaders.
    struct DoodadDisturbance
    {
        struct Slot
        {
            float x = 0.0f, y = 0.0f, remaining = 0.0f, age = 0.0f;
        };
        std::array<Slot, 4> slots;
        Renderer::GrassDisturbanceEffect effect;

        // Writes the slots into the effect's four vectors.
        void Publish();
    };

    class DoodadStreamer
    {
    public:
        static constexpr float kBlockSize = 750.0f;
        static constexpr float kDisturbanceTime = 0.8f;
        static constexpr const wchar_t* MaskPath = L"Art/Textures/masks/mask.dds";
        // Doodad vertices written a frame (at least one doodad): a block may take several frames.
        static constexpr std::uint32_t kFillVerticesPerFrame = 128;
        // Blocks next to the window prepared a frame.
        static constexpr std::size_t kPreparedPerFrame = 1;
        // The window is 7 x 7 blocks.
        static constexpr std::size_t kWindowBlocks = 7 * 7;

        DoodadStreamer(const DoodadArea& area, std::int32_t tileColumns, std::int32_t tileRows);
        ~DoodadStreamer();
        DoodadStreamer(const DoodadStreamer&) = delete;
        DoodadStreamer& operator=(const DoodadStreamer&) = delete;

        void Attach(Renderer::SceneGrid& grid, Renderer::Scene& scene, Platform::GraphicsDevice& device);
        void Detach();
        // Places the blocks entering the window (the generator's draws happen here); they wait to
        // be filled.
        void SetPlayerTile(std::int32_t column, std::int32_t row);
        // A frame's work: withdraws the oldest block that left, else fills waiting blocks, nearest
        // first, while a frame's budget lasts (a batch made new ends the frame, and is made only
        // by a frame that did nothing else); a frame with neither prepares a few blocks next to
        // the window. True when it did any of these. A batch is drawn once it is written whole.
        bool FillPending();
        // Ages the disturbances.
        void Update(float seconds);
        // The area's cell changed: what was gathered for placing its block, if not placed yet, is
        // gathered again.
        void CellChanged(std::int32_t column, std::int32_t row);
        void Disturb(const Renderer::Vector3& position);

        std::int32_t Width() const { return m_width; }
        std::int32_t Height() const { return m_height; }
        const DoodadBlockRect& Window() const { return m_window; }
        bool Attached() const { return m_grid != nullptr; }
        // The batches of a block, in the order they were filed.
        std::vector<const DoodadBatch*> BlockBatches(std::int32_t x, std::int32_t y) const;
        std::size_t ActiveBatchCount() const { return m_active.size(); }
        std::size_t SpareBatchCount() const { return m_spares.size(); }
        // Blocks in the window whose batches are not filled yet.
        std::size_t PendingBlockCount() const { return m_pending.size(); }
        // Blocks out of the window not withdrawn yet.
        std::size_t LeavingBlockCount() const { return m_leaving.size(); }
        // Blocks next to the window whose placing is not prepared yet.
        std::size_t UnpreparedBlockCount() const { return m_toPrepare.size(); }
        const DoodadDisturbance* Disturbance(std::int32_t x, std::int32_t y) const;
        // Blocks whose swaying doodads something disturbs now.
        std::size_t DisturbanceCount() const { return m_disturbances.size(); }

    private:
        struct Candidate
        {
            float x, y, z, scale, angle, distanceSquared;
        };
        // An attempt that placed a doodad, as the generator drew it: the tile of the block
        // (row x 3 + column), the sub-tile, the scale, turn and half draws, the blend mask's share
        // (1 on a tile the layer covers whole) and the ground height. Made into a candidate when
        // the block is first filled, so that the frame the block enters pays only for its draws.
        struct Draw
        {
            std::uint8_t tile, u, v, scale;
            std::uint32_t turn;
            std::uint8_t half;
            float cover, z;
        };
        // Where a sub-tile (row u, column v) of a placed tile lies in its piece's data rows of
        // `width` with a border of `border`: the orientation's map is affine in u and v.
        struct SubTileIndex
        {
            SubTileIndex() = default;
            SubTileIndex(std::int32_t orientation, std::int32_t width, std::int32_t border);
            std::size_t At(std::int32_t u, std::int32_t v) const { return std::size_t(origin + u * perU + v * perV); }
            std::int32_t origin = 0, perU = 0, perV = 0;
        };
        // How a layer shows on a tile of the block, and where the tile's pathing and heights lie.
        struct TileCoverage
        {
            bool doodads = false;
            bool firstCornerCarries = false;
            int regionCount = 0;
            // Affine maps from tile-local mask coordinates to mask-texture coordinates.
            std::array<Renderer::DrawCalls::Terrain::BlendTransform, 2> regions{};
            SubTileIndex pathing, heights;
        };
        // One layer's doodads in a block: how it covers the block's tiles and its draws until the
        // block is first filled (freeing them is no work for the frame of the step), then its
        // candidates in draw order, with the batch's bounds.
        struct PlacedLayer
        {
            ::Resource::Handle<DoodadLayerProperties> layer;
            std::vector<TileCoverage> coverage;
            std::vector<Draw> draws;
            std::vector<Candidate> candidates;
            Renderer::BoundingBox bounds;

            std::size_t Count() const { return draws.size() + candidates.size(); }
        };
        // A block's doodads: its layers and tiles gathered (prepared) before it first enters the
        // window, placed with the generator's draws when it does, and kept for the area's life, so
        // that coming back costs no placing or sorting.
        struct PlacedBlock
        {
            std::vector<PlacedLayer> layers;
            std::array<DoodadCell, 9> cells{};
            bool drawn = false;
            bool finished = false;
        };
        // The block's layers and tiles, gathered now if they were not.
        PlacedBlock& Prepare(std::int32_t x, std::int32_t y);
        // Queues the blocks next to the window that are not prepared.
        void QueuePreparing();
        // Block keys by distance from the player's block, the nearest last.
        void SortNearestLast(std::vector<std::int32_t>& keys) const;
        // The block's placements, drawn now if it never entered the window.
        PlacedBlock& Placements(std::int32_t x, std::int32_t y);
        // The block's placements as candidates, sorted in draw order.
        const std::vector<PlacedLayer>& Candidates(std::int32_t x, std::int32_t y);
        void LoadBlock(std::int32_t x, std::int32_t y);
        // The placed layer's matrices into m_matrices.
        void PlaceMatrices(const PlacedLayer& placed, std::int32_t x, std::int32_t y);
        // The block is out of the window: it stops waiting, and is withdrawn now or by a fill.
        void LeaveBlock(std::int32_t x, std::int32_t y);
        void UnloadBlock(std::int32_t x, std::int32_t y);
        void WithdrawOldestLeaving();
        // The draws of one layer's attempts in the block.
        void Place(PlacedLayer& placed, const std::array<DoodadCell, 9>& cells);
        // A spare batch of the layer or one of a block that left; null when there is none.
        std::unique_ptr<DoodadBatch> TakeSpare(DoodadLayerProperties& layer);
        // A spare batch, else a new one.
        std::unique_ptr<DoodadBatch> TakeBatch(DoodadLayerProperties& layer);
        std::int32_t Key(std::int32_t x, std::int32_t y) const { return y * m_width + x; }

        const DoodadArea* m_area;
        std::int32_t m_width, m_height;
        Renderer::SceneGrid* m_grid = nullptr;
        Renderer::Scene* m_scene = nullptr;
        Platform::GraphicsDevice* m_device = nullptr;
        DoodadBlockRect m_window;
        // The player's block, and the keys of the window's blocks still to fill, nearest last.
        std::int32_t m_playerX = 0, m_playerY = 0;
        std::vector<std::int32_t> m_pending;
        // The keys of blocks out of the window still filed, oldest first.
        std::vector<std::int32_t> m_leaving;
        // The keys of blocks next to the window to prepare, the next last; found again by the
        // first fill after the window moved.
        std::vector<std::int32_t> m_toPrepare;
        bool m_ringMoved = false;
        // The nearest waiting block as it is filled: its layer being written, the doodads of it
        // written so far (their matrices in m_matrices) and the batch they go to, not filed yet.
        struct Filling
        {
            std::int32_t key = -1;
            std::size_t layer = 0, written = 0;
            std::unique_ptr<DoodadBatch> batch;
        };
        Filling m_filling;
        std::unordered_map<std::int32_t, std::unique_ptr<DoodadDisturbance>> m_disturbances;
        std::unordered_multimap<std::int32_t, std::unique_ptr<DoodadBatch>> m_active;
        std::unordered_multimap<const DoodadLayerProperties*, std::unique_ptr<DoodadBatch>> m_spares;
        ::Resource::Handle<::Resource::TextureResource> m_mask;
        bool m_maskTried = false;
        std::unordered_map<std::int32_t, PlacedBlock> m_placements;
        // The matrices of the layer being filled.
        std::vector<Renderer::Matrix4> m_matrices;
    };
}
