// The social side through the in-game UI root: the accept/decline answer, the notification list
// and its request boxes, bound to a session on the loopback instance peer.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "utility/string_conversion.h"
#include "ui/controls/standard/button.h"
#include "ui/ingame/accept_decline_control.h"

namespace
{
    using Peers::InstanceWriter;
    using UI::Controls::InGame::AcceptDeclineControl;
    namespace Standard = UI::Controls::Standard;

    // Turns a control's place on the screen into mouse messages sent to the UI root, so a test
    // exercises the root's own hit testing and event routing rather than calling a handler
    // directly.
    struct SocialTest : InGameUiTest
    {
        // Requests() is called last for its side effect: it drains what entering the world and
        // binding the session sent, so a later call returns only what the test itself caused.
        void Attach()
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
            Requests();
        }
        // A left press and release at a point of the screen, through the UI root.
        void PressAt(float x, float y)
        {
            // The casts drop the fraction, so a point at 240.5 is pressed at 240.
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            // The move puts the pointer on the point before the button goes down, whatever place
            // an earlier press left it at.
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            // As in Win32 mouse messages, the 1 says the left button is held; the move and the
            // release pass 0.
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        void PressOn(const UI::Controls::Element& element)
        {
            // Aims at the centre, in screen coordinates. With the control at x 100, its accept
            // button starts at 110 and is 261 wide, giving 110 + 130.5 = 240.5.
            const UI::FloatPoint corner = element.GetScreenPosition();
            PressAt(corner.x + element.GetWidth() * 0.5f, corner.y + element.GetHeight() * 0.5f);
        }
    };

    // Needs no session, so Attach is not called: the control sits directly under Top().
    TEST_F(SocialTest, AcceptDeclineTakesItsDefaultCaptionsPlacesAndFrameAndFollowsItsEnabledState)
    {
        auto* control = new AcceptDeclineControl(L"", L"");
        Top().children.Append(control);
        control->SetPosition(100.0f, 200.0f);
        // The toolkit's buttons show capitals in lower case.
        for (auto [button, caption, x] : {std::tuple{control->GetAcceptButton(), L"accept", 10.0f}, std::tuple{control->GetDeclineButton(), L"decline", 313.0f}})
        {
            SCOPED_TRACE(Utility::ToNarrowString(caption));
            EXPECT_EQ(button->GetText(), caption);
            // Positions are relative to the control, so its own 100, 200 does not show here.
            EXPECT_EQ(button->GetPosition().x, x);
            EXPECT_EQ(button->GetPosition().y, 4.0f);
            EXPECT_EQ(button->GetWidth(), 261.0f);
        }
        // The decline button ends at 313 + 261 = 574, leaving the same margin of 10 as on the
        // left.
        EXPECT_EQ(control->GetSize(), (UI::FloatSize{584.0f, 40.0f})) << "the sample's Social/ButtonFrame";

        // Both handlers hold this local by reference, so neither event may be raised after the
        // test body returns.
        std::vector<std::string> heard;
        control->Accepted.SubscribeFunctor([&] { heard.push_back("accepted"); });
        control->Declined.SubscribeFunctor([&] { heard.push_back("declined"); });
        // Decline goes first, against the order of subscription, so swapped events would give a
        // different list.
        PressOn(*control->GetDeclineButton());
        PressOn(*control->GetAcceptButton());
        EXPECT_EQ(heard, (std::vector<std::string>{"declined", "accepted"}));

        control->SetEnabled(false);
        EXPECT_FALSE(control->GetAcceptButton()->IsEnabled());
        EXPECT_FALSE(control->GetDeclineButton()->IsEnabled());
        PressOn(*control->GetAcceptButton());
        PressOn(*control->GetDeclineButton());
        // The list is never cleared, so the two earlier answers must still be all it holds.
        EXPECT_EQ(heard.size(), 2u) << "a disabled answer is not heard";
        control->SetEnabled(true);
        EXPECT_TRUE(control->GetAcceptButton()->IsEnabled());
        EXPECT_TRUE(control->GetDeclineButton()->IsEnabled());

        // Captions given are kept.
        auto* worded = new AcceptDeclineControl(L"Submit", L"Cancel");
        // Added only after the last press, so it cannot cover the first control's buttons.
        Top().children.Append(worded);
        EXPECT_EQ(worded->GetAcceptButton()->GetText(), L"submit");
        EXPECT_EQ(worded->GetDeclineButton()->GetText(), L"cancel");
    }
}
