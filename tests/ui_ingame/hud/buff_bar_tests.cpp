// The buff bar over the local player's buff list: which buffs get icons, their timers and stack
// counts, the gap between icons, and the cancel request of a right click.
#include <gtest/gtest.h>

#include <limits>

#include "data/stats_tables.h"
#include "game/components/buff.h"
#include "hud_test_support.h"
#include "ui/ingame/hud/buff_bar.h"

namespace
{
    using UI::Controls::InGame::BuffBar;
    using UI::Controls::InGame::BuffIcon;

    // Add changes the player's buff list and never touches the bar, so an icon appears only
    // because the bar, bound to the session in the constructor, followed the list by itself.
    struct BuffBarTest : HudTest::HudFixture
    {
        BuffBarTest()
        {
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffFrame", 100, 96);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffTimer", 40, 20);
            DefineImage(L"Art/2DArt/UIImages/HUD/BuffNumber", 30, 24);
            EnterWorld();
            bar = std::make_unique<BuffBar>();
            bar->SetSession(session.get());
        }
        // The time and flag are set before AddBuff because the pointer is moved away there and
        // must not be used after it. The key is what the icon reports as buffId and what a cancel
        // request carries.
        void Add(std::uint32_t key, std::uint32_t row, float remaining, std::uint8_t flag = 0)
        {
            auto buff = std::make_unique<Game::Buff>(Data::GetRow(row, Data::GetBuffDefinitionsTable()), std::vector<std::int32_t>{});
            buff->remaining = remaining;
            buff->flagC = flag;
            Life().AddBuff(key, std::move(buff));
        }
        std::unique_ptr<BuffBar> bar;
    };

    TEST_F(BuffBarTest, TimerTextRoundsUpWholeSeconds)
    {
        EXPECT_EQ(BuffIcon::TimerText(4.3f), L"5");
        EXPECT_EQ(BuffIcon::TimerText(0.2f), L"1");
        // A whole number goes up too: the rule is to truncate and add one, so 3.0 reads 4 where a
        // ceiling would give 3.
        EXPECT_EQ(BuffIcon::TimerText(3.0f), L"4");
        EXPECT_EQ(BuffIcon::TimerText(std::numeric_limits<float>::infinity()), L"");
        EXPECT_EQ(BuffIcon::TimerText(std::numeric_limits<float>::quiet_NaN()), L"") << "no timer for a broken time";
        // The time is held at 9e18 and then gets the same added one. That still fits a signed
        // 64-bit integer, whose limit is about 9.22e18.
        EXPECT_EQ(BuffIcon::TimerText(3.0e38f), L"9000000000000000001") << "clamped before the truncation";
    }

    TEST_F(BuffBarTest, IconsFollowTheBuffList)
    {
        EXPECT_FALSE(bar->IsVisible());
        Add(1, HudTest::kTimedBuff, 4.3f);
        Add(2, HudTest::kEndlessBuff, std::numeric_limits<float>::infinity());
        Add(3, HudTest::kHiddenBuff, 5.0f);
        Add(4, HudTest::kCountedBuff, 1.0f);
        Add(5, HudTest::kTimedBuff, 2.0f, 1);    // flagged, and its row does not show flagged buffs
        Add(6, HudTest::kFlaggedBuff, 2.0f, 1);  // flagged, shown
        ASSERT_TRUE(bar->IsVisible());
        const auto& icons = bar->GetIcons();
        // Six buffs give four icons: key 3 has a hidden row, and key 5 is flagged on a row that
        // leaves flagged buffs out. The rest keep the order they were added in.
        ASSERT_EQ(icons.size(), 4u);
        EXPECT_EQ(icons[0]->buffId, 1u);
        EXPECT_EQ(icons[1]->buffId, 2u);
        EXPECT_EQ(icons[2]->buffId, 4u);
        EXPECT_EQ(icons[3]->buffId, 6u);
        EXPECT_TRUE(icons[0]->timerLabel->IsVisible());
        EXPECT_EQ(icons[0]->timerLabel->GetText(), L"5");
        EXPECT_FALSE(icons[1]->timerLabel->IsVisible()) << "no timer without an end";
        EXPECT_TRUE(icons[2]->countFrame->IsVisible());
        EXPECT_EQ(icons[2]->countLabel->GetText(), L"1");
        EXPECT_FALSE(icons[0]->countFrame->IsVisible());
        EXPECT_EQ(icons[0]->tooltip->GetText(), L"Haste:\nFaster");
        EXPECT_FLOAT_EQ(icons[0]->GetMargin().left, 0.0f);
        EXPECT_FLOAT_EQ(icons[1]->GetMargin().left, 10.0f) << "a gap of 10 after the first icon";
        // A 64-unit picture centred in the 100 x 96 frame image: (100 - 64) / 2 = 18 across and
        // (96 - 64) / 2 = 16 down.
        EXPECT_FLOAT_EQ(icons[0]->picture->GetPosition().x, 18.0f);
        EXPECT_FLOAT_EQ(icons[0]->picture->GetPosition().y, 16.0f);
        EXPECT_FLOAT_EQ(icons[0]->picture->GetWidth(), 64.0f);

        // The timers follow every frame.
        Life().GetBuffs()[0]->buff->remaining = 0.2f;
        // The time was written straight into the buff, with no add or remove to tell the bar, so
        // it takes an Update to refresh the label.
        bar->Update(0.0f, 0.0f);
        EXPECT_EQ(icons[0]->timerLabel->GetText(), L"1");

        for (std::uint32_t key : {1u, 2u, 3u, 4u, 5u, 6u})
            Life().RemoveBuff(key);
        EXPECT_TRUE(bar->GetIcons().empty());
        EXPECT_FALSE(bar->IsVisible());
    }

    // A time the server sent broken is said once, not every frame the icon is drawn.
    TEST_F(BuffBarTest, ABrokenTimeWarnsOnceForItsIcon)
    {
        // The log starts before the buff is added, so a warning given while the icon is made
        // counts too.
        HudTest::WarningLog log;
        Add(1, HudTest::kTimedBuff, std::numeric_limits<float>::quiet_NaN());
        for (int frame = 0; frame < 5; ++frame)
            bar->Update(0.0f, 0.016f);
        ASSERT_EQ(bar->GetIcons().size(), 1u);
        EXPECT_FALSE(bar->GetIcons()[0]->timerLabel->IsVisible());
        EXPECT_EQ(log.lines.size(), 1u);
    }

    TEST_F(BuffBarTest, StackedEntriesShowTheSummedTime)
    {
        // Both entries read the total, 10 + 5 = 15, which the text rule turns into 16, and not
        // their own 11 and 6.
        Add(1, HudTest::kQueuedBuff, 10.0f);
        Add(2, HudTest::kQueuedBuff, 5.0f);
        const auto& icons = bar->GetIcons();
        ASSERT_EQ(icons.size(), 2u);
        EXPECT_EQ(icons[0]->timerLabel->GetText(), L"16");
        EXPECT_EQ(icons[1]->timerLabel->GetText(), L"16");
    }

    TEST_F(BuffBarTest, RightClickCancelsACancellableBuff)
    {
        Add(7, HudTest::kTimedBuff, 4.0f);
        // The row decides whether a buff can be cancelled, not the time: both buffs here have 4
        // seconds left.
        Add(8, HudTest::kEndlessBuff, 4.0f);
        UI::Controls::MouseEventArgs left, right;
        left.button = 1;
        right.button = 2;
        bar->GetIcons()[0]->OnMouseDown(left);
        bar->GetIcons()[1]->OnMouseDown(right);
        EXPECT_TRUE(Requests().empty()) << "a left click, or a buff that cannot be cancelled, sends nothing";
        bar->GetIcons()[0]->OnMouseDown(right);
        const auto sent = Requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 29);
        // The request names the buff by its key in the player's list, not by the place of its
        // icon, which is 0 here.
        EXPECT_EQ(sent[0].numbers, (std::vector<std::uint64_t>{7}));
        bar->SetSession(nullptr);
        EXPECT_TRUE(bar->GetIcons().empty());
    }
}
