#include "fixed_mesh_bytes.h"

#include "../renderer/dds_writer.h"
#include "tests/fixtures/allocations/allocation_hooks.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "resource/manager.h"
#include "renderer/mesh_material.h"
#include "renderer/texture_resource.h"
#include "terrain/scene/doodad_streamer.h"
#include "utility/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace
{
    // An area of placeholder tiles whose corners carry the layer a function gives; records the
    // cells asked for.
    class StreamerArea final : public Terrain::DoodadArea
    {
    public:
        StreamerArea(std::int32_t cols, std::int32_t rows) : cols(cols), rows(rows), piece(Terrain::MakePlaceholderPiece(L"p")) {}
        Terrain::DoodadCell GetDoodadCell(std::int32_t x, std::int32_t y) const override
        {
            asked.insert({x, y});
            if (x < 0 || y < 0 || x >= cols || y >= rows)
                return {};
            return {&piece, orientation, 0};
        }
        Terrain::DoodadLayerProperties* GetCornerDoodadLayer(std::int32_t x, std::int32_t y) const override { return layerAt ? layerAt(x, y) : nullptr; }

        std::int32_t cols, rows;
        Terrain::TilePiece piece;
        std::int32_t orientation = 0;
        std::function<Terrain::DoodadLayerProperties*(std::int32_t, std::int32_t)> layerAt;
        mutable std::set<std::pair<std::int32_t, std::int32_t>> asked;
    };

    struct PlacedDoodad
    {
        float x, y, z;
    };

    // The world origins of a batch's doodads (3 vertices each), in vertex-buffer order.
    std::vector<PlacedDoodad> Origins(const Terrain::DoodadBatch& batch)
    {
        std::vector<PlacedDoodad> out;
        const std::uint8_t* data = batch.Vertices().buffer->Data();
        for (std::uint32_t v = 0; v < batch.Vertices().vertexCount; v += 3)
        {
            PlacedDoodad d;
            std::memcpy(&d, data + std::size_t(v) * 60 + 48, 12);
            out.push_back(d);
        }
        return out;
    }

    // Frames until every waiting block is filled and every block that left is withdrawn.
    void FillAll(Terrain::DoodadStreamer& streamer)
    {
        while (streamer.PendingBlockCount() != 0 || streamer.LeavingBlockCount() != 0)
            streamer.FillPending();
    }

    class DoodadStreamerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            Renderer::SetMeshMaterialLoader([](const std::wstring& path) -> Renderer::MeshMaterial {
                return Materials::GetMaterial(path, Resource::GetDeviceResourceManager());
            });
            manager.OnDeviceCreated(device);
            windy = Terrain::GetDoodadLayerProperties(L"Layers/windy.dlp", manager);
            still = Terrain::GetDoodadLayerProperties(L"Layers/still.dlp", manager);
            blended = Terrain::GetDoodadLayerProperties(L"Layers/blended.dlp", manager);
            dense = Terrain::GetDoodadLayerProperties(L"Layers/dense.dlp", manager);
            Utility::RandomState = 12345;
        }
        void TearDown() override
        {
            windy.Release(), still.Release(), blended.Release(), dense.Release();
            manager.OnDeviceDestroyed();
            // The resources released above stay parked in the shared manager, which would make
            // them again from the next test's pack on its device.
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
            Renderer::SetMeshMaterialLoader({});
            File::CurrentPack = nullptr;
        }

        Fixtures::TestPack pack{{
            {L"Art/grass.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/glass.mat", Fixtures::Utf16Text(L"Version 3 BlendMode AlphaBlend")},
            {L"Art/tuft.fmt", FixedMeshBytes::Write(3, 1, {L"Art/grass.mat"}, -1.0f, 2.0f)},
            {L"Art/shard.fmt", FixedMeshBytes::Write(3, 1, {L"Art/glass.mat"})},
            {L"Layers/windy.dlp", Fixtures::Utf16Text(L"0.5 1.5 1\r\n\"Art/tuft.fmt\" 2\r\n")},
            {L"Layers/still.dlp", Fixtures::Utf16Text(L"1 1 0 0\r\n\"Art/tuft.fmt\" 1\r\n")},
            {L"Layers/blended.dlp", Fixtures::Utf16Text(L"1 1 0\r\n\"Art/shard.fmt\" 3\r\n")},
            // 27 doodads of 12 vertices a block: one block a frame fits the fill budget.
            {L"Art/bush.fmt", FixedMeshBytes::Write(12, 4, {L"Art/grass.mat"})},
            {L"Layers/dense.dlp", Fixtures::Utf16Text(L"1 1 0 0\r\n\"Art/bush.fmt\" 3\r\n")},
            {L"Art/Textures/masks/mask.dds", DdsWriter::Chain(16, 16, 1, 0xFF80FF80u)},
        }};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager& manager = Resource::GetDeviceResourceManager();
        Resource::Handle<Terrain::DoodadLayerProperties> windy, still, blended, dense;
        Renderer::Scene scene;
        Renderer::SceneGrid grid{250.0f, 0.0f, 0.0f, 30000.0f, 30000.0f};
    };
}

TEST(DoodadPlacement, MaskSidesAnglesAndOrientations)
{
    std::array<std::array<std::uint8_t, 2>, 2> sides{};
    EXPECT_EQ(Terrain::SelectMaskSides({false, false, false, false}, sides), -1);
    EXPECT_EQ(Terrain::SelectMaskSides({true, true, true, true}, sides), 0);
    EXPECT_EQ(Terrain::SelectMaskSides({true, false, true, false}, sides), 2) << "a diagonal";
    EXPECT_EQ(sides[0], (std::array<std::uint8_t, 2>{0, 2}));
    EXPECT_EQ(sides[1], (std::array<std::uint8_t, 2>{1, 3}));
    EXPECT_EQ(Terrain::SelectMaskSides({true, false, false, false}, sides), 1);
    EXPECT_EQ(sides[0], (std::array<std::uint8_t, 2>{0, 3})) << "only the first corner: sides 0 and 3";
    EXPECT_EQ(Terrain::SelectMaskSides({false, true, true, false}, sides), 1);
    EXPECT_EQ(sides[0], (std::array<std::uint8_t, 2>{0, 2}));

    // Maximum rotation 180: from -225 (draws 0, 0) to 314 degrees (359, 1).
    EXPECT_EQ(Terrain::DoodadAngleDegrees(0, 0, 180), -225.0f);
    EXPECT_EQ(Terrain::DoodadAngleDegrees(359, 1, 180), 314.0f);
    EXPECT_EQ(Terrain::DoodadAngleDegrees(0, 1, 0), 135.0f);

    // The orientation table inverts the mesh transform: (row 2, column 5) under each orientation.
    const std::pair<std::int32_t, std::int32_t> expected[] = {{2, 5}, {17, 2}, {20, 17}, {5, 20}, {2, 17}, {17, 20}, {20, 5}, {5, 2}};
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(Terrain::MapSubTileToData(r, 2, 5), expected[r]) << r;
}

TEST_F(DoodadStreamerTest, BlocksAndTheWindowFollowThePlayer)
{
    StreamerArea small(10, 10);
    small.layerAt = [this](std::int32_t, std::int32_t) { return still.Get(); };
    Terrain::DoodadStreamer streamer(small, 10, 10);
    EXPECT_EQ(streamer.Width(), 3);
    EXPECT_EQ(streamer.Height(), 3);
    streamer.SetPlayerTile(4, 4);
    EXPECT_EQ(streamer.Window(), Terrain::DoodadBlockRect{}) << "detached: ignored";
    streamer.Attach(grid, scene, device);
    streamer.SetPlayerTile(4, 4);
    EXPECT_EQ(streamer.Window(), (Terrain::DoodadBlockRect{0, 3, 0, 3}));
    for (const auto& [x, y] : small.asked)
        EXPECT_TRUE(x < 9 && y < 9) << "column and row 9 lie beyond the last whole block";
    EXPECT_EQ(streamer.ActiveBatchCount(), 9u);

    StreamerArea large(100, 100);
    Terrain::DoodadStreamer wide(large, 100, 100);
    wide.Attach(grid, scene, device);
    wide.SetPlayerTile(4, 4);
    EXPECT_EQ(wide.Window(), (Terrain::DoodadBlockRect{0, 5, 0, 5}));
    wide.SetPlayerTile(50, 61);
    EXPECT_EQ(wide.Window(), (Terrain::DoodadBlockRect{13, 20, 17, 24}));
}

TEST_F(DoodadStreamerTest, ABlockScattersItsLayerInTheDrawOrderAndNeverOnUnwalkableSubTiles)
{
    StreamerArea area(3, 3);
    area.layerAt = [this](std::int32_t, std::int32_t) { return windy.Get(); };
    // In the piece's data, sub-tile (row 4, column 7), everything in row 10 and the first five
    // columns are unwalkable; the ground rises along the rows.
    area.piece.pathing[std::size_t((4 + 4) * 31 + 7 + 4)] = 0xF0;
    for (int c = 0; c < 23; ++c)
        area.piece.pathing[std::size_t((10 + 4) * 31 + c + 4)] = 0;
    for (int r = 0; r < 23; ++r)
        for (int c = 0; c < 5; ++c)
            area.piece.pathing[std::size_t((r + 4) * 31 + c + 4)] = 0;
    for (int r = 0; r < 23; ++r)
        for (int c = 0; c < 23; ++c)
            area.piece.heights[std::size_t(r * 23 + c)] = std::int8_t(r);
    Terrain::DoodadStreamer streamer(area, 3, 3);
    streamer.Attach(grid, scene, device);
    std::vector<PlacedDoodad> origins;
    // Every orientation reads the piece's data through its own map.
    for (std::int32_t orientation = 0; orientation < 8; ++orientation)
    {
        SCOPED_TRACE(orientation);
        area.orientation = orientation;
        Terrain::DoodadStreamer turned(area, 3, 3);
        turned.Attach(grid, scene, device);
        const std::uint32_t seed = Utility::RandomState;
        turned.SetPlayerTile(0, 0);
        const std::uint32_t after = Utility::RandomState;
        const auto batches = turned.BlockBatches(0, 0);
        ASSERT_EQ(batches.size(), 1u);
        origins = Origins(*batches[0]);

        // Replay the draws: ty, tx, u, v, scale, then the two angle draws for each attempt (18).
        Utility::RandomState = seed;
        std::vector<PlacedDoodad> expected;
        for (int attempt = 0; attempt < 18; ++attempt)
        {
            const auto ty = Utility::RandomBelow(3), tx = Utility::RandomBelow(3);
            const auto u = std::int32_t(Utility::RandomBelow(23)), v = std::int32_t(Utility::RandomBelow(23));
            const auto [row, column] = Terrain::MapSubTileToData(orientation, u, v);
            if ((area.piece.pathing[std::size_t((row + 4) * 31 + column + 4)] & 0x0F) == 0)
                continue;
            Utility::RandomBelow(128), Utility::RandomBelow(360), Utility::RandomBelow(2);
            expected.push_back({(23.0f * float(tx) + float(v) + 0.5f) * 250.0f / 23.0f, (23.0f * float(ty) + float(u) + 0.5f) * 250.0f / 23.0f,
                                -float(row) * Terrain::WorldUnitsPerHeightUnit});
        }
        EXPECT_EQ(Utility::RandomState, after) << "the same steps";
        ASSERT_EQ(origins.size(), expected.size());
        ASSERT_LT(origins.size(), 18u) << "the fixed seed hits an unwalkable sub-tile";
        std::stable_sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.x * a.x + a.y * a.y < b.x * b.x + b.y * b.y; });
        for (std::size_t i = 0; i < origins.size(); ++i)
            EXPECT_TRUE(origins[i].x == expected[i].x && origins[i].y == expected[i].y && origins[i].z == expected[i].z) << "nearest to the block origin first: " << i;
    }
    area.orientation = 0;
    streamer.SetPlayerTile(0, 0);
    const auto batches = streamer.BlockBatches(0, 0);
    ASSERT_EQ(batches.size(), 1u);
    origins = Origins(*batches[0]);

    // The draw call: the layer's material, filed with the block's square and z range, swaying.
    const auto* call = batches[0]->DrawCall();
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->gridEntry.grid, &grid);
    EXPECT_EQ(call->gridEntry.bounds.maxX, 750.0f);
    EXPECT_LE(call->gridEntry.bounds.minZ, -0.5f);
    EXPECT_EQ(batches[0]->Indices().indexCount, 3 * origins.size());
    EXPECT_EQ(call->AttachedLists().size(), 1u) << "the wind list";
}

TEST_F(DoodadStreamerTest, BlendedLayersPlaceTheFarthestFirstAndUncoveredTilesGetNothing)
{
    StreamerArea area(6, 3);
    // The blended layer on every corner of the first block; nothing on the second.
    area.layerAt = [this](std::int32_t x, std::int32_t) { return x <= 3 ? blended.Get() : nullptr; };
    Terrain::DoodadStreamer streamer(area, 6, 3);
    streamer.Attach(grid, scene, device);
    streamer.SetPlayerTile(0, 0);
    const auto batches = streamer.BlockBatches(0, 0);
    ASSERT_EQ(batches.size(), 1u);
    const auto origins = Origins(*batches[0]);
    ASSERT_GT(origins.size(), 2u);
    for (std::size_t i = 1; i < origins.size(); ++i)
        EXPECT_GE(origins[i - 1].x * origins[i - 1].x + origins[i - 1].y * origins[i - 1].y, origins[i].x * origins[i].x + origins[i].y * origins[i].y);
    EXPECT_TRUE(streamer.BlockBatches(1, 0).empty());
}

TEST_F(DoodadStreamerTest, AWalkKeepsTheSevenBySevenWindowAndReusesBatches)
{
    StreamerArea area(60, 60);
    area.layerAt = [this](std::int32_t, std::int32_t) { return still.Get(); };
    Terrain::DoodadStreamer streamer(area, 60, 60);
    streamer.Attach(grid, scene, device);
    std::set<const Terrain::DoodadBatch*> seen;
    std::set<const Platform::VertexBuffer*> buffers;
    for (std::int32_t step = 0; step < 60; ++step)
    {
        const std::int32_t column = step, row = step / 2;
        streamer.SetPlayerTile(column, row);
        FillAll(streamer);
        const auto& w = streamer.Window();
        ASSERT_EQ(w, (Terrain::DoodadBlockRect{std::max(0, column / 3 - 3), std::min(20, column / 3 + 4), std::max(0, row / 3 - 3), std::min(20, row / 3 + 4)}));
        std::size_t loaded = 0;
        for (std::int32_t y = 0; y < 20; ++y)
            for (std::int32_t x = 0; x < 20; ++x)
            {
                const auto batches = streamer.BlockBatches(x, y);
                EXPECT_EQ(!batches.empty(), w.Contains(x, y)) << x << ", " << y;
                loaded += batches.size();
                for (const auto* b : batches)
                {
                    seen.insert(b);
                    buffers.insert(b->Vertices().buffer.get());
                    EXPECT_NE(b->DrawCall(), nullptr);
                }
            }
        EXPECT_EQ(loaded, streamer.ActiveBatchCount());
    }
    // Batches that left the window were reused: never more than one window and one edge's worth.
    EXPECT_LE(seen.size(), std::size_t(49 + 14));
    EXPECT_EQ(seen.size(), buffers.size()) << "each batch keeps its own buffer";
    EXPECT_GT(streamer.SpareBatchCount(), 0u);

    // A block reloaded from the same generator state gets the same doodads.
    streamer.SetPlayerTile(0, 0);
    const std::uint32_t seed = Utility::RandomState;
    streamer.SetPlayerTile(59, 59);
    FillAll(streamer);
    const auto first = Origins(*streamer.BlockBatches(19, 19).at(0));
    streamer.SetPlayerTile(0, 0);
    Utility::RandomState = seed;
    streamer.SetPlayerTile(59, 59);
    FillAll(streamer);
    const auto again = Origins(*streamer.BlockBatches(19, 19).at(0));
    ASSERT_EQ(first.size(), again.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_TRUE(first[i].x == again[i].x && first[i].y == again[i].y && first[i].z == again[i].z);

    streamer.Detach();
    EXPECT_EQ(streamer.ActiveBatchCount(), 0u);
    EXPECT_EQ(streamer.SpareBatchCount(), 0u);
}

// A step of a walk places the entering blocks, gathered on earlier frames, and files what enters
// and leaves in lists with room for it: its frame allocates nothing.
TEST_F(DoodadStreamerTest, AStepOfAWalkAllocatesNothingOnItsFrame)
{
    StreamerArea area(60, 60);
    area.layerAt = [this](std::int32_t, std::int32_t) { return still.Get(); };
    Terrain::DoodadStreamer streamer(area, 60, 60);
    streamer.Attach(grid, scene, device);
    streamer.SetPlayerTile(30, 30);
    std::uint64_t allocations = 0;
    // A block east, one diagonally, one back west; the frames between fill, withdraw and prepare.
    for (const auto& [column, row] : {std::pair{33, 30}, {36, 33}, {33, 33}})
    {
        while (streamer.FillPending())
            ;
        allocations += TestAllocations::CountAllocations([&] { streamer.SetPlayerTile(column, row); });
        EXPECT_GT(streamer.PendingBlockCount(), 0u);
        EXPECT_GT(streamer.LeavingBlockCount(), 0u);
    }
    if (TestAllocations::CanCountAllocations())
    {
        EXPECT_EQ(allocations, 0u);
    }
}

TEST_F(DoodadStreamerTest, ABlockEdgeCrossedPlacesTheRowAtOnceAndFillsItNearestFirstOverFrames)
{
    StreamerArea area(60, 30);
    area.layerAt = [this](std::int32_t, std::int32_t) { return dense.Get(); };
    Terrain::DoodadStreamer streamer(area, 60, 30);
    streamer.Attach(grid, scene, device);
    streamer.SetPlayerTile(30, 15);
    EXPECT_EQ(streamer.PendingBlockCount(), 0u) << "the first window is filled at once";
    EXPECT_EQ(streamer.ActiveBatchCount(), 49u);
    // With nothing to fill, frames prepare the ring of blocks around the window, then rest.
    std::size_t preparing = 0;
    while (streamer.FillPending() && preparing < 100)
        ++preparing;
    EXPECT_EQ(preparing, 32u / Terrain::DoodadStreamer::kPreparedPerFrame);
    EXPECT_EQ(streamer.UnpreparedBlockCount(), 0u);

    // Block column 14 enters. Its draws all happen now; it is written a budget a frame, nearest to
    // the player's block first, equally near ones in window order; a block is drawn once it is
    // written whole. Column 7 left: it stays drawn until the fills withdraw it, a block a frame.
    std::vector<const Terrain::DoodadBatch*> leftBatches;
    for (std::int32_t row = 2; row < 9; ++row)
        leftBatches.push_back(streamer.BlockBatches(7, row).at(0));
    streamer.SetPlayerTile(33, 15);
    const std::uint32_t afterCrossing = Utility::RandomState;
    EXPECT_EQ(streamer.PendingBlockCount(), 7u);
    EXPECT_EQ(streamer.LeavingBlockCount(), 7u);
    EXPECT_EQ(streamer.ActiveBatchCount(), 49u);
    EXPECT_EQ(streamer.BlockBatches(7, 2).at(0)->DrawCall()->gridEntry.grid, &grid) << "still drawn";
    // Doodads of 12 vertices a frame: the last one begun within the budget is written whole.
    const std::size_t perFrame = (Terrain::DoodadStreamer::kFillVerticesPerFrame + 11) / 12;
    ASSERT_LT(perFrame, 27u) << "the fixture's blocks take more than a frame";
    std::vector<std::int32_t> order;
    std::size_t frames = 0;
    while (streamer.PendingBlockCount() != 0 && frames < 100)
    {
        EXPECT_TRUE(streamer.FillPending());
        ++frames;
        for (std::int32_t row = 2; row < 9; ++row)
            if (!streamer.BlockBatches(14, row).empty() && std::find(order.begin(), order.end(), row) == order.end())
                order.push_back(row);
        if (frames == 1)
        {
            EXPECT_TRUE(order.empty()) << "a block partly written is not drawn";
        }
        if (frames <= 7)
        {
            EXPECT_EQ(streamer.LeavingBlockCount(), 7u - frames);
            EXPECT_TRUE(streamer.BlockBatches(7, std::int32_t(frames) + 1).empty()) << "withdrawn in window order: " << frames;
            EXPECT_TRUE(order.empty()) << "a frame that withdraws fills nothing";
        }
    }
    EXPECT_EQ(order, (std::vector<std::int32_t>{5, 4, 6, 3, 7, 2, 8}));
    EXPECT_EQ(frames, 7 + (7 * 27 + perFrame - 1) / perFrame) << "a frame for each block that left, then every frame spends its budget";
    EXPECT_EQ(streamer.ActiveBatchCount(), 49u);
    EXPECT_EQ(streamer.SpareBatchCount(), 0u) << "the rows entering took the batches of the rows that left";
    for (std::int32_t row = 2; row < 9; ++row)
        EXPECT_NE(std::find(leftBatches.begin(), leftBatches.end(), streamer.BlockBatches(14, row).at(0)), leftBatches.end()) << row;
    for (std::int32_t row = 2; row < 9; ++row)
    {
        const auto batches = streamer.BlockBatches(14, row);
        ASSERT_EQ(batches.size(), 1u) << row;
        EXPECT_EQ(batches[0]->DrawCall()->gridEntry.grid, &grid);
        EXPECT_EQ(batches[0]->Vertices().vertexCount, 27u * 12u);
        EXPECT_EQ(batches[0]->Indices().indexCount, 27u * 12u);
    }
    streamer.FillPending();
    EXPECT_EQ(Utility::RandomState, afterCrossing) << "filling and preparing draw nothing";

    // A block partly written when another step comes is finished first.
    const auto withdrawLeft = [&streamer] {
        while (streamer.LeavingBlockCount() != 0)
            streamer.FillPending();
    };
    streamer.SetPlayerTile(33, 18);  // row 9 enters, row 2 leaves
    streamer.SetPlayerTile(36, 18);  // column 15 enters, column 8 leaves
    withdrawLeft();
    streamer.FillPending();          // begins (15, 6), the nearest
    streamer.SetPlayerTile(36, 21);  // row 3 leaves: row 9's blocks are nearer now than (15, 6)
    withdrawLeft();
    streamer.FillPending();
    EXPECT_TRUE(streamer.BlockBatches(15, 6).empty());
    streamer.FillPending();
    EXPECT_EQ(streamer.BlockBatches(15, 6).size(), 1u);
    EXPECT_TRUE(streamer.BlockBatches(12, 9).empty());
    FillAll(streamer);
    for (std::int32_t y = 4; y < 10; ++y)
        for (std::int32_t x = 9; x < 16; ++x)
            EXPECT_EQ(streamer.BlockBatches(x, y).size(), 1u) << x << ", " << y;
    EXPECT_EQ(streamer.ActiveBatchCount(), 42u);
    streamer.SetPlayerTile(33, 15);
    FillAll(streamer);

    // Crossing on and straight back: the waiting blocks of column 15 are dropped, never drawn; of
    // column 8, the block the one frame withdrew comes back from its kept placements without a
    // draw and is filled again, the others were never withdrawn and stay as they were.
    const Terrain::DoodadBatch* kept = streamer.BlockBatches(8, 5).at(0);
    streamer.SetPlayerTile(36, 15);
    streamer.FillPending();
    EXPECT_TRUE(streamer.BlockBatches(8, 2).empty());
    const std::uint32_t beforeReturn = Utility::RandomState;
    streamer.SetPlayerTile(33, 15);
    EXPECT_EQ(Utility::RandomState, beforeReturn);
    EXPECT_EQ(streamer.PendingBlockCount(), 1u);
    EXPECT_EQ(streamer.LeavingBlockCount(), 0u);
    EXPECT_EQ(streamer.BlockBatches(8, 5).at(0), kept);
    FillAll(streamer);
    EXPECT_EQ(streamer.ActiveBatchCount(), 49u);
    for (std::int32_t y = 2; y < 9; ++y)
    {
        EXPECT_TRUE(streamer.BlockBatches(15, y).empty()) << y;
        EXPECT_EQ(streamer.BlockBatches(8, y).size(), 1u) << y;
    }

    // Again once column 8 is withdrawn and the nearest block of column 15 is partly written: that
    // block is dropped too, and column 8 comes back without a draw.
    streamer.SetPlayerTile(36, 15);
    withdrawLeft();
    streamer.FillPending();
    const std::uint32_t beforeSecondReturn = Utility::RandomState;
    streamer.SetPlayerTile(33, 15);
    EXPECT_EQ(Utility::RandomState, beforeSecondReturn);
    EXPECT_EQ(streamer.PendingBlockCount(), 7u);
    FillAll(streamer);
    EXPECT_EQ(streamer.ActiveBatchCount(), 49u);
    for (std::int32_t y = 2; y < 9; ++y)
    {
        EXPECT_TRUE(streamer.BlockBatches(15, y).empty()) << y;
        EXPECT_EQ(streamer.BlockBatches(8, y).size(), 1u) << y;
    }

    // Leaving the area's window altogether drops whatever still waits.
    streamer.SetPlayerTile(36, 15);
    streamer.Detach();
    EXPECT_EQ(streamer.PendingBlockCount(), 0u);
    EXPECT_EQ(streamer.ActiveBatchCount(), 0u);
}

TEST_F(DoodadStreamerTest, BlocksNextToTheWindowArePreparedAheadAndPlaceAsBlocksGatheredWhenTheyEnter)
{
    // Two corners in three carry the layer (blend masks on the tiles between) and the top half of
    // every tile's data is unwalkable, so that a block's doodads depend on its corners, masks and
    // cells' orientations.
    const auto makeArea = [this] {
        auto area = std::make_unique<StreamerArea>(60, 30);
        area->layerAt = [this](std::int32_t x, std::int32_t y) { return (x + y) % 3 != 0 ? windy.Get() : nullptr; };
        for (int r = 0; r < 11; ++r)
            for (int c = 0; c < 23; ++c)
                area->piece.pathing[std::size_t((r + 4) * 31 + c + 4)] = 0;
        return area;
    };
    const auto ahead = makeArea(), atEntry = makeArea();
    // Placing reads the blend mask, and leaves it as the device has it: nothing to upload again.
    const auto mask = Resource::Handle<Resource::TextureResource>::Load(Terrain::DoodadStreamer::MaskPath, manager);
    ASSERT_TRUE(mask && mask->GetTexture());
    const std::uint64_t maskVersion = mask->GetTexture()->Version();
    Terrain::DoodadStreamer prepared(*ahead, 60, 30), reference(*atEntry, 60, 30);
    prepared.Attach(grid, scene, device);
    reference.Attach(grid, scene, device);
    prepared.SetPlayerTile(36, 15);
    reference.SetPlayerTile(36, 15);

    // The ring around the window (columns 8 and 16, rows 1 and 9) is prepared a few blocks a
    // frame from the next frame on, without a draw.
    const std::uint32_t seed = Utility::RandomState;
    prepared.FillPending();
    EXPECT_EQ(prepared.UnpreparedBlockCount(), 32u - Terrain::DoodadStreamer::kPreparedPerFrame);
    std::size_t frames = 1;
    for (; prepared.UnpreparedBlockCount() != 0 && frames < 100; ++frames)
        prepared.FillPending();
    EXPECT_EQ(frames, 32u / Terrain::DoodadStreamer::kPreparedPerFrame);
    EXPECT_EQ(Utility::RandomState, seed) << "preparing draws nothing";

    // A cell of block (16, 2), the first of column 16 to be placed, changes after it was prepared.
    ahead->orientation = atEntry->orientation = 3;
    prepared.CellChanged(49, 7);

    // Column 16 enters both from the same generator state; the reference gathers it only now.
    Utility::RandomState = 777;
    prepared.SetPlayerTile(39, 15);
    Utility::RandomState = 777;
    reference.SetPlayerTile(39, 15);
    FillAll(prepared);
    FillAll(reference);
    EXPECT_TRUE(prepared.FillPending()) << "a frame with nothing else to do prepares";
    EXPECT_EQ(prepared.UnpreparedBlockCount(), 9u - Terrain::DoodadStreamer::kPreparedPerFrame) << "the ring's new column 17";
    const auto a = Origins(*prepared.BlockBatches(16, 2).at(0)), b = Origins(*reference.BlockBatches(16, 2).at(0));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y && a[i].z == b[i].z) << i;
    EXPECT_EQ(mask->GetTexture()->Version(), maskVersion);
}

TEST_F(DoodadStreamerTest, DisturbancesFillSlotsReplaceTheOldestAndExpire)
{
    StreamerArea area(6, 3);
    area.layerAt = [this](std::int32_t x, std::int32_t) { return x <= 3 ? windy.Get() : still.Get(); };
    Terrain::DoodadStreamer streamer(area, 6, 3);
    streamer.Attach(grid, scene, device);
    streamer.SetPlayerTile(0, 0);
    // Block (1, 0) holds only the still layer: no disturbance there.
    streamer.Disturb({1100, 300, 0});
    EXPECT_EQ(streamer.Disturbance(1, 0), nullptr);

    streamer.Disturb({100, 100, 0});
    streamer.Update(0.1f);
    streamer.Disturb({200, 100, 0});
    const auto* d = streamer.Disturbance(0, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->slots[0].x, 100.0f);
    EXPECT_FLOAT_EQ(d->slots[0].remaining, 0.7f);
    EXPECT_FLOAT_EQ(d->slots[0].age, 2.0f);
    EXPECT_EQ(d->slots[1].x, 200.0f);
    EXPECT_FLOAT_EQ(d->effect.force.object.value[1], 0.8f) << "remaining times under id 132";
    EXPECT_FLOAT_EQ(d->effect.times.object.value[0], 2.0f) << "ages under id 131";
    streamer.Disturb({300, 100, 0});
    streamer.Disturb({400, 100, 0});
    streamer.Disturb({500, 100, 0});
    EXPECT_EQ(d->slots[0].x, 500.0f) << "the fifth replaces the slot with the least time left";
    const auto* call = streamer.BlockBatches(0, 0).at(0)->DrawCall();
    EXPECT_EQ(call->AttachedLists().size(), 2u) << "wind and the disturbance";

    streamer.Update(1.0f);
    EXPECT_EQ(streamer.Disturbance(0, 0), nullptr) << "no slot has time left";
    EXPECT_EQ(call->AttachedLists().size(), 1u);
}
