// The quest banner (the in-game UI's centre message) and the tutorial hint, as the in-game UI
// builds them, on the UI clock.
#include <gtest/gtest.h>

#include "in_game_ui_fixture.h"
#include "platform/input/window_messages.h"
#include "ui/ingame/world/quest_message.h"
#include "ui/ingame/world/tutorial_tooltip.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/controls/style_variables.h"

namespace
{
    using UI::Controls::InGame::QuestMessage;
    using UI::Controls::InGame::TutorialTooltip;

    constexpr const wchar_t* kAdvance = L"Audio/Sound Effects/Misc/Quest_State_Advance.ogg";

    struct BannerTest : InGameUiTest
    {
        // The sample art: the hint's pieces 480 wide (24, 16 and 24 high), the half banner 600 x 116.
        // A large size with room to shrink.
        BannerTest()
        {
            // The screen's styles again with the large size at 28 in place of the suites' 20.
            UI::Controls::ClearStyleTables();
            UI::Controls::AddStyleNumber(L"$globalFontSizeLarge", 28.0f);
            UI::Controls::AddStyleString(L"$fontName", L"DejaVu Sans");
            UI::Controls::AddStyleNumber(L"$globalFontSizeNormal", 16.0f);
            UI::Controls::AddStyleColour(L"$globalTextColour", 0xFFE0E0E0u);
            UI::Controls::Container layout;
            layout.LoadLayout(L"Metadata/UI/InGameState/InGameState.ui");
        }
        void Attach()
        {
            ui_ = Make();
            EnterWorld();
            ui_->SetSession(session.get(), &world, nullptr);
        }
        QuestMessage& Banner() { return *ui_->GetQuestMessage(); }
        TutorialTooltip& Hint() { return *ui_->GetTutorialTooltip(); }
        // Seconds on the UI clock.
        void Run(float seconds) { ui->Update(static_cast<std::uint32_t>(seconds * 1000.0f + 0.5f)); }
    };

    TEST_F(BannerTest, TheLastAnnouncementOfADelayShowsHeldFiveSecondsThenFadesToAFaintTraceAndClears)
    {
        Attach();
        QuestMessage& banner = Banner();
        EXPECT_EQ(banner.GetSize(), (UI::FloatSize{1200.0f, 116.0f})) << "the half banner and its mirror";
        EXPECT_FLOAT_EQ(banner.GetPosition().y, 1200.0f - 58.0f) << "centred on three quarters of the height";
        EXPECT_FLOAT_EQ(banner.GetPosition().x, (2560.0f - 1200.0f) / 2.0f);
        EXPECT_EQ(banner.GetFade(), 1.0f) << "nothing drawn until something is announced";

        banner.Queue(L"First step", kAdvance, 2000.0f);
        ui->Update(0);
        Run(1.0f);
        banner.Queue(L"Second step", kAdvance, 2000.0f);
        ui->Update(0);
        Run(1.99f);
        EXPECT_TRUE(banner.GetLabel().GetText().empty());
        EXPECT_TRUE(sounds.empty());
        Run(0.02f);
        EXPECT_EQ(banner.GetLabel().GetText(), L"Second step") << "the newer one replaced the waiting one";
        EXPECT_EQ(sounds, (std::vector<std::wstring>{kAdvance}));
        EXPECT_EQ(banner.GetLabel().GetForegroundColour(), 0xFFFFC784u);
        EXPECT_FLOAT_EQ(banner.GetLabel().GetPosition().y, 58.0f - banner.GetLabel().GetHeight() / 2.0f);
        EXPECT_EQ(banner.GetFade(), 0.0f);

        // Held 5 seconds, then faded over 3 down to 0.04, then cleared.
        struct Step
        {
            float after;
            float opacity;
        };
        // (The banner showed 0.01 s into its frame.)
        for (const Step& step : {Step{4.98f, 1.0f}, Step{1.51f, 1.0f - 1.49f / 3.0f * 0.96f}, Step{1.49f, 1.0f - 2.98f / 3.0f * 0.96f}})
        {
            Run(step.after);
            EXPECT_NEAR(banner.GetOpacity(), step.opacity, 1e-3f);
            EXPECT_EQ(banner.GetLabel().GetText(), L"Second step");
        }
        Run(0.03f);
        EXPECT_TRUE(banner.GetLabel().GetText().empty());
        EXPECT_EQ(banner.GetFade(), 1.0f);
        EXPECT_EQ(sounds.size(), 1u);
    }

    TEST_F(BannerTest, AnAnnouncementQueuedWhileOneFadesStartsAtItsOwnTime)
    {
        Attach();
        QuestMessage& banner = Banner();
        banner.Queue(L"Old", L"", 0.0f);
        ui->Update(0);
        Run(6.0f);
        ASSERT_GT(banner.GetFade(), 0.0f);
        banner.Queue(L"New", L"", 4000.0f);
        ui->Update(0);
        Run(3.0f);
        EXPECT_EQ(banner.GetLabel().GetText(), L"Old") << "not cleared while the next waits";
        EXPECT_EQ(banner.GetWaitingText(), L"New");
        Run(1.01f);
        EXPECT_EQ(banner.GetLabel().GetText(), L"New");
        EXPECT_EQ(banner.GetFade(), 0.0f);
        EXPECT_EQ(banner.GetOpacity(), 1.0f);
        EXPECT_TRUE(sounds.empty()) << "no sound given, none played";
        // An empty text clears at once.
        banner.Queue(L"", L"", 0.0f);
        EXPECT_TRUE(banner.GetLabel().GetText().empty());
        EXPECT_EQ(banner.GetFade(), 1.0f);
    }

    TEST_F(BannerTest, LongTextsShrinkToFitButNotBelowTwenty)
    {
        Attach();
        QuestMessage& banner = Banner();
        const auto large = static_cast<std::uint16_t>(UI::Controls::InGame::StyleNumber(L"$globalFontSizeLarge"));
        ASSERT_GT(large, 20);
        struct Case
        {
            std::wstring text;
            bool fits;
        };
        // The fewest W that the large size shows wider than 930.
        UI::FontDescriptor font = UI::Controls::InGame::StyleFont(L"$buttonFontName", L"$globalFontSizeLarge");
        std::wstring justTooWide = L"W";
        while (font.MeasureText(0, justTooWide, 0.0f).width <= 930.0f)
            justTooWide += L'W';
        for (const Case& c : {Case{L"Short", true}, Case{justTooWide, true}, Case{std::wstring(400, L'W'), false}})
        {
            banner.Queue(c.text, L"", 0.0f);
            ui->Update(1);
            const auto& label = banner.GetLabel();
            ASSERT_EQ(label.GetText(), c.text);
            const std::uint16_t size = label.GetFont().GetSize();
            if (c.text == L"Short")
                EXPECT_EQ(size, large) << "a short text keeps the large size";
            else if (c.fits)
            {
                EXPECT_LT(size, large);
                EXPECT_GE(size, 20);
                EXPECT_LE(label.GetWidth(), 930.0f);
            }
            else
            {
                EXPECT_EQ(size, 20);
                EXPECT_GT(label.GetWidth(), 930.0f) << "shown wider rather than smaller";
            }
        }
    }

    // ---- the tutorial hint

    TEST_F(BannerTest, AHintFromTheWorldWrapsDownwardsAboveTheHudAndAClickHidesIt)
    {
        Attach();
        TutorialTooltip& hint = Hint();
        EXPECT_FALSE(hint.IsVisible());
        world.ShowTutorialTextEvent.Raise(L"Press the left button to walk.");
        ui->Update(0);
        ASSERT_TRUE(hint.IsVisible());
        EXPECT_EQ(hint.GetLabel().GetText(), L"Press the left button to walk.");
        const float shortHeight = hint.GetHeight();
        EXPECT_EQ(hint.GetWidth(), 480.0f) << "the pictures' width, whatever the text";
        EXPECT_FLOAT_EQ(hint.GetPosition().y, 1379.0f - shortHeight) << "its bottom on the HUD's top row";
        EXPECT_FLOAT_EQ(hint.GetPosition().x, (2560.0f - 480.0f) / 2.0f);

        // A long hint wraps inside the middle's padding; only the middle grows.
        std::wstring longText;
        for (int i = 0; i < 30; ++i)
            longText += L"Walk to the harbour master. ";
        hint.Show(longText);
        ui->Update(0);
        EXPECT_GT(hint.GetLabel().GetLines().size(), 1u);
        EXPECT_LE(hint.GetLabel().GetWidth(), 460.0f);
        EXPECT_FLOAT_EQ(hint.GetMiddle().GetHeight(), hint.GetLabel().GetHeight() + 20.0f);
        EXPECT_EQ(hint.GetTop().GetSize(), (UI::FloatSize{480.0f, 24.0f}));
        EXPECT_EQ(hint.GetBottom().GetSize(), (UI::FloatSize{480.0f, 24.0f}));
        EXPECT_FLOAT_EQ(hint.GetHeight(), 24.0f + hint.GetMiddle().GetHeight() + 24.0f);
        EXPECT_FLOAT_EQ(hint.GetBottom().GetPosition().y, 24.0f + hint.GetMiddle().GetHeight());
        EXPECT_FLOAT_EQ(hint.GetPosition().y, 1379.0f - hint.GetHeight()) << "grows upwards from the HUD, its text downwards";

        // An empty hint is the box with the middle as tall as its padding.
        hint.Show(L"");
        ui->Update(0);
        EXPECT_TRUE(hint.IsVisible());
        EXPECT_FLOAT_EQ(hint.GetMiddle().GetHeight(), 20.0f);

        // A click anywhere on it hides it at once.
        hint.Show(L"Click me");
        ui->Update(0);
        const UI::FloatRect r = hint.GetScreenRect();
        const auto at = Platform::MakePointParam(static_cast<std::int32_t>(r.left + 5), static_cast<std::int32_t>(r.bottom - 5));
        ui->HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0, at);
        ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonDown, 1, at);
        ui->HandleWindowMessage(nullptr, Platform::Message::kLeftButtonUp, 0, at);
        EXPECT_FALSE(hint.IsVisible());
    }

    TEST_F(BannerTest, AHintStaysTenSecondsFromItsOwnShowing)
    {
        Attach();
        TutorialTooltip& hint = Hint();
        hint.Show(L"First");
        Run(9.0f);
        ASSERT_TRUE(hint.IsVisible());
        hint.Show(L"Second");
        Run(9.9f);
        EXPECT_TRUE(hint.IsVisible()) << "the second hint's ten seconds, not the first's";
        EXPECT_EQ(hint.GetLabel().GetText(), L"Second");
        Run(0.2f);
        EXPECT_FALSE(hint.IsVisible());

        // Detached, the world's hints reach nobody.
        ui_->SetSession(nullptr, nullptr, nullptr);
        world.ShowTutorialTextEvent.Raise(L"Lost");
        EXPECT_FALSE(hint.IsVisible());
    }
}
