/*
 * Checks bone groups, which name bones of a skeleton, and the trail ribbons drawn from a group's
 * points. The first test follows a group from its text to bone indices, back to text and on to
 * positions in a pose. The second drives a ribbon through its life in order: Build, repeated Emit
 * until its rows wrap, then Expire. A null device stands behind the buffers, so the test can read
 * the vertices directly.
 */
#include "animation/mesh/bone_group.h"
#include "animation/mesh/skeleton_pose.h"
#include "mesh_file_writers.h"
#include "platform/device/null_device.h"
#include "resource/exception.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Animation;

namespace
{
    std::unique_ptr<AnimatedSkeleton> TwoBones()
    {
        // Static so that it outlives the skeletons returned to the tests.
        static Resource::Manager manager;
        MeshFiles::Skeleton s;
        // The tip is a child of the hand, so its place in the model is (1, 0, 0) plus (0, 3, 0),
        // which is (1, 3, 0).
        s.bones = {{"hand", 255, 1, Renderer::Translation(1, 0, 0)}, {"tip", 255, 255, Renderer::Translation(0, 3, 0)}};
        return std::make_unique<AnimatedSkeleton>(L"arm.sk", manager, s.Write());
    }

    std::wstring ErrorOf(const std::wstring& value, const AnimatedSkeleton* skeleton)
    {
        try
        {
            ReadBoneGroup(value, skeleton, L"sword.ao");
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Name(), L"sword.ao");
            return error.Message();
        }
        // Returned when nothing was thrown; the brackets keep it distinct from the messages the
        // tests expect.
        return L"(read)";
    }

    // The times of the rows as the vertex buffer holds them, one per row (its first point).
    std::vector<float> RowTimes(const TrailRibbon& ribbon, std::size_t points)
    {
        std::vector<float> times;
        const std::uint8_t* data = ribbon.VertexStream().buffer->Data();
        // Before the first wrap only the rows up to the head have been filled, so the ones after
        // it must not be read.
        const std::uint32_t rows = ribbon.Wrapped() ? ribbon.RowCount() : ribbon.HeadRow() + 1;
        for (std::uint32_t r = 0; r < rows; ++r)
        {
            TrailVertex v;
            std::memcpy(&v, data + (r * points) * sizeof(TrailVertex), sizeof v);
            times.push_back(v.time);
        }
        return times;
    }
}

TEST(BoneGroups, ValuesNameBonesOfTheSkeleton)
{
    const auto skeleton = TwoBones();
    const BoneGroup group = ReadBoneGroup(L"blade true tip hand", skeleton.get(), L"sword.ao");
    EXPECT_EQ(group.name, "blade");
    EXPECT_TRUE(group.flag);
    // Indices follow the order in the text and not that of the skeleton: tip is 1, hand is 0.
    EXPECT_EQ(group.bones, (std::vector<int>{1, 0}));
    EXPECT_EQ(ErrorOf(L"", skeleton.get()), L"Couldn't read bone group");
    EXPECT_EQ(ErrorOf(L"blade maybe tip", skeleton.get()), L"Couldn't read bone group");
    // Bone names are matched with their case, so "Hand" does not find "hand".
    EXPECT_EQ(ErrorOf(L"blade false tip Hand", skeleton.get()), L"Hand does not exist");
    // A fixed mesh's groups list no bones.
    EXPECT_EQ(ReadBoneGroup(L"mast false", nullptr, L"ship.ao").bones.size(), 0u);
    EXPECT_NE(ErrorOf(L"mast false tip", nullptr), L"(read)");

    // A group without a name is left out of the written section, and a list with no groups writes
    // no section at all.
    const BoneGroup unnamed{"", {0}, true, {}};
    EXPECT_EQ(WriteBoneGroups({group, unnamed, {"grip", {}, false, {}}}, skeleton.get()),
              L"BoneGroups\r\n{\r\n\tbone_group = \"blade true tip hand \"\r\n\tbone_group = \"grip false \"\r\n}\r\n");
    EXPECT_EQ(WriteBoneGroups({}, skeleton.get()), L"");
    // What is written reads back to the same group.
    const BoneGroup back = ReadBoneGroup(L"blade true tip hand ", skeleton.get(), L"sword.ao");
    EXPECT_EQ(back.bones, group.bones);

    const std::wstring xorMessage = L"Bone Group component needs client animation controller component xor fixed mesh component";
    for (const bool both : {true, false})
    {
        try
        {
            // Passing the same value twice tests both and then neither; exactly one of the two
            // sources is required.
            CheckBoneGroupSource(both, both, L"sword.ao");
            ADD_FAILURE() << "accepted both or neither";
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Message(), xorMessage);
        }
    }
    EXPECT_NO_THROW(CheckBoneGroupSource(true, false, L"sword.ao"));
    EXPECT_NO_THROW(CheckBoneGroupSource(false, true, L"ship.ao"));

    // Points follow the pose: the tip's place in the model.
    SkeletonPose pose(*skeleton);
    pose.Update(0.0);
    EXPECT_EQ(GroupPoints(group, pose), (std::vector<Renderer::Vector3>{{1, 3, 0}, {1, 0, 0}}));
}

TEST(BoneGroupTrails, RowsStartEveryTenthOfASecondAndAreDrawnOldestFirst)
{
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    TrailRibbon ribbon;
    const std::vector<Renderer::Vector3> points{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}};
    ASSERT_TRUE(ribbon.Build(points, 0.25f, 8.0, device, {}));
    EXPECT_EQ(ribbon.RowCount(), 6u);
    EXPECT_EQ(ribbon.HeadRow(), 1u);
    // The segments are 3 and 4 long, so the middle point lies at 3/7 of the whole length.
    EXPECT_EQ(ribbon.Along(), (std::vector<float>{0.0f, 3.0f / 7.0f, 1.0f}));
    // Three points give two quads between neighbouring rows, at six indices each. One pair of rows
    // makes 12 indices; all six rows make five pairs and 60.
    EXPECT_EQ(ribbon.IndexRange().indexCount, 2u * 1u * 6u);
    ASSERT_NE(ribbon.DrawCall(), nullptr);
    EXPECT_EQ(ribbon.DrawCall()->indexBuffer.object, &ribbon.IndexRange());
    EXPECT_EQ(ribbon.Lifetime(), 0.25f);

    // Updates every 1/16 s: a new row only every other one.
    double t = 8.0;
    // Steps of 0.0625 s reach the tenth of a second at every second call, at 0.125 s. Four calls
    // therefore move the head from row 1 to 3. The step is exact in binary, so no rounding shifts
    // this.
    for (int step = 0; step < 4; ++step)
        ribbon.Emit(points, t += 0.0625);
    EXPECT_EQ(ribbon.HeadRow(), 3u);
    EXPECT_FALSE(ribbon.Wrapped());
    // Eight more calls start four rows: 4, 5, then 0 after the wrap, then 1.
    for (int step = 0; step < 8; ++step)
        ribbon.Emit(points, t += 0.0625);
    EXPECT_TRUE(ribbon.Wrapped());
    EXPECT_EQ(ribbon.HeadRow(), 1u);
    // Five quads of rows, and the rows in the buffer run from oldest to newest.
    EXPECT_EQ(ribbon.IndexRange().indexCount, 2u * 5u * 6u);
    EXPECT_EQ(ribbon.IndexRange().primitiveCount, 2u * 5u * 2u);
    const std::vector<float> times = RowTimes(ribbon, points.size());
    ASSERT_EQ(times.size(), 6u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_LT(times[i - 1], times[i]) << "row " << i;
    EXPECT_FLOAT_EQ(times.back(), float(t));

    // Stopped: the ribbon stays until the lifetime has passed since the newest row started.
    EXPECT_FALSE(ribbon.Expire(t + 0.2));
    // The last call started a row at t, so the lifetime of 0.25 s ends exactly here. Expire then
    // also releases the buffer.
    EXPECT_TRUE(ribbon.Expire(t + 0.25));
    EXPECT_FALSE(ribbon.Built());
    EXPECT_FALSE(ribbon.VertexStream().buffer);

    // A group of fewer than two points builds nothing.
    EXPECT_FALSE(ribbon.Build({{1, 2, 3}}, 0.25f, 0.0, device, {}));
    EXPECT_FALSE(ribbon.Built());
    // Emit on a ribbon that was not built must leave it unbuilt.
    ribbon.Emit({{1, 2, 3}}, 1.0);
    EXPECT_FALSE(ribbon.Built());
}
