// The timed message list on the HUD test screen: the column's stacking from its origin upwards, the
// fade on the tick clock and the removal of expired lines.

#include <memory>

#include <gtest/gtest.h>

#include "hud_test_support.h"
#include "ui/ingame/hud/message_list.h"

namespace
{
    using UI::Controls::InGame::MessageList;

    // Drives a message list by hand through two controls: the ticks value, which the tests set
    // directly, and Step, which runs one UI update. AddLine stamps a line with an expiry counted
    // from the current ticks; sizes, positions, opacity and removal are checked after the next
    // Step. Lines are kept oldest first, and their y is relative to the list, so the stack runs
    // into negative values from the origin at 0.
    class MessageListTest : public ::testing::Test, public HudTest::HudScreen
    {
    protected:
        MessageListTest()
        {
            list = std::make_unique<MessageList>();
            list->SetSizeXY(502.0f, 0.0f);
            list->SetPosition(10.0f, 1590.0f);
            Show(list);
        }
        // The fixture owns the list, and its members are destroyed before the HudScreen base, so
        // the screen has to let go of the list here.
        ~MessageListTest() override { Top().children.Detach(list.get()); }

        // One UI walk: lines size themselves to their labels, the list fades and drops them.
        void Step() { ui->Update(16); }
        float YOf(std::size_t index) const { return list->GetLines()[index].control->GetPosition().y; }
        float HeightOf(std::size_t index) const { return list->GetLines()[index].control->GetHeight(); }

        std::unique_ptr<MessageList> list;
    };

    TEST_F(MessageListTest, LinesStackUpwardsFromTheOriginNewestLowest)
    {
        list->AddLine(L"Connection lost");
        Step();
        ASSERT_EQ(list->GetLines().size(), 1u);
        ASSERT_GT(HeightOf(0), 0.0f);
        EXPECT_FLOAT_EQ(YOf(0), -HeightOf(0));
        EXPECT_EQ(list->GetLines()[0].expiry, ticks + MessageList::kDisplayTime);

        // Two more in one frame: the last one added is the lowest, each older one directly above.
        list->AddLine(L"second");
        list->AddLine(L"third");
        Step();
        ASSERT_EQ(list->GetLines().size(), 3u);
        EXPECT_FLOAT_EQ(YOf(2), -HeightOf(2));
        EXPECT_FLOAT_EQ(YOf(1), YOf(2) - HeightOf(1));
        EXPECT_FLOAT_EQ(YOf(0), YOf(1) - HeightOf(0));
        for (const auto& line : list->GetLines())
        {
            EXPECT_EQ(line.control->GetPosition().x, 0.0f);
            EXPECT_EQ(line.control->GetLabel().GetForegroundColour(), 0xFFFFFFFFu);
            EXPECT_EQ(line.control->GetLabel().GetOutlineColour(), 0xFF000000u);
            EXPECT_EQ(line.control->GetLabel().GetWidth(), 502.0f);
        }
    }

    TEST_F(MessageListTest, LinesAreShownSevenSecondsAndFadeOverTen)
    {
        const std::uint32_t start = ticks;
        list->AddLine(L"Server shutting down");
        Step();
        struct Case
        {
            std::uint32_t after;
            float opacity;
        };
        // Opacity is the time left divided by 10000, capped at 1. The line ends at 17000, so at
        // 12000 there are 5000 left, which gives 0.5, and at 16000 there are 1000 left, which
        // gives 0.1.
        for (const Case c : {Case{0, 1.0f}, Case{6999, 1.0f}, Case{7000, 1.0f}, Case{12000, 0.5f}, Case{16000, 0.1f}})
        {
            ticks = start + c.after;
            Step();
            ASSERT_EQ(list->GetLines().size(), 1u) << c.after;
            EXPECT_NEAR(list->GetLines()[0].control->GetOpacity(), c.opacity, 1e-5f) << c.after;
        }
        ticks = start + 17000;
        Step();
        EXPECT_TRUE(list->GetLines().empty());
        // The control has to leave the list's children too, not just the line records.
        EXPECT_TRUE(list->children.Empty());
    }

    TEST_F(MessageListTest, ExpiredLinesLeaveAndTheRestStayInPlace)
    {
        const std::uint32_t start = ticks;
        list->AddLine(L"old");
        ticks = start + 3000;
        list->AddLine(L"newer");
        Step();
        const float newerY = YOf(1);
        ticks = start + 17000;
        Step();
        ASSERT_EQ(list->GetLines().size(), 1u);
        EXPECT_EQ(list->GetLines()[0].control->GetLabel().GetText(), L"newer");
        // "newer" moves from index 1 to 0 but keeps its y, because the stack is measured from the
        // lowest line. It was added at 3000 and ends at 20000, so 3000 ticks are left and its
        // opacity is 0.3.
        EXPECT_FLOAT_EQ(YOf(0), newerY);
        EXPECT_NEAR(list->GetLines()[0].control->GetOpacity(), 0.3f, 1e-5f);
    }

    TEST_F(MessageListTest, ALineThatGrowsPushesTheOlderLinesUp)
    {
        list->AddLine(L"older");
        list->AddLine(L"short");
        Step();
        const float oneLine = HeightOf(1);
        // A narrow label wraps a long text onto several rows.
        auto& label = list->GetLines()[1].control->GetLabel();
        label.SetWidth(60.0f);
        label.SetText(L"a much longer line that wraps onto several rows");
        // The new height takes effect in this walk. The line's bottom edge stays at the origin, so
        // the growth goes upwards into the older line's place.
        Step();
        ASSERT_GT(HeightOf(1), oneLine);
        EXPECT_FLOAT_EQ(YOf(1), -HeightOf(1));
        EXPECT_FLOAT_EQ(YOf(0), YOf(1) - HeightOf(0));
    }

    TEST_F(MessageListTest, TheTickCountRollingOverKeepsTheSchedule)
    {
        ticks = 0xFFFFFFFFu - 1000u;
        const std::uint32_t start = ticks;
        list->AddLine(L"wraps");
        // The sum wraps to 10999 and the expiry to 15999. Their difference is 5000, the same
        // half-faded state as without the wrap.
        ticks = start + 12000u;
        Step();
        ASSERT_EQ(list->GetLines().size(), 1u);
        EXPECT_NEAR(list->GetLines()[0].control->GetOpacity(), 0.5f, 1e-5f);
    }
}
