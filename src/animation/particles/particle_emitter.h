#pragma once
// Particle emitters: the running form of one template. An emitter owns a fixed pool of particles,
// emits into it from its shape on a clock driven by the template's rate curve, and ages, moves and
// recolours the live ones each frame. The seven kinds differ only in how their control points
// become a spawn position and direction. Every random draw goes through the process-wide
// generator, in a fixed number and order per spawn, so a seeded run always gives the same
// particles.

#include "animation/particles/particle_geometry.h"
#include "animation/particles/particle_template.h"
#include "renderer/mesh_section.h"
#include "renderer/world_draw_calls.h"

#include <array>
#include <memory>
#include <vector>

namespace Animation
{
    class ParticleEffect;

    // A counted hold on an effect and one template inside it.
    struct ParticleTemplateRef
    {
        ::Resource::Handle<::Resource::Resource> effect;
        const ParticleTemplate* templ = nullptr;
    };

    // What a CameraFrustumPlaneEmitter reads of the camera: four points of its view frustum, A and
    // B on one edge, C and D on the opposite edge.
    class ParticleCamera
    {
    public:
        virtual std::array<Renderer::Vector3, 4> FrustumPlanePoints() const = 0;

    protected:
        ~ParticleCamera() = default;
    };

    // The D3DX conventions the simulation relies on (row vectors, left-handed): a rotation about an
    // axis (normalised; the identity for a zero axis).
    Renderer::Matrix4 RotationAxis(const Renderer::Vector3& axis, float angle);
    // The vector scaled to length 1; the zero vector stays zero.
    Renderer::Vector3 NormaliseOrZero(const Renderer::Vector3& v);
    // The unit draw (value / 32767) and the angle draw (2 pi times a unit draw).
    float UnitDraw();
    float AngleDraw();
    // D tilted by a random angle within c of itself and turned by a random azimuth about itself:
    // two draws, azimuth first.
    Renderer::Vector3 RandomDirectionInCone(const Renderer::Vector3& direction, float cone);
    // Separating-axis test of a ray against a box.
    bool RayIntersectsBox(const Renderer::Vector3& centre, const Renderer::Vector3& halfExtents, const Renderer::Vector3& direction,
                          const Renderer::Vector3& origin);

    class ParticleEmitter
    {
    public:
        virtual ~ParticleEmitter();
        ParticleEmitter(const ParticleEmitter&) = delete;
        ParticleEmitter& operator=(const ParticleEmitter&) = delete;

        EmitterType GetType() const { return templ_.templ->emitterType; }
        const ParticleTemplate& Template() const { return *templ_.templ; }
        const ParticleTemplateRef& TemplateRef() const { return templ_; }

        void Reset();
        void Update(float dt);
        // A draw call on the chain of the template's face type and rotation lock, bound to this
        // emitter's buffers and attached to its material; none without a material.
        std::unique_ptr<Renderer::DrawCalls::ParticleDrawCall> CreateDrawCall();
        // Stores the points and recomputes the kind's derived values.
        virtual void SetControlPoints(const std::vector<Renderer::Vector3>& points);

        // The owner's transform: particles locked to the parent are drawn through it (its x scale
        // scales them); the others are emitted through it and stay in world space.
        void SetOwnerTransform(const Renderer::Matrix4& transform);
        void Stop() { stopped_ = true; }
        bool Stopped() const { return stopped_; }
        // Can still emit: not stopped, and infinite or within its cycle.
        bool CanEmit() const;

        const std::vector<Particle>& Particles() const { return pool_; }
        const std::vector<std::uint16_t>& DrawOrder() const { return drawOrder_; }
        std::uint32_t LiveCount() const { return liveCount_; }
        std::uint32_t NextSlot() const { return nextSlot_; }
        float SpawnClock() const { return spawnClock_; }
        float EmitterTime() const { return emitterTime_; }
        float ScaleFactor() const { return scaleFactor_; }
        const Renderer::Matrix4& SpawnTransform() const { return spawnTransform_; }
        const Renderer::Matrix4& DrawTransform() const { return drawTransform_.value; }
        const std::vector<Renderer::Vector3>& ControlPoints() const { return points_; }
        const Renderer::MeshSection& IndexRange() const { return indexRange_; }
        const ParticleVertexSource& VertexSource() const { return vertexSource_; }
        const ::Resource::Handle<ParticleGeometry>& Geometry() const { return geometry_; }
        bool Sorts() const { return vertexSource_.sort; }

        // The draws of one spawn into a free slot (the kinds override it); a kind short of control
        // points leaves the slot free.
        virtual void SpawnParticle(std::uint32_t slot);
        void AdvanceParticle(std::uint32_t slot, float dt);
        void AdvanceParticles(float dt);

        // The most emissions one update tries before it drops the rest of its clock: a rate no
        // pool could follow would otherwise keep the frame in the loop.
        static constexpr std::uint32_t kMaxEmissionsPerUpdate = 65536;

    protected:
        ParticleEmitter(ParticleTemplateRef templ, const std::vector<Renderer::Vector3>& points);
        // The shared end of a spawn: rotation draw, cone draws (unless skipped), random factor.
        void FinishSpawn(std::uint32_t slot, const Renderer::Vector3& position, const Renderer::Vector3& direction, bool cone);
        // The same with the rotation draw already made (the box kind draws it after its cone).
        void FinishSpawnAfterRotation(std::uint32_t slot, const Renderer::Vector3& position, const Renderer::Vector3& direction, float rotation);
        float RotationDraw() const;

        std::vector<Renderer::Vector3> points_;

    private:
        ParticleTemplateRef templ_;
        std::vector<Particle> pool_;
        std::vector<std::uint16_t> drawOrder_;
        float scaleFactor_ = 1.0f;
        float spawnClock_ = 0.0f;
        float emitterTime_ = 0.0f;
        bool stopped_ = false;
        std::uint32_t liveCount_ = 0;
        std::uint32_t nextSlot_ = 0;
        Renderer::Matrix4 spawnTransform_{};
        Renderer::MatrixObject drawTransform_;
        Renderer::VectorObject offset_;
        ::Resource::Handle<ParticleGeometry> geometry_;
        ParticleVertexSource vertexSource_;
        Renderer::MeshSection indexRange_;
    };

    // Builds the kind the template names. The camera is needed only by CameraFrustumPlaneEmitter:
    // without one (or for an unknown kind) std::runtime_error "Emitter type not supported".
    std::unique_ptr<ParticleEmitter> CreateParticleEmitter(ParticleTemplateRef templ, const std::vector<Renderer::Vector3>& points,
                                                           const ParticleCamera* camera);
}
