#pragma once
// The binary vertex and index data of an animated mesh: a 40-byte header, the segment table and
// names, the indices (16-bit up to 65535 vertices, else 32-bit) and the vertices, read into device
// buffers. Every count is checked against the file's bytes before anything is allocated.

#include "platform/device/graphics_device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Mesh
{
    struct MeshSegment
    {
        std::uint32_t firstIndex = 0;
        std::uint32_t indexCount = 0;
        std::wstring name;
    };

    class AnimatedMeshRawData
    {
    public:
        // Reads the file through the pack-or-disk stream. Throws Resource::Exception ("Failed to
        // load file", "Expected version 1 but found N", or what else is wrong with the file) and
        // Resource::D3DError for failing buffer calls. The mesh kind gives the primitive type its
        // indices are drawn as; the primitive count follows it.
        AnimatedMeshRawData(const std::wstring& fileName, Platform::GraphicsDevice& device,
                            Platform::PrimitiveType primitiveType = Platform::PrimitiveType::TriangleList);
        // The same over bytes already read.
        AnimatedMeshRawData(const std::wstring& fileName, std::span<const std::uint8_t> bytes, Platform::GraphicsDevice& device,
                            Platform::PrimitiveType primitiveType = Platform::PrimitiveType::TriangleList);

        static std::uint32_t StrideOf(std::uint8_t vertexFormat);

        std::uint8_t VertexFormat() const { return m_vertexFormat; }
        const std::vector<MeshSegment>& Segments() const { return m_segments; }
        const std::wstring& FileName() const { return m_fileName; }
        const std::shared_ptr<Platform::VertexBuffer>& Vertices() const { return m_vertices; }
        std::uint32_t VertexCount() const { return m_vertexCount; }
        const std::shared_ptr<Platform::IndexBuffer>& Indices() const { return m_indices; }
        std::uint32_t IndexCount() const { return m_indexCount; }
        std::uint32_t PrimitiveCount() const { return m_primitiveCount; }
        Platform::PrimitiveType GetPrimitiveType() const { return m_primitiveType; }
        const std::array<float, 6>& BoundingBox() const { return m_boundingBox; }
        // The destroy handler: both buffers go and their counts are cleared.
        void ReleaseDeviceBuffers();

    private:
        void Load(std::span<const std::uint8_t> bytes, Platform::GraphicsDevice& device);

        std::uint8_t m_vertexFormat = 0;
        std::vector<MeshSegment> m_segments;
        std::wstring m_fileName;
        std::shared_ptr<Platform::VertexBuffer> m_vertices;
        std::uint32_t m_vertexCount = 0;
        std::shared_ptr<Platform::IndexBuffer> m_indices;
        std::uint32_t m_indexCount = 0;
        std::uint32_t m_primitiveCount = 0;
        Platform::PrimitiveType m_primitiveType = Platform::PrimitiveType::TriangleList;
        std::array<float, 6> m_boundingBox{};
    };
}
