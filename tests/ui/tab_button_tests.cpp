/*
 * Tests a tab button and the drop-down list of tab names. The button tests set its colour or its
 * label's size and read back what follows from them: text colour, outline, brightness and width.
 * The list test is one long sequence on a single list, filling it, choosing an entry by mouse,
 * then removing and moving entries, with the selection checked along the way. Its steps depend on
 * each other, so a change to an early one shifts the indices expected later.
 */
#include "control_fixture.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/tab_button.h"

#include <memory>
#include <string>

namespace UI::Controls::Standard
{
    namespace
    {
        class TabButtonTest : public UITest::ControlTest
        {
        protected:
            void SetUp() override
            {
                UITest::ControlTest::SetUp();
                // Each style colour has a value of its own, so a colour read back from a control
                // also tells which variable it came from.
                AddStyleString(L"$fontName", L"DejaVu Sans");
                AddStyleNumber(L"$globalFontSizeNormal", 14.0f);
                AddStyleColour(L"$tabNameColourLight", 0xFFFFFFF0u);
                AddStyleColour(L"$tabNameColourDark", 0xFF101010u);
                AddStyleColour(L"$tabNameOutlineColourDark", 0xFF202020u);
                AddStyleColour(L"$selectedInputTextColour", 0xFFFFFF00u);
                AddStyleColour(L"$inputTextColour", 0xFFC0C0C0u);
                for (const wchar_t* name : {L"Art/2DArt/UIImages/ScrollbarTrack", L"Art/2DArt/UIImages/ScrollbarUp", L"Art/2DArt/UIImages/ScrollbarDown"})
                    ImageLibrary::Get().AddDefinition(name, {L"Art/b.dds", 0, 0, 16, 16});
            }
            std::shared_ptr<Image> Find(const wchar_t* name) { return ImageLibrary::Get().Find(name); }
        };
    }

    TEST_F(TabButtonTest, TextColoursFollowTheTabColoursLightness)
    {
        auto* tab = new TabButton(Find(L"cap4x20"), Find(L"mid10x20"), Find(L"cap4x20"));
        Top().children.Append(tab);
        EXPECT_EQ(tab->GetHeight(), 20.0f);
        struct Case
        {
            std::uint32_t colour;
            std::uint32_t text;
        };
        // White and mid grey count as light and take the dark text; black takes the light one.
        // Pure blue has a full channel and still counts as dark, so the choice does not follow the
        // strongest channel alone.
        for (const Case c : {Case{0xFFFFFFFFu, 0xFF101010u}, Case{0xFF000000u, 0xFFFFFFF0u}, Case{0xFF808080u, 0xFF101010u}, Case{0xFF0000FFu, 0xFFFFFFF0u}})
        {
            tab->colour = c.colour;
            // Setting the colour field changes nothing on the label by itself; ApplyColours
            // carries it over, and its argument says whether the tab is selected.
            tab->ApplyColours(false);
            EXPECT_EQ(tab->GetLabel().GetForegroundColour(), c.text) << std::hex << c.colour;
        }
        EXPECT_NEAR(TabButton::Lightness(0xFF808080u), 0.502f, 0.001f) << "grey 128 is just above one half";
        tab->colour = 0xFFFFFFFFu;
        tab->ApplyColours(false);
        EXPECT_EQ(tab->GetLabel().GetOwnFormat().GetDefaultStyle().outline, 0xFF202020u);
        // The inactive brightness counts only while the tab is not selected. Applying with true
        // gives 1.0 whatever the field holds, and marks the tab as selected.
        tab->inactiveBrightness = 0.6f;
        tab->ApplyColours(false);
        EXPECT_EQ(tab->GetBrightness(), 0.6f);
        tab->ApplyColours(true);
        EXPECT_EQ(tab->GetBrightness(), 1.0f);
        EXPECT_TRUE(tab->IsSelected());
    }

    TEST_F(TabButtonTest, WidthIsTheLabelsPlusFiftyAtLeastTheImages)
    {
        auto* tab = new TabButton(Find(L"cap4x20"), Find(L"mid10x20"), Find(L"cap4x20"));
        Top().children.Append(tab);
        AdvancedLabel& label = tab->GetLabel();
        // With auto-sizing off the label keeps the size given next, so the expected widths do not
        // depend on how the font measures its text.
        label.SetAutoSize(false, false);
        label.SetSizeXY(70, 10);
        EXPECT_EQ(tab->GetWidth(), 120.0f);
        EXPECT_EQ(label.GetPosition().y, 20.0f * 0.55f - 5.0f);

        auto* wide = new TabButton(Find(L"img32x16"), Find(L"img32x16"), Find(L"img32x16"));
        Top().children.Append(wide);
        wide->GetLabel().SetAutoSize(false, false);
        wide->GetLabel().SetSizeXY(30, 10);
        // The label asks for 30 + 50 = 80, but three images of 32 need 96, and the larger figure
        // wins.
        EXPECT_EQ(wide->GetWidth(), 96.0f) << "the three images together are wider";
    }

    TEST_F(TabButtonTest, ListWidensForItsScrollbarAndChoosesWithTheLeftButton)
    {
        auto* list = new TabList();
        Top().children.Append(list);
        list->SetMaxHeight(100);
        for (int i = 0; i < 10; ++i)
            list->AddItem(L"Tab " + std::to_wstring(i));
        ASSERT_GT(list->GetLayout().GetHeight(), 100.0f);
        EXPECT_EQ(list->GetHeight(), 100.0f);
        // The bar is added beside the entries instead of covering part of them, so the list grows
        // wider once its content passes the maximum height.
        EXPECT_EQ(list->GetWidth(), list->GetLayout().GetWidth() + list->verticalBar->GetWidth());
        EXPECT_GT(list->verticalBar->GetWidth(), 0.0f);

        std::vector<std::int32_t> chosen;
        list->ItemChosen.SubscribeFunctor([&chosen](std::int32_t i) { chosen.push_back(i); });
        const Label* third = list->GetLabels()[2];
        MouseEventArgs right;
        right.button = 2;
        right.localX = 40.0f;
        // Two units below the third entry's top falls inside that entry. The left press copies
        // this position, so the mouse button is the only difference between the two presses.
        right.localY = third->GetPosition().y + 2.0f;
        list->OnMouseDown(right);
        EXPECT_TRUE(list->IsVisible()) << "a right press neither chooses nor closes";
        MouseEventArgs left = right;
        left.button = 1;
        list->OnMouseDown(left);
        EXPECT_EQ(chosen, std::vector<std::int32_t>{2});
        EXPECT_EQ(list->GetSelected(), 2);
        EXPECT_FALSE(list->IsVisible());
        EXPECT_EQ(list->GetLabels()[2]->GetForegroundColour(), 0xFFFFFF00u) << "the selected entry stays lit";

        list->RemoveItem(2);
        EXPECT_EQ(list->GetSelected(), 0) << "removing the selected entry selects entry 0";
        EXPECT_EQ(list->GetLabels().size(), 9u);
        // Entry 0 is the selected one, so the selection travels with it to place 3. The label
        // array and the layout's children must be reordered together, or a press would pick a
        // different entry from the one drawn.
        list->MoveItem(0, 3);
        EXPECT_EQ(list->GetSelected(), 3);
        EXPECT_EQ(list->GetLayout().children[3], list->GetLabels()[3]);
        list->RemoveAllItems();
        EXPECT_EQ(list->GetSelected(), -1);
        // A plain copy of the list must not point into this list for its cells.
        std::unique_ptr<Element> copy(list->Clone());
        EXPECT_EQ(static_cast<ScrollableFrame*>(copy.get())->activeLayout, nullptr);
        list->AddItem(L"Only");
        list->SetSelected(0);
        // Removing the selected entry normally falls back to entry 0, but here none is left, so
        // the selection has to become -1.
        list->RemoveItem(0);
        EXPECT_EQ(list->GetSelected(), -1);
    }
}
