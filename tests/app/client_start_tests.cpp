#include "app/client_start.h"

#include "app/in_game_settings_adapter.h"
#include "app/loading_states.h"
#include "app/login_settings_adapter.h"
#include "app/state_manager.h"
#include "data/all_tables.h"
#include "data/sample_data.h"
#include "instance_server.h"
#include "login_server.h"
#include "network/login_session.h"
#include "pack/pack_builder.h"
#include "animation/particles/particle_effect.h"
#include "platform/window/headless_window.h"
#include "renderer/environment_settings.h"
#include "settings/client_settings.h"
#include "settings/display_settings.h"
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

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <fstream>
#include <iterator>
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

// The front end hands its login session to the game with the instance details: while the game
// connects to the instance (a server that takes the client and says nothing), its own frames read
// what the login server sends.
TEST(ClientStart, TheGameKeepsReadingTheLoginSessionTheFrontEndHandsOver)
{
    SettingsTests::TestFolder documents;
    ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
    Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
    files[L"Metadata/UI/InGameState/InGameState.ui"] = Fixtures::Utf16Text(L"<DEFINITIONS>\nbegin Frame id = hud; end\n");
    files[L"Metadata/tips.txt"] = Fixtures::Utf16Text(L"Keep the harbour lights in sight.\r\n");
    // The captions the front end's panels are built with read the named text colours.
    std::ifstream colours(std::string(KESTRUNE_CONTENT_DIR) + "/Metadata/UI/named_colours.txt", std::ios::binary);
    files[L"Metadata/UI/named_colours.txt"] = {std::istreambuf_iterator<char>(colours), std::istreambuf_iterator<char>()};
    const Data::Testing::DataPack pack{files};
    States::StateManager& stack = *States::StateManager::GetInstance();
    stack.ExitAllAndClear();
    Client::ClientStates states;
    Client::ClientStateSources sources;
    sources.window = [] { return nullptr; };
    sources.renderSystem = [] { return nullptr; };
    // Released whatever the test's end: the states hold the settings' subscriptions, and the
    // front end's options write the display list's adapter into the settings the next tests read.
    struct Release
    {
        Client::ClientStates& states;
        std::vector<Client::DisplayAdapter> adapters = Client::GetDisplayAdapters();
        Client::DisplaySettings display = Client::Settings::Get().GetDisplaySettings();
        ~Release()
        {
            States::StateManager::GetInstance()->ExitAllAndClear();
            Client::ReleaseClientStates(states);
            Client::SetDisplayAdapters(adapters);
            Client::Settings::Get().SetDisplaySettings(display);
        }
    } release{states};
    Client::MakeClientStates(states, sources);

    Peers::LoginServer login;
    const Peers::InstanceServer::KeyBlock keys{};
    Peers::InstanceServer instance(keys, 0, [](const Peers::InstanceClientMessage&) { return std::vector<std::vector<std::uint8_t>>{}; });
    stack.PushState(states.preGame);
    const std::shared_ptr<Sessions::LoginSession> session = states.preGame->GetLoginSession();
    ASSERT_NE(session, nullptr);
    std::uint64_t now = 1000;
    const auto frames = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            stack.FrameMove(now += 16, 16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    session->Connect(L"127.0.0.1", std::to_wstring(login.Port()));
    ASSERT_TRUE(frames([&] { return session->GetState() == Sessions::LoginSession::State::Secured; }));

    Network::SocketAddressRecord address;
    address.bytes = Peers::IPv4Address({127, 0, 0, 1}, instance.Port());
    session->OnInstanceDetails.Raise({address}, 1, L"Wavecutter", Data::GetWorldAreasRow(0, Data::GetWorldAreasTable()), keys);
    auto* game = dynamic_cast<States::InGameState*>(states.inGame.get());
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(frames([&] { return game->GetLoginSession() != nullptr; })) << "the game takes the session";
    EXPECT_EQ(game->GetLoginSession(), session);

    std::vector<std::uint32_t> queued;
    session->OnQueuePosition.SubscribeFunctor([&queued](std::uint32_t ahead) { queued.push_back(ahead); });
    login.Send(Peers::WireWriter(19).U32(3).bytes);
    EXPECT_TRUE(frames([&] { return !queued.empty(); })) << "the login server's message during play is read";
    EXPECT_EQ(queued, std::vector<std::uint32_t>{3});

    stack.ExitAllAndClear();
    EXPECT_EQ(game->GetLoginSession(), nullptr) << "released when the game is left";
}

// The display adapters come from the window's enumeration, not from the states made before the
// window exists: the settings file names the adapter the window draws through, and the options
// panel lists the same one.
TEST(ClientStart, TheAdapterListIsTheWindowsEnumerationAndTheSettingsNameItsAdapter)
{
    SettingsTests::TestFolder documents;
    ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
    States::StateManager::GetInstance()->ExitAllAndClear();
    Client::SetDisplayAdapters({});
    // Start-up's order: the states (with the options panel's services) before the window.
    Client::ClientStates states;
    Client::ClientStateSources sources;
    sources.window = [] { return nullptr; };
    sources.renderSystem = [] { return nullptr; };
    Client::MakeClientStates(states, sources);
    EXPECT_TRUE(Client::GetDisplayAdapters().empty()) << "no adapter is known before the window enumerates";

    Platform::HeadlessWindow window;
    ASSERT_TRUE(Client::EnumerateDisplays(window));
    ASSERT_EQ(Client::GetDisplayAdapters().size(), 1u);
    EXPECT_EQ(Client::GetDisplayAdapters()[0].ordinal, 0);
    EXPECT_EQ(Client::GetDisplayAdapters()[0].description, window.GetAdapterDescription());
    Client::Settings::Get().SetDisplaySettings(Client::Settings::Get().GetDisplaySettings());
    EXPECT_EQ(Client::Settings::Get().GetAdapterName(), window.GetAdapterDescription());

    Client::ReleaseClientStates(states);
    Client::SetDisplayAdapters({});
}
