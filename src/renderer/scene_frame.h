#pragma once
// The render system's parts that the scene and the camera's passes fill: the scene follows the
// device's reset and loss, and the frame draws the camera's render queue pass by pass (1 to 8;
// pass 0 only feeds shadow maps, pass 9 only post-processing) with each pass's render states, then
// restores the default state set. Shadow maps and post-processing are hooks that LitSceneFrame
// fills.

#include "renderer/render_system.h"

namespace Renderer
{
    class SceneFrame : public RenderParts
    {
    public:
        void Attach(RenderSystem& renderSystem) override { m_renderSystem = &renderSystem; }
        Platform::HResult ResetScene(Platform::GraphicsDevice& device, bool withInstancing) override;
        void SceneLost() override;
        bool HasCamera() const override;
        void DrawCameraFrame(Platform::GraphicsDevice& device, const DisplaySettings& settings) override;

    protected:
        // Between the main passes and the restored defaults: the shimmer pass (first to end of
        // pass 9) and what follows it. Nothing here: without post-processing pass 9 is not drawn.
        virtual void DrawAfterMainPasses(Platform::GraphicsDevice& device, const DisplaySettings& settings, const RenderQueue& queue,
                                         std::size_t shimmerFirst, std::size_t shimmerEnd, const std::array<float, 3>& eye)
        {
            (void)device, (void)settings, (void)queue, (void)shimmerFirst, (void)shimmerEnd, (void)eye;
        }

        RenderSystem* m_renderSystem = nullptr;
    };
}
