#include "app/client_start.h"

#include "app/in_game_settings_adapter.h"
#include "app/loading_states.h"
#include "app/login_settings_adapter.h"
#include "app/state_manager.h"
#include "animation/particles/particle_effect.h"
#include "platform/window/headless_window.h"
#include "renderer/environment_settings.h"
#include "states/front_end/change_password_state.h"
#include "states/front_end/create_account_state.h"
#include "states/front_end/create_character_state.h"
#include "states/front_end/delete_character_state.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "states/front_end/select_character_state.h"
#include "states/game/escape_state.h"
#include "states/game/in_game_state.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings_test_folder.h"
#include "tests/fixtures/log/captured_log.h"

namespace
{
    std::vector<std::shared_ptr<States::State>> Slots(const Client::ClientStates& states)
    {
        return {states.areaLoading, states.loading,         states.waiting,         states.preGame,
                states.login,       states.createAccount,   states.selectCharacter, states.changePassword,
                states.createCharacter, states.deleteCharacter, states.inGame,     states.escape};
    }
}

// Every state the client makes is on the stack by its own name, so that a push by name finds the
// one the client holds; releasing them leaves none registered and none alive.
TEST(ClientStart, EveryStateMadeIsRegisteredByItsNameAndReleasingThemLeavesNoneAlive)
{
    SettingsTests::TestFolder documents;
    ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
    States::StateManager& stack = *States::StateManager::GetInstance();
    stack.ExitAllAndClear();

    Client::ClientStates states;
    Client::FrontEndAmbience ambience;
    Client::ClientStateSources sources;
    sources.window = [] { return nullptr; };
    sources.renderSystem = [] { return nullptr; };
    sources.ambience = &ambience;
    Client::MakeClientStates(states, sources);

    std::set<std::wstring> names;
    std::vector<std::weak_ptr<States::State>> made;
    for (const std::shared_ptr<States::State>& state : Slots(states))
    {
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(stack.FindState(state->GetName()).get(), state.get()) << Utility::ToNarrowString(state->GetName());
        names.insert(state->GetName());
        made.push_back(state);
    }
    EXPECT_EQ(names.size(), made.size()) << "two states share a name";
    EXPECT_NE(states.loginSettings, nullptr);
    EXPECT_NE(states.inGameSettings, nullptr);

    Client::ReleaseClientStates(states);
    for (const std::wstring& name : names)
        EXPECT_EQ(stack.FindState(name), nullptr) << Utility::ToNarrowString(name);
    for (const std::weak_ptr<States::State>& state : made)
        EXPECT_TRUE(state.expired()) << "a released state is still held";
    EXPECT_EQ(states.loginSettings, nullptr);
    EXPECT_EQ(states.inGameSettings, nullptr);
}

// An area's settings file loads its global particle effect through the loaders the client installs
// with its states; a file that cannot be read leaves the effect out, and no loader is left behind.
TEST(ClientStart, AnAreasSettingsLoadTheirParticleEffectWhileTheStatesExist)
{
    SettingsTests::TestFolder documents;
    ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
    States::StateManager::GetInstance()->ExitAllAndClear();
    // One point emitter, as the effect files are written: UTF-16 with a byte-order mark.
    const std::wstring text = L"1\r\n{\r\nPointEmitter \"\" scatter_cone_size 0 particle_duration 1 is_infinite 0 particles_per_second "
                              L"1 1 1 1 1 1 1 opacity 1 1 1 1 1 1 1 velocity_along 0 0 0 0 0 0 0 velocity_along_variance 0 velocity_up "
                              L"0 0 0 0 0 0 0 velocity_up_variance 0 scale 1 1 1 1 1 1 1 scale_variance 0 rotation_speed 0 0 0 0 0 0 0 "
                              L"rotation_speed_variance 0 emitter_duration 1 colour ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff ffffffff\r\n}\r\n";
    const std::filesystem::path effect = documents.Path() / "motes.pet";
    {
        std::ofstream out(effect, std::ios::binary);
        out.put(char(0xFF)).put(char(0xFE));
        for (wchar_t c : text)
            out.put(char(c & 0xFF)).put(char((c >> 8) & 0xFF));
    }
    const auto read = [](const std::wstring& path) {
        Renderer::EnvironmentSettings settings;
        std::wistringstream in(L"false false { 0.5 3.0 0.3 } none false 0.005 \"" + path + L"\" 0");
        settings.Read(in);
        return settings.particleEffect;
    };

    Client::ClientStates states;
    Client::ClientStateSources sources;
    sources.window = [] { return nullptr; };
    sources.renderSystem = [] { return nullptr; };
    Client::MakeClientStates(states, sources);
    const Resource::Handle<Resource::Resource> loaded = read(effect.wstring());
    ASSERT_TRUE(loaded);
    const auto* particles = dynamic_cast<const Animation::ParticleEffect*>(loaded.Get());
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(particles->Templates().size(), 1u);
    EXPECT_FALSE(read((documents.Path() / "absent.pet").wstring())) << "a missing effect is left out, the settings still read";

    Client::ReleaseClientStates(states);
    EXPECT_FALSE(read(effect.wstring())) << "no loader once the states are released";
}

// The renderer starts only where the window's backend reports a display to draw on; what it reports
// is logged either way.
TEST(ClientStart, DisplaysAreEnumeratedAndNoneFailsTheRenderersStart)
{
    {
        Fixtures::CapturedLog log;
        Platform::HeadlessWindow window;
        EXPECT_TRUE(Client::EnumerateDisplays(window));
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines[0].first, Utility::LogLevel::Info);
        EXPECT_TRUE(log.lines[0].second.starts_with(L"Display 0: ")) << Utility::ToNarrowString(log.lines[0].second);
        EXPECT_NE(log.lines[0].second.find(L"1920x1080"), std::wstring::npos);
    }
    {
        Fixtures::CapturedLog log;
        Platform::HeadlessOptions noScreen;
        noScreen.screen = {0, 0};
        Platform::HeadlessWindow window(noScreen);
        EXPECT_FALSE(Client::EnumerateDisplays(window));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].first, Utility::LogLevel::Crit);
        EXPECT_EQ(log.lines[0].second, L"No display with a mode to draw on (0 displays)");
    }
}
