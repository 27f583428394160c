/*
 * Builds fixed-mesh files in memory, loads them against a null device and compares the result with
 * the numbers that went in. ThreeSections supplies one description that can be written as version
 * 1 or 2, so both layouts have to give the same mesh, and ErrorOf turns a refused load into its
 * message for the bad files. The device test goes through a resource manager instead: it sends
 * device events to meshes held by handles and checks what is kept, dropped and read again. The
 * last test places a light by a matrix and reads one from raw bytes.
 */
#include "mesh_file_writers.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"
#include "renderer/animated_mesh_raw_data_resource.h"
#include "renderer/byte_reader.h"
#include "renderer/d3d_error.h"
#include "renderer/fixed_mesh.h"
#include "renderer/mesh_light.h"
#include "resource/exception.h"
#include "resource/replaced_names.h"
#include "file/file_exceptions.h"

#include <gtest/gtest.h>

using namespace Renderer;
using MeshFiles::FixedMeshFile;

namespace
{
    // With first triangles 0, 2 and 5 out of 6, hull has two triangles, deck three and sail one.
    // Hull and deck are neighbours with the same material, which is what lets them merge on
    // loading. Materials are given twice because the writer takes them from the sections for
    // version 2 and from the separate list for version 1; the two must agree for one set of
    // expectations to fit both.
    FixedMeshFile ThreeSections(std::uint8_t version)
    {
        FixedMeshFile f;
        f.version = version;
        f.triangles = 6;
        f.vertices = 4;
        f.sections = {{L"hull", L"Art/a.mat", 0}, {L"deck", L"Art/a.mat", 2}, {L"sail", L"Art/b.mat", 5}};
        f.materials = {L"Art/a.mat", L"Art/a.mat", L"Art/b.mat"};
        f.groups = {{L"mast", {{1, 2, 3}, {4, 5, 6}}}, {L"bow", {{7, 8, 9}}}};
        f.lights = {{0, 0xFF8040, {1, 0, 0}, {0, 0, 1}, 100, 0.5f, 0.75f, 1}, {3, 0x0000FF, {0, 1, 0}, {}, 50, 0, 0, 0}};
        return f;
    }

    // Gives the message of a refused load, or "(loaded)" when nothing is thrown, so a caller
    // checks either outcome by comparing strings. The mesh is new on each call, so sections left
    // by an earlier load cannot blur the check. Only Resource::Exception is caught: a load that
    // throws something else fails the calling test.
    std::wstring ErrorOf(const std::vector<std::uint8_t>& bytes, Platform::GraphicsDevice& device)
    {
        static Resource::Manager manager;
        FixedMesh mesh(L"bad.fmt", manager);
        try
        {
            mesh.Load(bytes, device);
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Name(), L"bad.fmt");
            EXPECT_TRUE(mesh.Sections().empty()) << "a failed load keeps nothing";
            return error.Message();
        }
        return L"(loaded)";
    }

    // The parameter is the file version to write, and the members are made anew for each test and
    // version.
    class FixedMeshTest : public testing::TestWithParam<int>
    {
    protected:
        MeshTests::Materials materials;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::Manager manager;
    };
}

// The 2 + 3 triangles of hull and deck become one section of 5 triangles and 15 indices under the
// first name, so sail starts at index 15. The two sections share one buffer and together cover its
// 18 indices.
TEST_P(FixedMeshTest, SectionsOfOneMaterialMergeAndGroupsAndLightsAreRead)
{
    FixedMesh mesh(L"ship.fmt", manager);
    mesh.Load(ThreeSections(std::uint8_t(GetParam())).Write(), device);
    ASSERT_EQ(mesh.Sections().size(), 2u);
    const FixedMeshSection& first = mesh.Sections()[0];
    EXPECT_EQ(first.name, L"hull");
    EXPECT_EQ(first.material.Get(), materials.Get(L"Art/a.mat"));
    EXPECT_EQ(first.section.startIndex, 0u);
    EXPECT_EQ(first.section.indexCount, 15u);
    EXPECT_EQ(first.section.primitiveCount, 5u);
    EXPECT_EQ(mesh.Sections()[1].name, L"sail");
    EXPECT_EQ(mesh.Sections()[1].section.startIndex, 15u);
    EXPECT_EQ(mesh.Sections()[1].section.indexCount, 3u);
    EXPECT_EQ(mesh.Sections()[1].material.Get(), materials.Get(L"Art/b.mat"));
    EXPECT_EQ(first.section.buffer, mesh.WholeMesh().buffer);
    EXPECT_EQ(mesh.WholeMesh().indexCount, 18u);
    EXPECT_EQ(mesh.VertexStream().vertexCount, 4u);
    ASSERT_TRUE(mesh.VertexStream().buffer);
    // The writer fills byte b of vertex v with v + b, so byte 5 of vertex 3 is 3 + 5 = 8.
    EXPECT_EQ(mesh.VertexStream().buffer->Data()[48 * 3 + 5], 8) << "vertex bytes are copied unchanged";
    EXPECT_EQ(mesh.VertexStream().buffer->GetPool(), Platform::Pool::Managed);

    // The file holds the points as one run without names; the group counts split it, the first two
    // points going to mast and the third to bow.
    ASSERT_EQ(mesh.PointGroups().size(), 2u);
    EXPECT_EQ(mesh.PointGroups()[0].name, "mast");
    EXPECT_EQ(mesh.PointGroups()[0].points, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_EQ(mesh.PointGroups()[1].points, (std::vector<Vector3>{{7, 8, 9}}));
    ASSERT_EQ(mesh.Lights().size(), 2u);
    EXPECT_TRUE(mesh.Lights()[0].IsSpot());
    EXPECT_EQ(mesh.Lights()[0].colour, 0xFF8040u);
    EXPECT_EQ(mesh.Lights()[0].outerAngle, 0.75f);
    EXPECT_EQ(mesh.Lights()[0].shadow, 1);
    EXPECT_FALSE(mesh.Lights()[1].IsSpot());
    EXPECT_EQ(mesh.BoundingBox(), (std::array<float, 6>{-1, 1, -2, 2, -3, 3}));
}

// Makes one of the six buffer calls fail in each round and demands an error that names that call's
// own line. However far the load had got, the mesh must end up without sections.
TEST_P(FixedMeshTest, EachFailingBufferCallNamesItsLine)
{
    const bool v1 = GetParam() == 1;
    // The numbers are text expected in the error message, and each version has its own: call 0 has
    // to report 113 in version 2 but 325 in version 1.
    const std::vector<int> lines = v1 ? std::vector<int>{325, 332, 338, 344, 351, 357} : std::vector<int>{113, 120, 126, 132, 139, 145};
    for (int failing = 0; failing < 6; ++failing)
    {
        MeshTests::FailingBufferCalls calls(failing);
        FixedMesh mesh(L"ship.fmt", manager);
        try
        {
            mesh.Load(ThreeSections(std::uint8_t(GetParam())).Write(), device, calls);
            ADD_FAILURE() << "call " << failing << " failed without an error";
        }
        catch (const Resource::D3DError& error)
        {
            // The comma ends the number, so that 113 cannot match inside a longer one such as
            // 1130.
            const std::wstring where = L"Mesh\\FixedMesh at line " + std::to_wstring(lines[std::size_t(failing)]) + L",";
            EXPECT_NE(error.Message().find(where), std::wstring::npos) << "call " << failing;
            EXPECT_EQ(error.Name(), L"ship.fmt");
        }
        EXPECT_TRUE(mesh.Sections().empty());
    }
}

// The test names end in the position in this list, not in the version: /0 is version 2 and /1 is
// version 1.
INSTANTIATE_TEST_SUITE_P(Versions, FixedMeshTest, testing::Values(2, 1));

TEST(FixedMeshFiles, IndexWidthFollowsTheVertexCountInVersion2Only)
{
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    Resource::Manager manager;
    // The step lies between 65535 and 65536 vertices, and version 1 stays at 16 bits even above
    // it.
    for (const auto& [version, vertices, format] :
         std::vector<std::tuple<int, std::uint32_t, Platform::PixelFormat>>{{2, 65535, Platform::PixelFormat::Index16},
                                                                             {2, 65536, Platform::PixelFormat::Index32},
                                                                             {1, 65536, Platform::PixelFormat::Index16}})
    {
        FixedMeshFile f;
        f.version = std::uint8_t(version);
        f.triangles = 1;
        f.vertices = vertices;
        FixedMesh mesh(L"big.fmt", manager);
        mesh.Load(f.Write(), device);
        ASSERT_TRUE(mesh.WholeMesh().buffer);
        EXPECT_EQ(mesh.WholeMesh().buffer->GetFormat(), format) << "version " << version << ", " << vertices << " vertices";
    }

    // No groups: no point list, whatever the point count says.
    FixedMeshFile noGroups;
    noGroups.triangles = 1;
    noGroups.vertices = 3;
    // The header claims 40 points, but without groups the writer puts none in the file. A loader
    // that went by the count would run past the end.
    noGroups.pointCountOverride = 40;
    FixedMesh mesh(L"plain.fmt", manager);
    mesh.Load(noGroups.Write(), device);
    EXPECT_TRUE(mesh.PointGroups().empty());
    // System memory, asked for before loading, puts the buffers there.
    FixedMesh system(L"system.fmt", manager);
    system.SetSystemMemory(true);
    system.Load(noGroups.Write(), device);
    EXPECT_EQ(system.WholeMesh().buffer->GetPool(), Platform::Pool::SystemMemory);
    EXPECT_EQ(system.VertexStream().buffer->GetUsage(), 0u);
}

// Where a message may carry details after its fixed text, rfind(text, 0) == 0 tests that it begins
// with that text.
TEST(FixedMeshFiles, BadFilesAreRefused)
{
    MeshTests::Materials materials;
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    EXPECT_EQ(ErrorOf({2, 0, 0}, device), L"File is too small");
    EXPECT_EQ(ErrorOf({}, device), L"File is too small");
    // A first byte of 1 selects version 1, whose header takes 52 bytes: 28 of counts and sizes and
    // 24 for the six box floats. This file is one byte short of it.
    EXPECT_EQ(ErrorOf(std::vector<std::uint8_t>(51, 1), device), L"File is too small");
    auto wrong = ThreeSections(2).Write();
    wrong[0] = 3;
    EXPECT_EQ(ErrorOf(wrong, device), L"Expected version 2 but found 3");

    for (std::uint8_t version : {2, 1})
    {
        const auto full = ThreeSections(version).Write();
        EXPECT_EQ(ErrorOf(full, device), L"(loaded)");
        // Tries each shorter length, from no bytes to one less than the whole, so the loader has
        // to notice the end of the data wherever it falls, even at the last light's final byte.
        for (std::size_t size = 0; size < full.size(); ++size)
            EXPECT_NE(ErrorOf({full.begin(), full.begin() + std::ptrdiff_t(size)}, device), L"(loaded)")
                << "version " << int(version) << " cut at " << size;
    }

    // A string offset outside the table (the first section's name offset is at byte 39).
    auto outside = ThreeSections(2).Write();
    // The offset goes from 0 to 240, while the table of this file holds 54 characters.
    outside[39] = 0xF0;
    EXPECT_EQ(ErrorOf(outside, device).rfind(L"String offset outside the string table", 0), 0u);
    // Fewer materials than sections in version 1.
    FixedMeshFile fewer = ThreeSections(1);
    fewer.materials.pop_back();
    EXPECT_EQ(ErrorOf(fewer.Write(), device).rfind(L"Fewer materials than sections", 0), 0u);
    // An index past the vertices, sections out of order, groups wanting more points than there are.
    FixedMeshFile few = ThreeSections(2);
    few.vertices = 4;
    auto badIndex = few.Write();
    // The header takes 39 bytes, the sections 3 * 12 and the groups 2 * 6, so the first index is
    // at byte 87. Its low byte becomes 9 where only 0 to 3 are vertices.
    badIndex[39 + 3 * 12 + 2 * 6] = 9;
    EXPECT_EQ(ErrorOf(badIndex, device).rfind(L"Index out of range", 0), 0u);
    FixedMeshFile disorder = ThreeSections(2);
    // Sail now begins at triangle 1, before deck's 2. A section reaches up to the next one's first
    // triangle, so a falling order leaves deck no valid length.
    disorder.sections[2].firstTriangle = 1;
    EXPECT_NE(ErrorOf(disorder.Write(), device), L"(loaded)");
    FixedMeshFile greedy = ThreeSections(2);
    // Mast and bow need 3 points together, one more than the header now admits.
    greedy.pointCountOverride = 2;
    EXPECT_EQ(ErrorOf(greedy.Write(), device).rfind(L"Point groups need more points", 0), 0u);
}

TEST(MeshDeviceLife, FixedAndRawMeshesFollowTheDevice)
{
    MeshTests::Materials materials;
    MeshTests::Files files;
    files.Add(L"ship.fmt", ThreeSections(2).Write());
    MeshFiles::RawMeshFile raw;
    raw.segments = {{L"body", 0}, {L"head", 1}};
    files.Add(L"hero.amd", raw.Write());
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    Resource::DeviceResourceManager manager;

    // Asked for before the device exists: empty shells until it is created.
    auto mesh = GetFixedMesh(files.Path(L"ship.fmt"), manager);
    auto rawMesh = Animation::GetAnimatedMeshRawData(files.Path(L"hero.amd"), manager);
    EXPECT_TRUE(mesh->Sections().empty());
    EXPECT_EQ(rawMesh->Data(), nullptr);
    EXPECT_EQ(GetFixedMesh(files.Path(L"ship.fmt"), manager).Get(), mesh.Get());

    // Flattens the mesh into strings so that its state before and after an event compares in one
    // step. This ship gives hull:0+15, sail:15+3, mast/2, bow/1 and lights 2, the five entries
    // expected below.
    const auto snapshot = [&] {
        std::vector<std::wstring> names;
        for (const auto& s : mesh->Sections())
            names.push_back(s.name + L":" + std::to_wstring(s.section.startIndex) + L"+" + std::to_wstring(s.section.indexCount));
        for (const auto& g : mesh->PointGroups())
            names.push_back(std::wstring(g.name.begin(), g.name.end()) + L"/" + std::to_wstring(g.points.size()));
        names.push_back(L"lights " + std::to_wstring(mesh->Lights().size()));
        return names;
    };
    manager.OnDeviceCreated(device);
    const auto first = snapshot();
    EXPECT_EQ(first.size(), 5u);
    ASSERT_NE(rawMesh->Data(), nullptr);
    EXPECT_EQ(rawMesh->Data()->Segments().size(), 2u);
    // The first reset comes without a loss before it, the second after one, and the sequence ends
    // on a loss: the contents must not depend on the order.
    manager.OnDeviceReset(device);
    manager.OnDeviceLost();
    manager.OnDeviceReset(device);
    manager.OnDeviceLost();
    EXPECT_EQ(snapshot(), first) << "reset and lost keep everything";
    // Destruction empties the objects but leaves the handles usable; the next creation fills those
    // same objects from the files again.
    manager.OnDeviceDestroyed();
    EXPECT_TRUE(mesh->Sections().empty());
    EXPECT_FALSE(mesh->WholeMesh().buffer);
    EXPECT_EQ(mesh->VertexStream().vertexCount, 0u);
    EXPECT_EQ(rawMesh->Data(), nullptr);
    manager.OnDeviceCreated(device);
    EXPECT_EQ(snapshot(), first);
    ASSERT_NE(rawMesh->Data(), nullptr);
    EXPECT_TRUE(rawMesh->Data()->Indices());

    // Asked for while the device exists: read at once. Unknown events answer false.
    files.Add(L"other.amd", raw.Write());
    auto other = Animation::GetAnimatedMeshRawData(files.Path(L"other.amd"), manager);
    EXPECT_NE(other->Data(), nullptr);
    EXPECT_FALSE(Animation::AnimatedMeshRawDataResource::OnDeviceEvent(Resource::DeviceEvent(4), *other.Get(), &device));
    EXPECT_FALSE(FixedMesh::OnDeviceEvent(Resource::DeviceEvent(9), *mesh.Get(), &device));
    EXPECT_NE(other->Data(), nullptr);

    // A file that is not there is refused when asked for, unless a replacement names another.
    EXPECT_THROW(Animation::GetAnimatedMeshRawData(files.Path(L"none.amd"), manager), File::FileNotFound);
    // The table is reached through free functions, not through this manager, so it is switched off
    // again below. The old name has no file of its own, and asking for it must give the very
    // object already loaded as other.amd.
    Resource::SetReplacementTableActive(true);
    Resource::SetReplacedName(files.Path(L"old.amd"), files.Path(L"other.amd"));
    EXPECT_EQ(Animation::GetAnimatedMeshRawData(files.Path(L"old.amd"), manager).Get(), other.Get());
    Resource::SetReplacedName(files.Path(L"old.amd"), L"");
    Resource::SetReplacementTableActive(false);
    // The handles let go before the collection, which would otherwise find the resources still in
    // use.
    mesh.Release();
    rawMesh.Release();
    other.Release();
    manager.CollectGarbage(0);
    manager.OnDeviceDestroyed();
}

TEST(MeshLights, PlacedByTheWorldMatrix)
{
    // Rotation by 90 degrees about z, then (100, 0, 0).
    const Matrix4 world{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    MeshLight spot;
    spot.kind = 0;
    spot.colour = 0x00FF8000;
    spot.position = {1, 2, 3};
    spot.direction = {1, 0, 0};
    spot.range = 40;
    spot.innerAngle = 0.25f;
    spot.outerAngle = 0.5f;
    spot.shadow = 1;
    const PlacedMeshLight placed = PlaceMeshLight(spot, world);
    EXPECT_TRUE(placed.spot);
    // Vectors are rows multiplied by the matrix: x = 1 * 0 + 2 * -1 + 100 = 98 and y = 1 * 1 + 2 *
    // 0 + 0 = 1. The direction leaves out the fourth row, which holds the move.
    EXPECT_EQ(placed.position, (Vector3{98, 1, 3}));
    EXPECT_EQ(placed.direction, (Vector3{0, 1, 0})) << "turned, not moved";
    // Red is the third byte from the bottom and blue the lowest, each divided by 255: 0xFF gives
    // 1, 0x80 gives 128 / 255 and 0x00 gives 0.
    EXPECT_NEAR(placed.colour[0], 1.0f, 1e-6f);
    EXPECT_NEAR(placed.colour[1], 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(placed.colour[2], 0.0f);
    EXPECT_TRUE(placed.shadow);
    MeshLight point = spot;
    // The angles of the spot are still set in this copy, so the kind alone decides.
    point.kind = 7;
    EXPECT_FALSE(PlaceMeshLight(point, world).spot);

    // The 45-byte record, little-endian.
    MeshFiles::Bytes bytes;
    // Two 32-bit values, nine floats and a byte make 8 + 36 + 1 = 45. The floats rise from 1 to 9
    // so that a swapped or skipped field shows up.
    bytes.U32(2);
    bytes.U32(0x123456);
    for (float f : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f})
        bytes.F32(f);
    bytes.U8(1);
    ASSERT_EQ(bytes.data.size(), MeshLight::kSize);
    const std::wstring name = L"light";
    ByteReader in(name, bytes.data);
    const MeshLight read = MeshLight::Read(in);
    EXPECT_EQ(read.kind, 2u);
    EXPECT_EQ(read.colour, 0x123456u);
    EXPECT_EQ(read.direction, (Vector3{4, 5, 6}));
    EXPECT_EQ(read.range, 7.0f);
    EXPECT_EQ(read.outerAngle, 9.0f);
    EXPECT_EQ(read.shadow, 1);
    EXPECT_EQ(in.Remaining(), 0u);
    // With 44 bytes left the record lacks its shadow byte, and the read must throw instead of
    // giving a partly filled light.
    bytes.data.pop_back();
    ByteReader shortIn(name, bytes.data);
    EXPECT_THROW(MeshLight::Read(shortIn), Resource::Exception);
}
