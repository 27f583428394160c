/*
 * Parses a layer properties file into mesh entries, turns those meshes into one group that can be
 * drawn in a single call, and writes transformed vertices for placed doodads. Control runs from
 * the constructor, which parses the file, to OnDeviceEvent, which calls Build once a device
 * exists, and then to FillVertices for each buffer to be filled. Build, FilledCounts and
 * FillVertices must all walk the doodads through ForEachSlot: the index buffer is laid out once
 * for the full group, and its first part fits a smaller number of doodads only because the
 * vertices follow the same order.
 */
#include "terrain/scene/doodad_layer.h"

#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "renderer/d3d_error.h"
#include "renderer/device_resource_loader.h"
#include "renderer/fixed_mesh.h"
#include "utility/stream_readers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <stdexcept>

namespace Terrain
{
    namespace
    {
        // A count of doodads per block past any sensible layer; larger numbers fail the vertex
        // limit when the group is built instead of overflowing on the way.
        constexpr float kCountCeiling = 1 << 20;

        // Stops at a line break, so that the caller can tell a header line with a fourth value
        // from one that ends after three.
        void SkipBlanksAndTabs(std::wistream& stream)
        {
            while (stream.peek() == L' ' || stream.peek() == L'\t')
                stream.get();
        }

        [[noreturn]] void LockFailed(Platform::HResult result) { throw std::runtime_error("Failed to lock buffer " + Renderer::DescribeHResult(result)); }
    }

    DoodadLayer ReadDoodadLayerProperties(std::wistream& stream, const std::wstring& path)
    {
        DoodadLayer layer;
        if (!Utility::ReadFloat(stream, layer.minimumScale) || !Utility::ReadFloat(stream, layer.maximumScale) ||
            !Utility::ReadFlag(stream, layer.wind))
            throw ::Resource::Exception(path) << L"Couldn't read doodad layer properties header";
        // The rotation limit is optional. When the line or the stream ends here, the default of
        // 180 stays in place; anything else must parse as an unsigned number.
        SkipBlanksAndTabs(stream);
        const auto next = stream.peek();
        if (next != L'\r' && next != L'\n' && next != std::char_traits<wchar_t>::eof())
        {
            if (!Utility::ReadUnsigned(stream, layer.maximumRotation))
                throw ::Resource::Exception(path) << L"Failed to read DLP max rotation";
        }
        // Each entry is a quoted mesh path followed by a number. The list ends at the first thing
        // that doesn't open with a quote, and whatever follows is left unread.
        for (;;)
        {
            Utility::SkipWhitespace(stream);
            if (stream.peek() != L'"')
                break;
            std::wstring mesh;
            if (!Utility::ReadQuotedString(stream, mesh))
                break;
            float perTile = 0.0f;
            if (!Utility::ReadFloat(stream, perTile))
                throw ::Resource::Exception(path) << L"Couldn't read number of doodads for mesh " << mesh;
            // 0.5 per tile gives 4.5 and so 4 per block, while 0.1 gives 0.9 and so none. The test
            // for more than zero also sends negative numbers and NaN to 0, and the ceiling is
            // applied before the cast so that the value fits the integer. An entry with count 0
            // stays in the list: its mesh is still loaded and checked, but it gets no slot.
            const float perBlock = std::trunc(perTile * 9.0f);
            const std::int32_t count = perBlock > 0.0f ? std::int32_t(std::min(perBlock, kCountCeiling)) : 0;
            layer.entries.push_back({std::move(mesh), count});
            layer.totalCount += count;
        }
        if (layer.entries.empty())
            throw ::Resource::Exception(path) << L"There needs to be at least one doodad in the doodad layer properties";
        // ForEachSlot relies on this order, as it ends a slot at the first entry whose count is
        // used up. Counts 3 and 1 give the entries 0, 1, 0, 0. The stable sort keeps ties in file
        // order, so the slot order depends on the file alone.
        std::stable_sort(layer.entries.begin(), layer.entries.end(), [](const DoodadLayerEntry& a, const DoodadLayerEntry& b) { return a.count > b.count; });
        return layer;
    }

    // Sums the mesh sizes over the first slots. With mesh A of 4 vertices twice and mesh B of 6
    // once, the slots are A, B, A, and two doodads take 10 vertices. More doodads than slots give
    // the totals of the whole group.
    std::pair<std::uint32_t, std::uint32_t> DoodadLayer::FilledCounts(std::size_t doodads) const
    {
        std::uint32_t vertices = 0, indices = 0;
        // A group not built (no device yet, or a build that failed) writes nothing.
        if (meshBuffers.size() < entries.size())
            return {0, 0};
        std::size_t used = 0;
        ForEachSlot([&](std::int32_t, std::size_t e) {
            if (used == doodads)
                return false;
            ++used;
            vertices += meshBuffers[e].vertexCount;
            indices += meshBuffers[e].indexCount;
            return true;
        });
        return {vertices, indices};
    }

    // Can be called repeatedly with a growing `first` to spread one buffer over several frames.
    // Where a doodad's vertices go follows from the slots before it, so no write position has to
    // be kept between calls.
    std::size_t DoodadLayer::FillVertices(std::span<const Renderer::Matrix4> matrices, std::size_t first, std::uint32_t& budget, Platform::VertexBuffer& target) const
    {
        const std::uint32_t start = FilledCounts(first).first, end = FilledCounts(matrices.size()).first;
        // Covers a finished fill, a group that isn't built and doodads past the last slot. The
        // minimum keeps the unsigned subtraction from wrapping when `first` is past the end.
        if (first >= matrices.size() || start == end)
            return matrices.size() - std::min(first, matrices.size());
        void* locked = nullptr;
        // Only the part from `first` on is locked, so vertices written by earlier calls stay
        // untouched.
        Platform::HResult result = target.Lock(start * kVertexSize, (end - start) * kVertexSize, &locked, 0);
        if (result < 0 || !locked)
            LockFailed(result);
        std::uint8_t* out = static_cast<std::uint8_t*>(locked);
        std::size_t next = 0;
        bool spent = false;
        ForEachSlot([&](std::int32_t, std::size_t e) {
            // The budget is tested only after one doodad has been written by this call. A mesh
            // larger than the budget therefore still gets through, and repeated calls always
            // advance.
            spent = next > first && budget == 0;
            if (next == matrices.size() || spent)
                return false;
            // Doodads before `first` are passed over without moving `out`, because the lock
            // already starts behind their vertices.
            if (next++ < first)
                return true;
            // A copy: the writes below go through a byte pointer, which may alias a reference.
            const Renderer::Matrix4 m = matrices[next - 1];
            const DoodadMeshBuffer& mesh = meshBuffers[e];
            void* source = nullptr;
            // A source vertex is 48 bytes, or 12 floats: position, normal, tangent and three more
            // that are copied unchanged.
            const Platform::HResult read = mesh.vertices->Lock(0, mesh.vertexCount * 48, &source, Platform::kLockReadOnly);
            if (read < 0 || !source)
            {
                // The target is still locked at this point and has to be released before the
                // exception leaves.
                target.Unlock();
                LockFailed(read);
            }
            const auto* in = static_cast<const std::uint8_t*>(source);
            // TransformCoord for the position and TransformNormal for the normal and tangent,
            // written out so that the loop stays in registers; the arithmetic is theirs, term by term.
            const auto row = [&m](const float* v, float w, int c) {
                return v[0] * m[std::size_t(c)] + v[1] * m[std::size_t(4 + c)] + v[2] * m[std::size_t(8 + c)] + w * m[std::size_t(12 + c)];
            };
            for (std::uint32_t v = 0; v < mesh.vertexCount; ++v, in += 48, out += kVertexSize)
            {
                float source12[12];
                std::memcpy(source12, in, sizeof source12);
                float vertex[15];
                const float* p = source12;
                const float px = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
                const float py = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
                const float pz = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
                const float pw = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
                // Guards the division when the transformed w is zero. For a matrix whose last
                // column is 0, 0, 0, 1 the w is 1 and the division changes nothing.
                const float w = pw != 0.0f ? pw : 1.0f;
                vertex[0] = px / w, vertex[1] = py / w, vertex[2] = pz / w;
                for (int c = 0; c < 3; ++c)
                {
                    // A w of 0 leaves the translation out. The vectors are not normalised
                    // afterwards, so they keep the matrix's scale in their length.
                    vertex[3 + c] = row(source12 + 3, 0.0f, c);
                    vertex[6 + c] = row(source12 + 6, 0.0f, c);
                    vertex[9 + c] = source12[9 + c];
                    // The matrix's translation goes into all of a doodad's vertices, which lets
                    // each vertex tell its doodad's origin apart from its own position. These
                    // three floats make the 48 bytes into 60.
                    vertex[12 + c] = m[std::size_t(12 + c)];
                }
                std::memcpy(out, vertex, sizeof vertex);
            }
            mesh.vertices->Unlock();
            // Subtracting no more than is left keeps the unsigned budget from wrapping: a mesh of
            // 24 vertices takes a budget of 10 down to 0.
            budget -= std::min(budget, mesh.vertexCount);
            return true;
        });
        target.Unlock();
        // Doodads past the layer's slots have no vertices: they count as written.
        return spent ? next - first : matrices.size() - first;
    }

    // Only the file's values are read here. The group stays unbuilt, and FilledCounts gives zeros,
    // until a device event runs Build.
    DoodadLayerProperties::DoodadLayerProperties(const std::wstring& path, ::Resource::Manager& manager) : Resource(path, manager)
    {
        File::InputFileStream stream(path, File::CurrentPack);
        if (!stream)
            throw ::Resource::Exception(path) << L"Error: File not found: " << path;
        layer = ReadDoodadLayerProperties(stream, path);
    }

    DoodadLayerProperties::~DoodadLayerProperties() { Release(); }

    // Collects everything in locals and assigns it to the layer only at the end, so an exception
    // on the way leaves the earlier group usable.
    void DoodadLayerProperties::Build(Platform::GraphicsDevice& device)
    {
        // The meshes are read for their buffers only: not cached, freed at the end.
        ::Resource::Manager& owner = Owner() ? *Owner() : ::Resource::GetDeviceResourceManager();
        std::vector<std::unique_ptr<Renderer::FixedMesh>> meshes;
        for (const DoodadLayerEntry& entry : layer.entries)
        {
            auto mesh = std::make_unique<Renderer::FixedMesh>(entry.meshPath, owner);
            mesh->Load(device);
            meshes.push_back(std::move(mesh));
        }
        const auto fail = [this](const std::wstring& message) { return ::Resource::Exception(Path()) << message; };
        // The reader refuses an empty entry list, so there is a first mesh. If that mesh has no
        // section, the pointer is null and the loop below throws on the section count before
        // comparing materials.
        const ::Resource::Resource* shared = meshes.front()->Sections().empty() ? nullptr : meshes.front()->Sections().front().material.Get();
        float minimumZ = std::numeric_limits<float>::infinity(), maximumZ = -std::numeric_limits<float>::infinity();
        std::vector<DoodadMeshBuffer> buffers;
        std::uint64_t totalVertices = 0, totalIndices = 0;
        for (std::size_t e = 0; e < meshes.size(); ++e)
        {
            const Renderer::FixedMesh& mesh = *meshes[e];
            if (mesh.Sections().size() != 1)
                throw fail(layer.entries[e].meshPath + L" doesn't have exactly 1 material.");
            if (mesh.Sections().front().material.Get() != shared)
                throw fail(layer.entries[e].meshPath + L" has a different material than the other meshes.");
            const std::uint32_t v = mesh.VertexStream().vertexCount, i = mesh.Sections().front().section.indexCount;
            // 64-bit products, since a count may reach 1 << 20 and would overflow 32 bits with a
            // mesh of 4096 vertices before the limit is tested.
            totalVertices += std::uint64_t(layer.entries[e].count) * v;
            totalIndices += std::uint64_t(layer.entries[e].count) * i;
            // The buffers are shared, so they outlive the meshes, which are freed when this method
            // returns.
            buffers.push_back({mesh.VertexStream().buffer, v, i});
            minimumZ = std::min(minimumZ, mesh.BoundingBox()[4]);
            maximumZ = std::max(maximumZ, mesh.BoundingBox()[5]);
        }
        // The group's indices are 16 bits wide, so they can address no vertex beyond 65535.
        if (totalVertices > 65535)
            throw ::Resource::Exception() << L"Too many vertices for one doodad layer group";

        std::shared_ptr<Platform::IndexBuffer> indexBuffer;
        // With no indices at all, as when all counts came out as 0, no index buffer is created and
        // the handle stays null.
        if (totalIndices != 0)
        {
            Platform::HResult result = device.CreateIndexBuffer(std::uint32_t(totalIndices * 2), 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indexBuffer);
            if (result < 0 || !indexBuffer)
                throw ::Resource::D3DError(result, L"Terrain\\DoodadLayer", 1, Path());
            void* locked = nullptr;
            if ((result = indexBuffer->Lock(0, 0, &locked, 0)) < 0 || !locked)
                LockFailed(result);
            auto* out = static_cast<std::uint8_t*>(locked);
            std::uint32_t base = 0;
            // Each slot gets a copy of its mesh's indices, shifted by the vertices of the slots
            // before it. For meshes of 4, 6 and 4 vertices the bases are 0, 4 and 10, which are
            // the places FillVertices writes to.
            layer.ForEachSlot([&](std::int32_t, std::size_t e) {
                const Renderer::MeshSection& section = meshes[e]->Sections().front().section;
                void* source = nullptr;
                if (section.buffer->Lock(0, 0, &source, Platform::kLockReadOnly) < 0 || !source)
                {
                    indexBuffer->Unlock();
                    LockFailed(-1);
                }
                const auto* in = static_cast<const std::uint8_t*>(source);
                const bool wide = section.buffer->GetFormat() == Platform::PixelFormat::Index32;
                for (std::uint32_t k = 0; k < section.indexCount; ++k)
                {
                    // Source indices may be 16 or 32 bits wide and are put together byte by byte,
                    // lowest first. The output is written the same way, two bytes each.
                    const std::size_t at = std::size_t(section.startIndex + k) * (wide ? 4 : 2);
                    const std::uint32_t index = wide ? std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
                                                           std::uint32_t(in[at + 3]) << 24
                                                     : std::uint32_t(in[at] | in[at + 1] << 8);
                    const std::uint32_t value = index + base;
                    *out++ = std::uint8_t(value), *out++ = std::uint8_t(value >> 8);
                }
                section.buffer->Unlock();
                base += meshes[e]->VertexStream().vertexCount;
                return true;
            });
            indexBuffer->Unlock();
        }

        // The bare pointer is good only while the meshes live, so the handle is taken before they
        // go. If the shared resource isn't a Material, the cast gives null and the group has no
        // material.
        layer.material = ::Resource::Handle<Materials::Material>(dynamic_cast<Materials::Material*>(const_cast<::Resource::Resource*>(shared)));
        layer.meshBuffers = std::move(buffers);
        layer.indexBuffer = std::move(indexBuffer);
        layer.totalVertices = std::uint32_t(totalVertices);
        layer.totalIndices = std::uint32_t(totalIndices);
        layer.minimumZ = minimumZ;
        layer.maximumZ = maximumZ;
    }

    // The entries and the file's other values stay, so a later Create event can build the group
    // again without reading the file. Clearing the mesh buffers is what makes FilledCounts report
    // nothing in between.
    void DoodadLayerProperties::Release()
    {
        layer.meshBuffers.clear();
        layer.indexBuffer.reset();
        layer.material.Release();
    }

    // Static because it is handed over as a callback by GetDoodadLayerProperties; the downcast
    // holds because it is registered there for this type.
    bool DoodadLayerProperties::OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device)
    {
        auto& self = static_cast<DoodadLayerProperties&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            if (device)
                self.Build(*device);
            return true;
        // Nothing to do: the index buffer lives in the managed pool, whose contents last through a
        // device reset.
        case ::Resource::DeviceEvent::Reset:
        case ::Resource::DeviceEvent::Lost: return true;
        case ::Resource::DeviceEvent::Destroy: self.Release(); return true;
        default: return false;
        }
    }

    ::Resource::Handle<DoodadLayerProperties> GetDoodadLayerProperties(const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        return Renderer::GetDeviceResource<DoodadLayerProperties>(path, manager, &DoodadLayerProperties::OnDeviceEvent);
    }
}
