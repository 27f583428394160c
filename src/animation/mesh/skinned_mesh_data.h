#pragma once
// Skinned-mesh data files: a short wide text file that names the mesh proper (a raw animated mesh
// on the device-resource manager) and the material of each of its segments; and the mesh instances
// that keep a visibility bit per segment and turn the visible ones into index-range sections.

#include "renderer/animated_mesh_raw_data_resource.h"
#include "renderer/device_resource_manager.h"
#include "renderer/fixed_mesh.h"
#include "renderer/mesh_material.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Animation
{
    class SkinnedMeshData : public ::Resource::Resource
    {
    public:
        static constexpr std::uint32_t kMaxMaterials = 2048;
        static constexpr std::uint32_t kMaxSegmentsPerMaterial = 65535;

        // Reads the file through the pack-or-disk stream; the mesh comes from the device-resource
        // manager given (the process's one by default). Failures are Resource::Exception named by
        // the path; File::FileNotFound passes on.
        SkinnedMeshData(const std::wstring& path, ::Resource::Manager& manager);
        SkinnedMeshData(const std::wstring& path, ::Resource::Manager& manager, ::Resource::DeviceResourceManager& deviceManager);

        const ::Resource::Handle<AnimatedMeshRawDataResource>& MeshData() const { return m_mesh; }
        // One entry per segment the file covers; a material given with a segment count is kept once
        // with its count, not once per segment.
        std::size_t MaterialEntryCount() const;
        // The material of the segment, or null (an empty path, or a segment the file does not cover).
        const Renderer::MeshMaterial& MaterialOf(std::size_t segment) const;

    private:
        struct MaterialRun
        {
            Renderer::MeshMaterial material;
            std::uint32_t count;
        };
        void Read(::Resource::DeviceResourceManager& deviceManager);

        ::Resource::Handle<AnimatedMeshRawDataResource> m_mesh;
        std::vector<MaterialRun> m_materials;
    };

    // Get-or-load in the skinned-mesh data's own manager.
    ::Resource::Manager& SkinnedMeshDataManager();
    ::Resource::Handle<SkinnedMeshData> GetSkinnedMeshData(const std::wstring& path, ::Resource::Manager& manager = SkinnedMeshDataManager());

    // The mesh's segments (0 without mesh data).
    std::size_t SegmentCount(const SkinnedMeshData& data);
    // Index of the first segment of that name, or the segment count (0 without mesh data).
    std::size_t FindSegment(const std::wstring& name, const SkinnedMeshData& data);
    // The segment, or an empty one (start 0, count 0, no name) without mesh data or past the end.
    Mesh::MeshSegment GetSegment(const SkinnedMeshData& data, std::size_t index);
    // Minimum then maximum corner, or six zeros without mesh data.
    std::array<float, 6> GetBounds(const SkinnedMeshData& data);

    struct MeshSectionEntry
    {
        Renderer::MeshSection section;
        Renderer::MeshMaterial material;
    };

    // One skinned mesh of an object: its data, a visibility bit per segment and the sections of the
    // visible segments.
    class SkinMeshInstance
    {
    public:
        explicit SkinMeshInstance(::Resource::Handle<SkinnedMeshData> data);

        const ::Resource::Handle<SkinnedMeshData>& Data() const { return m_data; }
        const std::vector<bool>& VisibleSegments() const { return m_visible; }
        void SetVisibleSegments(const std::vector<bool>& visible) { m_visible = visible; }
        const std::vector<MeshSectionEntry>& Sections() const { return m_sections; }

        // Resizes the visibility to the mesh's segments (new ones visible) and merges each run of
        // consecutive visible segments of one material into one section.
        void BuildSections();

    private:
        ::Resource::Handle<SkinnedMeshData> m_data;
        std::vector<bool> m_visible;
        std::vector<MeshSectionEntry> m_sections;
    };
}
