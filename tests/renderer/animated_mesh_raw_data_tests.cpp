/*
 * Builds mesh files in memory and checks what AnimatedMeshRawData reads from them and which ones
 * it refuses. MeshFile lays out a whole file, and the refusal tests then change single bytes at
 * offsets that follow from that layout, so moving or resizing a field there means working those
 * offsets out again. ErrorOf turns a refusal into text that can be compared. The meshes share one
 * null device.
 */
#include "platform/device/null_device.h"
#include "renderer/animated_mesh_raw_data.h"
#include "resource/exception.h"
#include "test_folder.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using Mesh::AnimatedMeshRawData;

namespace
{
    struct Segment
    {
        std::wstring name;
        std::uint32_t firstTriangle;
    };

    // Appends the low bytes of value, lowest first, whatever the byte order of the host: Put(out,
    // 0x1234, 2) adds 0x34 and then 0x12.
    void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(value >> (8 * i)));
    }

    // The fixed part takes 1 + 4 + 4 + 1 + 2 + 4 bytes and six 4-byte floats, 40 in all. After it
    // come 8 bytes for each segment, the names without separators, the indices and the vertices.
    std::vector<std::uint8_t> MeshFile(std::uint32_t triangles, std::uint32_t vertices, std::uint8_t format, const std::vector<Segment>& segments,
                                       std::uint8_t version = 1)
    {
        std::vector<std::uint8_t> names;
        for (const Segment& s : segments)
            Utility::AppendUtf16LE(s.name, names);
        std::vector<std::uint8_t> out;
        Put(out, version, 1);
        Put(out, triangles, 4);
        Put(out, vertices, 4);
        Put(out, format, 1);
        Put(out, segments.size(), 2);
        Put(out, names.size(), 4);
        for (float f : {-1.0f, -2.0f, -3.0f, 1.0f, 2.0f, 3.0f})
        {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put(out, bits, 4);
        }
        for (const Segment& s : segments)
        {
            // This length counts UTF-16 bytes, not characters: L"body" gives 8. With no separators
            // between the names, it is what tells where one ends.
            Put(out, Utility::ToUtf16LE(s.name).size(), 4);
            Put(out, s.firstTriangle, 4);
        }
        out.insert(out.end(), names.begin(), names.end());
        // With 65535 vertices the highest index is 65534, which fits in two bytes. The reader has
        // to switch width at the same count, or it would look for the vertices in the wrong place.
        const int indexSize = vertices > 65535 ? 4 : 2;
        // The indices cycle through the vertices and so stay below their count. The 1 avoids a
        // remainder by zero when there are none.
        for (std::uint32_t i = 0; i < triangles * 3; ++i)
            Put(out, i % (vertices ? vertices : 1), indexSize);
        out.resize(out.size() + std::size_t(vertices) * AnimatedMeshRawData::StrideOf(format), 0x5A);
        return out;
    }

    Platform::NullDevice& Device()
    {
        // Built on first use and kept until the program ends, so it outlives the meshes local to a
        // test.
        static Platform::NullDevice device({8, 8, Platform::PixelFormat::X8R8G8B8, true});
        return device;
    }

    std::wstring ErrorOf(const std::vector<std::uint8_t>& bytes)
    {
        try
        {
            AnimatedMeshRawData mesh(L"mesh.amd", bytes, Device());
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Name(), L"mesh.amd");
            return error.Message();
        }
        // A file that loads when it should be refused then shows up as an ordinary text mismatch.
        return L"(loaded)";
    }
}

TEST(AnimatedMeshRawData, ReadsHeaderSegmentsIndicesAndVertices)
{
    // A segment stores only its first triangle, and its length follows from the next one's: (4 -
    // 0) * 3 = 12 indices, then (4 - 4) * 3 = 0. The last is measured from the triangle total: (10
    // - 4) * 3 = 18.
    const auto bytes = MeshFile(10, 12, 2, {{L"body", 0}, {L"h\u00e9ad", 4}, {L"empty", 4}});
    AnimatedMeshRawData mesh(L"mesh.amd", bytes, Device());
    EXPECT_EQ(mesh.VertexFormat(), 2);
    EXPECT_EQ(mesh.IndexCount(), 30u);
    EXPECT_EQ(mesh.PrimitiveCount(), 10u);
    EXPECT_EQ(mesh.VertexCount(), 12u);
    EXPECT_EQ(mesh.Vertices()->GetLength(), 12u * 56u);
    EXPECT_EQ(mesh.Indices()->GetFormat(), Platform::PixelFormat::Index16);
    EXPECT_EQ(mesh.Vertices()->Data()[0], 0x5A);
    EXPECT_EQ(mesh.BoundingBox()[2], -3.0f);
    ASSERT_EQ(mesh.Segments().size(), 3u);
    EXPECT_EQ(mesh.Segments()[0].name, L"body");
    EXPECT_EQ(mesh.Segments()[0].indexCount, 12u);
    EXPECT_EQ(mesh.Segments()[1].name, L"h\u00e9ad");
    EXPECT_EQ(mesh.Segments()[1].firstIndex, 12u);
    EXPECT_EQ(mesh.Segments()[1].indexCount, 0u) << "equal first triangles";
    EXPECT_EQ(mesh.Segments()[2].indexCount, 18u) << "the last runs to the end";
    // Releasing clears the index count along with the buffers, so anything needed from them has to
    // be read before this.
    mesh.ReleaseDeviceBuffers();
    EXPECT_EQ(mesh.Vertices(), nullptr);
    EXPECT_EQ(mesh.IndexCount(), 0u);

    AnimatedMeshRawData single(L"one.amd", MeshFile(2, 4, 1, {{L"all", 0}}), Device());
    EXPECT_EQ(single.Segments()[0].indexCount, 6u);

    // A mesh drawn as a line list: two indices a primitive.
    AnimatedMeshRawData lines(L"lines.amd", bytes, Device(), Platform::PrimitiveType::LineList);
    EXPECT_EQ(lines.IndexCount(), 30u);
    EXPECT_EQ(lines.PrimitiveCount(), 15u);
    EXPECT_EQ(lines.GetPrimitiveType(), Platform::PrimitiveType::LineList);
}

TEST(AnimatedMeshRawData, IndexWidthChangesAfter65535Vertices)
{
    AnimatedMeshRawData narrow(L"narrow.amd", MeshFile(1, 65535, 1, {}), Device());
    EXPECT_EQ(narrow.Indices()->GetFormat(), Platform::PixelFormat::Index16);
    EXPECT_EQ(narrow.Indices()->GetLength(), 6u);
    AnimatedMeshRawData wide(L"wide.amd", MeshFile(1, 65536, 1, {}), Device());
    EXPECT_EQ(wide.Indices()->GetFormat(), Platform::PixelFormat::Index32);
    EXPECT_EQ(wide.Indices()->GetLength(), 12u);
}

TEST(AnimatedMeshRawData, BadFilesAreRefusedBeforeAnythingIsAllocated)
{
    EXPECT_EQ(ErrorOf(MeshFile(1, 3, 1, {}, 2)), L"Expected version 1 but found 2");
    auto truncated = MeshFile(2, 4, 3, {{L"a", 0}});
    // The header is still valid here; only the last byte of the last vertex is gone.
    truncated.pop_back();
    EXPECT_EQ(ErrorOf(truncated), L"Failed to load file");
    EXPECT_EQ(ErrorOf({1, 2, 3}), L"Failed to load file");
    // Counts far past the bytes: refused without allocating for them.
    auto huge = MeshFile(1, 3, 1, {});
    // Bytes 1 to 4 are the triangle count, which becomes 0xFFFFFFFF.
    huge[1] = huge[2] = huge[3] = huge[4] = 0xFF;
    EXPECT_EQ(ErrorOf(huge), L"Failed to load file");
    EXPECT_EQ(ErrorOf(MeshFile(1, 3, 7, {})), L"Unknown vertex format 7");
    auto badSegment = MeshFile(2, 4, 1, {{L"a", 0}});
    // Byte 44 follows the 40-byte header and the 4-byte name length, so it is the low byte of the
    // first triangle: 9 in a mesh of 2.
    badSegment[44] = 9;  // first triangle past the triangle count
    EXPECT_EQ(ErrorOf(badSegment), L"Segment table does not fit the mesh");
    // Indices start after the 40-byte header (no segments): one naming the vertex count itself, in
    // both widths.
    auto pastNarrow = MeshFile(2, 3, 1, {});
    // The fifth two-byte index, which was 1. With 3 vertices the highest valid index is 2.
    pastNarrow[40 + 2 * 4] = 3;
    EXPECT_EQ(ErrorOf(pastNarrow), L"Index 3 is not below the vertex count 3");
    auto pastWide = MeshFile(1, 65536, 1, {});
    // The third byte of the first four-byte index, which was 0, so the index becomes 1 << 16 =
    // 65536.
    pastWide[42] = 1;
    EXPECT_EQ(ErrorOf(pastWide), L"Index 65536 is not below the vertex count 65536");
}

TEST(AnimatedMeshRawData, FilesComeThroughTheStream)
{
    TestFolder folder;
    const auto path = folder.Path() / "mesh.amd";
    const auto bytes = MeshFile(2, 4, 4, {{L"x", 0}});
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the mesh opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    AnimatedMeshRawData mesh(path.wstring(), Device());
    EXPECT_EQ(mesh.VertexCount(), 4u);
    try
    {
        AnimatedMeshRawData missing((folder.Path() / "none.amd").wstring(), Device());
        ADD_FAILURE() << "loaded a missing file";
    }
    catch (const Resource::Exception& error)
    {
        EXPECT_EQ(error.Message(), L"Failed to load file");
    }
}
