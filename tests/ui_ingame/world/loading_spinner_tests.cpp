// The busy indicator: its size and pivot from the Loading image, and an angle that follows the UI
// root's clock only while it is visible.

#include "control_fixture.h"

#include "ui/ingame/world/loading_spinner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
    using UI::Controls::InGame::LoadingSpinner;

    class LoadingSpinnerTest : public UITest::ControlTest
    {
    protected:
        void SetUp() override
        {
            ControlTest::SetUp();
            // Not square, so a pivot with its axes swapped or left at a corner shows.
            UI::ImageLibrary::Get().AddDefinition(LoadingSpinner::kImage, {L"Art/a.dds", 0, 0, 32, 16});
        }
        LoadingSpinner& Add(float x, float y)
        {
            auto* spinner = new LoadingSpinner();
            Top().children.Append(spinner);
            spinner->SetPosition(x, y);
            return *spinner;
        }
    };

    TEST_F(LoadingSpinnerTest, TakesTheImageSizeAndTurnsItAboutItsCentre)
    {
        LoadingSpinner& spinner = Add(100.0f, 50.0f);
        EXPECT_FLOAT_EQ(spinner.GetWidth(), 32.0f);
        EXPECT_FLOAT_EQ(spinner.GetHeight(), 16.0f);
        UI::Controls::Standard::Picture* picture = spinner.GetPicture();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->GetParent(), &spinner);

        // A quarter turn: 1/6 s at 3 pi per second. The 32 x 16 image then stands 16 x 32 about
        // the spinner's centre (116, 58); turned about a corner it would not.
        RunFrame(1000 / 6);
        const float clock = ui->totalTime;
        EXPECT_NEAR(picture->GetRotation(), clock * 3.0f * std::numbers::pi_v<float>, 1e-4f);
        picture->SetRotation(std::numbers::pi_v<float> * 0.5f);
        BeginDraws();
        ui->DrawTopLevelControl(Top());
        const UITest::Box box = Bounds();
        EndDraws();
        EXPECT_NEAR((box.left + box.right) * 0.5f, 116.0f, 1.0f);
        EXPECT_NEAR((box.top + box.bottom) * 0.5f, 58.0f, 1.0f);
        EXPECT_NEAR(box.Width(), 16.0f, 1.0f);
        EXPECT_NEAR(box.Height(), 32.0f, 1.0f);
    }

    TEST_F(LoadingSpinnerTest, AHiddenSpinnerStandsStillAndJumpsToTheClockWhenShownWhileOthersTurnInStep)
    {
        LoadingSpinner& first = Add(0.0f, 0.0f);
        LoadingSpinner& second = Add(200.0f, 0.0f);
        RunFrame(100);
        EXPECT_FLOAT_EQ(first.GetPicture()->GetRotation(), second.GetPicture()->GetRotation());
        EXPECT_GT(first.GetPicture()->GetRotation(), 0.0f);

        second.SetVisible(false);
        const float stopped = second.GetPicture()->GetRotation();
        RunFrame(250);
        EXPECT_FLOAT_EQ(second.GetPicture()->GetRotation(), stopped);
        EXPECT_NE(first.GetPicture()->GetRotation(), stopped);

        second.SetVisible(true);
        RunFrame(50);
        EXPECT_FLOAT_EQ(second.GetPicture()->GetRotation(), first.GetPicture()->GetRotation());
        EXPECT_NEAR(second.GetPicture()->GetRotation(), ui->totalTime * LoadingSpinner::kRadiansPerSecond, 1e-4f);
    }

    TEST_F(LoadingSpinnerTest, ACloneTurnsItsOwnPicture)
    {
        LoadingSpinner& spinner = Add(0.0f, 0.0f);
        auto* copy = static_cast<LoadingSpinner*>(spinner.Clone());
        Top().children.Append(copy);
        ASSERT_NE(copy->GetPicture(), nullptr);
        EXPECT_NE(copy->GetPicture(), spinner.GetPicture());
        EXPECT_EQ(copy->GetPicture()->GetParent(), copy);
        spinner.SetVisible(false);
        RunFrame(200);
        EXPECT_FLOAT_EQ(spinner.GetPicture()->GetRotation(), 0.0f);
        EXPECT_GT(copy->GetPicture()->GetRotation(), 0.0f);
    }
}
