/*
 * Passes the device's create, reset, loss and destroy events to the sprite batch and derives the
 * UI scale from the back buffer's size. Each event is held back while uiSettingsLoaded is false,
 * and a reset the batch accepts recomputes the scale.
 */
#include "ui/renderer_2d.h"

namespace UI
{
    Renderer2D::Renderer2D() = default;

    void Renderer2D::ComputeScale()
    {
        // A reference size of 0 (settings not read) leaves the scale at 0 rather than infinite.
        scaleX = referenceWidth == 0 ? 0.0f : float(backBufferWidth) / float(referenceWidth) * uiScaleFactor;
        // A back buffer 1080 high over a reference of 720 gives 1.5 at a factor of 1.
        scaleY = referenceHeight == 0 ? 0.0f : float(backBufferHeight) / float(referenceHeight) * uiScaleFactor;
    }

    Platform::HResult Renderer2D::OnCreateDevice(Platform::GraphicsDevice& device)
    {
        if (!uiSettingsLoaded)
            return Platform::kFail;
        return batch.CreateDeviceObjects(device);
    }

    Platform::HResult Renderer2D::OnResetDevice(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& backBuffer)
    {
        if (!uiSettingsLoaded)
            return Platform::kFail;
        const Platform::HResult result = batch.OnResetDevice(device, backBuffer);
        if (result != Platform::kOk)
            return result;
        // Set after the batch succeeds: a failed reset leaves the former size and scale.
        backBufferWidth = backBuffer.width;
        backBufferHeight = backBuffer.height;
        ComputeScale();
        return Platform::kOk;
    }

    void Renderer2D::OnLostDevice()
    {
        if (uiSettingsLoaded)
            batch.OnLostDevice();
    }

    void Renderer2D::OnDestroyDevice()
    {
        if (uiSettingsLoaded)
            batch.DestroyDeviceObjects();
    }
}
