/*
 * Checks the client's settings from the bytes of the file up to the events they raise. A Settings
 * object loads its file when constructed, adds missing defaults and can write them at once; later
 * the setters turn typed values into text held in memory, the getters read that text back, and
 * SaveIfDirty or the object's end brings it to disk. Tests therefore compare at three levels: the
 * typed value, the stored text through GetSettingsFile, and the file's bytes. Those about the
 * file's final content close the object or save before reading it.
 */
#include "settings/client_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

#include "utility/string_conversion.h"
#include "settings_test_folder.h"

using Client::Settings;
using SettingsTests::ReadBytes;
using SettingsTests::TestFolder;
using SettingsTests::WriteBytes;

namespace
{
    // The exact bytes of a new file for a second constructor argument of 64. Categories and the
    // keys within them stand in alphabetical order and lines end in CRLF, so a new default belongs
    // at its sorted place here. Other tests derive their expected text from this one.
    const char* const DefaultFileText =
        "[ACTION_KEYS]\r\n"
        "attack_in_place=16\r\nchat=13\r\nclose_panels=32\r\ndetonate_mines=68\r\nenable_corpse_targeting=65\r\n"
        "highlight=18\r\nhighlight_toggle=90\r\nopen_character_panel=67\r\nopen_inventory_panel=73\r\n"
        "open_ladder_panel=76\r\nopen_map=9\r\nopen_microtransaction_panel=77\r\nopen_options=79\r\n"
        "open_passive_skills_panel=80\r\nopen_social_panel=83\r\nopen_world_panel=85\r\ntake_screenshot=119\r\n"
        "use_bound_skill1=81\r\nuse_bound_skill2=87\r\nuse_bound_skill3=69\r\nuse_bound_skill4=82\r\n"
        "use_bound_skill5=84\r\nuse_flask_in_slot1=49\r\nuse_flask_in_slot2=50\r\nuse_flask_in_slot3=51\r\n"
        "use_flask_in_slot4=52\r\nuse_flask_in_slot5=53\r\nweapon_swap=88\r\nzoom_in=33\r\nzoom_out=34\r\n"
        "[DISPLAY]\r\n"
        "antialias_mode=0\r\nborderless_windowed_fullscreen=false\r\nfullscreen=false\r\npost_processing=true\r\n"
        "resolution_height=768\r\nresolution_width=1024\r\nscreen_shake=true\r\nshadow_type=variance_mapping\r\n"
        "texture_filtering=2\r\ntexture_quality=0\r\nvsync=true\r\n"
        "[LOGIN]\r\n"
        "save_login=true\r\n"
        "[SOUND]\r\n"
        "dialogue_volume=100\r\nmusic_volume=100\r\nmute_in_background=false\r\nsound_effects_volume=50\r\n"
        "[UI]\r\n"
        "always_highlight=false\r\nalways_show_sockets=false\r\nauto_equip=true\r\nauto_recenter_map=false\r\n"
        "corpse_targeting=key\r\nfilter_white_items=false\r\nground_item_descriptions=full\r\nhide_global_chat=false\r\n"
        "hide_trade_chat=true\r\nkey_pickup=false\r\nminimap_alpha=0.55\r\nmouse_wheel_zoom=true\r\n"
        "show_corner_map=false\r\nshow_life_levels=false\r\n";

    // The folder is declared before the path because the path's initialiser uses it. A Settings
    // made in a test body is destroyed before these members, so the folder is still there for its
    // last write.
    struct SettingsFixture : testing::Test
    {
        TestFolder folder;
        std::wstring path = folder.File("My Games/Kestrune/production_Config.ini");
    };

    // Changes the first occurrence and needs one to exist: when the text is not found, the
    // position is npos and std::string::replace throws out_of_range.
    std::string Replace(std::string text, const std::string& from, const std::string& to)
    {
        text.replace(text.find(from), from.size(), to);
        return text;
    }
}

TEST_F(SettingsFixture, FirstStartWritesExactlyTheDefaults)
{
    {
        Settings settings(path, 64);
        // Read while the object still lives: the defaults are written by the constructor, without
        // waiting for a save.
        EXPECT_EQ(ReadBytes(path), DefaultFileText);
    }
    EXPECT_EQ(ReadBytes(path), DefaultFileText);

    TestFolder other;
    const std::wstring path32 = other.File("c.ini");
    // The second argument decides the default texture quality: 64 gives 0 and 32 gives 1, with no
    // other difference in the file.
    Settings settings32(path32, 32);
    EXPECT_EQ(ReadBytes(path32), Replace(DefaultFileText, "texture_quality=0", "texture_quality=1"));
}

TEST_F(SettingsFixture, DefaultPathIsUnderTheDocumentsFolder)
{
    const char* saved = std::getenv("XDG_DOCUMENTS_DIR");
    // Copied because the setenv and unsetenv calls below may invalidate the pointer getenv
    // returned.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_DOCUMENTS_DIR", "/docs", 1);
    EXPECT_EQ(Settings::GetDefaultPath(), L"/docs/My Games/Kestrune/production_Config.ini");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    const std::wstring home = Settings::GetDefaultPath();
    // Without the variable the folder depends on the user's home, so just the end of the path is
    // compared.
    EXPECT_NE(home.find(L"/Documents/My Games/Kestrune/production_Config.ini"), std::wstring::npos);
    if (saved)
        ::setenv("XDG_DOCUMENTS_DIR", keep.c_str(), 1);
}

TEST_F(SettingsFixture, MissingDefaultsAreAddedAndExistingValuesKept)
{
    WriteBytes(path, "[UI]\r\nhide_trade_chat=false\r\n[ZZZ]\r\nunknown=1\r\n");
    Settings settings(path, 64);
    // The missing keys and categories are filled in round the existing ones. The stored false wins
    // over the default true, and the category the client does not know is written back unchanged.
    EXPECT_EQ(ReadBytes(path), Replace(DefaultFileText, "hide_trade_chat=true", "hide_trade_chat=false") + "[ZZZ]\r\nunknown=1\r\n");
    EXPECT_FALSE(settings.GetHideTradeChat());
}

TEST_F(SettingsFixture, SyntaxErrorRunsWithDefaultsAndKeepsACopy)
{
    const std::string broken = "[UI]\r\nhide_trade_chat=false\r\nnot a setting\r\n";
    WriteBytes(path, broken);
    std::wstring backup;
    testing::internal::CaptureStderr();
    {
        Settings settings(path, 64);
        // The file says false on a line that is well formed, but one bad line makes the whole file
        // count as unread, so the default true applies.
        EXPECT_TRUE(settings.GetHideTradeChat());
        EXPECT_EQ(ReadBytes(path), broken); // nothing written yet
    }
    testing::internal::GetCapturedStderr();
    // The end of the object writes the defaults over the broken file, whose text is first kept
    // beside it under .bak, so a typing mistake does not cost the user the other settings.
    EXPECT_EQ(ReadBytes(path), DefaultFileText);
    EXPECT_EQ(ReadBytes(path + L".bak"), broken);
}

TEST_F(SettingsFixture, TypedGettersAndSettersRoundTrip)
{
    Settings s(path, 64);
    s.SetResolution(1920, 1080);
    EXPECT_EQ(s.GetResolution(), std::make_pair(1920, 1080));

    // Pairs each getter with its setter through member pointers. A row is first read at its
    // default and then flipped, so a wrong default, a setter writing another key and a getter
    // reading another key all show up.
    struct BoolKey
    {
        bool (Settings::*get)() const;
        void (Settings::*set)(bool);
        bool defaultValue;
    } bools[] = {
        {&Settings::GetFullScreen, &Settings::SetFullScreen, false},
        {&Settings::GetPostProcessing, &Settings::SetPostProcessing, true},
        {&Settings::GetVSync, &Settings::SetVSync, true},
        {&Settings::GetScreenShake, &Settings::SetScreenShake, true},
        {&Settings::GetMuteInBackground, &Settings::SetMuteInBackground, false},
        {&Settings::GetShowCornerMap, &Settings::SetShowCornerMap, false},
        {&Settings::GetAutoRecenterMap, &Settings::SetAutoRecenterMap, false},
        {&Settings::GetAlwaysHighlight, &Settings::SetAlwaysHighlight, false},
        {&Settings::GetAlwaysShowSockets, &Settings::SetAlwaysShowSockets, false},
        {&Settings::GetKeyPickup, &Settings::SetKeyPickup, false},
        {&Settings::GetShowLifeLevels, &Settings::SetShowLifeLevels, false},
        {&Settings::GetHideGlobalChat, &Settings::SetHideGlobalChat, false},
        {&Settings::GetHideTradeChat, &Settings::SetHideTradeChat, true},
        {&Settings::GetMouseWheelZoom, &Settings::SetMouseWheelZoom, true},
        {&Settings::GetAutoEquip, &Settings::SetAutoEquip, true},
        {&Settings::GetSaveLogin, &Settings::SetSaveLogin, true},
    };
    for (const BoolKey& key : bools)
    {
        EXPECT_EQ((s.*key.get)(), key.defaultValue);
        (s.*key.set)(!key.defaultValue);
        EXPECT_EQ((s.*key.get)(), !key.defaultValue);
    }
    EXPECT_FALSE(s.GetFilterWhiteItems());
    EXPECT_FALSE(s.GetBorderlessWindowedFullScreen());
    // This setter takes a number: 1 is stored as true, while 2 is stored as false and not as
    // "anything but zero".
    s.SetBorderlessWindowedFullScreen(2);
    EXPECT_FALSE(s.GetBorderlessWindowedFullScreen());
    s.SetBorderlessWindowedFullScreen(1);
    EXPECT_TRUE(s.GetBorderlessWindowedFullScreen());

    EXPECT_EQ(s.GetTextureFiltering(), 2);
    s.SetTextureFiltering(8);
    EXPECT_EQ(s.GetTextureFiltering(), 8);
    EXPECT_EQ(s.GetTextureQuality(), 0);
    s.SetTextureQuality(2);
    EXPECT_EQ(s.GetTextureQuality(), 2);
    EXPECT_FLOAT_EQ(s.GetMinimapAlpha(), 0.55f);
    s.SetMinimapAlpha(0.25f);
    EXPECT_FLOAT_EQ(s.GetMinimapAlpha(), 0.25f);
    s.SetAdapterName(L"GPU 1");
    EXPECT_EQ(s.GetAdapterName(), L"GPU 1");
    s.SetUsername(L"player");
    s.SetGateway(L"EU");
    EXPECT_EQ(s.GetUsername(), L"player");
    EXPECT_EQ(s.GetGateway(), L"EU");

    EXPECT_FALSE(s.HasHashedPassword());
    s.SetCharacterCreationDone();
    // Starts as false, so the true below can come from the file alone; a return of 0 from GetBool
    // goes with a value that was read.
    bool done = false;
    EXPECT_EQ(s.GetSettingsFile().GetBool(L"UI", L"character_creation_done", done), 0);
    EXPECT_TRUE(done);
}

TEST_F(SettingsFixture, EncodedKeysReadAndWriteTheirTexts)
{
    Settings s(path, 64);
    // Reads the stored text past the typed getters, to check the encoding itself. The status is
    // dropped, so an empty result does not tell a missing key from an empty text.
    const auto file = [&](const wchar_t* category, const wchar_t* key) {
        std::wstring v;
        s.GetSettingsFile().GetString(category, key, v);
        return v;
    };

    // Volumes: percent clamped, truncated on write.
    struct VolumeCase
    {
        const char* stored;
        float read;
    } volumes[] = {{"150", 1.0f}, {"-5", 0.0f}, {"abc", 0.0f}, {"42", 0.42f}};
    for (const VolumeCase& c : volumes)
    {
        Utility::SettingsFile doc;
        doc.SetString(L"SOUND", L"sound_effects_volume", Utility::ToWideString(c.stored));
        // Merging changes just the keys in the given document, so each round replaces the effects
        // volume and leaves the rest. Stored 150 would be 1.5 and is cut to 1, and a text that is
        // no number reads as 0.
        s.MergeSettings(doc);
        EXPECT_FLOAT_EQ(s.GetSoundEffectsVolume(), c.read) << c.stored;
    }
    s.SetMusicVolume(0.999f);
    // 0.999 is 99.9 percent; the fraction is dropped rather than rounded up to 100.
    EXPECT_EQ(file(L"SOUND", L"music_volume"), L"99");
    s.SetDialogueVolume(0.5f);
    EXPECT_FLOAT_EQ(s.GetDialogueVolume(), 0.5f);

    // What a float cannot give as a whole percent: NaN is refused and the stored value stays;
    // numbers past the integer range saturate and read back like any percent outside 0..100.
    struct VolumeWrite
    {
        float value;
        // Both what the setter returns and whether the write goes without a warning.
        bool stored;
        const wchar_t* text;
        float read;
    } writes[] = {
        {std::numeric_limits<float>::quiet_NaN(), false, L"50", 0.5f},
        {-std::numeric_limits<float>::quiet_NaN(), false, L"50", 0.5f},
        {std::numeric_limits<float>::infinity(), true, L"2147483647", 1.0f},
        {-std::numeric_limits<float>::infinity(), true, L"-2147483648", 0.0f},
        {3e9f, true, L"2147483647", 1.0f},
        {1.5f, true, L"150", 1.0f},
        {-0.009f, true, L"0", 0.0f},
    };
    for (const VolumeWrite& w : writes)
    {
        SCOPED_TRACE(w.value);
        // Puts 50 in the file before each row, so a refused write is seen to leave 50 and not the
        // text of the row before. The log is captured after this, so it holds the tested write
        // alone.
        s.SetSoundEffectsVolume(0.5f);
        SettingsTests::CapturedLog log;
        EXPECT_EQ(s.SetSoundEffectsVolume(w.value), w.stored);
        EXPECT_EQ(file(L"SOUND", L"sound_effects_volume"), w.text);
        EXPECT_FLOAT_EQ(s.GetSoundEffectsVolume(), w.read);
        EXPECT_EQ(log.WarningText().empty(), w.stored);
    }

    // Anti-aliasing.
    struct AaCase
    {
        // One number holds both the switch and the level: 3 reads as on with level 2, and 1 as on
        // with level 0. Negative numbers and texts that are no number read as off.
        const wchar_t* stored;
        std::pair<int, int> read;
    } aa[] = {{L"3", {1, 2}}, {L"1", {1, 0}}, {L"0", {0, 0}}, {L"-1", {0, 0}}, {L"x", {0, 0}}};
    for (const AaCase& c : aa)
    {
        // ReplaceSettings drops whatever the new document lacks, so the change is made in a full
        // copy to keep the other keys for the checks that follow.
        Utility::SettingsFile copy = s.GetSettingsFile();
        copy.SetString(L"DISPLAY", L"antialias_mode", c.stored);
        s.ReplaceSettings(copy);
        EXPECT_EQ(s.GetAntialiasMode(), c.read) << Utility::ToNarrowString(c.stored);
    }
    s.SetAntialiasMode(1, 0);
    EXPECT_EQ(file(L"DISPLAY", L"antialias_mode"), L"1");
    // A level given while the switch is off is not kept: the pair (0, 5) is stored as plain 0.
    s.SetAntialiasMode(0, 5);
    EXPECT_EQ(file(L"DISPLAY", L"antialias_mode"), L"0");

    // Shadow type.
    s.SetShadowType(0);
    EXPECT_EQ(file(L"DISPLAY", L"shadow_type"), L"no_shadows");
    s.SetShadowType(2);
    EXPECT_EQ(file(L"DISPLAY", L"shadow_type"), L"variance_mapping");
    EXPECT_EQ(s.GetShadowType(), 2);
    s.SetShadowType(1);
    EXPECT_EQ(s.GetShadowType(), 1);

    // Ground item descriptions and corpse targeting.
    s.SetGroundItemDescriptions(0);
    EXPECT_EQ(file(L"UI", L"ground_item_descriptions"), L"mini");
    EXPECT_EQ(s.GetGroundItemDescriptions(), 0);
    s.SetGroundItemDescriptions(2);
    EXPECT_EQ(s.GetGroundItemDescriptions(), 2);
    // A number outside the table is stored as the default text "full", which reads back as 1.
    s.SetGroundItemDescriptions(7);
    EXPECT_EQ(file(L"UI", L"ground_item_descriptions"), L"full");
    EXPECT_EQ(s.GetGroundItemDescriptions(), 1);

    EXPECT_EQ(s.GetCorpseTargeting(), 1);
    EXPECT_EQ(s.GetCorpseTargetingText(), L"key");
    s.SetCorpseTargeting(0);
    EXPECT_EQ(file(L"UI", L"corpse_targeting"), L"always");
    EXPECT_EQ(s.GetCorpseTargetingText(), L"always");
    // Unlike the descriptions above, a number outside this table stores an empty text, and that
    // reads back as 0, "always", not as the default "key".
    s.SetCorpseTargeting(5);
    EXPECT_EQ(file(L"UI", L"corpse_targeting"), L"");
    EXPECT_EQ(s.GetCorpseTargeting(), 0);
    EXPECT_EQ(s.GetCorpseTargetingText(), L"always");
}

// A text setter given what the file cannot carry refuses it; before, the next start found a file
// that failed to parse and fell back to the defaults, losing every setting.
TEST_F(SettingsFixture, TextThatCannotBeStoredIsRefusedAndTheNextStartKeepsEverything)
{
    {
        Settings s(path, 64);
        s.SetGateway(L"EU");
        s.SetMusicVolume(0.3f);
        ASSERT_TRUE(s.SetUsername(L"player"));
        SettingsTests::CapturedLog log;
        // In turn: a line break inside the text, a break followed by what would read as a new
        // category, a space at the end, and a character the file cannot hold.
        const std::wstring refused[] = {L"name\nbroken", L"name\n[UI]", L"name ", L"\u4e2d"};
        for (const std::wstring& text : refused)
        {
            EXPECT_FALSE(s.SetUsername(text));
            EXPECT_FALSE(s.SetGateway(text));
            EXPECT_FALSE(s.SetAdapterName(text));
        }
        EXPECT_NE(log.WarningText().find(L"refused"), std::wstring::npos);
        // Four refused texts later the earlier name is still there: a refusal leaves the stored
        // value alone.
        EXPECT_EQ(s.GetUsername(), L"player");
        ASSERT_TRUE(s.SaveIfDirty());
    }
    // Captured round the constructor alone, since a file that does not parse is reported on stderr
    // while loading.
    testing::internal::CaptureStderr();
    Settings restarted(path, 64);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, "") << "the saved file parses";
    EXPECT_EQ(restarted.GetUsername(), L"player");
    EXPECT_EQ(restarted.GetGateway(), L"EU");
    EXPECT_FLOAT_EQ(restarted.GetMusicVolume(), 0.3f);
    // A backup is made when a file fails to parse, so its absence confirms a clean load.
    EXPECT_FALSE(std::filesystem::exists(path + L".bak"));
}

TEST_F(SettingsFixture, ShadowTypeTextOutsideTheTableReadsAsNone)
{
    WriteBytes(path, "[DISPLAY]\r\nshadow_type=soft_shadows\r\n[LOGIN]\r\nhashed_password=x\r\n");
    Settings s(path, 64);
    // The key is present, so the default variance_mapping is not filled in for it; an unknown text
    // gives 0, no shadows.
    EXPECT_EQ(s.GetShadowType(), 0);
    EXPECT_TRUE(s.HasHashedPassword());
    s.RemoveHashedPassword();
    EXPECT_FALSE(s.HasHashedPassword());
}

TEST_F(SettingsFixture, ChangesRaiseTheirEvents)
{
    Settings s(path, 64);
    std::vector<std::wstring> changed;
    std::vector<float> volumes;
    s.SettingChanged.SubscribeFunctor([p = &changed](const std::wstring& c, const std::wstring& k) { p->push_back(c + L"/" + k); });
    // The three volumes come in the order effects, music, dialogue. One changed volume sends all
    // of them, so a listener can set its levels without asking for the others: here 0.5 and 1.0
    // are the untouched defaults round the new 0.3.
    s.VolumesChanged.SubscribeFunctor([p = &volumes](float e, float m, float d) { p->insert(p->end(), {e, m, d}); });

    s.SetMusicVolume(0.3f);
    EXPECT_EQ(changed, (std::vector<std::wstring>{L"SOUND/music_volume"}));
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_FLOAT_EQ(volumes[0], 0.5f);
    EXPECT_FLOAT_EQ(volumes[1], 0.3f);
    EXPECT_FLOAT_EQ(volumes[2], 1.0f);

    changed.clear();
    volumes.clear();
    s.SetShowCornerMap(true);
    s.SetShowCornerMap(true); // no change, no event
    EXPECT_EQ(changed, (std::vector<std::wstring>{L"UI/show_corner_map"}));
    EXPECT_TRUE(volumes.empty());

    // A whole display record raises only the keys that differ, in the order they are written.
    changed.clear();
    Client::DisplaySettings record = s.GetDisplaySettings();
    record.fullScreen = true;
    record.width = 1280;
    record.shadowType = 1;
    s.SetDisplaySettings(record);
    // The order is that of the writes inside SetDisplaySettings, not that of the assignments above
    // or of the file, so reordering those writes breaks this check.
    EXPECT_EQ(changed, (std::vector<std::wstring>{L"DISPLAY/shadow_type", L"DISPLAY/resolution_width", L"DISPLAY/fullscreen"}));
}

TEST_F(SettingsFixture, DisplayRecordComesFromTheKeysAndTheAdapterList)
{
    Settings s(path, 64);
    // Fields not assigned here keep the record's own initial values, so this also checks that
    // those agree with the defaults in the file.
    Client::DisplaySettings expected;
    expected.width = 1024;
    expected.height = 768;
    expected.textureFiltering = 2;
    expected.textureQuality = 0;
    EXPECT_EQ(s.GetDisplaySettings(), expected);

    // The adapter list belongs to the program and not to this Settings object, so it is emptied
    // again at the end for the tests that follow.
    Client::SetDisplayAdapters({{0, L"First"}, {1, L"Second"}});
    Client::DisplaySettings record = s.GetDisplaySettings();
    record.adapter = 1;
    s.SetDisplaySettings(record);
    // The file keeps the adapter's name, not its number; the number is found again by looking the
    // name up in the list.
    EXPECT_EQ(s.GetAdapterName(), L"Second");
    EXPECT_EQ(s.GetDisplaySettings().adapter, 1);
    record.adapter = 7; // no such adapter
    s.SetDisplaySettings(record);
    // A number outside the list is stored as an empty name, which reads back as adapter 0.
    EXPECT_EQ(s.GetAdapterName(), L"");
    EXPECT_EQ(s.GetDisplaySettings().adapter, 0);
    Client::SetDisplayAdapters({});
}

TEST_F(SettingsFixture, DisplayRefreshRepeatsUntilTheHandlerAgrees)
{
    Settings s(path, 64);
    s.SetFullScreen(true);
    std::vector<bool> seen;
    s.DisplaySettingsChanged.SubscribeFunctor([p = &seen](Client::DisplaySettings& r) {
        p->push_back(r.fullScreen);
        r.fullScreen = false; // this device cannot go full screen
    });
    s.RefreshDisplaySettings();
    // The handler may correct the record it is given. Its first call sees true and turns it to
    // false; the corrected record is stored and offered again, and as the second call changes
    // nothing the refresh ends.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(s.GetFullScreen());
}

TEST_F(SettingsFixture, DisplayRefreshEndsForARecordTheFileCannotHold)
{
    Settings s(path, 64);
    int rounds = 0;
    // Borderless 2 is stored as false and reads back as 0, so the record never round-trips.
    s.DisplaySettingsChanged.SubscribeFunctor([p = &rounds](Client::DisplaySettings& r) {
        ++*p;
        r.borderless = 2;
        r.antialiasEnabled = 1;
        r.antialiasLevel = -5;
    });
    testing::internal::CaptureStderr();
    s.RefreshDisplaySettings();
    testing::internal::GetCapturedStderr();
    // The upper bound shows that the refresh gives up on a record that differs after every round;
    // the lower one shows that a changed record is offered at least once more.
    EXPECT_LE(rounds, 3);
    EXPECT_GE(rounds, 2);
}

TEST_F(SettingsFixture, ResetAndReplace)
{
    Settings s(path, 64);
    s.SetHideTradeChat(false);
    int refreshes = 0;
    s.DisplaySettingsChanged.SubscribeFunctor([p = &refreshes](Client::DisplaySettings&) { ++*p; });
    s.ResetToDefaults();
    EXPECT_TRUE(s.GetHideTradeChat());
    // The handler leaves the record as it is, so one round is enough.
    EXPECT_EQ(refreshes, 1);

    Utility::SettingsFile ui;
    ui.SetBool(L"UI", L"auto_equip", false);
    s.ReplaceSettings(ui); // no DISPLAY category: no refresh
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(s.GetAutoEquip());
    // Defaults are filled in when a file is loaded, not after a replacement, so the resolution is
    // 0 by 0 and not 1024 by 768, and the saved file below holds the single key.
    EXPECT_EQ(s.GetResolution(), std::make_pair(0, 0)); // missing keys read as reset values
    EXPECT_TRUE(s.SaveIfDirty());
    EXPECT_EQ(ReadBytes(path), "[UI]\r\nauto_equip=false\r\n");
}

TEST_F(SettingsFixture, KeyBindings)
{
    Settings s(path, 64);
    std::wstring name;
    // Actions are addressed by number. Action 26 is bound to key code 32 by default and action 0
    // to code 49, the key "1"; the short names are separate texts, SPC beside SPACE.
    ASSERT_TRUE(s.GetActionKeyName(26, name));
    EXPECT_EQ(name, L"SPACE");
    ASSERT_TRUE(s.GetActionKeyShortName(26, name));
    EXPECT_EQ(name, L"SPC");
    ASSERT_TRUE(s.GetActionKeyShortName(0, name));
    EXPECT_EQ(name, L"1");
    EXPECT_EQ(s.GetActionKeys(), s.GetDefaultActionKeys());

    // Three kinds of unusual binding: 0 means no key and has names of its own, 17 is a valid
    // number without a name, and abc is no number at all. They are read below as actions 29, 16
    // and 11.
    Utility::SettingsFile doc;
    doc.SetString(L"ACTION_KEYS", L"zoom_out", L"0");
    doc.SetString(L"ACTION_KEYS", L"chat", L"17");
    doc.SetString(L"ACTION_KEYS", L"weapon_swap", L"abc");
    s.MergeSettings(doc);

    std::int32_t code = -1;
    ASSERT_TRUE(s.GetActionKey(29, code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(s.GetActionKeyName(29, name));
    EXPECT_EQ(name, L"Not Set");
    ASSERT_TRUE(s.GetActionKeyShortName(29, name));
    EXPECT_EQ(name, L"NIL");
    ASSERT_TRUE(s.GetActionKey(16, code));
    EXPECT_EQ(code, 17);
    EXPECT_FALSE(s.GetActionKeyName(16, name));
    // A value no binding here uses, to show that a failed read leaves the caller's variable
    // untouched.
    code = 99;
    EXPECT_FALSE(s.GetActionKey(11, code));
    EXPECT_EQ(code, 99);
    // The full list cannot report a failure for one action, so the unreadable binding appears in
    // it as 0, like an unset one.
    EXPECT_EQ(s.GetActionKeys()[11], std::make_pair(11, 0));

    std::vector<std::wstring> changed;
    s.SettingChanged.SubscribeFunctor([p = &changed](const std::wstring& c, const std::wstring& k) { p->push_back(c + L"/" + k); });
    Client::ActionKeyList keys = s.GetDefaultActionKeys();
    // Both actions keep code 49: setting the list neither refuses a shared key nor clears the
    // other binding.
    keys[1].second = keys[0].second; // two actions on one key
    s.SetActionKeys(keys);
    ASSERT_TRUE(s.GetActionKey(1, code));
    EXPECT_EQ(code, 49);
    // Four events in the order of the action numbers 1, 11, 16 and 29: the shared key, and the
    // three bindings altered by the merge that now return to their defaults. Actions whose code
    // stays the same raise none.
    EXPECT_EQ(changed, (std::vector<std::wstring>{L"ACTION_KEYS/use_flask_in_slot2", L"ACTION_KEYS/weapon_swap",
                                                   L"ACTION_KEYS/chat", L"ACTION_KEYS/zoom_out"}));

    // Actions missing from the given list are unset rather than left as they were, so an empty
    // list clears every binding.
    s.SetActionKeys({});
    for (const auto& [action, value] : s.GetActionKeys())
        EXPECT_EQ(value, 0) << action;

    EXPECT_TRUE(Settings::GetKeyName(146, name));
    EXPECT_EQ(name, L"NUM=");
    EXPECT_TRUE(Settings::GetKeyName(105, name));
    EXPECT_EQ(name, L"NUM9");
    EXPECT_FALSE(Settings::GetKeyName(17, name));
    // The two name tables are expected to have the same length, so a key added to one has to be
    // added to the other and counted here.
    EXPECT_EQ(Client::GetKeyNames().size(), 78u);
    EXPECT_EQ(Client::GetLegacyKeyNames().size(), 78u);
}
