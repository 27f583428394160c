/*
 * Reads a text file that pairs one mesh with its materials, answers queries about the mesh's
 * segments, and turns visibility flags into index ranges to draw. Materials are kept as runs in
 * file order, and a segment finds its own by its index alone, so the file must list them in the
 * mesh's segment order. SkinMeshInstance starts with every segment visible and no sections.
 * BuildSections must run after each change of visibility, because setting the flags leaves the
 * sections as they were.
 */
#include "animation/mesh/skinned_mesh_data.h"

#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "utility/stream_readers.h"

namespace Animation
{
    SkinnedMeshData::SkinnedMeshData(const std::wstring& path, ::Resource::Manager& manager)
        : SkinnedMeshData(path, manager, ::Resource::GetDeviceResourceManager())
    {
    }

    SkinnedMeshData::SkinnedMeshData(const std::wstring& path, ::Resource::Manager& manager, ::Resource::DeviceResourceManager& deviceManager)
        : Resource(path, manager)
    {
        Read(deviceManager);
    }

    void SkinnedMeshData::Read(::Resource::DeviceResourceManager& deviceManager)
    {
        // Returns the error instead of throwing it, so each call site reads "throw fail(...)"; the
        // fold streams the parts into the message in order.
        const auto fail = [this](auto&&... parts) {
            ::Resource::Exception error(Path());
            (error << ... << parts);
            return error;
        };
        File::InputFileStream stream(Path(), File::CurrentPack);
        if (!stream)
            throw fail(L"Error: File not found: ", Path());
        if (!Utility::ReadExpectedToken(stream, L"version"))
            throw fail(L"Expected version");
        std::int32_t version = 0;
        if (!Utility::ReadSigned(stream, version) || version < 2 || version > 4)
            throw fail(L"Wrong version. Expected 2, 3 or 4 but got ", version);
        if (!Utility::ReadExpectedToken(stream, L"SkinnedMeshData"))
            throw fail(L"Expected SkinnedMeshData");
        const std::wstring meshPath = Utility::ReadQuotedToken(stream);
        if (meshPath.empty())
            throw fail(L"Failed to read mesh data file path");
        m_mesh = GetAnimatedMeshRawData(meshPath, deviceManager);

        // Version 2 has neither the Materials token nor a count: the loop below runs once for its
        // single material.
        std::uint32_t count = 1;
        if (version != 2)
        {
            if (!Utility::ReadExpectedToken(stream, L"Materials"))
                throw fail(L"Expected Materials");
            std::int32_t read = 0;
            // Read as signed so that a negative count is refused before the cast, which would turn
            // -1 into 4294967295.
            if (!Utility::ReadSigned(stream, read) || read < 0)
                throw fail(L"Failed to read material count");
            count = std::uint32_t(read);
            if (version == 4 && count > kMaxMaterials)
                throw fail(L"Material count too high");
        }
        // Nothing is sized by the count: each material must be there to be kept.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            // Versions 2 and 3 name one material per segment, so each entry is a run of 1; version
            // 4 follows each material with the number of segments it covers.
            if (version != 4)
            {
                if (!Utility::ReadExpectedToken(stream, L"MaterialFile"))
                    throw fail(L"Expected MaterialFile");
                const std::wstring material = Utility::ReadQuotedToken(stream);
                m_materials.push_back({Renderer::GetMeshMaterial(material), 1});
                continue;
            }
            const std::wstring material = Utility::ReadQuotedToken(stream);
            std::int32_t segments = 0;
            if (!Utility::ReadSigned(stream, segments) || segments < 0)
                throw fail(L"Failed to read number of meshes that use material \"", material, L"\"");
            if (std::uint32_t(segments) > kMaxSegmentsPerMaterial)
                throw fail(L"Number of meshes covered by material \"", material, L"\" is too large");
            // A count of 0 is kept as a run that covers no segment; MaterialOf steps over it.
            m_materials.push_back({Renderer::GetMeshMaterial(material), std::uint32_t(segments)});
        }
    }

    std::size_t SkinnedMeshData::MaterialEntryCount() const
    {
        std::size_t total = 0;
        for (const MaterialRun& run : m_materials)
            total += run.count;
        return total;
    }

    // Walks the runs, taking each one's count off the index until it falls inside a run. With
    // counts 3, 1, 2, segment 4 becomes 1, then 0, and lands in the third run. The subtraction
    // can't wrap, since it is reached only when the index is at least the count.
    const Renderer::MeshMaterial& SkinnedMeshData::MaterialOf(std::size_t segment) const
    {
        // Static because the function returns a reference, which must outlive the call.
        static const Renderer::MeshMaterial none;
        for (const MaterialRun& run : m_materials)
        {
            if (segment < run.count)
                return run.material;
            segment -= run.count;
        }
        return none;
    }

    ::Resource::Manager& SkinnedMeshDataManager()
    {
        static ::Resource::Manager manager;
        return manager;
    }

    ::Resource::Handle<SkinnedMeshData> GetSkinnedMeshData(const std::wstring& path, ::Resource::Manager& manager)
    {
        return ::Resource::Handle<SkinnedMeshData>::Load(path, manager);
    }

    namespace
    {
        // Null when the mesh handle is empty or when it holds no data; every caller has to check.
        const Mesh::AnimatedMeshRawData* RawOf(const SkinnedMeshData& data)
        {
            return data.MeshData() ? data.MeshData()->Data() : nullptr;
        }
    }

    std::size_t SegmentCount(const SkinnedMeshData& data)
    {
        const Mesh::AnimatedMeshRawData* raw = RawOf(data);
        return raw ? raw->Segments().size() : 0;
    }

    // To test for a miss, compare the result with SegmentCount: the two are equal both when the
    // name is absent and when there is no mesh.
    std::size_t FindSegment(const std::wstring& name, const SkinnedMeshData& data)
    {
        const Mesh::AnimatedMeshRawData* raw = RawOf(data);
        if (!raw)
            return 0;
        const auto& segments = raw->Segments();
        for (std::size_t i = 0; i < segments.size(); ++i)
            if (segments[i].name == name)
                return i;
        return segments.size();
    }

    Mesh::MeshSegment GetSegment(const SkinnedMeshData& data, std::size_t index)
    {
        const Mesh::AnimatedMeshRawData* raw = RawOf(data);
        if (!raw || index >= raw->Segments().size())
            return {};
        return raw->Segments()[index];
    }

    std::array<float, 6> GetBounds(const SkinnedMeshData& data)
    {
        const Mesh::AnimatedMeshRawData* raw = RawOf(data);
        return raw ? raw->BoundingBox() : std::array<float, 6>{};
    }

    // The parameter has been moved from by the time the body runs, so the body reads m_data.
    SkinMeshInstance::SkinMeshInstance(::Resource::Handle<SkinnedMeshData> data) : m_data(std::move(data))
    {
        const Mesh::AnimatedMeshRawData* raw = m_data ? RawOf(*m_data) : nullptr;
        m_visible.assign(raw ? raw->Segments().size() : 0, true);
    }

    // One pass with at most one open run. Visible segments of materials A, A, B with 30, 60 and 12
    // indices give two sections: A with 90 indices (30 triangles) and B with 12 (4 triangles).
    void SkinMeshInstance::BuildSections()
    {
        m_sections.clear();
        const Mesh::AnimatedMeshRawData* raw = m_data ? RawOf(*m_data) : nullptr;
        static const std::vector<Mesh::MeshSegment> noSegments;
        const std::vector<Mesh::MeshSegment>& segments = raw ? raw->Segments() : noSegments;
        // The flags can be set with any length, so they are fitted here; the loop then indexes
        // them without a check.
        m_visible.resize(segments.size(), true);
        bool open = false;
        MeshSectionEntry run;
        const auto close = [&] {
            // Worked out only on closing, because the index count grows while the run is open.
            run.section.primitiveCount = run.section.indexCount / 3;
            m_sections.push_back(std::move(run));
            run = {};
            open = false;
        };
        for (std::size_t i = 0; i < segments.size(); ++i)
        {
            // Without data or a mesh the segment list is empty and the loop never runs, so m_data
            // and raw can be used here unchecked.
            const Renderer::MeshMaterial& material = m_data->MaterialOf(i);
            if (!m_visible[i])
            {
                // A hidden segment ends the run even between two segments of one material, since a
                // section is a single unbroken index range.
                if (open)
                    close();
                continue;
            }
            if (open && run.material == material)
            {
                // Only the count grows while the start stays that of the first segment, so merging
                // relies on neighbouring segments having adjoining index ranges.
                run.section.indexCount += segments[i].indexCount;
                continue;
            }
            if (open)
                close();
            run.section.buffer = raw->Indices();
            run.section.startIndex = segments[i].firstIndex;
            run.section.indexCount = segments[i].indexCount;
            run.section.primitiveType = Platform::PrimitiveType::TriangleList;
            run.material = material;
            open = true;
        }
        // The last run has no later segment to close it.
        if (open)
            close();
    }
}
