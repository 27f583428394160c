/*
 * Tests how a tile mesh gets from file bytes to buffers, segments, masks and lights, and what it
 * reports for malformed input. Two forms are loaded: a binary mesh, and a text description that
 * names an older binary mesh in the pack and assigns materials and masks to it. Many cases start
 * from one small quad mesh and change a single field or patch a few bytes, so that an error points
 * to that change. Meshes are either built on the spot and given bytes, or fetched through the
 * manager, which caches them and passes on the loss and return of the device.
 */
#include "terrain/tile_mesh_bytes.h"

#include "../renderer/dds_writer.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "terrain/scene/tile_mesh.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

namespace
{
    using TileMeshBytes::Mesh;
    using TileMeshBytes::Segment;

    std::vector<std::uint8_t> MeshTexture() { return DdsWriter::Chain(4, 4, 1, 0xFF808080u); }

    // The files the meshes name, in a pack made current, and a device the manager has seen.
    class TileMeshTest : public testing::Test
    {
    protected:
        // The error tests spell out byte offsets in the written form of this mesh, so a change to
        // its counts or to the length of its names has to be carried over to them.
        static Mesh Quad()
        {
            // Two normal triangles in two segments, two ground triangles in one.
            Mesh m;
            // No normal index list is given, so the writer produces 0, 1, 2, 3, 0, 1, all below
            // the vertex count.
            m.normalVertices = 4, m.normalTriangles = 2;
            m.normal = {{{0, 10, 0, 10, 0, 0}, 0, 3, L"first:Art/a.mat"}, {{5, 20, 5, 20, -1, 1}, 3, 3, L"Art/b.mat"}};
            m.groundVertices = 4, m.groundTriangles = 2;
            m.groundPositions = {{0, 0, 0}, {250, 0, 0}, {250, 250, 0}, {0, 250, 0}};
            m.groundIndices = {0, 1, 2, 0, 2, 3};
            m.ground = {{{0, 250, 0, 250, 0, 0}, 0, 6, L"Art/mask.dds", true}};
            m.lights = {{}};
            return m;
        }

        static std::vector<Fixtures::PackEntry> Files()
        {
            Mesh old = Quad();
            old.version = 1;
            // The old form stores no names, so its materials and masks can come only from a
            // description.
            for (auto& s : old.normal)
                s.name.clear();
            Mesh three = Quad();
            three.version = 1;
            // The added segment uses indices 6 to 8, so the triangle count has to rise with it.
            // Three segments leave room for assigning too few, enough and too many.
            three.normalTriangles = 3;
            three.normal.push_back({{}, 6, 3, L""});
            return {
                {L"Art/a.mat", Fixtures::Utf16Text(L"Version 3")},
                {L"Art/b.mat", Fixtures::Utf16Text(L"Version 3")},
                {L"Art/mask.dds", MeshTexture()},
                {L"Art/other_mask.dds", MeshTexture()},
                {L"Tiles/quad.tgm", TileMeshBytes::Write(Quad())},
                {L"Tiles/old.bin", TileMeshBytes::Write(old, true)},
                {L"Tiles/old3.bin", TileMeshBytes::Write(three, true)},
                {L"Tiles/notamesh.bin", std::vector<std::uint8_t>{7, 0, 0}},
                {L"Tiles/short.bin", std::vector<std::uint8_t>{1, 0, 0}},
            };
        }

        void SetUp() override
        {
            // Materials, masks and old meshes are looked up by path in the current pack, so this
            // comes before a load.
            reader = pack.Open();
            File::CurrentPack = reader.get();
            manager.OnDeviceCreated(device);
        }
        void TearDown() override
        {
            // Runs after the test's own meshes and handles are gone and while the device still
            // exists.
            manager.OnDeviceDestroyed();
            File::CurrentPack = nullptr;
        }

        // Returns the message as text, so that failing and succeeding loads can be compared alike.
        // Only resource exceptions are caught; another type escapes and fails the test.
        std::string Error(const std::function<void()>& load)
        {
            try
            {
                load();
            }
            catch (const Resource::Exception& e)
            {
                return Utility::ToNarrowString(e.Message());
            }
            return "(loaded)";
        }

        // Loads the bytes as the mesh of the given path (its description's old mesh comes from the pack).
        std::string LoadError(const std::vector<std::uint8_t>& bytes, const std::wstring& path = L"Tiles/case.tgm")
        {
            // A new mesh for each call, built outside the manager's cache, so no case sees the
            // result of another. The path serves as a name only, as the bytes are passed in.
            Terrain::TileMesh mesh(path, manager);
            return Error([&] { mesh.Load(bytes, device); });
        }

        Fixtures::TestPack pack{Files()};
        std::unique_ptr<File::PackFile> reader;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        // Owned by the fixture, so a mesh cached in one test is not found by the next. It is
        // declared after the device and therefore destroyed before it.
        Resource::DeviceResourceManager manager;
    };

    // Overwrites four bytes, low byte first as the file has them, in its own copy, so the caller's
    // bytes stay as they were. The position plus 3 has to lie inside the file.
    std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
        return bytes;
    }

    std::vector<std::uint8_t> DescriptionText(const std::wstring& text) { return Fixtures::Utf16Text(text); }
}

TEST_F(TileMeshTest, EmptyMeshesOfBothVersionsLoadWithTheirBoxAndNoBuffers)
{
    Mesh v1;
    // Format 0 passes here because there is no ground part; the same version with ground is
    // refused in the next test.
    v1.version = 1, v1.groundFormat = 0;
    Mesh v2;
    const auto bytes1 = TileMeshBytes::Write(v1), bytes2 = TileMeshBytes::Write(v2);
    // These are headers of 47 and 50 bytes, each followed by the 4-byte count of an empty string
    // table.
    ASSERT_EQ(bytes1.size(), 51u);
    ASSERT_EQ(bytes2.size(), 54u);
    for (const auto* bytes : {&bytes1, &bytes2})
    {
        Terrain::TileMesh mesh(L"Tiles/empty.tgm", manager);
        mesh.Load(*bytes, device);
        EXPECT_EQ(mesh.Bounds().maxX, 250.0f);
        EXPECT_EQ(mesh.Bounds().minZ, -10.0f);
        EXPECT_EQ(mesh.NormalPart().vertexStream.buffer, nullptr);
        EXPECT_EQ(mesh.GroundPart().indexRange.buffer, nullptr);
        EXPECT_TRUE(mesh.NormalPart().segments.empty());
        // Version 2 acquires its ground declaration even without ground segments.
        EXPECT_EQ(bool(mesh.GroundPart().vertexDeclaration), bytes == &bytes2);
    }
    // One byte short of the string table's count.
    EXPECT_NE(LoadError({bytes1.begin(), bytes1.end() - 1}).find("File is truncated"), std::string::npos);
}

TEST_F(TileMeshTest, BinaryReaderErrorsNameWhatWasWrongWithoutReadingPastTheEnd)
{
    const auto quad = TileMeshBytes::Write(Quad());
    // This mesh and the next have no ground, yet version 2 checks the format all the same.
    Mesh zeroFormat;
    zeroFormat.groundFormat = 0;
    Mesh unknownFormat;
    unknownFormat.groundFormat = 4;
    Mesh v1Ground = Quad();
    v1Ground.version = 1, v1Ground.groundFormat = 0;
    Mesh badIndex = Quad();
    // Four vertices allow indices 0 to 3, so 4 is the smallest that must be refused.
    badIndex.groundIndices = {0, 1, 4, 0, 2, 3};
    Mesh badRange = Quad();
    // Start 3 plus count 6 ends at 9, while the part has only 6 indices.
    badRange.normal[1].count = 6;
    Mesh badName = Quad();
    badName.normal[0].name = L"x";
    auto unterminated = TileMeshBytes::Write(badName);
    // The file's last byte is the high half of the mask path's terminator, which turns from 0 into
    // 0x7900.
    unterminated.back() = 'y';  // the table's last character is no longer 0
    // Offsets into the header: the counts sit at 25 (u16), 27, 31, 35 (u16), 37, 41.
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string message;
    };
    // A 50-byte header and two 40-byte records put the normal vertices at 130, and their 4 x 48
    // bytes put the indices at 322. The vertex count 0x10000000 times 48 is a multiple of 2^32, so
    // a 32-bit product would wrap to 0 and let it pass. Offset 50 + 32 is the first record's name
    // field, after six floats and two counts. The last case removes 82 bytes of table and 20 more,
    // which leaves 25 of the light's 45 bytes.
    const Case cases[] = {
        {"empty", {}, "File is too small"},
        {"version 3", {3, 0, 0}, "Expected version 1 or 2 but found version 3"},
        {"short version 2 header", {quad.begin(), quad.begin() + 49}, "File is too small"},
        {"version 2 with format 0", TileMeshBytes::Write(zeroFormat), "Invalid vertex type"},
        {"unknown format", TileMeshBytes::Write(unknownFormat), "Invalid vertex type"},
        {"version 1 ground with format 0", TileMeshBytes::Write(v1Ground), "Invalid vertex type"},
        {"normal vertex count past the end", Patched(quad, 27, 0x10000000u), "Vertices run past the end of the file (offset 130)"},
        {"normal triangle count past the end", Patched(quad, 31, 0x40000000u), "Indices run past the end of the file (offset 322)"},
        {"ground vertex count past the end", Patched(quad, 37, 0xFFFFFFFFu), "Vertices run past the end of the file"},
        {"index beyond the vertices", TileMeshBytes::Write(badIndex), "Index beyond the part's vertices"},
        {"segment range beyond the indices", TileMeshBytes::Write(badRange), "Segment range beyond the part's indices"},
        {"name offset outside the table", Patched(quad, 50 + 32, 1000), "String offset outside the string table"},
        {"unterminated name", unterminated, "String in the string table is not terminated"},
        // The string table is 4 + 2 x 39 bytes; 20 more reach into the light record.
        {"cut in the lights", {quad.begin(), quad.end() - 102}, "Light records run past the end of the file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Searches for the text instead of comparing it whole, because a message can carry more,
        // such as the offset that the ground vertex case leaves out.
        EXPECT_NE(LoadError(c.bytes).find(c.message), std::string::npos) << LoadError(c.bytes);
    }
    // The header's segment count alone can also lie.
    auto manySegments = quad;
    // Claims 65535 normal segments, whose records would need 2,621,400 bytes.
    manySegments[25] = 0xFF, manySegments[26] = 0xFF;
    EXPECT_NE(LoadError(manySegments).find("run past the end of the file"), std::string::npos);
}

TEST_F(TileMeshTest, BinaryMeshFillsBuffersSegmentsMasksAndLights)
{
    // Fetching through the manager makes the mesh known to it, so the device calls further down
    // reach this mesh.
    const auto mesh = Terrain::GetTileMesh(L"Tiles/quad.tgm", manager);
    const auto& normal = mesh->NormalPart();
    ASSERT_TRUE(normal.vertexStream.buffer && normal.indexRange.buffer);
    EXPECT_EQ(normal.vertexStream.vertexCount, 4u);
    EXPECT_EQ(normal.vertexStream.buffer->GetLength(), 4u * 48);
    EXPECT_EQ(normal.indexRange.indexCount, 6u);
    EXPECT_EQ(normal.indexRange.primitiveCount, 2u);
    ASSERT_EQ(normal.segments.size(), 2u);
    // "first:Art/a.mat" gives Art/a.mat; a name without a colon is the path itself.
    EXPECT_EQ(normal.segments[0].material->Path(), L"Art/a.mat");
    EXPECT_EQ(normal.segments[1].material->Path(), L"Art/b.mat");
    EXPECT_EQ(normal.segments[1].startIndex, 3u);
    EXPECT_EQ(normal.segments[1].primitiveCount, 1u);
    EXPECT_EQ(normal.segments[1].bounds.minZ, -1.0f);
    // Segments have no buffer of their own; they share the part's and differ in their range.
    EXPECT_EQ(normal.segments[1].buffer, normal.indexRange.buffer);

    const auto& ground = mesh->GroundPart();
    EXPECT_EQ(ground.vertexStream.buffer->GetLength(), 4u * 40);
    EXPECT_EQ(ground.vertexFormat, 1u);
    ASSERT_TRUE(ground.vertexDeclaration);
    EXPECT_EQ(ground.vertexDeclaration->Path(), L"VertexGround");
    ASSERT_EQ(ground.segments.size(), 1u);
    EXPECT_EQ(ground.segments[0].maskTexture.texture->Path(), L"Art/mask.dds");
    // Ground indices and positions can also be read from the mesh itself, without going to a
    // device buffer.
    EXPECT_EQ(mesh->GroundIndices(), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh->GroundPositions()[2], (Renderer::Vector3{250, 250, 0}));
    ASSERT_EQ(mesh->Lights().size(), 1u);
    EXPECT_EQ(mesh->Lights()[0].colour, 0x00FF8000u);

    // Asked again: the same resource.
    EXPECT_EQ(Terrain::GetTileMesh(L"Tiles/quad.tgm", manager).Get(), mesh.Get());

    // Destroyed: buffers and materials go, boxes, masks, declaration and lights stay; created:
    // all of it comes back.
    manager.OnDeviceDestroyed();
    // The handle keeps pointing at the same object throughout, so the mesh has to empty and refill
    // itself in place. The index count drops to 0 with the buffer, which leaves no range to draw
    // without one.
    EXPECT_EQ(mesh->NormalPart().vertexStream.buffer, nullptr);
    EXPECT_EQ(mesh->NormalPart().indexRange.indexCount, 0u);
    EXPECT_FALSE(mesh->NormalPart().segments[0].material);
    EXPECT_EQ(mesh->NormalPart().segments[1].bounds.minZ, -1.0f);
    EXPECT_TRUE(mesh->GroundPart().segments[0].maskTexture.texture);
    EXPECT_EQ(mesh->Lights().size(), 1u);
    manager.OnDeviceCreated(device);
    EXPECT_TRUE(mesh->NormalPart().vertexStream.buffer);
    EXPECT_EQ(mesh->NormalPart().segments[0].material->Path(), L"Art/a.mat");
}

TEST_F(TileMeshTest, SegmentNamesAndMasks)
{
    Mesh m = Quad();
    m.normal[0].name = L"label:Art/x:y.mat";
    m.normal[1].name = L"Art/plain.mat";
    // This segment covers indices 0 to 2, which the first ground segment uses too; overlapping
    // ranges are accepted.
    m.ground.push_back({{}, 0, 3, L"", false});
    // Only parses the bytes: the paths come back as text and no material is fetched, so these
    // names need not be in the pack.
    const auto data = Terrain::ReadTileMeshFile(L"names", TileMeshBytes::Write(m));
    EXPECT_EQ(data.normal.segments[0].path, L"Art/x:y.mat") << "split at the first colon only";
    EXPECT_EQ(data.normal.segments[1].path, L"Art/plain.mat");
    EXPECT_TRUE(data.ground.segments[0].hasMask);
    EXPECT_FALSE(data.ground.segments[1].hasMask) << "0xFFFFFFFF names no mask";
}

TEST_F(TileMeshTest, Version1WidensNormalIndicesPast65535Triangles)
{
    // The width follows the number of triangles, not the index values, which stay at 0 to 2 here.
    // 65535 triangles take 65535 x 3 x 2 = 393210 bytes; one more switches to 4-byte indices and
    // takes 65536 x 3 x 4 = 786432.
    for (const std::uint32_t triangles : {65535u, 65536u})
    {
        Mesh m;
        m.version = 1, m.groundFormat = 0;
        m.normalVertices = 3, m.normalTriangles = triangles;
        Terrain::TileMesh mesh(L"Tiles/big.tgm", manager);
        mesh.Load(TileMeshBytes::Write(m), device);
        const auto& buffer = mesh.NormalPart().indexRange.buffer;
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->GetFormat(), triangles > 65535 ? Platform::PixelFormat::Index32 : Platform::PixelFormat::Index16);
        EXPECT_EQ(buffer->GetLength(), triangles * 3 * (triangles > 65535 ? 4u : 2u));
    }
}

TEST_F(TileMeshTest, DescriptionsAssignMaterialsAndMasksToTheOldMesh)
{
    Terrain::TileMesh plain(L"Tiles/plain.tgm", manager);
    // Line breaks separate words here just as spaces do in the next description, and versions 3
    // and 1 are both accepted.
    plain.Load(DescriptionText(L"version 3\r\nTileMesh \"Tiles/old.bin\"\r\n"), device);
    ASSERT_EQ(plain.NormalPart().segments.size(), 2u);
    EXPECT_FALSE(plain.NormalPart().segments[0].material) << "no block: no materials";
    EXPECT_FALSE(plain.GroundPart().segments[0].maskTexture.texture);
    EXPECT_TRUE(plain.NormalPart().vertexStream.buffer);

    Terrain::TileMesh full(L"Tiles/full.tgm", manager);
    // The 2 counts materials, not segments. Each path is followed by the number of segments it
    // covers, taken in file order, so b.mat gets the first segment and a.mat the second.
    full.Load(DescriptionText(L"version 1 TileMesh \"Tiles/old.bin\" GroundMask \"Art/other_mask.dds\" "
                              L"NormalMaterials 2 \"Art/b.mat\" 1 \"Art/a.mat\" 1"),
              device);
    EXPECT_EQ(full.NormalPart().segments[0].material->Path(), L"Art/b.mat");
    EXPECT_EQ(full.NormalPart().segments[1].material->Path(), L"Art/a.mat");
    EXPECT_EQ(full.GroundPart().segments[0].maskTexture.texture->Path(), L"Art/other_mask.dds");
}

TEST_F(TileMeshTest, DescriptionErrors)
{
    const std::wstring head = L"version 1 TileMesh \"Tiles/old3.bin\" ";
    struct Case
    {
        std::wstring text;
        std::string message;
    };
    // Paths have to be quoted, so a bare word fails where a path is due. The named mesh has to be
    // version 1 itself, which is why quad.tgm is refused here although it loads by itself. The
    // segment counts must add up to exactly three: 1 + 1 is too few, 1 + 3 too many, and 1 + 2
    // loads at the end of the test.
    const Case cases[] = {
        {L"versio 1", "Expected \"version\""},
        {L"version x", "Failed to read version number"},
        {L"version 1 Mesh", "Expected \"TileMesh\""},
        {L"version 1 TileMesh Tiles/old.bin", "Failed to read tile mesh path"},
        {L"version 1 TileMesh \"Tiles/none.bin\"", "Failed to load tile mesh \"Tiles/none.bin\""},
        {L"version 1 TileMesh \"Tiles/notamesh.bin\"", "Expected version 1 but found version 7"},
        {L"version 1 TileMesh \"Tiles/short.bin\"", "File is too small to be a tile mesh"},
        {L"version 1 TileMesh \"Tiles/quad.tgm\"", "Expected version 1 but found version 2"},
        {head + L"GroundMask mask", "Failed to read ground mask path"},
        {head + L"NormalMaterials many", "Failed to read normal material count"},
        {head + L"NormalMaterials 1 Art/a.mat 3", "Failed to read material path"},
        {head + L"NormalMaterials 1 \"Art/a.mat\" three", "Failed to read the number of segments that use material \"Art/a.mat\""},
        // The old mesh has three normal segments.
        {head + L"NormalMaterials 2 \"Art/a.mat\" 1 \"Art/b.mat\" 1", "Too few segments specified"},
        {head + L"NormalMaterials 2 \"Art/a.mat\" 1 \"Art/b.mat\" 3", "Too many segments specified"},
        {head + L"Roof", "Expected \"GroundMask\" or \"NormalMaterials\" but found \"Roof\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.text));
        // Compared whole, unlike the binary errors, so rewording a message in the loader means
        // changing it here too.
        EXPECT_EQ(LoadError(DescriptionText(c.text)), c.message);
    }
    EXPECT_EQ(LoadError(DescriptionText(head + L"NormalMaterials 2 \"Art/a.mat\" 1 \"Art/b.mat\" 2")), "(loaded)");
}

TEST_F(TileMeshTest, AFailedLoadLeavesTheMeshAsItWasAndAMissingFileIsNotCached)
{
    Terrain::TileMesh mesh(L"Tiles/keep.tgm", manager);
    mesh.Load(TileMeshBytes::Write(Quad()), device);
    EXPECT_NE(LoadError({}), "(loaded)");
    // Version 3 is refused, and the segments and buffers of the earlier good load must survive it;
    // a mesh in use is not left half replaced.
    EXPECT_THROW(mesh.Load(std::vector<std::uint8_t>{3}, device), Resource::Exception);
    EXPECT_EQ(mesh.NormalPart().segments.size(), 2u);
    EXPECT_TRUE(mesh.NormalPart().vertexStream.buffer);

    EXPECT_ANY_THROW(Terrain::GetTileMesh(L"Tiles/missing.tgm", manager));
    // Nothing stays registered under the path, so asking again would try the load anew and not
    // return an empty mesh.
    EXPECT_EQ(manager.Find(L"Tiles/missing.tgm"), nullptr);
}
