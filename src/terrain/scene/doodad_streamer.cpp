/*
 * Keeps the doodads of a window of blocks, each 3 x 3 tiles, around the player in the scene grid,
 * and spreads the work over frames. SetPlayerTile moves the window and queues blocks, then
 * FillPending does a limited piece of that work per call: it withdraws a block that left, writes
 * vertices for one that entered, or prepares one just outside. A block's placements go through
 * Prepare, Placements and Candidates, once each, and are then kept, so a block that is walked back
 * to looks the same. Batches move between the filling state, the active blocks and the spares, and
 * are reused by layer. Attach has to come before any of this, and Detach ends it.
 */
#include "terrain/scene/doodad_streamer.h"

#include "renderer/ground_draw_calls.h"
#include "renderer/standard_chains.h"
#include "renderer/texture_resource.h"
#include "utility/geometry.h"
#include "utility/random.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace Terrain
{
    using namespace Renderer;

    namespace
    {
        constexpr float kPi = 3.14159265358979323846f;

        // The wind list every swaying doodad carries.
        DrawCallEffectList& WindEffect()
        {
            // Looked up on first use and then shared by all windy draw calls, so the chain must be
            // registered before the first windy batch is filed.
            static DrawCallEffectList wind(*FindStandardChain("wind"));
            return wind;
        }

        // An affine map from tile-local mask coordinates to mask-texture coordinates.
        using MaskRegion = DrawCalls::Terrain::BlendTransform;

        // Reads the mask texture's second byte per texel; positions outside it clamp to its edge.
        class MaskSampler
        {
        public:
            // Locks the texture for as long as the sampler lives. If the lock fails or a texel has
            // no second byte, the texture is dropped, which makes Sample return 0 and leaves the
            // destructor nothing to unlock.
            explicit MaskSampler(const std::shared_ptr<Platform::Texture>& texture) : m_texture(texture)
            {
                if (!m_texture)
                    return;
                m_bytesPerTexel = Platform::BytesPerPixel(m_texture->GetFormat());
                if (m_bytesPerTexel < 2 || m_texture->LockRect(0, m_locked, nullptr, Platform::kLockReadOnly) < 0 || !m_locked.bits)
                {
                    m_texture.reset();
                    return;
                }
                m_width = std::int32_t(m_texture->GetWidth());
                m_height = std::int32_t(m_texture->GetHeight());
            }
            ~MaskSampler()
            {
                if (m_texture)
                    m_texture->UnlockRect(0);
            }
            // A copy would unlock the same texture a second time.
            MaskSampler(const MaskSampler&) = delete;
            MaskSampler& operator=(const MaskSampler&) = delete;

            // 0 without a mask texture.
            float Sample(const MaskRegion& region, float mx, float my) const
            {
                if (!m_texture)
                    return 0.0f;
                const float s = region.first[0] * mx + region.first[1] * my + region.first[2];
                const float t = region.second[0] * mx + region.second[1] * my + region.second[2];
                // The column runs over twice the width, so s from 0 to 0.5 spans the whole
                // texture: with a width of 256, s = 0.25 gives column 128. Larger values clamp to
                // the last column.
                const std::int32_t column = Clamp(2.0f * s * float(m_width), m_width);
                const std::int32_t row = Clamp(t * float(m_height), m_height);
                const auto* bits = static_cast<const std::uint8_t*>(m_locked.bits);
                return float(bits[std::size_t(row) * std::size_t(m_locked.pitch) + std::size_t(column) * m_bytesPerTexel + 1]) / 255.0f;
            }

        private:
            static std::int32_t Clamp(float position, std::int32_t extent)
            {
                // The negated comparison sends NaN to 0 along with negative positions, and the
                // upper bound is compared as a float, so the cast only sees values that fit.
                const float truncated = std::trunc(position);
                if (!(truncated >= 0.0f))
                    return 0;
                return truncated >= float(extent - 1) ? extent - 1 : std::int32_t(truncated);
            }

            std::shared_ptr<Platform::Texture> m_texture;
            Platform::LockedRect m_locked;
            std::uint32_t m_bytesPerTexel = 0;
            std::int32_t m_width = 0, m_height = 0;
        };

        // Finds the mask region that joins two sides of a tile in the ground's blend table. Each
        // side's variant is hashed from the tile's place, so the same tile gets the same region
        // every time. `out` is untouched when the table has no such key.
        bool LookupRegion(std::uint8_t a, std::uint8_t b, std::uint32_t column, std::uint32_t row, MaskRegion& out)
        {
            const auto& table = DrawCalls::Terrain::GetGroundBlendTable();
            const auto e = [&](std::uint8_t side) { return std::uint8_t(Utility::HashEdgeVariant(column, row, side)); };
            const auto found = table.find(DrawCalls::Terrain::BlendKey(a, b, e(a), e(b)));
            if (found == table.end())
                return false;
            out = found->second;
            return true;
        }

        Matrix4 DoodadMatrix(float scale, float angle, float x, float y, float z)
        {
            // Scale, then a turn about z, then the translation.
            const float c = std::cos(angle), s = std::sin(angle);
            // Laid out for row vectors, with the translation in the last row, where FillVertices
            // reads it. A scale of 2 and a quarter turn give m[1] = 2 and m[4] = -2, so the x axis
            // turns into y.
            Matrix4 m = Identity();
            m[0] = scale * c, m[1] = scale * s;
            m[4] = -scale * s, m[5] = scale * c;
            m[10] = scale;
            m[12] = x, m[13] = y, m[14] = z;
            return m;
        }
    }

    // Tells how a layer covers a tile from its four corners, given in order round the tile: -1 for
    // no corner, 0 for all four, 1 for one mask region and 2 for opposite corners. `sides` is
    // filled only for 1 and 2.
    int SelectMaskSides(const std::array<bool, 4>& c, std::array<std::array<std::uint8_t, 2>, 2>& sides)
    {
        const int count = int(c[0]) + int(c[1]) + int(c[2]) + int(c[3]);
        if (count == 0)
            return -1;
        if (count == 4)
            return 0;
        // Two corners with c[0] equal to c[2] can only be a diagonal pair. The layer then changes
        // on all four sides, which takes two regions of opposite sides instead of one.
        if (count == 2 && c[0] == c[2])
        {
            sides = {{{0, 2}, {1, 3}}};
            return 2;
        }
        // Side s lies between corners s and s + 1: the first two sides where the layer changes.
        int found = 0;
        // The remaining cases have exactly two sides where the layer changes. With corner 0 alone
        // they are 0 and 3; with corners 0 and 1 they are 1 and 3. The mask by 3 wraps corner 4
        // round to 0.
        for (std::uint8_t s = 0; s < 4 && found < 2; ++s)
            if (c[s] != c[(s + 1) & 3])
                sides[0][std::size_t(found++)] = s;
        return 1;
    }

    float DoodadAngleDegrees(std::uint32_t turn, std::uint32_t half, std::uint32_t maximumRotation)
    {
        // `turn` runs from 0 to one less than twice the maximum and `half` is 0 or 1, so the angle
        // varies around -45 or 135 degrees. A maximum of 10 gives -55 to -36, or 125 to 144.
        return float(turn) + 180.0f * float(half) - float(maximumRotation) - 45.0f;
    }

    // Maps a sub-tile (u, v) of the 23 x 23 in a placed tile to the (row, column) of the piece's
    // own data, for four quarter turns and their mirrored forms. 22 is the last index, so
    // orientation 1 takes (0, 5) to (17, 0). SubTileIndex needs each case to stay linear in u and
    // v.
    std::pair<std::int32_t, std::int32_t> MapSubTileToData(std::int32_t orientation, std::int32_t u, std::int32_t v)
    {
        switch (orientation & 7)
        {
        case 0: return {u, v};
        case 1: return {22 - v, u};
        case 2: return {22 - u, 22 - v};
        case 3: return {v, 22 - u};
        case 4: return {u, 22 - v};
        case 5: return {22 - v, 22 - u};
        case 6: return {22 - u, v};
        default: return {v, u};
        }
    }

    // Copies the four slots into the effect's constants, packed two positions to a vector. The
    // effect doesn't look at the slots themselves, so every change to them has to be followed by a
    // call to this.
    void DoodadDisturbance::Publish()
    {
        effect.locationA.object.value = {slots[0].x, slots[0].y, slots[1].x, slots[1].y};
        effect.locationB.object.value = {slots[2].x, slots[2].y, slots[3].x, slots[3].y};
        effect.times.object.value = {slots[0].age, slots[1].age, slots[2].age, slots[3].age};
        effect.force.object.value = {slots[0].remaining, slots[1].remaining, slots[2].remaining, slots[3].remaining};
    }

    // The buffer has room for the layer's full group, however few doodads a block needs, so that
    // the batch can later serve any other block with the same layer.
    DoodadBatch::DoodadBatch(::Resource::Handle<DoodadLayerProperties> layer, Platform::GraphicsDevice& device) : m_layer(std::move(layer))
    {
        // The matrices already place the doodads in the world, so the draw call itself must not
        // move them again.
        m_world.value = Identity();
        const std::uint32_t bytes = m_layer->layer.totalVertices * DoodadLayer::kVertexSize;
        if (bytes == 0)
            return;
        const Platform::HResult result = device.CreateVertexBuffer(bytes, Platform::kUsageWriteOnly, 0, Platform::Pool::Managed, m_vertices.buffer);
        if (result < 0 || !m_vertices.buffer)
            throw std::runtime_error("Failed to create doodad vertex buffer");
    }

    DoodadBatch::~DoodadBatch() = default;

    std::size_t DoodadBatch::Write(std::span<const Matrix4> matrices, std::size_t first, std::uint32_t& budget)
    {
        // A layer without vertices has no buffer. Reporting all doodads as written lets the
        // callers carry on to File, which then files empty counts.
        if (!m_vertices.buffer)
            return matrices.size() - std::min(first, matrices.size());
        return m_layer->layer.FillVertices(matrices, first, budget, *m_vertices.buffer);
    }

    // Call once all the doodads are written: the counts set here make them visible. The index
    // buffer is taken from the layer again each time, since a rebuilt layer has a new one.
    void DoodadBatch::File(std::size_t doodads, const BoundingBox& bounds, SceneGrid& grid)
    {
        const DoodadLayer& layer = m_layer->layer;
        const auto [vertices, indices] = m_vertices.buffer ? layer.FilledCounts(doodads) : std::pair<std::uint32_t, std::uint32_t>{0, 0};
        m_indices.buffer = layer.indexBuffer;
        m_indices.indexCount = indices;
        m_indices.primitiveCount = indices / 3;
        m_indices.startIndex = 0;
        m_vertices.vertexCount = vertices;
        m_bounds = bounds;

        // A kept draw call serves again while its material is still the layer's (a rebuilt layer
        // or a material gone since needs a new one).
        if (m_drawCall && layer.material && m_drawCall->material.object == &layer.material->renderObject)
        {
            // The draw call points at this batch's own index and vertex records, which were
            // updated above, so only its place in the grid is left to change.
            m_drawCall->gridEntry.bounds = bounds;
            m_drawCall->gridEntry.Insert(grid);
            return;
        }
        // The draw call keeps pointers to members of this batch, so a batch must stay at its
        // address while it has one. Owners hold batches by unique_ptr and move only that.
        m_drawCall = std::make_unique<DrawCalls::FixedMeshDrawCall>(DoodadChain());
        m_drawCall->renderStateChange.object = &m_cullMode;
        m_drawCall->flipTangent.object = &m_mirrorSign;
        m_drawCall->worldTransform.object = &m_world;
        m_drawCall->indexBuffer.object = &m_indices;
        m_drawCall->vertexBuffer.object = &m_vertices;
        if (layer.material)
            DrawCalls::SetMaterial(*m_drawCall, m_drawCall->material, &layer.material->renderObject);
        // Added once when the draw call is made; a draw call that is kept still has it.
        if (layer.wind)
            m_drawCall->AddEffects(WindEffect());
        m_drawCall->gridEntry.bounds = bounds;
        m_drawCall->gridEntry.Insert(grid);
    }

    // The draw call itself is kept, so that the next File can put it back without building a new
    // one.
    void DoodadBatch::Withdraw()
    {
        if (m_drawCall)
            m_drawCall->gridEntry.Remove();
    }

    // Tiles that don't make up a full block are left out: 10 columns give 3 blocks, and the last
    // column gets no doodads. The area is held by pointer and has to outlive the streamer.
    DoodadStreamer::DoodadStreamer(const DoodadArea& area, std::int32_t tileColumns, std::int32_t tileRows)
        : m_area(&area), m_width(std::max(0, tileColumns) / 3), m_height(std::max(0, tileRows) / 3)
    {
        // Placements are kept for the area's life: room for every block, so that filing one never
        // rehashes all the blocks placed so far on a frame of the walk.
        m_placements.reserve(std::size_t(m_width) * std::size_t(m_height));
    }

    DoodadStreamer::~DoodadStreamer() { Detach(); }

    void DoodadStreamer::Attach(SceneGrid& grid, Scene& scene, Platform::GraphicsDevice& device)
    {
        m_grid = &grid;
        m_scene = &scene;
        m_device = &device;
        // A step's lists have room for what it files, so that its frame allocates nothing (an
        // allocation right after an area was loaded may first tidy the heap's freed memory): a
        // window of waiting blocks, and two of blocks leaving (a jump before the last withdrawal).
        m_pending.reserve(kWindowBlocks);
        m_leaving.reserve(2 * kWindowBlocks);
    }

    // Puts the streamer back to its state before Attach, except for the placements, which are kept
    // so that a new Attach shows the same doodads.
    void DoodadStreamer::Detach()
    {
        // Disturbances first: their effects are attached to the batches' draw calls.
        for (auto& [block, disturbance] : m_disturbances)
        {
            const auto [first, last] = m_active.equal_range(block);
            for (auto it = first; it != last; ++it)
                if (it->second->DrawCall() && it->second->Layer()->layer.wind)
                    it->second->DrawCall()->RemoveEffects(disturbance->effect);
        }
        m_disturbances.clear();
        m_active.clear();
        m_spares.clear();
        m_pending.clear();
        m_leaving.clear();
        m_toPrepare.clear();
        m_ringMoved = false;
        m_filling = {};
        // With an empty window, the next SetPlayerTile after an Attach counts as a first one and
        // loads its blocks at once.
        m_window = {};
        m_grid = nullptr;
        m_scene = nullptr;
        m_device = nullptr;
        m_mask.Release();
        // Lets a mask that could not be loaded be tried again after the next Attach.
        m_maskTried = false;
    }

    void DoodadStreamer::SetPlayerTile(std::int32_t column, std::int32_t row)
    {
        if (!m_grid)
            return;
        const std::int32_t bx = column / 3, by = row / 3;
        // Three blocks to either side, with the upper bounds exclusive and everything cut to the
        // area. Tile column 31 lies in block 10 and gives 7 up to but not including 14; column 4
        // lies in block 1 and gives 0 up to 5.
        const DoodadBlockRect next{std::max(0, bx - 3), std::min(m_width, bx + 4), std::max(0, by - 3), std::min(m_height, by + 4)};
        // Steps within a block end here, as does a move that leaves the clamped window unchanged.
        if (next == m_window)
            return;
        for (std::int32_t y = m_window.y0; y < m_window.y1; ++y)
            for (std::int32_t x = m_window.x0; x < m_window.x1; ++x)
                if (!next.Contains(x, y))
                    LeaveBlock(x, y);
        const DoodadBlockRect old = m_window;
        // An empty old window means there is nothing on show yet, so the new blocks are loaded
        // whole in this call instead of being queued.
        const bool fresh = old.x0 >= old.x1 || old.y0 >= old.y1;
        m_window = next;
        m_playerX = bx, m_playerY = by;
        // Placed in the window's order whatever the filling order, so that the draws stay the same.
        for (std::int32_t y = next.y0; y < next.y1; ++y)
            for (std::int32_t x = next.x0; x < next.x1; ++x)
                if (!old.Contains(x, y))
                {
                    // Random numbers are drawn now, for each block that enters, so they depend on
                    // the player's walk and not on how fast FillPending gets through its queue.
                    Placements(x, y);
                    // Back before it was withdrawn: still filed whole.
                    if (std::erase(m_leaving, Key(x, y)) != 0)
                        continue;
                    if (fresh)
                        LoadBlock(x, y);
                    else
                        m_pending.push_back(Key(x, y));
                }
        // The next block to fill comes off the back.
        SortNearestLast(m_pending);
        // A block partly written is finished first.
        if (const auto filling = std::find(m_pending.begin(), m_pending.end(), m_filling.key); filling != m_pending.end())
            std::rotate(filling, filling + 1, m_pending.end());
        // The ring of blocks to prepare is worked out later, by a FillPending call that has
        // nothing better to do.
        m_ringMoved = true;
    }

    // Lists the blocks one step outside the window that have no placements yet. Preparing them
    // draws no random numbers, so a block prepared but never entered changes nothing for the
    // others.
    void DoodadStreamer::QueuePreparing()
    {
        m_toPrepare.clear();
        for (std::int32_t y = std::max(0, m_window.y0 - 1); y < std::min(m_height, m_window.y1 + 1); ++y)
            for (std::int32_t x = std::max(0, m_window.x0 - 1); x < std::min(m_width, m_window.x1 + 1); ++x)
                if (!m_window.Contains(x, y) && m_placements.find(Key(x, y)) == m_placements.end())
                    m_toPrepare.push_back(Key(x, y));
        SortNearestLast(m_toPrepare);
    }

    void DoodadStreamer::SortNearestLast(std::vector<std::int32_t>& keys) const
    {
        // Of equally near blocks the first in window order last (keys grow in window order).
        const auto distance = [this](std::int32_t key) {
            const std::int32_t dx = key % m_width - m_playerX, dy = key / m_width - m_playerY;
            return dx * dx + dy * dy;
        };
        // Farthest first, since users pop from the back. With a width of 10 and the player at (5,
        // 5), keys 45 and 54 are both at distance 1; they are sorted as 54, 45, and 45 is taken
        // first.
        std::sort(keys.begin(), keys.end(), [&](std::int32_t a, std::int32_t b) {
            const std::int32_t da = distance(a), db = distance(b);
            return da != db ? da > db : a > b;
        });
    }

    // Drops what was prepared for a block whose tile changed, so that it is read afresh. Once its
    // doodads are drawn, a block keeps them.
    void DoodadStreamer::CellChanged(std::int32_t column, std::int32_t row)
    {
        // Tested before the division, which rounds towards zero and would put column -1 into block
        // 0.
        if (column < 0 || row < 0)
            return;
        const std::int32_t x = column / 3, y = row / 3;
        if (x >= m_width || y >= m_height)
            return;
        const auto found = m_placements.find(Key(x, y));
        if (found == m_placements.end() || found->second.drawn)
            return;
        m_placements.erase(found);
        m_ringMoved = true;
    }

    // Does at most one kind of work per call, in this order: withdraw a block that left, fill
    // queued blocks, prepare blocks nearby. Returns false only when there was nothing to do.
    bool DoodadStreamer::FillPending()
    {
        // The oldest block that left first, so that its batches serve the blocks filled next; taking
        // a block out of the grid is a frame's work of its own.
        if (!m_leaving.empty())
        {
            WithdrawOldestLeaving();
            return true;
        }
        bool made = false;
        std::uint32_t budget = kFillVerticesPerFrame;
        while (!m_pending.empty() && budget > 0)
        {
            const std::int32_t key = m_pending.back(), x = key % m_width, y = key / m_width;
            // The first call for a block finishes its placements; later calls get the kept list,
            // so an interrupted fill goes on with the same candidates in the same order.
            const std::vector<PlacedLayer>& layers = Candidates(x, y);
            // Another block than last time starts at its first layer with nothing written and no
            // batch.
            if (m_filling.key != key)
                m_filling = {key, 0, 0, nullptr};
            // All layers are filed, or the block has none. Such a block uses no budget, so the
            // loop goes straight on to the next.
            if (m_filling.layer == layers.size())
            {
                m_pending.pop_back();
                m_filling.key = -1;
                continue;
            }
            const PlacedLayer& placed = layers[m_filling.layer];
            if (placed.candidates.empty())
            {
                ++m_filling.layer;
                continue;
            }
            if (!m_filling.batch)
            {
                m_filling.batch = TakeSpare(*placed.layer);
                if (!m_filling.batch)
                {
                    // Making a batch clears its buffer: a frame's work of its own.
                    if (budget < kFillVerticesPerFrame)
                        break;
                    // Reached only with the budget untouched. A batch needed after some vertices
                    // were written waits for the next call, which finds the filling state
                    // unchanged and asks for a spare again.
                    m_filling.batch = std::make_unique<DoodadBatch>(placed.layer, *m_device);
                    made = true;
                }
                // The matrices stay in m_matrices over as many calls as this layer takes, so
                // nothing else may rewrite them while a batch is part-written. LoadBlock does use
                // them, but only when there was no window before and so no fill in progress.
                PlaceMatrices(placed, x, y);
                if (made)
                    break;
            }
            // Writes at least one doodad, if any are left, and takes its vertices off the budget,
            // so `written` is where the next call goes on.
            m_filling.written += m_filling.batch->Write(m_matrices, m_filling.written, budget);
            if (m_filling.written == m_matrices.size())
            {
                // A layer is put into the grid only when all its doodads are written, so none is
                // shown half filled.
                m_filling.batch->File(m_matrices.size(), placed.bounds, *m_grid);
                m_active.emplace(key, std::move(m_filling.batch));
                ++m_filling.layer;
                m_filling.written = 0;
            }
        }
        // Making a batch or writing vertices counts as this call's work. Passing over empty blocks
        // and layers does not, and leaves room to prepare.
        if (made || budget < kFillVerticesPerFrame)
            return true;
        // A frame with nothing to fill or withdraw prepares blocks next to the window.
        if (std::exchange(m_ringMoved, false))
            QueuePreparing();
        // Nothing is waiting, filling or left to prepare, so the caller learns that the streamer
        // is idle.
        if (m_toPrepare.empty())
            return false;
        for (std::size_t i = 0; i < kPreparedPerFrame && !m_toPrepare.empty(); ++i)
        {
            const std::int32_t key = m_toPrepare.back();
            m_toPrepare.pop_back();
            // Does nothing for a block that was placed after it was queued.
            Prepare(key % m_width, key / m_width);
        }
        return true;
    }

    // Must run before the window is replaced and takes one of two ways, depending on whether the
    // block was still waiting to be filled.
    void DoodadStreamer::LeaveBlock(std::int32_t x, std::int32_t y)
    {
        const std::int32_t key = Key(x, y);
        // A block leaving before it is filled whole: what it wrote is dropped, what it filed goes
        // now (it would come back part-filled); a whole one waits for a later frame to withdraw it,
        // without looking its batches up on the frame of the step (a block without any takes a
        // frame that withdraws nothing).
        const bool whole = std::erase(m_pending, key) == 0;
        if (m_filling.key == key)
        {
            // This batch was never filed, so it has nothing to withdraw and goes to the spares as
            // it is. Its next user writes from the first doodad on and replaces the old vertices.
            if (m_filling.batch)
                m_spares.emplace(m_filling.batch->Layer().Get(), std::move(m_filling.batch));
            m_filling = {};
        }
        if (!whole)
            UnloadBlock(x, y);
        else
            m_leaving.push_back(key);
    }

    void DoodadStreamer::WithdrawOldestLeaving()
    {
        // LeaveBlock appends, so the front is the block that left first.
        const std::int32_t key = m_leaving.front();
        m_leaving.erase(m_leaving.begin());
        UnloadBlock(key % m_width, key / m_width);
    }

    // Takes all of a block's batches out of the grid and keeps them as spares under their layer.
    // The placements are not touched.
    void DoodadStreamer::UnloadBlock(std::int32_t x, std::int32_t y)
    {
        const std::int32_t key = Key(x, y);
        const auto disturbance = m_disturbances.find(key);
        const auto [first, last] = m_active.equal_range(key);
        for (auto it = first; it != last; ++it)
        {
            DoodadBatch& batch = *it->second;
            // Taken off before the batch becomes a spare. Otherwise the draw call would keep an
            // effect that is destroyed below, and would carry it to another block.
            if (disturbance != m_disturbances.end() && batch.DrawCall() && batch.Layer()->layer.wind)
                batch.DrawCall()->RemoveEffects(disturbance->second->effect);
            batch.Withdraw();
            m_spares.emplace(batch.Layer().Get(), std::move(it->second));
        }
        // The entries now hold null pointers, as their batches were moved to the spares.
        m_active.erase(key);
        if (disturbance != m_disturbances.end())
            m_disturbances.erase(disturbance);
    }

    // Prefers withdrawing blocks that have already left over making a new buffer. It may go
    // through several of them, and their other layers' batches are left among the spares. Null
    // means the caller has to make one.
    std::unique_ptr<DoodadBatch> DoodadStreamer::TakeSpare(DoodadLayerProperties& layer)
    {
        // A spare, else one of a block that left (withdrawn now).
        auto spare = m_spares.find(&layer);
        while (spare == m_spares.end() && !m_leaving.empty())
        {
            WithdrawOldestLeaving();
            spare = m_spares.find(&layer);
        }
        if (spare == m_spares.end())
            return nullptr;
        std::unique_ptr<DoodadBatch> batch = std::move(spare->second);
        m_spares.erase(spare);
        return batch;
    }

    // For LoadBlock, which works without a frame budget and so makes a missing batch on the spot.
    std::unique_ptr<DoodadBatch> DoodadStreamer::TakeBatch(DoodadLayerProperties& layer)
    {
        if (std::unique_ptr<DoodadBatch> spare = TakeSpare(layer))
            return spare;
        return std::make_unique<DoodadBatch>(::Resource::Handle<DoodadLayerProperties>(&layer), *m_device);
    }

    // Reduces the orientation to a start and two steps, so Place needn't go through the switch for
    // each doodad. This works because the map is linear. Orientation 1 with width 23 and no border
    // has origin 22 * 23 = 506, perU = 1 and perV = -23.
    DoodadStreamer::SubTileIndex::SubTileIndex(std::int32_t orientation, std::int32_t width, std::int32_t border)
    {
        const auto index = [&](std::int32_t u, std::int32_t v) {
            const auto [row, column] = MapSubTileToData(orientation, u, v);
            return (row + border) * width + column + border;
        };
        origin = index(0, 0);
        perU = index(1, 0) - origin;
        perV = index(0, 1) - origin;
    }

    // Gathers everything about a block that needs no random numbers: its layers, its cells and how
    // each layer covers each tile. It can therefore run early and in any order. A block that is
    // already known is returned as it is.
    DoodadStreamer::PlacedBlock& DoodadStreamer::Prepare(std::int32_t x, std::int32_t y)
    {
        const auto [found, first] = m_placements.try_emplace(Key(x, y));
        PlacedBlock& placed = found->second;
        if (!first)
            return placed;
        // The distinct layers of the 4 x 4 corners, in the order first met, each with its corners.
        std::vector<std::pair<DoodadLayerProperties*, std::array<bool, 16>>> layers;
        for (std::int32_t j = 0; j < 4; ++j)
            for (std::int32_t i = 0; i < 4; ++i)
            {
                DoodadLayerProperties* layer = m_area->GetCornerDoodadLayer(3 * x + i, 3 * y + j);
                if (!layer)
                    continue;
                // Layers stay in the order they are met, which also fixes the order in which
                // Placements draws random numbers for them.
                auto match = std::find_if(layers.begin(), layers.end(), [&](const auto& entry) { return entry.first == layer; });
                if (match == layers.end())
                {
                    layers.push_back({layer, {}});
                    match = layers.end() - 1;
                }
                match->second[std::size_t(j * 4 + i)] = true;
            }
        // Placing works from these copies, so a tile changed later has no effect until CellChanged
        // drops the block.
        for (std::int32_t ty = 0; ty < 3; ++ty)
            for (std::int32_t tx = 0; tx < 3; ++tx)
                placed.cells[std::size_t(ty * 3 + tx)] = m_area->GetDoodadCell(3 * x + tx, 3 * y + ty);
        for (const auto& [layer, corners] : layers)
        {
            PlacedLayer& placedLayer = placed.layers.emplace_back();
            placedLayer.layer = ::Resource::Handle<DoodadLayerProperties>(layer);
            placedLayer.coverage.resize(9);
            // An attempt yields at most one draw, so this is the most that can be needed, and
            // Place won't allocate on the frame of a step.
            placedLayer.draws.reserve(std::size_t(std::max(0, layer->layer.totalCount)));
            for (std::int32_t ty = 0; ty < 3; ++ty)
                for (std::int32_t tx = 0; tx < 3; ++tx)
                {
                    TileCoverage& tile = placedLayer.coverage[std::size_t(ty * 3 + tx)];
                    // Without a piece there are no pathing or height data to read, so the tile is
                    // left as one without doodads.
                    if (!placed.cells[std::size_t(ty * 3 + tx)].piece)
                        continue;
                    // The corners go round the tile rather than row by row, because
                    // SelectMaskSides takes neighbours in the array to share a side.
                    const std::array<bool, 4> c = {corners[std::size_t(ty * 4 + tx)], corners[std::size_t(ty * 4 + tx + 1)],
                                                   corners[std::size_t((ty + 1) * 4 + tx + 1)], corners[std::size_t((ty + 1) * 4 + tx)]};
                    std::array<std::array<std::uint8_t, 2>, 2> sides{};
                    const int regions = SelectMaskSides(c, sides);
                    tile.firstCornerCarries = c[0];
                    tile.regionCount = std::max(0, regions);
                    tile.doodads = regions >= 0;
                    const std::uint32_t column = std::uint32_t(3 * x + tx), row = std::uint32_t(3 * y + ty);
                    // If the table lacks one of the regions, the tile gets no doodads from this
                    // layer.
                    for (int r = 0; r < tile.regionCount && tile.doodads; ++r)
                        tile.doodads = LookupRegion(sides[std::size_t(r)][0], sides[std::size_t(r)][1], column, row, tile.regions[std::size_t(r)]);
                    const std::int32_t orientation = placed.cells[std::size_t(ty * 3 + tx)].orientation;
                    // The pathing data is 31 wide, which is the tile's 23 sub-tiles with a border
                    // of 4 on either side; the heights have no border.
                    tile.pathing = SubTileIndex(orientation, 31, 4);
                    tile.heights = SubTileIndex(orientation, 23, 0);
                }
        }
        return placed;
    }

    // Draws the block's random numbers on the first call and never again, so repeated visits and
    // CellChanged can't move doodads that were once placed.
    DoodadStreamer::PlacedBlock& DoodadStreamer::Placements(std::int32_t x, std::int32_t y)
    {
        PlacedBlock& placed = Prepare(x, y);
        if (placed.drawn)
            return placed;
        placed.drawn = true;
        // The coverage is freed by the first fill, not on the frame of the step.
        for (PlacedLayer& layer : placed.layers)
            Place(layer, placed.cells);
        return placed;
    }

    // Turns the compact draws into sorted positions on first use and frees the draws and coverage.
    // From then on the kept list is returned unchanged.
    const std::vector<DoodadStreamer::PlacedLayer>& DoodadStreamer::Candidates(std::int32_t x, std::int32_t y)
    {
        PlacedBlock& placed = Placements(x, y);
        if (placed.finished)
            return placed.layers;
        placed.finished = true;
        // The block's z range widens layer by layer: each layer's bounds take the range so far.
        float lowZ = std::numeric_limits<float>::infinity(), highZ = -std::numeric_limits<float>::infinity();
        for (PlacedLayer& placedLayer : placed.layers)
        {
            const DoodadLayer& layer = placedLayer.layer->layer;
            std::vector<Candidate>& candidates = placedLayer.candidates;
            candidates.reserve(placedLayer.draws.size());
            for (const Draw& d : placedLayer.draws)
            {
                // The draw of 0 to 127 spans the layer's range of scales, and the cover then
                // shrinks doodads near the layer's edge. With a range of 0.5 to 1.5, a draw of 127
                // and a cover of 0.5 give 0.75.
                const float scale = (float(d.scale) / 127.0f * (layer.maximumScale - layer.minimumScale) + layer.minimumScale) * d.cover;
                const float angle = DoodadAngleDegrees(d.turn, d.half, layer.maximumRotation) * kPi / 180.0f;
                // Position within the block at the middle of a sub-tile, where a tile is 250 units
                // or 23 sub-tiles wide. Here v runs along x and u along y. In the middle column, v
                // = 0 gives 23.5 * 250 / 23, about 255.4.
                const float px = (23.0f * float(d.tile % 3) + float(d.v) + 0.5f) * 250.0f / 23.0f;
                const float py = (23.0f * float(d.tile / 3) + float(d.u) + 0.5f) * 250.0f / 23.0f;
                lowZ = std::min(lowZ, layer.minimumZ * scale + d.z);
                highZ = std::max(highZ, layer.maximumZ * scale + d.z);
                // The distance is measured from the block's own corner, not from the player, so
                // the order holds for good and never needs another sort.
                candidates.push_back({px, py, d.z, scale, angle, px * px + py * py});
            }
            placedLayer.draws = {};
            placedLayer.coverage = {};
            // Nearest first, or farthest first for the blended variants drawn back to front.
            const bool farthestFirst = layer.material && layer.material->renderObject.GetVariant() >= 4;
            // The order of the candidates decides both which mesh slot each one gets and when its
            // triangles are drawn, since a batch is one draw call. Equal distances keep the order
            // of the draws.
            std::stable_sort(candidates.begin(), candidates.end(), [farthestFirst](const Candidate& a, const Candidate& b) {
                return farthestFirst ? a.distanceSquared > b.distanceSquared : a.distanceSquared < b.distanceSquared;
            });
            // The whole square of the block in world units. With no candidates so far the z range
            // is still inverted, but callers pass over layers without candidates.
            placedLayer.bounds = {kBlockSize * float(x), kBlockSize * float(y), lowZ, kBlockSize * float(x) + kBlockSize, kBlockSize * float(y) + kBlockSize, highZ};
        }
        return placed.layers;
    }

    // Fills and files a block in one go, for the first window after an Attach.
    void DoodadStreamer::LoadBlock(std::int32_t x, std::int32_t y)
    {
        for (const PlacedLayer& placed : Candidates(x, y))
        {
            if (placed.candidates.empty())
                continue;
            std::unique_ptr<DoodadBatch> batch = TakeBatch(*placed.layer);
            PlaceMatrices(placed, x, y);
            // A group has at most 65535 vertices, so this budget can't run out and a single Write
            // finishes the batch.
            std::uint32_t unlimited = std::numeric_limits<std::uint32_t>::max();
            batch->Write(m_matrices, 0, unlimited);
            batch->File(m_matrices.size(), placed.bounds, *m_grid);
            m_active.emplace(Key(x, y), std::move(batch));
        }
    }

    // Adds the block's place in the world to x and y only, as a candidate's z is already a world
    // height. Clearing keeps the vector's memory for the next layer.
    void DoodadStreamer::PlaceMatrices(const PlacedLayer& placed, std::int32_t x, std::int32_t y)
    {
        m_matrices.clear();
        for (const Candidate& c : placed.candidates)
            m_matrices.push_back(DoodadMatrix(c.scale, c.angle, c.x + kBlockSize * float(x), c.y + kBlockSize * float(y), c.z));
    }

    // Makes one attempt for each doodad of the layer, and many may fail, so a block gets at most
    // totalCount and fits the batch's buffer. Each early exit skips the random numbers after it;
    // changing the order of the tests would therefore move all later doodads.
    void DoodadStreamer::Place(PlacedLayer& placed, const std::array<DoodadCell, 9>& cells)
    {
        if (!m_mask && !m_maskTried)
        {
            // Without the mask, tiles the layer covers only in part get no doodads.
            m_maskTried = true;
            try
            {
                // A mask that fails to load doesn't stop the placing. It is tried once, and not
                // again for every layer, until a Detach.
                m_mask = ::Resource::Handle<::Resource::TextureResource>::Load(MaskPath, ::Resource::GetDeviceResourceManager());
            }
            catch (const std::exception&)
            {
            }
        }
        // Held for the whole loop, so the texture is locked once per layer and not for each
        // sample.
        const MaskSampler sampler(m_mask ? m_mask->GetTexture() : nullptr);
        const DoodadLayer& layer = placed.layer->layer;
        const std::vector<TileCoverage>& tiles = placed.coverage;
        std::vector<Draw>& draws = placed.draws;

        const float storey = float(HeightUnitsPerStorey) * WorldUnitsPerHeightUnit;
        // A block's draws are the work of the frame it enters the window.
        Utility::RandomRun run;
        for (std::int32_t attempt = 0; attempt < layer.totalCount; ++attempt)
        {
            const std::int32_t ty = std::int32_t(run.Below(3));
            const std::int32_t tx = std::int32_t(run.Below(3));
            const TileCoverage& tile = tiles[std::size_t(ty * 3 + tx)];
            if (!tile.doodads)
                continue;
            const DoodadCell& cell = cells[std::size_t(ty * 3 + tx)];
            const std::int32_t u = std::int32_t(run.Below(23));
            const std::int32_t v = std::int32_t(run.Below(23));
            // At least one of the low four pathing bits has to be set for a doodad to stand here.
            if ((cell.piece->pathing[tile.pathing.At(u, v)] & 0x0F) == 0)
                continue;
            const std::uint32_t scale = run.Below(128);
            float cover = 1.0f;
            if (tile.regionCount != 0)
            {
                // Puts the sub-tile into mask coordinates centred on the tile, with v along the
                // first axis and u along the second: 0 gives about -0.0615, and 22 gives about
                // 0.0562.
                const float mx = float(v) / 23.0f * 0.123046875f - 0.0615234375f;
                const float my = float(u) / 23.0f * 0.123046875f - 0.0615234375f;
                float c1 = sampler.Sample(tile.regions[0], mx, my);
                // The mask is turned round when the tile's first corner carries the layer, so that
                // the cover is high on the layer's own side.
                if (tile.firstCornerCarries)
                    c1 = 1.0f - c1;
                cover = c1;
                if (tile.regionCount == 2)
                {
                    const float c2 = sampler.Sample(tile.regions[1], mx, my);
                    // Equals c1 + c2 - 2 * c1 * c2, which is high where exactly one of the two is
                    // high. 1 and 0 give 1, 1 and 1 give 0, and 0.8 and 0.5 give 0.5.
                    cover = 1.0f - ((1.0f - c1) * (1.0f - c2) + c1 * c2);
                }
                // Drops doodads that the cover would shrink to under 15 percent of their size.
                if (cover < 0.15f)
                    continue;
            }
            const std::uint32_t turn = run.Below(2 * layer.maximumRotation);
            const std::uint32_t half = run.Below(2);
            const float h = float(cell.piece->heights[tile.heights.At(u, v)]);
            // Greater heights and higher levels give a smaller z, so up is negative.
            const float z = -(h * WorldUnitsPerHeightUnit) - float(cell.heightLevel) * storey;
            // The small fields fit in a byte: the tile is at most 8, u and v at most 22 and the
            // scale at most 127. The turn stays wide because its range comes from the file.
            draws.push_back({std::uint8_t(ty * 3 + tx), std::uint8_t(u), std::uint8_t(v), std::uint8_t(scale), turn, std::uint8_t(half), cover, z});
        }
    }

    // Starts a disturbance at a world position in each block of the window that it reaches and
    // that has windy doodads filed.
    void DoodadStreamer::Disturb(const Vector3& position)
    {
        // 0.092 is 23 / 250, from world units to sub-tiles, so x = 1000 gives 92. The clamp keeps
        // far-off positions within what the integer can hold.
        const std::int32_t sx = std::int32_t(std::clamp(position[0] * 0.092f, -1.0e6f, 1.0e6f));
        const std::int32_t sy = std::int32_t(std::clamp(position[1] * 0.092f, -1.0e6f, 1.0e6f));
        constexpr std::int32_t radius = 7;
        for (std::int32_t y = m_window.y0; y < m_window.y1; ++y)
            for (std::int32_t x = m_window.x0; x < m_window.x1; ++x)
            {
                // The block's 69 sub-tiles a side against the disturbance square.
                if (69 * x > sx + radius || 69 * x + 68 < sx - radius || 69 * y > sy + radius || 69 * y + 68 < sy - radius)
                    continue;
                const std::int32_t key = Key(x, y);
                auto found = m_disturbances.find(key);
                if (found == m_disturbances.end())
                {
                    const auto [first, last] = m_active.equal_range(key);
                    std::vector<DoodadBatch*> windy;
                    for (auto it = first; it != last; ++it)
                        if (it->second->Layer()->layer.wind && it->second->DrawCall())
                            windy.push_back(it->second.get());
                    // No disturbance is kept for a block without windy draw calls, as there would
                    // be nothing to attach its effect to.
                    if (windy.empty())
                        continue;
                    // Allocated on its own, so the effect's address, which the draw calls hold on
                    // to, stays the same when the map grows.
                    found = m_disturbances.emplace(key, std::make_unique<DoodadDisturbance>()).first;
                    for (DoodadBatch* batch : windy)
                        batch->DrawCall()->AddEffects(found->second->effect);
                }
                DoodadDisturbance& d = *found->second;
                // Takes the slot with the least time left, and the first of equals. With 0.2, 0,
                // 0.5 and 0 left that is slot 1; when all four are busy, the one closest to its
                // end is replaced.
                std::size_t slot = 0;
                for (std::size_t s = 1; s < d.slots.size(); ++s)
                    if (d.slots[s].remaining < d.slots[slot].remaining)
                        slot = s;
                d.slots[slot] = {position[0], position[1], kDisturbanceTime, 0.0f};
                d.Publish();
            }
    }

    // Ages all disturbances and removes those whose slots have all run out. A block that is
    // disturbed again later gets a new one.
    void DoodadStreamer::Update(float seconds)
    {
        for (auto it = m_disturbances.begin(); it != m_disturbances.end();)
        {
            DoodadDisturbance& d = *it->second;
            bool alive = false;
            for (auto& slot : d.slots)
            {
                slot.remaining = std::max(0.0f, slot.remaining - seconds);
                // Age grows by 20 per second while the remaining time falls by 1, so a frame of
                // 0.1 seconds adds 2. It goes on for slots that have run out, until Disturb resets
                // them.
                slot.age += 20.0f * seconds;
                alive = alive || slot.remaining > 0.0f;
            }
            d.Publish();
            if (alive)
            {
                ++it;
                continue;
            }
            // The draw calls have to let go of the effect before the erase below destroys it.
            const auto [first, last] = m_active.equal_range(it->first);
            for (auto batch = first; batch != last; ++batch)
                if (batch->second->DrawCall() && batch->second->Layer()->layer.wind)
                    batch->second->DrawCall()->RemoveEffects(d.effect);
            it = m_disturbances.erase(it);
        }
    }

    // The pointers hold only until the block is unloaded; after that its batches may serve another
    // block. Layers still being filled are not included.
    std::vector<const DoodadBatch*> DoodadStreamer::BlockBatches(std::int32_t x, std::int32_t y) const
    {
        std::vector<const DoodadBatch*> out;
        const auto [first, last] = m_active.equal_range(Key(x, y));
        for (auto it = first; it != last; ++it)
            out.push_back(it->second.get());
        return out;
    }

    // Null when the block has no running disturbance. The pointer ends with the disturbance, which
    // Update or unloading the block may remove.
    const DoodadDisturbance* DoodadStreamer::Disturbance(std::int32_t x, std::int32_t y) const
    {
        const auto found = m_disturbances.find(Key(x, y));
        return found == m_disturbances.end() ? nullptr : found->second.get();
    }
}
