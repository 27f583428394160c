/*
 * Connects the options panel to the running program. One device object answers by asking the
 * window and the render system at each call, and the two functions at the end hand its address and
 * the settings object over or take them back. No ownership passes: the panel side gets plain
 * pointers, while g_device keeps the device.
 */
#include "app/options_wiring.h"

#include "settings/client_settings.h"
#include "app/window_callbacks.h"
#include "renderer/render_system.h"
#include "ui/ingame/options/options_graphics_tab.h"
#include "ui/ingame/options/options_panel.h"

#include <memory>

namespace Client
{
    namespace
    {
        class WindowDisplayDevice : public UI::Controls::InGame::DisplayDevice
        {
        public:
            DisplaySettings GetAppliedSettings() const override { return GetAppliedDisplaySettings(); }

            // Returns null until both a renderer and its capabilities exist. Otherwise it refills
            // the one record, so a later call overwrites what an earlier pointer shows.
            const UI::Controls::InGame::DisplayCapabilities* GetCapabilities() const override
            {
                Renderer::RenderSystem* renderer = GetRenderSystem();
                const Renderer::DeviceCapabilities* caps = renderer != nullptr ? renderer->GetCapabilities() : nullptr;
                if (caps == nullptr)
                    return nullptr;
                m_capabilities.maxAnisotropy = caps->maxAnisotropy;
                m_capabilities.antialiasModes = caps->multisamples;
                // An empty list gets the single entry {0, 0}, so the result holds at least one
                // mode.
                if (m_capabilities.antialiasModes.empty())
                    m_capabilities.antialiasModes.push_back({0, 0});
                // The post-processing chain captures the scene into single-sample targets.
                m_capabilities.antialiasWithPostProcessing = false;
                m_capabilities.oceanWater = caps->oceanWater;
                // Cleared first because the loop appends: two calls with three window sizes must
                // give three entries, not six. Without a window the list stays empty.
                m_capabilities.resolutions.clear();
                if (Platform::Window* window = GetFramework())
                    for (const Platform::Extent& size : window->GetFullScreenResolutions())
                        m_capabilities.resolutions.emplace_back(std::int32_t(size.width), std::int32_t(size.height));
                return &m_capabilities;
            }

            // The list the window's enumeration made at start-up, which the settings file names too.
            std::vector<DisplayAdapter> GetAdapters() const override { return GetDisplayAdapters(); }

        private:
            mutable UI::Controls::InGame::DisplayCapabilities m_capabilities;
        };

        std::unique_ptr<WindowDisplayDevice> g_device;
    }

    void RegisterOptionsPanelServices()
    {
        // A second registration reuses the object, so a pointer handed out earlier stays valid.
        if (!g_device)
            g_device = std::make_unique<WindowDisplayDevice>();
        UI::Controls::InGame::SetDisplayDevice(g_device.get());
        UI::Controls::InGame::SetOptionsSettings(&Settings::Get());
    }

    void UnregisterOptionsPanelServices()
    {
        UI::Controls::InGame::SetDisplayDevice(nullptr);
        UI::Controls::InGame::SetOptionsSettings(nullptr);
        // The device object itself stays until exit: a panel still alive may hold it.
    }
}
