#include "animation/particles/particle_camera.h"

namespace Animation
{
    std::array<Renderer::Vector3, 4> CameraParticleView::FrustumPlanePoints() const
    {
        // Corner i of a frustum: left (bit 2 clear) or right, top (bit 1 clear) or bottom, near
        // (bit 0 clear) or far.
        const auto& c = camera_->GetFrustum().corners;
        return {c[0], c[1], c[4], c[5]};
    }
}
