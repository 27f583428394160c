#pragma once
// A font at one pixel height and style, shared through the device-resource manager under its key
// (face, then one code unit of pixel size and one of style bits), and following the device: made
// when the device is created, usable ("loaded") from a reset until the next loss or destruction.

#include "platform/text/text_font.h"
#include "renderer/device_resource_manager.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <memory>
#include <string>

namespace Resource
{
    class FontResource : public Resource
    {
    public:
        FontResource(DeviceResourceManager& manager, const std::wstring& key);

        // The device-resource handler. A font that cannot be made throws Resource::D3DError
        // describing it as "Font: <face>[, bold][, italic]".
        static bool Handle(DeviceEvent event, Resource& resource, Platform::GraphicsDevice* device);

        const std::wstring& Face() const { return m_face; }
        std::uint32_t PixelSize() const { return m_pixelSize; }
        std::uint32_t Style() const { return m_style; }
        std::int32_t Height() const { return m_height; }
        std::int32_t Ascent() const { return m_ascent; }
        std::int32_t Descent() const { return m_descent; }
        Platform::TextFont* GetFont() const { return m_font.get(); }
        bool IsLoaded() const { return m_loaded; }
        // How many times any font has become loaded: what waits for a font asks again when it
        // changes, rather than every frame.
        static std::uint32_t LoadCount();

    private:
        std::wstring m_face;
        std::uint32_t m_pixelSize = 0;
        std::uint32_t m_style = 0;
        std::int32_t m_height = 0, m_ascent = 0, m_descent = 0;
        std::unique_ptr<Platform::TextFont> m_font;
        bool m_loaded = false;
    };

    // The font resource of a key from the device-resource manager, made and brought up to the
    // device's state when it is not there yet.
    Handle<FontResource> LoadFontResource(const std::wstring& key);
}
