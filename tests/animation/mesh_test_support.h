/*
 * Lets a mesh test run without real materials and with buffer failures it chooses. Materials
 * routes the renderer's material requests through its own resource manager and notes each path, so
 * a test can check what a mesh asked for. FailingBufferCalls turns one chosen step into an error
 * and passes the rest on to the base class. Files supplies paths on disk for code that loads by
 * name.
 */
#pragma once
// Helpers of the mesh tests: materials as plain resources found by path, buffer calls that fail on
// demand, and files written into a temporary folder.

#include "renderer/fixed_mesh.h"
#include "renderer/mesh_material.h"
#include "test_folder.h"

#include <fstream>
#include <string>
#include <vector>

namespace MeshTests
{
    class TestMaterial : public ::Resource::Resource
    {
    public:
        TestMaterial(std::wstring path, ::Resource::Manager& manager) : Resource(std::move(path), manager) {}
    };

    // Installs a material loader for the test's life: every path loads (and shares) a TestMaterial.
    class Materials
    {
    public:
        Materials()
        {
            // The loader captures this object, so it must stay alive and in place for as long as a
            // mesh may ask for a material.
            Renderer::SetMeshMaterialLoader([this](const std::wstring& path) {
                // Noted on every request, so a path asked for twice is listed twice even though
                // both share one resource.
                loaded.push_back(path);
                return Renderer::MeshMaterial(Resource::Handle<TestMaterial>::Load(path, manager));
            });
        }
        ~Materials()
        {
            // Taken out first, because the loader points at members that are about to be
            // destroyed.
            Renderer::SetMeshMaterialLoader({});
            manager.CollectGarbage(0);
        }
        Resource::Resource* Get(const std::wstring& path) { return manager.Find(path); }

        Resource::Manager manager;
        std::vector<std::wstring> loaded;
    };

    // Fails the call of the given kind: 0 create index buffer, 1 lock it, 2 unlock it, 3 create
    // vertex buffer, 4 lock it, 5 unlock it.
    class FailingBufferCalls : public Renderer::MeshBufferCalls
    {
    public:
        // A number outside 0 to 5 matches no call, so nothing fails.
        explicit FailingBufferCalls(int failing) : m_failing(failing) {}
        Platform::HResult CreateIndexBuffer(Platform::GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, Platform::PixelFormat format,
                                            Platform::Pool pool, std::shared_ptr<Platform::IndexBuffer>& out) override
        {
            return m_failing == 0 ? Platform::kOutOfVideoMemory : MeshBufferCalls::CreateIndexBuffer(device, length, usage, format, pool, out);
        }
        Platform::HResult CreateVertexBuffer(Platform::GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, Platform::Pool pool,
                                             std::shared_ptr<Platform::VertexBuffer>& out) override
        {
            return m_failing == 3 ? Platform::kOutOfVideoMemory : MeshBufferCalls::CreateVertexBuffer(device, length, usage, pool, out);
        }
        Platform::HResult Lock(Platform::Buffer& buffer, void** data) override
        {
            // Both kinds of buffer come through here, so the dynamic type picks the number to
            // compare: with 4 chosen, an index buffer compares against 1 and passes, while a
            // vertex buffer fails.
            const bool index = dynamic_cast<Platform::IndexBuffer*>(&buffer) != nullptr;
            return m_failing == (index ? 1 : 4) ? Platform::kInvalidCall : MeshBufferCalls::Lock(buffer, data);
        }
        Platform::HResult Unlock(Platform::Buffer& buffer) override
        {
            const bool index = dynamic_cast<Platform::IndexBuffer*>(&buffer) != nullptr;
            // The base unlock runs even when a failure is to be reported; only its result is
            // replaced.
            const Platform::HResult result = MeshBufferCalls::Unlock(buffer);
            return m_failing == (index ? 2 : 5) ? Platform::kInvalidCall : result;
        }

    private:
        int m_failing;
    };

    class Files
    {
    public:
        void Add(const std::wstring& name, const std::vector<std::uint8_t>& bytes)
        {
            // The temporary stream closes at the end of the statement, so the file can be opened
            // as soon as this returns.
            std::ofstream(m_folder.Path() / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        void AddText(const std::wstring& name, const std::wstring& text)
        {
            // The UTF-16 little-endian byte-order mark; each character follows low byte first, so
            // 'A' (0x41) becomes 41 00. Characters must fit in 16 bits.
            std::vector<std::uint8_t> bytes{0xFF, 0xFE};
            for (wchar_t c : text)
            {
                bytes.push_back(std::uint8_t(c & 0xFF));
                bytes.push_back(std::uint8_t(c >> 8));
            }
            Add(name, bytes);
        }
        std::wstring Path(const std::wstring& name) const { return (m_folder.Path() / name).wstring(); }

    private:
        TestFolder m_folder;
    };
}
