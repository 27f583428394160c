#pragma once
// The "Graphics" tab of the options panel: the display settings the device has applied, changed
// only through "Apply Display Settings" (one frame showing the applying message, then the new
// record is stored and applied, then a 15-second keep-or-revert question), and "Screen Shake",
// written at once like every other option.

#include "settings/display_settings.h"
#include "settings/settings_file.h"
#include "ui/controls/standard/frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Client
{
    class Settings;
}

namespace UI::Controls::Standard
{
    class Button;
    class CheckBox;
    class ComboBox;
}

namespace UI::Controls::InGame
{
    class DisplaySettingsConfirmDialog;
    class OptionsTable;

    // What the device layer can do on the adapter in use.
    struct DisplayCapabilities
    {
        std::uint32_t maxAnisotropy = 1;
        std::vector<std::pair<std::int32_t, std::int32_t>> resolutions;    // full-screen modes
        std::vector<std::pair<std::int32_t, std::int32_t>> antialiasModes; // (type, quality), (0, 0) first
        bool antialiasWithPostProcessing = false;
        bool oceanWater = false;
    };

    // The device side the tab reads: the record in force, the adapter's capabilities (null until a
    // device exists) and the adapters. The application registers its own; without one the tab has
    // nothing to show and its Refresh does nothing.
    class DisplayDevice
    {
    public:
        virtual ~DisplayDevice() = default;
        virtual Client::DisplaySettings GetAppliedSettings() const = 0;
        virtual const DisplayCapabilities* GetCapabilities() const = 0;
        virtual std::vector<Client::DisplayAdapter> GetAdapters() const = 0;
    };
    // Answers the previous registration.
    DisplayDevice* SetDisplayDevice(DisplayDevice* device);
    DisplayDevice* GetDisplayDevice();

    class GraphicsOptionsTab : public Standard::Frame
    {
    public:
        GraphicsOptionsTab(Client::Settings& settings, DisplayDevice* device);
        ~GraphicsOptionsTab() override;
        GraphicsOptionsTab(const GraphicsOptionsTab&) = delete;
        Element* Clone() const override { return nullptr; }

        void Update(float totalTime, float elapsed) override;
        void OnScreenResized(FloatSize size) override;

        void Refresh();
        Client::DisplaySettings ReadControls() const;

        // The controls, for the panel's owners and tests.
        Standard::ComboBox& GetAdapterBox() const { return *adapter_; }
        Standard::ComboBox& GetDisplayModeBox() const { return *displayMode_; }
        Standard::ComboBox& GetResolutionBox() const { return *resolution_; }
        Standard::ComboBox& GetShadowBox() const { return *shadow_; }
        Standard::ComboBox& GetAntialiasBox() const { return *antialias_; }
        Standard::ComboBox& GetTextureQualityBox() const { return *textureQuality_; }
        Standard::ComboBox& GetTextureFilteringBox() const { return *textureFiltering_; }
        Standard::CheckBox& GetVSyncBox() const { return *vsync_; }
        Standard::CheckBox& GetPostProcessingBox() const { return *postProcessing_; }
        Standard::CheckBox& GetScreenShakeBox() const { return *screenShake_; }
        Standard::Button& GetApplyButton() const { return *apply_; }
        DisplaySettingsConfirmDialog* GetConfirmDialog() const { return dialog_; }
        bool HasPendingSettings() const { return pending_ != nullptr; }

    private:
        void UpdateApplyState(Element* = nullptr);
        void OnComboChanged(Standard::ComboBox*) { UpdateApplyState(); }
        void OnScreenShakeChanged(Element*);
        void OnSettingChanged(const std::wstring& section, const std::wstring& key);
        void OnDisplaySettingsChanged(Client::DisplaySettings& record);
        void OnApply(Element*);
        void QueueDisplaySettings(const Client::DisplaySettings& record, bool show);
        void CreateConfirmDialog();
        void RevertDisplaySettings();
        void FillResolutions(const Client::DisplaySettings& record, const DisplayCapabilities& capabilities);

        Client::Settings& settings_;
        DisplayDevice* device_;
        std::unique_ptr<Client::DisplaySettings> pending_;
        Utility::SettingsFile backup_;
        std::pair<std::int32_t, std::int32_t> customResolution_{0, 0};
        std::unique_ptr<OptionsTable> table_;
        Standard::ComboBox* adapter_ = nullptr;
        Standard::ComboBox* displayMode_ = nullptr;
        Standard::ComboBox* resolution_ = nullptr;
        Standard::CheckBox* vsync_ = nullptr;
        Standard::ComboBox* shadow_ = nullptr;
        Standard::ComboBox* antialias_ = nullptr;
        Standard::ComboBox* textureQuality_ = nullptr;
        Standard::ComboBox* textureFiltering_ = nullptr;
        Standard::CheckBox* postProcessing_ = nullptr;
        Standard::CheckBox* screenShake_ = nullptr;
        Standard::Button* apply_ = nullptr;
        // Each combo box item's value indexes these lists (the toolkit's item value is a number).
        std::vector<Client::DisplayAdapter> adapterEntries_;
        std::vector<std::pair<std::int32_t, std::int32_t>> resolutionEntries_;
        std::vector<std::pair<std::int32_t, std::int32_t>> antialiasEntries_;
        DisplaySettingsConfirmDialog* dialog_ = nullptr;
        ElementRef dialogRef_;
        bool skip_ = true;
    };
}
