// The chat's output on the HUD test screen: line colouring, the hold and fade of new lines on the
// tick clock, following the chat window's fade, trimming to 500 lines only at the bottom, the
// channel filter and the line geometry the scroll bar steps by.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "ui/ingame/chat/chat_channels.h"
#include "ui/ingame/chat/chat_output.h"

namespace
{
    using namespace UI::Controls::InGame;

    // The window's two bytes, which the output reads every frame.
    class ChatOutputTest : public ::testing::Test, public HudTest::HudScreen
    {
    protected:
        // The output keeps the addresses of linesFade and alpha, so a test changes the window's
        // state by writing those bytes, and the next update sees the new values.
        ChatOutputTest()
        {
            output = std::make_unique<ChatOutput>(&linesFade, &alpha);
            output->SetSizeXY(1040.0f, 540.0f);
            // As the chat window has it: the bar shows also while the lines fit.
            output->verticalFixedVisibility = true;
            output->verticalBar->SetVisible(true);
            Show(output);
        }
        // Detaches before the members are destroyed, since the destructor body runs ahead of them.
        // Otherwise the screen's child list would still hold the control when unique_ptr frees it.
        ~ChatOutputTest() override { Top().children.Detach(output.get()); }

        // The sender name handed over is "Ann" whatever the text says. The coloured sender part is
        // found in the text itself, up to its colon, so the two can differ, as in "x: y".
        ChatMessageLabel* Add(const std::wstring& text, std::int32_t channel = kChatGlobal, std::uint8_t flags = 0,
                              const std::vector<ChatColourSpan>* spans = nullptr)
        {
            return output->AddLine(channel, text, true, L"Ann", flags, spans, {});
        }
        // Runs one frame and leaves ticks alone. The hold and fade read the tick clock, so the 16
        // passed here does not age a line.
        void Step() { ui->Update(16); }
        // Sets the clock to an offset from the start of the test, not from the previous step:
        // StepAt(13000) followed by StepAt(13750) moves it by 750.
        void StepAt(std::uint32_t after)
        {
            ticks = start + after;
            Step();
        }

        // With 1 each line runs its own hold and fade; with 0 the chat counts as open and faded
        // lines come back at the window's alpha.
        std::uint8_t linesFade = 1;
        // The window's opacity from 0 to 255, 0 being the closed, transparent window.
        std::uint8_t alpha = 0;
        std::uint32_t start = ticks;
        // Declared after the two bytes it points to, so it is destroyed before them.
        std::unique_ptr<ChatOutput> output;
    };

    TEST(ChatLineColouringTest, SenderPartBodyAndLinkSpansAllOutlined)
    {
        const UI::FontDescriptor font(L"", false, false, 1.0f, false, 16);
        struct Case
        {
            const wchar_t* text;
            std::vector<ChatColourSpan> spans;
            // start, length, colour of each run
            std::vector<std::tuple<int, int, std::uint32_t>> runs;
        };
        // Starts and lengths count UTF-16 units, and the sender run includes the colon: in "#Ann:
        // hi" the colon is at 4, which gives 0 to 5 and then 3 units of body. In the fourth case
        // the span from 4 covers four blanks and "Sword", 4 + 5 = 9 units. Without a colon the
        // whole text is body.
        const Case cases[] = {
            {L"#Ann: hi", {}, {{0, 5, 0xFFFF0000u}, {5, 3, 0xFFFFFFFFu}}},
            {L"no colon here", {}, {{0, 13, 0xFFFFFFFFu}}},
            {L"a link", {{2, 4, 0xFF8888FFu}}, {{0, 2, 0xFFFFFFFFu}, {2, 4, 0xFF8888FFu}}},
            {L"A: x    Sword y    Axe", {{4, 9, 0xFFFFFF77u}, {15, 7, 0xFFAF6025u}},
             {{0, 2, 0xFFFF0000u}, {2, 2, 0xFFFFFFFFu}, {4, 9, 0xFFFFFF77u}, {13, 2, 0xFFFFFFFFu}, {15, 7, 0xFFAF6025u}}},
            // A span past the end of the text is cut at it.
            {L"x: y", {{3, 40, 0xFF1BA29Bu}}, {{0, 2, 0xFFFF0000u}, {2, 1, 0xFFFFFFFFu}, {3, 1, 0xFF1BA29Bu}}},
            // Characters beyond the basic plane are two layout units.
            {L"\U0001F600: hi", {}, {{0, 3, 0xFFFF0000u}, {3, 3, 0xFFFFFFFFu}}},
        };
        for (const Case& c : cases)
        {
            // The body colour comes before the sender colour. Swapping them still compiles, as
            // both are plain 32-bit values.
            ChatLineColouring colouring(font, 0xFFFFFFFFu, 0xFFFF0000u, c.spans);
            std::vector<UI::TextRun> runs;
            std::wstring shown;
            colouring.Parse(runs, shown, c.text);
            // The text comes back unchanged; colouring only adds runs over it.
            EXPECT_EQ(shown, c.text);
            // Fatal, because the loop below indexes both lists by the same counter. The text goes
            // through PrintToString since a wide string cannot be streamed into the message
            // directly.
            ASSERT_EQ(runs.size(), c.runs.size()) << testing::PrintToString(std::wstring(c.text));
            for (std::size_t i = 0; i < runs.size(); ++i)
            {
                EXPECT_EQ(runs[i].start, std::get<0>(c.runs[i])) << i;
                EXPECT_EQ(runs[i].length, std::get<1>(c.runs[i])) << i;
                EXPECT_EQ(runs[i].colour, std::get<2>(c.runs[i])) << i;
                // Fatal too, as effects[0] is read next. Link spans carry the same single black
                // outline as the sender and the body.
                ASSERT_EQ(runs[i].effects.size(), 1u);
                EXPECT_EQ(runs[i].effects[0].kind, UI::TextEffect::kOutline);
                EXPECT_EQ(runs[i].effects[0].colour, 0xFF000000u);
            }
        }
    }

    TEST(ChatLineColouringTest, ScaleHasAFloorAndSmallSizesBecomeEleven)
    {
        ChatLineColouring colouring(UI::FontDescriptor(L"", false, false, 1.0f, false, 16), 0, 0);
        colouring.SetScale(0.001f);
        // 0.001 is raised to 0.01. The pixel size would then be 16 * 0.01 = 0.16, which the lower
        // limit turns into 11.
        EXPECT_FLOAT_EQ(colouring.GetFont().GetScale(), 0.01f);
        EXPECT_EQ(colouring.GetFont().GetPixelSize(), 11);
        colouring.SetScale(0.5f);
        EXPECT_EQ(colouring.GetFont().GetPixelSize(), 11) << "8 pixels is below the smallest";
        colouring.SetScale(2.0f);
        // Above the limit the size is simply 16 * 2 = 32.
        EXPECT_EQ(colouring.GetFont().GetPixelSize(), 32);
    }

    TEST_F(ChatOutputTest, ANewLineHoldsThirteenSecondsFadesOverOneAndAHalfAndFollowsTheWindow)
    {
        ChatMessageLabel* label = Add(L"#Ann: hello");
        struct Case
        {
            std::uint32_t after;
            float opacity;
            bool visible;
        };
        // Opacity is the time left of the fade over its length: at 13750 it is (14500 - 13750) /
        // 1500 = 0.5, and at 14400 it is 100 / 1500. At 14500 the line is hidden as well as
        // transparent.
        for (const Case c : {Case{0, 1.0f, true}, {13000, 1.0f, true}, {13750, 0.5f, true}, {14400, 100.0f / 1500.0f, true}, {14500, 0.0f, false}})
        {
            StepAt(c.after);
            EXPECT_NEAR(label->GetOpacity(), c.opacity, 1e-6f) << c.after;
            EXPECT_EQ(label->IsVisible(), c.visible) << c.after;
        }
        // An expiry of 0 marks a line whose own fade is over; from then on it depends on the
        // window's bytes.
        EXPECT_EQ(output->GetLines().front().expiry, 0u);

        // Opening the chat: the faded line shows again at the window's alpha, and only rises.
        linesFade = 0;
        alpha = 70;
        StepAt(14600);
        EXPECT_TRUE(label->IsVisible());
        EXPECT_FLOAT_EQ(label->GetOpacity(), 70.0f / 255.0f);
        EXPECT_FALSE(label->mouseEnabled) << "lines take the mouse only at full alpha";
        alpha = 255;
        StepAt(14700);
        EXPECT_FLOAT_EQ(label->GetOpacity(), 1.0f);
        EXPECT_TRUE(label->mouseEnabled);
        // The window's alpha drops while linesFade is still 0. The line keeps its 1.0, because in
        // this state opacity takes a higher alpha but does not follow a lower one.
        alpha = 140;
        StepAt(14800);
        EXPECT_FLOAT_EQ(label->GetOpacity(), 1.0f);
        // Closing again: a faded line follows the window down.
        linesFade = 1;
        alpha = 30;
        StepAt(14900);
        EXPECT_FLOAT_EQ(label->GetOpacity(), 30.0f / 255.0f);
        alpha = 0;
        StepAt(15000);
        EXPECT_FALSE(label->IsVisible());
    }

    // Faded lines stay hidden while new lines arrive, yet a narrower output wraps them anew: the
    // lines after them sit below their new heights and the scroll range counts their text lines.
    TEST_F(ChatOutputTest, FadedLinesStayHiddenAndStillWrapToANewWidth)
    {
        // Two words of 30 letters fit on one text line at 1040 wide, and the blank between them
        // gives the narrower output a place to wrap.
        ChatMessageLabel* long1 = Add(L"#Ann: " + std::wstring(30, L'w') + L" " + std::wstring(30, L'w'));
        ChatMessageLabel* long2 = Add(L"#Ann: " + std::wstring(30, L'v') + L" " + std::wstring(30, L'v'));
        // 14500 is hold plus fade, the first tick at which both lines are hidden.
        StepAt(14500);
        ASSERT_FALSE(long1->IsVisible());
        const float oneLine = long1->GetHeight();
        ASSERT_EQ(output->CountTextLines(), 2);

        // The width changes while both long lines are hidden, so a layout that skipped invisible
        // lines would keep their old heights and misplace the fresh one.
        output->SetSizeXY(400.0f, 540.0f);
        ChatMessageLabel* fresh = Add(L"#Ann: new");
        StepAt(14600);
        EXPECT_FALSE(long1->IsVisible()) << "a faded line stays hidden";
        EXPECT_FALSE(long2->IsVisible());
        EXPECT_TRUE(fresh->IsVisible());
        EXPECT_GT(long1->GetHeight(), oneLine) << "wrapped to the new width";
        EXPECT_FLOAT_EQ(long2->GetPosition().y, long1->GetHeight());
        EXPECT_FLOAT_EQ(fresh->GetPosition().y, long1->GetHeight() + long2->GetHeight());
        // Three messages now take more than three text lines, and the bar's maximum has to count
        // text lines, not messages.
        EXPECT_GT(output->CountTextLines(), 3);
        EXPECT_EQ(output->verticalBar->model.maximum, output->CountTextLines());
    }

    TEST_F(ChatOutputTest, WithoutHoldAndFadeNewLinesFollowTheWindowAtOnce)
    {
        // With no hold and no fade a new line starts out as already faded, so it takes the
        // window's alpha, here 0.
        output->SetFadeTimes(0, 0);
        ChatMessageLabel* hidden = Add(L"#Ann: unseen");
        StepAt(0);
        EXPECT_FALSE(hidden->IsVisible()) << "the closed window is transparent";
        output->SetFadeTimes(ChatOutput::kDefaultHold, ChatOutput::kDefaultFade);
        ChatMessageLabel* shown = Add(L"#Ann: seen");
        StepAt(10);
        EXPECT_TRUE(shown->IsVisible());
        // The sum comes to start + 13000: the hold runs from the tick at which the line was added,
        // which was still start, and not from the update at 10. The fade is not part of expiry.
        EXPECT_EQ(output->GetLines().back().expiry, start + 10 + 13000 - 10);
    }

    TEST_F(ChatOutputTest, TrimsFiftyLinesAnUpdateAndOnlyAtTheBottom)
    {
        for (int i = 0; i < 600; ++i)
            Add(L"#Ann: line " + std::to_wstring(i));
        Step();
        // One update drops at most 50 of the surplus: 600 becomes 550, then 500, and the third
        // update finds nothing left to drop.
        EXPECT_EQ(output->GetLines().size(), 550u);
        Step();
        EXPECT_EQ(output->GetLines().size(), 500u);
        EXPECT_EQ(output->GetLines().front().info.label->GetText(), L"#Ann: line 100");
        Step();
        EXPECT_EQ(output->GetLines().size(), 500u);

        // Scrolled up: nothing goes, however many arrive.
        output->verticalBar->ScrollBy(-5);
        ASSERT_FALSE(output->IsAtBottom());
        for (int i = 0; i < 100; ++i)
            Add(L"#Ann: more " + std::to_wstring(i));
        // Two updates would remove 100 lines at the bottom; the count of 600 shows that neither
        // did.
        Step();
        Step();
        EXPECT_EQ(output->GetLines().size(), 600u);
        // Back at the end, trimming resumes.
        output->verticalBar->ScrollIntoView(output->CountTextLines());
        ASSERT_TRUE(output->IsAtBottom());
        Step();
        EXPECT_EQ(output->GetLines().size(), 550u);
    }

    TEST_F(ChatOutputTest, AFloodWhileScrolledUpStopsAtFiveThousandLinesWithOneWarning)
    {
        // Sixty lines overflow the 540 high output, so that the bar has room to scroll away from
        // the end.
        for (int i = 0; i < 60; ++i)
            Add(L"#Ann: line " + std::to_wstring(i));
        Step();
        output->verticalBar->ScrollBy(-1);
        ASSERT_FALSE(output->IsAtBottom());
        // Created after the set-up, so it collects just what the flood logs.
        HudTest::WarningLog log;
        // No update runs inside the loop, so AddLine itself has to hold the limit. 60 + 5100 lines
        // overshoot it many times over, yet one warning is logged.
        for (int i = 0; i < 5100; ++i)
            output->AddLine(kChatGlobal, L"flood", false, {}, 0, nullptr, {});
        EXPECT_EQ(output->GetLines().size(), ChatOutput::kFloodLimit);
        EXPECT_EQ(log.lines.size(), 1u);
    }

    TEST_F(ChatOutputTest, HiddenChannelsLeaveTheLayoutExceptAlwaysShownLines)
    {
        Add(L"Local line", kChatLocal);
        ChatMessageLabel* global = Add(L"#Ann: global");
        // Same channel as the line before it; the flag alone keeps it visible when Global is
        // hidden.
        ChatMessageLabel* always = Add(L"#Ann: notice", kChatGlobal, kChatAlwaysShown);
        ChatMessageLabel* party = Add(L"%Ann: party", kChatParty);
        Step();
        const std::int32_t all = output->CountTextLines();
        EXPECT_EQ(all, 4);
        const float height = global->GetHeight();

        output->HideChannel(kChatGlobal);
        Step();
        EXPECT_FALSE(output->IsChannelShown(kChatGlobal));
        EXPECT_FALSE(global->IsVisible());
        EXPECT_TRUE(always->IsVisible());
        EXPECT_EQ(output->CountTextLines(), 3);
        EXPECT_EQ(output->verticalBar->model.maximum, 3) << "the scroll range shrinks";
        // Two one-line messages remain above it, the Local line and the always-shown notice.
        EXPECT_FLOAT_EQ(party->GetPosition().y, 2.0f * height) << "the hidden line leaves no gap";

        output->ShowChannel(kChatGlobal);
        Step();
        EXPECT_TRUE(global->IsVisible());
        EXPECT_EQ(output->CountTextLines(), all);
    }

    TEST_F(ChatOutputTest, LinesSitTenInAndTheirRectanglesStepByTextLine)
    {
        ChatMessageLabel* first = Add(L"#Ann: one");
        ChatMessageLabel* second = Add(L"#Ann: two");
        Step();
        // The label gets what the bar leaves, less a margin of 10 on either side.
        const float width = 1040.0f - output->verticalBar->GetWidth() - 20.0f;
        for (ChatMessageLabel* label : {first, second})
        {
            EXPECT_EQ(label->GetPosition().x, 10.0f);
            EXPECT_EQ(label->GetWidth(), width);
            EXPECT_EQ(label->GetName(), L"message_label");
        }
        ASSERT_GT(first->GetHeight(), 0.0f);
        // The index counts text lines. Both messages fit on one line each, so here it matches the
        // message index.
        const UI::FloatRect r0 = output->GetLineRect(0), r1 = output->GetLineRect(1);
        EXPECT_EQ(r0.left, 10.0f);
        EXPECT_EQ(r0.top, 0.0f);
        EXPECT_EQ(r0.right, 10.0f + width);
        EXPECT_FLOAT_EQ(r1.top, first->GetHeight());
        EXPECT_FLOAT_EQ(r1.bottom - r1.top, second->GetHeight());
        // An index past the last text line gives an empty rectangle and no error.
        const UI::FloatRect past = output->GetLineRect(2);
        EXPECT_EQ(past.left, 0.0f);
        EXPECT_EQ(past.top, 0.0f);
        EXPECT_EQ(past.right, 0.0f);
        EXPECT_EQ(past.bottom, 0.0f);

        // A line that wraps counts as many text lines as it has.
        Add(L"#Ann: " + std::wstring(400, L'w') + L" " + std::wstring(400, L'w'));
        Step();
        EXPECT_GT(output->CountTextLines(), 3);

        output->Clear();
        Step();
        EXPECT_TRUE(output->GetLines().empty());
        EXPECT_EQ(output->CountTextLines(), 0);
    }

    TEST_F(ChatOutputTest, ColoursFollowTheChannelAndTheFlags)
    {
        struct Case
        {
            std::int32_t channel;
            std::uint8_t flags;
            std::uint32_t sender, body;
            bool clickable;
        };
        // The channel picks the sender colour, while the developer and moderator flags change the
        // body alone. A highlighted line takes one colour for both parts and has no clickable
        // sender.
        for (const Case c : {Case{kChatGlobal, 0, 0xFFFF0000u, 0xFFFFFFFFu, true}, {kChatLocal, 0, 0xFF62CA32u, 0xFFFFFFFFu, true},
                             {kChatTrade, kChatFromDeveloper, 0xFFFF8000u, 0xFFF7C540u, true}, {kChatParty, kChatFromModerator, 0xFF1D8ECDu, 0xFF5EAFF2u, true},
                             {kChatWhisper, kChatHighlighted, 0xFF4AE63Au, 0xFF4AE63Au, false}})
        {
            Add(L"x: y", c.channel, c.flags);
            // The reference is read before the next Add, which may move the stored lines.
            const ChatOutput::LineInfo& info = output->GetLines().back().info;
            EXPECT_EQ(info.colouring->GetSenderColour(), c.sender) << c.channel;
            EXPECT_EQ(info.colouring->GetBodyColour(), c.body) << c.channel;
            EXPECT_EQ(info.senderIndex != ChatOutput::kNoSender, c.clickable) << c.channel;
        }
        // Five lines were added under the same name, four of them clickable, and they share a
        // single entry.
        EXPECT_EQ(output->GetSenderNames(), std::vector<std::wstring>{L"Ann"}) << "one entry per sender";
    }
}
