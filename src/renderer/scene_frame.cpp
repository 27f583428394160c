/*
 * Passes device reset and loss on to the scene once a render system is attached, and cuts the
 * camera's sorted queue into one range per pass. Each range starts where the last one ended, so
 * the passes must run in ascending order. DrawCameraFrame uses the render system and the camera
 * unchecked, so HasCamera must be true first.
 */
#include "renderer/scene_frame.h"

#include "renderer/camera.h"
#include "renderer/draw_call.h"
#include "renderer/scene.h"
#include "renderer/standard_chains.h"

namespace Renderer
{
    Platform::HResult SceneFrame::ResetScene(Platform::GraphicsDevice& device, bool)
    {
        if (m_renderSystem)
            m_renderSystem->GetScene().OnDeviceReset(device);
        return Platform::kOk;
    }

    void SceneFrame::SceneLost()
    {
        if (m_renderSystem)
            m_renderSystem->GetScene().OnDeviceLost();
    }

    bool SceneFrame::HasCamera() const { return m_renderSystem && m_renderSystem->GetScene().GetCamera(); }

    void SceneFrame::DrawCameraFrame(Platform::GraphicsDevice& device, const DisplaySettings& settings)
    {
        CameraBase& camera = *m_renderSystem->GetScene().GetCamera();
        const RenderQueue& queue = camera.queue;
        const std::array<float, 3> eye{camera.position.value[0], camera.position.value[1], camera.position.value[2]};
        DrawCall& sentinel = SentinelDrawCall();
        const auto endOfPass = [&](int pass) {
            // The pass sits above the low byte, and 0xFF is that byte's largest value, so the
            // upper bound falls behind the pass's last item. Pass 2 searches for 0x2FF.
            sentinel.SetSortKeyForSearch(std::uint16_t((pass << 8) | 0xFF));
            return queue.UpperBound(sentinel);
        };
        // Pass 0 items feed only the shadow maps.
        std::size_t start = endOfPass(kShadowOnlyAlphaTest);
        for (int pass = kOpaque; pass <= kSubtractive; ++pass)
        {
            const std::size_t end = endOfPass(pass);
            if (start == end)
                continue;
            ApplyBlendModeRenderStates(device, pass);
            m_renderSystem->DrawQueueRange(queue, start, end, false, eye);
            start = end;
        }
        DrawAfterMainPasses(device, settings, queue, start, endOfPass(kShimmer), eye);
        ApplyBlendModeRenderStates(device, kDefaultStateSet);
    }
}
