/*
 * Drives one LoginFlow against a scripted login peer on the local machine and checks what it
 * sends, queues, shows and stores. The flow reports through hooks that append to the fixture's
 * vectors, so a test starts a login, pumps the session until a condition on those records holds,
 * and then compares them. A peer's answer has to follow a login, because it travels on the
 * connection that login opened. The settings and the documents folder survive a restart, so the
 * saved-login file can carry over from one login to the next within a test.
 */
#include "states/front_end/login_flow.h"
#include "await_login_peer.h"
#include "pump_until.h"

#include <gtest/gtest.h>

#include "settings/current_account.h"

#include <cryptopp/sha.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "login_server.h"
#include "network/deployment_config.h"
#include "network/login_session.h"
#include "platform/socket/socket.h"
#include "states/front_end/saved_login.h"
#include "utility/utc_time.h"

namespace
{
    namespace fs = std::filesystem;
    using Peers::LoginServer;
    using Peers::WireWriter;
    using States::LoginFlow;

    // Keeps what the flow writes so that a test can compare it after a login. Of these fields only
    // saveLogin steers the flow; the others are results.
    struct FakeLoginSettings : States::LoginSettings
    {
        bool saveLogin = true;
        std::wstring username;
        std::wstring gateway;
        // A count and not a flag, so that a test can tell one removal from a repeated one.
        int hashedPasswordRemovals = 0;
        bool GetSaveLogin() const override { return saveLogin; }
        void SetUsername(const std::wstring& name) override { username = name; }
        void SetGateway(const std::wstring& g) override { gateway = g; }
        void RemoveHashedPasswordAndSave() override { ++hashedPasswordRemovals; }
    };

    // Turns the 64 hex digits of the deployment's build digest into the 32 bytes that a login
    // answer carries.
    std::vector<std::uint8_t> ServerBuildDigest()
    {
        std::vector<std::uint8_t> digest;
        const std::string hex = Network::Deployment::BuildDigest;
        // Two digits make one byte, so "5A" becomes 0x5A and i runs from 0 to 62. If the text
        // ended before some pair began, substr or stoul would throw instead of leaving a short
        // digest.
        for (std::size_t i = 0; i < 64; i += 2)
            digest.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return digest;
    }

    std::vector<std::uint8_t> Bytes32(std::uint8_t value) { return std::vector<std::uint8_t>(32, value); }

    // One login screen against a fresh login peer, with the documents folder in a temporary place.
    class LoginFlowPeerTest : public ::testing::Test
    {
    protected:
        LoginFlowPeerTest()
        {
            // mkdtemp overwrites the six X characters in place, so the template has to be a
            // mutable string, and it names a real folder only after success.
            std::string pattern = (fs::temp_directory_path() / "login_flow_XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr)
                root_ = pattern;
            // The variable belongs to the whole process, so the old value is kept for the
            // destructor. An empty optional means it was not set at all, which is not the same as
            // set to empty text.
            if (const char* old = std::getenv("XDG_DOCUMENTS_DIR"))
                oldDocuments_ = old;
            ::setenv("XDG_DOCUMENTS_DIR", root_.c_str(), 1);
            // Comes after the variable is set, so that the first flow already works in the
            // temporary folder.
            Restart();
        }
        ~LoginFlowPeerTest() override
        {
            // The flow was given the session as a raw pointer, so it goes first. Both are gone
            // before the folder is deleted.
            flow.reset();
            session.reset();
            if (oldDocuments_)
                ::setenv("XDG_DOCUMENTS_DIR", oldDocuments_->c_str(), 1);
            else
                ::unsetenv("XDG_DOCUMENTS_DIR");
            // The overload with an error code does not throw when a file cannot be removed; an
            // exception leaving a destructor would end the whole test program.
            std::error_code ignored;
            fs::remove_all(root_, ignored);
        }

        // A new peer, session and screen; the settings and the documents folder stay.
        void Restart()
        {
            flow.reset();
            session.reset();
            // The new peer is built before the assignment destroys the old one, so both exist for
            // a moment and the port must be asked of the new one further down.
            server = std::make_unique<LoginServer>();
            session = std::make_unique<Sessions::LoginSession>();
            // The lambdas write to members of the fixture through this, so the flow must not
            // outlive it.
            LoginFlow::Hooks hooks;
            hooks.queueMessage = [this](const std::wstring& t) { queued.push_back(t); };
            hooks.showConfirmation = [this](const std::wstring& title, const std::wstring& message) {
                dialogs.push_back(title + L"|" + message);
            };
            hooks.sendStatus = [this](const std::string& s) { statuses.push_back(s); };
            hooks.changeToSelectCharacter = [this] { ++changedToSelection; };
            // The text carries the code itself, so a test can see which code was passed on without
            // depending on the real wording.
            hooks.errorText = [](std::uint8_t code) { return L"error " + std::to_wstring(code); };
            hooks.now = [this] { return now; };
            hooks.refreshPasswordHint = [] {};
            flow = std::make_unique<LoginFlow>(settings, hooks);
            flow->SetSession(session.get());
            flow->SetLoginPort(std::to_wstring(server->Port()));
            // Cleared last, so that nothing reported while the old flow was torn down or the new
            // one set up is counted. LogIn relies on this when it looks at fixed positions in
            // queued.
            queued.clear();
            dialogs.clear();
            statuses.clear();
            changedToSelection = 0;
        }

        // Repeats a short wait for the peer and one session update until done holds, and returns
        // false if it did not come to hold. No frame loop runs here, so Update has to be called by
        // hand.
        bool Pump(const std::function<bool()>& done)
        {
            return Fixtures::PumpUntil(done, [this] {
                FrontEndTest::AwaitLoginPeer(session->GetStream(), std::chrono::milliseconds(1));
                session->Update();
            });
        }

        // Clicks login with the "Local" gateway and returns the login message the peer received.
        Peers::ClientMessage LogIn(const std::wstring& password)
        {
            // With a single server under "Local" the choice can fall on nothing but the local
            // peer.
            const std::vector<States::Login::RealmServer> realms = {{L"Local", L"127.0.0.1"}};
            EXPECT_TRUE(flow->Login(L"ada", password, L"Local", realms, 99));
            // The second condition ends the wait for a login that gives up early, such as one with
            // an unreadable saved login, which may not get as far as a lasting third line.
            EXPECT_TRUE(Pump([&] { return queued.size() >= 3 || !flow->GetScreen().connectingShown; }));
            // The key exchange comes first on a connection, as message 1, and has to be taken off
            // before the login message can be read.
            auto key = server->NextMessage();
            EXPECT_TRUE(key && key->id == 1);
            // A login that stopped shows as a missing third line or as another line queued after
            // it. Returning here avoids waiting for a login message that is not coming.
            if (queued.size() < 3 || queued[2] != L"Authenticating user..." || queued.back() != queued[2])
                return {};
            auto login = server->NextMessage();
            EXPECT_TRUE(login);
            // EXPECT_TRUE does not leave the function, so a missing message becomes an empty one,
            // and the callers' at(0) then throws instead of reading out of bounds.
            return login.value_or(Peers::ClientMessage{});
        }

        // Sends message 3 as the peer: result code, build digest, 32-byte token and a zero. Code 0
        // is success, and its token is what a remembered login stores.
        void Answer(std::uint8_t code, const std::vector<std::uint8_t>& token)
        {
            server->Send(WireWriter(3).U8(code).Raw(ServerBuildDigest()).Raw(token).U32(0).bytes);
        }

        fs::path SavedFile() const { return fs::path(Client::SavedLogin::GetPath()); }

        fs::path root_;
        std::optional<std::string> oldDocuments_;
        // Not reset by Restart, so a change to saveLogin also holds for the logins that follow in
        // the same test.
        FakeLoginSettings settings;
        std::unique_ptr<LoginServer> server;
        std::unique_ptr<Sessions::LoginSession> session;
        std::unique_ptr<LoginFlow> flow;
        std::vector<std::wstring> queued;
        std::vector<std::wstring> dialogs;
        std::vector<std::string> statuses;
        int changedToSelection = 0;
        std::int64_t now = Utility::MakeUtcTime(0, 400); // well after the open beta began
    };

    TEST_F(LoginFlowPeerTest, TypedPasswordLogsInStoresTheDetailsAndMovesOn)
    {
        // Differs from the name typed below, so the check after the login can pass only if the
        // login replaced it.
        Client::CurrentAccountName::Set(L"saved at start-up");
        // Mixes ASCII, a letter above 0x7F and a character outside the basic plane, so hashing any
        // encoding but UTF-16LE would give another digest.
        const Peers::ClientMessage login = LogIn(L"p\u00e4ss\U0001F600");
        EXPECT_EQ(Client::CurrentAccountName::Wide(), L"ada") << "a crash report from here on names the account logging in";
        EXPECT_EQ(Client::CurrentAccountName::Narrow(), "ada");
        EXPECT_EQ(queued, (std::vector<std::wstring>{L"Connecting to login server...", L"Connected to login server.",
                                                     L"Authenticating user..."}));
        // SHA-256 of the password's UTF-16LE units, surrogate pair included.
        const std::vector<std::uint8_t> units = {'p', 0, 0xE4, 0, 's', 0, 's', 0, 0x3D, 0xD8, 0x00, 0xDE};
        // U+1F600 splits into the surrogates D83D and DE00, stored low byte first as 3D D8 00 DE.
        // The six units make the 12 bytes hashed here.
        std::vector<std::uint8_t> expected(32);
        CryptoPP::SHA256().CalculateDigest(expected.data(), units.data(), units.size());
        ASSERT_EQ(login.id, 2);
        EXPECT_EQ(login.strings.at(0), L"ada");
        EXPECT_EQ(login.raws.at(0), expected);
        // The first byte follows the save-login setting; the second is 1 when the digest comes
        // from the saved login, and here it was typed.
        EXPECT_EQ(login.u8s, (std::vector<std::uint8_t>{1, 0}));

        Answer(0, Bytes32(0x5A));
        ASSERT_TRUE(Pump([&] { return changedToSelection > 0; }));
        EXPECT_EQ(queued.back(), L"Authenticated.");
        EXPECT_EQ(settings.gateway, L"Local");
        EXPECT_EQ(settings.username, L"ada");
        EXPECT_EQ(settings.hashedPasswordRemovals, 1);
        EXPECT_TRUE(flow->PasswordCleared());
        Client::SavedLogin::Digest saved{};
        ASSERT_TRUE(Client::SavedLogin::Read(saved));
        // What is kept is the token from the answer, not the digest of the typed password.
        EXPECT_EQ(std::vector<std::uint8_t>(saved.begin(), saved.end()), Bytes32(0x5A));
    }

    TEST_F(LoginFlowPeerTest, EmptyPasswordSendsTheSavedDigestOnlyWhenRemembered)
    {
        Client::SavedLogin::Digest stored{};
        stored.fill(0x42);
        ASSERT_TRUE(Client::SavedLogin::Write(stored));
        const Peers::ClientMessage saved = LogIn(L"");
        EXPECT_EQ(saved.raws.at(0), Bytes32(0x42));
        EXPECT_EQ(saved.u8s, (std::vector<std::uint8_t>{1, 1}));

        Restart();
        settings.saveLogin = false;
        const Peers::ClientMessage plain = LogIn(L"");
        // With nothing remembered an empty password goes out as 32 zero bytes, not as the SHA-256
        // of an empty text.
        EXPECT_EQ(plain.raws.at(0), Bytes32(0));
        EXPECT_EQ(plain.u8s, (std::vector<std::uint8_t>{0, 0}));
    }

    TEST_F(LoginFlowPeerTest, UnreadableSavedLoginStopsTheLogin)
    {
        fs::create_directories(SavedFile().parent_path());
        // One byte short of a digest, so the file exists but cannot be read as one. The temporary
        // stream closes at the end of the statement, which puts the bytes in the file before the
        // login reads it.
        std::ofstream(SavedFile(), std::ios::binary) << std::string(31, 'x');
        LogIn(L"");
        EXPECT_EQ(queued.back(), L"Failed to load login details file.");
        EXPECT_FALSE(server->NextMessage(std::chrono::milliseconds(200))) << "nothing is sent in place of the saved login";
        EXPECT_EQ(dialogs, (std::vector<std::wstring>{
                               L"Login Error|Failed to load login details file.\nPlease re-enter your password."}));
        EXPECT_EQ(session->GetState(), Sessions::LoginSession::State::NotConnected);
        EXPECT_TRUE(flow->GetScreen().controlsEnabled);
        EXPECT_FALSE(flow->GetScreen().connectingShown);
    }

    TEST_F(LoginFlowPeerTest, RefusalsShowTheirDialogAndKeepOrDropTheSavedLogin)
    {
        struct Case
        {
            std::uint8_t code;
            bool dialog;
            bool unlock;
            bool fileKept;
        };
        // Codes 5 and 15 both drop the saved login but only 5 opens a dialog; 87 and 88 both keep
        // it, 87 offering the unlock and 88 a dialog.
        const Case cases[] = {{5, true, false, false}, {87, false, true, true}, {88, true, false, true}, {15, false, false, false}};
        for (const Case& c : cases)
        {
            // A uint8_t would be printed as a character, so it is widened to show the number.
            SCOPED_TRACE(int(c.code));
            Restart();
            Client::SavedLogin::Digest stored{};
            stored.fill(1);
            // Written anew for each case, since the refusal before it may have deleted the file.
            ASSERT_TRUE(Client::SavedLogin::Write(stored));
            LogIn(L"secret");
            Answer(c.code, Bytes32(0));
            ASSERT_TRUE(Pump([&] { return queued.size() >= 4; }));
            EXPECT_EQ(queued[3], L"error " + std::to_wstring(c.code));
            EXPECT_EQ(statuses, (std::vector<std::string>{"FailedAuthentication"}));
            EXPECT_EQ(dialogs.size(), c.dialog ? 1u : 0u);
            if (c.dialog)
            {
                EXPECT_EQ(dialogs[0], L"Login Error|error " + std::to_wstring(c.code));
            }
            EXPECT_EQ(flow->GetScreen().unlockShown, c.unlock);
            EXPECT_EQ(fs::exists(SavedFile()), c.fileKept);
            EXPECT_EQ(changedToSelection, 0);
        }
    }

    TEST_F(LoginFlowPeerTest, UnlockedAccountIsAnnouncedAndStays)
    {
        LogIn(L"secret");
        Answer(87, Bytes32(0));
        ASSERT_TRUE(Pump([&] { return flow->GetScreen().unlockShown; }));
        // The same code 0 that completes a login means, after code 87, that the account was
        // unlocked: a dialog appears and the screen does not change.
        Answer(0, Bytes32(3));
        ASSERT_TRUE(Pump([&] { return !dialogs.empty(); }));
        EXPECT_EQ(dialogs.back(), L"Account Unlocked|Account successfully unlocked.\nYou can now attempt to log in again.");
        EXPECT_EQ(changedToSelection, 0);
    }

    TEST_F(LoginFlowPeerTest, QueuePlaceAndDisconnects)
    {
        LogIn(L"secret");
        // Message 19 carries the number of people ahead, which has to turn up in the text.
        server->Send(WireWriter(19).U32(5).bytes);
        ASSERT_TRUE(Pump([&] { return flow->GetScreen().queueShown; }));
        EXPECT_EQ(flow->GetScreen().queueText,
                  L"The servers are currently full while we work on adding capacity.\n"
                  L"There are <colour:rgb(255,0,0)>{5} people ahead of you in the queue.");
        EXPECT_FALSE(flow->GetScreen().controlsEnabled);
        flow->CancelQueuedLogin();
        EXPECT_FALSE(flow->GetScreen().queueShown);
        EXPECT_TRUE(flow->GetScreen().controlsEnabled);
        EXPECT_EQ(session->GetState(), Sessions::LoginSession::State::NotConnected);

        for (const std::uint8_t code : {std::uint8_t{8}, std::uint8_t{15}})
        {
            SCOPED_TRACE(int(code));
            Restart();
            LogIn(L"secret");
            server->Send(WireWriter(14).U8(code).bytes);
            // The dialogs are judged only once the disconnection was handled, so that an empty
            // list for code 15 means something.
            ASSERT_TRUE(Pump([&] { return session->GetState() == Sessions::LoginSession::State::NotConnected; }));
            const std::vector<std::wstring> expected =
                code == 15 ? std::vector<std::wstring>{} : std::vector<std::wstring>{L"Abnormal Disconnection|error 8"};
            EXPECT_EQ(dialogs, expected);
        }
    }

    TEST_F(LoginFlowPeerTest, NoGatewayConnectsNothingAndExitClearsTheFile)
    {
        Client::CurrentAccountName::Set(L"saved");
        for (const std::wstring& gateway : {std::wstring(States::Login::SelectGatewayText), std::wstring()})
        {
            EXPECT_FALSE(flow->Login(L"ada", L"pw", gateway, {{L"Local", L"127.0.0.1"}}, 1));
            EXPECT_EQ(Client::CurrentAccountName::Wide(), L"saved") << "no login started";
            EXPECT_EQ(queued.back(), L"You must select a gateway before you can log in.");
            EXPECT_FALSE(session->IsConnecting());
            EXPECT_TRUE(flow->GetScreen().controlsEnabled);
        }
        settings.saveLogin = false;
        flow->OnExit();
        Client::SavedLogin::Digest digest{};
        // Filled with another value first, so the zeros found afterwards must come from the file:
        // leaving blanks it at full size and does not delete it.
        digest.fill(9);
        EXPECT_TRUE(Client::SavedLogin::Read(digest));
        EXPECT_EQ(digest, Client::SavedLogin::Digest{});
        EXPECT_EQ(fs::file_size(SavedFile()), 32u);
    }
}
