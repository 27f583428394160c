/*
 * Turns the text form of bone groups into bone indices and back, and builds a textured ribbon
 * behind a moving row of points. A group keeps its bone names beside the indices, so it can be
 * matched to another skeleton later. GroupPoints takes positions from a pose, while Build and Emit
 * expect points already in world space. The ribbon holds its rows in a ring in memory and copies
 * them, oldest first, into the vertex buffer; the index buffer is filled once, in Build. Until
 * Build has succeeded, Emit and Expire do nothing.
 */
#include "animation/mesh/bone_group.h"

#include "animation/mesh/skeleton_pose.h"
#include "renderer/d3d_error.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace Animation
{
    using Renderer::Vector3;

    // Values are split at white space, so "hand true wrist palm" gives the name hand, the flag
    // true and two bones. The flag must be spelled true or false. A bone listed twice is kept
    // twice, and bones and boneNames match by position here.
    BoneGroup ReadBoneGroup(const std::wstring& value, const AnimatedSkeleton* skeleton, const std::wstring& objectPath)
    {
        std::wistringstream in(value);
        std::wstring name;
        BoneGroup group;
        if (!(in >> name) || !(in >> std::boolalpha >> group.flag))
            throw ::Resource::Exception(objectPath) << L"Couldn't read bone group";
        group.name = Utility::ToNarrowString(name);
        std::wstring bone;
        while (in >> bone)
        {
            if (!skeleton)
                throw ::Resource::Exception(objectPath) << L"Bone group " << name << L" of a fixed mesh lists bone " << bone;
            const std::string narrow = Utility::ToNarrowString(bone);
            // A name that is not found comes back as the bone count, hence the comparison with the
            // size rather than with -1.
            const int index = GetBoneIndex(*skeleton, narrow);
            if (index >= int(skeleton->Bones().size()))
                throw ::Resource::Exception(objectPath) << bone << L" does not exist";
            group.bones.push_back(index);
            group.boneNames.push_back(narrow);
        }
        return group;
    }

    void ResolveBoneGroup(BoneGroup& group, const AnimatedSkeleton& skeleton, const std::wstring& objectPath)
    {
        // boneNames is left whole, so a later call with another skeleton can still find a bone
        // skipped now. After a skip, bones and boneNames no longer match by position.
        group.bones.clear();
        for (const std::string& name : group.boneNames)
        {
            const int index = GetBoneIndex(skeleton, name);
            if (index >= int(skeleton.Bones().size()))
            {
                LOG_WARN(L"Bone group " << Utility::ToWideString(group.name) << L" of " << objectPath << L" leaves out bone "
                                        << Utility::ToWideString(name) << L", which its skeleton " << skeleton.Path() << L" does not have");
                continue;
            }
            group.bones.push_back(index);
        }
    }

    // Names are looked up from the indices, not taken from boneNames, so a bone that
    // ResolveBoneGroup left out is not written. Without a skeleton a line holds just the name and
    // flag. The space left before the closing quote does no harm, as ReadBoneGroup skips white
    // space.
    std::wstring WriteBoneGroups(const std::vector<BoneGroup>& groups, const AnimatedSkeleton* skeleton)
    {
        if (groups.empty())
            return {};
        std::wstring out = L"BoneGroups\r\n{\r\n";
        for (const BoneGroup& group : groups)
        {
            if (group.name.empty())
                continue;
            out += L"\tbone_group = \"" + Utility::ToWideString(group.name) + L" " + (group.flag ? L"true" : L"false") + L" ";
            for (const int bone : group.bones)
                if (skeleton && bone >= 0 && std::size_t(bone) < skeleton->Bones().size())
                    out += Utility::ToWideString(skeleton->Bones()[std::size_t(bone)].name) + L" ";
            out += L"\"\r\n";
        }
        return out + L"}\r\n";
    }

    void CheckBoneGroupSource(bool hasClientAnimationController, bool hasFixedMesh, const std::wstring& objectPath)
    {
        // Equal flags mean both sources or neither, and both cases are refused.
        if (hasClientAnimationController == hasFixedMesh)
            throw ::Resource::Exception(objectPath) << L"Bone Group component needs client animation controller component xor fixed mesh component";
    }

    void GroupPoints(const BoneGroup& group, const SkeletonPose& pose, std::vector<Vector3>& points)
    {
        points.clear();
        for (const int bone : group.bones)
        {
            const Renderer::Matrix4 m = pose.GetBoneTransform(bone);
            points.push_back({m[12], m[13], m[14]});
        }
    }

    std::vector<Vector3> GroupPoints(const BoneGroup& group, const SkeletonPose& pose)
    {
        std::vector<Vector3> points;
        GroupPoints(group, pose, points);
        return points;
    }

    TrailRibbon::TrailRibbon()
    {
        m_texture.sampler.filter = 2;
        m_texture.sampler.addressU = 3;  // clamp
        m_texture.sampler.addressV = 3;
    }

    TrailRibbon::~TrailRibbon() { Release(); }

    namespace
    {
        [[noreturn]] void LockFailed(Platform::HResult result)
        {
            throw std::runtime_error("Failed to lock buffer " + Renderer::DescribeHResult(result));
        }
    }

    bool TrailRibbon::Build(const std::vector<Vector3>& points, float lifetime, double sceneTime, Platform::GraphicsDevice& device,
                            ::Resource::Handle<::Resource::TextureResource> texture)
    {
        // The earlier ribbon goes before the checks, so a return of false leaves nothing built
        // rather than the old ribbon.
        Release();
        // The lifetime test is negated so that NaN fails it too; neither NaN nor a negative number
        // could be converted to a row count below.
        if (points.size() < 2 || !(lifetime >= 0.0f) || lifetime > 1000.0f)
            return false;
        // Ten rows a second matches kRowSeconds, so the two must change together. A lifetime of
        // 1.5 gives 15 + 4 = 19 rows, and a lifetime of 0 still gives 4.
        const std::uint32_t rows = std::uint32_t(lifetime * 10.0f) + 4;
        const std::uint32_t n = std::uint32_t(points.size());
        // 16-bit indices: the ring must stay addressable.
        if (std::uint64_t(rows) * n > 65535)
            return false;

        // First the running distance from point 0, then a division by the total: points at 0, 1
        // and 4 on a line give 0, 0.25 and 1.
        m_along.assign(n, 0.0f);
        float total = 0.0f;
        for (std::uint32_t i = 1; i < n; ++i)
        {
            const float dx = points[i][0] - points[i - 1][0], dy = points[i][1] - points[i - 1][1], dz = points[i][2] - points[i - 1][2];
            total += std::sqrt(dx * dx + dy * dy + dz * dz);
            m_along[i] = total;
        }
        // All points at one place: every position along the group is 0.
        for (float& along : m_along)
            along = total > 0.0f ? along / total : 0.0f;

        // Two triangles fill each cell between neighbouring rows and points: 19 rows of 3 points
        // need 18 x 2 x 6 = 216 indices of 2 bytes.
        const std::uint32_t indexCount = (rows - 1) * (n - 1) * 6;
        std::shared_ptr<Platform::IndexBuffer> indices;
        Platform::HResult result = device.CreateIndexBuffer(indexCount * 2, Platform::kUsageWriteOnly, Platform::PixelFormat::Index16,
                                                            Platform::Pool::Default, indices);
        if (result < 0)
            throw std::runtime_error("Failed to create trail buffer " + Renderer::DescribeHResult(result));
        void* data = nullptr;
        if ((result = indices->Lock(0, indexCount * 2, &data, 0)) < 0)
            LockFailed(result);
        auto* out = static_cast<std::uint8_t*>(data);
        for (std::uint32_t r = 0; r + 1 < rows; ++r)
            for (std::uint32_t c = 0; c + 1 < n; ++c)
            {
                // b is the same point as a, one row on. With 3 points the first cell has a = 0 and
                // b = 3, giving triangles 0, 3, 1 and 3, 4, 1. The indices name places in the
                // uploaded buffer, not in the ring, so they stay right when the head moves.
                const std::uint16_t a = std::uint16_t(r * n + c), b = std::uint16_t((r + 1) * n + c);
                for (const std::uint16_t index : {a, b, std::uint16_t(a + 1), b, std::uint16_t(b + 1), std::uint16_t(a + 1)})
                {
                    std::memcpy(out, &index, 2);
                    out += 2;
                }
            }
        indices->Unlock();

        std::shared_ptr<Platform::VertexBuffer> vertices;
        result = device.CreateVertexBuffer(rows * n * std::uint32_t(sizeof(TrailVertex)), Platform::kUsageWriteOnly | Platform::kUsageDynamic, 0,
                                           Platform::Pool::Default, vertices);
        if (result < 0)
            throw std::runtime_error("Failed to create trail buffer " + Renderer::DescribeHResult(result));

        m_rows = rows;
        m_points = n;
        m_wrapped = false;
        m_vertices.assign(std::size_t(rows) * n, TrailVertex{});
        m_indexRange.buffer = std::move(indices);
        m_indexRange.startIndex = 0;
        m_indexRange.indexCount = 0;
        m_indexRange.primitiveCount = 0;
        m_vertexStream.buffer = std::move(vertices);
        m_vertexStream.vertexCount = rows * n;
        m_lifetime.value = lifetime;
        // Two rows are the least that make a band. Both start at the same points, so the ribbon
        // has no length until Emit rewrites the head row.
        WriteRow(0, points, sceneTime);
        WriteRow(1, points, sceneTime);
        m_head = 1;
        m_headStart = sceneTime;
        Upload();
        m_texture.texture = std::move(texture);

        // Made last because Built() goes by it: if a lock fails above, the ribbon does not count
        // as built. It keeps pointers to members of this object.
        m_drawCall = std::make_unique<Renderer::DrawCalls::TrailDrawCall>();
        m_drawCall->indexBuffer.object = &m_indexRange;
        m_drawCall->vertexBuffer.object = &m_vertexStream;
        m_drawCall->fadeTime.object = &m_lifetime;
        m_drawCall->objectColour.object = &m_colour;
        m_drawCall->basicTextureMap.object = &m_texture;
        return true;
    }

    void TrailRibbon::WriteRow(std::uint32_t row, const std::vector<Vector3>& points, double time)
    {
        for (std::uint32_t c = 0; c < m_points; ++c)
            m_vertices[std::size_t(row) * m_points + c] = {points[c][0], points[c][1], points[c][2], m_along[c], 0.0f, float(time)};
    }

    void TrailRibbon::Emit(const std::vector<Vector3>& points, double sceneTime)
    {
        if (!Built() || points.size() != m_points)
            return;
        // Between row starts the head row is overwritten at each call, which keeps the ribbon's
        // end on the current points. The new start is sceneTime itself, so a long frame adds one
        // row, not several.
        if (sceneTime >= m_headStart + kRowSeconds)
        {
            if (++m_head == m_rows)
            {
                m_head = 0;
                m_wrapped = true;
            }
            m_headStart = sceneTime;
        }
        WriteRow(m_head, points, sceneTime);
        Upload();
    }

    bool TrailRibbon::Expire(double sceneTime)
    {
        // Time runs from the start of the head row, not from its last write: a head started at
        // 12.0 with a lifetime of 1.5 is released at 13.5.
        if (!Built() || sceneTime < m_headStart + double(m_lifetime.value))
            return false;
        Release();
        return true;
    }

    void TrailRibbon::Upload()
    {
        // Counts the bands between rows, one fewer than the rows copied: before wrapping, head 1
        // means 2 rows and 1 band; a wrapped ring of 19 rows has 18 bands.
        const std::uint32_t used = m_wrapped ? m_rows - 1 : m_head;
        const std::size_t rowBytes = std::size_t(m_points) * sizeof(TrailVertex);
        void* data = nullptr;
        // Discarding gives up the buffer's old contents, so all rows in use are copied again, not
        // just the head.
        const Platform::HResult result =
            m_vertexStream.buffer->Lock(0, std::uint32_t(rowBytes * (used + 1)), &data, Platform::kLockDiscard);
        if (result < 0)
            LockFailed(result);
        auto* out = static_cast<std::uint8_t*>(data);
        const auto copyRows = [&](std::uint32_t first, std::uint32_t last) {
            if (last < first)
                return;
            const std::size_t bytes = rowBytes * (last - first + 1);
            std::memcpy(out, &m_vertices[std::size_t(first) * m_points], bytes);
            out += bytes;
        };
        // The row after the head is the oldest. With 19 rows and the head at 4, rows 5 to 18 go
        // first, then 0 to 4; with the head at 18 the first range is empty and is skipped.
        if (m_wrapped)
            copyRows(m_head + 1, m_rows - 1);
        copyRows(0, m_head);
        m_indexRange.indexCount = (m_points - 1) * used * 6;
        m_indexRange.primitiveCount = (m_points - 1) * used * 2;
        m_vertexStream.buffer->Unlock();
    }

    void TrailRibbon::Release()
    {
        // The draw call goes first because it points to the members emptied after it. The row
        // counters and m_vertices keep their values until Build sets them again.
        m_drawCall.reset();
        m_indexRange.buffer.reset();
        m_indexRange.indexCount = 0;
        m_indexRange.startIndex = 0;
        m_indexRange.primitiveCount = 0;
        m_vertexStream.buffer.reset();
        m_vertexStream.vertexCount = 0;
        m_texture.texture.Release();
    }
}
