#pragma once
// The quads particles are drawn with: one static index buffer of 1024 quads and one dynamic vertex
// buffer per vertex format, shared by every emitter of that format as a ring that each emitter's
// draw appends to; the filling (and back-to-front sorting) of an emitter's live particles; and the
// graphics object that fills at the moment its draw call is applied.

#include "renderer/device_resource_manager.h"
#include "renderer/graphics_object.h"
#include "renderer/matrix_maths.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Animation
{
    // 64 bytes in the original layout; kept in a pool and never moved while the emitter lives.
    struct Particle
    {
        Renderer::Vector3 velocity{};
        Renderer::Vector3 direction{};
        Renderer::Vector3 position{};
        float randomFactor = 0.0f;
        float age = 0.0f;
        float rotation = 0.0f;
        float size = 0.0f;
        float stretch = 0.0f;
        std::uint8_t free = 1;
        std::uint32_t colour = 0;
    };

    // Room the back-to-front sort reuses: the live entries with their distances and places.
    struct DrawOrderScratch
    {
        struct Entry
        {
            float distance;
            std::uint32_t slot;
            std::uint16_t index;
        };
        std::vector<Entry> live;
    };

    class ParticleGeometry : public ::Resource::Resource
    {
    public:
        static constexpr const wchar_t* kRotationLockedName = L"vpvg";
        static constexpr const wchar_t* kPlainName = L"pvg";
        static constexpr std::uint32_t kQuads = 1024;
        static constexpr std::uint32_t kPlainVertexSize = 36;
        static constexpr std::uint32_t kRotationLockedVertexSize = 48;

        ParticleGeometry(std::wstring name, ::Resource::Manager& owner);

        // The geometry of that name in the device-resource manager, created and registered (and
        // brought up to the device's state) when absent.
        static ::Resource::Handle<ParticleGeometry> Acquire(const wchar_t* name);
        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

        Platform::HResult CreateIndexBuffer(Platform::GraphicsDevice& device);
        Platform::HResult CreateVertexBuffer(Platform::GraphicsDevice& device);

        struct Fill
        {
            std::uint32_t vertexCount = 0;
            std::uint32_t byteOffset = 0;
        };
        // Writes the live particles (at most 1024, the first in draw order) after the ring position,
        // starting the ring over with a discarding lock when they would not fit. Sorts the draw
        // order back to front from the camera first when asked. Nothing is locked without live
        // particles or without a vertex buffer.
        Fill FillVertices(const std::vector<Particle>& particles, std::vector<std::uint16_t>& drawOrder, const Renderer::Vector3& camera, bool sort,
                          const Renderer::Matrix4& drawTransform);
        // Makes the sort's kept room hold a pool of that many particles, so that no frame grows it
        // when an emitter's live count reaches a new high.
        void ReserveSortRoom(std::uint32_t particles) { sortScratch_.live.reserve(particles); }

        bool RotationLocked() const { return rotationLocked_; }
        std::uint32_t VertexSize() const { return rotationLocked_ ? kRotationLockedVertexSize : kPlainVertexSize; }
        std::uint32_t RingPosition() const { return ring_; }
        const std::shared_ptr<Platform::IndexBuffer>& IndexBuffer() const { return indexBuffer_; }
        const std::shared_ptr<Platform::VertexBuffer>& VertexBuffer() const { return vertexBuffer_; }
        // The last lock: byte offset, length and flags (for diagnostics and tests).
        struct LockRecord
        {
            std::uint32_t offset = 0, length = 0, flags = 0;
        };
        const LockRecord& LastLock() const { return lastLock_; }
        std::uint64_t LockCount() const { return locks_; }

    private:
        std::shared_ptr<Platform::IndexBuffer> indexBuffer_;
        std::shared_ptr<Platform::VertexBuffer> vertexBuffer_;
        bool rotationLocked_;
        std::uint32_t ring_ = 0;
        LockRecord lastLock_;
        std::uint64_t locks_ = 0;
        DrawOrderScratch sortScratch_;
    };

    // Sorts the draw order back to front by squared distance to the camera, as passes of neighbour
    // swaps over the live entries would until one swaps nothing: the farther first, equals in their
    // order, free entries in their places. The scratch keeps its room from frame to frame.
    void SortBackToFront(const std::vector<Particle>& particles, std::vector<std::uint16_t>& drawOrder, const Renderer::Vector3& camera,
                         DrawOrderScratch& scratch);
    void SortBackToFront(const std::vector<Particle>& particles, std::vector<std::uint16_t>& drawOrder, const Renderer::Vector3& camera);

    // Stream 0 of an emitter's draw call: fills the shared buffer when the renderer applies it.
    class ParticleVertexSource final : public Renderer::GraphicsObject
    {
    public:
        void Apply(Renderer::DrawState& state, std::uint32_t parameterId) const override;

        const Renderer::Matrix4* drawTransform = nullptr;
        ::Resource::Handle<ParticleGeometry> geometry;
        const std::vector<Particle>* particles = nullptr;
        std::vector<std::uint16_t>* drawOrder = nullptr;
        bool sort = false;
    };
}
