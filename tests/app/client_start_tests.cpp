#include "app/client_start.h"

#include "app/in_game_settings_adapter.h"
#include "app/loading_states.h"
#include "app/login_settings_adapter.h"
#include "app/state_manager.h"
#include "states/front_end/change_password_state.h"
#include "states/front_end/create_account_state.h"
#include "states/front_end/create_character_state.h"
#include "states/front_end/delete_character_state.h"
#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "states/front_end/select_character_state.h"
#include "states/game/escape_state.h"
#include "states/game/in_game_state.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings_test_folder.h"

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
