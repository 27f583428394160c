/*
 * Turns the bytes of a mesh file, in either of two layouts, into one index buffer, one vertex
 * buffer and the sections, point groups and lights that go with them. The first byte picks the
 * parser, and both parsers fill the same intermediate structure with names resolved and indices
 * checked. Only then are device buffers made, filled and shared among the sections. Members are
 * assigned at the very end, so a load that throws leaves the mesh as it was. The device event
 * handler loads again from the path on creation and drops the buffers on destruction.
 */
#include "renderer/fixed_mesh.h"

#include "renderer/byte_reader.h"
#include "renderer/d3d_error.h"
#include "renderer/device_resource_loader.h"
#include "utility/string_conversion.h"

#include <cstring>

namespace Renderer
{
    using namespace Platform;

    // Load sends its buffer work through an object of this type. The overload without that
    // parameter passes a default one, which forwards straight to the device or buffer.
    HResult MeshBufferCalls::CreateIndexBuffer(GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, PixelFormat format, Pool pool,
                                               std::shared_ptr<IndexBuffer>& out)
    {
        return device.CreateIndexBuffer(length, usage, format, pool, out);
    }

    HResult MeshBufferCalls::CreateVertexBuffer(GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, Pool pool,
                                                std::shared_ptr<VertexBuffer>& out)
    {
        // The zero is the vertex format code in Direct3D 9's argument order: the buffer is not
        // tied to a fixed-function format.
        return device.CreateVertexBuffer(length, usage, 0, pool, out);
    }

    // Offset 0 with size 0 locks the whole buffer, as in Direct3D 9, so callers need not pass the
    // length again.
    HResult MeshBufferCalls::Lock(Buffer& buffer, void** data) { return buffer.Lock(0, 0, data, 0); }
    HResult MeshBufferCalls::Unlock(Buffer& buffer) { return buffer.Unlock(); }

    namespace
    {
        const wchar_t* const kSourceFile = L"Mesh\\FixedMesh";
        constexpr std::size_t kVertexSize = 48;

        // The numbers a D3DError receives beside kSourceFile, one for each buffer call that can
        // fail. Load picks the set by file version. The constants below are initialised by
        // position, so the member order matters.
        struct CallLines
        {
            int createIndex, lockIndex, unlockIndex, createVertex, lockVertex, unlockVertex;
        };
        constexpr CallLines kVersion2Lines{113, 120, 126, 132, 139, 145};
        constexpr CallLines kVersion1Lines{325, 332, 338, 344, 351, 357};

        struct RawSection
        {
            std::wstring name;
            std::wstring material;
            // Counted in triangles, not indices; Load multiplies by 3 to get the start index. A
            // section runs up to the next one's first triangle, so no length is stored.
            std::uint32_t firstTriangle = 0;
        };

        struct RawGroup
        {
            std::uint8_t pointCount = 0;
            std::wstring name;
        };

        // Everything the file holds, checked, before any device object is made.
        struct ParsedMesh
        {
            int version = 2;
            std::uint32_t triangles = 0;
            std::uint32_t vertices = 0;
            // True for 4-byte indices, false for 2-byte ones. ReadVersion1 never sets it, so that
            // layout has 2-byte indices whatever its vertex count.
            bool wideIndices = false;
            std::array<float, 6> box{};
            // These two spans are views into the caller's bytes, not copies, so those bytes must
            // stay alive until Load has filled the buffers.
            std::span<const std::uint8_t> indexData;
            std::span<const std::uint8_t> vertexData;
            std::vector<RawSection> sections;
            std::vector<RawGroup> groups;
            std::vector<Vector3> points;
            std::vector<MeshLight> lights;
        };

        std::wstring Utf16Block(std::span<const std::uint8_t> bytes) { return Utility::FromUtf16LE(bytes.data(), bytes.size()); }

        void ReadBox(ByteReader& in, std::array<float, 6>& box)
        {
            for (float& f : box)
                f = in.F32();
        }

        void ReadPointsAndLights(ByteReader& in, ParsedMesh& mesh, std::uint32_t pointCount, std::uint32_t lightCount)
        {
            // Points are in the file only when there are groups to own them. Without groups the
            // header's point count is ignored and the lights follow at once.
            if (!mesh.groups.empty())
            {
                // Each point is three 4-byte floats. The product is taken in 64 bits and checked
                // before the vector is sized.
                if (std::uint64_t(pointCount) * 12 > in.Remaining())
                    throw in.Fail(L"File is truncated");
                mesh.points.resize(pointCount);
                // A braced list is evaluated left to right, which guarantees x, y, z in file
                // order; a function call's arguments would not.
                for (Vector3& p : mesh.points)
                    p = {in.F32(), in.F32(), in.F32()};
                std::uint64_t used = 0;
                for (const RawGroup& group : mesh.groups)
                    used += group.pointCount;
                // Load later hands out points to the groups by running count, so this check keeps
                // its iterators inside the vector. Spare points are accepted and belong to no
                // group.
                if (used > pointCount)
                    throw in.Fail(L"Point groups need more points than the file holds");
            }
            if (std::uint64_t(lightCount) * MeshLight::kSize > in.Remaining())
                throw in.Fail(L"File is truncated");
            for (std::uint32_t i = 0; i < lightCount; ++i)
                mesh.lights.push_back(MeshLight::Read(in));
        }

        void ReadIndicesAndVertices(ByteReader& in, ParsedMesh& mesh)
        {
            // Remembered so that a bad index can be located after both blocks have been consumed.
            const std::size_t at = in.Offset();
            mesh.indexData = in.Take(std::uint64_t(mesh.triangles) * 3 * (mesh.wideIndices ? 4 : 2));
            mesh.vertexData = in.Take(std::uint64_t(mesh.vertices) * kVertexSize);
            // An index past the vertices would make the device read outside the vertex buffer.
            const std::size_t count = std::size_t(mesh.triangles) * 3;
            const std::uint8_t* p = mesh.indexData.data();
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::uint32_t index = mesh.wideIndices
                                                ? std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 | std::uint32_t(p[4 * i + 2]) << 16 |
                                                      std::uint32_t(p[4 * i + 3]) << 24
                                                : std::uint32_t(p[2 * i] | p[2 * i + 1] << 8);
                // With zero vertices every index fails here, so a mesh that has triangles also has
                // vertices.
                if (index >= mesh.vertices)
                {
                    // Puts the reader back on the offending index before the failure is raised.
                    // For 2-byte indices, the one at i = 5 lies at the block start plus 10.
                    in.Seek(at + i * (mesh.wideIndices ? 4 : 2));
                    throw in.Fail(L"Index out of range");
                }
            }
        }

        void CheckSectionOrder(ByteReader& in, const ParsedMesh& mesh)
        {
            std::uint32_t previous = 0;
            for (const RawSection& section : mesh.sections)
            {
                // Equal starts are allowed and give an empty section, as does a start equal to the
                // triangle count. A decreasing start would make the unsigned index count in Load
                // wrap around.
                if (section.firstTriangle < previous || section.firstTriangle > mesh.triangles)
                    throw in.Fail(L"Sections are out of order or beyond the triangles");
                previous = section.firstTriangle;
            }
        }

        // Layout: a 39-byte header, section records, group records, indices, vertices, points,
        // lights, and last the string table. Names can be resolved only at the end, so the
        // records' offsets are kept until then.
        ParsedMesh ReadVersion2(ByteReader& in)
        {
            ParsedMesh mesh;
            // Steps over the version byte, which Load has already examined without moving the
            // reader.
            in.U8();
            mesh.triangles = in.U32();
            mesh.vertices = in.U32();
            const std::uint16_t sectionCount = in.U16();
            const std::uint8_t groupCount = in.U8();
            const std::uint16_t pointCount = in.U16();
            const std::uint8_t lightCount = in.U8();
            ReadBox(in, mesh.box);
            // The width follows from the vertex count, not from a flag: 65535 vertices mean 2-byte
            // indices, 65536 mean 4-byte ones. Must be set before the indices are read.
            mesh.wideIndices = mesh.vertices >= 65536;

            struct Offsets
            {
                std::uint32_t name, material;
            };
            std::vector<Offsets> sectionOffsets;
            // A section record is three 32-bit values: name offset, material offset and first
            // triangle.
            if (std::uint64_t(sectionCount) * 12 > in.Remaining())
                throw in.Fail(L"File is truncated");
            for (std::uint16_t i = 0; i < sectionCount; ++i)
            {
                sectionOffsets.push_back({in.U32(), in.U32()});
                mesh.sections.push_back({L"", L"", in.U32()});
            }
            std::vector<std::uint32_t> groupOffsets;
            for (std::uint8_t i = 0; i < groupCount; ++i)
            {
                // Read only to step past it; the point count is the second byte of the record.
                in.U8();
                mesh.groups.push_back({in.U8(), L""});
                groupOffsets.push_back(in.U32());
            }
            ReadIndicesAndVertices(in, mesh);
            ReadPointsAndLights(in, mesh, pointCount, lightCount);

            const std::uint32_t characters = in.U32();
            const auto table = in.Take(std::uint64_t(characters) * 2);
            // Offsets count 16-bit characters, not bytes: offset 5 starts at byte 10. The string
            // ends before its zero character, and one that reaches the end of the table without a
            // zero is an error.
            const auto text = [&](std::uint32_t offset) {
                if (offset >= characters)
                    throw in.Fail(L"String offset outside the string table");
                std::uint32_t end = offset;
                while (end < characters && (table[2 * end] | table[2 * end + 1]) != 0)
                    ++end;
                if (end == characters)
                    throw in.Fail(L"String in the string table is not terminated");
                return Utf16Block(table.subspan(2 * std::size_t(offset), 2 * std::size_t(end - offset)));
            };
            for (std::size_t i = 0; i < mesh.sections.size(); ++i)
            {
                mesh.sections[i].name = text(sectionOffsets[i].name);
                mesh.sections[i].material = text(sectionOffsets[i].material);
            }
            for (std::size_t i = 0; i < mesh.groups.size(); ++i)
                mesh.groups[i].name = text(groupOffsets[i]);
            CheckSectionOrder(in, mesh);
            return mesh;
        }

        // Names laid one after the other by their byte lengths.
        std::vector<std::wstring> SplitNames(ByteReader& in, const std::vector<std::uint32_t>& lengths, std::uint32_t blockSize)
        {
            const auto block = in.Take(blockSize);
            std::vector<std::wstring> names;
            std::uint64_t at = 0;
            for (const std::uint32_t length : lengths)
            {
                // Lengths are in bytes and must be even, since a character takes two. Lengths 6
                // and 4 in a 10-byte block give names of 3 and 2 characters. Bytes left over in
                // the block are skipped, as the whole block is already taken.
                if (length % 2 != 0 || at + length > blockSize)
                    throw in.Fail(L"Name lengths do not fit their block");
                names.push_back(Utf16Block(block.subspan(std::size_t(at), length)));
                at += length;
            }
            return names;
        }

        // Layout: a 52-byte header, then material, section and group names, each as a run of
        // lengths followed by a block of text. Indices, vertices, points and lights come after, as
        // in version 2.
        ParsedMesh ReadVersion1(ByteReader& in)
        {
            ParsedMesh mesh;
            mesh.version = 1;
            in.U8();
            mesh.triangles = in.U32();
            mesh.vertices = in.U32();
            const std::uint8_t materialCount = in.U8();
            const std::uint32_t materialBytes = in.U32();
            const std::uint16_t sectionCount = in.U16();
            const std::uint32_t sectionBytes = in.U32();
            const std::uint8_t groupCount = in.U8();
            const std::uint32_t groupBytes = in.U32();
            const std::uint16_t pointCount = in.U16();
            const std::uint8_t lightCount = in.U8();
            ReadBox(in, mesh.box);
            // Materials belong to sections by position, so this keeps the lookup by section index
            // below within the vector. Extra materials are read and dropped.
            if (materialCount < sectionCount)
                throw in.Fail(L"Fewer materials than sections");

            std::vector<std::wstring> materials;
            // With no materials neither lengths nor a text block are read, and the header's byte
            // count for them goes unused. The section and group blocks are taken even when their
            // counts are zero.
            if (materialCount != 0)
            {
                std::vector<std::uint32_t> lengths(materialCount);
                for (std::uint32_t& length : lengths)
                    length = in.U32();
                materials = SplitNames(in, lengths, materialBytes);
            }
            if (std::uint64_t(sectionCount) * 8 > in.Remaining())
                throw in.Fail(L"File is truncated");
            std::vector<std::uint32_t> sectionLengths;
            for (std::uint16_t i = 0; i < sectionCount; ++i)
            {
                sectionLengths.push_back(in.U32());
                mesh.sections.push_back({L"", L"", in.U32()});
            }
            const auto sectionNames = SplitNames(in, sectionLengths, sectionBytes);
            std::vector<std::uint32_t> groupLengths;
            for (std::uint8_t i = 0; i < groupCount; ++i)
            {
                in.U8();
                mesh.groups.push_back({in.U8(), L""});
                groupLengths.push_back(in.U32());
            }
            const auto groupNames = SplitNames(in, groupLengths, groupBytes);
            ReadIndicesAndVertices(in, mesh);
            ReadPointsAndLights(in, mesh, pointCount, lightCount);
            for (std::size_t i = 0; i < mesh.sections.size(); ++i)
            {
                mesh.sections[i].name = sectionNames[i];
                mesh.sections[i].material = materials[i];
            }
            for (std::size_t i = 0; i < mesh.groups.size(); ++i)
                mesh.groups[i].name = groupNames[i];
            CheckSectionOrder(in, mesh);
            return mesh;
        }
    }

    // Makes no buffers; the mesh stays empty until one of the Load overloads runs.
    FixedMesh::FixedMesh(const std::wstring& path, ::Resource::Manager& manager) : Resource(path, manager) {}

    void FixedMesh::Load(GraphicsDevice& device)
    {
        // This local vector must outlive the call below, because the parsed mesh points into it.
        const std::vector<std::uint8_t> bytes = ReadResourceFile(Path());
        Load(bytes, device);
    }

    void FixedMesh::Load(std::span<const std::uint8_t> bytes, GraphicsDevice& device)
    {
        MeshBufferCalls calls;
        Load(bytes, device, calls);
    }

    void FixedMesh::Load(std::span<const std::uint8_t> bytes, GraphicsDevice& device, MeshBufferCalls& calls)
    {
        ByteReader in(Path(), bytes);
        ParsedMesh mesh;
        // Empty input falls to the other branch, whose size check rejects it before the first byte
        // is read again.
        if (!bytes.empty() && bytes[0] == 1)
        {
            if (bytes.size() < 52)
                throw ::Resource::Exception(Path()) << L"File is too small";
            mesh = ReadVersion1(in);
        }
        else
        {
            // The fixed header size: 1 + 4 + 4 + 2 + 1 + 2 + 1 bytes and a 24-byte box make 39.
            // The version 1 header reaches 52 the same way.
            if (bytes.size() < 39)
                throw ::Resource::Exception(Path()) << L"File is too small";
            if (bytes[0] != 2)
                throw ::Resource::Exception(Path()) << L"Expected version 2 but found " << unsigned(bytes[0]);
            mesh = ReadVersion2(in);
        }
        const CallLines& lines = mesh.version == 1 ? kVersion1Lines : kVersion2Lines;
        const Pool pool = m_systemMemory ? Pool::SystemMemory : Pool::Managed;
        // Managed buffers are created write-only, so they must not be read back through a lock;
        // system-memory ones carry no such restriction.
        const std::uint32_t usage = m_systemMemory ? 0u : std::uint32_t(kUsageWriteOnly);
        const auto fill = [&](Buffer& buffer, std::span<const std::uint8_t> data, int lockLine, int unlockLine) {
            void* target = nullptr;
            HResult result = calls.Lock(buffer, &target);
            if (result < 0)
                throw ::Resource::D3DError(result, kSourceFile, lockLine, Path());
            std::memcpy(target, data.data(), data.size());
            if ((result = calls.Unlock(buffer)) < 0)
                throw ::Resource::D3DError(result, kSourceFile, unlockLine, Path());
        };

        MeshSection whole;
        // An empty mesh gets no index buffer, and likewise no vertex buffer below; the handles
        // stay null and the counts keep their defaults.
        if (mesh.triangles != 0)
        {
            const HResult result = calls.CreateIndexBuffer(device, std::uint32_t(mesh.indexData.size()), usage,
                                                           mesh.wideIndices ? PixelFormat::Index32 : PixelFormat::Index16, pool, whole.buffer);
            // A call that reports success but delivers no buffer counts as a failure too.
            if (result < 0 || !whole.buffer)
                throw ::Resource::D3DError(result, kSourceFile, lines.createIndex, Path());
            fill(*whole.buffer, mesh.indexData, lines.lockIndex, lines.unlockIndex);
            whole.indexCount = mesh.triangles * 3;
            whole.primitiveCount = mesh.triangles;
            whole.startIndex = 0;
        }
        StreamSourceObject stream;
        if (mesh.vertices != 0)
        {
            const HResult result = calls.CreateVertexBuffer(device, std::uint32_t(mesh.vertexData.size()), usage, pool, stream.buffer);
            if (result < 0 || !stream.buffer)
                throw ::Resource::D3DError(result, kSourceFile, lines.createVertex, Path());
            fill(*stream.buffer, mesh.vertexData, lines.lockVertex, lines.unlockVertex);
            stream.vertexCount = mesh.vertices;
        }

        // Sections, merged while the next one has the same material.
        std::vector<FixedMeshSection> sections;
        for (std::size_t i = 0; i < mesh.sections.size(); ++i)
        {
            const RawSection& raw = mesh.sections[i];
            // With starts 0, 10 and 25 in a mesh of 40 triangles, the ends are index 30, 75 and
            // 120. The last section has no successor and ends with the mesh.
            const std::uint32_t end = (i + 1 < mesh.sections.size() ? mesh.sections[i + 1].firstTriangle : mesh.triangles) * 3;
            FixedMeshSection section;
            section.section.buffer = whole.buffer;
            section.section.startIndex = raw.firstTriangle * 3;
            section.section.indexCount = end - section.section.startIndex;
            section.section.primitiveCount = section.section.indexCount / 3;
            section.name = raw.name;
            section.material = GetMeshMaterial(raw.material);
            // Neighbours touch, as each ends where the next starts, so merging only adds the
            // counts. In the example above, equal materials in the first two give start 0, 75
            // indices and 25 triangles. The merged section keeps the first name; the later one is
            // lost.
            if (!sections.empty() && sections.back().material == section.material)
            {
                MeshSection& merged = sections.back().section;
                merged.indexCount += section.section.indexCount;
                merged.primitiveCount = merged.indexCount / 3;
                continue;
            }
            sections.push_back(std::move(section));
        }

        std::vector<FixedMeshPointGroup> groups;
        // Groups take consecutive runs of points: counts 2 and 3 give points 0 to 1 and 2 to 4.
        std::size_t nextPoint = 0;
        for (const RawGroup& raw : mesh.groups)
        {
            FixedMeshPointGroup group;
            group.name = Utility::ToNarrowString(raw.name);
            group.points.assign(mesh.points.begin() + std::ptrdiff_t(nextPoint), mesh.points.begin() + std::ptrdiff_t(nextPoint + raw.pointCount));
            nextPoint += raw.pointCount;
            groups.push_back(std::move(group));
        }

        // Nothing before this point touches the members. If an earlier step throws, the new
        // buffers are released with the locals and the previous contents remain.
        m_boundingBox = mesh.box;
        m_wholeMesh = whole;
        m_vertexStream = stream;
        m_sections = std::move(sections);
        m_pointGroups = std::move(groups);
        m_lights = std::move(mesh.lights);
    }

    void FixedMesh::ReleaseDeviceObjects()
    {
        // Each section shares ownership of the index buffer, so clearing the whole mesh alone
        // would keep it alive. The bounding box, point groups and lights need no device and are
        // kept.
        m_sections.clear();
        m_wholeMesh = MeshSection{};
        m_vertexStream = StreamSourceObject{};
    }

    bool FixedMesh::OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, GraphicsDevice* device)
    {
        // The cast is unchecked: this handler must be registered only for FixedMesh resources, as
        // GetFixedMesh does.
        auto& mesh = static_cast<FixedMesh&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            // Reads the file again from the path. Without a device nothing is loaded, yet the
            // event still counts as handled.
            if (device)
                mesh.Load(*device);
            return true;
        case ::Resource::DeviceEvent::Reset:
        // Nothing to do: in Direct3D 9, managed and system-memory buffers survive a lost device
        // and its reset.
        case ::Resource::DeviceEvent::Lost: return true;
        case ::Resource::DeviceEvent::Destroy: mesh.ReleaseDeviceObjects(); return true;
        default: return false;
        }
    }

    ::Resource::Handle<FixedMesh> GetFixedMesh(const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        return GetDeviceResource<FixedMesh>(path, manager, &FixedMesh::OnDeviceEvent);
    }
}
