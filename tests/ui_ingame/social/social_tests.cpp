// The social side through the in-game UI root: the accept/decline answer, the notification list
// and its request boxes, bound to a session on the loopback instance peer.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "data/level_tables.h"
#include "in_game_ui_fixture.h"
#include "instance_server.h"
#include "platform/input/window_messages.h"
#include "utility/string_conversion.h"
#include "ui/controls/standard/button.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/social/social_rows.h"

namespace
{
    using Peers::InstanceWriter;
    using UI::Controls::InGame::AcceptDeclineControl;
    namespace Standard = UI::Controls::Standard;

    struct SocialTest : InGameUiTest
    {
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
            const Platform::LParam at = Platform::MakePointParam(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
            ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        }
        void PressOn(const UI::Controls::Element& element)
        {
            const UI::FloatPoint corner = element.GetScreenPosition();
            PressAt(corner.x + element.GetWidth() * 0.5f, corner.y + element.GetHeight() * 0.5f);
        }
    };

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
            EXPECT_EQ(button->GetPosition().x, x);
            EXPECT_EQ(button->GetPosition().y, 4.0f);
            EXPECT_EQ(button->GetWidth(), 261.0f);
        }
        EXPECT_EQ(control->GetSize(), (UI::FloatSize{584.0f, 40.0f})) << "the sample's Social/ButtonFrame";

        std::vector<std::string> heard;
        control->Accepted.SubscribeFunctor([&] { heard.push_back("accepted"); });
        control->Declined.SubscribeFunctor([&] { heard.push_back("declined"); });
        PressOn(*control->GetDeclineButton());
        PressOn(*control->GetAcceptButton());
        EXPECT_EQ(heard, (std::vector<std::string>{"declined", "accepted"}));

        control->SetEnabled(false);
        EXPECT_FALSE(control->GetAcceptButton()->IsEnabled());
        EXPECT_FALSE(control->GetDeclineButton()->IsEnabled());
        PressOn(*control->GetAcceptButton());
        PressOn(*control->GetDeclineButton());
        EXPECT_EQ(heard.size(), 2u) << "a disabled answer is not heard";
        control->SetEnabled(true);
        EXPECT_TRUE(control->GetAcceptButton()->IsEnabled());
        EXPECT_TRUE(control->GetDeclineButton()->IsEnabled());

        // Captions given are kept.
        auto* worded = new AcceptDeclineControl(L"Submit", L"Cancel");
        Top().children.Append(worded);
        EXPECT_EQ(worded->GetAcceptButton()->GetText(), L"submit");
        EXPECT_EQ(worded->GetDeclineButton()->GetText(), L"cancel");
    }
}

namespace
{
    using UI::Controls::InGame::FriendInviteNotification;
    using UI::Controls::InGame::Notification;
    using UI::Controls::InGame::NotificationList;
    using UI::Controls::InGame::PartyInviteNotification;
    using UI::Controls::InGame::TextNotification;
    using UI::Controls::InGame::TradeRequestNotification;

    struct NotificationTest : SocialTest
    {
        // The text boxes' close button at a size of the test's own (the sample's panel art is not
        // in the test's image definitions).
        NotificationTest()
        {
            for (const wchar_t* state : {L"Normal", L"Hover", L"Down"})
                HudTest::HudScreen::DefineImage(std::wstring(L"Art/2DArt/UIImages/Buttons/CloseButton") + state, 40, 42);
        }
        NotificationList& List() { return *ui_->GetNotificationList(); }
        Notification& Box(std::size_t i) { return *List().GetEntries().at(i).notification; }
        float Y(std::size_t i) { return Box(i).GetPosition().y; }
        float Bottom(std::size_t i) { return Y(i) + Box(i).GetHeight(); }
        // The list's clock: the UI root's, advanced a frame at a time.
        void Frame(float seconds) { ui->Update(static_cast<std::uint32_t>(seconds * 1000.0f + 0.5f)); }
        float Now() { return ui->totalTime; }
        // The UI clock set to an exact time and one update at it: expiries and fades compared
        // without the rounding of summed frame times.
        void At(float seconds)
        {
            ui->totalTime = seconds;
            ui->Update(0);
        }
        void Trade(std::uint32_t tradeId, std::uint8_t flags, const std::wstring& name)
        {
            Deliver(InstanceWriter(76).U32(tradeId).U32(901).U32(902).Raw(std::vector<std::uint8_t>{flags, 0, 0, 0}).String(name));
        }
        void Describe(const std::wstring& account, const std::wstring& character)
        {
            Deliver(InstanceWriter(61).String(account).String(L"").U8(1).String(character).U32(12).U8(1).U32(0).U8(0));
        }
        std::vector<std::pair<std::uint8_t, std::vector<std::uint64_t>>> Sends()
        {
            std::vector<std::pair<std::uint8_t, std::vector<std::uint64_t>>> sends;
            for (const auto& request : Requests())
                sends.emplace_back(request.id, request.numbers);
            return sends;
        }
    };

    TEST_F(NotificationTest, TextBoxesEnterBelowTheEdgeRiseTogetherAndStopOnIt)
    {
        Attach();
        const float edge = List().GetHeight();
        ASSERT_EQ(edge, 1200.0f);
        // Boxes in one frame, until the stack is taller than half a second's rise: each enters
        // directly below the one before, the first on the edge.
        std::size_t count = 0;
        while (count == 0 || Bottom(count - 1) - Y(0) <= 300.0f)
            List().AddText(L"Notice " + std::to_wstring(count++));
        const std::size_t newest = count - 1;
        EXPECT_EQ(Y(0), edge);
        for (std::size_t i = 1; i < count; ++i)
            EXPECT_EQ(Y(i), Bottom(i - 1)) << i;
        const float stack = Bottom(newest) - Y(0);
        ASSERT_GT(stack, 300.0f) << "tall enough to rise a whole half second";
        ASSERT_LT(stack, 600.0f);
        // 600 units a second: 300 in half a second, all together; then only what is left, so the
        // newest rests on the edge and stays there.
        Frame(0.5f);
        EXPECT_FLOAT_EQ(Y(0), edge - 300.0f);
        EXPECT_FLOAT_EQ(Y(1), Bottom(0));
        Frame(0.5f);
        EXPECT_FLOAT_EQ(Bottom(newest), edge);
        Frame(0.5f);
        EXPECT_FLOAT_EQ(Bottom(newest), edge);
        EXPECT_FLOAT_EQ(Y(0), edge - stack);
        // Each sits at the list's right edge.
        EXPECT_FLOAT_EQ(Box(0).GetPosition().x + Box(0).GetWidth(), List().GetWidth());
    }

    TEST_F(NotificationTest, TextWiderThan800UnitsWrapsAt800)
    {
        Attach();
        const UI::FontDescriptor font = UI::Controls::InGame::StyleFont(L"$fontName", L"$globalFontSizeNormal");
        std::wstring wide = L"word";
        while (font.MeasureText(0, wide, 0.0f).width <= 900.0f)
            wide += L" word";
        const std::wstring narrow = L"word word";
        ASSERT_LT(font.MeasureText(0, narrow, 0.0f).width, 800.0f);
        List().AddText(wide);
        List().AddText(narrow);
        auto& wrapped = static_cast<TextNotification&>(Box(0));
        auto& plain = static_cast<TextNotification&>(Box(1));
        EXPECT_EQ(wrapped.GetLabel()->GetWidth(), 800.0f);
        EXPECT_GT(wrapped.GetLabel()->GetHeight(), plain.GetLabel()->GetHeight()) << "on more than one line";
        EXPECT_FLOAT_EQ(plain.GetLabel()->GetWidth(), font.MeasureText(0, narrow, 0.0f).width);
        EXPECT_EQ(wrapped.GetText(), wide);
        // The close button stands 10 units right of the label.
        EXPECT_EQ(wrapped.GetCloseButton()->GetPosition().x, 810.0f);

        // A text exactly 800 wide is not wider than the limit: one line, as measured. Widths come in
        // whole units, so some run of narrow and wide letters measures 800 exactly.
        std::wstring exact;
        for (std::size_t wide = 0; wide < 200 && exact.empty(); ++wide)
        {
            std::wstring candidate(wide, L'W');
            while (font.MeasureText(0, candidate, 0.0f).width < 800.0f)
                candidate += L'i';
            if (font.MeasureText(0, candidate, 0.0f).width == 800.0f)
                exact = candidate;
        }
        ASSERT_FALSE(exact.empty()) << "no run of W and i measures 800 in the test font";
        List().AddText(exact);
        auto& edge = static_cast<TextNotification&>(Box(2));
        EXPECT_EQ(edge.GetLabel()->GetWidth(), 800.0f);
        EXPECT_EQ(edge.GetLabel()->GetHeight(), plain.GetLabel()->GetHeight()) << "not wrapped";
    }

    // Records the sessions a box is given, and its end, into the test's log.
    class SessionSpyNotification : public Notification
    {
    public:
        explicit SessionSpyNotification(std::vector<std::string>& log) : log_(log) { SetSizeXY(100.0f, 40.0f); }
        ~SessionSpyNotification() override { log_.push_back("deleted"); }
        std::wstring GetText() const override { return L"spy"; }
        void SetSession(Sessions::InstanceSession* session) override { log_.push_back(session != nullptr ? "session" : "null"); }

    private:
        std::vector<std::string>& log_;
    };

    TEST_F(NotificationTest, ABoxIsUnboundBeforeItGoesAndOnlyShownBoxesFollowTheSession)
    {
        Attach();
        std::vector<std::string> first, second;
        At(100.0f);
        List().Add(new SessionSpyNotification(first));
        At(105.0f);
        List().Add(new SessionSpyNotification(second));
        ui_->SetSession(session.get(), &world, nullptr);
        EXPECT_EQ(first, (std::vector<std::string>{"session"}));
        // The first hides past 115.25 and is unbound before it is deleted; the second stays bound.
        At(115.3f);
        EXPECT_EQ(first, (std::vector<std::string>{"session", "null", "deleted"}));
        EXPECT_EQ(second, (std::vector<std::string>{"session"}));
        ui_->SetSession(nullptr, nullptr, nullptr);
        EXPECT_EQ(second, (std::vector<std::string>{"session", "null"}));
        ui_.reset();
        EXPECT_EQ(second.back(), "deleted");
    }

    TEST_F(NotificationTest, BoxesFadeAfter15SecondsAndGoInTheUpdateThatHidesThem)
    {
        Attach();
        At(100.0f);
        List().AddText(L"first");
        ASSERT_EQ(List().GetEntries()[0].expiry, 115.0f);
        At(115.0f);
        EXPECT_EQ(Box(0).GetOpacity(), 1.0f);
        At(115.1f);
        EXPECT_NEAR(Box(0).GetOpacity(), 0.6f, 1e-4f);
        // At expiry + 0.25 the box is transparent but still there; the next update discards it.
        At(115.25f);
        ASSERT_EQ(List().GetEntries().size(), 1u);
        EXPECT_EQ(Box(0).GetOpacity(), 0.0f);
        Notification* gone = &Box(0);
        At(115.26f);
        EXPECT_TRUE(List().GetEntries().empty());
        for (std::size_t i = 0; i < List().children.Size(); ++i)
            EXPECT_NE(List().children[i], gone);
    }

    TEST_F(NotificationTest, ClosingABoxFadesItAtOnceAndLeavesTheOthersInPlace)
    {
        Attach();
        for (const wchar_t* text : {L"above", L"closed", L"below"})
            List().AddText(text);
        Frame(3.0f);
        const float above = Y(0), below = Y(2);
        auto& closed = static_cast<TextNotification&>(Box(1));
        PressOn(*closed.GetCloseButton());
        EXPECT_FALSE(closed.IsEnabled()) << "fading boxes take no more answers";
        Frame(0.1f);
        EXPECT_NEAR(closed.GetOpacity(), 0.6f, 1e-3f);
        EXPECT_EQ(Box(0).GetOpacity(), 1.0f);
        Frame(0.2f);
        ASSERT_EQ(List().GetEntries().size(), 2u);
        EXPECT_EQ(Box(0).GetText(), L"above");
        EXPECT_EQ(Box(1).GetText(), L"below");
        // The gap stays: nothing slides down.
        EXPECT_EQ(Y(0), above);
        EXPECT_EQ(Y(1), below);
    }

    TEST_F(NotificationTest, RequestBoxesShowTheAskerAndAnswerThroughTheSession)
    {
        Attach();
        Describe(L"Ann", L"Annie");
        Describe(L"Lead", L"Leader");
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Ann"));
        Deliver(InstanceWriter(63).U32(5).String(L"").U8(1).U8(2).String(L"Lead").U8(2).String(L"Me").U8(0));
        Trade(8, 2, L"Ann");
        ASSERT_EQ(List().GetEntries().size(), 3u);
        struct Case
        {
            const wchar_t* text;
            const wchar_t* account;
        };
        const Case cases[] = {{L"sent you a friend invite", L"Ann"}, {L"sent you a party invite", L"Lead"}, {L"sent you a trade request", L"Ann"}};
        for (std::size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(i);
            auto& box = static_cast<UI::Controls::InGame::RequestNotification&>(Box(i));
            EXPECT_EQ(box.GetText(), cases[i].text);
            EXPECT_EQ(box.GetAccountLine()->GetWidth(), 594.0f);
            EXPECT_EQ(box.GetAccountLine()->GetNameLabel()->GetText(), cases[i].account);
            EXPECT_EQ(box.GetAnswer()->GetPosition().y, box.GetCharacterBar()->GetPosition().y + box.GetCharacterBar()->GetHeight());
        }
        // Risen into view, where the pointer reaches them.
        Frame(2.0f);
        EXPECT_FLOAT_EQ(Bottom(2), List().GetHeight());
        Requests();

        // Friend: Accept sends 44 for the inviter, list 0, action 2, then the box fades, its
        // buttons disabled.
        auto& invite = static_cast<FriendInviteNotification&>(Box(0));
        PressOn(*invite.GetAnswer()->GetAcceptButton());
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 44);
        EXPECT_EQ(sent[0].strings, (std::vector<std::wstring>{L"Ann"}));
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{0, 2}));
        EXPECT_FALSE(invite.GetAnswer()->GetAcceptButton()->IsEnabled());
        EXPECT_FALSE(invite.GetAnswer()->GetDeclineButton()->IsEnabled());

        // Party: Accept sends 56 with the party id.
        auto& party = static_cast<PartyInviteNotification&>(Box(1));
        PressOn(*party.GetAnswer()->GetAcceptButton());
        EXPECT_EQ(Sends(), (decltype(Sends()){{56, {5}}}));

        // Trade: two Accepts send one 70; the box stays and, accepted, sends no cancel on removal.
        auto& trade = static_cast<TradeRequestNotification&>(Box(2));
        PressOn(*trade.GetAnswer()->GetAcceptButton());
        PressOn(*trade.GetAnswer()->GetAcceptButton());
        EXPECT_EQ(Sends(), (decltype(Sends()){{70, {8}}}));
        EXPECT_TRUE(trade.IsEnabled());
        Frame(16.0f);
        EXPECT_TRUE(List().GetEntries().empty());
        EXPECT_TRUE(Sends().empty());
    }

    TEST_F(NotificationTest, RequestBoxesEndWhenTheQuestionIsSettledElsewhere)
    {
        Attach();
        Describe(L"Ann", L"Annie");
        Describe(L"Lead", L"Leader");
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Ann"));
        auto party = [](std::uint32_t id, std::uint8_t myState) {
            return InstanceWriter(63).U32(id).String(L"").U8(1).U8(2).String(L"Lead").U8(2).String(L"Me").U8(myState);
        };
        Deliver(party(5, 0));
        Deliver(party(6, 0));
        ASSERT_EQ(List().GetEntries().size(), 3u);
        Requests();
        // Accepted from elsewhere: the friend entry turns into a friend. The box ends, sending nothing.
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{1, 0, 0, 0}).String(L"Ann"));
        EXPECT_FALSE(Box(0).IsEnabled());
        // Party 5 is joined elsewhere: its box ends although party 6's invitation remains.
        Deliver(party(5, 1));
        EXPECT_FALSE(Box(1).IsEnabled());
        EXPECT_TRUE(Box(2).IsEnabled());
        Frame(0.3f);
        EXPECT_EQ(InGameUiTesting::NoticesOf(List()), (std::vector<std::wstring>{L"PartyInvite 6 Lead", L"You have joined a party."}));
        EXPECT_TRUE(Sends().empty());
    }

    TEST_F(NotificationTest, AnUnansweredTradeIsCancelledInTheFirstUpdatePast15And25Seconds)
    {
        Attach();
        Describe(L"Ann", L"Annie");
        At(100.0f);
        Trade(8, 2, L"Ann");
        ASSERT_EQ(List().GetEntries().size(), 1u);
        Requests();
        At(115.25f);
        EXPECT_EQ(List().GetEntries().size(), 1u);
        EXPECT_TRUE(Sends().empty());
        At(115.26f);
        EXPECT_TRUE(List().GetEntries().empty());
        EXPECT_EQ(Sends(), (decltype(Sends()){{71, {8}}}));
        // A decline cancels at once, and once more on removal.
        Trade(9, 2, L"Ann");
        Frame(1.0f);
        PressOn(*static_cast<TradeRequestNotification&>(Box(0)).GetAnswer()->GetDeclineButton());
        EXPECT_EQ(Sends(), (decltype(Sends()){{71, {9}}}));
        Frame(0.3f);
        EXPECT_TRUE(List().GetEntries().empty());
        EXPECT_EQ(Sends(), (decltype(Sends()){{71, {9}}}));
    }

    TEST_F(NotificationTest, AnotherSessionEndsTradeBoxesWithoutCancellingOnItsServer)
    {
        Attach();
        Describe(L"Ann", L"Annie");
        Trade(8, 2, L"Ann");
        List().AddText(L"news");
        Requests();
        // A second instance server and session: the area changed.
        SessionTest::Harness next;
        next.Connect();
        List().SetSession(next.session.get());
        EXPECT_FALSE(Box(0).IsEnabled()) << "the trade box ends at once";
        EXPECT_TRUE(Box(1).IsEnabled()) << "the text box stays";
        Frame(0.3f);
        ASSERT_EQ(List().GetEntries().size(), 1u);
        EXPECT_EQ(Box(0).GetText(), L"news");
        EXPECT_TRUE(HudTest::RequestsOf(next).empty()) << "trade 8 names nothing on the new server";
        EXPECT_TRUE(Sends().empty());
        List().SetSession(session.get());
    }
}

namespace
{
    TEST_F(NotificationTest, ABoxsRowsOutliveTheirRecordsRemovalAndTheBoxesOutliveNoneOfTheirListeners)
    {
        Attach();
        // Described, inviting and removed in one update: the box is made from the record the
        // session is about to drop, and its rows must not read it afterwards.
        InstanceWriter frame(61);
        frame.String(L"Ann").String(L"busy").U8(1).String(L"Annie").U32(12).U8(1).U32(0).U8(0);
        const InstanceWriter invite = InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Ann");
        const InstanceWriter removal = InstanceWriter(62).String(L"Ann");
        std::vector<std::uint8_t> bytes = frame.bytes;
        bytes.insert(bytes.end(), invite.bytes.begin(), invite.bytes.end());
        bytes.insert(bytes.end(), removal.bytes.begin(), removal.bytes.end());
        Deliver(bytes);
        ASSERT_EQ(List().GetEntries().size(), 1u);
        auto& box = static_cast<FriendInviteNotification&>(Box(0));
        EXPECT_EQ(box.GetAccountLine()->GetRecord(), nullptr);
        EXPECT_EQ(box.GetCharacterBar()->GetRecord(), nullptr);
        Frame(1.0f);
        // Described again: the rows take the new record.
        Describe(L"Ann", L"Anna");
        EXPECT_EQ(box.GetAccountLine()->GetRecord(), session->FindPlayer(L"Ann"));
        EXPECT_EQ(box.GetCharacterBar()->GetNameLabel()->GetText(), L"Anna");
        Frame(1.0f);

        // The UI goes with boxes shown; the session's later news reaches none of them.
        Trade(8, 2, L"Ann");
        ASSERT_EQ(List().GetEntries().size(), 2u);
        ui_.reset();
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{1, 0, 0, 0}).String(L"Ann"));
        Deliver(InstanceWriter(77).U32(8).U8(1));
        Describe(L"Ann", L"Annette");
        Deliver(InstanceWriter(62).String(L"Ann"));
    }
}

namespace
{
    // Outside the UI root's walk nothing defers a deletion: the list's own update (as a screen that
    // walks its tree itself makes it) deletes an expired box at once, and exactly once.
    TEST_F(NotificationTest, AnExpiredBoxIsDeletedOnceByAnUpdateOutsideTheUiWalk)
    {
        Attach();
        Describe(L"Ann", L"Annie");
        List().AddText(L"Gone soon");
        Deliver(InstanceWriter(88).Raw(std::vector<std::uint8_t>{2, 0, 0, 0}).String(L"Ann"));
        ASSERT_EQ(List().GetEntries().size(), 2u);
        ASSERT_FALSE(UI::Controls::DispatchScope::IsOpen());
        List().Update(Now() + NotificationList::kLifetime + 1.0f, 0.016f);
        EXPECT_TRUE(List().GetEntries().empty());
        EXPECT_EQ(List().children.Size(), 0u);
        Frame(0.1f);
    }

    TEST_F(NotificationTest, TheListHoldsAtMost100BoxesAndCancelsATradeRequestItDrops)
    {
        Attach();
        Describe(L"Ann", L"Annie");
        for (int i = 0; i < 100; ++i)
            List().AddText(L"Notice " + std::to_wstring(i));
        Requests();
        HudTest::WarningLog warnings;
        List().AddText(L"one too many");
        Trade(8, 2, L"Ann");
        EXPECT_EQ(List().GetEntries().size(), 100u);
        EXPECT_EQ(warnings.lines.size(), 2u);
        EXPECT_EQ(Box(99).GetText(), L"Notice 99");
        EXPECT_EQ(Sends(), (decltype(Sends()){{71, {8}}})) << "the dropped request is cancelled as on removal";
    }
}

namespace
{
    using UI::Controls::InGame::AccountLine;
    using UI::Controls::InGame::CharacterBar;

    TEST_F(NotificationTest, RowsShowTheRecordOnlineOrOfflineAndFitTheStatus)
    {
        Attach();
        Deliver(InstanceWriter(61).String(L"Off").String(L"gone fishing").U8(0));
        Describe(L"On", L"Onna");
        auto* offline = new AccountLine(*session->FindPlayer(L"Off"), session.get(), AccountLine::kRightCap);
        auto* bar = new CharacterBar(*session->FindPlayer(L"Off"), session.get(), 15);
        Top().children.Append(offline);
        Top().children.Append(bar);
        EXPECT_EQ(offline->GetMiddleImage(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Social/AccountLineOfflineMiddle"));
        EXPECT_EQ(offline->GetIcon(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Social/AccountIconOffline"));
        const std::uint32_t grey = UI::Controls::InGame::StyleColour(L"$offlineColour");
        ASSERT_NE(grey, 0u);
        EXPECT_EQ(offline->GetNameLabel()->GetForegroundColour(), grey);
        EXPECT_EQ(offline->GetTextLabel()->GetForegroundColour(), grey);
        EXPECT_FALSE(bar->IsVisible());

        // A status that fits is shown whole and ignores the pointer; one that does not ends in
        // "..." with as much as fits, the whole in the pop-up; a label too narrow for one
        // character shows "..." alone.
        offline->SetWidth(2000.0f);
        EXPECT_EQ(offline->GetTextLabel()->GetText(), L"gone fishing");
        EXPECT_FALSE(offline->GetTextLabel()->mouseEnabled);
        const float width = offline->GetTextLabel()->GetPosition().x + 62.0f;
        const UI::FontDescriptor& font = offline->GetTextLabel()->GetFont();
        offline->SetWidth(width + font.MeasureText(0, L"gone...", 0.0f).width + 0.5f);
        EXPECT_EQ(offline->GetTextLabel()->GetText(), L"gone...");
        EXPECT_TRUE(offline->GetTextLabel()->mouseEnabled);
        EXPECT_EQ(offline->GetPopup()->GetText(), L"gone fishing");
        offline->SetWidth(width + font.MeasureText(0, L"...", 0.0f).width + 0.5f);
        EXPECT_EQ(offline->GetTextLabel()->GetText(), L"...");

        // The info line by level and class; the area hidden for no area.
        struct Case
        {
            std::uint32_t level;
            std::uint8_t classId;
            bool shown;
        };
        for (const Case& c : {Case{0, 7, false}, Case{12, 7, true}})
        {
            Deliver(InstanceWriter(61).String(L"Off").String(L"").U8(1).String(L"Offa").U32(c.level).U8(c.classId).U32(0xFFFFFFFFu).U8(0));
            EXPECT_EQ(bar->GetInfoLabel()->IsVisible(), c.shown) << c.level;
            EXPECT_FALSE(bar->GetAreaLabel()->IsVisible());
            EXPECT_TRUE(bar->IsVisible()) << "online";
        }
        EXPECT_EQ(bar->GetInfoLabel()->GetText(), L"Level 12");
        EXPECT_EQ(offline->GetMiddleImage(), UI::ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Social/AccountLineOnlineMiddle"));
        EXPECT_EQ(offline->GetNameLabel()->GetForegroundColour(), UI::Controls::InGame::StyleColour(L"$characterNameColour"));
    }

    TEST_F(NotificationTest, TheCharacterBarsInfoAreaAndNameFollowTheRecord)
    {
        Attach();
        Describe(L"Bar", L"Barry");
        auto* bar = new CharacterBar(*session->FindPlayer(L"Bar"), session.get(), 15);
        Top().children.Append(bar);
        const auto describe = [this](std::uint32_t level, std::uint8_t classId, std::uint32_t area, const std::wstring& name = L"Barry") {
            Deliver(InstanceWriter(61).String(L"Bar").String(L"").U8(1).String(name).U32(level).U8(classId).U32(area).U8(0));
        };
        // Level 0 and class 7 are "none": each hides its part of the info line.
        // A class the test data names.
        std::uint8_t named = 0;
        while (named < 7 && Data::GetClassName(named).empty())
            ++named;
        ASSERT_LT(named, 7) << "no class has a name";
        const std::wstring className = Data::GetClassName(named);
        struct Case
        {
            std::uint32_t level;
            std::uint8_t classId;
            std::wstring info;
        };
        for (const Case& c : {Case{0, 7, L""}, Case{12, 7, L"Level 12"}, Case{0, named, L"Class " + className}, Case{12, named, L"Level 12, " + className}})
        {
            describe(c.level, c.classId, 0);
            EXPECT_EQ(bar->GetInfoLabel()->IsVisible(), !c.info.empty()) << Utility::ToNarrowString(c.info);
            if (!c.info.empty())
            {
                EXPECT_EQ(bar->GetInfoLabel()->GetText(), c.info);
            }
        }
        // No area hides the area's name and leaves the difficulty icon as it was.
        describe(12, named, 0);
        EXPECT_TRUE(bar->GetAreaLabel()->IsVisible());
        const auto difficulty = bar->GetDifficultyIcon()->GetImage();
        ASSERT_NE(difficulty, nullptr) << "the first area's difficulty";
        describe(12, named, 0xFFFFFFFFu);
        EXPECT_FALSE(bar->GetAreaLabel()->IsVisible());
        EXPECT_EQ(bar->GetDifficultyIcon()->GetImage(), difficulty);
        EXPECT_TRUE(bar->GetDifficultyIcon()->IsVisible());

        // A name wider than 300 units shrinks until it fits, never below size 10.
        const std::uint16_t normal = bar->GetNameLabel()->GetFont().GetSize();
        describe(12, named, 0, L"Bartholomew");
        EXPECT_EQ(bar->GetNameLabel()->GetFont().GetSize(), normal);
        describe(12, named, 0, L"Bartholomew the Unreasonably Long Named");
        const UI::FontDescriptor shrunk = bar->GetNameLabel()->GetFont();
        EXPECT_LT(shrunk.GetSize(), normal);
        EXPECT_GE(shrunk.GetSize(), 10);
        EXPECT_TRUE(shrunk.GetSize() == 10 || shrunk.MeasureText(0, L"Bartholomew the Unreasonably Long Named", 0.0f).width <= CharacterBar::kNameWidth);
        // One that cannot fit stops at the floor (10, or the toolkit's minimum pixel size if larger).
        describe(12, named, 0, std::wstring(400, L'W'));
        const UI::FontDescriptor floor = bar->GetNameLabel()->GetFont();
        EXPECT_GE(floor.GetSize(), 10);
        EXPECT_LT(floor.GetSize(), shrunk.GetSize());
        EXPECT_GT(floor.MeasureText(0, std::wstring(400, L'W'), 0.0f).width, CharacterBar::kNameWidth);
        describe(12, named, 0, std::wstring(800, L'W'));
        EXPECT_EQ(bar->GetNameLabel()->GetFont().GetSize(), floor.GetSize());
    }

    TEST(FitWithEllipsisTest, BisectionFindsTheLongestFittingStart)
    {
        // A face-less font measures nothing: everything fits.
        const UI::FontDescriptor none;
        EXPECT_EQ(UI::Controls::InGame::FitWithEllipsis(none, std::wstring(65535, L'x'), 10.0f), std::wstring(65535, L'x') + L"...");
        EXPECT_EQ(UI::Controls::InGame::FitWithEllipsis(none, L"", 0.0f), L"...");
    }
}
