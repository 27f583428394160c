// The experience bar: its margins and width, progress through the level from the world's
// experience event, the section markers and the tooltip in two locales.
#include <gtest/gtest.h>

#include "data/level_tables.h"
#include "hud_test_support.h"
#include "ui/controls/style_variables.h"
#include "ui/ingame/hud/experience_bar.h"

namespace
{
    using UI::Controls::InGame::ExperienceBar;

    // The tables, images and section count are in place before the bar is made, and the destructor
    // resets the level tables for the tests that follow. In these tables a level is 10,000 points
    // wide: level n starts at (n - 1) * 10,000, so 20,000 is level 3 and 45,000 is inside level 5.
    struct ExperienceBarTest : HudTest::HudFixture
    {
        ExperienceBarTest()
        {
            Data::BuildCharacterAndLevelTables();
            DefineImage(L"Art/2DArt/UIImages/HUD/ExperienceBarFill", 16, 12);
            DefineImage(L"Art/2DArt/UIImages/HUD/ExperienceBarMarker", 4, 8);
            UI::Controls::AddStyleNumber(L"$numberOfExpBarSections", 10.0f);
            bar = std::make_unique<ExperienceBar>();
            bar->SetFillImage(L"Art/2DArt/UIImages/HUD/ExperienceBarFill");
            bar->SetNumberLocale("en_US");
        }
        ~ExperienceBarTest() override { Data::ResetCharacterAndLevelTables(); }
        std::unique_ptr<ExperienceBar> bar;
    };

    TEST_F(ExperienceBarTest, MarginsAndSections)
    {
        EXPECT_FLOAT_EQ(bar->GetLeftMargin(), 816.0f);
        EXPECT_FLOAT_EQ(bar->GetRightMargin(), 821.0f);
        // On a width of 2560 the margins leave 923 units, so one of the ten sections is 92.3 wide.
        EXPECT_FLOAT_EQ(bar->GetWidth(), 2560.0f - 816.0f - 821.0f);
        EXPECT_FLOAT_EQ(bar->GetHeight(), 12.0f);
        EXPECT_FLOAT_EQ(bar->GetPosition().x, 816.0f);
        EXPECT_FLOAT_EQ(bar->GetSectionWidth(), (2560.0f - 816.0f - 821.0f) / 10.0f);

        // 15,000 is half-way through level 2, which runs from 10,000 to 20,000.
        bar->OnExperienceChanged(15000);
        BeginDraws();
        bar->Draw(Context());
        // The quads wait in the batch until Flush hands them to the recording device, so a count
        // taken earlier would miss them.
        UI::Renderer2D::Get().batch.Flush();
        std::size_t vertices = 0;
        for (const auto& draw : device.draws)
            vertices += draw.vertices.size();
        EndDraws();
        // The fill (half of the bar in 16-unit tiles) and 9 markers of one quad each.
        const std::size_t fillTiles = static_cast<std::size_t>(std::ceil(bar->GetWidth() * 0.5f / 16.0f));
        // Half of 923 is 461.5, or 28.8 tiles, rounded up to 29. With the markers between the ten
        // sections that makes 38 quads of 6 vertices, 228 in all.
        EXPECT_EQ(vertices, (fillTiles + 9) * 6);
    }

    TEST_F(ExperienceBarTest, ProgressAndTooltip)
    {
        struct Case
        {
            std::uint32_t total;
            float fraction;
            std::wstring text;
        };
        // The cases sit at the edges of the percentage: a total on the threshold belongs to the
        // new level at 0%, one point above reads <1% and not 0%, and 0.9999 is cut to 99%, not
        // rounded to 100%.
        for (const Case& c : std::vector<Case>{
                 {20000, 0.0f, L"Level 3 (0%)\nCurrent Exp: 20,000 / Next Level: 30,000"},
                 {20001, 0.0001f, L"Level 3 (<1%)\nCurrent Exp: 20,001 / Next Level: 30,000"},
                 {25000, 0.5f, L"Level 3 (50%)\nCurrent Exp: 25,000 / Next Level: 30,000"},
                 {29999, 0.9999f, L"Level 3 (99%)\nCurrent Exp: 29,999 / Next Level: 30,000"},
             })
        {
            bar->OnExperienceChanged(c.total);
            EXPECT_NEAR(bar->GetFraction(), c.fraction, 1e-6f) << c.total;
            EXPECT_EQ(bar->GetTooltipText(), c.text);
        }
        // Level 100: the next level reads 0 and the bar fills over what is left of 2^32.
        bar->OnExperienceChanged(990000 + 100);
        EXPECT_EQ(bar->GetLevel(), 100u);
        EXPECT_EQ(bar->GetNextThreshold(), 0u);
        // The fraction is about 2.3e-8, so the tolerance has to be as small as 1e-9 or an empty
        // bar would pass as well.
        EXPECT_NEAR(bar->GetFraction(), 100.0 / (4294967296.0 - 990000.0), 1e-9);
        EXPECT_EQ(bar->GetTooltipText(), L"Level 100 (<1%)\nCurrent Exp: 990,100 / Next Level: 0");

        bar->SetNumberLocale("de_DE");
        bar->OnExperienceChanged(25000);
        EXPECT_EQ(bar->GetTooltipText(), L"Level 3 (50%)\nCurrent Exp: 25.000 / Next Level: 30.000");
        const auto* tip = bar->GetAttachedControl(0);
        ASSERT_NE(tip, nullptr) << "the tooltip is the first attached pop-up";
    }

    TEST_F(ExperienceBarTest, FollowsTheWorldsExperienceEvent)
    {
        EnterWorld();
        bar->SetWorld(&world);
        EXPECT_EQ(bar->GetLevel(), 1u) << "read from the local player at once";
        world.ExperienceChangedEvent.Raise(45000);
        EXPECT_EQ(bar->GetLevel(), 5u);
        bar->SetWorld(nullptr);
        // 95,000 would be level 10, so a level still at 5 shows that the event no longer reaches
        // the bar.
        world.ExperienceChangedEvent.Raise(95000);
        EXPECT_EQ(bar->GetLevel(), 5u) << "unsubscribed";
    }
}
