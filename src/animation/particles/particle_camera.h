#pragma once
// The frustum points a camera gives the CameraFrustumPlaneEmitter: the top-left edge of its view
// from the near plane to the far plane (A, B) and the top-right edge likewise (C, D), so that
// emissions spread across the view from just in front of the camera.

#include "animation/particles/particle_emitter.h"
#include "renderer/camera.h"

namespace Animation
{
    class CameraParticleView final : public ParticleCamera
    {
    public:
        explicit CameraParticleView(const Renderer::CameraBase& camera) : camera_(&camera) {}
        std::array<Renderer::Vector3, 4> FrustumPlanePoints() const override;

    private:
        const Renderer::CameraBase* camera_;
    };
}
