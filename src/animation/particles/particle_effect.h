#pragma once
// Particle effects (.pet files): a resource holding one template per emitter, shared by every
// running instance; and the particle-effect set, one running emitter per template driven by the
// same control points and owner transform.

#include "animation/particles/particle_emitter.h"
#include "renderer/draw_call.h"
#include "renderer/scene_grid.h"
#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"

#include <array>
#include <istream>
#include <memory>
#include <vector>

namespace Animation
{
    class ParticleEffect : public ::Resource::Resource
    {
    public:
        // Reads the file of the path (content pack first, then disk); File::FileNotFound when it is
        // missing, Resource::Exception named by the path when it is malformed.
        ParticleEffect(std::wstring path, ::Resource::Manager& owner);
        // Reads from a stream; errors are named by the path.
        ParticleEffect(std::wstring path, ::Resource::Manager& owner, std::wistream& stream);

        const std::vector<ParticleTemplate>& Templates() const { return templates_; }
        // True when any template is infinite.
        bool HasInfiniteTemplate() const;

    private:
        void Read(std::wistream& stream);
        std::vector<ParticleTemplate> templates_;
    };
    using ParticleEffectHandle = ::Resource::Handle<ParticleEffect>;

    // Get-or-load by path; a missing file is retried once under its replacement name.
    ParticleEffectHandle GetParticleEffect(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    class ParticleEffectSet
    {
    public:
        // One emitter per template in order. std::runtime_error "Emitter type not supported" for a
        // CameraFrustumPlaneEmitter without a camera; nothing is left behind.
        static std::unique_ptr<ParticleEffectSet> Create(const ParticleEffectHandle& effect, const std::vector<Renderer::Vector3>& points,
                                                         const ParticleCamera* camera);
        ParticleEffectSet(const ParticleEffectSet&) = delete;
        ParticleEffectSet& operator=(const ParticleEffectSet&) = delete;
        ~ParticleEffectSet();

        // Back to what Create made of the same effect, on new points: every emitter empty, at its
        // first moment and emitting, its storage kept.
        void Restart(const std::vector<Renderer::Vector3>& points);
        // Control points, then the owner transform, then the step, on every emitter.
        void Update(const std::vector<Renderer::Vector3>& points, const Renderer::Matrix4& ownerTransform, float dt);
        void SetTransform(const Renderer::Matrix4& transform);
        // No live particle and nothing more to emit.
        bool IsFinished() const;
        // Every emitter stops emitting; its particles live out their lives.
        void Stop();
        // The draw calls of the enabled emitters that have a material, given the bounds (minimum
        // then maximum corner) and filed in the grid when there is one; the list owns them.
        void AddToScene(std::vector<std::unique_ptr<Renderer::DrawCall>>& drawCalls, const std::array<float, 6>& bounds, Renderer::SceneGrid* grid);

        const ParticleEffectHandle& Effect() const { return effect_; }
        const std::vector<std::unique_ptr<ParticleEmitter>>& Emitters() const { return emitters_; }

    private:
        ParticleEffectSet() = default;
        ParticleEffectHandle effect_;
        std::vector<std::unique_ptr<ParticleEmitter>> emitters_;
    };
}
