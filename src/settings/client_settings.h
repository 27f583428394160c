#pragma once
// The client's one settings object: the live settings file with its built-in defaults, typed access
// to every key, the display record, the key bindings, and events for changes.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "settings/display_settings.h"
#include "utility/event.h"
#include "settings/key_bindings.h"
#include "settings/settings_file.h"
#include "settings/settings_file_on_disk.h"

namespace Client
{
    class Settings
    {
    public:
        // The singleton, created on first use for the file at GetDefaultPath().
        static Settings& Get();

        // documents folder + "/My Games/Kestrune/production_Config.ini"
        static std::wstring GetDefaultPath();

        // Loads (or creates) the file at path. osBits selects the texture-quality default: 0 on a
        // 64-bit system, 1 otherwise.
        explicit Settings(std::wstring path, int osBits = GetOperatingSystemBits());
        ~Settings();
        Settings(const Settings&) = delete;
        Settings& operator=(const Settings&) = delete;

        // 64 or 32: the width of the operating system, also written by the crash report.
        static int GetOperatingSystemBits();

        Utility::Event<DisplaySettings&> DisplaySettingsChanged;
        Utility::Event<float, float, float> VolumesChanged; // effects, music, dialogue, 0 to 1
        Utility::Event<const std::wstring&, const std::wstring&> SettingChanged;

        const Utility::SettingsFile& GetSettingsFile() const { return *m_file; }
        const Utility::SettingsFile& GetDefaults() const { return m_defaults; }

        DisplaySettings GetDisplaySettings() const;
        void SetDisplaySettings(const DisplaySettings& record);
        // Raises DisplaySettingsChanged until its handlers accept what the file holds.
        void RefreshDisplaySettings();

        void MergeSettings(const Utility::SettingsFile& document);
        void ReplaceSettings(const Utility::SettingsFile& document);
        void ResetToDefaults();
        // False only when a needed write failed; the file then stays flagged for the next try.
        bool SaveIfDirty();

        std::pair<std::int32_t, std::int32_t> GetResolution() const;
        void SetResolution(std::int32_t width, std::int32_t height);
        bool GetFullScreen() const;
        void SetFullScreen(bool value);
        bool GetBorderlessWindowedFullScreen() const;
        void SetBorderlessWindowedFullScreen(std::int32_t value); // true only for 1
        std::wstring GetAdapterName() const;
        bool SetAdapterName(const std::wstring& value); // false when the text cannot be stored
        std::int32_t GetShadowType() const;
        void SetShadowType(std::int32_t number);
        bool GetPostProcessing() const;
        void SetPostProcessing(bool value);
        bool GetVSync() const;
        void SetVSync(bool value);
        std::int32_t GetTextureFiltering() const;
        void SetTextureFiltering(std::int32_t value);
        std::pair<std::int32_t, std::int32_t> GetAntialiasMode() const; // (enabled, level)
        void SetAntialiasMode(std::int32_t enabled, std::int32_t level);
        std::int32_t GetTextureQuality() const;
        void SetTextureQuality(std::int32_t value);
        bool GetScreenShake() const;
        void SetScreenShake(bool value);

        // Volumes are stored as whole percents (value × 100, truncated); a setter refuses NaN.
        float GetSoundEffectsVolume() const;
        bool SetSoundEffectsVolume(float value);
        float GetMusicVolume() const;
        bool SetMusicVolume(float value);
        float GetDialogueVolume() const;
        bool SetDialogueVolume(float value);
        bool GetMuteInBackground() const;
        void SetMuteInBackground(bool value);

        bool GetShowCornerMap() const;
        void SetShowCornerMap(bool value);
        bool GetAutoRecenterMap() const;
        void SetAutoRecenterMap(bool value);
        float GetMinimapAlpha() const;
        void SetMinimapAlpha(float value);
        bool GetFilterWhiteItems() const;
        bool GetAlwaysHighlight() const;
        void SetAlwaysHighlight(bool value);
        bool GetAlwaysShowSockets() const;
        void SetAlwaysShowSockets(bool value);
        bool GetKeyPickup() const;
        void SetKeyPickup(bool value);
        std::int32_t GetGroundItemDescriptions() const; // 0 mini, 1 full, 2 both
        void SetGroundItemDescriptions(std::int32_t value);
        bool GetShowLifeLevels() const;
        void SetShowLifeLevels(bool value);
        std::int32_t GetCorpseTargeting() const; // 1 key, 0 always
        void SetCorpseTargeting(std::int32_t value);
        std::wstring GetCorpseTargetingText() const;
        bool GetHideGlobalChat() const;
        void SetHideGlobalChat(bool value);
        bool GetHideTradeChat() const;
        void SetHideTradeChat(bool value);
        bool GetMouseWheelZoom() const;
        void SetMouseWheelZoom(bool value);
        void SetCharacterCreationDone();
        bool GetAutoEquip() const;
        void SetAutoEquip(bool value);

        std::wstring GetUsername() const;
        bool SetUsername(const std::wstring& value); // false when the text cannot be stored
        std::wstring GetGateway() const;
        bool SetGateway(const std::wstring& value); // false when the text cannot be stored
        bool GetSaveLogin() const;
        void SetSaveLogin(bool value);
        bool HasHashedPassword() const;
        void RemoveHashedPassword();

        // Key bindings.
        bool GetActionKey(int action, std::int32_t& code) const;
        bool GetActionKeyName(int action, std::wstring& name) const;
        bool GetActionKeyShortName(int action, std::wstring& name) const;
        static bool GetKeyName(std::int32_t code, std::wstring& name);
        ActionKeyList GetActionKeys() const;
        void SetActionKeys(const ActionKeyList& keys);
        const ActionKeyList& GetDefaultActionKeys() const { return m_defaultActionKeys; }

        // Turns settings written by older versions into their current form; changes (and saves)
        // the file only when there is something to change.
        static void MigrateLegacySettings(Utility::SettingsFileOnDisk& file);

    private:
        void FillDefaults(int osBits);
        void AddMissingDefaults();
        void OnFileSettingChanged(const std::wstring& category, const std::wstring& key, const std::wstring& value);
        bool GetBoolKey(const wchar_t* category, const wchar_t* key) const;
        void SetBoolKey(const wchar_t* category, const wchar_t* key, bool value);
        std::int32_t GetIntKey(const wchar_t* category, const wchar_t* key) const;
        std::wstring GetStringKey(const wchar_t* category, const wchar_t* key) const;
        float GetVolume(const wchar_t* key) const;
        bool SetVolume(const wchar_t* key, float value);

        std::unique_ptr<Utility::SettingsFileOnDisk> m_file;
        Utility::SettingsFile m_defaults;
        ActionKeyList m_defaultActionKeys;
    };
}
