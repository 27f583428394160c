/*
 * Compares display settings and holds the process-wide list of display adapters. The list is empty
 * until SetDisplayAdapters replaces it, and readers get a reference to that one list.
 */
#include "app/display_settings.h"

namespace Client
{
    // A field left out of this chain would let differing settings compare equal.
    bool DisplaySettings::operator==(const DisplaySettings& o) const
    {
        return rendererFlag1 == o.rendererFlag1 && rendererFlag2 == o.rendererFlag2 && rendererMode == o.rendererMode &&
               shadowType == o.shadowType && shadowBlur == o.shadowBlur && postProcessing == o.postProcessing &&
               width == o.width && height == o.height && borderless == o.borderless && fullScreen == o.fullScreen &&
               vsync == o.vsync && antialiasEnabled == o.antialiasEnabled && antialiasLevel == o.antialiasLevel &&
               textureQuality == o.textureQuality && textureFiltering == o.textureFiltering;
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
        Adapters() = std::move(adapters);
    }

    // The reference follows later replacements, but references to single adapters do not survive
    // them.
    const std::vector<DisplayAdapter>& GetDisplayAdapters()
    {
        return Adapters();
    }
}
