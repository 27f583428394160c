/*
 * Loads tile meshes into vertex and index buffers and keeps a plain copy of the ground triangles
 * in memory. Load looks at the first character: a text description names an older binary mesh and
 * supplies its materials, while anything else is read as a binary mesh that carries its own names.
 * Both paths parse into a TileMeshData, let Build create the device objects in a separate
 * BuiltMesh, and replace the members once nothing can fail any more. GetTileMesh finds or
 * registers the resource, and OnDeviceEvent loads it on creation and releases it on destruction.
 */
#include "terrain/scene/tile_mesh.h"

#include "renderer/byte_reader.h"
#include "renderer/d3d_error.h"
#include "renderer/device_resource_loader.h"
#include "renderer/texture_resource.h"
#include "utility/stream_readers.h"
#include "utility/string_conversion.h"

#include <cstring>
#include <sstream>

namespace Terrain
{
    using Renderer::ByteReader;
    using namespace Platform;

    namespace
    {
        const wchar_t* const kSourceFile = L"Mesh\\TileMesh";
        constexpr std::size_t kNormalStride = 48;
        // A ground segment with this offset has no mask; any other value has to lie inside the
        // string table.
        constexpr std::uint32_t kNoMask = 0xFFFFFFFFu;

        // Holds the name offsets until the string table is read, which comes last in the file.
        // Files with 32-byte records leave both offsets at their defaults.
        struct NamedSegment
        {
            TileMeshSegmentRecord record;
            // Normal segments use the name, ground segments the mask path (or none).
            std::uint32_t nameOffset = 0;
            std::uint32_t maskOffset = kNoMask;
        };

        Renderer::BoundingBox ReadPairedBox(ByteReader& in)
        {
            // Each axis as a minimum/maximum pair.
            Renderer::BoundingBox box;
            // The file pairs the values by axis, so the box is filled field by field in exactly
            // this order.
            box.minX = in.F32(), box.maxX = in.F32();
            box.minY = in.F32(), box.maxY = in.F32();
            box.minZ = in.F32(), box.maxZ = in.F32();
            return box;
        }

        // The record size has to match the fields read: six floats and two integers make 32 bytes,
        // and the two string offsets bring it to 40.
        void ReadSegments(ByteReader& in, std::uint32_t count, std::size_t recordSize, std::vector<NamedSegment>& out)
        {
            // Checked before the resize, so a damaged count fails here instead of causing an
            // allocation the file cannot fill.
            if (std::uint64_t(count) * recordSize > in.Remaining())
                throw in.Fail(L"Segment records run past the end of the file");
            out.resize(count);
            for (NamedSegment& segment : out)
            {
                segment.record.bounds = ReadPairedBox(in);
                segment.record.startIndex = in.U32();
                segment.record.indexCount = in.U32();
                if (recordSize == 40)
                {
                    segment.nameOffset = in.U32();
                    segment.maskOffset = in.U32();
                }
            }
        }

        // Vertices, then indices of the width given; every index below the vertex count.
        void ReadGeometry(ByteReader& in, TileMeshPartData& part)
        {
            // Multiplied in 64 bits, since the count comes straight from the file: 100,000,000
            // vertices of 48 bytes are 4.8 billion bytes, which would wrap in 32 bits and slip
            // past the check.
            if (std::uint64_t(part.vertexCount) * part.stride > in.Remaining())
                throw in.Fail(L"Vertices run past the end of the file");
            part.vertices = in.Take(std::uint64_t(part.vertexCount) * part.stride);
            const std::size_t width = part.wideIndices ? 4 : 2;
            const std::uint64_t indexCount = std::uint64_t(part.triangleCount) * 3;
            if (indexCount * width > in.Remaining())
                throw in.Fail(L"Indices run past the end of the file");
            // Kept so that a bad index can be traced back to its place after Take has moved the
            // reader on.
            const std::size_t at = in.Offset();
            part.indices = in.Take(indexCount * width);
            const std::uint8_t* p = part.indices.data();
            for (std::uint64_t i = 0; i < indexCount; ++i)
            {
                // Put together byte by byte, low byte first, so neither alignment nor the
                // machine's byte order matters: 34 12 reads as 0x1234.
                const std::uint32_t index = part.wideIndices ? std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 |
                                                                   std::uint32_t(p[4 * i + 2]) << 16 | std::uint32_t(p[4 * i + 3]) << 24
                                                             : std::uint32_t(p[2 * i] | p[2 * i + 1] << 8);
                // A part with triangles but no vertices fails on its first index, because no index
                // is below zero vertices. Later code relies on this check and does not repeat it.
                if (index >= part.vertexCount)
                {
                    // Moves the reader back to the offending index before failing: index 5 of a
                    // 16-bit list lies 10 bytes after its start.
                    in.Seek(at + std::size_t(i) * width);
                    throw in.Fail(L"Index beyond the part's vertices");
                }
            }
        }

        // Added in 64 bits, as a start of 0xFFFFFFFF with a count of 2 would wrap to 1 and pass. A
        // range that ends exactly at the last index is accepted.
        void CheckRanges(ByteReader& in, const TileMeshPartData& part)
        {
            for (const TileMeshSegmentRecord& segment : part.segments)
                if (std::uint64_t(segment.startIndex) + segment.indexCount > std::uint64_t(part.triangleCount) * 3)
                    throw in.Fail(L"Segment range beyond the part's indices");
        }

        // Bytes per ground vertex. 0 marks an unknown format, which both readers reject; format 0
        // has a size, so a mesh without ground can still be read.
        std::uint32_t GroundStride(std::uint32_t format)
        {
            switch (format)
            {
            case 0: return 48;
            case 1: return 40;
            case 2: return 48;
            case 3: return 56;
            default: return 0;
            }
        }

        void ReadLights(ByteReader& in, std::uint32_t count, std::vector<Renderer::MeshLight>& out)
        {
            if (std::uint64_t(count) * Renderer::MeshLight::kSize > in.Remaining())
                throw in.Fail(L"Light records run past the end of the file");
            for (std::uint32_t i = 0; i < count; ++i)
                out.push_back(Renderer::MeshLight::Read(in));
        }

        // Cannot mistake a valid binary mesh for text, since those begin with the byte 1 or 2.
        // Fewer than two bytes give false, and the binary reader then reports the problem.
        bool StartsWithV(std::span<const std::uint8_t> bytes)
        {
            // The first character of the file as UTF-16 text, a byte-order mark skipped.
            if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
                bytes = bytes.subspan(2);
            return bytes.size() >= 2 && bytes[0] == 'v' && bytes[1] == 0;
        }
    }

    // Null for an unknown format. Build asks for a name only when a ground declaration is needed,
    // and the readers have by then limited the format to 1, 2 or 3.
    const wchar_t* GroundVertexTypeName(std::uint32_t format)
    {
        switch (format)
        {
        case 0: return L"";
        case 1: return L"VertexGround";
        case 2: return L"VertexGround1mask";
        case 3: return L"VertexGround2mask";
        default: return nullptr;
        }
    }

    // The sections have no offsets and have to be read in file order: header, normal segments and
    // geometry, ground segments and geometry, lights, string table. Names can therefore be
    // resolved only at the end. Any failure throws, so a returned mesh has its indices, ranges and
    // names checked.
    TileMeshData ReadTileMeshFile(const std::wstring& path, std::span<const std::uint8_t> bytes)
    {
        ByteReader in(path, bytes);
        if (bytes.empty())
            throw ::Resource::Exception(path) << L"File is too small";
        TileMeshData data;
        data.version = bytes[0];
        if (data.version != 1 && data.version != 2)
            throw ::Resource::Exception(path) << L"Expected version 1 or 2 but found version " << unsigned(bytes[0]);
        // Version byte 1, box 24, two groups of counts 10 each, format 1 and light count 1 make
        // 47. Version 2 stores the format in four bytes, hence 50.
        const std::size_t headerSize = data.version == 1 ? 47 : 50;
        if (bytes.size() < headerSize)
            throw ::Resource::Exception(path) << L"File is too small";
        // Steps over the version byte, which was taken from the span above.
        in.U8();
        data.bounds = ReadPairedBox(in);
        const std::uint16_t normalSegments = in.U16();
        data.normal.vertexCount = in.U32();
        data.normal.triangleCount = in.U32();
        const std::uint16_t groundSegments = in.U16();
        data.ground.vertexCount = in.U32();
        data.ground.triangleCount = in.U32();
        data.groundFormat = data.version == 1 ? in.U8() : in.U32();
        const std::uint8_t lightCount = in.U8();

        data.ground.stride = GroundStride(data.groundFormat);
        // Version 2 needs a ground format even without ground segments, so format 0 passes only in
        // version 1 files that have none.
        data.needsGroundDeclaration = data.version == 2 || groundSegments != 0;
        if (data.ground.stride == 0 || (data.needsGroundDeclaration && data.groundFormat == 0))
            throw ::Resource::Exception(path) << L"Invalid vertex type";
        // Version 2 indices are always 16-bit; version 1 widens them past 65535 triangles.
        data.normal.wideIndices = data.version == 1 && data.normal.triangleCount > 65535;
        // The triangle count decides, not the vertex count: a version 1 part of 70,000 triangles
        // has 4-byte indices even if it has 1,000 vertices.
        data.ground.wideIndices = data.version == 1 && data.ground.triangleCount > 65535;

        std::vector<NamedSegment> normal, ground;
        ReadSegments(in, normalSegments, 40, normal);
        ReadGeometry(in, data.normal);
        ReadSegments(in, groundSegments, 40, ground);
        ReadGeometry(in, data.ground);
        ReadLights(in, lightCount, data.lights);

        // Counted in 16-bit units, not bytes, and so are the offsets into the table.
        const std::uint32_t characters = in.U32();
        if (std::uint64_t(characters) * 2 > in.Remaining())
            throw in.Fail(L"String table runs past the end of the file");
        const auto table = in.Take(std::uint64_t(characters) * 2);
        // Returns the text from an offset up to its terminating zero. In a table holding a, 0, b,
        // 0, offset 0 gives "a" and offset 2 gives "b". The end of the table does not count as a
        // terminator.
        const auto text = [&](std::uint32_t offset) {
            if (offset >= characters)
                throw in.Fail(L"String offset outside the string table");
            std::uint32_t end = offset;
            // A unit ends the string when both its bytes are zero; testing one byte would stop at
            // plain Latin letters, whose high byte is zero.
            while (end < characters && (table[2 * end] | table[2 * end + 1]) != 0)
                ++end;
            if (end == characters)
                throw in.Fail(L"String in the string table is not terminated");
            return Utility::FromUtf16LE(table.data() + 2 * std::size_t(offset), 2 * std::size_t(end - offset));
        };
        for (NamedSegment& segment : normal)
        {
            // "label:material path"; a name without a colon is the material path itself.
            std::wstring name = text(segment.nameOffset);
            const std::size_t colon = name.find(L':');
            // Cut at the first colon, so "a:b:c" gives "b:c".
            segment.record.path = colon == std::wstring::npos ? std::move(name) : name.substr(colon + 1);
            data.normal.segments.push_back(std::move(segment.record));
        }
        for (NamedSegment& segment : ground)
        {
            // Without a mask the path stays empty, so hasMask has to be tested before the path is
            // used.
            segment.record.hasMask = segment.maskOffset != kNoMask;
            if (segment.record.hasMask)
                segment.record.path = text(segment.maskOffset);
            data.ground.segments.push_back(std::move(segment.record));
        }
        // Runs after the records have been moved into the parts, because it reads them from there.
        CheckRanges(in, data.normal);
        CheckRanges(in, data.ground);
        return data;
    }

    // The header equals that of version 1 above, but segments are 32 bytes and no string table
    // follows, so the records come back without paths. LoadDescription supplies the materials and
    // the mask.
    TileMeshData ReadOldTileMeshFile(const std::wstring& path, std::span<const std::uint8_t> bytes)
    {
        ByteReader in(path, bytes);
        if (bytes.empty())
            throw ::Resource::Exception(path) << L"File is too small to be a tile mesh";
        if (bytes[0] != 1)
            throw ::Resource::Exception(path) << L"Expected version 1 but found version " << unsigned(bytes[0]);
        if (bytes.size() < 47)
            throw ::Resource::Exception(path) << L"File is too small to be a tile mesh";
        TileMeshData data;
        data.version = 1;
        in.U8();
        data.bounds = ReadPairedBox(in);
        const std::uint16_t normalSegments = in.U16();
        data.normal.vertexCount = in.U32();
        data.normal.triangleCount = in.U32();
        const std::uint16_t groundSegments = in.U16();
        data.ground.vertexCount = in.U32();
        data.ground.triangleCount = in.U32();
        data.groundFormat = in.U8();
        const std::uint8_t lightCount = in.U8();
        data.ground.stride = GroundStride(data.groundFormat);
        data.needsGroundDeclaration = groundSegments != 0;
        if (data.ground.stride == 0 || (data.needsGroundDeclaration && data.groundFormat == 0))
            throw ::Resource::Exception(path) << L"Invalid vertex type";
        // The old files size their indices by the vertices they address.
        data.normal.wideIndices = data.normal.vertexCount > 65535;
        // Unlike the version 1 files above, 70,000 triangles over 1,000 vertices keep 2-byte
        // indices here.
        data.ground.wideIndices = data.ground.vertexCount > 65535;

        std::vector<NamedSegment> normal, ground;
        ReadSegments(in, normalSegments, 32, normal);
        ReadGeometry(in, data.normal);
        ReadSegments(in, groundSegments, 32, ground);
        ReadGeometry(in, data.ground);
        ReadLights(in, lightCount, data.lights);
        for (NamedSegment& segment : normal)
            data.normal.segments.push_back(std::move(segment.record));
        for (NamedSegment& segment : ground)
            data.ground.segments.push_back(std::move(segment.record));
        CheckRanges(in, data.normal);
        CheckRanges(in, data.ground);
        return data;
    }

    // Loads nothing by itself; the buffers arrive with the Create event.
    TileMesh::TileMesh(const std::wstring& path, ::Resource::Manager& manager) : Resource(path, manager) {}

    TileMesh::~TileMesh() { Release(); }

    ::Resource::DeviceResourceManager& TileMesh::Manager() const
    {
        // Materials, textures and declarations come from the manager that owns this mesh, or from
        // the global one when the owner is not a device manager.
        if (auto* device = dynamic_cast<::Resource::DeviceResourceManager*>(Owner()))
            return *device;
        return ::Resource::GetDeviceResourceManager();
    }

    void TileMesh::Load(GraphicsDevice& device) { Load(Renderer::ReadResourceFile(Path()), device); }

    // Throws on failure and leaves the current mesh as it was, since both branches replace it as
    // their last step.
    void TileMesh::Load(std::span<const std::uint8_t> bytes, GraphicsDevice& device)
    {
        if (StartsWithV(bytes))
        {
            // One byte is enough here, as StartsWithV has already matched the whole mark or a
            // leading 'v'.
            const bool bom = bytes[0] == 0xFF;
            // An odd trailing byte is dropped: 9 bytes with a mark leave 7, of which 6 are read as
            // three characters.
            std::wistringstream stream(Utility::FromUtf16LE(bytes.data() + (bom ? 2 : 0), (bytes.size() - (bom ? 2 : 0)) & ~std::size_t(1)));
            LoadDescription(stream, device);
        }
        else
            LoadBinary(bytes, device);
    }

    namespace
    {
        // The mesh being built; moved into the resource only once everything succeeded.
        struct BuiltMesh
        {
            TileMeshPart ground, normal;
            Renderer::BoundingBox bounds{};
            std::vector<Renderer::MeshLight> lights;
            std::vector<Renderer::Vector3> groundPositions;
            std::vector<std::uint32_t> groundIndices;
        };

        // Locks the whole buffer, which the callers have created with exactly the size of the
        // data. The D3DError numbers tell the steps apart: 1 creates vertices, 2 locks, 3 unlocks,
        // 4 creates indices.
        void FillBuffer(Buffer& buffer, std::span<const std::uint8_t> data, const std::wstring& path)
        {
            void* target = nullptr;
            HResult result = buffer.Lock(0, 0, &target, 0);
            // A null target counts as a failure even when the call reports success, because the
            // copy would write through it.
            if (result < 0 || !target)
                throw ::Resource::D3DError(result, kSourceFile, 2, path);
            std::memcpy(target, data.data(), data.size());
            if ((result = buffer.Unlock()) < 0)
                throw ::Resource::D3DError(result, kSourceFile, 3, path);
        }

        // An empty part gets no buffers, and TileInstance tests for exactly that to see whether
        // there is ground to draw. Managed buffers survive a device reset, which is why
        // OnDeviceEvent has nothing to do for Reset and Lost.
        void BuildBuffers(const TileMeshPartData& data, TileMeshPart& part, GraphicsDevice& device, const std::wstring& path)
        {
            if (data.vertexCount != 0)
            {
                HResult result = device.CreateVertexBuffer(std::uint32_t(data.vertices.size()), 0, 0, Pool::Managed, part.vertexStream.buffer);
                if (result < 0 || !part.vertexStream.buffer)
                    throw ::Resource::D3DError(result, kSourceFile, 1, path);
                FillBuffer(*part.vertexStream.buffer, data.vertices, path);
                part.vertexStream.vertexCount = data.vertexCount;
            }
            if (data.vertexCount != 0 && data.triangleCount != 0)
            {
                HResult result = device.CreateIndexBuffer(std::uint32_t(data.indices.size()), 0,
                                                          data.wideIndices ? PixelFormat::Index32 : PixelFormat::Index16, Pool::Managed,
                                                          part.indexRange.buffer);
                if (result < 0 || !part.indexRange.buffer)
                    throw ::Resource::D3DError(result, kSourceFile, 4, path);
                FillBuffer(*part.indexRange.buffer, data.indices, path);
                part.indexRange.indexCount = data.triangleCount * 3;
                part.indexRange.primitiveCount = data.triangleCount;
                part.indexRange.startIndex = 0;
            }
            // One segment per record in the same order, which lets Build and LoadDescription match
            // paths to segments by position. All segments of a part share its index buffer.
            for (const TileMeshSegmentRecord& record : data.segments)
            {
                TileMeshSegment segment;
                segment.buffer = part.indexRange.buffer;
                segment.startIndex = record.startIndex;
                segment.indexCount = record.indexCount;
                segment.primitiveCount = record.indexCount / 3;
                segment.bounds = record.bounds;
                segment.maskTexture.sampler.srgb = 0;
                part.segments.push_back(std::move(segment));
            }
        }

        // Creates everything in a local mesh, so an exception halfway frees what was made and
        // leaves the resource alone. Pass named as true when the records carry paths; otherwise
        // the materials and masks stay unset for the caller to fill in.
        BuiltMesh Build(const TileMeshData& data, GraphicsDevice& device, ::Resource::DeviceResourceManager& manager, const std::wstring& path,
                        bool named)
        {
            BuiltMesh mesh;
            mesh.bounds = data.bounds;
            mesh.lights = data.lights;
            if (data.needsGroundDeclaration)
            {
                mesh.ground.vertexDeclaration = Renderer::GetVertexDeclaration(GroundVertexTypeName(data.groundFormat), manager);
                mesh.ground.vertexFormat = data.groundFormat;
            }
            BuildBuffers(data.normal, mesh.normal, device, path);
            BuildBuffers(data.ground, mesh.ground, device, path);
            if (named)
            {
                for (std::size_t i = 0; i < data.normal.segments.size(); ++i)
                    mesh.normal.segments[i].material = Materials::GetMaterial(data.normal.segments[i].path, manager);
                for (std::size_t i = 0; i < data.ground.segments.size(); ++i)
                    if (data.ground.segments[i].hasMask)
                        mesh.ground.segments[i].maskTexture.texture =
                            ::Resource::Handle<::Resource::TextureResource>::Load(data.ground.segments[i].path, manager);
            }
            // These formats begin with a position of three floats, copied out so the ground
            // triangles can be used without locking a buffer. With a stride of 40, the position of
            // vertex 2 starts at byte 80. Format 0 leaves both lists empty.
            if (data.groundFormat >= 1 && data.groundFormat <= 3)
            {
                mesh.groundPositions.resize(data.ground.vertexCount);
                for (std::size_t v = 0; v < mesh.groundPositions.size(); ++v)
                    std::memcpy(mesh.groundPositions[v].data(), data.ground.vertices.data() + v * data.ground.stride, 12);
                const std::uint8_t* p = data.ground.indices.data();
                // Widened to 32 bits whatever the file's width. ReadGeometry has checked each
                // value, so it can index groundPositions directly.
                mesh.groundIndices.resize(std::size_t(data.ground.triangleCount) * 3);
                for (std::size_t i = 0; i < mesh.groundIndices.size(); ++i)
                    mesh.groundIndices[i] = data.ground.wideIndices ? std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 |
                                                                          std::uint32_t(p[4 * i + 2]) << 16 | std::uint32_t(p[4 * i + 3]) << 24
                                                                    : std::uint32_t(p[2 * i] | p[2 * i + 1] << 8);
            }
            return mesh;
        }
    }

    void TileMesh::LoadBinary(std::span<const std::uint8_t> bytes, GraphicsDevice& device)
    {
        const TileMeshData data = ReadTileMeshFile(Path(), bytes);
        BuiltMesh mesh = Build(data, device, Manager(), Path(), true);
        // Comes after the parsing and building, which can throw; releasing earlier would lose the
        // old mesh when the new file is bad.
        Release();
        m_ground = std::move(mesh.ground);
        m_normal = std::move(mesh.normal);
        m_bounds = mesh.bounds;
        m_lights = std::move(mesh.lights);
        m_groundPositions = std::move(mesh.groundPositions);
        m_groundIndices = std::move(mesh.groundIndices);
    }

    // Expects the version, then TileMesh with a quoted path, then any number of GroundMask and
    // NormalMaterials entries in any order. Everything is applied to the local mesh, so an error
    // in the last word still leaves the resource unchanged.
    void TileMesh::LoadDescription(std::wistream& stream, GraphicsDevice& device)
    {
        const auto fail = [this](const std::wstring& message) { return ::Resource::Exception(Path()) << message; };
        if (!Utility::ReadExpectedToken(stream, L"version"))
            throw fail(L"Expected \"version\"");
        std::uint32_t version = 0;
        if (!Utility::ReadUnsigned(stream, version))
            throw fail(L"Failed to read version number");
        if (!Utility::ReadExpectedToken(stream, L"TileMesh"))
            throw fail(L"Expected \"TileMesh\"");
        std::wstring meshPath;
        if (!Utility::ReadQuotedString(stream, meshPath))
            throw fail(L"Failed to read tile mesh path");

        std::vector<std::uint8_t> bytes;
        try
        {
            bytes = Renderer::ReadResourceFile(meshPath);
        }
        catch (const std::exception&)
        {
            // Replaces the original error with one that names both the description and the mesh it
            // asked for.
            throw fail(L"Failed to load tile mesh \"" + meshPath + L"\"");
        }
        // The description's path is passed on, so errors inside the mesh are reported under the
        // resource's own name.
        const TileMeshData data = ReadOldTileMeshFile(Path(), bytes);
        ::Resource::DeviceResourceManager& manager = Manager();
        BuiltMesh mesh = Build(data, device, manager, Path(), false);

        std::wstring word;
        // Ends at the end of the text. Without a NormalMaterials entry the segments keep no
        // material, and TileInstance then draws nothing for them.
        while (stream >> word)
        {
            if (word == L"GroundMask")
            {
                std::wstring maskPath;
                if (!Utility::ReadQuotedString(stream, maskPath))
                    throw fail(L"Failed to read ground mask path");
                const auto texture = ::Resource::Handle<::Resource::TextureResource>::Load(maskPath, manager);
                // One mask serves all ground segments; a second GroundMask entry would replace the
                // first.
                for (TileMeshSegment& segment : mesh.ground.segments)
                    segment.maskTexture.texture = texture;
            }
            else if (word == L"NormalMaterials")
            {
                std::uint32_t count = 0;
                if (!Utility::ReadUnsigned(stream, count))
                    throw fail(L"Failed to read normal material count");
                // Index of the next segment without a material from this list. Materials are
                // handed out in runs: with five segments, "A" 2 and "B" 3 give A to segments 0 and
                // 1 and B to 2, 3 and 4.
                std::size_t next = 0;
                for (std::uint32_t m = 0; m < count; ++m)
                {
                    std::wstring materialPath;
                    if (!Utility::ReadQuotedString(stream, materialPath))
                        throw fail(L"Failed to read material path");
                    std::uint32_t segments = 0;
                    if (!Utility::ReadUnsigned(stream, segments))
                        throw fail(L"Failed to read the number of segments that use material \"" + materialPath + L"\"");
                    // Compared with what is left, not added to next: next does not exceed the
                    // segment count, so the subtraction cannot go below zero.
                    if (segments > mesh.normal.segments.size() - next)
                        throw fail(L"Too many segments specified");
                    const auto material = Materials::GetMaterial(materialPath, manager);
                    for (std::uint32_t k = 0; k < segments; ++k)
                        mesh.normal.segments[next++].material = material;
                }
                // The runs have to cover all segments exactly; 2 and 2 over five segments stop at
                // 4 and fail.
                if (next != mesh.normal.segments.size())
                    throw fail(L"Too few segments specified");
            }
            else
                throw fail(L"Expected \"GroundMask\" or \"NormalMaterials\" but found \"" + word + L"\"");
        }
        Release();
        m_ground = std::move(mesh.ground);
        m_normal = std::move(mesh.normal);
        m_bounds = mesh.bounds;
        m_lights = std::move(mesh.lights);
        m_groundPositions = std::move(mesh.groundPositions);
        m_groundIndices = std::move(mesh.groundIndices);
    }

    // Lets go of the materials and buffers but keeps the segment list, bounds, lights and ground
    // copy. The segment counts drop to zero, so what remains describes nothing to draw. Calling it
    // again does no harm, which matters because the Destroy event and the destructor both do so.
    void TileMesh::Release()
    {
        for (TileMeshPart* part : {&m_ground, &m_normal})
        {
            for (TileMeshSegment& segment : part->segments)
            {
                segment.material.Release();
                segment.buffer.reset();
                segment.indexCount = segment.primitiveCount = 0;
            }
            part->vertexStream = Renderer::StreamSourceObject{};
            part->indexRange.buffer.reset();
            part->indexRange.indexCount = part->indexRange.primitiveCount = 0;
        }
    }

    // The cast relies on GetTileMesh registering this function for TileMesh objects alone. Errors
    // from Load pass on to whoever sent the event.
    bool TileMesh::OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, GraphicsDevice* device)
    {
        auto& mesh = static_cast<TileMesh&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            // Without a device nothing is loaded, yet the event still counts as handled.
            if (device)
                mesh.Load(*device);
            return true;
        case ::Resource::DeviceEvent::Reset:
        case ::Resource::DeviceEvent::Lost: return true;
        case ::Resource::DeviceEvent::Destroy: mesh.Release(); return true;
        default: return false;
        }
    }

    ::Resource::Handle<TileMesh> GetTileMesh(const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        // A tile names its own pieces: a missing one is not looked for under another name.
        if (::Resource::Resource* found = manager.Find(path))
        {
            ::Resource::Handle<::Resource::Resource> held(found);
            // Two types cannot share one path: a resource of another type is reported and then
            // thrown as an error, not replaced.
            if (auto* typed = dynamic_cast<TileMesh*>(found))
                return ::Resource::Handle<TileMesh>(typed);
            ::Resource::Exception error(path);
            error << L"Resource is already loaded as another type";
            ::Resource::ReportError(error);
            throw error;
        }
        // Owned here until Add has returned, so an exception from it frees the mesh; after that
        // the pointer is released to the handle.
        auto created = std::make_unique<TileMesh>(path, manager);
        manager.Add(*created, &TileMesh::OnDeviceEvent);
        return ::Resource::Handle<TileMesh>(created.release());
    }
}
