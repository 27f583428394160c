/*
 * Compares display records, copies them into the renderer's own record type, and keeps the
 * process-wide adapter list that the device layer fills.
 */
#include "settings/display_settings.h"

#include "renderer/render_system.h"

namespace Client
{
    bool DisplaySettings::operator==(const DisplaySettings& o) const
    {
        // A field added to the record must be added here too, or a change to it alone would
        // compare as equal.
        return rendererFlag1 == o.rendererFlag1 && rendererFlag2 == o.rendererFlag2 && rendererMode == o.rendererMode &&
               shadowType == o.shadowType && shadowBlur == o.shadowBlur && postProcessing == o.postProcessing &&
               width == o.width && height == o.height && borderless == o.borderless && fullScreen == o.fullScreen &&
               vsync == o.vsync && antialiasEnabled == o.antialiasEnabled && antialiasLevel == o.antialiasLevel &&
               textureQuality == o.textureQuality && textureFiltering == o.textureFiltering;
    }

    Renderer::DisplaySettings ToRendererSettings(const DisplaySettings& r)
    {
        // The field names differ in places: antialiasEnabled becomes multisampleType and
        // antialiasLevel becomes multisampleQuality, both as plain numbers.
        Renderer::DisplaySettings out;
        out.adapter = r.adapter;
        out.instancing = r.rendererFlag1;
        out.shaderModel3 = r.rendererFlag2;
        out.reflections = r.rendererMode;
        out.shadowType = r.shadowType;
        out.blurShadows = r.shadowBlur;
        out.postProcessing = r.postProcessing;
        out.width = r.width;
        out.height = r.height;
        out.borderless = r.borderless;
        out.fullscreen = r.fullScreen;
        out.vsync = r.vsync;
        out.multisampleType = r.antialiasEnabled;
        out.multisampleQuality = r.antialiasLevel;
        out.textureQuality = r.textureQuality;
        out.maxAnisotropy = r.textureFiltering;
        return out;
    }

    namespace
    {
        std::vector<DisplayAdapter>& Adapters()
        {
            static std::vector<DisplayAdapter> adapters;
            return adapters;
        }
    }

    void SetDisplayAdapters(std::vector<DisplayAdapter> adapters)
    {
        // The whole list is replaced, not extended. GetDisplayAdapters returns a reference to this
        // same list, so a pointer or iterator to one of its entries must not be kept across a
        // call.
        Adapters() = std::move(adapters);
    }

    const std::vector<DisplayAdapter>& GetDisplayAdapters()
    {
        return Adapters();
    }
}
