/*
 * Runs the in-game settings adapter over a real settings file in a test folder: values are read
 * through it, changed on both sides, and saved back to disk. The adapter sits on a Settings
 * object, so a change made directly on that object must show in the adapter's getters and raise
 * its change event as well.
 */
#include "app/in_game_settings_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "settings/client_settings.h"
#include "settings_test_folder.h"

namespace
{
    TEST(InGameSettingsAdapter, ReadsTheFileAndPassesItsChangesOn)
    {
        SettingsTests::TestFolder folder;
        const std::wstring path = folder.File("production_Config.ini");
        // The file sets three entries and leaves the rest to defaults. Action 16 gets code 17 from
        // "chat", and "abc" is no number, so action 29 has no readable key.
        SettingsTests::WriteBytes(path, "[ACTION_KEYS]\r\nchat=17\r\nzoom_out=abc\r\n[UI]\r\ncorpse_targeting=key\r\n");
        Client::Settings settings(path, 64);
        Client::InGameSettingsAdapter adapter(settings);

        // Fresh bindings are the defaults; a code without a name and an unreadable entry say so.
        std::int32_t code = 0;
        std::wstring name;
        ASSERT_TRUE(adapter.GetActionKey(26, code));
        EXPECT_EQ(code, 32);
        ASSERT_TRUE(adapter.GetActionKeyName(26, name));
        EXPECT_EQ(name, L"SPACE");
        ASSERT_TRUE(adapter.GetActionKey(16, code));
        EXPECT_EQ(code, 17);
        EXPECT_FALSE(adapter.GetActionKeyName(16, name));
        EXPECT_FALSE(adapter.GetActionKey(29, code));
        EXPECT_TRUE(adapter.IsCorpseTargetingByKey());

        std::vector<std::pair<std::wstring, std::wstring>> changes;
        // Subscribed before the first change, since the later checks search what this list has
        // collected.
        adapter.SettingChanged.SubscribeFunctor([&](const std::wstring& section, const std::wstring& key) { changes.emplace_back(section, key); });
        // Flipping the current value makes a real change whatever the default is.
        const bool before = adapter.GetAlwaysHighlight();
        adapter.SetAlwaysHighlight(!before);
        EXPECT_EQ(settings.GetAlwaysHighlight(), !before);
        // Goes past the adapter: action 22 with code 66 must still be reported, under the entry
        // name open_inventory_panel, and later be written as "=66".
        settings.SetActionKeys({{22, 66}});
        // The two options the in-game state follows: on by default, and read through once changed.
        EXPECT_TRUE(adapter.GetScreenShake());
        EXPECT_TRUE(adapter.GetAutoEquip());
        settings.SetScreenShake(false);
        settings.SetAutoEquip(false);
        EXPECT_FALSE(adapter.GetScreenShake());
        EXPECT_FALSE(adapter.GetAutoEquip());
        // The list is searched, not compared whole, so the order of the events and extra ones do
        // not matter.
        EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<std::wstring, std::wstring>{L"DISPLAY", L"screen_shake"}), changes.end());
        EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<std::wstring, std::wstring>{L"UI", L"always_highlight"}), changes.end());
        EXPECT_NE(std::find(changes.begin(), changes.end(), std::pair<std::wstring, std::wstring>{L"ACTION_KEYS", L"open_inventory_panel"}), changes.end());
        // Nothing is expected in the file before this call, and its result must be true because
        // changes are pending.
        ASSERT_TRUE(adapter.SaveIfDirty());
        EXPECT_NE(SettingsTests::ReadBytes(path).find("open_inventory_panel=66"), std::string::npos);
    }
}
