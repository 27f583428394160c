/*
 * Lays decals over the ground triangles beneath them and draws them in batches, one per decal type
 * and block of 4 x 4 tiles. Decals are filed by block at any time, but batches are built only for
 * a window of up to 5 x 5 blocks around the player. Moving the window queues entries as pending or
 * leaving, and later frames work these queues off in small portions. Batches are recycled through
 * a pool because making one creates a vertex buffer. They are emptied on the way in, and refilled
 * before they are bound to a scene again.
 */
#include "terrain/scene/decal_grid.h"

#include "renderer/d3d_error.h"
#include "utility/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Terrain
{
    using namespace Renderer;

    namespace
    {
        // The part of the segment a0 + t (a1 - a0), t in [0, 1], where |a| <= s; false when none.
        bool BandRange(float a0, float a1, float s, float& t0, float& t1)
        {
            // For a0 = -3, a1 = 1 and s = 1 the segment enters at (-1 + 3) / 4 = 0.5 and would
            // leave at (1 + 3) / 4 = 1, so the part is 0.5 to 1. A falling segment meets the
            // bounds in reverse order, hence the swap below.
            t0 = 0.0f, t1 = 1.0f;
            const float d = a1 - a0;
            // A constant coordinate would divide by zero; the segment is then inside for its full
            // length or not at all.
            if (d == 0.0f)
                return std::fabs(a0) <= s;
            float enter = (-s - a0) / d, leave = (s - a0) / d;
            if (enter > leave)
                std::swap(enter, leave);
            t0 = std::max(t0, enter);
            t1 = std::min(t1, leave);
            return t0 <= t1;
        }

        // Within the band of one coordinate, does the other one meet [-s, s]?
        bool MeetsWithinBand(float a0, float a1, float b0, float b1, float s)
        {
            float t0, t1;
            if (!BandRange(a0, a1, s, t0, t1))
                return false;
            // The other coordinate is linear in t, so its values at the two ends of the band part
            // bound it in between, and comparing that interval with [-s, s] is enough.
            const float c0 = b0 + t0 * (b1 - b0), c1 = b0 + t1 * (b1 - b0);
            return std::max(c0, c1) >= -s && std::min(c0, c1) <= s;
        }

        // Whether a triangle edge meets the decal's square, in the decal's own coordinates where
        // the square is [-s, s] on both axes. The test must hold with either coordinate taken as
        // the band.
        bool EdgeOverlaps(float u0, float v0, float u1, float v1, float s)
        {
            return MeetsWithinBand(v0, v1, u0, u1, s) && MeetsWithinBand(u0, u1, v0, v1, s);
        }

        // Catches the triangle that encloses the whole square, which no edge test sees. With s = 1
        // and corners (-3, -3), (6, -3), (-3, 6) no edge touches the square, but both weights are
        // 1/3 and the centre is inside. A triangle without area has no inside and is refused.
        bool CentreInside(const std::array<float, 3>& u, const std::array<float, 3>& v)
        {
            // Barycentric weights of (0, 0) against the triangle.
            const float e1u = u[1] - u[0], e1v = v[1] - v[0], e2u = u[2] - u[0], e2v = v[2] - v[0];
            const float pu = -u[0], pv = -v[0];
            const float denominator = e1u * e2v - e2u * e1v;
            if (denominator == 0.0f)
                return false;
            const float b1 = (pu * e2v - e2u * pv) / denominator;
            const float b2 = (e1u * pv - pu * e1v) / denominator;
            return b1 > 0.0f && b2 > 0.0f && b1 + b2 < 1.0f;
        }

        // Advances the caller's pointer, so successive calls write one continuous vertex.
        void PutFloats(std::uint8_t*& at, std::initializer_list<float> values)
        {
            for (float f : values)
            {
                std::memcpy(at, &f, 4);
                at += 4;
            }
        }

        // floor(value / 250) as a cell, kept inside the int range.
        std::int32_t CellOf(float value)
        {
            // Floor rather than truncation: -10 belongs to cell -1, not 0. The clamp comes before
            // the conversion because a float outside the int range has no defined integer value.
            const float cell = std::floor(value / 250.0f);
            return std::int32_t(std::clamp(cell, -1.0e6f, 1.0e6f));
        }
    }

    DecalBatch::DecalBatch(const TileInstanceSource& tiles, Platform::GraphicsDevice* device) : m_tiles(&tiles)
    {
        m_indices.primitiveType = Platform::PrimitiveType::TriangleList;
        // Without a device the batch has no vertex buffer, and Add then ignores every decal.
        if (!device)
            return;
        const Platform::HResult result = device->CreateVertexBuffer(kMaxVertices * kVertexSize, Platform::kUsageDynamic | Platform::kUsageWriteOnly, 0,
                                                                    Platform::Pool::Default, m_vertices.buffer);
        if (result < 0 || !m_vertices.buffer)
            throw std::runtime_error("Failed to create decal vertex buffer " + DescribeHResult(result));
    }

    DecalBatch::~DecalBatch() = default;

    // Keeps the vertex and index buffers, which is what makes a pooled batch cheap to reuse. The
    // draw call goes before the material it points into. A vertex count of 0 makes the next Add
    // start the buffer afresh, and the cleared scene makes it record 0 as the time.
    void DecalBatch::Reset()
    {
        m_drawCall.reset();
        m_material.Release();
        m_box = BoundingBox::Empty();
        m_vertexCount = 0;
        m_indices.indexCount = m_indices.primitiveCount = 0;
        m_scene = nullptr;
        m_grid = nullptr;
    }

    void DecalBatch::Bind(Scene& scene, SceneGrid& grid, const ::Resource::Handle<Materials::Material>& material)
    {
        m_scene = &scene;
        m_grid = &grid;
        m_material = material;
        // A batch bound while still empty gets its draw call later, from the first Add that writes
        // a triangle.
        if (m_vertexCount != 0)
            CreateDrawCall();
    }

    // Without a material the batch keeps its vertices but is not drawn.
    void DecalBatch::CreateDrawCall()
    {
        if (!m_material || !m_grid)
            return;
        m_drawCall = std::make_unique<DrawCalls::DecalDrawCall>();
        m_drawCall->indexBuffer.object = &m_indices;
        m_drawCall->vertexBuffer.object = &m_vertices;
        m_drawCall->material.object = &m_material->renderObject;
        m_material->renderObject.AddDrawCall(m_drawCall->material);
        m_drawCall->SetVariant(std::uint8_t(m_material->renderObject.GetVariant()));
        // The bounds must be set before the insert, since the grid files the entry by them.
        m_drawCall->gridEntry.bounds = m_box;
        m_drawCall->gridEntry.Insert(*m_grid);
    }

    // Copies the ground triangles that touch the decal's turned square into the vertex buffer,
    // whole and unclipped. It appends behind the decals already there, so one batch grows over
    // many calls, until the buffer is full; further decals are then dropped.
    void DecalBatch::Add(const Decal& decal)
    {
        if (m_vertexCount >= kMaxVertices || !m_vertices.buffer)
            return;
        // A frame holds its lower corner in the first two values and its upper corner in the last
        // two. A decal with no frames uses zeros and makes no draw.
        const std::array<float, 4> frame = decal.frames.empty() ? std::array<float, 4>{} : decal.frames[Utility::RandomBelow(std::uint32_t(decal.frames.size()))];
        const float w = frame[2] - frame[0], h = frame[3] - frame[1];
        const float sinA = std::sin(decal.angle), cosA = std::cos(decal.angle);
        // Half the side of the upright box around the turned square. A size of 100 at 45 degrees
        // gives about 141, so a decal at x 300 spans about 159 to 441 and visits columns 0 and 1.
        const float extent = (std::fabs(sinA) + std::fabs(cosA)) * decal.size;
        const std::int32_t column0 = CellOf(decal.x - extent), column1 = CellOf(decal.x + extent);
        const std::int32_t row0 = CellOf(decal.y - extent), row1 = CellOf(decal.y + extent);

        void* locked = nullptr;
        // The first write discards the old contents. Later ones promise not to touch what is
        // already written, so the device may go on drawing it while the new vertices are appended.
        const std::uint32_t flags = m_vertexCount == 0 ? Platform::kLockDiscard : Platform::kLockNoOverwrite;
        const Platform::HResult result = m_vertices.buffer->Lock(m_vertexCount * kVertexSize, 0, &locked, flags);
        if (result < 0 || !locked)
            throw std::runtime_error("Failed to lock buffer " + DescribeHResult(result));
        std::uint8_t* out = static_cast<std::uint8_t*>(locked);

        const float m = decal.mirrored ? -1.0f : 1.0f;
        Vector3 tangent = Normalize({-m * cosA, -m * sinA, 0.0f});
        const float scene = m_scene ? m_scene->time.value : 0.0f;
        const float s = decal.size;
        for (std::int32_t row = row0; row <= row1; ++row)
            for (std::int32_t column = column0; column <= column1; ++column)
            {
                const TileInstance* tile = m_tiles->TileInstanceAt(column, row);
                if (!tile || !tile->mesh || tile->mesh->GroundPositions().empty())
                    continue;
                const auto& positions = tile->mesh->GroundPositions();
                const auto& indices = tile->mesh->GroundIndices();
                bool wrote = false;
                for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
                {
                    // Only whole triangles are written. Once full, the remaining tiles stop here
                    // as well, and the decal keeps the triangles it already has.
                    if (m_vertexCount + 3 > kMaxVertices)
                        break;
                    std::array<Vector3, 3> world;
                    std::array<float, 3> u, v;
                    for (int k = 0; k < 3; ++k)
                    {
                        world[std::size_t(k)] = TransformCoord(positions[indices[t + std::size_t(k)]], tile->world.value);
                        const float dx = world[std::size_t(k)][0] - decal.x, dy = world[std::size_t(k)][1] - decal.y;
                        // The offset from the decal's centre is turned into the decal's axes, with
                        // u flipped for a mirrored one. The overlap tests and the texture
                        // coordinates both use these values.
                        u[std::size_t(k)] = m * (sinA * dx + cosA * dy);
                        v[std::size_t(k)] = sinA * dy - cosA * dx;
                    }
                    const bool kept = EdgeOverlaps(u[0], v[0], u[1], v[1], s) || EdgeOverlaps(u[1], v[1], u[2], v[2], s) ||
                                      EdgeOverlaps(u[2], v[2], u[0], v[0], s) || CentreInside(u, v);
                    if (!kept)
                        continue;
                    for (int k = 0; k < 3; ++k)
                    {
                        const Vector3& p = world[std::size_t(k)];
                        PutFloats(out, {p[0], p[1], p[2], tangent[0], tangent[1], tangent[2], m});
                        // Maps -s to the frame's lower edge and s to its upper one. For a frame
                        // from 0.25 to 0.5 with s = 50, u = 25 gives 0.75 of the width, which is
                        // 0.4375. Triangles reach beyond the square, so the values may leave the
                        // frame; the frame itself is written into the vertex next.
                        PutFloats(out, {w * (u[std::size_t(k)] / (2.0f * s) + 0.5f) + frame[0], h * (v[std::size_t(k)] / (2.0f * s) + 0.5f) + frame[1]});
                        // Ends a vertex of 15 floats, 60 bytes. kVertexSize must match this, as
                        // the next Add locks at m_vertexCount times that size.
                        PutFloats(out, {frame[0], frame[1], frame[2], frame[3], scene, decal.parameter});
                    }
                    m_vertexCount += 3;
                    wrote = true;
                }
                if (wrote)
                {
                    const auto& segments = tile->mesh->GroundPart().segments;
                    // The box grows by the bounds of the tile's first ground segment, not of the
                    // triangles written, and only for tiles that contributed some.
                    m_box.Merge(TransformBox(segments.empty() ? tile->mesh->Bounds() : segments.front().bounds, tile->world.value));
                }
            }
        // The shared index buffer simply counts upwards, so the number of indices equals the
        // number of vertices.
        m_indices.indexCount = m_vertexCount;
        m_indices.primitiveCount = m_vertexCount / 3;
        if (!m_drawCall)
        {
            if (m_grid && m_vertexCount != 0)
                CreateDrawCall();
        }
        else
        {
            // The box may have grown into further grid cells, so an entry already in a grid is
            // filed again.
            m_drawCall->gridEntry.bounds = m_box;
            if (m_drawCall->gridEntry.grid)
                m_drawCall->gridEntry.UpdateCells();
        }
        m_vertices.buffer->Unlock();
    }

    // The extra block takes positions on the far edge: 8 tiles give 3 blocks, and a decal at 2000
    // falls in block 2.
    DecalGrid::DecalGrid(const TileInstanceSource& tiles, std::int32_t tileColumns, std::int32_t tileRows)
        : m_tiles(&tiles), m_width(std::max(0, tileColumns) / 4 + 1), m_height(std::max(0, tileRows) / 4 + 1),
          m_cells(std::size_t(m_width) * std::size_t(m_height))
    {
    }

    DecalGrid::~DecalGrid() { Detach(); }

    void DecalGrid::GiveBatch(DecalEntry& entry)
    {
        // From the pool, else from an entry that left (withdrawn now), else a new one.
        if (m_pool.empty() && !m_leaving.empty())
            WithdrawOldestLeaving();
        if (m_pool.empty())
            PoolNewBatch();
        entry.batch = std::move(m_pool.back());
        m_pool.pop_back();
        // Built before it knows its scene: these vertices record 0 as the scene's value.
        for (const Decal& decal : entry.decals)
            entry.batch->Add(decal);
        entry.batch->Bind(*m_scene, *m_grid, entry.type ? entry.type->material : ::Resource::Handle<Materials::Material>());
    }

    void DecalGrid::PoolNewBatch()
    {
        m_pool.push_back(std::make_unique<DecalBatch>(*m_tiles, m_device));
        m_pool.back()->SetIndexBuffer(m_indexBuffer);
    }

    void DecalGrid::WithdrawOldestLeaving()
    {
        // Copied, because the erase would invalidate a reference. Entries are named by block and
        // index rather than by pointer, since a cell's vector may move when it grows.
        const PendingEntry oldest = m_leaving.front();
        m_leaving.erase(m_leaving.begin());
        TakeBatch(m_cells[std::size_t(oldest.block)][oldest.entry]);
    }

    // Resetting first keeps the rule that the pool holds only empty, unbound batches, on which
    // GiveBatch relies.
    void DecalGrid::TakeBatch(DecalEntry& entry)
    {
        if (!entry.batch)
            return;
        entry.batch->Reset();
        m_pool.push_back(std::move(entry.batch));
    }

    std::pair<std::int32_t, std::uint16_t> DecalGrid::AddDecal(const Decal& decal)
    {
        const std::uint16_t id = m_nextId++;
        // Truncated toward zero: a centre a little below 0 still lies in block 0.
        const float bx = decal.x * 0.001f, by = decal.y * 0.001f;
        // Written as a negated range so that a NaN position is refused too. A refused decal still
        // uses up an id and reports block -1.
        if (!(bx > -1.0f && bx < float(m_width) && by > -1.0f && by < float(m_height)))
            return {-1, id};
        const std::int32_t x = std::int32_t(bx), y = std::int32_t(by);
        const std::int32_t block = y * m_width + x;
        std::vector<DecalEntry>& cell = m_cells[std::size_t(block)];
        auto entry = std::find_if(cell.begin(), cell.end(), [&](const DecalEntry& e) { return e.type.Get() == decal.type.Get(); });
        if (entry == cell.end())
        {
            cell.push_back(DecalEntry{decal.type, {}, nullptr});
            entry = cell.end() - 1;
            // The new entry has no decals yet, so it is bound empty; the decal is added further
            // down and records the scene's current time.
            if (m_scene && m_active.Contains(x, y))
                GiveBatch(*entry);
        }
        else if (entry->batch && !m_active.Contains(x, y))
        {
            // Left and not withdrawn yet: withdrawn now, so that the decal draws what it would
            // have drawn with the entry gone (nothing until the entry is built again).
            const std::uint32_t index = std::uint32_t(entry - cell.begin());
            std::erase_if(m_leaving, [&](const PendingEntry& p) { return p.block == block && p.entry == index; });
            TakeBatch(*entry);
        }
        else
            // Built first, so that the decals before this one are written as they would have been.
            BuildIfPending(block, std::uint32_t(entry - cell.begin()));
        Decal filed = decal;
        filed.id = id;
        // Set after any pending build and before the decal is filed. SetPlayerTile uses it to
        // choose between building the entry at once and queueing it.
        entry->drawsFrames = entry->drawsFrames || decal.frames.size() > 1;
        entry->decals.push_back(filed);
        if (entry->batch)
            entry->batch->Add(filed);
        return {block, id};
    }

    void DecalGrid::Attach(Scene& scene, SceneGrid& grid, Platform::GraphicsDevice* device)
    {
        m_scene = &scene;
        m_grid = &grid;
        m_device = device;
        // A step's lists have room for a window of the fullest block's entries (as attached), so
        // that its frame allocates nothing (an allocation right after an area was loaded may first
        // tidy the heap's freed memory).
        std::size_t fullest = 0;
        for (const std::vector<DecalEntry>& cell : m_cells)
            fullest = std::max(fullest, cell.size());
        m_pending.reserve(kWindowBlocks * fullest);
        m_leaving.reserve(kWindowBlocks * fullest);
        if (device)
        {
            // The index buffer comes before the window is built, because PoolNewBatch hands it to
            // the batches it makes.
            const Platform::HResult result =
                device->CreateIndexBuffer(DecalBatch::kMaxVertices * 2, Platform::kUsageWriteOnly, Platform::PixelFormat::Index16, Platform::Pool::Default, m_indexBuffer);
            if (result < 0 || !m_indexBuffer)
                throw std::runtime_error("Failed to create decal index buffer " + DescribeHResult(result));
            void* locked = nullptr;
            if (m_indexBuffer->Lock(0, 0, &locked, 0) < 0 || !locked)
                throw std::runtime_error("Failed to lock decal index buffer");
            auto* out = static_cast<std::uint8_t*>(locked);
            // Writes 0, 1, 2 and so on as 16-bit values with the low byte first: 300 becomes the
            // bytes 44 and 1. The vertex limit must therefore stay within 16 bits.
            for (std::uint32_t i = 0; i < DecalBatch::kMaxVertices; ++i)
                out[2 * i] = std::uint8_t(i), out[2 * i + 1] = std::uint8_t(i >> 8);
            m_indexBuffer->Unlock();
        }
        for (std::int32_t y = m_active.y0; y < m_active.y1; ++y)
            for (std::int32_t x = m_active.x0; x < m_active.x1; ++x)
                for (DecalEntry& entry : m_cells[std::size_t(y * m_width + x)])
                    GiveBatch(entry);
        KeepSpares();
    }

    void DecalGrid::KeepSpares()
    {
        // For steps that bring in more entries than leave: making a batch clears its buffer,
        // work better done with the window built at once than on a frame of the walk.
        if (m_device)
            while (m_pool.size() < kSpareBatches)
                PoolNewBatch();
    }

    // Drops the batches but keeps the filed decals and the window, so a later Attach builds the
    // same blocks again.
    void DecalGrid::Detach()
    {
        for (auto& cell : m_cells)
            for (DecalEntry& entry : cell)
                entry.batch.reset();
        m_pool.clear();
        m_pending.clear();
        m_leaving.clear();
        m_scene = nullptr;
        m_grid = nullptr;
        m_device = nullptr;
        m_indexBuffer.reset();
    }

    void DecalGrid::SetPlayerTile(std::int32_t column, std::int32_t row)
    {
        const std::int32_t bx = column / 4, by = row / 4;
        // The ends are exclusive and clipped to the grid. Tile column 22 lies in block 5 and gives
        // blocks 3 to 7; column 2 gives blocks 0 to 2.
        const DecalBlockRect next{std::max(0, bx - 2), std::min(m_width, bx + 3), std::max(0, by - 2), std::min(m_height, by + 3)};
        if (next == m_active)
            return;
        // Before Attach only the window is remembered, and Attach then builds it in one go.
        if (m_scene)
        {
            // Entries that left stay drawn until a build withdraws them, but one whose decals draw
            // frames goes now: coming back, it is built again with its draws.
            for (std::int32_t y = m_active.y0; y < m_active.y1; ++y)
                for (std::int32_t x = m_active.x0; x < m_active.x1; ++x)
                    if (!next.Contains(x, y))
                    {
                        std::vector<DecalEntry>& cell = m_cells[std::size_t(y * m_width + x)];
                        for (std::size_t i = 0; i < cell.size(); ++i)
                            if (cell[i].drawsFrames)
                                TakeBatch(cell[i]);
                            else if (cell[i].batch)
                                m_leaving.push_back({y * m_width + x, std::uint32_t(i)});
                    }
            // Entries still waiting in blocks that left have no batch to withdraw, so they are
            // just forgotten.
            std::erase_if(m_pending, [&](const PendingEntry& p) { return !next.Contains(p.block % m_width, p.block / m_width); });
            // With no earlier window, as on the first call, the entries are built at once instead
            // of being spread over frames.
            const bool fresh = m_active.x0 >= m_active.x1 || m_active.y0 >= m_active.y1;
            for (std::int32_t y = next.y0; y < next.y1; ++y)
                for (std::int32_t x = next.x0; x < next.x1; ++x)
                    if (!m_active.Contains(x, y))
                    {
                        const std::int32_t block = y * m_width + x;
                        std::vector<DecalEntry>& cell = m_cells[std::size_t(block)];
                        for (std::size_t i = 0; i < cell.size(); ++i)
                            if (cell[i].batch)
                                // Back before it was withdrawn: still built.
                                std::erase_if(m_leaving, [&](const PendingEntry& p) { return p.block == block && p.entry == i; });
                            else if (fresh || cell[i].drawsFrames)
                                GiveBatch(cell[i]);
                            else
                                m_pending.push_back({block, std::uint32_t(i)});
                    }
            // The next to build comes off the back: the nearest, and of equally near ones the
            // first in window order.
            m_playerX = bx, m_playerY = by;
            // Squared distance in blocks, enough for ordering: a block 2 across and 1 down counts
            // 5 and is built after a diagonal neighbour with 2. The whole queue is sorted again
            // because the player's block has changed.
            const auto distance = [this](std::int32_t block) {
                const std::int32_t dx = block % m_width - m_playerX, dy = block / m_width - m_playerY;
                return dx * dx + dy * dy;
            };
            std::sort(m_pending.begin(), m_pending.end(), [&](const PendingEntry& a, const PendingEntry& b) {
                const std::int32_t da = distance(a.block), db = distance(b.block);
                if (da != db)
                    return da > db;
                return a.block != b.block ? a.block > b.block : a.entry > b.entry;
            });
            if (fresh)
                KeepSpares();
        }
        m_active = next;
    }

    // Does one frame's share of the work and returns whether it spent any. Withdrawing a leaving
    // entry, making a batch and building entries fall on separate frames.
    bool DecalGrid::BuildPending()
    {
        // The oldest entry that left first, on a frame of its own, so that its batch serves the
        // entries built next.
        if (!m_leaving.empty())
        {
            WithdrawOldestLeaving();
            return true;
        }
        std::uint32_t budget = kBuildDecalsPerFrame;
        while (!m_pending.empty())
        {
            DecalEntry& entry = m_cells[std::size_t(m_pending.back().block)][m_pending.back().entry];
            // An entry larger than the budget counts as exactly the budget. It can then be built
            // on a frame of its own; with its true count it would never fit and would block the
            // queue.
            const std::uint32_t decals = std::uint32_t(std::min<std::size_t>(entry.decals.size(), kBuildDecalsPerFrame));
            if (decals > budget && budget < kBuildDecalsPerFrame)
                break;
            if (m_pool.empty())
            {
                // Making a batch clears its buffer: a frame's work of its own, the build waits
                // for the next.
                if (budget == kBuildDecalsPerFrame)
                {
                    PoolNewBatch();
                    return true;
                }
                break;
            }
            // The reference to the entry stays valid here because it points into the cells, not
            // into the queue. The pool is known to hold a batch, so GiveBatch makes none.
            m_pending.pop_back();
            GiveBatch(entry);
            budget -= decals;
        }
        return budget < kBuildDecalsPerFrame;
    }

    // Does nothing for an entry that is not waiting, so AddDecal may call it for entries already
    // built or outside the window. The queue entry is erased first, or BuildPending would later
    // build the same one a second time.
    void DecalGrid::BuildIfPending(std::int32_t block, std::uint32_t entry)
    {
        const auto waiting = std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingEntry& p) { return p.block == block && p.entry == entry; });
        if (waiting == m_pending.end())
            return;
        m_pending.erase(waiting);
        GiveBatch(m_cells[std::size_t(block)][entry]);
    }
}
