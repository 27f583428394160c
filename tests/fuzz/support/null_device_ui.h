#pragma once
// The UI renderer the in-game fuzz targets draw through: the device resources and the 2D renderer
// on a null device, at the 1920 x 1080 reference with no scaling, made once per target.

#include "platform/device/null_device.h"
#include "resource/manager.h"
#include "ui/renderer_2d.h"

namespace FuzzSupport
{
    inline void StartUiOnNullDevice(Platform::NullDevice& device)
    {
        auto& manager = Resource::GetDeviceResourceManager();
        manager.OnDeviceCreated(device);
        manager.OnDeviceReset(device);
        UI::Renderer2D& renderer = UI::Renderer2D::Get();
        renderer.uiSettingsLoaded = true;
        renderer.referenceWidth = 1920;
        renderer.referenceHeight = 1080;
        renderer.uiScaleFactor = 1.0f;
        renderer.OnCreateDevice(device);
        renderer.OnResetDevice(device, device.GetBackBufferDescription());
    }
}
