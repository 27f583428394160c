#include "terrain/tile_mesh_bytes.h"

#include "../renderer/dds_writer.h"
#include "tests/fixtures/allocations/allocation_hooks.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "resource/manager.h"
#include "terrain/scene/decal_grid.h"
#include "terrain/scene/decal_grid_target.h"
#include "utility/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
    // A map of cols x rows cells, each with the flat ground quad, except the cells left out.
    class DecalTiles final : public Terrain::TileInstanceSource
    {
    public:
        DecalTiles(std::int32_t cols, std::int32_t rows, const ::Resource::Handle<Terrain::TileMesh>& mesh) : cols(cols), rows(rows), cells(std::size_t(cols * rows))
        {
            for (std::int32_t y = 0; y < rows; ++y)
                for (std::int32_t x = 0; x < cols; ++x)
                {
                    auto& cell = cells[std::size_t(y * cols + x)];
                    cell = std::make_unique<Terrain::TileInstance>();
                    cell->mesh = mesh;
                    cell->SetTransform(0, x, y, 0);
                }
        }
        const Terrain::TileInstance* TileInstanceAt(std::int32_t x, std::int32_t y) const override
        {
            ++asked;
            if (x < 0 || y < 0 || x >= cols || y >= rows)
                return nullptr;
            return cells[std::size_t(y * cols + x)].get();
        }
        std::int32_t cols, rows;
        std::vector<std::unique_ptr<Terrain::TileInstance>> cells;
        mutable int asked = 0;
    };

    std::vector<std::uint8_t> GroundQuad()
    {
        return TileMeshBytes::Write(TileMeshBytes::GroundQuad());
    }

    struct DecalVertex
    {
        float position[3], tangent[4], uv[2], rectangle[4], scene, parameter;
    };
    static_assert(sizeof(DecalVertex) == 60);

    class DecalGridTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            manager.OnDeviceCreated(device);
            atlas = Resource::Handle<Materials::MaterialAtlas>::Load(L"Art/decals.atlas");
            entry = Materials::MaterialAtlas::Find(atlas, L"crack").second;
            tiles = std::make_unique<DecalTiles>(2, 2, Terrain::GetTileMesh(L"Tiles/ground.tgm", manager));
        }
        void TearDown() override
        {
            tiles.reset();
            atlas.Release();
            manager.OnDeviceDestroyed();
            // The resources released above stay parked in the shared manager, which would make
            // them again from the next test's pack on its device.
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            File::CurrentPack = nullptr;
        }

        Terrain::Decal At(float x, float y, float size, float angle = 0.0f)
        {
            Terrain::Decal d;
            d.type = atlas;
            d.frames = std::span<const std::array<float, 4>>(&entry->rectangle, 1);
            d.x = x, d.y = y, d.size = size, d.angle = angle, d.parameter = 0.75f;
            return d;
        }

        std::vector<DecalVertex> Vertices(const Terrain::DecalBatch& batch)
        {
            std::vector<DecalVertex> out(batch.VertexCount());
            std::memcpy(out.data(), batch.Vertices().buffer->Data(), out.size() * sizeof(DecalVertex));
            return out;
        }

        Fixtures::TestPack pack{{
            {L"Art/decal.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/decals.atlas", Fixtures::Utf16Text(L"Art/decal.mat\ncrack 0.25 0.5 0.75 1\n")},
            {L"Art/other.atlas", Fixtures::Utf16Text(L"Art/decal.mat\nchip 0 0 1 1\n")},
            {L"Tiles/ground.tgm", GroundQuad()},
        }};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager& manager = Resource::GetDeviceResourceManager();
        Resource::Handle<Materials::MaterialAtlas> atlas;
        const Materials::MaterialAtlasEntry* entry = nullptr;
        std::unique_ptr<DecalTiles> tiles;
        Renderer::Scene scene;
        Renderer::SceneGrid grid{250.0f, 0.0f, 0.0f, 500.0f, 500.0f};
    };
}

TEST_F(DecalGridTest, DecalsAreFiledByTruncatedBlockAndActiveBlocksFollowThePlayer)
{
    Terrain::DecalGrid decals(*tiles, 10, 10);  // 3 x 3 blocks
    ASSERT_EQ(decals.Width(), 3);
    struct Case
    {
        float x, y;
        std::int32_t block;
    };
    const Case cases[] = {{999, 999, 0}, {-1, 5, 0}, {1000, 0, 1}, {2500, 1200, 5}, {-1000, 0, -1}, {3000, 0, -1}, {0, 1e30f, -1}};
    std::uint16_t id = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        const auto [block, given] = decals.AddDecal(At(c.x, c.y, 1));
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(given, id++) << "every decal takes an id, also a dropped one";
    }
    EXPECT_EQ(decals.Block(0, 0).size(), 1u) << "one entry per decal type";
    EXPECT_EQ(decals.Block(0, 0)[0].decals.size(), 2u);

    Terrain::DecalGrid large(*tiles, 100, 100);
    large.SetPlayerTile(9, 9);
    EXPECT_EQ(large.ActiveBlocks(), (Terrain::DecalBlockRect{0, 5, 0, 5}));
    large.SetPlayerTile(0, 0);
    EXPECT_EQ(large.ActiveBlocks(), (Terrain::DecalBlockRect{0, 3, 0, 3}));
    large.SetPlayerTile(99, 40);
    EXPECT_EQ(large.ActiveBlocks(), (Terrain::DecalBlockRect{22, 26, 8, 13}));
}

TEST_F(DecalGridTest, TrianglesAreKeptByEdgeOverlapOrByTheCentreAndWriteTheirVertices)
{
    Terrain::DecalGrid decals(*tiles, 2, 2);
    decals.SetPlayerTile(0, 0);
    decals.Attach(scene, grid, &device);
    scene.time.value = 2.5f;

    // Inside the lower triangle (0, 0), (250, 0), (250, 250), touching none of its edges: kept by
    // the centre test only.
    decals.AddDecal(At(60, 30, 5));
    const Terrain::DecalBatch* batch = decals.Block(0, 0)[0].batch.get();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->VertexCount(), 3u);
    auto v = Vertices(*batch);
    EXPECT_EQ(v[1].position[0], 250.0f);
    EXPECT_EQ(v[1].position[1], 0.0f);
    // Angle 0: u = y - py, v = px - x; the texture runs over the rectangle (0.25, 0.5)-(0.75, 1).
    EXPECT_FLOAT_EQ(v[0].uv[0], 0.5f * (-30.0f / 10.0f + 0.5f) + 0.25f);
    EXPECT_FLOAT_EQ(v[0].uv[1], 0.5f * (60.0f / 10.0f + 0.5f) + 0.5f);
    EXPECT_FLOAT_EQ(v[0].tangent[0], -1.0f);
    EXPECT_FLOAT_EQ(v[0].tangent[3], 1.0f);
    EXPECT_EQ(v[2].rectangle[3], 1.0f);
    EXPECT_EQ(v[2].scene, 2.5f) << "added to a built batch: the scene's current value";
    EXPECT_EQ(v[2].parameter, 0.75f);

    // The decal square holds the whole tile: both triangles, of every tile under it.
    auto mirrored = At(125, 125, 130);
    mirrored.mirrored = true;
    decals.AddDecal(mirrored);
    EXPECT_EQ(batch->VertexCount(), 3u + 6u * 4);
    v = Vertices(*batch);
    EXPECT_FLOAT_EQ(v[3].tangent[0], 1.0f);
    EXPECT_FLOAT_EQ(v[3].tangent[3], -1.0f);
    EXPECT_EQ(batch->Indices().indexCount, batch->VertexCount());
    EXPECT_EQ(batch->Indices().primitiveCount, batch->VertexCount() / 3);

    // The draw call: bounded by the ground segment boxes written, filed, drawn with the atlas's
    // material.
    ASSERT_NE(batch->DrawCall(), nullptr);
    EXPECT_EQ(batch->DrawCall()->gridEntry.grid, &grid);
    EXPECT_EQ(batch->DrawCall()->gridEntry.bounds.maxX, 500.0f);
    EXPECT_EQ(batch->DrawCall()->gridEntry.bounds.minZ, -1.0f);
    EXPECT_EQ(batch->DrawCall()->material.object, &atlas->material->renderObject);
}

TEST_F(DecalGridTest, CellsWithoutTilesAndFullBatchesWriteNothing)
{
    tiles->cells[3]->mesh.Release();  // cell (1, 1)
    Terrain::DecalGrid decals(*tiles, 2, 2);
    decals.SetPlayerTile(0, 0);
    decals.Attach(scene, grid, &device);
    decals.AddDecal(At(375, 375, 5));
    const Terrain::DecalBatch* batch = decals.Block(0, 0)[0].batch.get();
    EXPECT_EQ(batch->VertexCount(), 0u);
    EXPECT_EQ(batch->DrawCall(), nullptr) << "no vertices, no draw call";

    // A decal over the whole of cell (0, 0) writes 6 vertices: 100 of them fill the batch.
    for (int i = 0; i < 100; ++i)
        decals.AddDecal(At(125, 125, 100));
    ASSERT_EQ(batch->VertexCount(), 600u);
    const auto asked = tiles->asked;
    const auto before = Vertices(*batch);
    decals.AddDecal(At(125, 125, 100));
    EXPECT_EQ(batch->VertexCount(), 600u);
    EXPECT_EQ(tiles->asked, asked) << "a full batch looks at no tile";
    EXPECT_EQ(std::memcmp(Vertices(*batch).data(), before.data(), before.size() * sizeof(DecalVertex)), 0);
}

TEST_F(DecalGridTest, BatchesGoToThePoolWithTheirBuffersAndComeBackBuilt)
{
    Terrain::DecalGrid decals(*tiles, 40, 40);  // 11 x 11 blocks
    decals.AddDecal(At(125, 125, 100));          // block (0, 0)
    decals.AddDecal(At(9125, 125, 100));         // block (9, 0)
    decals.SetPlayerTile(0, 0);
    EXPECT_EQ(decals.Block(0, 0)[0].batch, nullptr) << "detached: only filed";
    decals.Attach(scene, grid, &device);
    const Terrain::DecalBatch* first = decals.Block(0, 0)[0].batch.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->VertexCount(), 6u);
    EXPECT_EQ(Vertices(*first)[0].scene, 0.0f) << "built before the batch knows its scene";
    EXPECT_EQ(decals.Block(9, 0)[0].batch, nullptr);
    const auto buffer = first->Vertices().buffer;

    decals.SetPlayerTile(36, 0);
    decals.BuildPending();
    EXPECT_EQ(decals.Block(0, 0)[0].batch, nullptr);
    EXPECT_EQ(decals.Block(9, 0)[0].batch, nullptr) << "a frame that withdraws builds nothing";
    decals.BuildPending();
    const Terrain::DecalBatch* moved = decals.Block(9, 0)[0].batch.get();
    ASSERT_EQ(moved, first) << "the pooled batch serves the new block";
    EXPECT_EQ(moved->Vertices().buffer, buffer);
    EXPECT_EQ(moved->VertexCount(), 0u) << "the tile map has no cells there";
    EXPECT_EQ(decals.PoolSize(), Terrain::DecalGrid::kSpareBatches) << "the spares made when attaching";

    decals.SetPlayerTile(0, 0);
    decals.BuildPending();  // withdraws (9, 0)
    decals.BuildPending();
    ASSERT_NE(decals.Block(0, 0)[0].batch, nullptr);
    EXPECT_EQ(decals.Block(0, 0)[0].batch->VertexCount(), 6u);
    decals.Detach();
    EXPECT_EQ(decals.Block(0, 0)[0].batch, nullptr);
    EXPECT_EQ(decals.PoolSize(), 0u);
}

TEST_F(DecalGridTest, AStepBuildsTheEnteringBlocksAFewDecalsAFrameNearestFirstAsAtOnce)
{
    DecalTiles wide(16, 12, tiles->cells[0]->mesh);
    // Block column 3 enters when the player steps from tile 0 to tile 4: three decals in its
    // block (3, 0), ten in (3, 1), two in (3, 2) and one of another type there that picks one of
    // two frames.
    const std::array<std::array<float, 4>, 2> frames{{{0, 0, 0.5f, 0.5f}, {0.5f, 0.5f, 1, 1}}};
    const auto other = Resource::Handle<Materials::MaterialAtlas>::Load(L"Art/other.atlas");
    const auto file = [&](Terrain::DecalGrid& decals) {
        for (int i = 0; i < 3; ++i)
            decals.AddDecal(At(3125.0f + 250.0f * float(i), 125, 100, 0.3f));
        for (int i = 0; i < 10; ++i)
            decals.AddDecal(At(3050.0f + 90.0f * float(i), 1500, 60, 0.1f * float(i)));
        for (int i = 0; i < 2; ++i)
            decals.AddDecal(At(3500.0f, 2200.0f + 300.0f * float(i), 80));
        auto twoFrames = At(3700, 2700, 50);
        twoFrames.type = other;
        twoFrames.frames = frames;
        decals.AddDecal(twoFrames);
    };
    Renderer::SceneGrid wideGrid{250.0f, 0.0f, 0.0f, 4000.0f, 3000.0f}, otherGrid{250.0f, 0.0f, 0.0f, 4000.0f, 3000.0f};
    Terrain::DecalGrid decals(wide, 16, 12);
    file(decals);
    decals.SetPlayerTile(0, 0);
    decals.Attach(scene, wideGrid, &device);
    EXPECT_EQ(decals.PendingEntryCount(), 0u) << "the first window is built at once";

    const std::uint32_t seed = Utility::RandomState;
    decals.SetPlayerTile(4, 0);
    const std::uint32_t oneDraw = seed * 0x41C64E6Du + 0x3039u;
    EXPECT_EQ(Utility::RandomState, oneDraw) << "the two-frame decal's draw happens at the step";
    EXPECT_NE(decals.Block(3, 2)[1].batch, nullptr);
    EXPECT_EQ(decals.PendingEntryCount(), 3u);
    for (std::int32_t y = 0; y < 3; ++y)
        EXPECT_EQ(decals.Block(3, y)[0].batch, nullptr) << "waiting, not drawn: " << y;

    // Nearest first: (3, 0) fits the budget, (3, 1) not what is left of it; the next frame builds
    // (3, 1) although it is larger than a frame's budget. Nothing left the window: the batches
    // are the spares made when attaching.
    ASSERT_GT(10u, Terrain::DecalGrid::kBuildDecalsPerFrame);
    ASSERT_GT(3u + 8u, Terrain::DecalGrid::kBuildDecalsPerFrame);
    decals.BuildPending();
    EXPECT_NE(decals.Block(3, 0)[0].batch, nullptr);
    EXPECT_EQ(decals.Block(3, 1)[0].batch, nullptr);
    decals.BuildPending();
    EXPECT_NE(decals.Block(3, 1)[0].batch, nullptr);
    EXPECT_EQ(decals.Block(3, 2)[0].batch, nullptr);
    decals.BuildPending();
    EXPECT_EQ(decals.PendingEntryCount(), 0u);
    EXPECT_EQ(decals.PoolSize(), Terrain::DecalGrid::kSpareBatches - 4) << "the two-frame entry's and three others";
    EXPECT_EQ(Utility::RandomState, oneDraw) << "building draws nothing";

    // The same vertices and draw calls as a window built at once there.
    Terrain::DecalGrid atOnce(wide, 16, 12);
    file(atOnce);
    atOnce.SetPlayerTile(4, 0);
    atOnce.Attach(scene, otherGrid, &device);
    for (std::int32_t y = 0; y < 3; ++y)
    {
        SCOPED_TRACE(y);
        const Terrain::DecalBatch& built = *decals.Block(3, y)[0].batch;
        const Terrain::DecalBatch& expected = *atOnce.Block(3, y)[0].batch;
        ASSERT_EQ(built.VertexCount(), expected.VertexCount());
        ASSERT_GT(built.VertexCount(), 0u);
        EXPECT_EQ(std::memcmp(Vertices(built).data(), Vertices(expected).data(), built.VertexCount() * sizeof(DecalVertex)), 0);
        ASSERT_NE(built.DrawCall(), nullptr);
        EXPECT_EQ(built.DrawCall()->gridEntry.grid, &wideGrid);
        EXPECT_EQ(built.DrawCall()->gridEntry.bounds.minX, expected.DrawCall()->gridEntry.bounds.minX);
        EXPECT_EQ(built.DrawCall()->gridEntry.bounds.maxY, expected.DrawCall()->gridEntry.bounds.maxY);
    }

    // Entries that leave stay drawn until a build withdraws them; coming back before that they are
    // kept as they are, without a build. The two-frame entry leaves at once and is built again
    // with its draw when it comes back.
    const Terrain::DecalBatch* keptBatch = decals.Block(3, 1)[0].batch.get();
    const std::uint32_t beforeLeaving = Utility::RandomState;
    decals.SetPlayerTile(0, 0);
    EXPECT_EQ(decals.LeavingEntryCount(), 3u);
    EXPECT_EQ(decals.Block(3, 1)[0].batch.get(), keptBatch);
    EXPECT_EQ(keptBatch->DrawCall()->gridEntry.grid, &wideGrid);
    EXPECT_EQ(decals.Block(3, 2)[1].batch, nullptr);
    decals.SetPlayerTile(4, 0);
    EXPECT_EQ(Utility::RandomState, beforeLeaving * 0x41C64E6Du + 0x3039u);
    EXPECT_EQ(decals.LeavingEntryCount(), 0u);
    EXPECT_EQ(decals.PendingEntryCount(), 0u);
    EXPECT_EQ(decals.Block(3, 1)[0].batch.get(), keptBatch);
    decals.SetPlayerTile(0, 0);
    for (std::int32_t y = 0; y < 3; ++y)
    {
        EXPECT_TRUE(decals.BuildPending());
        EXPECT_EQ(decals.LeavingEntryCount(), 2u - std::size_t(y)) << "an entry a frame";
        EXPECT_EQ(decals.Block(3, y)[0].batch, nullptr) << "oldest first: " << y;
    }
    EXPECT_FALSE(decals.BuildPending());

    // Entries still waiting when their block leaves are dropped unbuilt.
    decals.SetPlayerTile(4, 0);
    EXPECT_EQ(decals.PendingEntryCount(), 3u);
    decals.SetPlayerTile(0, 0);
    EXPECT_EQ(decals.PendingEntryCount(), 0u);
    const std::size_t pooled = decals.PoolSize();
    decals.BuildPending();
    EXPECT_EQ(decals.PoolSize(), pooled);

    // A decal laid in a waiting entry builds the entry first: the earlier decals are written as a
    // build at the step writes them (scene value 0), the new one with the scene's time.
    decals.SetPlayerTile(4, 0);
    scene.time.value = 2.5f;
    decals.AddDecal(At(3125, 625, 100));
    EXPECT_EQ(decals.PendingEntryCount(), 2u);
    const Terrain::DecalBatch* laidInto = decals.Block(3, 0)[0].batch.get();
    ASSERT_NE(laidInto, nullptr);
    const std::uint32_t before = atOnce.Block(3, 0)[0].batch->VertexCount();
    const auto v = Vertices(*laidInto);
    ASSERT_EQ(v.size(), before + 6u);
    EXPECT_EQ(v[before - 1].scene, 0.0f);
    EXPECT_EQ(v[before].scene, 2.5f);

    // A decal that picks a frame laid in an entry that left and waits to be withdrawn withdraws
    // it: no draw, as when the entry was gone at once.
    decals.SetPlayerTile(0, 0);
    const std::size_t leaving = decals.LeavingEntryCount();
    ASSERT_GT(leaving, 0u);
    auto picking = At(3250, 250, 40);
    picking.frames = frames;
    const std::uint32_t beforeLaying = Utility::RandomState;
    decals.AddDecal(picking);
    EXPECT_EQ(Utility::RandomState, beforeLaying);
    EXPECT_EQ(decals.Block(3, 0)[0].batch, nullptr);
    EXPECT_EQ(decals.LeavingEntryCount(), leaving - 1);
    decals.Detach();
    EXPECT_EQ(decals.PendingEntryCount(), 0u);
    EXPECT_EQ(decals.LeavingEntryCount(), 0u);
}

TEST_F(DecalGridTest, StepsTakeTheSparesMadeWhenAttachingThenABatchMadeNewTakesAFrameOfItsOwn)
{
    DecalTiles wide(16, 12, tiles->cells[0]->mesh);
    Terrain::DecalGrid decals(wide, 16, 12);
    // Two entries (two atlases) in each block of column 3, one decal each.
    const auto other = Resource::Handle<Materials::MaterialAtlas>::Load(L"Art/other.atlas");
    for (int y = 0; y < 3; ++y)
        for (int kind = 0; kind < 2; ++kind)
        {
            auto decal = At(3500, 500.0f + 1000.0f * float(y), 60);
            if (kind == 1)
                decal.type = other;
            decals.AddDecal(decal);
        }
    decals.SetPlayerTile(0, 0);
    Renderer::SceneGrid wideGrid{250.0f, 0.0f, 0.0f, 4000.0f, 3000.0f};
    decals.Attach(scene, wideGrid, &device);
    EXPECT_EQ(decals.PoolSize(), Terrain::DecalGrid::kSpareBatches);

    decals.SetPlayerTile(4, 0);  // column 3 enters, nothing leaves
    ASSERT_EQ(decals.PendingEntryCount(), 6u);
    ASSERT_LT(Terrain::DecalGrid::kSpareBatches, 6u);
    // A budget of entries a frame (one decal each) until the spares are used; the frame that
    // finds the pool empty makes no batch.
    constexpr std::size_t perFrame = Terrain::DecalGrid::kBuildDecalsPerFrame;
    std::size_t frames = 0;
    while (decals.PoolSize() != 0 && frames < 10)
    {
        EXPECT_TRUE(decals.BuildPending());
        ++frames;
        EXPECT_EQ(decals.PendingEntryCount(), 6u - std::min(Terrain::DecalGrid::kSpareBatches, frames * perFrame)) << frames;
    }
    EXPECT_EQ(frames, (Terrain::DecalGrid::kSpareBatches + perFrame - 1) / perFrame);
    EXPECT_EQ(decals.PendingEntryCount(), 6u - Terrain::DecalGrid::kSpareBatches) << "the spares built, then no batch made on that frame";
    EXPECT_TRUE(decals.BuildPending());
    EXPECT_EQ(decals.PoolSize(), 1u) << "a batch made";
    EXPECT_EQ(decals.PendingEntryCount(), 6u - Terrain::DecalGrid::kSpareBatches) << "and nothing built";
    EXPECT_TRUE(decals.BuildPending());
    EXPECT_EQ(decals.PendingEntryCount(), 0u);
    for (int y = 0; y < 3; ++y)
        for (std::size_t kind = 0; kind < 2; ++kind)
            EXPECT_GT(decals.Block(3, y).at(kind).batch->VertexCount(), 0u) << y << ", " << kind;
    decals.Detach();
}

// A step files the entries entering and leaving in lists with room for a window of the fullest
// block's: its frame allocates nothing.
TEST_F(DecalGridTest, AStepAllocatesNothingOnItsFrame)
{
    DecalTiles wide(28, 12, tiles->cells[0]->mesh);
    Terrain::DecalGrid decals(wide, 28, 12);
    // An entry in every block, and two (two atlases) in one.
    const auto other = Resource::Handle<Materials::MaterialAtlas>::Load(L"Art/other.atlas");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            decals.AddDecal(At(1000.0f * float(x) + 500.0f, 1000.0f * float(y) + 500.0f, 60));
    auto second = At(2500, 500, 60);
    second.type = other;
    decals.AddDecal(second);
    decals.SetPlayerTile(0, 0);
    Renderer::SceneGrid wideGrid{250.0f, 0.0f, 0.0f, 7000.0f, 3000.0f};
    decals.Attach(scene, wideGrid, &device);
    std::uint64_t allocations = 0;
    for (const std::int32_t column : {4, 8, 12, 16, 12})
    {
        while (decals.BuildPending())
            ;
        allocations += TestAllocations::CountAllocations([&] { decals.SetPlayerTile(column, 0); });
        EXPECT_GT(decals.PendingEntryCount(), 0u) << column;
    }
    if (TestAllocations::CanCountAllocations())
    {
        EXPECT_EQ(allocations, 0u);
    }
    decals.Detach();
}

TEST_F(DecalGridTest, LaidDecalsAreFiledWithTheirAtlasAndItsGroupsRectangle)
{
    Terrain::DecalGrid decals(*tiles, 10, 10);
    Terrain::DecalGridTarget target(decals);
    Animation::DecalTarget& asTarget = target;

    Animation::DecalPlacement laid;
    laid.atlas = atlas;
    laid.group = entry;
    laid.x = 1200, laid.y = 300, laid.size = 40, laid.angle = 1.25f, laid.parameter = 0.4f, laid.mirrored = true;
    asTarget.AddDecal(laid);

    // Without an atlas or a group there is nothing to draw; outside the grid it is dropped.
    Animation::DecalPlacement noGroup = laid;
    noGroup.group = nullptr;
    Animation::DecalPlacement noAtlas = laid;
    noAtlas.atlas = {};
    Animation::DecalPlacement outside = laid;
    outside.x = -1000;  // blocks truncate toward 0, so a little left of the grid still files in block 0
    for (const auto* dropped : {&noGroup, &noAtlas, &outside})
        asTarget.AddDecal(*dropped);

    for (std::int32_t y = 0; y < decals.Height(); ++y)
        for (std::int32_t x = 0; x < decals.Width(); ++x)
            EXPECT_EQ(decals.Block(x, y).size(), x == 1 && y == 0 ? 1u : 0u) << x << ", " << y;
    const auto& entry0 = decals.Block(1, 0)[0];
    EXPECT_EQ(entry0.type.Get(), atlas.Get());
    ASSERT_EQ(entry0.decals.size(), 1u);
    const Terrain::Decal& d = entry0.decals[0];
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0], (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(d.x, 1200.0f);
    EXPECT_EQ(d.y, 300.0f);
    EXPECT_EQ(d.size, 40.0f);
    EXPECT_EQ(d.angle, 1.25f);
    EXPECT_EQ(d.parameter, 0.4f);
    EXPECT_TRUE(d.mirrored);
}
