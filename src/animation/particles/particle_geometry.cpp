/*
 * Keeps the index and vertex buffers that particle quads are drawn from and fills the vertices for
 * each draw. Acquire shares one geometry per name through the device resource manager, whose
 * events create and release the buffers. At draw time ParticleVertexSource::Apply calls
 * FillVertices, which sorts the draw order if asked, writes the live particles into the next
 * stretch of the vertex buffer and returns where they start, and Apply then binds the stream
 * there. Emitters with the same geometry share its ring position, so their batches follow one
 * another in one buffer.
 */
#include "animation/particles/particle_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Animation
{
    namespace
    {
        float DistanceSquared(const Renderer::Vector3& a, const Renderer::Vector3& b)
        {
            const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
            return x * x + y * y + z * z;
        }

        // Copies raw bytes and moves the caller's cursor past them, so successive calls lay out a
        // vertex with no padding.
        void Put(std::uint8_t*& cursor, const void* value, std::size_t size)
        {
            std::memcpy(cursor, value, size);
            cursor += size;
        }
    }

    // The first letter of the resource's path picks the vertex layout: a leading v selects the
    // wider one that carries velocity. The test reads Path() because the name has been moved into
    // the base by then.
    ParticleGeometry::ParticleGeometry(std::wstring name, ::Resource::Manager& owner)
        : Resource(std::move(name), owner), rotationLocked_(!Path().empty() && Path()[0] == L'v')
    {
    }

    ::Resource::Handle<ParticleGeometry> ParticleGeometry::Acquire(const wchar_t* name)
    {
        ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager();
        // A resource of the same name but another type fails the cast, and a new geometry is
        // created.
        if (::Resource::Resource* found = manager.Find(name))
            if (auto* geometry = dynamic_cast<ParticleGeometry*>(found))
                return ::Resource::Handle<ParticleGeometry>(geometry);
        auto created = std::make_unique<ParticleGeometry>(name, manager);
        // The unique_ptr still owns the geometry while it is registered, so an exception from Add
        // would not leak it. Only then does release pass it to the handle.
        manager.Add(*created, &ParticleGeometry::OnDeviceEvent);
        return ::Resource::Handle<ParticleGeometry>(created.release());
    }

    // The two buffers live by different events. The index buffer is in the managed pool, which
    // outlasts a lost device, so it goes with Create and Destroy. The vertex buffer is in the
    // default pool, which Direct3D 9 wants released before a device reset, so it is dropped on
    // Lost and rebuilt on Reset.
    bool ParticleGeometry::OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device)
    {
        auto& geometry = static_cast<ParticleGeometry&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            if (device)
                geometry.CreateIndexBuffer(*device);
            return true;
        case ::Resource::DeviceEvent::Reset:
            if (device)
                geometry.CreateVertexBuffer(*device);
            return true;
        case ::Resource::DeviceEvent::Lost:
            geometry.vertexBuffer_.reset();
            return true;
        case ::Resource::DeviceEvent::Destroy:
            geometry.indexBuffer_.reset();
            return true;
        default:
            return false;
        }
    }

    Platform::HResult ParticleGeometry::CreateIndexBuffer(Platform::GraphicsDevice& device)
    {
        std::shared_ptr<Platform::IndexBuffer> buffer;
        const Platform::HResult result =
            device.CreateIndexBuffer(kQuads * 6 * 2, Platform::kUsageWriteOnly, Platform::PixelFormat::Index16, Platform::Pool::Managed, buffer);
        if (result < 0 || !buffer)
            return result;
        void* data = nullptr;
        if (const Platform::HResult locked = buffer->Lock(0, 0, &data, 0); locked < 0)
            return locked;
        auto* cursor = static_cast<std::uint8_t*>(data);
        for (std::uint32_t quad = 0; quad < kQuads; ++quad)
        {
            const std::uint32_t a = quad * 4;
            // Two triangles share the edge between corners 1 and 2, so quad 1 becomes 4, 5, 6 and
            // 5, 7, 6. The corners have to be written in the order of kCorners in FillVertices.
            // With 1024 quads the highest index is 4095, well within 16 bits.
            for (std::uint32_t index : {a, a + 1, a + 2, a + 1, a + 3, a + 2})
            {
                const std::uint16_t value = std::uint16_t(index);
                Put(cursor, &value, 2);
            }
        }
        buffer->Unlock();
        // Stored only once it is filled, so a failure on the way leaves the previous buffer in
        // place.
        indexBuffer_ = std::move(buffer);
        return result;
    }

    Platform::HResult ParticleGeometry::CreateVertexBuffer(Platform::GraphicsDevice& device)
    {
        std::shared_ptr<Platform::VertexBuffer> buffer;
        const Platform::HResult result = device.CreateVertexBuffer(kQuads * 4 * VertexSize(), Platform::kUsageDynamic | Platform::kUsageWriteOnly, 0,
                                                                   Platform::Pool::Default, buffer);
        if (result < 0)
            return result;
        vertexBuffer_ = std::move(buffer);
        return 0;
    }

    void SortBackToFront(const std::vector<Particle>& particles, std::vector<std::uint16_t>& order, const Renderer::Vector3& camera,
                         DrawOrderScratch& scratch)
    {
        // The order repeated neighbour swaps of live entries reach (the farther forward, equals
        // and free entries kept in place), found by one sort per frame instead of passes: a frame
        // after the camera moves can need as many passes as there are particles.
        scratch.live.clear();
        for (std::uint32_t slot = 0; slot < order.size(); ++slot)
            if (!particles[order[slot]].free)
                scratch.live.push_back({DistanceSquared(particles[order[slot]].position, camera), slot, order[slot]});
        // std::sort does not keep equal elements in order, so the slot number breaks ties; without
        // it particles at equal distance could swap between frames and flicker.
        const auto farther = [](const DrawOrderScratch::Entry& a, const DrawOrderScratch::Entry& b) {
            return a.distance > b.distance || (a.distance == b.distance && a.slot < b.slot);
        };
        // A distance that is not a number compares false both ways, so no swap ever crosses it:
        // the runs between such entries are sorted each on its own.
        auto run = scratch.live.begin();
        for (auto at = scratch.live.begin();; ++at)
        {
            if (at != scratch.live.end() && !std::isnan(at->distance))
                continue;
            std::sort(run, at, farther);
            if (at == scratch.live.end())
                break;
            run = at + 1;
        }
        // Live entries go back only into the slots that held live ones. With order 2, 0, 1,
        // particle 0 free, and particle 1 farther away than particle 2, the result is 1, 0, 2.
        // Both loops test the same flag, so the counter cannot run past the list.
        std::uint32_t next = 0;
        for (std::uint32_t slot = 0; slot < order.size(); ++slot)
            if (!particles[order[slot]].free)
                order[slot] = scratch.live[next++].index;
    }

    void SortBackToFront(const std::vector<Particle>& particles, std::vector<std::uint16_t>& order, const Renderer::Vector3& camera)
    {
        DrawOrderScratch scratch;
        SortBackToFront(particles, order, camera, scratch);
    }

    ParticleGeometry::Fill ParticleGeometry::FillVertices(const std::vector<Particle>& particles, std::vector<std::uint16_t>& order,
                                                          const Renderer::Vector3& camera, bool sort, const Renderer::Matrix4& drawTransform)
    {
        // Sorting changes the emitter's own draw order, so the next frame starts from this one's
        // result. The scratch list is a member so that its memory is reused.
        if (sort)
            SortBackToFront(particles, order, camera, sortScratch_);
        std::uint32_t live = 0;
        for (const Particle& p : particles)
            live += p.free == 0 ? 1 : 0;
        // More than the buffers hold: the first 1024 in draw order are drawn.
        live = std::min(live, kQuads);
        if (live == 0 || !vertexBuffer_)
            return {};
        // A batch has to be contiguous, so one that does not fit in the rest of the buffer starts
        // again at the front: at 1000 with 50 live particles, 1050 exceeds 1024.
        if (ring_ + live > kQuads)
            ring_ = 0;
        const std::uint32_t size = VertexSize();
        const std::uint32_t offset = ring_ * size * 4;
        const std::uint32_t length = live * size * 4;
        // Behind earlier batches the lock promises not to touch data the GPU may still be reading.
        // At the front that promise cannot be kept, so discard asks for fresh memory and avoids
        // waiting.
        const std::uint32_t flags = ring_ > 0 ? Platform::kLockNoOverwrite : Platform::kLockDiscard;
        void* data = nullptr;
        if (vertexBuffer_->Lock(offset, length, &data, flags) < 0)
            return {};
        lastLock_ = {offset, length, flags};
        ++locks_;
        auto* cursor = static_cast<std::uint8_t*>(data);
        static constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        std::uint32_t written = 0;
        for (std::uint16_t index : order)
        {
            const Particle& p = particles[index];
            if (p.free)
                continue;
            // Stops before the particle that would be written past the end of the locked range.
            if (written++ == live)
                break;
            // Particles locked to their parent are simulated in its space, so their velocity is
            // turned by the draw transform here, while the position is written as it stands.
            const Renderer::Vector3 velocity = rotationLocked_ ? Renderer::TransformNormal(p.velocity, drawTransform) : Renderer::Vector3{};
            for (const auto& corner : kCorners)
            {
                // The order and widths of these writes are the vertex format: 12 + 8 + 4 + 4 + 4 +
                // 4 makes 36 bytes, and velocity adds 12 for 48. A change here has to be matched
                // in VertexSize().
                Put(cursor, p.position.data(), 12);
                Put(cursor, corner, 8);
                Put(cursor, &p.size, 4);
                Put(cursor, &p.rotation, 4);
                Put(cursor, &p.stretch, 4);
                if (rotationLocked_)
                    Put(cursor, velocity.data(), 12);
                Put(cursor, &p.colour, 4);
            }
        }
        vertexBuffer_->Unlock();
        ring_ += live;
        return {live * 4, offset};
    }

    void ParticleVertexSource::Apply(Renderer::DrawState& state, std::uint32_t) const
    {
        ParticleGeometry::Fill fill;
        if (geometry && particles && drawOrder && drawTransform)
        {
            const Renderer::Vector3 camera{state.cameraPosition[0], state.cameraPosition[1], state.cameraPosition[2]};
            fill = geometry->FillVertices(*particles, *drawOrder, camera, sort, *drawTransform);
            // The stream's stride is the width the geometry writes (36 or 48 bytes): the draw
            // state's stride can be 0 here (no program has set one yet), and a draw with a stride
            // of 0 is refused.
            if (state.device && fill.vertexCount > 0)
            {
                state.stride = geometry->VertexSize();
                // The batch's byte offset goes into the stream, so the index range can start at 0
                // wherever in the ring the vertices were placed.
                state.device->SetStreamSource(0, geometry->VertexBuffer(), fill.byteOffset, state.stride);
            }
        }
        // Set on every path, so a draw with nothing filled does not keep the count of an earlier
        // one.
        state.vertexCount = fill.vertexCount;
    }
}
