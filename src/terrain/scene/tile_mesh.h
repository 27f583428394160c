#pragma once
// The mesh of one tile cell: the ground surface that carries the area's blended ground materials,
// the normal geometry drawn with ordinary materials, and the cell's lights. Read from a binary tile
// mesh (versions 1 and 2) or from a short text description that names an older binary mesh and
// gives its materials and ground mask, whenever the device is created; every buffer is managed, so
// a reset or a lost device leaves it alone.

#include "platform/device/graphics_device.h"
#include "renderer/device_resource_manager.h"
#include "renderer/frustum.h"
#include "renderer/graphics_object.h"
#include "renderer/material.h"
#include "renderer/mesh_light.h"
#include "renderer/vertex_declaration.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace Terrain
{
    // One range of a part's index buffer, itself bound to draw calls as their index range.
    struct TileMeshSegment : Renderer::IndexBufferObject
    {
        // Normal segments only.
        ::Resource::Handle<Materials::Material> material;
        // Ground segments only: the ground mask; holds no texture when the segment has none.
        Renderer::TextureSamplerObject maskTexture;
        // Tile-local.
        Renderer::BoundingBox bounds{};
    };

    struct TileMeshPart
    {
        Renderer::StreamSourceObject vertexStream;
        Renderer::IndexBufferObject indexRange;
        // Ground part only.
        ::Resource::Handle<Renderer::VertexDeclaration> vertexDeclaration;
        std::uint32_t vertexFormat = 0;
        std::vector<TileMeshSegment> segments;
    };

    // What a file holds, checked against its own size before anything is allocated for it.
    struct TileMeshSegmentRecord
    {
        Renderer::BoundingBox bounds{};
        std::uint32_t startIndex = 0;
        std::uint32_t indexCount = 0;
        // Normal segments of a binary mesh: the material path (the part after the name's first
        // colon, or the whole name). Ground segments: the mask texture path, empty for none.
        std::wstring path;
        bool hasMask = false;
    };

    struct TileMeshPartData
    {
        std::uint32_t vertexCount = 0;
        std::uint32_t triangleCount = 0;
        std::uint32_t stride = 48;
        bool wideIndices = false;
        std::span<const std::uint8_t> vertices;
        std::span<const std::uint8_t> indices;
        std::vector<TileMeshSegmentRecord> segments;
    };

    struct TileMeshData
    {
        int version = 2;
        Renderer::BoundingBox bounds{};
        TileMeshPartData normal;
        TileMeshPartData ground;
        std::uint32_t groundFormat = 0;
        // Version 1 acquires the ground declaration only with ground segments, version 2 always.
        bool needsGroundDeclaration = false;
        std::vector<Renderer::MeshLight> lights;
    };

    // The ground vertex formats: 0 none (48-byte stride), 1 "VertexGround" (40), 2
    // "VertexGround1mask" (48), 3 "VertexGround2mask" (56). Null for an unknown number.
    const wchar_t* GroundVertexTypeName(std::uint32_t format);

    // Binary tile meshes of versions 1 and 2 (the bytes stay referenced by the result). Throws
    // Resource::Exception named by the path, with the offset and what was wrong.
    TileMeshData ReadTileMeshFile(const std::wstring& path, std::span<const std::uint8_t> bytes);
    // The older binary mesh a description names: version 1, 32-byte segment records without
    // names, index widths by vertex count, no string table.
    TileMeshData ReadOldTileMeshFile(const std::wstring& path, std::span<const std::uint8_t> bytes);

    class TileMesh final : public ::Resource::Resource
    {
    public:
        // Only the path: the file is read when the device is created.
        TileMesh(const std::wstring& path, ::Resource::Manager& manager);
        ~TileMesh() override;

        // Reads the file through the pack-or-disk stream and builds the buffers; a failed load
        // leaves the mesh as it was.
        void Load(Platform::GraphicsDevice& device);
        // The same from bytes in memory (a description's old mesh still comes from its file).
        void Load(std::span<const std::uint8_t> bytes, Platform::GraphicsDevice& device);
        // Materials and the four buffers go; boxes, masks, the declaration and the lights stay.
        void Release();

        // created: load; reset and lost: nothing; destroyed: release.
        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

        const TileMeshPart& GroundPart() const { return m_ground; }
        const TileMeshPart& NormalPart() const { return m_normal; }
        // Tile-local.
        const Renderer::BoundingBox& Bounds() const { return m_bounds; }
        const std::vector<Renderer::MeshLight>& Lights() const { return m_lights; }

        // The ground triangles kept on the processor for projecting decals: positions (tile-local)
        // and indices, each index below the position count.
        const std::vector<Renderer::Vector3>& GroundPositions() const { return m_groundPositions; }
        const std::vector<std::uint32_t>& GroundIndices() const { return m_groundIndices; }

    private:
        void LoadBinary(std::span<const std::uint8_t> bytes, Platform::GraphicsDevice& device);
        void LoadDescription(std::wistream& stream, Platform::GraphicsDevice& device);
        ::Resource::DeviceResourceManager& Manager() const;

        TileMeshPart m_ground;
        TileMeshPart m_normal;
        Renderer::BoundingBox m_bounds{};
        std::vector<Renderer::MeshLight> m_lights;
        std::vector<Renderer::Vector3> m_groundPositions;
        std::vector<std::uint32_t> m_groundIndices;
    };

    // Get-or-load through the device-resource manager. A missing file is not retried under a
    // replacement name (GetAlternativeTileMesh does that).
    ::Resource::Handle<TileMesh> GetTileMesh(const std::wstring& path,
                                             ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager());
}
