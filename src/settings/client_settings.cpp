/*
 * Keeps the client's options in one category/key document, m_file, and puts typed getters and
 * setters in front of it. The constructor builds m_defaults first, then loads the file and fills
 * its gaps, or starts from the defaults when nothing loads. A write goes into m_file, whose change
 * event comes back through OnFileSettingChanged and is raised again for listeners. Display options
 * can also travel as one DisplaySettings record, which RefreshDisplaySettings offers to handlers
 * and stores again until both sides agree. Changes reach the disk through SaveIfDirty, which the
 * destructor also calls.
 */
#include "settings/client_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <filesystem>

#include <sys/utsname.h>

#include "utility/log.h"
#include "file/file_system.h"
#include "platform/crash/crash_handler.h"
#include "utility/string_conversion.h"

namespace Client
{
    namespace
    {
        // Many getters below spell these category names as literals instead of using the
        // constants, so changing the text here means changing it there too. Otherwise a setter and
        // its getter would work on different categories.
        const std::wstring Display = L"DISPLAY";
        const std::wstring Sound = L"SOUND";
        const std::wstring Ui = L"UI";
        const std::wstring Login = L"LOGIN";
        const std::wstring ActionKeys = L"ACTION_KEYS";

        // A record handler that keeps asking for what the file cannot hold would otherwise be asked
        // forever; a few rounds are more than any real handler needs.
        constexpr int MaxDisplayRefreshRounds = 8;
    }

    // The one shared instance is built on the first call, and C++ guarantees that this happens
    // once even when threads race for it. It is destroyed at normal program exit, which is when
    // the destructor's save runs.
    Settings& Settings::Get()
    {
        static Settings settings(GetDefaultPath());
        return settings;
    }

    // With a documents folder of "/docs" the result is "/docs/My
    // Games/Kestrune/production_Config.ini". When no folder is known the leading slash is left out
    // too, so the path is relative to the working directory and not to the root.
    std::wstring Settings::GetDefaultPath()
    {
        const std::wstring documents = File::GetDocumentsFolder();
        return (documents.empty() ? std::wstring() : documents + L"/") + L"My Games/Kestrune/production_Config.ini";
    }

    // Asks the kernel and not the build, so a 32-bit program on an x86_64 kernel normally gets 64.
    // The pointer width is used only when uname fails. Machine names must match the list exactly,
    // and a name that is not in it counts as 32. The answer is worked out once and kept.
    int Settings::GetOperatingSystemBits()
    {
        static const int bits = [] {
            utsname name{};
            if (uname(&name) != 0)
                return static_cast<int>(sizeof(void*) * 8);
            const std::string machine = name.machine;
            for (const char* wide : {"x86_64", "aarch64", "arm64", "ppc64", "ppc64le", "s390x", "riscv64", "loongarch64", "mips64", "sparc64"})
                if (machine == wide)
                    return 64;
            return 32;
        }();
        return bits;
    }

    // osBits only steers the defaults; the crash field records the detected width whatever was
    // passed in. FillDefaults must come before the file is opened, because both branches below
    // read m_defaults.
    Settings::Settings(std::wstring path, int osBits)
    {
        Platform::SetCrashField(Platform::CrashField::OsBits, std::to_string(GetOperatingSystemBits()));
        FillDefaults(osBits);
        bool loaded = false;
        m_file = std::make_unique<Utility::SettingsFileOnDisk>(std::move(path), loaded);
        if (loaded)
        {
            // Migration runs on a document that already has every default key, so swapping these
            // two calls would change what it sees.
            AddMissingDefaults();
            MigrateLegacySettings(*m_file);
        }
        else
        {
            m_file->Assign(m_defaults);
            RefreshDisplaySettings();
        }
        // Subscribing comes last, so filling gaps, migrating and assigning defaults above do not
        // pass through OnFileSettingChanged. Only changes made after construction are passed on to
        // listeners.
        m_file->SettingChanged.Subscribe(this, &Settings::OnFileSettingChanged);
    }

    // A destructor cannot report failure to a caller, so a failed save is only logged. The
    // subscription holds a pointer to this object and is removed while m_file still exists.
    Settings::~Settings()
    {
        if (!m_file->SaveIfDirty())
            LOG_WARN(L"Settings could not be saved to \"" << m_file->GetPath() << L"\"");
        m_file->SettingChanged.Unsubscribe(this, &Settings::OnFileSettingChanged);
    }

    // Besides seeding a new file, this set decides which keys AddMissingDefaults can add and what
    // ResetToDefaults restores. adapter_name, username, gateway and hashed_password have no entry,
    // so they are never filled in from here.
    void Settings::FillDefaults(int osBits)
    {
        Utility::SettingsFile& d = m_defaults;
        d.SetBool(Login, L"save_login", true);
        d.SetInt(Display, L"resolution_width", 1024);
        d.SetInt(Display, L"resolution_height", 768);
        d.SetBool(Display, L"fullscreen", false);
        d.SetBool(Display, L"borderless_windowed_fullscreen", false);
        d.SetString(Display, L"shadow_type", L"variance_mapping");
        d.SetInt(Display, L"antialias_mode", 0);
        d.SetBool(Display, L"vsync", true);
        d.SetInt(Display, L"texture_filtering", 2);
        d.SetBool(Display, L"post_processing", true);
        d.SetBool(Display, L"screen_shake", true);
        d.SetInt(Sound, L"sound_effects_volume", 50);
        d.SetInt(Sound, L"music_volume", 100);
        d.SetInt(Sound, L"dialogue_volume", 100);
        d.SetBool(Sound, L"mute_in_background", false);
        d.SetBool(Ui, L"always_highlight", false);
        d.SetBool(Ui, L"always_show_sockets", false);
        d.SetBool(Ui, L"filter_white_items", false);
        d.SetBool(Ui, L"show_corner_map", false);
        d.SetBool(Ui, L"auto_recenter_map", false);
        d.SetBool(Ui, L"show_life_levels", false);
        d.SetString(Ui, L"ground_item_descriptions", L"full");
        d.SetString(Ui, L"corpse_targeting", L"key");
        d.SetBool(Ui, L"hide_global_chat", false);
        d.SetBool(Ui, L"hide_trade_chat", true);
        d.SetBool(Ui, L"mouse_wheel_zoom", true);
        d.SetBool(Ui, L"key_pickup", false);
        d.SetFloat(Ui, L"minimap_alpha", 0.55f);
        d.SetBool(Ui, L"auto_equip", true);
        // The only default that depends on the machine: 0 when osBits is 64, and 1 for any other
        // value.
        d.SetInt(Display, L"texture_quality", osBits == 64 ? 0 : 1);
        // Each default binding is stored under its action's name, not its number. The number
        // indexes GetActions() without a check, so an action added to the default bindings needs
        // its row in that table as well.
        m_defaultActionKeys = Client::GetDefaultActionKeys();
        for (const auto& [action, code] : m_defaultActionKeys)
            d.SetInt(ActionKeys, GetActions()[static_cast<std::size_t>(action)].name, code);
    }

    // Adds only keys that are absent; a key that is present keeps its value even if that value
    // makes no sense. Values are copied in their stored text form, so no type needs to be known
    // here. The result is saved at once, and a failed save is logged without stopping start-up.
    void Settings::AddMissingDefaults()
    {
        for (const auto& [category, keys] : m_defaults.GetCategories())
            for (const auto& [key, value] : keys)
                if (!m_file->HasSetting(category, key))
                    m_file->SetString(category, key, value);
        if (!m_file->SaveIfDirty())
            LOG_WARN(L"Settings could not be saved to \"" << m_file->GetPath() << L"\"");
    }

    void Settings::OnFileSettingChanged(const std::wstring& category, const std::wstring& key, const std::wstring&)
    {
        // Any key in the sound category triggers this, mute_in_background included. All three
        // volumes are read again through GetVolume, so listeners get values already limited to 0.0
        // to 1.0, and they get them before the general SettingChanged.
        if (category == Sound)
            VolumesChanged.Raise(GetSoundEffectsVolume(), GetMusicVolume(), GetDialogueVolume());
        SettingChanged.Raise(category, key);
    }

    // ---- display record ----

    DisplaySettings Settings::GetDisplaySettings() const
    {
        // The adapter is stored by description and turned back into an ordinal here. If the name
        // is empty or no present adapter matches, record.adapter keeps the value a new record
        // starts with. When two adapters share a description, the first one listed wins.
        DisplaySettings record;
        const std::wstring adapterName = GetAdapterName();
        if (!adapterName.empty())
            for (const DisplayAdapter& adapter : GetDisplayAdapters())
                if (adapter.description == adapterName)
                {
                    record.adapter = adapter.ordinal;
                    break;
                }
        record.shadowType = GetShadowType();
        record.postProcessing = GetPostProcessing();
        record.fullScreen = GetFullScreen();
        record.borderless = GetBorderlessWindowedFullScreen() ? 1 : 0;
        record.vsync = GetVSync();
        record.textureFiltering = GetTextureFiltering();
        std::tie(record.antialiasEnabled, record.antialiasLevel) = GetAntialiasMode();
        record.textureQuality = GetTextureQuality();
        std::tie(record.width, record.height) = GetResolution();
        return record;
    }

    // Writes the record key by key, so a SettingChanged listener may run while only part of it is
    // stored. This does not raise DisplaySettingsChanged; only RefreshDisplaySettings does. Some
    // fields can read back differently: an unknown shadow number leaves the old type in place, and
    // a borderless value of 2 is stored as false.
    void Settings::SetDisplaySettings(const DisplaySettings& record)
    {
        SetShadowType(record.shadowType);
        SetPostProcessing(record.postProcessing);
        SetResolution(record.width, record.height);
        SetFullScreen(record.fullScreen);
        SetBorderlessWindowedFullScreen(record.borderless);
        SetVSync(record.vsync);
        SetTextureFiltering(record.textureFiltering);
        SetAntialiasMode(record.antialiasEnabled, record.antialiasLevel);
        SetTextureQuality(record.textureQuality);
        // Stays empty when no adapter has the record's ordinal. That clears an earlier name, and
        // GetDisplaySettings then skips the lookup.
        std::wstring adapterName;
        for (const DisplayAdapter& adapter : GetDisplayAdapters())
            if (adapter.ordinal == record.adapter)
            {
                adapterName = adapter.description;
                break;
            }
        SetAdapterName(adapterName);
    }

    // Handlers may edit the record they are given. If the stored width is 1024 and a handler
    // answers 800, 800 is stored, the next round offers 800, and the loop ends once the handler
    // leaves it alone.
    void Settings::RefreshDisplaySettings()
    {
        // Holds nothing meaningful in round 0, hence the round > 0 test below. Without it, a first
        // answer equal to a newly made record would be mistaken for a repeated one.
        DisplaySettings previousAnswer;
        for (int round = 0; round < MaxDisplayRefreshRounds; ++round)
        {
            // Read back from the file in each round instead of reusing the last answer, so a value
            // that changed while being stored shows up as a difference.
            const DisplaySettings stored = GetDisplaySettings();
            DisplaySettings answer = stored;
            DisplaySettingsChanged.Raise(answer);
            if (answer == stored)
                return;
            // The same answer twice: the file cannot hold what the handlers applied (a value that
            // does not survive being stored), so asking again would never end.
            if (round > 0 && answer == previousAnswer)
            {
                SetDisplaySettings(answer);
                LOG_WARN(L"The applied display settings cannot be stored exactly; keeping the closest stored form");
                return;
            }
            SetDisplaySettings(answer);
            previousAnswer = answer;
        }
        // Reached when each round's answer differed both from the stored record and from the
        // answer before it, as with a handler that switches between two modes. The last answer has
        // already been stored by then.
        LOG_WARN(L"The display settings did not settle; keeping the last applied record");
    }

    // ---- whole-document operations ----

    void Settings::MergeSettings(const Utility::SettingsFile& document)
    {
        // The incoming document decides whether display handlers are asked: one without a display
        // category changes no display options, so there is nothing to offer them.
        document.MergeInto(*m_file);
        if (document.HasCategory(Display))
            RefreshDisplaySettings();
    }

    void Settings::ReplaceSettings(const Utility::SettingsFile& document)
    {
        // Defaults are not filled in afterwards, since AddMissingDefaults runs only in the
        // constructor.
        m_file->Assign(document);
        if (document.HasCategory(Display))
            RefreshDisplaySettings();
    }

    void Settings::ResetToDefaults()
    {
        // No category test is needed here, because FillDefaults puts display keys into m_defaults.
        m_file->Assign(m_defaults);
        RefreshDisplaySettings();
    }

    bool Settings::SaveIfDirty()
    {
        return m_file->SaveIfDirty();
    }

    // ---- typed keys ----

    bool Settings::GetBoolKey(const wchar_t* category, const wchar_t* key) const
    {
        // The lookup status is dropped, so a caller cannot tell a missing key from a stored false.
        // GetIntKey and GetStringKey work the same way with 0 and empty text; GetActionKey checks
        // the status instead.
        bool value = false;
        m_file->GetBool(category, key, value);
        return value;
    }

    void Settings::SetBoolKey(const wchar_t* category, const wchar_t* key, bool value)
    {
        m_file->SetBool(category, key, value);
    }

    std::int32_t Settings::GetIntKey(const wchar_t* category, const wchar_t* key) const
    {
        std::int32_t value = 0;
        m_file->GetInt(category, key, value);
        return value;
    }

    std::wstring Settings::GetStringKey(const wchar_t* category, const wchar_t* key) const
    {
        std::wstring value;
        m_file->GetString(category, key, value);
        return value;
    }

    float Settings::GetVolume(const wchar_t* key) const
    {
        // The stored number is a percent: 55 gives about 0.55, while a hand-edited 150 gives 1.0
        // and -5 gives 0.0. The file itself is not corrected.
        return static_cast<float>(std::clamp(GetIntKey(L"SOUND", key), 0, 100)) * 0.01f;
    }

    // An input of 0.505 becomes 50.5, is stored as 50 and reads back as 0.5. False means either a
    // refused NaN or that SetInt returned false.
    bool Settings::SetVolume(const wchar_t* key, float value)
    {
        // The percent is value × 100 truncated toward zero. Converting NaN or a number past the
        // integer range is undefined, so NaN is refused and what lies past the range saturates
        // (it reads back as 0.0 or 1.0 like any other percent outside 0..100).
        const float percent = value * 100.0f;
        if (std::isnan(percent))
        {
            LOG_WARN(L"Volume " << key << L" refused: not a number");
            return false;
        }
        std::int32_t stored;
        // The two bounds differ on purpose. A float cannot hold 2147483647, so the first value too
        // large is 2147483648, which >= catches. -2147483648 is itself a valid integer, so only
        // smaller values saturate. Infinities end up in these branches too.
        if (percent >= 2147483648.0f)
            stored = std::numeric_limits<std::int32_t>::max();
        else if (percent < -2147483648.0f)
            stored = std::numeric_limits<std::int32_t>::min();
        else
            stored = static_cast<std::int32_t>(percent);
        return m_file->SetInt(Sound, key, stored);
    }

    std::pair<std::int32_t, std::int32_t> Settings::GetResolution() const
    {
        return {GetIntKey(L"DISPLAY", L"resolution_width"), GetIntKey(L"DISPLAY", L"resolution_height")};
    }

    void Settings::SetResolution(std::int32_t width, std::int32_t height)
    {
        m_file->SetInt(Display, L"resolution_width", width);
        m_file->SetInt(Display, L"resolution_height", height);
    }

    bool Settings::GetFullScreen() const { return GetBoolKey(L"DISPLAY", L"fullscreen"); }
    void Settings::SetFullScreen(bool value) { SetBoolKey(L"DISPLAY", L"fullscreen", value); }
    bool Settings::GetBorderlessWindowedFullScreen() const { return GetBoolKey(L"DISPLAY", L"borderless_windowed_fullscreen"); }
    // Only 1 turns it on; any other number, 2 or -1 included, stores false.
    void Settings::SetBorderlessWindowedFullScreen(std::int32_t value) { SetBoolKey(L"DISPLAY", L"borderless_windowed_fullscreen", value == 1); }
    std::wstring Settings::GetAdapterName() const { return GetStringKey(L"DISPLAY", L"adapter_name"); }
    bool Settings::SetAdapterName(const std::wstring& value) { return m_file->SetString(Display, L"adapter_name", value); }

    // The file holds a key word, and callers see its number from ShadowTypes. The match is exact,
    // so missing or misspelled text gives 0.
    std::int32_t Settings::GetShadowType() const
    {
        const std::wstring text = GetStringKey(L"DISPLAY", L"shadow_type");
        for (const ShadowTypeInfo& row : ShadowTypes)
            if (text == row.key)
                return row.number;
        return 0;
    }

    // A number with no row in ShadowTypes writes nothing, so the earlier type stays.
    void Settings::SetShadowType(std::int32_t number)
    {
        for (const ShadowTypeInfo& row : ShadowTypes)
            if (row.number == number)
                m_file->SetString(Display, L"shadow_type", row.key);
    }

    bool Settings::GetPostProcessing() const { return GetBoolKey(L"DISPLAY", L"post_processing"); }
    void Settings::SetPostProcessing(bool value) { SetBoolKey(L"DISPLAY", L"post_processing", value); }
    bool Settings::GetVSync() const { return GetBoolKey(L"DISPLAY", L"vsync"); }
    void Settings::SetVSync(bool value) { SetBoolKey(L"DISPLAY", L"vsync", value); }
    std::int32_t Settings::GetTextureFiltering() const { return GetIntKey(L"DISPLAY", L"texture_filtering"); }
    void Settings::SetTextureFiltering(std::int32_t value) { m_file->SetInt(Display, L"texture_filtering", value); }

    // One stored integer carries both the switch and the level. 0 or less means off and gives {0,
    // 0}; 1 gives {1, 0} and 3 gives {1, 2}.
    std::pair<std::int32_t, std::int32_t> Settings::GetAntialiasMode() const
    {
        const std::int32_t stored = GetIntKey(L"DISPLAY", L"antialias_mode");
        if (stored >= 1)
            return {1, stored - 1};
        return {0, 0};
    }

    // When disabled, the level is not kept, so turning antialiasing off and on again needs the
    // level passed in once more. Enabled with level 2 stores 3, which GetAntialiasMode splits back
    // into {1, 2}.
    void Settings::SetAntialiasMode(std::int32_t enabled, std::int32_t level)
    {
        // level + 1 computed without overflow for a level of INT32_MAX.
        const std::int32_t stored = enabled != 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(level) + 1u) : 0;
        m_file->SetInt(Display, L"antialias_mode", stored);
    }

    std::int32_t Settings::GetTextureQuality() const { return GetIntKey(L"DISPLAY", L"texture_quality"); }
    void Settings::SetTextureQuality(std::int32_t value) { m_file->SetInt(Display, L"texture_quality", value); }
    bool Settings::GetScreenShake() const { return GetBoolKey(L"DISPLAY", L"screen_shake"); }
    void Settings::SetScreenShake(bool value) { SetBoolKey(L"DISPLAY", L"screen_shake", value); }

    float Settings::GetSoundEffectsVolume() const { return GetVolume(L"sound_effects_volume"); }
    bool Settings::SetSoundEffectsVolume(float value) { return SetVolume(L"sound_effects_volume", value); }
    float Settings::GetMusicVolume() const { return GetVolume(L"music_volume"); }
    bool Settings::SetMusicVolume(float value) { return SetVolume(L"music_volume", value); }
    float Settings::GetDialogueVolume() const { return GetVolume(L"dialogue_volume"); }
    bool Settings::SetDialogueVolume(float value) { return SetVolume(L"dialogue_volume", value); }
    bool Settings::GetMuteInBackground() const { return GetBoolKey(L"SOUND", L"mute_in_background"); }
    void Settings::SetMuteInBackground(bool value) { SetBoolKey(L"SOUND", L"mute_in_background", value); }

    bool Settings::GetShowCornerMap() const { return GetBoolKey(L"UI", L"show_corner_map"); }
    void Settings::SetShowCornerMap(bool value) { SetBoolKey(L"UI", L"show_corner_map", value); }
    bool Settings::GetAutoRecenterMap() const { return GetBoolKey(L"UI", L"auto_recenter_map"); }
    void Settings::SetAutoRecenterMap(bool value) { SetBoolKey(L"UI", L"auto_recenter_map", value); }

    // Unlike the volumes, this value is not limited to a range on reading or writing.
    float Settings::GetMinimapAlpha() const
    {
        float value = 0.0f;
        m_file->GetFloat(Ui, L"minimap_alpha", value);
        return value;
    }

    void Settings::SetMinimapAlpha(float value) { m_file->SetFloat(Ui, L"minimap_alpha", value); }
    bool Settings::GetFilterWhiteItems() const { return GetBoolKey(L"UI", L"filter_white_items"); }
    bool Settings::GetAlwaysHighlight() const { return GetBoolKey(L"UI", L"always_highlight"); }
    void Settings::SetAlwaysHighlight(bool value) { SetBoolKey(L"UI", L"always_highlight", value); }
    bool Settings::GetAlwaysShowSockets() const { return GetBoolKey(L"UI", L"always_show_sockets"); }
    void Settings::SetAlwaysShowSockets(bool value) { SetBoolKey(L"UI", L"always_show_sockets", value); }
    bool Settings::GetKeyPickup() const { return GetBoolKey(L"UI", L"key_pickup"); }
    void Settings::SetKeyPickup(bool value) { SetBoolKey(L"UI", L"key_pickup", value); }

    // Text other than "mini" and "both" counts as "full", which is 1, so a missing or damaged
    // entry matches the default.
    std::int32_t Settings::GetGroundItemDescriptions() const
    {
        const std::wstring text = GetStringKey(L"UI", L"ground_item_descriptions");
        if (text == L"mini")
            return 0;
        if (text == L"both")
            return 2;
        return 1;
    }

    // Mirrors the getter's fallback: every number except 0 and 2 is stored as "full".
    void Settings::SetGroundItemDescriptions(std::int32_t value)
    {
        m_file->SetString(Ui, L"ground_item_descriptions", value == 0 ? L"mini" : value == 2 ? L"both" : L"full");
    }

    bool Settings::GetShowLifeLevels() const { return GetBoolKey(L"UI", L"show_life_levels"); }
    void Settings::SetShowLifeLevels(bool value) { SetBoolKey(L"UI", L"show_life_levels", value); }

    std::int32_t Settings::GetCorpseTargeting() const
    {
        // Only the exact text "key" gives 1. Missing or unknown text gives 0, the number that
        // SetCorpseTargeting stores as "always".
        return GetStringKey(L"UI", L"corpse_targeting") == L"key" ? 1 : 0;
    }

    void Settings::SetCorpseTargeting(std::int32_t value)
    {
        m_file->SetString(Ui, L"corpse_targeting", value == 0 ? L"always" : value == 1 ? L"key" : L"");
    }

    std::wstring Settings::GetCorpseTargetingText() const
    {
        // Limits the result to the two known words. Other text turns into "always", in step with
        // the 0 that GetCorpseTargeting returns for it.
        std::wstring text = GetStringKey(L"UI", L"corpse_targeting");
        return text == L"key" || text == L"always" ? text : L"always";
    }

    bool Settings::GetHideGlobalChat() const { return GetBoolKey(L"UI", L"hide_global_chat"); }
    void Settings::SetHideGlobalChat(bool value) { SetBoolKey(L"UI", L"hide_global_chat", value); }
    bool Settings::GetHideTradeChat() const { return GetBoolKey(L"UI", L"hide_trade_chat"); }
    void Settings::SetHideTradeChat(bool value) { SetBoolKey(L"UI", L"hide_trade_chat", value); }
    bool Settings::GetMouseWheelZoom() const { return GetBoolKey(L"UI", L"mouse_wheel_zoom"); }
    void Settings::SetMouseWheelZoom(bool value) { SetBoolKey(L"UI", L"mouse_wheel_zoom", value); }
    // FillDefaults has no entry for this key, so a file started from the defaults lacks it until
    // this call.
    void Settings::SetCharacterCreationDone() { SetBoolKey(L"UI", L"character_creation_done", true); }
    bool Settings::GetAutoEquip() const { return GetBoolKey(L"UI", L"auto_equip"); }
    void Settings::SetAutoEquip(bool value) { SetBoolKey(L"UI", L"auto_equip", value); }

    std::wstring Settings::GetUsername() const { return GetStringKey(L"LOGIN", L"username"); }
    bool Settings::SetUsername(const std::wstring& value) { return m_file->SetString(Login, L"username", value); }
    std::wstring Settings::GetGateway() const { return GetStringKey(L"LOGIN", L"gateway"); }
    bool Settings::SetGateway(const std::wstring& value) { return m_file->SetString(Login, L"gateway", value); }
    bool Settings::GetSaveLogin() const { return GetBoolKey(L"LOGIN", L"save_login"); }
    void Settings::SetSaveLogin(bool value) { SetBoolKey(L"LOGIN", L"save_login", value); }
    // Tests that the key exists, whatever its value. Since the defaults do not contain it, filling
    // gaps cannot make this true.
    bool Settings::HasHashedPassword() const { return m_file->HasSetting(Login, L"hashed_password"); }
    void Settings::RemoveHashedPassword() { m_file->RemoveSetting(Login, L"hashed_password"); }

    // ---- key bindings ----

    bool Settings::GetActionKey(int action, std::int32_t& code) const
    {
        // The range test must come before the table access below, because the action number is
        // used directly as an index.
        if (action < 0 || action >= ActionCount)
            return false;
        // Read into a local first, so the caller's code keeps its old value when the lookup gives
        // anything but Found.
        std::int32_t value = 0;
        if (m_file->GetInt(ActionKeys, GetActions()[static_cast<std::size_t>(action)].name, value) != Utility::SettingsFile::Found)
            return false;
        code = value;
        return true;
    }

    namespace
    {
        // The bound key's row of the key-name table, or null when the action has no known key.
        const KeyName* FindActionKeyRow(const Settings& settings, int action)
        {
            std::int32_t code = 0;
            return settings.GetActionKey(action, code) ? FindKeyName(code) : nullptr;
        }
    }

    bool Settings::GetActionKeyName(int action, std::wstring& name) const
    {
        // Fails either because the action has no stored code or because the code has no row in the
        // key table. In both cases name is left untouched, so callers must look at the result
        // before using it.
        const KeyName* row = FindActionKeyRow(*this, action);
        if (row != nullptr)
            name = row->name;
        return row != nullptr;
    }

    bool Settings::GetActionKeyShortName(int action, std::wstring& name) const
    {
        const KeyName* row = FindActionKeyRow(*this, action);
        if (row != nullptr)
            name = row->shortName;
        return row != nullptr;
    }

    bool Settings::GetKeyName(std::int32_t code, std::wstring& name)
    {
        // Looks up a code directly, without asking for any action's binding, and also leaves name
        // alone when the code is unknown.
        const KeyName* row = FindKeyName(code);
        if (row != nullptr)
            name = row->name;
        return row != nullptr;
    }

    // Returns exactly one entry per action, in action order, so the list's position equals the
    // action number. An action without a stored code appears with 0, which looks the same as a
    // stored 0.
    ActionKeyList Settings::GetActionKeys() const
    {
        ActionKeyList keys;
        keys.reserve(ActionCount);
        for (int action = 0; action < ActionCount; ++action)
        {
            std::int32_t code = 0;
            if (!GetActionKey(action, code))
                code = 0;
            keys.emplace_back(action, code);
        }
        return keys;
    }

    // Rewrites every binding, not just the listed ones: an action missing from keys is stored as
    // 0. When an action appears twice the first entry wins, so {0, 65} followed by {0, 66} stores
    // 65 for action 0. Entries with an action number outside the valid range match nothing and are
    // ignored. To change a single key, start from the full list that GetActionKeys returns.
    void Settings::SetActionKeys(const ActionKeyList& keys)
    {
        for (int action = 0; action < ActionCount; ++action)
        {
            std::int32_t code = 0;
            for (const auto& [index, value] : keys)
                if (index == action)
                {
                    code = value;
                    break;
                }
            m_file->SetInt(ActionKeys, GetActions()[static_cast<std::size_t>(action)].name, code);
        }
    }
}
