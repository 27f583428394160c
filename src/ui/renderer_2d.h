#pragma once
// The UI's knowledge of the screen: the reference resolution the UI is authored for, the back
// buffer's size, the scale between them, the image-definition files of the UI settings, and the one
// sprite batch every UI draw goes through. The application's device callbacks drive it.

#include "platform/device/graphics_device.h"
#include "ui/sprite_batch.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace UI
{
    class Renderer2D
    {
    public:
        // The process's renderer, made on first use and kept until exit. Inline: every control asks
        // for its scale through it several times a frame.
        static Renderer2D& Get()
        {
            static Renderer2D* renderer = new Renderer2D();  // never destroyed before exit
            return *renderer;
        }

        Renderer2D();
        Renderer2D(const Renderer2D&) = delete;
        Renderer2D& operator=(const Renderer2D&) = delete;

        // Scale x and y from the back buffer, the reference resolution and the UI scale factor.
        void ComputeScale();

        // Device callbacks: creation and reset fail with kFail until the UI settings are read.
        Platform::HResult OnCreateDevice(Platform::GraphicsDevice& device);
        Platform::HResult OnResetDevice(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& backBuffer);
        void OnLostDevice();
        void OnDestroyDevice();

        bool uiSettingsLoaded = false;
        std::uint32_t referenceWidth = 0;
        std::uint32_t referenceHeight = 0;
        std::vector<std::wstring> imageDefinitionFiles;
        float uiScaleFactor = 1.0f;
        std::uint32_t backBufferWidth = 0;
        std::uint32_t backBufferHeight = 0;
        float scaleX = 0.0f;
        float scaleY = 0.0f;
        SpriteBatch batch;
    };
}
