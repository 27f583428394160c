/*
 * Runs a login's settings calls against a real ini file in a test folder, then checks the bytes
 * left on disk.
 */
#include "app/login_settings_adapter.h"

#include <gtest/gtest.h>

#include "settings/client_settings.h"
#include "settings_test_folder.h"

namespace
{
    TEST(LoginSettingsAdapter, SuccessfulLoginStoresTheDetailsAndDropsTheLegacyDigest)
    {
        SettingsTests::TestFolder folder;
        const std::wstring path = folder.File("production_Config.ini");
        SettingsTests::WriteBytes(path, "[LOGIN]\r\nhashed_password=abc\r\nsave_login=true\r\n");
        Client::Settings settings(path, 64);
        // Without a digest loaded here, its absence at the end would prove nothing.
        ASSERT_TRUE(settings.HasHashedPassword());

        Client::LoginSettingsAdapter adapter(settings);
        EXPECT_TRUE(adapter.GetSaveLogin());
        adapter.SetUsername(L"ada");
        adapter.SetGateway(L"Local");
        adapter.RemoveHashedPasswordAndSave();

        // Both settings and adapter are still alive, so the text found here was written by the
        // calls above, not by a destructor.
        const std::string text = SettingsTests::ReadBytes(path);
        EXPECT_EQ(text.find("hashed_password"), std::string::npos) << text;
        EXPECT_NE(text.find("username=ada"), std::string::npos) << text;
        EXPECT_NE(text.find("gateway=Local"), std::string::npos) << text;
    }
}
