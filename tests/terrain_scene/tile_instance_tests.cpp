/*
 * Checks how one placed map tile turns its mesh into things a scene can draw. The fixture tests
 * load meshes written in memory from a pack made current, give the instance its transform and, for
 * ground, its corner materials, then attach it to a grid and a scene. Attaching builds the merged
 * index ranges, the draw calls and the lights from what was set before, and detaching takes them
 * out again. The arithmetic of orientations and boxes is tested alone, without pack or device.
 */
#include "terrain/tile_mesh_bytes.h"

#include "../renderer/dds_writer.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/light_kinds.h"
#include "renderer/world_draw_calls.h"
#include "terrain/scene/tile_instance.h"
#include "tile_map/tile_data.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using Renderer::Vector3;

    Vector3 Place(const Renderer::Matrix4& m, float x, float y, float z = 0.0f) { return Renderer::TransformCoord({x, y, z}, m); }

    // Allows 1e-3 on each axis, since turned positions may carry rounding, and names the axis that
    // failed (0 is x).
    void ExpectNear(const Vector3& a, const Vector3& b)
    {
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(a[std::size_t(k)], b[std::size_t(k)], 1e-3f) << "axis " << k;
    }

    // Lights made as the client makes them: from the placed record under the identity.
    class InstanceLightMaker final : public Renderer::MeshLightMaker
    {
    public:
        // The record arrives already placed in the world, so applying the tile's matrix here as
        // well would move the light twice. The caller owns the result.
        std::unique_ptr<Renderer::Light> Create(const Renderer::PlacedMeshLight& p) override
        {
            Renderer::LightDescription d;
            d.spot = p.spot, d.position = p.position, d.direction = p.direction, d.range = p.range;
            d.angleA = p.innerAngle, d.halfAngle = p.outerAngle, d.castsShadows = p.shadow;
            d.colour = {p.colour[0], p.colour[1], p.colour[2]};
            return Renderer::CreateLightFromDescription(d, Renderer::Identity());
        }
        // Lights keep the values they were created with.
        void Update(Renderer::Light&, const Renderer::PlacedMeshLight&) override {}
    };

    using TileMeshBytes::Mesh;

    // A mesh whose normal segments carry the given materials, one triangle each, with a ground
    // quad and one spot light at the tile-local origin.
    Mesh SegmentsOf(std::initializer_list<const wchar_t*> materials, bool ground = true)
    {
        // Three vertices are enough for any number of triangles: no normal index list is given, so
        // the writer cycles through 0, 1, 2.
        Mesh m;
        m.normalVertices = 3;
        std::uint32_t start = 0;
        for (const wchar_t* material : materials)
        {
            const float at = float(start);
            // Segment n covers indices 3n to 3n + 2 and has its box at x 3n to 3n + 1, so the
            // third starts at index 6 with x 6 to 7. The gaps between the boxes let a test see
            // from the bounds which segments were merged.
            m.normal.push_back({{at, at + 1, 0, 1, 0, 1}, start, 3, material});
            start += 3;
        }
        m.normalTriangles = start / 3;
        if (ground)
        {
            // The box stops at y 100, short of the tile's 250, so bounds taken from the whole tile
            // instead of the segment would show.
            m.groundVertices = 4, m.groundTriangles = 2;
            m.groundIndices = {0, 1, 2, 0, 2, 3};
            m.ground = {{{0, 250, 0, 100, 0, 0}, 0, 6, L""}};
        }
        TileMeshBytes::Light spot;
        // Replaces the record's default kind of 1; the tests expect a SpotLight from it. The
        // position stays at zero.
        spot.kind = 0;
        m.lights = {spot};
        return m;
    }

    class TileInstanceTest : public testing::Test
    {
    protected:
        static std::vector<Fixtures::PackEntry> Files()
        {
            // In aab the second name carries a label before the colon, so it merges with the first
            // only if the material paths are compared and not the raw names. The kinds mesh is
            // written without ground.
            return {
                {L"Art/a.mat", Fixtures::Utf16Text(L"Version 3")},
                {L"Art/b.mat", Fixtures::Utf16Text(L"Version 3")},
                {L"Art/ocean.mat", Fixtures::Utf16Text(L"Version 3 ShaderType \"Ocean\"")},
                {L"Art/deep.mat", Fixtures::Utf16Text(L"Version 3 ShaderType \"Deep_Ocean\"")},
                {L"Art/Textures/Misc/mapc.mat", Fixtures::Utf16Text(L"Version 3")},
                {L"Art/Textures/masks/mask.dds", DdsWriter::Chain(4, 4, 1, 0xFFFFFFFFu)},
                {L"Tiles/aab.tgm", TileMeshBytes::Write(SegmentsOf({L"Art/a.mat", L"x:Art/a.mat", L"Art/b.mat"}))},
                {L"Tiles/aba.tgm", TileMeshBytes::Write(SegmentsOf({L"Art/a.mat", L"Art/b.mat", L"Art/a.mat"}))},
                {L"Tiles/kinds.tgm", TileMeshBytes::Write(SegmentsOf({L"Art/Textures/Misc/mapc.mat", L"Art/ocean.mat", L"Art/deep.mat", L"Art/a.mat"}, false))},
            };
        }

        void SetUp() override
        {
            // The pack has to be current before a material or mesh is asked for, and the manager
            // needs the device before a mesh can have buffers.
            reader = pack.Open();
            File::CurrentPack = reader.get();
            manager.OnDeviceCreated(device);
            Renderer::SetMeshLightMaker(&lightMaker);
        }
        void TearDown() override
        {
            // The light maker, the device and the reader die with the fixture, so the pointers to
            // them held elsewhere are withdrawn here, while the members still exist.
            Renderer::SetMeshLightMaker(nullptr);
            manager.OnDeviceDestroyed();
            File::CurrentPack = nullptr;
        }

        ::Resource::Handle<Materials::Material> Material(const wchar_t* path) { return Materials::GetMaterial(path, manager); }

        // Declared before the reader that is opened from it, so it is destroyed after the reader.
        Fixtures::TestPack pack{Files()};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager& manager = Resource::GetDeviceResourceManager();
        InstanceLightMaker lightMaker;
        Renderer::Scene scene;
        Renderer::SceneGrid grid{250.0f, 0.0f, 0.0f, 2500.0f, 2500.0f};
    };
}

// Orientations 0 to 3 are successive quarter turns, each taking (x, y) to (-y, x). Orientations 4
// to 7 first mirror x and then turn by the orientation minus 4: for 5, (10, 20) becomes (-10, 20)
// and then (-20, -10). Mirroring reverses the winding of the triangles, which is why the cull mode
// and the sign change together with it.
TEST(TileTransform, OrientationsTurnAndMirrorAboutTheTileCentre)
{
    // Tile-local (x, y) measured from the centre, and where each orientation takes (10, 20).
    struct Case
    {
        int orientation;
        float x, y;
        std::uint32_t cull;
        float sign;
    };
    const Case cases[] = {
        {0, 10, 20, 3, 1},   {1, -20, 10, 3, 1},  {2, -10, -20, 3, 1}, {3, 20, -10, 3, 1},
        {4, -10, 20, 2, -1}, {5, -20, -10, 2, -1}, {6, 10, -20, 2, -1}, {7, 20, 10, 2, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        Terrain::TileInstance instance;
        instance.SetTransform(c.orientation, 0, 0, 0);
        // Cell (0, 0) has its centre at (125, 125); the offset on both sides makes this a turn
        // about the centre and not about the corner.
        ExpectNear(Place(instance.world.value, 125 + 10, 125 + 20), {125 + c.x, 125 + c.y, 0});
        EXPECT_EQ(instance.cullMode.value, c.cull);
        EXPECT_EQ(instance.cullMode.state, 22u);
        EXPECT_EQ(instance.mirrorSign.value, c.sign);
    }
    // Column 2, row 3, height level 1 at the default storey height.
    ASSERT_EQ(Terrain::HeightUnitsPerStorey, 16);
    // Cells are 250 wide, so x is 2 x 250 and y is 3 x 250. One height level gives z -125 only
    // while a storey has 16 units, hence the assertion before it.
    const auto m = Terrain::TileWorldMatrix(0, 2, 3, 1);
    EXPECT_EQ(Place(m, 0, 0), (Vector3{500, 750, -125}));
    // A whole-tile box keeps its cell under every orientation.
    for (int r = 0; r < 8; ++r)
    {
        // A turn or mirror can swap which corner is the smallest, so minimum and maximum have to
        // be found anew. Cell (1, 0) spans x 250 to 500 and y 0 to 250 whatever the orientation.
        const auto box = Terrain::TransformBox({0, 0, -5, 250, 250, 5}, Terrain::TileWorldMatrix(r, 1, 0, 0));
        EXPECT_EQ(box.minX, 250.0f);
        EXPECT_EQ(box.maxY, 250.0f);
        EXPECT_EQ(box.minZ, -5.0f);
    }
    EXPECT_STREQ(Terrain::OrientationNames[5], L"FR90");
    // The orientations take indices 0 to 7; the name table has a further entry at 8.
    EXPECT_STREQ(Terrain::OrientationNames[8], L"(any)");
}

// Neighbouring segments with the same material become one range, but equal materials with another
// between them stay apart. So a, a, b gives indices 0 to 5 and 6 to 8, while a, b, a keeps three
// ranges of three.
TEST_F(TileInstanceTest, NormalSegmentsMergeByConsecutiveMaterialAndLightsFollowTheTile)
{
    struct Case
    {
        const wchar_t* mesh;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // start index, index count
    };
    const Case cases[] = {
        {L"Tiles/aab.tgm", {{0, 6}, {6, 3}}},
        {L"Tiles/aba.tgm", {{0, 3}, {3, 3}, {6, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.mesh));
        Terrain::TileInstance instance;
        instance.mesh = Terrain::GetTileMesh(c.mesh, manager);
        // A half turn in cell (1, 1) takes local x to 500 - x and local y to 500 - y.
        instance.SetTransform(2, 1, 1, 0);
        instance.Attach(grid, scene);
        ASSERT_EQ(instance.normalRanges.size(), c.ranges.size());
        // Slot 0 belongs to the ground even when it is empty, so range i is drawn by call i + 1.
        ASSERT_EQ(instance.drawCalls.size(), c.ranges.size() + 1);
        EXPECT_EQ(instance.drawCalls[0], nullptr) << "no ground materials: no ground draw call";
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
        {
            EXPECT_EQ(instance.normalRanges[i].startIndex, c.ranges[i].first);
            EXPECT_EQ(instance.normalRanges[i].indexCount, c.ranges[i].second);
            EXPECT_EQ(instance.normalRanges[i].primitiveCount, c.ranges[i].second / 3);
            auto* call = dynamic_cast<Renderer::DrawCalls::TileMeshDrawCall*>(instance.drawCalls[i + 1].get());
            ASSERT_NE(call, nullptr);
            // The call refers to the range and to the sign by address, so neither may move in
            // memory while the instance is attached.
            EXPECT_EQ(call->indexBuffer.object, &instance.normalRanges[i]);
            EXPECT_EQ(call->flipTangent.object, &instance.mirrorSign);
            EXPECT_EQ(call->gridEntry.grid, &grid);
        }
        // The first range's box: segments at x 0-1 (and 3-4 when merged), turned half a tile
        // about the centre of cell (1, 1).
        const auto& bounds = instance.drawCalls[1]->gridEntry.bounds;
        EXPECT_NEAR(bounds.maxX, 500.0f, 1e-3f);
        // The box's far edge lands on 500 - 4 = 496 for the merged range and on 500 - 1 = 499 for
        // a single segment.
        EXPECT_NEAR(bounds.minX, c.ranges[0].second == 6 ? 496.0f : 499.0f, 1e-3f);

        // The spot light at the tile-local origin lands on the far corner of the cell.
        ASSERT_EQ(instance.lights.size(), 1u);
        auto* spot = dynamic_cast<Renderer::SpotLight*>(instance.lights[0].get());
        ASSERT_NE(spot, nullptr);
        ExpectNear(spot->position, {500, 500, 0});
        EXPECT_EQ(scene.Lights().count(spot), 1u);

        instance.Detach();
        EXPECT_TRUE(instance.drawCalls.empty());
        EXPECT_TRUE(instance.normalRanges.empty());
        EXPECT_TRUE(scene.Lights().empty());
        EXPECT_EQ(instance.scene, nullptr);
    }
}

TEST_F(TileInstanceTest, MaterialsChooseTheDrawCallAndMinimapIconsDrawNothing)
{
    Terrain::TileInstance instance;
    instance.mesh = Terrain::GetTileMesh(L"Tiles/kinds.tgm", manager);
    instance.SetTransform(0, 0, 0, 0);
    instance.Attach(grid, scene);
    // The four materials differ, so nothing merges: the ground slot and four ranges make five. A
    // slot that draws nothing holds null, which keeps the later ones in position.
    ASSERT_EQ(instance.drawCalls.size(), 5u);
    EXPECT_EQ(instance.drawCalls[0], nullptr) << "a mesh without ground";
    EXPECT_EQ(instance.drawCalls[1], nullptr) << "the minimap icon material";
    EXPECT_NE(dynamic_cast<Renderer::DrawCalls::WaterDrawCall*>(instance.drawCalls[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<Renderer::DrawCalls::WaterDrawCall*>(instance.drawCalls[3].get()), nullptr);
    // Both are water draw calls, so their base chains are what tells the two shader types apart.
    EXPECT_NE(&instance.drawCalls[2]->BaseChain(), &instance.drawCalls[3]->BaseChain()) << "ocean and deep ocean";
    auto* tile = dynamic_cast<Renderer::DrawCalls::TileMeshDrawCall*>(instance.drawCalls[4].get());
    ASSERT_NE(tile, nullptr);
    const auto a = Material(L"Art/a.mat");
    EXPECT_EQ(tile->material.object, &a->renderObject);
    // Attaching registers the call with the material, which other tiles may share. Detaching has
    // to remove that entry, or the material would go on listing a call that is gone.
    EXPECT_EQ(a->renderObject.drawCallBindings.size(), 1u);
    instance.Detach();
    EXPECT_TRUE(a->renderObject.drawCallBindings.empty()) << "the draw call left its material";
}

TEST_F(TileInstanceTest, GroundMaterialsPickTheLayoutAndTheGroundDrawCallBindsIt)
{
    const auto a = Material(L"Art/a.mat"), b = Material(L"Art/b.mat");
    Terrain::TileInstance instance;
    // Without a mesh nothing is asked.
    Terrain::GroundCellInputs cell;
    cell.corners = {a, a, a, a};
    instance.SetGroundMaterials(cell);
    EXPECT_TRUE(instance.groundMaterials.empty());

    instance.mesh = Terrain::GetTileMesh(L"Tiles/aab.tgm", manager);
    instance.SetTransform(0, 3, 4, 0);
    instance.SetGroundMaterials(cell);
    // Equal corners need no blending, so four handles to one material shrink to a single entry.
    EXPECT_EQ(instance.groundLayout, 0);
    ASSERT_EQ(instance.groundMaterials.size(), 1u);
    EXPECT_EQ(instance.groundMaterials[0].Get(), a.Get());

    // Two materials on two corners each blend through the default mask.
    cell.corners = {a, a, b, b};
    cell.column = 3, cell.row = 4, cell.columnF = 3.0f, cell.rowF = 4.0f;
    instance.SetGroundMaterials(cell);
    EXPECT_EQ(instance.groundLayout, 1);
    ASSERT_EQ(instance.groundMaterials.size(), 2u);
    EXPECT_EQ(instance.blendVectors[0].value[3], 3.0f) << "the column as a float rides in the first blend vector";
    EXPECT_EQ(instance.blendVectors[1].value[3], 4.0f);

    Terrain::TileInstance copy;
    // Attaching a copy shows that mesh, transform and ground choice travel with it, and that the
    // bindings below point into the copy and not into the source.
    copy.CopyFrom(instance);
    copy.Attach(grid, scene);
    auto* ground = dynamic_cast<Renderer::DrawCalls::Terrain::GroundDrawCall*>(copy.drawCalls[0].get());
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->GroundCase(), 1);
    ASSERT_TRUE(copy.maskTexture.texture);
    EXPECT_EQ(copy.maskTexture.texture->Path(), L"Art/Textures/masks/mask.dds");
    EXPECT_EQ(ground->userBlendTexture.object, &copy.maskTexture);
    EXPECT_EQ(ground->materials[1].object, &copy.groundMaterials[1]->renderObject);
    // The call holds its own blend values: the binding points at its own array, whose contents
    // match the copy's vectors.
    EXPECT_EQ(ground->blendTransforms[0].object, &ground->blendValues[0]);
    EXPECT_EQ(ground->blendValues[1].value, copy.blendVectors[1].value);
    EXPECT_EQ(ground->indexBuffer.object, &copy.mesh->GroundPart().indexRange);
    EXPECT_EQ(ground->worldTransform.object, &copy.world);
    EXPECT_EQ(ground->vertexDeclaration.object.vertexType, &copy.mesh->GroundPart().vertexDeclaration->type);
    // The ground segment's box (0-250, 0-100) in cell (3, 4).
    EXPECT_EQ(ground->gridEntry.bounds.minX, 750.0f);
    // Row 4 starts at 4 x 250 = 1000 and the segment's box ends 100 further on.
    EXPECT_EQ(ground->gridEntry.bounds.maxY, 1100.0f);
    EXPECT_EQ(ground->gridEntry.grid, &grid);
    copy.Detach();
}
