#include "states/front_end/change_password_state.h"
#include "states/front_end/create_account_state.h"

#include <cryptopp/sha.h>

#include "front_end_screen.h"
#include "states/front_end/front_end_controls.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/text_box.h"
#include "utility/string_conversion.h"
#include "wire.h"

namespace
{
    using Peers::WireWriter;
    using States::FrontEndControls::GetText;

    // Computes the digest a request should carry, apart from the code under test. Each character
    // becomes two bytes, low byte first, so U+00E4 gives E4 00. Characters above U+FFFF would lose
    // their upper bits, so the test passwords stay below that.
    std::vector<std::uint8_t> Sha256OfUtf16(const std::wstring& text)
    {
        std::vector<std::uint8_t> units;
        for (wchar_t c : text)
        {
            units.push_back(static_cast<std::uint8_t>(c & 0xFF));
            units.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
        }
        std::vector<std::uint8_t> digest(CryptoPP::SHA256::DIGESTSIZE);
        CryptoPP::SHA256().CalculateDigest(digest.data(), units.data(), units.size());
        return digest;
    }

    // Takes the place of the real error texts. The code is part of the text, so a test can tell
    // that the very code from the answer reached the label.
    std::wstring ErrorText(std::uint8_t code) { return L"backend error " + std::to_wstring(code); }

    // The login screen as the account screens see it.
    class FakeLoginScreen : public States::State, public States::LoginScreenAccess
    {
    public:
        FakeLoginScreen() : State(L"LoginState", false, false, false) {}
        // Reports that the login screen is open, so the account screens may write to it.
        bool HasControls() const override { return entered; }
        void SetUserNameText(const std::wstring& text) override { userName = text; }
        void ClearPassword() override { ++passwordClears; }
        void RefreshPasswordHint() override { ++hintRefreshes; }
        bool entered = true;
        std::wstring userName;
        int passwordClears = 0;
        int hintRefreshes = 0;
    };

    // The pre-game state's areas: the account screens lay out in them.
    class AccountScreenTest : public FrontEndTest::ScreenTest
    {
    protected:
        AccountScreenTest()
        {
            area = new UI::Controls::Standard::Frame();
            Top().children.Append(area);
            area->SetSizeXY(2560.0f, 1600.0f);
            area->SetScaleMode(UI::Controls::kScaleBoth);
            login = std::make_shared<FakeLoginScreen>();
            stack.Register(login);
            // Login goes on the stack first, so it is the state that comes back to the top when an
            // account screen closes.
            stack.PushState(login);
        }
        // The answer of the login peer to the request at hand.
        void Answer(std::uint8_t id, std::uint8_t code)
        {
            // The reply is the message id and one result byte; 0 means success and other values go
            // through ErrorText. The server must be running and should have received the request
            // first.
            server->Send(WireWriter(id).U8(code).bytes);
        }

        UI::Controls::Standard::Frame* area = nullptr;
        std::shared_ptr<FakeLoginScreen> login;
    };

    class CreateAccountTest : public AccountScreenTest
    {
    protected:
        CreateAccountTest()
        {
            // The state is registered but not pushed, so that a test can still set the port before
            // the screen opens.
            state = std::make_shared<States::CreateAccountState>(stack, &ErrorText);
            state->SetUIArea(ui.get(), area);
            state->SetLoginSession(session);
            stack.Register(state);
        }
        // Call this after the state is pushed: Exit removes the controls, so the boxes belong to
        // the open screen.
        void Fill(const std::wstring& account, const std::wstring& email, const std::wstring& password, const std::wstring& confirmation)
        {
            state->GetAccountNameBox()->SetText(account);
            state->GetEmailBox()->SetText(email);
            state->GetPasswordBox()->SetText(password);
            state->GetConfirmPasswordBox()->SetText(confirmation);
        }
        void OpenWithPeer()
        {
            // The request follows the key message before the answer came, so it travels in clear.
            Peers::LoginServer::Options options;
            options.clearMessagesAfterKey = 1;
            server = std::make_unique<Peers::LoginServer>(options);
            // The server picks its own port, so the screen can learn it only once the server
            // exists.
            state->SetLoginPort(std::to_wstring(server->Port()));
            stack.PushState(state);
        }
        std::shared_ptr<States::CreateAccountState> state;
    };

    class ChangePasswordTest : public AccountScreenTest
    {
    protected:
        ChangePasswordTest()
        {
            state = std::make_shared<States::ChangePasswordState>(stack, &ErrorText);
            state->SetUIArea(ui.get(), area);
            // The session is handed over as it is; a test that needs a connection calls
            // ConnectToPeer before it opens the screen.
            state->SetLoginSession(session);
            stack.Register(state);
        }
        void Fill(const std::wstring& oldPassword, const std::wstring& newPassword, const std::wstring& confirmation)
        {
            state->GetOldPasswordBox()->SetText(oldPassword);
            state->GetNewPasswordBox()->SetText(newPassword);
            state->GetConfirmPasswordBox()->SetText(confirmation);
        }
        std::shared_ptr<States::ChangePasswordState> state;
    };
}

TEST_F(CreateAccountTest, PasswordProblemsAreShownAndNothingConnects)
{
    struct Case
    {
        std::wstring password, confirmation, shown;
    };
    const std::vector<Case> cases = {
        {L"", L"", L"One or both of the password fields is empty"},
        {L"Secret", L"", L"One or both of the password fields is empty"},
        {L"Secret", L"secret", L"Passwords do not match"},
    };
    OpenWithPeer();
    for (const Case& c : cases)
    {
        Fill(L"ada", L"ada@example.org", c.password, c.confirmation);
        Click(*state->GetCreateButton());
        EXPECT_EQ(GetText(state->GetPasswordError()), c.shown);
        // The boxes are locked while a request is under way, so an enabled one shows that none was
        // started.
        EXPECT_TRUE(state->GetEmailBox()->IsEnabled());
    }
    EXPECT_EQ(session->GetState(), Sessions::LoginSession::State::NotConnected);
    // A quiet 200 ms is the evidence that nothing was sent.
    EXPECT_FALSE(Next(std::chrono::milliseconds(200)));
}

TEST_F(CreateAccountTest, CreateSendsTheRequestRightAfterTheKeyExchangeAndShowsARefusal)
{
    OpenWithPeer();
    Fill(L"ada", L"ada@example.org", L"Pässword", L"Pässword");
    // Enter acts as the create button.
    Key(13, L'\r');
    // The boxes are locked as soon as the request goes out, so the input cannot change while the
    // answer is awaited.
    EXPECT_FALSE(state->GetEmailBox()->IsEnabled());
    EXPECT_FALSE(state->GetPasswordBox()->IsEnabled());
    // The request is on the wire before the server answered the key exchange: no update has run.
    const auto key = Next();
    ASSERT_TRUE(key && key->id == 1);
    // The two messages must arrive in this order: the key message with id 1, then the request with
    // id 17. The password travels as a digest, apart from the two plain strings.
    const auto request = Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 17);
    EXPECT_EQ(request->strings, (std::vector<std::wstring>{L"ada", L"ada@example.org"}));
    ASSERT_EQ(request->raws.size(), 1u);
    EXPECT_EQ(request->raws[0], Sha256OfUtf16(L"Pässword"));

    // First pumped here, so the session handles the server's key answer after the request has
    // already left.
    ASSERT_TRUE(Pump([&] { return session->GetState() == Sessions::LoginSession::State::Secured; }));
    Answer(18, 5);
    ASSERT_TRUE(Pump([&] { return !GetText(state->GetAccountNameError()).empty(); }));
    EXPECT_EQ(GetText(state->GetAccountNameError()), L"backend error 5");
    EXPECT_FALSE(state->IsDone());
    // A refusal leaves the login screen alone; filling in the user name is for success.
    EXPECT_TRUE(login->userName.empty());
}

TEST_F(CreateAccountTest, SuccessFillsTheLoginScreensUserNameWithTheEmailAndCloses)
{
    OpenWithPeer();
    Fill(L"ada", L"ada@example.org", L"pw", L"pw");
    Click(*state->GetCreateButton());
    ASSERT_TRUE(Pump([&] { return session->GetState() == Sessions::LoginSession::State::Secured; }));
    Answer(18, 0);
    ASSERT_TRUE(Pump([&] { return state->IsDone(); }));
    // The email address is what the login screen gets, not the account name "ada".
    EXPECT_EQ(login->userName, L"ada@example.org");
    EXPECT_EQ(login->passwordClears, 1);
    EXPECT_EQ(login->hintRefreshes, 1);
    // Being done does not remove the screen by itself; its next FrameMove takes it off the stack.
    state->FrameMove(0, 16);
    EXPECT_EQ(stack.GetTopState(), login);
    EXPECT_EQ(area->children.Size(), 0u) << "Exit removes the screen's controls";
}

TEST_F(CreateAccountTest, EscapeClosesAtOnceAndALateResultIsStillHandled)
{
    OpenWithPeer();
    Fill(L"ada", L"ada@example.org", L"pw", L"pw");
    Click(*state->GetCreateButton());
    // Focus is dropped first, so that no text box stands between the key and the screen.
    ui->ClearFocus();
    Key(27, 0x1B);
    EXPECT_TRUE(state->IsDone());
    state->FrameMove(0, 16);
    ASSERT_EQ(stack.GetTopState(), login);

    // The screen is off the stack, but the fixture still holds the state and it still listens. The
    // answer carries no more than a code and the boxes are gone, so the email must have been kept
    // from before the exit.
    ASSERT_TRUE(Pump([&] { return session->GetState() == Sessions::LoginSession::State::Secured; }));
    Answer(18, 0);
    ASSERT_TRUE(Pump([&] { return !login->userName.empty(); }));
    EXPECT_EQ(login->userName, L"ada@example.org");
}

TEST_F(CreateAccountTest, NoLoginServerSendsNothingAndReportsTheConnectResult)
{
    std::vector<std::wstring> results;
    session->OnConnectionResult.SubscribeFunctor([&](bool connected, const std::wstring& text) {
        // The sign folds the flag into the text, so one comparison below checks the number of
        // results, their outcome and their wording.
        results.push_back((connected ? L"+" : L"-") + text);
    });
    {
        // A port nobody listens on: the peer's, after it is gone.
        Peers::LoginServer gone;
        state->SetLoginPort(std::to_wstring(gone.Port()));
    }
    stack.PushState(state);
    Fill(L"ada", L"ada@example.org", L"pw", L"pw");
    Click(*state->GetCreateButton());
    // Nothing is pumped before this, so the failed connection has to be reported within the click
    // itself.
    EXPECT_EQ(results, std::vector<std::wstring>{L"-Unable to connect to login server."});
    EXPECT_EQ(session->GetState(), Sessions::LoginSession::State::NotConnected);
}

TEST_F(ChangePasswordTest, ChecksComeInTheirOrderAndSendNothing)
{
    struct Case
    {
        std::wstring oldPassword, newPassword, confirmation, shown;
    };
    const std::vector<Case> cases = {
        {L"", L"", L"", L"Please enter your old password"},
        {L"old", L"", L"x", L"Please enter a new password"},
        {L"same", L"same", L"different", L"New password must be different from the old password"},
        {L"old", L"new", L"", L"Please retype your new password in the second new password box"},
        {L"old", L"new", L"NEW", L"New password and retyped new password don't match"},
    };
    ConnectToPeer();
    stack.PushState(state);
    EXPECT_EQ(ui->GetFocusedControl(), state->GetOldPasswordBox());
    for (const Case& c : cases)
    {
        Fill(c.oldPassword, c.newPassword, c.confirmation);
        Click(*state->GetChangeButton());
        EXPECT_EQ(GetText(state->GetMessage()), c.shown);
    }
    // The update gives a queued request its chance to go out; without it the silence below would
    // prove nothing.
    session->Update();
    EXPECT_FALSE(Next(std::chrono::milliseconds(200)));
}

TEST_F(ChangePasswordTest, RefusalShowsTheTextEmptiesTheBoxesThenSuccessCloses)
{
    ConnectToPeer();
    stack.PushState(state);
    Fill(L"old pw", L"new pw", L"new pw");
    Key(13, L'\r');
    session->Update();
    auto request = Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->id, 4);
    // The old digest comes first, then the new one. The confirmation is compared on the screen and
    // not sent.
    EXPECT_EQ(request->raws, (std::vector<std::vector<std::uint8_t>>{Sha256OfUtf16(L"old pw"), Sha256OfUtf16(L"new pw")}));

    // Clearing the focus makes the later check meaningful: the refusal itself has to put it back
    // on the first box.
    ui->ClearFocus();
    Answer(5, 7);
    ASSERT_TRUE(Pump([&] { return !GetText(state->GetMessage()).empty(); }));
    EXPECT_EQ(GetText(state->GetMessage()), L"backend error 7");
    for (auto* box : {state->GetOldPasswordBox(), state->GetNewPasswordBox(), state->GetConfirmPasswordBox()})
        EXPECT_EQ(box->GetText(), L"");
    EXPECT_EQ(ui->GetFocusedControl(), state->GetOldPasswordBox());
    EXPECT_FALSE(state->IsDone());

    // The same screen has to work for a second try, and the boxes were emptied, so all three are
    // filled again.
    Fill(L"old pw", L"newer", L"newer");
    Click(*state->GetChangeButton());
    session->Update();
    // The second request is taken from the server before it is answered, so the reply belongs to
    // it.
    ASSERT_TRUE(Next());
    Answer(5, 0);
    ASSERT_TRUE(Pump([&] { return state->IsDone(); }));
    EXPECT_EQ(login->passwordClears, 1);
    state->FrameMove(0, 16);
    EXPECT_EQ(stack.GetTopState(), login);
}

TEST_F(ChangePasswordTest, EscapeCancelsAndAClosedConnectionIsReportedNotThrown)
{
    // Handed only its area, as the pre-game state does: the keys come from the area's UI root.
    state->SetScreenArea(nullptr, area);
    stack.PushState(state);
    Fill(L"old", L"new", L"new");
    // No peer was connected in this test, so the click has to end in a message on the screen
    // rather than an exception.
    Click(*state->GetChangeButton());
    EXPECT_EQ(GetText(state->GetMessage()), States::ChangePasswordState::kNotConnected);
    ui->ClearFocus();
    Key(27, 0x1B);
    EXPECT_TRUE(state->IsDone());
    state->FrameMove(0, 16);
    EXPECT_EQ(stack.GetTopState(), login);
    // Entering again clears the flag.
    stack.PushState(state);
    EXPECT_FALSE(state->IsDone());
}

// Each account screen lays out over the screen it is pushed on: account creation into the login
// screen's own area, the password change into the second area over the selection screen. The
// screen beneath must neither take clicks nor show through while the account screen is open.
TEST_F(AccountScreenTest, EachAccountScreenCoversTheScreenBeneath)
{
    auto* beneath = new UI::Controls::Standard::Button(true);
    area->children.Append(beneath);
    beneath->SetPosition(40.0f, 40.0f);
    beneath->SetSizeXY(300.0f, 80.0f);
    int clicks = 0;
    beneath->Click.SubscribeFunctor([&](UI::Controls::Element*) { ++clicks; });
    auto* secondArea = new UI::Controls::Standard::Frame();
    // Appended after the first area, so it lies over it and over the button.
    Top().children.Append(secondArea);
    secondArea->SetSizeXY(2560.0f, 1600.0f);
    secondArea->SetScaleMode(UI::Controls::kScaleBoth);

    // Neither screen gets a login session: they are opened and closed here, and nothing is
    // submitted.
    auto create = std::make_shared<States::CreateAccountState>(stack, &ErrorText);
    create->SetUIArea(ui.get(), area);
    auto change = std::make_shared<States::ChangePasswordState>(stack, &ErrorText);
    change->SetUIArea(ui.get(), secondArea);
    for (const std::shared_ptr<States::State>& screen : std::vector<std::shared_ptr<States::State>>{create, change})
    {
        SCOPED_TRACE(Utility::ToNarrowString(screen->GetName()));
        // Reset for each screen, so the counts below read the same both times: 1 before opening,
        // still 1 while covered, 2 after closing.
        clicks = 0;
        Click(*beneath);
        ASSERT_EQ(clicks, 1) << "the control beneath takes clicks before the screen opens";
        stack.PushState(screen);
        Click(*beneath);
        EXPECT_EQ(clicks, 1);
        // What the screen put over it is opaque enough to hide it.
        const UI::FloatRect r = beneath->GetScreenRect();
        // Asks for the topmost control at the centre of the button, the spot where a click would
        // land.
        UI::Controls::Element* top = Top().FindControlAt({(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f});
        ASSERT_NE(top, nullptr);
        ASSERT_NE(top, beneath);
        auto* cover = dynamic_cast<UI::Controls::Standard::Frame*>(top);
        ASSERT_NE(cover, nullptr);
        // The top byte of the colour is its opacity: 0xC0 is 192 of 255, about three quarters.
        EXPECT_GE(cover->GetBackgroundColour() >> 24, 0xC0u);
        stack.PopStates(1);
        Click(*beneath);
        EXPECT_EQ(clicks, 2) << "the screen beneath takes clicks again once the account screen closed";
    }
}
