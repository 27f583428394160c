/*
 * Turns a font key into a device font shared by everyone who asks for that key. LoadFontResource
 * looks the key up in the device-resource manager and, for a new key, registers a FontResource
 * with Handle as its device callback. The constructor only splits the key; Handle builds, readies
 * and drops the font as device events arrive. Each successful reset also raises a process-wide
 * counter.
 */
#include "ui/font_resource.h"

#include "renderer/d3d_error.h"
#include "ui/text_drawing.h"

#include <atomic>

namespace Resource
{
    namespace
    {
        std::atomic<std::uint32_t> loads{0};
    }

    std::uint32_t FontResource::LoadCount() { return loads.load(std::memory_order_relaxed); }

    FontResource::FontResource(DeviceResourceManager& manager, const std::wstring& key) : Resource(key, manager)
    {
        // The last two code units are size and style, the rest is the face: "Arial" followed by 16
        // and 1 gives "Arial", 16 pixels, bold. A key shorter than two units leaves the fields at
        // their defaults, and Create then makes no font.
        if (key.size() >= 2)
        {
            m_face = key.substr(0, key.size() - 2);
            m_pixelSize = std::uint32_t(key[key.size() - 2]);
            m_style = std::uint32_t(key[key.size() - 1]);
        }
    }

    bool FontResource::Handle(DeviceEvent event, Resource& resource, Platform::GraphicsDevice* device)
    {
        auto& font = static_cast<FontResource&>(resource);
        switch (event)
        {
        case DeviceEvent::Create:
        {
            if (font.m_face.empty() || font.m_pixelSize == 0)
                break;
            const bool bold = (font.m_style & 1) != 0, italic = (font.m_style & 2) != 0;
            const Platform::HResult result =
                Platform::TextFont::Create(device, std::int32_t(font.m_pixelSize), bold ? 700 : 400, italic, font.m_face, font.m_font);
            if (result != Platform::kOk)
            {
                std::wstring description = L"Font: " + font.m_face;
                if (bold)
                    description += L", bold";
                if (italic)
                    description += L", italic";
                throw D3DError(result, L"Resource\\FontResource", 69, description);
            }
            const Platform::TextMetrics& metrics = font.m_font->GetMetrics();
            font.m_height = metrics.height;
            font.m_ascent = metrics.ascent;
            font.m_descent = metrics.descent;
            break;
        }
        case DeviceEvent::Reset:
            // A resource for which Create made no font stays unloaded here and is not counted.
            if (font.m_font && font.m_font->OnResetDevice() == Platform::kOk)
            {
                font.m_loaded = true;
                loads.fetch_add(1, std::memory_order_relaxed);
            }
            break;
        case DeviceEvent::Lost:
            if (font.m_font)
                font.m_font->OnLostDevice();
            font.m_loaded = false;
            break;
        case DeviceEvent::Destroy:
            // Face, size and style are kept, so a later Create can build the same font again.
            font.m_font.reset();
            font.m_height = font.m_ascent = font.m_descent = 0;
            font.m_loaded = false;
            break;
        default:
            break;
        }
        return false;
    }

    Handle<FontResource> LoadFontResource(const std::wstring& key)
    {
        DeviceResourceManager& manager = GetDeviceResourceManager();
        if (Resource* found = manager.Find(key))
        {
            Handle<Resource> held(found);
            if (auto* typed = dynamic_cast<FontResource*>(found))
                return Handle<FontResource>(typed);
            Exception error(key);
            error << L"Resource is already loaded as another type";
            throw error;
        }
        // The unique_ptr owns the font until Add has returned, so an exception from Add still
        // frees it.
        auto font = std::make_unique<FontResource>(manager, key);
        manager.Add(*font, &FontResource::Handle);
        return Handle<FontResource>(font.release());
    }
}
