/*
 * Runs the pre-game host on a recording state stack with stub screens and checks what it passes to
 * the screens, the player and the game. A fixture registers the host and the stubs and captures
 * shown lines and hand-overs through callbacks. Pushing the host starts a visit with a new session
 * and a new UI tree. Session events and queued lines then arrive, and since lines and hand-overs
 * wait for the next FrameMove, the tests look both before and after a frame. Tests that install
 * process-wide hooks, such as the display device or the options settings, undo them before they
 * end.
 */
#include "recording_state_stack.h"
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "network/login_session.h"
#include "data/sample_data.h"
#include "login_server.h"
#include "states/front_end/pre_game_host.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/hud/message_list.h"
#include "ui/ingame/options/options_graphics_tab.h"
#include "ui/ingame/options/options_panel.h"
#include "settings/client_settings.h"

namespace
{
    struct HostStack : Fixtures::RecordingStateStack
    {
        HostStack() : RecordingStateStack(false) {}
    };

    // Stands in for the front end's screens and for the game state, and only stores what the host
    // gives it. It shares ownership of the session, but owner and area are plain pointers that it
    // must not delete.
    class SessionScreen : public States::State, public States::FrontEndScreen
    {
    public:
        explicit SessionScreen(std::wstring name) : State(std::move(name), true, true, true) {}
        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> given) override { session = std::move(given); }
        void SetScreenArea(States::PreGameHost* host, UI::Controls::Element* given) override
        {
            owner = host;
            area = given;
        }
        std::shared_ptr<Sessions::LoginSession> session;
        States::PreGameHost* owner = nullptr;
        UI::Controls::Element* area = nullptr;
    };

    // One call of the hand-over callback. It keeps its own share of the session and a copy of the
    // details, so a test can inspect them after the frame that made the call.
    struct HandOverRecord
    {
        std::shared_ptr<States::State> state;
        std::shared_ptr<Sessions::LoginSession> session;
        Sessions::InstanceDetails details;
    };

    // The sample tables and the named text colours that captions read (the options panel's tabs
    // are captioned when the front end's UI is built).
    Data::Testing::DataFiles HostFiles()
    {
        auto files = Data::Testing::SampleDataFiles();
        std::ifstream colours(std::string(KESTRUNE_CONTENT_DIR) + "/Metadata/UI/named_colours.txt", std::ios::binary);
        // The iterator pair copies the file byte for byte. If the file cannot be opened, the entry
        // is simply empty and nothing fails here.
        files[L"Metadata/UI/named_colours.txt"] = {std::istreambuf_iterator<char>(colours), std::istreambuf_iterator<char>()};
        return files;
    }

    // Registers the states but pushes none, so each test decides when the host is entered. The
    // callbacks capture this, so the fixture must stay where it was built.
    struct HostFixture
    {
        HostFixture()
        {
            host = std::make_shared<States::PreGameHost>(stack, [this](const std::shared_ptr<States::State>& inGame,
                                                                        std::shared_ptr<Sessions::LoginSession> session,
                                                                        const Sessions::InstanceDetails& details) {
                handOvers.push_back({inGame, std::move(session), details});
            });
            host->SetMessageSink([this](const std::wstring& line) { shown.push_back(line); });
            stack.Register(host);
            // The host's own list of names drives the stubs, so a screen added there gets one
            // without a change here.
            for (const std::wstring& name : States::PreGameHost::ScreenNames())
            {
                screens[name] = std::make_shared<SessionScreen>(name);
                stack.Register(screens[name]);
            }
            // Kept out of screens, so the loops that check what every front-end screen received do
            // not include the game state.
            inGame = std::make_shared<SessionScreen>(L"InGameState");
            stack.Register(inGame);
        }
        // Declared first so that the sample data is in place before the stack and the host are
        // built, and is released after them.
        const Data::Testing::DataPack pack{HostFiles()};
        HostStack stack;
        std::shared_ptr<States::PreGameHost> host;
        std::map<std::wstring, std::shared_ptr<SessionScreen>> screens;
        std::shared_ptr<SessionScreen> inGame;
        std::vector<std::wstring> shown;
        std::vector<HandOverRecord> handOvers;
    };

    TEST(PreGameHost, EnterGivesEveryScreenOneNewSessionAndPushesTheLoginScreen)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
        // Holding a share keeps the first session alive, so a later session cannot reuse its
        // address and make the comparison below misleading.
        const std::shared_ptr<Sessions::LoginSession> first = f.host->GetLoginSession();
        ASSERT_NE(first, nullptr);
        for (const auto& [name, screen] : f.screens)
            EXPECT_EQ(screen->session, first) << std::string(name.begin(), name.end());

        // Coming back after the game: a fresh session replaces the old one everywhere.
        f.stack.PopStates(f.stack.GetStateCount());
        f.stack.PushState(f.host);
        EXPECT_NE(f.host->GetLoginSession(), first);
        for (const auto& [name, screen] : f.screens)
            EXPECT_EQ(screen->session, f.host->GetLoginSession());
    }

    TEST(PreGameHost, QueuedLinesShowPrefixedAtTheNextFrameAndEmptyOnesAreDropped)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        f.host->QueueMessage(L"first");
        f.host->QueueMessage(L"");
        f.host->QueueMessage(L"second");
        // Queuing only stores the line; the sink is not called until a frame runs.
        EXPECT_TRUE(f.shown.empty());
        f.host->FrameMove(0, 16);
        EXPECT_EQ(f.shown, (std::vector<std::wstring>{L"> first", L"> second"}));
        // The first frame emptied the queue, so a second one must not show the same lines again.
        f.host->FrameMove(16, 16);
        EXPECT_EQ(f.shown.size(), 2u);

        // Lines queued while the front end was away (the game ran) show at its first frame back.
        f.stack.PopStates(f.stack.GetStateCount());
        f.host->QueueMessage(L"Failed to connect to instance");
        // Entering replaces the session and the UI, but the queue has to survive it, or the reason
        // for a failed connection would be lost.
        f.stack.PushState(f.host);
        f.host->FrameMove(32, 16);
        EXPECT_EQ(f.shown.back(), L"> Failed to connect to instance");
    }

    TEST(PreGameHost, ADisconnectWithCodeZeroQueuesNothingYetReturnsToLogin)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        f.stack.PushState(f.screens[L"ChangePasswordState"]);
        // Four states are on the stack at this point. The handler cuts them back to two at once,
        // without waiting for a frame.
        f.host->GetLoginSession()->OnDisconnected.Raise(0);
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
        f.host->FrameMove(0, 16);
        EXPECT_TRUE(f.shown.empty());

        // Already at the login screen: nothing is popped or pushed again.
        f.host->ReturnToLogin();
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
    }

    TEST(PreGameHost, ADisconnectWithACodeQueuesTheServersTextAndReturnsToLogin)
    {
        const Data::Testing::DataPack pack;
        HostFixture f;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        // The return to login is immediate, but the text for code 2 goes through the message
        // queue, so it appears with its prefix only after the next frame.
        f.host->GetLoginSession()->OnDisconnected.Raise(2);
        EXPECT_EQ(f.stack.Names(), (std::vector<std::wstring>{L"PreGameState", L"LoginState"}));
        f.host->FrameMove(0, 16);
        EXPECT_EQ(f.shown, std::vector<std::wstring>{L"> This account is banned."});
    }

    TEST(PreGameHost, OfTwoInstanceDetailsBeforeAFrameOnlyTheLaterIsHandedToTheGameAlone)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        // The test needs its own share, because the host lets go of the session at the hand-over
        // and an event is raised on it afterwards.
        const std::shared_ptr<Sessions::LoginSession> session = f.host->GetLoginSession();
        const Network::KeyBlock keys{};
        // The second and third arguments come back as details.ticket and details.characterName,
        // which is how the test can tell which of the two calls won.
        session->OnInstanceDetails.Raise({}, 1, L"Early", Data::RowReference{}, keys);
        session->OnInstanceDetails.Raise({}, 2, L"Later", Data::RowReference{}, keys);
        EXPECT_TRUE(f.handOvers.empty()) << "the switch waits for the next frame";
        EXPECT_EQ(f.stack.Names().size(), 3u);

        // The frame removes every state, the host included, before the game stands alone on the
        // stack, and the callback runs once with the later details.
        f.host->FrameMove(0, 16);
        EXPECT_EQ(f.stack.Names(), std::vector<std::wstring>{L"InGameState"});
        ASSERT_EQ(f.handOvers.size(), 1u);
        EXPECT_EQ(f.handOvers[0].state, f.inGame);
        EXPECT_EQ(f.handOvers[0].session, session);
        EXPECT_EQ(f.handOvers[0].details.ticket, 2u);
        EXPECT_EQ(f.handOvers[0].details.characterName, L"Later");

        // The host and its screens no longer listen to the session the game now holds.
        for (const auto& [name, screen] : f.screens)
            EXPECT_EQ(screen->session, nullptr) << std::string(name.begin(), name.end());
        // A host that was still subscribed would answer this by putting the login screen over the
        // running game.
        session->OnDisconnected.Raise(0);
        EXPECT_EQ(f.stack.Names(), std::vector<std::wstring>{L"InGameState"});
        // The pending details were used up by the first frame, so another frame must not hand over
        // again.
        f.host->FrameMove(16, 16);
        EXPECT_EQ(f.handOvers.size(), 1u);
    }

    TEST(PreGameHost, AnUnreadableServerMessageReturnsToLoginWithItsTextInsteadOfEndingTheClient)
    {
        HostFixture f;
        Peers::LoginServer server;
        f.stack.PushState(f.host);
        f.stack.PushState(f.screens[L"SelectCharacterState"]);
        // This reference is read again after the return to login, so the test relies on the host
        // keeping the same session at that point.
        Sessions::LoginSession& session = *f.host->GetLoginSession();
        session.Connect(L"127.0.0.1", std::to_wstring(server.Port()));
        // Both waits share this one deadline, so together they are bounded by about ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session.GetState() != Sessions::LoginSession::State::Secured && std::chrono::steady_clock::now() < deadline)
        {
            // Frames keep running during the wait, as they would in the client, and the short
            // sleep leaves time for the network.
            f.host->FrameMove(0, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(session.GetState(), Sessions::LoginSession::State::Secured);
        server.Send({0xEE}); // no login message has this id
        // The size is tested first, so index 1 is read only when there are exactly two states.
        while (f.stack.Names().size() != 2 || f.stack.Names()[1] != L"LoginState")
        {
            // A fatal check leaves the test at the deadline; a non-fatal one would let the loop
            // run on.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the broken message never surfaced";
            EXPECT_NO_THROW(f.host->FrameMove(0, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(session.GetState(), Sessions::LoginSession::State::NotConnected);
        // The loop may end on the very frame that queued the text, so one more frame makes sure it
        // is shown. The count of one also proves that the failure is reported once.
        f.host->FrameMove(0, 1);
        ASSERT_EQ(f.shown.size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(f.shown[0].rfind(L"> ", 0), 0u);
        EXPECT_GT(f.shown[0].size(), 2u) << "the failure's text follows the prefix";
    }

    // Scenery that counts its updates and fails on request.
    class CountingScenery : public States::PreGameScenery
    {
    public:
        // The counter belongs to the test, because the host owns the scenery and destroys it on
        // leaving, while the count is still read later.
        explicit CountingScenery(int& updates, bool fail) : updates_(updates), fail_(fail) {}
        void Update(float) override
        {
            // Counted before the throw, so failed updates are included.
            ++updates_;
            if (fail_)
                throw std::runtime_error("scenery broke");
        }

    private:
        int& updates_;
        bool fail_;
    };

    // The device side as the application registers it, with the capabilities a test chooses.
    class CapabilityDevice : public UI::Controls::InGame::DisplayDevice
    {
    public:
        explicit CapabilityDevice(const UI::Controls::InGame::DisplayCapabilities* capabilities)
            : capabilities_(capabilities), previous_(UI::Controls::InGame::SetDisplayDevice(this))
        {
        }
        // Puts back the device that was registered before, so nested devices have to be destroyed
        // in the reverse order of their creation.
        ~CapabilityDevice() override { UI::Controls::InGame::SetDisplayDevice(previous_); }
        Client::DisplaySettings GetAppliedSettings() const override { return {}; }
        const UI::Controls::InGame::DisplayCapabilities* GetCapabilities() const override { return capabilities_; }
        std::vector<Client::DisplayAdapter> GetAdapters() const override { return {}; }

    private:
        // Declared before previous_, whose initializer registers this object, so the capabilities
        // are already set when the device becomes reachable. Only the pointer is kept, so the
        // pointed-to value must outlive the device.
        const UI::Controls::InGame::DisplayCapabilities* capabilities_;
        UI::Controls::InGame::DisplayDevice* previous_;
    };

    TEST(PreGameHost, EnterBuildsTheFrontEndsUIAndGivesEachScreenItsArea)
    {
        HostFixture f;
        int sceneries = 0, updates = 0, musicStarts = 0;
        f.host->SetSceneryFactory([&] {
            ++sceneries;
            return std::make_unique<CountingScenery>(updates, false);
        });
        f.host->SetAudio({[&] { ++musicStarts; }, {}});
        UI::Controls::InGame::DisplayCapabilities noOcean;
        noOcean.oceanWater = false;
        // Registered before the push because the warning text is checked as a result of entering.
        // The optional lets the test swap devices half-way.
        std::optional<CapabilityDevice> device(std::in_place, &noOcean);
        f.stack.PushState(f.host);

        EXPECT_EQ(sceneries, 1);
        EXPECT_EQ(musicStarts, 1);
        ASSERT_NE(f.host->GetArea(0), nullptr);
        ASSERT_NE(f.host->GetArea(1), nullptr);
        EXPECT_NE(f.host->GetArea(0), f.host->GetArea(1));
        for (const auto& [name, screen] : f.screens)
        {
            EXPECT_EQ(screen->owner, f.host.get());
            EXPECT_EQ(screen->area, f.host->GetArea(States::PreGameHost::UsesSecondArea(name) ? 1 : 0))
                << std::string(name.begin(), name.end());
        }
        // Naming one screen for each area keeps the check from resting on UsesSecondArea alone,
        // which the loop above uses for its expectation.
        EXPECT_EQ(f.screens[L"ChangePasswordState"]->area, f.host->GetArea(1));
        EXPECT_EQ(f.screens[L"SelectCharacterState"]->area, f.host->GetArea(0));

        EXPECT_EQ(f.host->GetOverlay()->GetBackgroundColour(), 0xB4000000u);
        EXPECT_FALSE(f.host->GetOverlay()->IsVisible());
        EXPECT_FALSE(f.host->GetOptionsPanel()->IsVisible());
        EXPECT_FALSE(f.host->GetConfirmationWindow()->IsVisible());
        UI::Controls::InGame::MessageList* list = f.host->GetMessageList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->GetParent(), f.host->GetVisibleArea());
        EXPECT_EQ(list->GetWidth(), 502.0f);
        EXPECT_EQ(list->GetPosition().x, 10.0f);
        EXPECT_EQ(f.host->GetWarningLabel()->GetText(), States::PreGameHost::OceanWaterWarning);
        EXPECT_EQ(f.host->GetWarningLabel()->GetForegroundColour(), 0xFFFF0000u);

        f.host->QueueMessage(L"Welcome aboard");
        // The sink of the fixture and the on-screen list are fed from the same queue, so the
        // prefixed line also turns up here.
        f.host->FrameMove(0, 16);
        ASSERT_EQ(list->GetLines().size(), 1u);
        EXPECT_EQ(list->GetLines()[0].control->GetLabel().GetText(), L"> Welcome aboard");
        EXPECT_EQ(updates, 1);

        // Leaving drops the scenery and the tree; entering again builds both anew.
        f.stack.PopStates(f.stack.GetStateCount());
        // The old tree is gone, so the earlier list pointer must not be used from here on; the
        // test asks the host again after re-entering.
        EXPECT_EQ(f.host->GetMessageList(), nullptr);
        EXPECT_EQ(f.screens[L"LoginState"]->area, nullptr);
        UI::Controls::InGame::DisplayCapabilities ocean;
        ocean.oceanWater = true;
        // The emplace destroys the old device first, which restores the previous one, and only
        // then registers the new one. The other way round, the old destructor would unregister the
        // new device.
        device.emplace(&ocean);
        f.stack.PushState(f.host);
        EXPECT_EQ(sceneries, 2);
        EXPECT_EQ(musicStarts, 2);
        EXPECT_TRUE(f.host->GetMessageList()->GetLines().empty());
        EXPECT_EQ(f.host->GetWarningLabel()->GetText(), L"");

        // Before a device exists nothing is known about the adapter: no warning.
        f.stack.PopStates(f.stack.GetStateCount());
        // A device is registered but has null capabilities. The host must tell this apart from a
        // known lack of ocean water, which alone brings up the warning.
        device.emplace(nullptr);
        f.stack.PushState(f.host);
        EXPECT_EQ(f.host->GetWarningLabel()->GetText(), L"");
    }

    TEST(PreGameHost, ModalPanelsDimTheScreenParkTheFocusAndGiveItBack)
    {
        HostFixture f;
        f.stack.PushState(f.host);
        auto* box = new UI::Controls::Standard::TextBox();
        f.host->GetArea(0)->children.Append(box);
        UI::Controls::UIRoot& root = f.host->GetUIRoot();
        root.SetFocus(box);
        ASSERT_EQ(root.GetFocusedControl(), box);

        UI::Controls::Element* options = f.host->GetOptionsPanel();
        // Making the panel visible is the only call needed. The overlay, the shown panel and the
        // cleared focus follow at once, without a frame.
        options->SetVisible(true);
        EXPECT_EQ(f.host->GetShownPanel(), options);
        EXPECT_TRUE(f.host->GetOverlay()->IsVisible());
        EXPECT_EQ(root.GetFocusedControl(), nullptr);
        // Enter leaves the options panel; showing the message box hides it.
        EXPECT_FALSE(f.host->HandleWindowMessage(nullptr, Platform::Message::kChar, 13, 0));
        EXPECT_TRUE(options->IsVisible());
        // No control has the focus during this switch of panels. Parking the focus a second time
        // would store null over the text box, and the check after closing would fail.
        f.host->ShowMessageBox(L"Login Error", L"Nope");
        EXPECT_FALSE(options->IsVisible());
        EXPECT_EQ(f.host->GetShownPanel(), f.host->GetConfirmationWindow());
        EXPECT_TRUE(f.host->GetOverlay()->IsVisible());
        EXPECT_EQ(root.GetFocusedControl(), nullptr);

        // Enter closes the message box; the focus comes back to the box that had it.
        EXPECT_TRUE(f.host->HandleWindowMessage(nullptr, Platform::Message::kChar, 13, 0));
        EXPECT_EQ(f.host->GetShownPanel(), nullptr);
        EXPECT_FALSE(f.host->GetOverlay()->IsVisible());
        EXPECT_EQ(root.GetFocusedControl(), box);
        // With nothing shown, Escape is not the state's.
        EXPECT_FALSE(f.host->HandleWindowMessage(nullptr, Platform::Message::kChar, 27, 0));
        options->SetVisible(true);
        // Escape closes the options panel that Enter left open above, and the true result marks
        // the key as handled.
        EXPECT_TRUE(f.host->HandleWindowMessage(nullptr, Platform::Message::kChar, 27, 0));
        EXPECT_FALSE(options->IsVisible());
        EXPECT_EQ(root.GetFocusedControl(), box);
    }

    TEST(PreGameHost, AShipThatCannotBeShownFailsTheEnterAndABrokenUpdateDoesNotStopTheFrame)
    {
        HostFixture f;
        // The return type has to be spelled out, because a lambda that only throws would otherwise
        // deduce void and not fit the factory.
        f.host->SetSceneryFactory([]() -> std::unique_ptr<States::PreGameScenery> {
            throw std::runtime_error("Ship doesn't have a bone named camera_bone");
        });
        try
        {
            // Called directly instead of through the stack, so the exception reaches the test and
            // the host is not left on the stack.
            f.host->Enter();
            ADD_FAILURE() << "Enter went on without its scenery";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Ship doesn't have a bone named camera_bone");
        }

        int updates = 0;
        // The same host is used again with a working factory, so a failed Enter must leave it fit
        // to be entered later.
        f.host->SetSceneryFactory([&] { return std::make_unique<CountingScenery>(updates, true); });
        f.stack.PushState(f.host);
        f.host->QueueMessage(L"still here");
        EXPECT_NO_THROW(f.host->FrameMove(0, 16));
        EXPECT_NO_THROW(f.host->FrameMove(16, 16));
        // Two updates show that the scenery is kept and tried again after its first failure, while
        // the queued line still gets through.
        EXPECT_EQ(updates, 2);
        EXPECT_EQ(f.shown, std::vector<std::wstring>{L"> still here"});
        ASSERT_EQ(f.host->GetMessageList()->GetLines().size(), 1u);
    }

    TEST(PreGameHost, TheScreenshotHotkeyFollowsARebindingOfTakeScreenshot)
    {
        namespace fs = std::filesystem;
        // The process id keeps parallel runs apart, and clearing the folder first stops leftovers
        // from an earlier run with the same id from supplying other key settings.
        const fs::path folder = fs::temp_directory_path() / ("pre_game_hotkey_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        Client::Settings settings((folder / "production_Config.ini").wstring(), 64);
        Client::Settings* previous = UI::Controls::InGame::SetOptionsSettings(&settings);
        int shots = 0;
        // The taker is shared by all hosts and refers to the local counter, so it has to be
        // cleared before this test returns.
        States::PreGameHost::SetScreenshotTaker([&shots] { ++shots; });
        {
            // The inner scope destroys the host while the settings and the taker it uses are still
            // installed.
            HostFixture f;
            f.stack.PushState(f.host);
            std::int32_t oldKey = 0;
            // Action 27 is the screenshot action. The assertion matters because without a stored
            // key oldKey would stay 0 and the checks below would mean nothing.
            ASSERT_TRUE(settings.GetActionKey(27, oldKey));
            UI::Controls::UIRoot& root = f.host->GetUIRoot();
            EXPECT_TRUE(root.FireKeyBinding(UI::Controls::kKeyPress, oldKey));
            EXPECT_EQ(shots, 1);

            Client::ActionKeyList keys = settings.GetActionKeys();
            // Chosen to differ from the old key whatever that is: K normally, J if K was already
            // bound.
            const std::int32_t newKey = oldKey == 'K' ? 'J' : 'K';
            keys[27].second = newKey;
            settings.SetActionKeys(keys);
            // The old key must stop working as well, and the change has to take effect without
            // entering the host again.
            EXPECT_FALSE(root.FireKeyBinding(UI::Controls::kKeyPress, oldKey));
            EXPECT_TRUE(root.FireKeyBinding(UI::Controls::kKeyPress, newKey));
            EXPECT_EQ(shots, 2);
            f.stack.PopStates(f.stack.GetStateCount());
        }
        States::PreGameHost::SetScreenshotTaker(nullptr);
        UI::Controls::InGame::SetOptionsSettings(previous);
        fs::remove_all(folder);
    }
}
