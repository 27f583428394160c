// The login screen as the player meets it: LoginScreen.ui of the sample content laid out into the
// pre-game state's UI root, driven through its controls and keys against the login peer and the
// HTTP peer.
#include "recording_state_stack.h"
#include "await_login_peer.h"
#include "pump_until.h"
#include "states/front_end/login_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "data/sample_data.h"
#include "http_server.h"
#include "login_server.h"
#include "network/deployment_config.h"
#include "network/login_session.h"
#include "platform/device/graphics_device.h"
#include "platform/socket/socket.h"
#include "states/front_end/change_password_state.h"
#include "states/front_end/create_account_state.h"
#include "states/front_end/login_screen_parts.h"
#include "states/front_end/saved_login.h"
#include "states/front_end/unlock_account_dialog.h"
#include "ui/ingame/dialogs/confirmation_window.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "states/front_end/select_character_state.h"
#include "states/front_end/account_panel.h"
#include "ui/controls/standard/check_box.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/hud/message_list.h"
#include "utility/utc_time.h"

namespace
{
    namespace fs = std::filesystem;

    // Loads a content file as raw bytes. If it cannot be opened the test is marked failed with the
    // path, and an empty vector comes back.
    std::vector<std::uint8_t> ContentBytes(const std::string& relative)
    {
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/" + relative, std::ios::binary);
        EXPECT_TRUE(in) << relative;
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A stack as the application's: Enter on push, Exit on pop, states found by name.
    struct ScreenStack : Fixtures::RecordingStateStack
    {
        ScreenStack() : RecordingStateStack(false) {}
    };

    // Stores values as the real settings would and announces a changed save-login, so the link
    // between the box and the setting can be tested in both directions.
    struct ScreenSettings : States::LoginSettings
    {
        bool saveLogin = true;
        std::wstring username = L"ada";
        std::wstring gateway;
        bool GetSaveLogin() const override { return saveLogin; }
        void SetUsername(const std::wstring& name) override { username = name; }
        void SetGateway(const std::wstring& g) override { gateway = g; }
        void RemoveHashedPasswordAndSave() override {}
        std::wstring GetUsername() const override { return username; }
        std::wstring GetGateway() const override { return gateway; }
        void SetSaveLogin(bool value) override
        {
            saveLogin = value;
            // Raised after the value is stored, so a listener that asks GetSaveLogin gets the new
            // one.
            changed.Raise(L"LOGIN", L"save_login");
        }
        ChangedEvent* SettingChanged() override { return &changed; }
        ChangedEvent changed;
    };

    // The 32 bytes that go into a login answer, decoded from the deployment's 64 hex digits, two
    // to a byte; text that is not hex would throw in stoul.
    std::vector<std::uint8_t> BuildDigestBytes()
    {
        std::vector<std::uint8_t> digest;
        const std::string hex = Network::Deployment::BuildDigest;
        for (std::size_t i = 0; i < 64; i += 2)
            digest.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return digest;
    }

    // A whole front end for one test: host, login and selection states on one stack, over a sample
    // data pack, a login peer and a temporary documents folder. The constructor ends with the
    // login screen entered and on top. A test then sets controls or presses keys, runs frames with
    // Pump, and looks at the controls, the stack or the messages the peer received.
    class LoginScreenTest : public ::testing::Test
    {
    protected:
        LoginScreenTest()
        {
            // mkdtemp puts the real name into this string, replacing the X characters, and the
            // folder counts as ours only if that worked.
            std::string pattern = (fs::temp_directory_path() / "login_screen_XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr)
                documents_ = pattern;
            // Remembered for the destructor, since the variable outlives the fixture and later
            // tests would otherwise look into a deleted folder.
            if (const char* old = std::getenv("XDG_DOCUMENTS_DIR"))
                oldDocuments_ = old;
            ::setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);

            auto files = Data::Testing::SampleDataFiles();
            for (const char* path : {"Metadata/UI/PreGameState/PreGameState.ui", "Metadata/UI/PreGameState/LoginScreen.ui",
                                     "Metadata/UI/PreGameState/CreateAccountScreen.ui", "Metadata/UI/PreGameState/ChangePasswordScreen.ui",
                                     "Metadata/UI/PreGameState/CharacterSelectionScreen.ui", "Metadata/UI/named_colours.txt",
                                     "Metadata/UI/InGameState/ConfirmationWindow.ui"})
                files[std::wstring(path, path + std::strlen(path))] = ContentBytes(path);
            // Built before the states are entered, because entering reads their layouts from the
            // pack.
            pack_ = std::make_unique<Data::Testing::DataPack>(files);

            host = std::make_shared<States::PreGameHost>(stack, nullptr);
            States::LoginState::Services services;
            // Both clocks read a member at each call, so a test moves time by changing ticks or
            // nowSeconds.
            services.tickCount = [this] { return ticks; };
            services.now = [this] { return nowSeconds; };
            services.openBrowser = [this](const std::wstring& url) { opened.push_back(url); };
            services.closeWindow = [this] { ++closes; };
            services.sendStatus = [this](const std::string& status) { statuses.push_back(status); };
            login = std::make_shared<States::LoginState>(stack, settings, services);
            login->SetWebHost(L"127.0.0.1:9");  // nothing listens: news fails at once
            login->SetLoginPort(std::to_wstring(server.Port()));
            selection = std::make_shared<States::SelectCharacterState>(stack);
            stack.Register(host);
            stack.Register(login);
            stack.Register(selection);
            // The push enters the host, which goes straight on to the login screen, so the
            // registrations, the web host and the port all have to be set before it.
            stack.PushState(host);
        }
        ~LoginScreenTest() override
        {
            // Popping lets the states leave while the pack, the settings and the peer they may use
            // still exist.
            stack.PopStates(stack.GetStateCount());
            login.reset();
            host.reset();
            pack_.reset();
            if (oldDocuments_)
                ::setenv("XDG_DOCUMENTS_DIR", oldDocuments_->c_str(), 1);
            else
                ::unsetenv("XDG_DOCUMENTS_DIR");
            std::error_code ignored;
            fs::remove_all(documents_, ignored);
        }

        // One frame of the stack from the top down, as the application runs it.
        void Frame()
        {
            // A frame can change the stack, as an accepted login does when selection takes the
            // login screen's place, so the loop walks a copy.
            const auto states = stack.stack;
            for (auto it = states.rbegin(); it != states.rend(); ++it)
                (*it)->FrameMove(0, 16);
        }

        // Runs whole frames and not just session updates, so the controls and the stack follow
        // what the peer sends. Returns false if the condition did not come to hold.
        bool Pump(const std::function<bool()>& done)
        {
            return Fixtures::PumpUntil(done, [this] {
                FrontEndTest::AwaitLoginPeer(host->GetLoginSession()->GetStream(), std::chrono::milliseconds(2));
                Frame();
            });
        }

        // Raises a key as one that no control has used, which is how the screens get their
        // shortcuts; 13 is Enter and 27 is Escape. It does not pass through the host's window
        // messages, where a shown panel gets its keys.
        void PressKey(std::int32_t key)
        {
            UI::Controls::KeyEventArgs args;
            args.key = key;
            host->GetUIRoot().unhandledInput.keyDown.Raise(&args);
        }

        // The message list's lines, oldest first.
        std::vector<std::wstring> Lines() const
        {
            // The labels hold each message with "> " in front, so the expected texts carry it too.
            std::vector<std::wstring> lines;
            for (const auto& line : host->GetMessageList()->GetLines())
                lines.push_back(line.control->GetLabel().GetText());
            return lines;
        }

        std::wstring Text(UI::Controls::Element* control) const
        {
            auto* source = control != nullptr ? control->GetTextSource() : nullptr;
            return source != nullptr ? source->GetText() : L"<none>";
        }

        // Types the account, password and gateway and presses Enter; returns the login message the
        // peer received after the key exchange.
        std::optional<Peers::ClientMessage> LogInWith(const std::wstring& gateway, const std::wstring& password)
        {
            // Returns nothing if the connection is not secured in time, if the first message is
            // not the key exchange, or if no login message follows it. The user name stays as the
            // settings or an earlier step left it.
            login->GatewayBox()->SetText(gateway);
            login->PasswordBox()->SetText(password);
            PressKey(13);
            // Both ends have to report the key exchange as done. The peer is asked with a wait of
            // zero, because a longer one would hold up the frames that the session needs to finish
            // its side.
            if (!Pump([&] { return server.WaitSecured(std::chrono::milliseconds(0)) && host->GetLoginSession()->GetState() ==
                                                                                         Sessions::LoginSession::State::Secured; }))
                return std::nullopt;
            // Message 1 is taken off here so that the caller gets the login message itself.
            auto key = server.NextMessage();
            if (!key || key->id != 1)
                return std::nullopt;
            return server.NextMessage();
        }

        // The screen entered again with the unlock dialog, terms window and countdown the
        // application gives it, on the fixture's clock.
        void ReenterWithParts()
        {
            // Takes exactly one state off, so the login screen must be on top when this is called.
            // The parts are installed between leaving and entering, because they are put in place
            // on entering.
            stack.PopStates(1);
            States::InstallLoginScreenParts(*login, [this] { return nowSeconds; });
            stack.PushState(login);
        }

        // Answers the login with the given code. The token is always 32 bytes of 0x5A, which is
        // how a test recognises it in the saved-login file.
        void Answer(std::uint8_t code)
        {
            std::vector<std::uint8_t> token(32, 0x5A);
            server.Send(Peers::WireWriter(3).U8(code).Raw(BuildDigestBytes()).Raw(token).U32(0).bytes);
        }

        fs::path documents_;
        std::optional<std::string> oldDocuments_;
        std::unique_ptr<Data::Testing::DataPack> pack_;
        // Declared ahead of the stack and the states, so it is destroyed after them.
        Peers::LoginServer server;
        ScreenStack stack;
        ScreenSettings settings;
        std::shared_ptr<States::PreGameHost> host;
        std::shared_ptr<States::LoginState> login;
        std::shared_ptr<States::SelectCharacterState> selection;
        std::uint32_t ticks = 1000;
        std::int64_t nowSeconds = Utility::MakeUtcTime(0, 400);
        std::vector<std::wstring> opened;
        std::vector<std::string> statuses;
        int closes = 0;
    };

    TEST_F(LoginScreenTest, EnteringLaysOutTheScreenFromTheLayoutAndTheSettings)
    {
        ASSERT_EQ(stack.GetTopState(), login);
        ASSERT_NE(login->GatewayBox(), nullptr);
        ASSERT_NE(login->UsernameBox(), nullptr);
        ASSERT_NE(login->PasswordBox(), nullptr);
        for (UI::Controls::Element* control : {login->LoginButton(), login->ExitButton(), login->OptionsButton(), login->NewAccountButton(),
                                               login->QueueFrame(), login->ConnectingFrame(), login->MessageLabel(), login->NewsText()})
            EXPECT_NE(control, nullptr);
        EXPECT_EQ(login->LoginFrame()->GetParent(), host->GetArea(0)) << "the login screen draws into the first area";

        // Each gateway once, in table order, with its first row; the box asks for a choice.
        const auto& items = login->GatewayBox()->items;
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].text, L"Europe");
        EXPECT_EQ(items[0].value, 0);
        EXPECT_EQ(items[1].text, L"America");
        EXPECT_EQ(items[1].value, 1);
        EXPECT_EQ(login->GatewayBox()->GetText(), L"Select Gateway...");

        EXPECT_EQ(login->UsernameBox()->GetText(), L"ada");
        EXPECT_FALSE(login->UsernameBox()->allowWhiteSpace);
        EXPECT_TRUE(login->RememberBox()->IsChecked());
        EXPECT_EQ(login->PasswordBox()->placeholder, L"Type your password here...");
        EXPECT_EQ(login->BuildLabel()->GetText(), L"beta tags/0.10.1d");
        EXPECT_FALSE(login->QueueFrame()->IsVisible());
        EXPECT_FALSE(login->ConnectingFrame()->IsVisible());
        EXPECT_FALSE(login->TermsOverlay()->IsVisible());
        // No frame has run since the screen was entered, so the outcome of a request cannot have
        // replaced the first text yet.
        EXPECT_EQ(Text(login->NewsText()), L"Downloading...");
        EXPECT_EQ(statuses, std::vector<std::string>{"AtLoginScreen"});
        // The new-account button says, above it, where it leads.
        const auto* tip = dynamic_cast<const UI::Controls::Standard::ThemedLabel*>(
            login->NewAccountButton()->GetAttachedControl(UI::Controls::Element::kAttachAbove));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->GetText(), L"Open the account creation webpage in a browser");

        // Leaving empties the area; coming back lays it out again.
        stack.PopStates(1);
        EXPECT_TRUE(host->GetArea(0)->children.Empty());
        // The accessors give null once the screen is left, so a control pointer must be fetched
        // again after each entry.
        EXPECT_EQ(login->GatewayBox(), nullptr);
        stack.PushState(login);
        EXPECT_EQ(login->GatewayBox()->items.size(), 2u);
        // The tip hangs on a button that was just made anew, so it has to be attached on every
        // entry and not only on the first.
        EXPECT_NE(login->NewAccountButton()->GetAttachedControl(UI::Controls::Element::kAttachAbove), nullptr);
    }

    TEST_F(LoginScreenTest, EnterLogsInThroughTheScreenAndMovesToCharacterSelection)
    {
        // A name that matches no gateway is the server name itself.
        const auto message = LogInWith(L"127.0.0.1", L"secret");
        ASSERT_TRUE(message);
        EXPECT_EQ(message->id, 2);
        EXPECT_EQ(message->strings.at(0), L"ada");
        EXPECT_TRUE(login->ConnectingFrame()->IsVisible());
        // A queued message reaches the list during a frame, and the last one was queued in the
        // frame that ended the pump, so one more is needed.
        Frame();
        EXPECT_EQ(Lines(), (std::vector<std::wstring>{L"> Connecting to login server...", L"> Connected to login server.",
                                                      L"> Authenticating user..."}));

        Answer(0);
        // The pump watches the stack and not the message list, because the change of state is the
        // last visible effect of an accepted login.
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() == selection; }));
        EXPECT_EQ(stack.stack.size(), 2u) << "selection takes the login screen's place";
        // The setting keeps what the box held, which here is the server name because no gateway
        // matched.
        EXPECT_EQ(settings.gateway, L"127.0.0.1");
        Frame();
        EXPECT_EQ(Lines().back(), L"> Authenticated.");
        Client::SavedLogin::Digest saved{};
        ASSERT_TRUE(Client::SavedLogin::Read(saved));
        // The first byte of the token in the answer, so the file was written from what the server
        // sent.
        EXPECT_EQ(saved[0], 0x5A);
    }

    TEST_F(LoginScreenTest, ARefusalShowsItsTextInTheMessageBoxAndGivesTheControlsBack)
    {
        ASSERT_TRUE(LogInWith(L"127.0.0.1", L"wrong"));
        // Fails only if the button is enabled while the connecting frame is hidden, that is, if
        // the screen looks idle although the answer is still to come.
        EXPECT_FALSE(login->LoginButton()->IsEnabled() && login->ConnectingFrame()->IsVisible() == false);
        Answer(1);
        // The connecting frame goes away when the refusal has been handled, so everything below is
        // checked after that.
        ASSERT_TRUE(Pump([&] { return !login->ConnectingFrame()->IsVisible(); }));
        UI::Controls::InGame::ConfirmationWindow* box = host->GetConfirmationWindow();
        EXPECT_TRUE(box->IsVisible());
        EXPECT_EQ(box->GetTitle(), L"Login Error");
        EXPECT_EQ(box->GetMessage(), L"The password is wrong.");
        EXPECT_EQ(host->GetShownPanel(), box);
        EXPECT_TRUE(host->GetOverlay()->IsVisible());
        // The button works again although the box is still open, so a new try needs nothing more
        // than closing the box.
        EXPECT_TRUE(login->LoginButton()->IsEnabled());
        EXPECT_EQ(statuses.back(), "FailedAuthentication");
        Frame();
        EXPECT_EQ(Lines().back(), L"> The password is wrong.");

        // Enter closes the message box (and does not log in again while it shows).
        EXPECT_TRUE(host->HandleWindowMessage(nullptr, Platform::Message::kChar, 13, 0));
        EXPECT_FALSE(box->IsVisible());
        EXPECT_FALSE(host->GetOverlay()->IsVisible());
    }

    TEST_F(LoginScreenTest, AQueuedLoginShowsItsPlaceAndEscapeCancelsIt)
    {
        ASSERT_TRUE(LogInWith(L"127.0.0.1", L"secret"));
        // Message 19 puts the login in the queue, with the number of people ahead as its only
        // field.
        server.Send(Peers::WireWriter(19).U32(5).bytes);
        ASSERT_TRUE(Pump([&] { return login->QueueFrame()->IsVisible(); }));
        EXPECT_EQ(Text(login->MessageLabel()), L"The servers are currently full while we work on adding capacity.\n"
                                               L"There are <colour:rgb(255,0,0)>{5} people ahead of you in the queue.");
        // The login frame is disabled as a whole while the login is queued, so its own controls
        // cannot start a second one.
        EXPECT_FALSE(login->LoginFrame()->IsEnabled());

        PressKey(27);
        EXPECT_FALSE(login->QueueFrame()->IsVisible());
        EXPECT_TRUE(login->LoginFrame()->IsEnabled());
        // Cancelling ends the connection as well, so the next login starts from the beginning.
        EXPECT_EQ(host->GetLoginSession()->GetState(), Sessions::LoginSession::State::NotConnected);
        EXPECT_EQ(closes, 0) << "Escape while queued cancels, it does not quit";
    }

    TEST_F(LoginScreenTest, KeysAndButtonsOfAnIdleScreen)
    {
        // No gateway chosen: a message and no connection.
        PressKey(13);
        // Brings the queued message into the list before it is read.
        Frame();
        EXPECT_EQ(Lines(), std::vector<std::wstring>{L"> You must select a gateway before you can log in."});
        EXPECT_FALSE(host->GetLoginSession()->IsConnecting());
        EXPECT_EQ(host->GetLoginSession()->GetState(), Sessions::LoginSession::State::NotConnected);

        // Enter does nothing while the terms overlay shows; Escape hides it first.
        login->GatewayBox()->SetText(L"127.0.0.1");
        login->TermsOverlay()->SetVisible(true);
        PressKey(13);
        EXPECT_FALSE(host->GetLoginSession()->IsConnecting());
        PressKey(27);
        EXPECT_FALSE(login->TermsOverlay()->IsVisible());
        // The first Escape was used up by the overlay, so it did not also quit.
        EXPECT_EQ(closes, 0);

        login->OnButtonClicked(login->NewAccountButton());
        // The page's address is put together from the web host given in the constructor, here with
        // https, while the news is fetched over http.
        EXPECT_EQ(opened, std::vector<std::wstring>{L"https://127.0.0.1:9/account/create"});

        // The options button toggles the options panel, which moves the screens aside.
        login->OnButtonClicked(login->OptionsButton());
        EXPECT_TRUE(host->GetOptionsPanel()->IsVisible());
        EXPECT_EQ(host->GetArea(0)->anchorMode, UI::Controls::kAnchorInsideRight);
        // The root is 1024 wide in this test, and the area gives up exactly the width of the
        // panel.
        EXPECT_FLOAT_EQ(host->GetArea(0)->GetWidth(), 1024.0f - host->GetOptionsPanel()->GetWidth());
        // Keys go to the shown panel, not the screen: Escape hides it and quits nothing.
        PressKey(27);
        EXPECT_EQ(closes, 0);
        // The character message goes through the host, which passes it to the shown panel. The key
        // raised on the root before it left the panel open.
        EXPECT_TRUE(host->HandleWindowMessage(nullptr, Platform::Message::kChar, 27, 0));
        EXPECT_FALSE(host->GetOptionsPanel()->IsVisible());
        EXPECT_FLOAT_EQ(host->GetArea(0)->GetWidth(), 1024.0f) << "the screens take the whole width again";

        // Escape on an idle screen quits; with remember-login off the saved login is 32 zero bytes.
        settings.saveLogin = false;
        // The field was changed directly and no event was raised, so the blanked file below shows
        // that leaving reads the setting itself and not a copy kept by the box.
        PressKey(27);
        EXPECT_EQ(closes, 1);
        Client::SavedLogin::Digest saved{};
        // Starts as ones, so that the zeros compared below can only come from the file.
        saved.fill(1);
        ASSERT_TRUE(Client::SavedLogin::Read(saved));
        EXPECT_EQ(saved, Client::SavedLogin::Digest{});
    }

    TEST_F(LoginScreenTest, RememberLoginFollowsTheBoxAndTheSettings)
    {
        // The settings raise their event even for a value they already hold, so the box is told of
        // its own change. It must not pass that on again, or the two would call each other without
        // end.
        login->RememberBox()->SetChecked(false, true);
        EXPECT_FALSE(settings.saveLogin);
        // A change made elsewhere (the options) reaches the box.
        settings.SetSaveLogin(true);
        EXPECT_TRUE(login->RememberBox()->IsChecked());

        Client::SavedLogin::Digest stored{};
        stored.fill(7);
        ASSERT_TRUE(Client::SavedLogin::Write(stored));
        // The file was written behind the screen's back, so the hint has to be refreshed by hand
        // here.
        login->RefreshPasswordHint();
        EXPECT_EQ(login->PasswordBox()->placeholder, L"[Saved Login Details]");
    }

    // The peer's account mode holds a real account: what a person at the screen does, end to end.
    TEST_F(LoginScreenTest, TheSampleAccountLogsInByPasswordAndThenBySavedLogin)
    {
        Peers::LoginServer::Options options;
        // With an account set, the peer decides itself whether a login is right, so this test
        // sends no answers of its own.
        options.account = Peers::LoginServer::Options::Account{L"sailor", L"harbour-lights"};
        Peers::LoginServer accounts(options);
        // The fixture's own peer takes no part in this test; each connection goes to the one with
        // the account.
        login->SetLoginPort(std::to_wstring(accounts.Port()));
        // Fills in the form, presses Enter and waits for either outcome, selection or message box.
        // True says only that one of them came, so the caller has to check which.
        const auto tryLogin = [&](const std::wstring& password) {
            login->UsernameBox()->SetText(L"sailor");
            login->GatewayBox()->SetText(L"127.0.0.1");
            login->PasswordBox()->SetText(password);
            PressKey(13);
            return Pump([&] { return stack.GetTopState() == selection || host->GetConfirmationWindow()->IsVisible(); });
        };

        // One letter short of the real password.
        ASSERT_TRUE(tryLogin(L"harbour-light"));
        EXPECT_EQ(host->GetConfirmationWindow()->GetMessage(), L"The password is wrong.");
        // The box has to be closed before the next try, because the wait in tryLogin would
        // otherwise end at once on the old refusal.
        host->GetConfirmationWindow()->SetVisible(false);
        // The server ends the connection after a refusal; the next try connects anew.
        ASSERT_TRUE(Pump([&] { return host->GetLoginSession()->GetState() == Sessions::LoginSession::State::NotConnected; }));

        ASSERT_TRUE(tryLogin(L"harbour-lights"));
        ASSERT_EQ(stack.GetTopState(), selection);
        Client::SavedLogin::Digest saved{};
        ASSERT_TRUE(Client::SavedLogin::Read(saved));
        EXPECT_EQ(saved, accounts.LastToken()) << "the server's fresh token is what the file keeps";

        // Escape logs out at the next frame: back at the login screen, no password, the saved
        // login is enough.
        PressKey(27);
        Frame();
        ASSERT_EQ(stack.GetTopState(), login);
        EXPECT_EQ(host->GetLoginSession()->GetState(), Sessions::LoginSession::State::NotConnected);
        EXPECT_EQ(closes, 0) << "the Escape that logged out does not also quit from the login screen";
        EXPECT_EQ(login->PasswordBox()->placeholder, L"[Saved Login Details]");
        // An empty password makes the login send the digest in the saved-login file, which is the
        // token the server gave out at the first login.
        ASSERT_TRUE(tryLogin(L""));
        EXPECT_EQ(stack.GetTopState(), selection);
        EXPECT_FALSE(host->GetConfirmationWindow()->IsVisible());
    }

    // The news feed against the HTTP peer, on an injected tick count.
    class NewsFeedTest : public LoginScreenTest
    {
    protected:
        // Runs frames until the news has arrived or failed; false means that ten seconds were not
        // enough.
        bool WaitForNews()
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Both conditions are needed. Before the first request starts nothing is in flight,
            // but the label still says "Downloading..."; during a later request the label already
            // has a text, and only the flight shows that more is coming.
            while (login->NewsInFlight() || Text(login->NewsText()) == L"Downloading...")
            {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                Frame();
            }
            return true;
        }
        // A member of the derived fixture, so it is gone before the base destructor pops the
        // states.
        Peers::HttpServer http;
    };

    TEST_F(NewsFeedTest, TheBodyReplacesDownloadingAndTheNextRequestWaitsTenMinutes)
    {
        // The byte FF cannot occur in UTF-8, so it has to come out as the replacement character
        // U+FFFD and must not cost the rest of the text.
        http.Route("/public/motd.txt", Peers::HttpServer::Response(200, "Sailing at dawn. \xff"));
        const std::wstring url = http.Url("/public/motd.txt");
        login->SetWebHost(url.substr(7, url.size() - 7 - std::wstring(L"/public/motd.txt").size()));
        Frame();
        EXPECT_TRUE(login->NewsInFlight());
        ASSERT_TRUE(WaitForNews());
        EXPECT_EQ(Text(login->NewsText()), L"Sailing at dawn. \uFFFD");
        EXPECT_EQ(http.RequestCount("/public/motd.txt"), 1);

        // One tick short of the interval, so nothing may start yet; the single tick added next
        // makes the request due.
        ticks += States::LoginState::NewsInterval - 1;
        Frame();
        EXPECT_FALSE(login->NewsInFlight());
        ticks += 1;
        Frame();
        EXPECT_TRUE(login->NewsInFlight());
        ASSERT_TRUE(WaitForNews());
        EXPECT_EQ(http.RequestCount("/public/motd.txt"), 2);
        // The highest number of requests the peer saw at the same time: the second did not overlap
        // the first.
        EXPECT_EQ(http.MostInFlight(), 1);
    }

    TEST_F(NewsFeedTest, AMissingPageOrNoServerSaysTheFeedIsNotAvailable)
    {
        for (const bool serverUp : {true, false})
        {
            SCOPED_TRACE(serverUp);
            // Entering again lays the label out with its first text, so the second pass cannot be
            // satisfied by the message the first one left.
            stack.PopStates(1);
            stack.PushState(login);
            const std::wstring url = http.Url("/public/motd.txt");
            // The peer answers 404 for a path it has no route for; port 9 refuses.
            login->SetWebHost(serverUp ? url.substr(7, url.size() - 7 - 16) : L"127.0.0.1:9");
            // The same state object is entered again and may remember its last request, so a whole
            // interval is added to make a new one due.
            ticks += States::LoginState::NewsInterval;
            Frame();
            ASSERT_TRUE(WaitForNews());
            EXPECT_EQ(Text(login->NewsText()), L"News feed not available.");
        }
    }

    TEST_F(NewsFeedTest, ARequestInFlightNeverHoldsAFrameAndEndsWithTheScreen)
    {
        Peers::HttpServer::Response never(200, "late");
        // The peer takes the request and holds back the answer, so the request stays open for as
        // long as the test needs it.
        never.never = true;
        http.Route("/public/motd.txt", never);
        const std::wstring url = http.Url("/public/motd.txt");
        login->SetWebHost(url.substr(7, url.size() - 7 - 16));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            Frame();
        // Twenty frames in under two seconds leaves less than 100 ms for each, which a frame that
        // waited for the answer would exceed.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(login->NewsInFlight());
        EXPECT_EQ(Text(login->NewsText()), L"Downloading...");
        // Leaving the screen keeps the request; destroying the state stops it (no leak, no hang).
        stack.PopStates(1);
        EXPECT_TRUE(login->NewsInFlight());
        // The registry holds the state too, so this reset alone does not destroy it; the erase
        // that follows gives up the last reference held here.
        login.reset();
        stack.registry.erase(L"LoginState");
    }

    TEST_F(LoginScreenTest, CodeEightySevenOpensTheUnlockDialogWhoseResendAndCodeReachThePeer)
    {
        ReenterWithParts();
        // The accessor gives a general element, so the cast also checks that the installed part is
        // the unlock dialog.
        auto* dialog = dynamic_cast<UI::Controls::PreGame::UnlockAccountDialog*>(login->UnlockDialog());
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(dialog->IsVisible());
        ASSERT_TRUE(LogInWith(L"127.0.0.1", L"secret"));
        Answer(87);
        ASSERT_TRUE(Pump([&] { return dialog->IsVisible(); }));
        EXPECT_EQ(host->GetShownPanel(), dialog);
        EXPECT_FALSE(host->GetConfirmationWindow()->IsVisible()) << "the locked account shows only the unlock dialog";

        // Raised on the button itself, with the button as the sender, since no mouse is simulated.
        dialog->GetResendButton()->Click.Raise(dialog->GetResendButton());
        auto message = server.NextMessage();
        ASSERT_TRUE(message);
        // Message 21 asks for the code to be sent again. The dialog stays open for it, as the next
        // step uses its code box.
        EXPECT_EQ(message->id, 21);

        dialog->GetCodeBox()->SetText(L"AB12CD34EF");
        dialog->GetUnlockButton()->Click.Raise(dialog->GetUnlockButton());
        Frame();
        message = server.NextMessage();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->id, 20);
        ASSERT_EQ(message->raws.size(), 1u);
        // The ten hex digits typed travel as five raw bytes, two digits to a byte.
        EXPECT_EQ(message->raws[0], (std::vector<std::uint8_t>{0xAB, 0x12, 0xCD, 0x34, 0xEF}));
        EXPECT_FALSE(dialog->IsVisible());
        EXPECT_EQ(host->GetLoginSession()->GetState(), Sessions::LoginSession::State::Secured) << "the answer is still to come";

        // Leaving the screen takes the dialog out of the UI root.
        stack.PopStates(1);
        // IndexOf gives the number of children when it finds nothing, so equality means that the
        // dialog is no longer among them.
        EXPECT_EQ(host->GetUIRoot().GetRootControl().children.IndexOf(dialog), host->GetUIRoot().GetRootControl().children.Size());
    }

    TEST_F(LoginScreenTest, TheTermsWindowHidesItsOverlayOnEitherAnswerAndTheCountdownShowsUntilItsCutOff)
    {
        using UI::Controls::PreGame::TermsOfUseWindow;
        for (const bool agree : {true, false})
        {
            SCOPED_TRACE(agree ? "agreed" : "declined");
            // Both answers start from a newly entered screen with a window of its own, so the
            // first answer cannot influence the second.
            ReenterWithParts();
            ASSERT_NE(login->TermsOverlay(), nullptr);
            ASSERT_EQ(login->TermsOverlay()->children.Size(), 1u);
            auto* window = dynamic_cast<TermsOfUseWindow*>(login->TermsOverlay()->children[0]);
            ASSERT_NE(window, nullptr);
            login->TermsOverlay()->SetVisible(true);
            // A gateway is not chosen here, so besides the session's state nothing about a login
            // is looked at.
            PressKey(13);
            EXPECT_EQ(host->GetLoginSession()->GetState(), Sessions::LoginSession::State::NotConnected) << "Enter does nothing over the terms";
            (agree ? window->Agreed : window->Declined).Raise();
            EXPECT_FALSE(login->TermsOverlay()->IsVisible());
        }

        struct Case
        {
            std::int64_t now;
            bool shown;
            const wchar_t* days;
        };
        const std::int64_t start = Utility::MakeUtcTime(-3, 24);
        const std::int64_t cutOff = Utility::MakeUtcTime(-3, 4);
        // 90061 seconds are one day, one hour, one minute and one second, so the first case lies
        // 21 days and a little before the start and shows the whole days, 21. The cut-off is 20
        // days before the start: at that very second the countdown still shows, and one second
        // later it is hidden.
        for (const Case& c : {Case{start - 20 * 86400 - 90061, true, L"21"}, Case{cutOff, true, L"20"}, Case{cutOff + 1, false, nullptr}})
        {
            SCOPED_TRACE(c.now);
            nowSeconds = c.now;
            // Whether the countdown shows is checked right after entering, so the clock has to be
            // set before this call.
            ReenterWithParts();
            UI::Controls::Element* timer = host->GetArea(0)->children.FindByPath(L"ob_timer");
            ASSERT_NE(timer, nullptr);
            auto* countdown = dynamic_cast<UI::Controls::PreGame::OpenBetaTimer*>(timer);
            ASSERT_NE(countdown, nullptr);
            EXPECT_EQ(timer->IsVisible(), c.shown);
            // The hidden case has no days text, and a null pointer must not reach the comparison
            // below.
            if (!c.shown)
                continue;
            // The label is filled in during a frame, so one has to run before its text is read.
            Frame();
            EXPECT_EQ(countdown->GetLabel(0)->GetText(), c.days);
        }
    }

    // The account screens reach this screen by name: a new account's e-mail address becomes the
    // user name and the typed password goes.
    TEST_F(LoginScreenTest, AnAccountMadeOnTheCreationScreenFillsThisScreensUserName)
    {
        auto create = std::make_shared<States::CreateAccountState>(stack, [](std::uint8_t code) { return L"error " + std::to_wstring(code); });
        auto change = std::make_shared<States::ChangePasswordState>(stack, [](std::uint8_t code) { return L"error " + std::to_wstring(code); });
        // The request follows the key message before the answer came, so it travels in clear.
        Peers::LoginServer::Options options;
        options.clearMessagesAfterKey = 1;
        Peers::LoginServer accounts(options);
        // The creation screen has a port of its own; the login screen keeps the one of the
        // fixture's peer.
        create->SetLoginPort(std::to_wstring(accounts.Port()));
        stack.Register(create);
        stack.Register(change);
        // The pre-game state hands out areas and the session on its Enter.
        stack.PopStates(stack.GetStateCount());
        stack.PushState(host);
        ASSERT_EQ(stack.GetTopState(), login);
        // Typed only so that the end of the test can show it is gone.
        login->PasswordBox()->SetText(L"typed");

        stack.PushState(change);
        ASSERT_NE(change->GetOldPasswordBox(), nullptr);
        EXPECT_TRUE(change->GetOldPasswordBox()->IsDescendantOf(host->GetArea(1))) << "password change draws into the second area";
        stack.PopStates(1);

        stack.PushState(create);
        ASSERT_NE(create->GetAccountNameBox(), nullptr);
        EXPECT_TRUE(create->GetAccountNameBox()->IsDescendantOf(host->GetArea(0)));
        create->GetAccountNameBox()->SetText(L"ada2");
        create->GetEmailBox()->SetText(L"ada2@example.org");
        create->GetPasswordBox()->SetText(L"pw");
        create->GetConfirmPasswordBox()->SetText(L"pw");
        create->GetCreateButton()->Click.Raise(create->GetCreateButton());
        ASSERT_TRUE(Pump([&] { return host->GetLoginSession()->GetState() == Sessions::LoginSession::State::Secured; }));
        auto message = accounts.NextMessage();
        // Message 1 is the key exchange, which opens this connection just as it opens a login; the
        // request, message 17, comes after it.
        ASSERT_TRUE(message && message->id == 1);
        message = accounts.NextMessage();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->id, 17);
        // Message 18 answers the request, and code 0 accepts it, on which the creation screen
        // closes by itself.
        accounts.Send(Peers::WireWriter(18).U8(0).bytes);
        ASSERT_TRUE(Pump([&] { return stack.GetTopState() == login; }));
        // The e-mail address is taken over, not the account name "ada2" typed beside it.
        EXPECT_EQ(login->UsernameBox()->GetText(), L"ada2@example.org");
        EXPECT_EQ(login->PasswordBox()->GetText(), L"");

        // Escape closes the creation screen, not the game, and the login screen keeps its controls.
        stack.PushState(create);
        PressKey(27);
        // The creation screen closes in the frame after the key, so the stack is looked at only
        // then.
        Frame();
        EXPECT_EQ(stack.GetTopState(), login);
        EXPECT_EQ(closes, 0);
        ASSERT_NE(login->LoginFrame(), nullptr);
        EXPECT_TRUE(login->LoginFrame()->IsDescendantOf(host->GetArea(0)));
        EXPECT_EQ(login->UsernameBox()->GetText(), L"ada2@example.org");
    }

    // A button made in code passes nothing to its caption unless told to, so the caption needs the
    // front end's button styles or its maker's font and colour: without both it is not drawn.
    TEST_F(LoginScreenTest, ButtonsMadeInCodeGiveTheirCaptionsAFontAndAColour)
    {
        ReenterWithParts();
        host->ShowMessageBox(L"Login Error", L"Something went wrong.");
        // Pushed over the login screen and not in its place, so the unlock dialog still exists
        // while all three buttons are checked.
        stack.PushState(selection);
        auto* dialog = dynamic_cast<UI::Controls::PreGame::UnlockAccountDialog*>(login->UnlockDialog());
        ASSERT_NE(dialog, nullptr);
        struct Case
        {
            const char* what;
            UI::Controls::Element* button;
            const wchar_t* caption;
        };
        // The null caption of the last case skips only the text comparison; its font and colour
        // are checked like the others.
        for (const Case& c : {Case{"message box", &host->GetConfirmationWindow()->GetActionButton(), L"ok"},
                              Case{"selection screen", selection->GetAccountPanel()->GetLogoutButton(), L"logout"},
                              Case{"unlock dialog", dialog->GetUnlockButton(), nullptr}})
        {
            SCOPED_TRACE(c.what);
            ASSERT_NE(c.button, nullptr);
            // A button keeps its caption as a child found by the path "label", so a null result
            // means the button was made without one.
            auto* caption = dynamic_cast<UI::Controls::Standard::AdvancedLabel*>(c.button->children.FindByPath(L"label"));
            ASSERT_NE(caption, nullptr);
            if (c.caption != nullptr)
            {
                EXPECT_EQ(caption->GetText(), c.caption);
            }
            EXPECT_FALSE(caption->GetFont().GetFace().empty());
            EXPECT_GT(caption->GetFont().GetSize(), 0);
            // The top byte of the colour is its alpha, and 0xFF is fully opaque; at 0 the caption
            // would be there but invisible.
            EXPECT_EQ(caption->GetForegroundColour() >> 24, 0xFFu) << "a transparent caption";
        }
    }

    // The sample art's ticked box: a mark drawn over the empty box, not a filled square that hides it.
    TEST(LoginScreenArt, TheCheckedBoxImageIsAMarkOnAClearGround)
    {
        const std::vector<std::uint8_t> bytes = ContentBytes("Metadata/UI/ImageDefinitions.txt");
        std::string text;
        // Reads the file as UTF-16LE text behind a two-byte mark: it starts at byte 2 and keeps
        // the low byte of each pair, so 41 00 becomes "A". This is enough for the ASCII names and
        // numbers searched below.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char>(bytes[i]));
        // The closing space belongs to the search text, so the four numbers begin right behind the
        // match.
        const std::string name = "\"Art/2DArt/UIImages/Buttons/CheckBoxChecked\" \"Art/2DArt/UIImages/Common.png\" ";
        const std::size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos);
        unsigned left = 0, top = 0, right = 0, bottom = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at + name.size(), "%u %u %u %u", &left, &top, &right, &bottom), 4);
        Platform::Image sheet;
        ASSERT_TRUE(Platform::LoadPng(std::string(KESTRUNE_CONTENT_DIR) + "/Art/2DArt/UIImages/Common.png", sheet));
        // The rectangle includes its right and bottom edges, as the loops below do, so both have
        // to be smaller than the sheet's size and not equal to it.
        ASSERT_LT(right, sheet.width);
        ASSERT_LT(bottom, sheet.height);
        int clear = 0, marked = 0;
        // The conditional chooses which of the two counters goes up: alpha below 128 counts as
        // clear, anything else as part of the mark.
        for (unsigned y = top; y <= bottom; ++y)
            for (unsigned x = left; x <= right; ++x)
                ++((sheet.At(x, y) >> 24) < 128 ? clear : marked);
        EXPECT_GT(marked, 8) << "no mark";
        // More than half of the box has to stay clear, which a filled square could not satisfy
        // even if it had a few clear pixels.
        EXPECT_GT(clear, marked) << "the mark covers the box";
    }
}
