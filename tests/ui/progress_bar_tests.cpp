/*
 * Checks the progress bar through its public results: the fill rectangle, the label's text and the
 * label's place. The fixture gives a bar of 200 x 30 with a 40 x 10 label, and the expected
 * numbers follow from those sizes. A bar built directly has no label, so tests of text or display
 * mode start from the fixture's cloned bar.
 */
#include "control_screen.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/progress_bar.h"

#include <memory>

namespace UI::Controls::Standard
{
    namespace
    {
        class ProgressBarTest : public UITest::ScreenTest
        {
        protected:
            // A bar as a layout makes it: a definition with a label child, then its copy.
            ProgressBar* WithLabel()
            {
                // The definition lives on the stack and ends with this call; the clone is a
                // separate object, so the returned bar does not depend on it. The label must be
                // named and appended before Clone, since the copy is made from the children
                // present then.
                ProgressBar definition;
                auto* label = new Label();
                label->SetName(L"percentageLabel");
                label->SetAutoSize(false, false);
                label->SetSizeXY(40, 10);
                definition.children.Append(label);
                auto* bar = Add(static_cast<ProgressBar*>(definition.Clone()));
                bar->SetSizeXY(200, 30);
                return bar;
            }
        };
    }

    TEST_F(ProgressBarTest, PercentageFillsTheBarAndWritesItsText)
    {
        std::unique_ptr<Element> made(ControlFactory::Create(L"ProgressBar"));
        auto* fromFactory = dynamic_cast<ProgressBar*>(made.get());
        ASSERT_NE(fromFactory, nullptr);
        EXPECT_EQ(fromFactory->GetBackgroundColour(), 0xFFFF0000u);
        EXPECT_EQ(fromFactory->GetPercentageLabel(), nullptr) << "a bar made directly has no label";

        ProgressBar* bar = WithLabel();
        ASSERT_NE(bar->GetPercentageLabel(), nullptr);
        struct Case
        {
            float value;
            const wchar_t* text;
            float right;
        };
        // The fill is clamped to the bar but the text is not: 1.5 fills all 200 units and still
        // reads 150%, and -0.2 fills nothing and reads -20%.
        const Case cases[] = {
            {0.5f, L"50%", 100.0f},
            {1.0f / 3.0f, L"33.3333%", 200.0f / 3.0f},
            {1.5f, L"150%", 200.0f},
            {-0.2f, L"-20%", 0.0f},
        };
        for (const Case& c : cases)
        {
            static_cast<Percentage*>(bar)->SetPercentage(c.value);
            EXPECT_EQ(bar->GetPercentageLabel()->GetText(), c.text);
            EXPECT_FLOAT_EQ(bar->GetBarRect().right, c.right) << c.text;
            EXPECT_EQ(bar->GetBarRect().bottom, 30.0f);
        }
    }

    TEST_F(ProgressBarTest, PercentageBeforeASizeFillsOnTheNextSizeChange)
    {
        auto* bar = Add(new ProgressBar());
        bar->SetPercentage(0.25f);
        // The percentage is kept even though there is no width to fill yet; once the width is 80,
        // the fill becomes 0.25 x 80 = 20.
        EXPECT_EQ(bar->GetBarRect().right, 0.0f);
        int resized = 0;
        bar->SizeChanged.SubscribeFunctor([&resized](Element*) { ++resized; });
        bar->SetSizeXY(80, 10);
        EXPECT_EQ(bar->GetBarRect(), (FloatRect{0, 0, 20, 10}));
        EXPECT_EQ(resized, 1);
    }

    TEST_F(ProgressBarTest, DisplayModePlacesTheLabelBesideAnEnd)
    {
        ProgressBar* bar = WithLabel();
        Label* label = bar->GetPercentageLabel();
        PercentageDisplay* display = bar->GetPercentageDisplayProperties();
        display->SetPercentageDisplayMode(ProgressBar::kDisplayLeft);
        EXPECT_TRUE(label->IsVisible());
        // One unit separates label and bar: 0 - 40 - 1 = -41 on the left and 200 + 1 = 201 on the
        // right. Vertically the label is centred, (30 - 10) / 2 = 10.
        EXPECT_EQ(label->GetPosition(), (FloatPoint{-41.0f, 10.0f}));
        display->SetPercentageDisplayMode(ProgressBar::kDisplayRight);
        EXPECT_EQ(label->GetPosition(), (FloatPoint{201.0f, 10.0f}));
        display->SetPercentageDisplayMode(ProgressBar::kDisplayNone);
        EXPECT_FALSE(label->IsVisible());
        // The label is hidden by the mode set before, and an unlisted value leaves it so, though
        // the value itself is stored and read back.
        display->SetPercentageDisplayMode(7);
        EXPECT_FALSE(label->IsVisible()) << "other values change nothing more";
        EXPECT_EQ(display->GetPercentageDisplayMode(), 7);
    }
}
