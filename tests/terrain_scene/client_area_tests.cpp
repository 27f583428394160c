/*
 * Tests the client area from single cells up to a walk through a whole world. ClientAreaTest
 * covers mesh choice, accessors, the roof fade and the per-frame filling budget on small areas
 * built by hand. WalkingWorldTest decorates a larger area from lists in a test pack, walks a focus
 * point and a camera over it, and compares what is drawn with a fresh attach at the same place.
 * Both fixtures work through shared state, namely the current pack and the device resource
 * manager, so the order of set-up and tear-down matters. In the streaming tests SetFocus moves the
 * window and Update then does a frame's work.
 */
#include "fixed_mesh_bytes.h"

#include "../renderer/dds_writer.h"
#include "client_world/client_world.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/mesh_material.h"
#include "renderer/named_effects.h"
#include "terrain/scene/area_decorations.h"
#include "terrain/scene/client_area.h"
#include "terrain/scene/corner_materials.h"
#include "tile_map/tile_data.h"
#include "utility/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace
{
    // One normal segment with the given material.
    std::vector<std::uint8_t> RoofMesh(const wchar_t* material)
    {
        // The geometry is the same for each material: one triangle in a box over the full 250-unit
        // tile. Whether it counts as a roof is therefore decided by the material, where roof.mat
        // has RoofSection and wall.mat does not.
        TileMeshBytes::Mesh m;
        m.normalVertices = 3, m.normalTriangles = 1;
        m.normal = {{{0, 250, 0, 250, 0, 10}, 0, 3, material}};
        return TileMeshBytes::Write(m);
    }

    std::vector<std::uint8_t> GroundMesh()
    {
        return TileMeshBytes::Write(TileMeshBytes::GroundQuad());
    }

    class ClientAreaTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            reader = pack.Open();
            // The pack is current before the device is announced, so whatever loads from then on
            // can find its files.
            File::CurrentPack = reader.get();
            manager.OnDeviceCreated(device);
        }
        void TearDown() override
        {
            // The reverse of SetUp: device resources are dropped while the pack is still current.
            // The manager is shared by all tests, so it must not keep anything made for this
            // fixture's device.
            manager.OnDeviceDestroyed();
            File::CurrentPack = nullptr;
        }

        // A tile of w x h cells whose pieces all name the mesh.
        Terrain::TileDataHandle Tile(const std::wstring& path, std::int32_t w, std::int32_t h, const std::wstring& mesh)
        {
            auto* tile = new Terrain::TileData(path, tiles, w, h);
            // Registered under its path in this fixture's own manager, so a test should call this
            // once for each path and keep the handle for further placements.
            tiles.Register(*tile);
            for (auto& piece : tile->pieces)
                piece.name = mesh;
            return Terrain::TileDataHandle(tile);
        }

        Fixtures::TestPack pack{{
            {L"Art/roof.mat", Fixtures::Utf16Text(L"Version 3 RoofSection")},
            {L"Art/wall.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Tiles/roof.tgm", RoofMesh(L"Art/roof.mat")},
            {L"Tiles/wall.tgm", RoofMesh(L"Art/wall.mat")},
            {L"Tiles/alttiles/Sand/Sand_roof.tgm", RoofMesh(L"Art/wall.mat")},
            {L"Tiles/ground.tgm", GroundMesh()},
            {L"Art/tuft.fmt", FixedMeshBytes::Write(3, 1, {L"Art/wall.mat"})},
            {L"Layers/tufts.dlp", Fixtures::Utf16Text(L"1 1 0 0\r\n\"Art/tuft.fmt\" 1\r\n")},
            {L"Art/decals.atlas", Fixtures::Utf16Text(L"Art/wall.mat\ncrack 0 0 1 1\n")},
            {L"Art/Textures/masks/mask.dds", DdsWriter::Chain(16, 16, 1, 0xFF80FF80u)},
        }};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager& manager = Resource::GetDeviceResourceManager();
        Resource::Manager tiles;
        Resource::Manager grounds;
        Renderer::Scene scene;
        Renderer::SceneGrid grid{1000.0f, 0.0f, 0.0f, 1000.0f, 1000.0f};
    };
}

TEST_F(ClientAreaTest, CellsGetTheirMeshesAndAlternativesAreTriedOncePerTile)
{
    Terrain::ClientArea plain(nullptr);
    plain.Resize(4, 4);
    const auto roof = Tile(L"Tiles/roof.tdt", 1, 1, L"Tiles/roof.tgm");
    const auto wall = Tile(L"Tiles/wall.tdt", 2, 1, L"Tiles/wall.tgm");
    plain.PlaceTile(0, 0, roof, 0, 0);
    EXPECT_EQ(plain.Instance(0, 0).mesh->Path(), L"Tiles/roof.tgm") << "no area name: no alternative";
    EXPECT_TRUE(plain.TilesWithoutAlternativeMesh().empty());

    Terrain::ClientArea sand(nullptr);
    // The name is set before any tile is placed, because the mesh is chosen at placement. For area
    // Sand, Tiles/roof.tgm becomes Tiles/alttiles/Sand/Sand_roof.tgm.
    sand.SetName(L"Sand");
    sand.Resize(4, 4);
    // The last two arguments are orientation and height level. Up is negative z at 125 units a
    // level, so level 1 gives -125 here and level 2 gives -250 further down.
    sand.PlaceTile(0, 0, roof, 5, 1);
    EXPECT_EQ(sand.Instance(0, 0).mesh->Path(), L"Tiles/alttiles/Sand/Sand_roof.tgm");
    EXPECT_EQ(sand.Instance(0, 0).cullMode.value, 2u) << "placed with the cell's orientation";
    EXPECT_EQ(sand.Instance(0, 0).world.value[14], -125.0f) << "and height level";
    sand.PlaceTile(1, 1, wall, 0, 0);
    EXPECT_EQ(sand.Instance(1, 1).mesh->Path(), L"Tiles/wall.tgm");
    EXPECT_EQ(sand.Instance(2, 1).mesh->Path(), L"Tiles/wall.tgm");
    // The set holds the path of the tile, not of the mesh. Both cells of the 2 x 1 tile lack the
    // alternative, yet they share one entry.
    EXPECT_EQ(sand.TilesWithoutAlternativeMesh(), (std::unordered_set<std::wstring>{L"Tiles/wall.tdt"}));
    EXPECT_EQ(manager.Find(L"Tiles/alttiles/Sand/Sand_wall.tgm"), nullptr) << "the missing alternative is not cached";
    EXPECT_FALSE(sand.Instance(3, 3).mesh) << "an empty cell";

    // A height change re-places every cell of the tile; an empty cell only changes the map.
    sand.SetTileHeight(1, 1, 2);
    EXPECT_EQ(sand.Instance(2, 1).world.value[14], -250.0f);
    // Element 14 is the z translation of the matrix. The whole matrix is compared here, since an
    // empty cell has no tile to place again.
    const auto before = sand.Instance(3, 3).world.value;
    sand.SetTileHeight(3, 3, 2);
    EXPECT_EQ(sand.Instance(3, 3).world.value, before);
}

TEST_F(ClientAreaTest, AccessorsAnswerInsideTheMapOnly)
{
    Terrain::ClientArea area(nullptr);
    area.Resize(3, 2);
    const auto wall = Tile(L"Tiles/wall.tdt", 2, 1, L"Tiles/wall.tgm");
    // The 2 x 1 tile covers cells (1, 1) and (2, 1), so the checks on (2, 1) read a cell that is
    // not the tile's origin.
    area.PlaceTile(1, 1, wall, 0, 1);
    EXPECT_FALSE(area.Contains(-1, 0));
    EXPECT_FALSE(area.Contains(3, 0));
    EXPECT_TRUE(area.Contains(2, 1));
    EXPECT_EQ(area.TileInstanceAt(-1, 0), nullptr);
    EXPECT_EQ(area.TileInstanceAt(2, 1), &area.Instance(2, 1));
    const auto empty = area.GetCellInfo(0, 1);
    EXPECT_FALSE(empty.tile);
    EXPECT_EQ(empty.originColumn, 0);
    EXPECT_EQ(empty.originRow, 1) << "an empty cell is its own origin";
    const auto covered = area.GetCellInfo(2, 1);
    EXPECT_EQ(covered.originColumn, 1);
    EXPECT_EQ(covered.heightLevel, 1);
    EXPECT_EQ(area.GetDoodadCell(2, 1).heightLevel, 1);
    EXPECT_EQ(area.GetDoodadCell(5, 5).piece, nullptr);
    // Corner (3, 2) is the last valid one, since corners run one further than cells each way. It
    // answers null because no layer has been set on it.
    EXPECT_EQ(area.GetCornerDoodadLayer(3, 2), nullptr);
    // Corners number (3 + 1) x (2 + 1) = 12, while cells number 3 x 2 = 6.
    EXPECT_EQ(area.cornerMaterials.size(), 12u);
    EXPECT_EQ(area.cellOverrideMaterials.size(), 6u);
    // Widths count blocks, rounded up. A decal block is 4 tiles wide and a doodad block 3, so
    // three columns need one of each.
    EXPECT_EQ(area.Decals().Width(), 1);
    EXPECT_EQ(area.Doodads().Width(), 1);
}

TEST_F(ClientAreaTest, RoofsFadeWhileThePlayerStandsOnHideRoofGround)
{
    Terrain::ClientArea area(nullptr);
    area.Resize(3, 3);
    area.PlaceTile(0, 0, Tile(L"Tiles/roof.tdt", 1, 1, L"Tiles/roof.tgm"), 0, 0);
    area.PlaceTile(1, 0, Tile(L"Tiles/wall.tdt", 1, 1, L"Tiles/wall.tgm"), 0, 0);
    const Terrain::GroundTypeHandle hide(new Terrain::GroundType(L"hide.gt", grounds, L"Hide", {}, 1));
    area.SetCornerGroundType(1, 1, hide, true);

    // (11, 11) looks at corner (0, 0), (12, 12) at corner (1, 1).
    area.SetFocus(12, 12);
    EXPECT_EQ(area.RoofFadeState(), 0) << "detached: roofs are not faded";
    area.Attach(grid, scene, &device);
    // Borrowed pointers: the instance owns its draw calls, and Detach empties the list, so neither
    // pointer may be used after that.
    Renderer::DrawCall* roofCall = area.Instance(0, 0).drawCalls.at(1).get();
    Renderer::DrawCall* wallCall = area.Instance(1, 0).drawCalls.at(1).get();
    ASSERT_TRUE(roofCall && wallCall);
    // Steps off the hide-roof corner first, so that the next SetFocus is a real change of ground
    // while attached.
    area.SetFocus(11, 11);
    EXPECT_EQ(area.RoofFadeState(), 0);
    area.SetFocus(12, 12);
    EXPECT_EQ(area.RoofFadeState(), 1);
    EXPECT_EQ(roofCall->AttachedLists().size(), 1u) << "the fade on the roof section's draw call";
    EXPECT_TRUE(wallCall->AttachedLists().empty());

    struct Step
    {
        int focus;  // sub-tile on the diagonal, or -1 for a frame only
        float seconds;
        // State 0 is no fade, 1 is falling and 2 is rising. The extra list stays on the draw call
        // for as long as the state is not 0, even when the value has reached 0.
        int state;
        float fade;
        std::size_t lists;
    };
    const Step steps[] = {
        {-1, 0.1f, 1, 0.8f, 1},   {-1, 0.5f, 1, 0.0f, 1},  // falls by 2 x seconds, not below 0
        {11, 0.0f, 2, 0.0f, 1},   {-1, 0.2f, 2, 0.4f, 1},  // elsewhere: rises again
        {12, 0.0f, 1, 0.4f, 1},   {-1, 0.1f, 1, 0.2f, 1},  // back within half a second: falls from there, not re-added
        {11, 0.0f, 2, 0.2f, 1},   {-1, 0.3f, 2, 0.8f, 1},  {-1, 0.5f, 0, 1.0f, 0},  // reaches 1: removed
    };
    for (const Step& s : steps)
    {
        // A step either moves the focus or lets time pass. A move changes the state at once but
        // leaves the value alone, which is why the fade in those rows equals the one before.
        if (s.focus >= 0)
            area.SetFocus(s.focus, s.focus);
        else
            area.Update(s.seconds);
        EXPECT_EQ(area.RoofFadeState(), s.state);
        EXPECT_NEAR(area.RoofFadeValue(), s.fade, 1e-5f);
        EXPECT_EQ(roofCall->AttachedLists().size(), s.lists);
    }

    // Detach while fading: state 0, the value stays.
    area.SetFocus(12, 12);
    // The table ended at 1.0, so a quarter of a second at 2 per second leaves 0.5.
    area.Update(0.25f);
    area.Detach();
    EXPECT_EQ(area.RoofFadeState(), 0);
    EXPECT_NEAR(area.RoofFadeValue(), 0.5f, 1e-5f);
    EXPECT_TRUE(area.Instance(0, 0).drawCalls.empty());
}

TEST_F(ClientAreaTest, AFrameFillsOneStreamersBudgetAndAFrameThatStepsOntoAnotherTileFillsNothing)
{
    // The loader is shared state as well. The inner block ends the life of the area and its
    // handles before the loader is taken away again.
    Renderer::SetMeshMaterialLoader([](const std::wstring& path) -> Renderer::MeshMaterial {
        return Materials::GetMaterial(path, Resource::GetDeviceResourceManager());
    });
    {
        // 36 x 6 tiles of ground, tufts on every corner, a decal on every other tile.
        Terrain::ClientArea area(nullptr);
        area.Resize(36, 6);
        const auto ground = Tile(L"Tiles/ground.tdt", 1, 1, L"Tiles/ground.tgm");
        for (std::int32_t y = 0; y < 6; ++y)
            for (std::int32_t x = 0; x < 36; ++x)
                area.PlaceTile(x, y, ground, 0, 0);
        area.BuildPathing();
        const auto tufts = Terrain::GetDoodadLayerProperties(L"Layers/tufts.dlp", manager);
        // Sets the layer on the corners directly, with no material list and no random choice, so
        // there are doodads to fill along the whole walk.
        std::fill(area.cornerDoodadLayers.begin(), area.cornerDoodadLayers.end(), tufts);
        const auto atlas = Resource::Handle<Materials::MaterialAtlas>::Load(L"Art/decals.atlas");
        const auto* crack = Materials::MaterialAtlas::Find(atlas, L"crack").second;
        for (std::int32_t y = 0; y < 6; ++y)
            for (std::int32_t x = 0; x < 36; x += 2)
            {
                Terrain::Decal decal;
                decal.type = atlas;
                // The span only points at the rectangle inside the atlas entry, so it is valid
                // only as long as the atlas stays loaded.
                decal.frames = std::span<const std::array<float, 4>>(&crack->rectangle, 1);
                // The centre of the tile: column 2 gives 250 x 2 + 125 = 625.
                decal.x = 250.0f * float(x) + 125.0f, decal.y = 250.0f * float(y) + 125.0f, decal.size = 60.0f;
                area.Decals().AddDecal(decal);
            }
        // Sized to the map: 36 x 250 = 9000 by 6 x 250 = 1500 units.
        Renderer::SceneGrid wide{250.0f, 0.0f, 0.0f, 9000.0f, 1500.0f};
        area.Attach(wide, scene, &device);

        // Walking along the area a sub-tile a frame.
        int doodadFrames = 0, decalFrames = 0;
        // Starts in the middle of tile 0 and ends at sub-tile 827, the last of column 35. The row,
        // 69 = 3 x 23, stays the same, so tile changes come from x alone.
        for (std::int32_t x = 11; x < 36 * 23; ++x)
        {
            SCOPED_TRACE(x);
            area.SetFocus(x, 69);
            // Counted after SetFocus, because moving the window can queue new work. Counted
            // earlier, that growth could hide what Update takes off the queues.
            const std::size_t blocks = area.Doodads().PendingBlockCount(), entries = area.Decals().PendingEntryCount();
            area.Update(1.0f / 60.0f);
            const bool filledDoodads = area.Doodads().PendingBlockCount() < blocks, builtDecals = area.Decals().PendingEntryCount() < entries;
            // Sub-tiles 23, 46 and so on up to 805 are the first of a new tile.
            if (x % 23 == 0)
            {
                EXPECT_FALSE(filledDoodads || builtDecals) << "the frame that steps onto another tile fills nothing";
            }
            EXPECT_FALSE(filledDoodads && builtDecals) << "one streamer's budget a frame";
            doodadFrames += filledDoodads;
            decalFrames += builtDecals;
        }
        EXPECT_GT(doodadFrames, 0);
        EXPECT_GT(decalFrames, 0);
        // The last new tile is entered at 805, which leaves the 22 frames from 806 to 827 to empty
        // both queues.
        EXPECT_EQ(area.Doodads().PendingBlockCount(), 0u);
        EXPECT_EQ(area.Decals().PendingEntryCount(), 0u);
        // The grid was declared after the area and so is destroyed before it. The area has to let
        // go of it here.
        area.Detach();
    }
    Renderer::SetMeshMaterialLoader({});
}

namespace
{
    // A 48 x 24-tile area in the client's world: ground with one raised segment on every tile,
    // grass tufts scattered by two of three corner materials, random decals.
    class WalkingWorldTest : public testing::Test
    {
    protected:
        static std::vector<std::uint8_t> TileMesh()
        {
            // Adds a small box, 50 units square and 40 high, to the flat ground quad. Negative z
            // is up, so it reaches from 0 to -40.
            TileMeshBytes::Mesh m = TileMeshBytes::GroundQuad();
            m.normalVertices = 3, m.normalTriangles = 1;
            m.normal = {{{100, 150, 100, 150, -40, 0}, 0, 3, L"Art/rock.mat"}};
            return TileMeshBytes::Write(m);
        }

        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            Renderer::SetMeshMaterialLoader([](const std::wstring& path) -> Renderer::MeshMaterial {
                return Materials::GetMaterial(path, Resource::GetDeviceResourceManager());
            });
            manager.OnDeviceCreated(device);
            world = std::make_unique<Client::ClientWorld>();
            Terrain::ClientArea& area = world->GetAreaGrid();
            area.Resize(kColumns, kRows);
            auto* tile = new Terrain::TileData(L"Tiles/t.tdt", tiles, 1, 1);
            tiles.Register(*tile);
            tile->pieces[0].name = L"Tiles/t.tgm";
            const Terrain::TileDataHandle handle(tile);
            // The orientation follows the diagonals and takes all eight values, 0 to 7: cell (5,
            // 4) gets 9 & 7 = 1.
            for (std::int32_t y = 0; y < kRows; ++y)
                for (std::int32_t x = 0; x < kColumns; ++x)
                    area.PlaceTile(x, y, handle, (x + y) & 7, 0);
            const auto grass = Terrain::GetGroundType(L"g/grass.gt");
            // The bounds are inclusive because there is one more corner than cells each way: 49 x
            // 25.
            for (std::int32_t y = 0; y <= kRows; ++y)
                for (std::int32_t x = 0; x <= kColumns; ++x)
                    area.SetCornerGroundType(x, y, grass, true);
            area.BuildPathing();
            // A fixed seed gives each run the same materials and decals. Both calls below use this
            // one sequence, so swapping them would give a different area.
            Utility::RandomState = 2024;
            const std::vector<Terrain::Generation::DecorationRegion> regions = {{0, 0, kColumns, kRows, L"Lists/walk.ml", L"Sets/walk.ds", L""}};
            Terrain::Generation::AssignCornerMaterials(area, regions);
            Terrain::Generation::PlaceRandomDecals(area, regions);
            scene.OnDeviceReset(device);
        }
        void TearDown() override
        {
            // The scene lets go of the world before the world is destroyed, and the world goes
            // before the device resources it uses. Unlike the areas in the tests above, it is a
            // member and would otherwise outlive this function.
            scene.SetContent(nullptr);
            scene.OnDeviceLost();
            world.reset();
            manager.OnDeviceDestroyed();
            Renderer::SetMeshMaterialLoader({});
            File::CurrentPack = nullptr;
        }

        // What the area draws: each doodad block's and decal block's batches with their bytes,
        // and the bounds of what each cell of the scene's grid files (in a fixed order: the order
        // of a cell's entries is not what this compares).
        std::vector<std::string> WhatIsDrawn()
        {
            Terrain::ClientArea& area = world->GetAreaGrid();
            std::vector<std::string> drawn;
            const auto bytes = [](const Renderer::StreamSourceObject& vertices, std::uint32_t count) {
                const auto* data = reinterpret_cast<const char*>(vertices.buffer->Data());
                // A vertex takes 60 bytes here, so 12 vertices give 720. The length is passed
                // explicitly because the data can contain zero bytes.
                return std::string(data, std::size_t(count) * 60);
            };
            const auto box = [](const Renderer::BoundingBox& b) {
                // The stream prints six significant digits, so bounds are compared to that
                // precision, whereas the vertex data is compared byte for byte.
                std::ostringstream out;
                out << b.minX << ' ' << b.minY << ' ' << b.minZ << ' ' << b.maxX << ' ' << b.maxY << ' ' << b.maxZ;
                return out.str();
            };
            const Terrain::DoodadStreamer& doodads = area.Doodads();
            for (std::int32_t y = 0; y < doodads.Height(); ++y)
                for (std::int32_t x = 0; x < doodads.Width(); ++x)
                    for (const Terrain::DoodadBatch* batch : doodads.BlockBatches(x, y))
                        drawn.push_back("doodads " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(batch->Indices().indexCount) + " " +
                                        box(batch->Bounds()) + " " + bytes(batch->Vertices(), batch->Vertices().vertexCount));
            // Entries without a batch are left out, as they have not been built and draw nothing.
            Terrain::DecalGrid& decals = area.Decals();
            for (std::int32_t y = 0; y < decals.Height(); ++y)
                for (std::int32_t x = 0; x < decals.Width(); ++x)
                    for (const Terrain::DecalEntry& entry : decals.Block(x, y))
                        if (entry.batch)
                            drawn.push_back("decals " + std::to_string(x) + " " + std::to_string(y) + " " + box(entry.batch->Box()) + " " +
                                            bytes(entry.batch->Vertices(), entry.batch->VertexCount()));
            const Renderer::SceneGrid& grid = *scene.DrawCallGrid();
            // The leaves are the nodes from LeafOffset to the end. The cell number goes into each
            // string, so an entry filed in the wrong cell shows up even if its bounds are right.
            for (std::size_t leaf = grid.LeafOffset(); leaf < grid.NodeCount(); ++leaf)
            {
                std::vector<std::string> cell;
                for (const Renderer::SceneGridEntry* entry : grid.Cell(leaf))
                    cell.push_back(box(entry->bounds));
                std::sort(cell.begin(), cell.end());
                for (const std::string& filed : cell)
                    drawn.push_back("cell " + std::to_string(leaf) + " " + filed);
            }
            return drawn;
        }

        static constexpr std::int32_t kColumns = 48, kRows = 24;
        Fixtures::TestPack pack{{
            {L"Art/a.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/b.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/rock.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/decal.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/decals.atlas", Fixtures::Utf16Text(L"Art/decal.mat\ncrack 0 0 0.5 0.5\n")},
            {L"Art/tuft.fmt", FixedMeshBytes::Write(12, 4, {L"Art/a.mat"})},
            {L"Art/Textures/masks/mask.dds", DdsWriter::Chain(64, 64, 1, 0xFF80FF80u)},
            {L"Layers/grass.dlp", Fixtures::Utf16Text(L"0.5 1.5 1\r\n\"Art/tuft.fmt\" 3\r\n")},
            {L"g/grass.gt", Fixtures::Utf16Text(L"Grass 1 1 1 1 0\r\n")},
            {L"Lists/walk.ml", Fixtures::Utf16Text(L"version 5 1 1 \"Art/a.mat\" \"Layers/grass.dlp\"\r\n10 1\r\n\"Art/b.mat\"\r\n")},
            {L"Sets/walk.ds", Fixtures::Utf16Text(L"version 2 0.1 Default 1 \"Art/decals.atlas\" \"crack\" 40\r\n")},
            {L"Tiles/t.tgm", TileMesh()},
        }};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{64, 64, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager& manager = Resource::GetDeviceResourceManager();
        Resource::Manager tiles;
        std::unique_ptr<Client::ClientWorld> world;
        Renderer::Scene scene;
    };

    // The game camera over a sub-tile: looking down at it from behind and above.
    Renderer::Matrix4 CameraOver(std::int32_t sx, std::int32_t sy)
    {
        // Sub-tiles are turned into world units: sub-tile 241 lies at about 2620.
        const float x = float(sx) * Terrain::WorldUnitsPerSubTile, y = float(sy) * Terrain::WorldUnitsPerSubTile;
        // Negative z is up, hence the eye at z -1100 and the up vector (0, 0, -1). The eye is
        // about 1390 units from its target, well within the far plane at 3500.
        const Renderer::Matrix4 view = Renderer::LookAtLH({x - 600.0f, y - 600.0f, -1100.0f}, {x, y, 0.0f}, {0.0f, 0.0f, -1.0f});
        return Renderer::Multiply(view, Renderer::PerspectiveFovLH(0.7f, 16.0f / 9.0f, 50.0f, 3500.0f));
    }

    // Keeps a running balance, not a total of events: an entry that shows, hides and shows again
    // counts once. It must therefore listen from the view's first update.
    struct CountingListener final : Renderer::SceneGridListener
    {
        void OnItemVisible(Renderer::SceneGridView&, Renderer::SceneGridEntry&) override { ++visible; }
        void OnItemHidden(Renderer::SceneGridView&, Renderer::SceneGridEntry&) override { --visible; }
        long visible = 0;
    };
}

TEST_F(WalkingWorldTest, WhatIsDrawnAfterAWalkSettlesIsWhatAnAttachThereBuildsAtOnce)
{
    Terrain::ClientArea& area = world->GetAreaGrid();
    scene.SetContent(world.get());
    Renderer::SceneGrid& grid = *scene.DrawCallGrid();
    CountingListener listener;
    Renderer::FrustumView view(grid, &listener);
    std::int32_t sx = 23 * 10 + 11, sy = 23 * 12 + 11;
    // One frame of the game: move the window, let the world do its work, then update the view, so
    // that the listener sees the entries as they stand after this frame's changes.
    const auto frame = [&] {
        area.SetFocus(sx, sy);
        world->Update(1.0f / 60.0f);
        Renderer::Frustum::FromMatrix(CameraOver(sx, sy), view.frustum);
        grid.UpdateView(view);
    };
    // A sub-tile a frame: east across doodad (every 69 sub-tiles) and decal (every 92) block
    // edges, back west, to and fro over a doodad edge and a decal edge (blocks coming back before
    // they were withdrawn or filled, blocks leaving half filled), then north-east across both kinds
    // of edge; then frames standing until nothing waits.
    struct Leg
    {
        int frames, dx, dy;
    };
    // From x 241 the first leg reaches 541, over doodad edges at 276, 345, 414 and 483 and decal
    // edges at 276, 368 and 460. The short legs then go to and fro over 483 and over 552, where
    // both kinds meet. The last leg takes y from 287 to 227, over 276, again an edge of both
    // kinds.
    const Leg legs[] = {{300, 1, 0}, {80, -1, 0}, {20, 1, 0}, {4, 1, 0}, {4, -1, 0}, {4, 1, 0}, {3, -1, 0}, {69, 1, 0},
                        {4, 1, 0},   {4, -1, 0},  {2, 1, 0},  {5, -1, 0}, {6, 1, 0},  {60, 1, -1}};
    // Doodads are placed with random draws when their block first enters, so a changed state
    // proves that the walk brought in new blocks.
    const std::uint32_t placedBefore = Utility::RandomState;
    for (const Leg& leg : legs)
        for (int i = 0; i < leg.frames; ++i)
        {
            sx += leg.dx, sy += leg.dy;
            frame();
        }
    EXPECT_NE(Utility::RandomState, placedBefore) << "blocks entered and drew their doodads";
    int settling = 0;
    for (; settling < 400; ++settling)
    {
        frame();
        // Blocks on their way out must be gone too, since they can still have batches and grid
        // entries that a fresh attach would not have. If the queues never empty, the loop ends at
        // 400 and the assertion below fails.
        if (area.Doodads().PendingBlockCount() == 0 && area.Doodads().LeavingBlockCount() == 0 && area.Decals().PendingEntryCount() == 0 &&
            area.Decals().LeavingEntryCount() == 0)
            break;
    }
    ASSERT_LT(settling, 400);
    const std::vector<std::string> walked = WhatIsDrawn();
    const long seenWalking = listener.visible;
    ASSERT_GT(seenWalking, 0);

    // Attached again where the walk ended: the window is built at once from the kept placements
    // (no draw), the decals from the same records.
    const std::uint32_t settled = Utility::RandomState;
    // The old view stops reporting before the content is removed, so taking the entries away does
    // not reach the first listener.
    view.SetListener(nullptr);
    scene.SetContent(nullptr);
    scene.SetContent(world.get());
    // The grid is asked for again because the content has been set anew. The earlier reference
    // belongs to the first attachment.
    Renderer::SceneGrid& again = *scene.DrawCallGrid();
    CountingListener fresh;
    Renderer::FrustumView atOnce(again, &fresh);
    // No Update follows: SetFocus alone has to build the whole window, with nothing spread over
    // later frames.
    area.SetFocus(sx, sy);
    Renderer::Frustum::FromMatrix(CameraOver(sx, sy), atOnce.frustum);
    again.UpdateView(atOnce);
    // An unchanged state shows that the doodads came from the kept placements. New draws would
    // have put them elsewhere.
    EXPECT_EQ(Utility::RandomState, settled);
    const std::vector<std::string> built = WhatIsDrawn();
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(walked.size(), built.size());
    for (std::size_t i = 0; i < walked.size(); ++i)
        EXPECT_EQ(walked[i], built[i]) << i;
    // The walk's balance of shown and hidden entries must equal a count started from nothing. A
    // missed hide or a double show during the walk would make them differ.
    EXPECT_EQ(fresh.visible, seenWalking);
}
