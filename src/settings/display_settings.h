#pragma once
// The display record that the window, the device and the renderer apply, and the adapter list the
// device layer publishes so that adapters can be stored by name.

#include <cstdint>
#include <string>
#include <vector>

namespace Renderer
{
    struct DisplaySettings;
}

namespace Client
{
    struct DisplaySettings
    {
        std::int32_t adapter = 0;
        bool rendererFlag1 = false;
        bool rendererFlag2 = true;
        std::int32_t rendererMode = 1;
        std::int32_t shadowType = 2;
        bool shadowBlur = true;
        bool postProcessing = true;
        std::int32_t width = 800;
        std::int32_t height = 600;
        std::int32_t borderless = 0; // 1 = frameless window covering the screen
        bool fullScreen = false;
        bool vsync = true;
        std::int32_t antialiasEnabled = 0;
        std::int32_t antialiasLevel = 0;
        std::int32_t textureQuality = 0;
        std::int32_t textureFiltering = 4;

        // Every field but the adapter.
        bool operator==(const DisplaySettings& other) const;
        bool operator!=(const DisplaySettings& other) const { return !(*this == other); }
    };

    // The same record as the renderer names its fields; the two share their order and defaults.
    Renderer::DisplaySettings ToRendererSettings(const DisplaySettings& record);

    struct DisplayAdapter
    {
        std::int32_t ordinal;
        std::wstring description; // stable, unique text per adapter
    };

    // The device layer publishes its adapters once it has enumerated them; until then the list is
    // empty and every record uses adapter 0.
    void SetDisplayAdapters(std::vector<DisplayAdapter> adapters);
    const std::vector<DisplayAdapter>& GetDisplayAdapters();

    // Shadow types: number, key text, display text.
    struct ShadowTypeInfo
    {
        std::int32_t number;
        const wchar_t* key;
        const wchar_t* displayText;
    };
    constexpr ShadowTypeInfo ShadowTypes[3] = {
        {0, L"no_shadows", L"No Shadows"},
        {1, L"basic_mapping", L"Basic Shadow Mapping"},
        {2, L"variance_mapping", L"Variance Shadow Mapping"},
    };
}
