/*
 * Turns the bytes of a mesh file into device buffers, a segment list and a bounding box. Both
 * constructors end in Load, one after reading the file itself, the other with bytes handed in.
 * Load first checks the header, the sizes, the segment table and the indices, then creates the
 * buffers, fills them and builds the segments. A failed check or device call leaves by an
 * exception, so a constructed object is a complete one. ReleaseDeviceBuffers later drops the
 * buffers and their counts alone.
 */
#include "renderer/animated_mesh_raw_data.h"

#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "renderer/d3d_error.h"
#include "resource/exception.h"
#include "utility/string_conversion.h"

#include <cstring>

namespace Mesh
{
    using namespace Platform;

    namespace
    {
        const wchar_t* const kSourceFile = L"Mesh\\AnimatedMeshRawData";
        constexpr std::size_t kHeaderSize = 40;

        // Built byte by byte, lowest byte first, since fields such as the triangle count at offset
        // 1 are not aligned; the bytes 2C 01 00 00 give 300.
        std::uint32_t U32(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; }
        std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
    }

    std::uint32_t AnimatedMeshRawData::StrideOf(std::uint8_t vertexFormat)
    {
        // Formats 1 to 4 give 52, 56, 60 and 64 bytes per vertex; 0 stands for an unknown format,
        // which Load refuses.
        return vertexFormat >= 1 && vertexFormat <= 4 ? 48u + 4u * vertexFormat : 0u;
    }

    AnimatedMeshRawData::AnimatedMeshRawData(const std::wstring& fileName, GraphicsDevice& device, PrimitiveType primitiveType)
        : m_fileName(fileName), m_primitiveType(primitiveType)
    {
        std::vector<std::uint8_t> bytes;
        try
        {
            File::InputFileStream stream(fileName, File::CurrentPack);
            if (!stream)
                throw Resource::Exception(fileName) << "Failed to load file";
            // Copied because the stream ends with this block, while Load runs after it.
            bytes.assign(stream.Bytes().begin(), stream.Bytes().end());
        }
        catch (const Resource::Exception&)
        {
            throw;
        }
        catch (const std::exception&)
        {
            throw Resource::Exception(fileName) << "Failed to load file";
        }
        Load(bytes, device);
    }

    AnimatedMeshRawData::AnimatedMeshRawData(const std::wstring& fileName, std::span<const std::uint8_t> bytes, GraphicsDevice& device,
                                             PrimitiveType primitiveType)
        : m_fileName(fileName), m_primitiveType(primitiveType)
    {
        Load(bytes, device);
    }

    void AnimatedMeshRawData::Load(std::span<const std::uint8_t> bytes, GraphicsDevice& device)
    {
        // A file shorter than what its header promises cannot be loaded, whatever part is missing.
        auto truncated = [&] { return Resource::Exception(m_fileName) << "Failed to load file"; };
        if (bytes.size() < kHeaderSize)
            throw truncated();
        const std::uint8_t* p = bytes.data();
        if (p[0] != 1)
            throw Resource::Exception(m_fileName) << "Expected version 1 but found " << unsigned(p[0]);
        const std::uint32_t triangles = U32(p + 1);
        const std::uint32_t vertices = U32(p + 5);
        const std::uint8_t format = p[9];
        const std::uint16_t segmentCount = U16(p + 10);
        const std::uint32_t nameBytes = U32(p + 12);
        for (int i = 0; i < 6; ++i)
            std::memcpy(&m_boundingBox[std::size_t(i)], p + 16 + 4 * i, 4);
        const std::uint32_t stride = StrideOf(format);
        if (stride == 0)
            throw Resource::Exception(m_fileName) << "Unknown vertex format " << unsigned(format);
        // With 65535 vertices the highest index is 65534, which fits 16 bits; from one vertex more
        // the indices are read as 32-bit.
        const bool wide = vertices > 65535;
        // Sizes are worked out in 64 bits so that no count from the header can wrap and slip past
        // the check. Two triangles, four vertices of format 1 and one segment with 8 bytes of name
        // need 40 + 8 + 8 + 12 + 208 = 276 bytes. Bytes beyond the needed size are ignored.
        const std::uint64_t indexCount = std::uint64_t(triangles) * 3;
        const std::uint64_t indexBytes = indexCount * (wide ? 4 : 2);
        const std::uint64_t vertexBytes = std::uint64_t(vertices) * stride;
        const std::uint64_t needed = kHeaderSize + std::uint64_t(segmentCount) * 8 + nameBytes + indexBytes + vertexBytes;
        if (needed > bytes.size())
            throw truncated();
        // The buffer sizes are cast to 32 bits below and rely on this limit. It also bounds the
        // index count, so firstTriangle * 3 cannot overflow later. Names are UTF-16, two bytes a
        // unit, hence the even length.
        if (indexBytes > 0xFFFFFFFFu || vertexBytes > 0xFFFFFFFFu || nameBytes % 2 != 0)
            throw Resource::Exception(m_fileName) << "Mesh sizes are out of range";
        std::size_t at = kHeaderSize;
        struct SegmentRecord
        {
            std::uint32_t nameLength, firstTriangle;
        };
        std::vector<SegmentRecord> records(segmentCount);
        std::uint64_t namesTotal = 0;
        for (SegmentRecord& record : records)
        {
            record = {U32(p + at), U32(p + at + 4)};
            at += 8;
            namesTotal += record.nameLength;
            // Lengths are in bytes, and their running total must stay inside the name block
            // because the names are read from it one after another. A segment may start at the
            // triangle count itself, which leaves it empty.
            if (record.nameLength % 2 != 0 || namesTotal > nameBytes || record.firstTriangle > triangles)
                throw Resource::Exception(m_fileName) << "Segment table does not fit the mesh";
        }
        const std::uint8_t* names = p + at;
        at += nameBytes;
        const std::uint8_t* indexData = p + at;
        at += std::size_t(indexBytes);
        const std::uint8_t* vertexData = p + at;
        // An index past the vertices would make the device read outside the vertex buffer.
        for (std::uint64_t i = 0; i < indexCount; ++i)
        {
            const std::uint32_t index = wide ? U32(indexData + 4 * i) : U16(indexData + 2 * i);
            if (index >= vertices)
                throw Resource::Exception(m_fileName) << "Index " << index << " is not below the vertex count " << vertices;
        }

        // Device buffers (created only once the file is known to hold them).
        const PixelFormat indexFormat = wide ? PixelFormat::Index32 : PixelFormat::Index16;
        // With no indices the pointer stays null, and the copy further down is skipped; the
        // vertices are treated the same way.
        if (indexBytes > 0)
        {
            const HResult result = device.CreateIndexBuffer(std::uint32_t(indexBytes), kUsageWriteOnly, indexFormat, Pool::Managed, m_indices);
            if (result < 0)
                throw Resource::D3DError(result, kSourceFile, 74, m_fileName);
        }
        m_indexCount = std::uint32_t(indexCount);
        // The file counts indices in threes whatever is drawn: a triangle count of 4 means 12
        // indices, which make 6 lines as a line list.
        m_primitiveCount = m_primitiveType == PrimitiveType::LineList ? m_indexCount / 2 : m_indexCount / 3;
        if (vertexBytes > 0)
        {
            const HResult result = device.CreateVertexBuffer(std::uint32_t(vertexBytes), kUsageWriteOnly, 0, Pool::Managed, m_vertices);
            if (result < 0)
                throw Resource::D3DError(result, kSourceFile, 77, m_fileName);
        }
        m_vertexCount = vertices;
        if (m_indices)
        {
            void* data = nullptr;
            HResult result = m_indices->Lock(0, 0, &data, 0);
            if (result < 0)
                throw Resource::D3DError(result, kSourceFile, 94, m_fileName);
            std::memcpy(data, indexData, std::size_t(indexBytes));
            if ((result = m_indices->Unlock()) < 0)
                throw Resource::D3DError(result, kSourceFile, 102, m_fileName);
        }
        if (m_vertices)
        {
            void* data = nullptr;
            HResult result = m_vertices->Lock(0, 0, &data, 0);
            if (result < 0)
                throw Resource::D3DError(result, kSourceFile, 108, m_fileName);
            std::memcpy(data, vertexData, std::size_t(vertexBytes));
            if ((result = m_vertices->Unlock()) < 0)
                throw Resource::D3DError(result, kSourceFile, 114, m_fileName);
        }
        std::uint64_t nameAt = 0;
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            MeshSegment segment;
            segment.firstIndex = records[i].firstTriangle * 3;
            segment.name = Utility::FromUtf16LE(names + nameAt, records[i].nameLength);
            nameAt += records[i].nameLength;
            m_segments.push_back(std::move(segment));
        }
        // Each segment runs to the next one's start; a later start before an earlier one counts 0.
        for (std::size_t i = 0; i < m_segments.size(); ++i)
        {
            const std::uint32_t end = i + 1 < m_segments.size() ? m_segments[i + 1].firstIndex : m_indexCount;
            // Starts at triangles 0, 10 and 4 of a 20-triangle mesh are indices 0, 30 and 12,
            // giving counts of 30, 0 and 48. The comparison keeps the unsigned subtraction from
            // wrapping for the middle one.
            m_segments[i].indexCount = end > m_segments[i].firstIndex ? end - m_segments[i].firstIndex : 0;
        }
        m_vertexFormat = format;
    }

    // The segments, bounding box and vertex format stay. Another holder of a shared buffer pointer
    // keeps that buffer alive.
    void AnimatedMeshRawData::ReleaseDeviceBuffers()
    {
        m_indices.reset();
        m_indexCount = 0;
        m_primitiveCount = 0;
        m_vertices.reset();
        m_vertexCount = 0;
    }
}
