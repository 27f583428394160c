#pragma once
// The options panel, shown on the front end and in the game: the Graphics, Sound, UI and Keys tabs
// over a bar of Save, Close/Cancel and (never shown) Defaults buttons. Every control writes its
// setting into the live settings at once; the panel keeps a snapshot of the four option sections
// (DISPLAY, SOUND, UI, ACTION_KEYS) taken when it is shown or saved, to tell whether anything
// changed, to undo the changes and to write the settings file. Hiding it with unsaved changes asks
// through the save-changes dialog.

#include "settings/settings_file.h"
#include "ui/controls/ingame/in_game_panel.h"

#include <array>
#include <cstdint>
#include <string>

namespace Client
{
    class Settings;
}

namespace UI::Controls::Layout
{
    class LayoutFrame;
}

namespace UI::Controls::Standard
{
    class Button;
    class Label;
    class TabContainer;
}

namespace UI::Controls::InGame
{
    class DisplayDevice;
    class GraphicsOptionsTab;
    class KeyBindingsTab;
    class SoundOptionsTab;
    class UIOptionsTab;

    // Full screen over everything: "Do you want to save the changes made to the options?" with
    // Save (Enter) and Don't Save (Esc); either hides it.
    class SaveOptionsDialog : public Standard::Frame
    {
    public:
        SaveOptionsDialog();
        ~SaveOptionsDialog() override;
        Element* Clone() const override { return nullptr; }
        void OnKeyDown(KeyEventArgs& args) override;

        Standard::Button& GetSaveButton() const { return *save_; }
        Standard::Button& GetDontSaveButton() const { return *dontSave_; }
        Standard::Label& GetMessageLabel() const { return *message_; }

    private:
        void OnButton(Element*) { SetVisible(false); }

        Standard::Frame* inner_ = nullptr;
        Standard::Label* message_ = nullptr;
        Standard::Button* save_ = nullptr;
        Standard::Button* dontSave_ = nullptr;
    };

    // The settings object the owners hand their panel, registered by the application at start-up;
    // without one, a scratch settings file of this process. Answers the previous registration.
    Client::Settings* SetOptionsSettings(Client::Settings* settings);
    Client::Settings& GetOptionsSettings();

    class OptionsPanel : public InGamePanel
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<OptionsPanel>(); }
        // device: what the Graphics tab reads of the display device (may be null).
        OptionsPanel(Client::Settings& settings, DisplayDevice* device);
        ~OptionsPanel() override;
        OptionsPanel(const OptionsPanel&) = delete;
        Element* Clone() const override { return nullptr; }

        void OnVisibilityChanged() override;
        void OnScreenResized(FloatSize size) override;

        void RefreshTab(std::int32_t index);
        void RefreshButtons();
        // A copy holding only DISPLAY, SOUND, UI and ACTION_KEYS.
        static Utility::SettingsFile CopyOptionSections(const Utility::SettingsFile& file);
        bool DiffersFromDefaults() const;

        Standard::Button& GetSaveButton() const { return *save_; }
        Standard::Button& GetCloseButton() const { return *close_; }
        Standard::Button& GetDefaultsButton() const { return *defaults_; }
        Standard::TabContainer& GetTabContainer() const { return *tabs_; }
        GraphicsOptionsTab& GetGraphicsTab() const { return *graphics_; }
        SoundOptionsTab& GetSoundTab() const { return *sound_; }
        UIOptionsTab& GetUITab() const { return *ui_; }
        KeyBindingsTab& GetKeysTab() const { return *keys_; }
        // Null until the panel is first shown or hidden inside a UI root.
        SaveOptionsDialog* GetSaveDialog() const;
        const Utility::SettingsFile& GetSnapshot() const { return snapshot_; }
        // The tab indices of Graphics, Sound, UI and Keys.
        const std::array<std::int32_t, 4>& GetTabIndices() const { return tabIndices_; }

    private:
        void Save(Element* = nullptr);
        void CloseOrCancel(Element*);
        void ResetToDefaults(Element*);
        void DiscardChanges(Element*);
        void OnSettingChanged(const std::wstring&, const std::wstring&) { RefreshButtons(); }
        void OnContentResized(Element*);
        void OnTabSelected(std::int32_t index) { RefreshTab(index); }
        void RevertToSnapshot();
        void BuildTabs();
        void BuildButtonBar();

        Client::Settings& settings_;
        Layout::LayoutFrame* content_ = nullptr;
        Standard::Frame* buttonBar_ = nullptr;
        Standard::TabContainer* tabs_ = nullptr;
        GraphicsOptionsTab* graphics_ = nullptr;
        SoundOptionsTab* sound_ = nullptr;
        UIOptionsTab* ui_ = nullptr;
        KeyBindingsTab* keys_ = nullptr;
        std::array<std::int32_t, 4> tabIndices_{-1, -1, -1, -1};
        Standard::Button* save_ = nullptr;
        Standard::Button* close_ = nullptr;
        Standard::Button* defaults_ = nullptr;
        SaveOptionsDialog* dialog_ = nullptr;
        ElementRef dialogRef_;
        DisplayDevice* device_ = nullptr;
        Utility::SettingsFile defaultsFile_;
        Utility::SettingsFile snapshot_;
    };
}
