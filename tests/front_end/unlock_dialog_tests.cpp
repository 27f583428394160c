/*
 * Checks the account unlock dialog together with the link that joins it to the login session.
 * Input goes in as keys, text or clicks, and results are read in two places: the codes the dialog
 * reports through its event, and the messages that reach the connected peer. Tests that look at
 * messages connect to the peer first, while those about the text box alone do not need to.
 */
#include "states/front_end/unlock_account_dialog.h"

#include "front_end_screen.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/text_box.h"

namespace
{
    using UI::Controls::PreGame::UnlockAccountDialog;

    class UnlockDialogTest : public FrontEndTest::ScreenTest
    {
    protected:
        UnlockDialogTest()
        {
            link = std::make_unique<States::UnlockDialogLink>(*ui);
            link->SetSession(session.get());
            dialog = link->GetDialog();
            dialog->UnlockEvent.SubscribeFunctor([this](const std::wstring& code) { codes.push_back(code); });
        }
        // This body runs before the members are destroyed, so the link goes while codes still
        // exists. Left to the default order, codes would go first, being declared later, although
        // the subscribed functor writes to it.
        ~UnlockDialogTest() override { link.reset(); }

        // Shows the dialog and gives its code box the keyboard, as the player clicking into it does.
        void ShowAndFocus()
        {
            link->Show();
            Frame();
            ui->SetFocus(dialog->GetCodeBox());
        }

        std::unique_ptr<States::UnlockDialogLink> link;
        // Belongs to the UI tree, not to the fixture, and is dangling once the tree is reset.
        UnlockAccountDialog* dialog = nullptr;
        std::vector<std::wstring> codes;
    };
}

TEST_F(UnlockDialogTest, TenDigitsInCapitalsAndEnterSendTheCodeAndKeepTheConnection)
{
    ConnectToPeer();
    ShowAndFocus();
    EXPECT_EQ(dialog->GetCodeBox()->GetText(), L"") << "the placeholder goes when the box gets the focus";
    Type(L"AB12CD34EF");
    // Enter reaches the dialog before the focused box.
    Key(13, L'\r');
    ASSERT_EQ(codes, std::vector<std::wstring>{L"ab12cd34ef"});
    session->Update();
    const auto message = Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, 20);
    ASSERT_EQ(message->raws.size(), 1u);
    // Two hex digits make one byte, so the ten digits travel as five bytes: AB, 12, CD, 34, EF.
    EXPECT_EQ(message->raws[0], (std::vector<std::uint8_t>{0xAB, 0x12, 0xCD, 0x34, 0xEF}));
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_EQ(session->GetState(), Sessions::LoginSession::State::Secured) << "the answer to the code must still arrive";
}

TEST_F(UnlockDialogTest, OnlyTenHexDigitsAfterCleaningAreAccepted)
{
    struct Case
    {
        std::wstring typed;
        std::wstring sent;  // empty: rejected
    };
    // Nine and eleven digits are refused. The third entry loses two hyphens and two spaces and is
    // left with exactly ten digits; the fourth is trimmed and put in lower case.
    const std::vector<Case> cases = {
        {L"123456789", L""},
        {L"123456789AB", L""},
        {L"12-34 56-78 9a", L"123456789a"},
        {L"  DEADBEEF01 ", L"deadbeef01"},
    };
    ShowAndFocus();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        codes.clear();
        dialog->GetCodeBox()->SetText(c.typed);
        // This matters for the second and third entries, which follow a refused code and so start
        // with the error showing.
        EXPECT_EQ(dialog->GetErrorLine()->GetText(), L"") << "typing clears the error line";
        Click(*dialog->GetUnlockButton());
        if (c.sent.empty())
        {
            EXPECT_TRUE(codes.empty());
            EXPECT_EQ(dialog->GetErrorLine()->GetText(), UnlockAccountDialog::kInvalidCode);
        }
        else
            EXPECT_EQ(codes, std::vector<std::wstring>{c.sent});
        // An accepted code hides the dialog, so it is shown again for the next entry.
        link->Show();
    }
}

TEST_F(UnlockDialogTest, ResendSendsOnePacketUntilTheDialogIsShownAgain)
{
    ConnectToPeer();
    ShowAndFocus();
    Click(*dialog->GetResendButton());
    Click(*dialog->GetResendButton());
    session->Update();
    auto message = Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, 21);
    EXPECT_FALSE(Next(std::chrono::milliseconds(200))) << "a disabled button sends nothing";
    EXPECT_FALSE(dialog->GetResendButton()->IsEnabled());

    // Shown again (after an unlock attempt hid it), the button works once more.
    dialog->GetCodeBox()->SetText(L"0123456789");
    Click(*dialog->GetUnlockButton());
    // Takes the message of the unlock attempt off the queue, so that the next one read is the
    // resend request.
    ASSERT_TRUE(Next());
    link->Show();
    Click(*dialog->GetResendButton());
    message = Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, 21);
}

TEST_F(UnlockDialogTest, TheCodeBoxTakesAtMostTwentyCharacters)
{
    ShowAndFocus();
    // 21 characters are typed and the last 9 is dropped. The hyphen counts, as the limit applies
    // to the raw text before cleaning.
    Type(L"0123456789-0123456789");
    EXPECT_EQ(dialog->GetCodeBox()->GetText(), L"0123456789-012345678");
}

TEST_F(UnlockDialogTest, CancellingEndsTheConnectionAndLosingFocusRestoresThePlaceholder)
{
    ConnectToPeer();
    ShowAndFocus();
    ui->ClearFocus();
    // The placeholder is the box's real text, so the dialog has to tell it apart from a typed code
    // when Unlock is clicked.
    EXPECT_EQ(dialog->GetCodeBox()->GetText(), UnlockAccountDialog::kPlaceholder);
    EXPECT_EQ(dialog->GetCodeBox()->GetForegroundColour(), 0x80E0D0B0u) << "drawn half transparent";
    Click(*dialog->GetUnlockButton());
    EXPECT_TRUE(codes.empty()) << "the placeholder is no code";

    Click(*dialog->GetCancelButton());
    EXPECT_FALSE(dialog->IsVisible());
    // Cancelling drops the connection, unlike sending a code, which hides the dialog but leaves
    // the session secured.
    EXPECT_EQ(session->GetState(), Sessions::LoginSession::State::NotConnected);
}

TEST_F(UnlockDialogTest, TheDialogGoesWithTheUITreeBeforeItsLink)
{
    ui->Reset();
    EXPECT_EQ(link->GetDialog(), nullptr);
    link->Show();  // nothing to show, nothing touched
    // Destroys the link here, inside the test, after its dialog has gone; the reset in the
    // fixture's destructor then finds it empty.
    link.reset();
}
