#pragma once
// What the UI benchmarks set up alike before they build a screen: the font file's bytes and the
// renderer brought up on a device at a reference size.

#include "platform/device/graphics_device.h"
#include "renderer/device_resource_manager.h"
#include "ui/renderer_2d.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

namespace UIBench
{
    inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // Empty when the file cannot be read.
    inline std::vector<std::uint8_t> ReadFontFile(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The device resources and the 2D renderer up on the device, laid out for a screen of this size
    // at scale 1.
    inline void StartRenderer(Platform::GraphicsDevice& device, std::uint32_t referenceWidth, std::uint32_t referenceHeight)
    {
        auto& manager = Resource::GetDeviceResourceManager();
        manager.OnDeviceCreated(device);
        manager.OnDeviceReset(device);
        UI::Renderer2D& renderer = UI::Renderer2D::Get();
        renderer.uiSettingsLoaded = true;
        renderer.referenceWidth = referenceWidth;
        renderer.referenceHeight = referenceHeight;
        renderer.uiScaleFactor = 1.0f;
        renderer.OnCreateDevice(device);
        renderer.OnResetDevice(device, device.GetBackBufferDescription());
    }
}
