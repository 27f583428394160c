/*
 * Checks doodad layers in two stages: parsing the property text, and building a layer's shared
 * index buffer and vertices from the meshes it names. The parsing tests need just a stream. The
 * building tests load through a resource manager on a null device, whose buffers can be read back
 * and compared with values worked out by hand. The pack, the material loader and the device must
 * all be in place before a layer is loaded, and the fixture takes care of that order.
 */
#include "fixed_mesh_bytes.h"

#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/mesh_material.h"
#include "terrain/scene/doodad_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <sstream>

namespace
{
    // Runs the parser alone, with no pack or device, so the mesh paths in these texts need not
    // exist. The layer path serves to name errors.
    Terrain::DoodadLayer ReadLayer(const std::wstring& text)
    {
        std::wistringstream stream(text);
        return Terrain::ReadDoodadLayerProperties(stream, L"Layers/test.dlp");
    }

    // Gives the parser's message, or "(read)" if the text was accepted, which matches no expected
    // message.
    std::string LayerError(const std::wstring& text)
    {
        try
        {
            ReadLayer(text);
        }
        catch (const Resource::Exception& e)
        {
            EXPECT_EQ(e.Name(), L"Layers/test.dlp");
            return Utility::ToNarrowString(e.Message());
        }
        return "(read)";
    }

    class DoodadLayerTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            // Building a layer needs its meshes' materials, and they come through this global
            // hook. The lambda captures the fixture, so the hook must not outlive it.
            Renderer::SetMeshMaterialLoader([this](const std::wstring& path) -> Renderer::MeshMaterial { return Materials::GetMaterial(path, manager); });
            manager.OnDeviceCreated(device);
        }
        void TearDown() override
        {
            // Device resources are let go first, while the device, the pack and the loader they
            // were made with still exist.
            manager.OnDeviceDestroyed();
            Renderer::SetMeshMaterialLoader({});
            File::CurrentPack = nullptr;
        }

        // Loads a layer through the manager and drops the handle at once; "(built)" means that no
        // resource exception was thrown.
        std::string BuildError(const wchar_t* path)
        {
            try
            {
                Terrain::GetDoodadLayerProperties(path, manager);
            }
            catch (const Resource::Exception& e)
            {
                return Utility::ToNarrowString(e.Message());
            }
            return "(built)";
        }

        // The first two numbers given to Write are vertices and triangles, and the last two, where
        // present, the lowest and highest z. Thus b has 4 vertices, 6 indices and z from -3 to 1.
        Fixtures::TestPack pack{{
            {L"Art/grass.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/stone.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/a.fmt", FixedMeshBytes::Write(3, 1, {L"Art/grass.mat"}, -1.0f, 2.0f)},
            {L"Art/b.fmt", FixedMeshBytes::Write(4, 2, {L"Art/grass.mat"}, -3.0f, 1.0f)},
            {L"Art/c.fmt", FixedMeshBytes::Write(5, 1, {L"Art/grass.mat"})},
            {L"Art/stone.fmt", FixedMeshBytes::Write(3, 1, {L"Art/stone.mat"})},
            {L"Art/two.fmt", FixedMeshBytes::Write(3, 2, {L"Art/grass.mat", L"Art/stone.mat"})},
            {L"Art/big.fmt", FixedMeshBytes::Write(7281, 1, {L"Art/grass.mat"})},
            {L"Art/six.fmt", FixedMeshBytes::Write(6, 1, {L"Art/grass.mat"})},
            {L"Art/seven.fmt", FixedMeshBytes::Write(7, 1, {L"Art/grass.mat"})},
            {L"Layers/abc.dlp", Fixtures::Utf16Text(L"0.5 1.5 1 90\r\n\"Art/a.fmt\" 1\r\n\"Art/b.fmt\" 3\r\n\"Art/c.fmt\" 2\r\n")},
            {L"Layers/mixed.dlp", Fixtures::Utf16Text(L"1 1 0\r\n\"Art/a.fmt\" 1 \"Art/stone.fmt\" 1\r\n")},
            {L"Layers/two.dlp", Fixtures::Utf16Text(L"1 1 0\r\n\"Art/two.fmt\" 1\r\n")},
            // 9 x 7281 = 65529 vertices, and one more doodad of 6 (0.2 x 9 truncates to 1) or 7.
            {L"Layers/fits.dlp", Fixtures::Utf16Text(L"1 1 0\r\n\"Art/big.fmt\" 1 \"Art/six.fmt\" 0.2\r\n")},
            {L"Layers/toomany.dlp", Fixtures::Utf16Text(L"1 1 0\r\n\"Art/big.fmt\" 1 \"Art/seven.fmt\" 0.2\r\n")},
        }};
        std::unique_ptr<File::PackFile> reader;
        // Declared before the manager, so it is destroyed after it.
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager manager;
    };
}

TEST(DoodadLayerFile, HeaderRotationCountsAndOrder)
{
    // The header holds minimum scale, maximum scale and the wind flag, with an optional rotation
    // limit on the same line. The number after a mesh path is multiplied by 9 to give its count.
    const auto plain = ReadLayer(L"0.8 1.2 1\r\n\"Art/a.fmt\" 0.5\r\n\"Art/b.fmt\" 0.1\r\n");
    EXPECT_FLOAT_EQ(plain.minimumScale, 0.8f);
    EXPECT_FLOAT_EQ(plain.maximumScale, 1.2f);
    EXPECT_TRUE(plain.wind);
    EXPECT_EQ(plain.maximumRotation, 180u) << "none given";
    ASSERT_EQ(plain.entries.size(), 2u);
    EXPECT_EQ(plain.entries[0].count, 4) << "0.5 x 9, truncated";
    EXPECT_EQ(plain.entries[1].count, 0) << "0.1 x 9, kept but never placed";
    EXPECT_EQ(plain.totalCount, 4);

    // An unquoted word ends the list without an error, so v is never read although its count would
    // be the largest.
    const auto turned = ReadLayer(L"0.8 1.2 0 \t45\n\"x\" 1 \"y\" 3 \"z\" 2 \"w\" 3 stop \"v\" 9");
    EXPECT_EQ(turned.maximumRotation, 45u);
    EXPECT_FALSE(turned.wind);
    std::vector<std::wstring> order;
    for (const auto& e : turned.entries)
        order.push_back(e.meshPath + L"=" + std::to_wstring(e.count));
    EXPECT_EQ(order, (std::vector<std::wstring>{L"y=27", L"w=27", L"z=18", L"x=9"})) << "largest first, equal counts in file order, reading ends at 'stop'";
}

TEST(DoodadLayerFile, Errors)
{
    struct Case
    {
        const wchar_t* text;
        const char* message;
    };
    // The wind flag must be 0 or 1, so 2 spoils the header. An unquoted mesh path ends the list
    // just as "stop" does, which leaves it empty and gives the same error as no entries at all.
    const Case cases[] = {
        {L"", "Couldn't read doodad layer properties header"},
        {L"0.8 1.2", "Couldn't read doodad layer properties header"},
        {L"0.8 1.2 2", "Couldn't read doodad layer properties header"},
        {L"0.8 1.2 1 wide\n\"a\" 1", "Failed to read DLP max rotation"},
        {L"0.8 1.2 1\n\"Art/a.fmt\" many", "Couldn't read number of doodads for mesh Art/a.fmt"},
        {L"0.8 1.2 1\n", "There needs to be at least one doodad in the doodad layer properties"},
        {L"0.8 1.2 1\nArt/a.fmt 1", "There needs to be at least one doodad in the doodad layer properties"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.text));
        EXPECT_EQ(LayerError(c.text), c.message);
    }
}

TEST_F(DoodadLayerTest, GroupIndexBufferFollowsSlotThenEntryOrderAndVerticesMatchIt)
{
    const auto held = Terrain::GetDoodadLayerProperties(L"Layers/abc.dlp", manager);
    // A reference into the held resource, so the checks see the layer itself and not a copy.
    const Terrain::DoodadLayer& layer = held->layer;
    // Counts 9, 27, 18 come out 27 (b), 18 (c), 9 (a).
    ASSERT_EQ(layer.entries.size(), 3u);
    EXPECT_EQ(layer.entries[0].meshPath, L"Art/b.fmt");
    EXPECT_EQ(layer.entries[2].meshPath, L"Art/a.fmt");
    EXPECT_EQ(layer.maximumRotation, 90u);
    // 108 + 90 + 27 = 225 vertices, and below 162 + 54 + 27 = 243 indices.
    EXPECT_EQ(layer.totalVertices, 27u * 4 + 18u * 5 + 9u * 3);
    EXPECT_EQ(layer.totalIndices, 27u * 6 + 18u * 3 + 9u * 3);
    // The range spans all meshes: the minimum comes from b, the maximum from a.
    EXPECT_EQ(layer.minimumZ, -3.0f);
    EXPECT_EQ(layer.maximumZ, 2.0f);
    ASSERT_TRUE(layer.material);
    EXPECT_EQ(layer.material->Path(), L"Art/grass.mat");

    // Slot 0: b (indices 0-3 of its 4 vertices), c (5 vertices from 4), a (3 from 9); slot 20 holds
    // only b.
    const auto* indices = layer.indexBuffer->Data();
    // Joins two bytes, low byte first, into the k-th 16-bit index.
    const auto index = [&](std::size_t k) { return std::uint32_t(indices[2 * k] | indices[2 * k + 1] << 8); };
    EXPECT_EQ(index(0), 0u);
    EXPECT_EQ(index(5), 1u) << "b's sixth index is vertex 5 mod 4";
    EXPECT_EQ(index(6), 4u + 0);
    // Indices 0-5 belong to b and 6-8 to c, so a starts at index 9; its vertices start at 4 + 5 =
    // 9 as well.
    EXPECT_EQ(index(9), 9u + 0);
    // Slots 0-8 hold b, c and a, slots 9-17 b and c, and slots 18-26 b alone. That puts slot 20 at
    // index 108 + 81 + 12 = 201 and its first vertex at 108 + 81 + 8 = 197.
    const std::size_t slot20 = 9 * (6 + 3 + 3) + 9 * (6 + 3) + 2 * 6;
    const std::uint32_t base20 = 9 * (4 + 5 + 3) + 9 * (4 + 5) + 2 * 4;
    EXPECT_EQ(index(slot20), base20);
    EXPECT_EQ(index(slot20 + 6), base20 + 4) << "the next doodad is b of slot 21";

    // Four doodads: b, c, a of slot 0, then b of slot 1.
    std::shared_ptr<Platform::VertexBuffer> target;
    // Room for 600 vertices of 60 bytes, well above the 225 of the full layer.
    ASSERT_GE(device.CreateVertexBuffer(600 * 60, Platform::kUsageWriteOnly, 0, Platform::Pool::Managed, target), 0);
    std::vector<Renderer::Matrix4> placed;
    // Scaled first and then moved, so the offsets 0, 100, 200 and 300 are not doubled and identify
    // each doodad in the output.
    for (int i = 0; i < 4; ++i)
        placed.push_back(Renderer::Multiply(Renderer::Scaling(2, 2, 2), Renderer::Translation(100.0f * float(i), 5, 0)));
    // The budget is passed by reference and lowered by the call, hence a variable even where no
    // limit is wanted.
    std::uint32_t unlimited = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(layer.FillVertices(placed, 0, unlimited, *target), 4u);
    // A partly used layer is drawn as a prefix of the index buffer: 16 vertices and 18 indices for
    // these four doodads.
    EXPECT_EQ(layer.FilledCounts(placed.size()), (std::pair<std::uint32_t, std::uint32_t>{4u + 5 + 3 + 4, 6u + 3 + 3 + 6}));
    // Reads float f of vertex v; a vertex is 60 bytes, or 15 floats.
    const auto vertex = [&](std::size_t v, std::size_t f) {
        float value;
        std::memcpy(&value, target->Data() + v * 60 + f * 4, 4);
        return value;
    };
    // Vertex 2 of c under the second matrix: position (2, 0, 1) x 2 + (100, 5, 0).
    EXPECT_EQ(vertex(4 + 2, 0), 104.0f);
    EXPECT_EQ(vertex(4 + 2, 1), 5.0f);
    EXPECT_EQ(vertex(4 + 2, 2), 2.0f);
    EXPECT_EQ(vertex(4 + 2, 3), 0.0f) << "normal (0, 0, 1) scaled, not renormalised";
    EXPECT_EQ(vertex(4 + 2, 5), 2.0f);
    EXPECT_EQ(vertex(4 + 2, 9), 0.5f) << "the last three values copied";
    EXPECT_EQ(vertex(4 + 2, 11), 7.0f);
    EXPECT_EQ(vertex(4 + 2, 12), 100.0f) << "the doodad's origin";
    // Vertices 12-15 are b of slot 1, the fourth doodad, so the last of them carries its x offset.
    EXPECT_EQ(vertex(15, 12), 300.0f);

    // Written a budget at a time: each call writes the doodads begun within its budget (at least
    // one), each at its place, to the same bytes.
    std::shared_ptr<Platform::VertexBuffer> pieces;
    ASSERT_GE(device.CreateVertexBuffer(600 * 60, Platform::kUsageWriteOnly, 0, Platform::Pool::Managed, pieces), 0);
    std::uint32_t budget = 5;
    EXPECT_EQ(layer.FillVertices(placed, 0, budget, *pieces), 2u) << "b, then c begun with one vertex left";
    // b costs 4 of the 5 and c needs 5 with 1 left; the budget stops at 0 instead of wrapping
    // around.
    EXPECT_EQ(budget, 0u);
    // Even an empty budget writes one doodad, here a, so repeated calls always get further.
    budget = 0;
    EXPECT_EQ(layer.FillVertices(placed, 2, budget, *pieces), 1u);
    budget = 100;
    EXPECT_EQ(layer.FillVertices(placed, 3, budget, *pieces), 1u);
    // b of slot 1 costs its 4 vertices out of 100.
    EXPECT_EQ(budget, 96u);
    // 16 vertices, 960 bytes: writing in pieces must leave neither gaps nor overlaps.
    EXPECT_EQ(std::memcmp(pieces->Data(), target->Data(), (4 + 5 + 3 + 4) * 60), 0);

    // Destroyed: buffers and material go; created: built again.
    manager.OnDeviceDestroyed();
    // The handle and the parsed layer outlive the device; just the parts made from it are dropped.
    EXPECT_EQ(held->layer.indexBuffer, nullptr);
    EXPECT_FALSE(held->layer.material);
    manager.OnDeviceCreated(device);
    // Rebuilt inside the same resource, so the handle taken before the device was lost still
    // serves.
    EXPECT_TRUE(held->layer.indexBuffer);
}

TEST_F(DoodadLayerTest, MeshesMustShareOneMaterialAndFitSixteenBitIndices)
{
    // Each of the two meshes has a single material, but they differ. The second layer fails on its
    // own mesh, which has two.
    EXPECT_EQ(BuildError(L"Layers/mixed.dlp"), "Art/stone.fmt has a different material than the other meshes.");
    EXPECT_EQ(BuildError(L"Layers/two.dlp"), "Art/two.fmt doesn't have exactly 1 material.");
    // 65535 vertices are accepted, 65536 refused.
    EXPECT_EQ(BuildError(L"Layers/fits.dlp"), "(built)");
    // 9 x 7281 + 6 = 65535 fits, while 9 x 7281 + 7 = 65536 is one too many.
    EXPECT_EQ(BuildError(L"Layers/toomany.dlp"), "Too many vertices for one doodad layer group");
    // A failed build must not stay registered, or a later lookup would find a layer that was never
    // completed.
    EXPECT_EQ(manager.Find(L"Layers/toomany.dlp"), nullptr);
}
