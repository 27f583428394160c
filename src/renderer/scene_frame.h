#pragma once
// The render system's parts that the scene and the camera's passes fill: the scene follows the
// device's reset and loss, and the frame draws the camera's render queue pass by pass (1 to 8;
// pass 0 only feeds shadow maps, pass 9 only post-processing) with each pass's render states, then
// restores the default state set. Shadow maps and post-processing are hooks the lights and the
// post-processing chain fill.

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
        RenderSystem* m_renderSystem = nullptr;
    };
}
