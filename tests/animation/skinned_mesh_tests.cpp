/*
 * Exercises loading a skinned mesh description from text and turning its visible segments into
 * draw sections. Each test writes a small text file that points at one shared binary mesh of four
 * segments, loads it, and then checks the result, the error message or the sections. The fixture
 * owns the files, the null device and both resource managers, and its constructor must have run
 * before a description can refer to the mesh.
 */
#include "animation/mesh/skinned_mesh_data.h"
#include "mesh_file_writers.h"
#include "mesh_test_support.h"
#include "platform/device/null_device.h"
#include "resource/exception.h"

#include <gtest/gtest.h>

using namespace Animation;

namespace
{
    class SkinnedMeshTest : public testing::Test
    {
    protected:
        SkinnedMeshTest()
        {
            MeshFiles::RawMeshFile raw;
            raw.triangles = 6;
            raw.vertices = 4;
            // The numbers are first triangles, and each segment runs up to the next one's start.
            // Legs start at triangle 3 and end before 5, which gives first index 9 and 6 indices;
            // feet take the last of the 6 triangles, 15+3.
            raw.segments = {{L"head", 0}, {L"body", 1}, {L"legs", 3}, {L"feet", 5}};
            files.Add(L"hero.amd", raw.Write());
            devices.OnDeviceCreated(device);
        }
        ~SkinnedMeshTest() override
        {
            // Runs while all members are still alive: the manager is collected first, then the
            // device resources, and only then is the device reported as destroyed.
            manager.CollectGarbage(0);
            devices.CollectGarbage(0);
            devices.OnDeviceDestroyed();
        }

        // The trailing blank lets a test append the material part directly.
        std::wstring Mesh() const { return L"SkinnedMeshData \"" + files.Path(L"hero.amd") + L"\" "; }

        // Every call overwrites the same hero.smd. The object is constructed directly instead of
        // being requested from the manager, so several versions can be loaded in one test from the
        // same path.
        std::unique_ptr<SkinnedMeshData> Read(const std::wstring& text)
        {
            files.AddText(L"hero.smd", text);
            return std::make_unique<SkinnedMeshData>(files.Path(L"hero.smd"), manager, devices);
        }

        // Returns the message of the load failure, or "(loaded)" when nothing is thrown. The error
        // must name the description file, not the mesh it refers to. Other exception types pass
        // through and fail the test.
        std::wstring ErrorOf(const std::wstring& text)
        {
            try
            {
                Read(text);
            }
            catch (const Resource::Exception& error)
            {
                EXPECT_EQ(error.Name(), files.Path(L"hero.smd"));
                return error.Message();
            }
            return L"(loaded)";
        }

        // The sections as "start+count material" for the given visibility.
        std::vector<std::wstring> Sections(const std::wstring& text, std::vector<bool> visible)
        {
            // release() gives up the unique_ptr's ownership, so the handle alone is left to manage
            // the object.
            Resource::Handle<SkinnedMeshData> data(Read(text).release());
            SkinMeshInstance instance(data);
            // An empty vector means the instance keeps its default visibility, which is different
            // from passing four false values.
            if (!visible.empty())
                instance.SetVisibleSegments(visible);
            instance.BuildSections();
            std::vector<std::wstring> out;
            for (const MeshSectionEntry& entry : instance.Sections())
            {
                EXPECT_EQ(entry.section.primitiveCount, entry.section.indexCount / 3);
                EXPECT_EQ(entry.section.buffer, data->MeshData()->Data()->Indices());
                out.push_back(std::to_wstring(entry.section.startIndex) + L"+" + std::to_wstring(entry.section.indexCount) + L" " +
                              (entry.material ? entry.material->Path() : L"-"));
            }
            // Holds even when a test passes a shorter visibility set, because the instance resizes
            // it to the mesh's four segments.
            EXPECT_EQ(instance.VisibleSegments().size(), 4u);
            return out;
        }

        // Destruction runs from the bottom up: manager, devices, then device, so the device
        // outlives both managers.
        MeshTests::Materials materials;
        MeshTests::Files files;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager devices;
        Resource::Manager manager;
    };
}

TEST_F(SkinnedMeshTest, MaterialsPerSegmentInEachVersion)
{
    // Version 4 stores runs: a path followed by how many segments use it. Here 3 + 1 expands to
    // four entries, A.mat for 0 to 2 and B.mat for 3.
    const auto v4 = Read(L"version 4 " + Mesh() + L"Materials 2 \"A.mat\" 3 \"B.mat\" 1");
    EXPECT_EQ(v4->MaterialEntryCount(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(v4->MaterialOf(i).Get(), materials.Get(L"A.mat"));
    EXPECT_EQ(v4->MaterialOf(3).Get(), materials.Get(L"B.mat"));
    EXPECT_FALSE(v4->MaterialOf(4)) << "a segment past the list has no material";

    const auto v2 = Read(L"version 2 " + Mesh() + L"MaterialFile \"Art/my skin.mat\"");
    EXPECT_EQ(v2->MaterialEntryCount(), 1u);
    EXPECT_EQ(v2->MaterialOf(0)->Path(), L"Art/my skin.mat") << "quoted paths keep their blanks";

    // Version 3 lists one MaterialFile per entry, without a repeat count.
    const auto v3 = Read(L"version 3 " + Mesh() + L"Materials 2 MaterialFile \"\" MaterialFile \"C.mat\"");
    EXPECT_EQ(v3->MaterialEntryCount(), 2u);
    EXPECT_FALSE(v3->MaterialOf(0)) << "an empty path is no material";
    EXPECT_EQ(v3->MaterialOf(1).Get(), materials.Get(L"C.mat"));
    ASSERT_TRUE(v3->MeshData());
    EXPECT_EQ(FindSegment(L"legs", *v3), 2u);
    // An unknown name yields the segment count, 4, so callers must compare the result before using
    // it as an index.
    EXPECT_EQ(FindSegment(L"tail", *v3), 4u);
    EXPECT_EQ(GetSegment(*v3, 2).firstIndex, 9u);
    // An index past the end gives an empty segment instead of failing.
    EXPECT_EQ(GetSegment(*v3, 9).indexCount, 0u);
    EXPECT_EQ(GetBounds(*v3), (std::array<float, 6>{-1, -2, -3, 1, 2, 3}));
}

TEST_F(SkinnedMeshTest, BadFilesNameTheFault)
{
    const std::wstring m = Mesh();
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"verzion 2", L"Expected version"},
        {L"version 5 " + m, L"Wrong version. Expected 2, 3 or 4 but got 5"},
        {L"version 3 Mesh \"x\"", L"Expected SkinnedMeshData"},
        {L"version 3 SkinnedMeshData noquote", L"Failed to read mesh data file path"},
        {L"version 3 " + m + L"Material 1", L"Expected Materials"},
        {L"version 3 " + m + L"Materials lots", L"Failed to read material count"},
        {L"version 4 " + m + L"Materials 2049", L"Material count too high"},
        {L"version 3 " + m + L"Materials 2 MaterialFile \"A.mat\"", L"Expected MaterialFile"},
        // A count far beyond the file is refused at the first missing entry, nothing sized by it.
        {L"version 3 " + m + L"Materials 2000000000", L"Expected MaterialFile"},
        {L"version 4 " + m + L"Materials 1 \"A.mat\" many", L"Failed to read number of meshes that use material \"A.mat\""},
        {L"version 4 " + m + L"Materials 1 \"A.mat\" 65536", L"Number of meshes covered by material \"A.mat\" is too large"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(ErrorOf(text), message) << std::string(text.begin(), text.end());
    // 65535 is the largest accepted run, one below the refused case above. It also shows that a
    // run may cover more segments than the mesh's four.
    EXPECT_EQ(ErrorOf(L"version 4 " + m + L"Materials 1 \"A.mat\" 65535"), L"(loaded)");
}

TEST_F(SkinnedMeshTest, SectionsMergeRunsOfVisibleSegmentsOfOneMaterial)
{
    const std::wstring one = L"version 4 " + Mesh() + L"Materials 1 \"A.mat\" 4";
    // Segments: head 0+3, body 3+6, legs 9+6, feet 15+3.
    EXPECT_EQ(Sections(one, {}), (std::vector<std::wstring>{L"0+18 A.mat"}));
    // Hiding body leaves a gap in the indices, so head stays alone, while legs 9+6 and feet 15+3
    // touch and become 9+9.
    EXPECT_EQ(Sections(one, {true, false, true, true}), (std::vector<std::wstring>{L"0+3 A.mat", L"9+9 A.mat"}));
    EXPECT_EQ(Sections(one, {false, false, false, false}), (std::vector<std::wstring>{}));
    const std::wstring alternating = L"version 4 " + Mesh() + L"Materials 4 \"A.mat\" 1 \"B.mat\" 1 \"A.mat\" 1 \"B.mat\" 1";
    // Only neighbours merge: the two A.mat segments stay apart because B.mat lies between them,
    // which also keeps the segment order.
    EXPECT_EQ(Sections(alternating, {}), (std::vector<std::wstring>{L"0+3 A.mat", L"3+6 B.mat", L"9+6 A.mat", L"15+3 B.mat"}));
    // A visibility set of the wrong size is fitted to the segments, new ones visible.
    EXPECT_EQ(Sections(one, {false}), (std::vector<std::wstring>{L"3+15 A.mat"}));
}
