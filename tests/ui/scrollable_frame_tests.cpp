/*
 * Tests a frame that shows scrollbars when its content outgrows it and shifts that content as the
 * bars move. The path is the same in most tests: content is added, Update decides the bars and
 * fills their models, and a bar's ScrollBy then changes the content offset. The expected numbers
 * rest on a 100 x 100 frame and bars 16 thick. Scrolling runs either in pixels, with steps of a
 * fixed distance, or in cells of a uniform layout, with one row to a step.
 */
#include "control_screen.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/scrollable_frame.h"
#include "ui/controls/style_variables.h"

#include <memory>

namespace UI::Controls::Standard
{
    namespace
    {
        // A 100 x 100 frame; bars 16 thick.
        class ScrollableFrameTest : public UITest::ScreenTest
        {
        protected:
            // The images and the increment are set before the frame is made, because a scrollbar
            // reads the increment variable when it is constructed; without the variable its steps
            // would move nothing.
            ScrollableFrameTest()
            {
                DefineScrollbarImages();
                ClearStyleTables();
                AddStyleNumber(L"$defaultScrollIncrement", 1.0f);
                frame = Add(new ScrollableFrame());
                frame->SetSizeXY(100, 100);
            }
            // The style tables are global, so the increment is removed again before another test
            // runs.
            ~ScrollableFrameTest() override { ClearStyleTables(); }
            // Update runs here because the choice of bars and their ranges is made in it; a test
            // that adds content by itself must update the frame before it looks at a bar.
            Frame* Content(float w, float h)
            {
                auto* child = new Frame();
                child->SetSizeXY(w, h);
                frame->children.Append(child);
                frame->Update(0.0f, 0.0f);
                return child;
            }
            bool HorizontalShown() const { return frame->horizontalBar->IsVisible(); }
            bool VerticalShown() const { return frame->verticalBar->IsVisible(); }
            ScrollableFrame* frame = nullptr;
        };
    }

    TEST_F(ScrollableFrameTest, ShowsOnlyTheBarsTheContentNeeds)
    {
        std::unique_ptr<Element> made(ControlFactory::Create(L"ScrollableFrame"));
        ASSERT_NE(dynamic_cast<ScrollableFrame*>(made.get()), nullptr);
        EXPECT_TRUE(made->IsClipping());

        struct Case
        {
            float w, h;
            bool horizontal, vertical;
        };
        // 84 x 150 is the edge case: the vertical bar leaves 100 - 16 = 84 wide, which the content
        // fills exactly, so no horizontal bar is needed.
        const Case cases[] = {
            {100, 100, false, false},
            {150, 50, true, false},
            {150, 90, true, true},   // the horizontal bar leaves 84 high: the vertical one is needed too
            {84, 150, false, true},
            {90, 150, true, true},   // the vertical bar leaves 84: the horizontal one is needed too
        };
        for (const Case& c : cases)
        {
            // The bars are children of the frame as well, so the filter must spare them and remove
            // only the content of the case before.
            frame->children.RemoveIf([this](Element& e) { return &e != frame->horizontalBar && &e != frame->verticalBar; });
            Content(c.w, c.h);
            EXPECT_EQ(HorizontalShown(), c.horizontal) << c.w << " x " << c.h;
            EXPECT_EQ(VerticalShown(), c.vertical) << c.w << " x " << c.h;
            EXPECT_FALSE(frame->IsDirty());
        }
        // Both shown: each bar leaves the other's corner.
        EXPECT_EQ(frame->horizontalBar->GetPosition().y, 84.0f);
        // This relies on the last case, 90 x 150, having shown both bars; each is then 100 - 16 =
        // 84 long.
        EXPECT_EQ(frame->horizontalBar->GetWidth(), 84.0f);
        EXPECT_EQ(frame->verticalBar->GetPosition().x, 84.0f);
        EXPECT_EQ(frame->verticalBar->GetHeight(), 84.0f);
        EXPECT_EQ(frame->children[frame->children.Size() - 1], frame->verticalBar) << "bars drawn on top";
    }

    TEST_F(ScrollableFrameTest, PixelScrollingTakesNinetyPercentPagesAndMovesTheContent)
    {
        Frame* child = Content(150, 50);
        const ScrollModel& h = frame->horizontalBar->model;
        // The range is the overflow, 150 - 100 = 50, not the content's width. With a page of 45
        // the last position is 50 - 45 = 5, and these five steps cover the 50 units, 10 to a step.
        EXPECT_EQ(h.maximum, 50);
        EXPECT_EQ(h.page, 45) << "a page larger than the overflow becomes 90 % of it";
        EXPECT_EQ(h.pageExtent, 45);
        std::vector<std::int32_t> deltas;
        frame->HorizontalScrolled.SubscribeFunctor([&deltas](Scrollbar*, ScrollEventArgs* a) { deltas.push_back(a->delta); });
        frame->horizontalBar->ScrollBy(1);
        EXPECT_EQ(frame->GetContentOffset().x, -10.0f);
        EXPECT_EQ(child->GetScreenPosition().x, -10.0f);
        EXPECT_EQ(frame->horizontalBar->GetScreenPosition().x, 0.0f) << "the bars do not scroll";
        // From position 1 the move stops at 5, so the event reports the distance really moved, 1 -
        // 5 = -4, and not the 100 asked for.
        frame->horizontalBar->ScrollBy(100);
        EXPECT_EQ(h.position, 5);
        EXPECT_EQ(frame->GetContentOffset().x, -50.0f);
        EXPECT_EQ(deltas, (std::vector<std::int32_t>{-1, -4}));

        frame->ScrollToStart();
        EXPECT_EQ(h.position, 0);
        EXPECT_EQ(frame->GetContentOffset().x, -50.0f) << "the content follows at the next offset update";
        // ScrollToStart sets only the bar's position; the offset stays at -50 until it is worked
        // out again here.
        frame->ApplyScrollOffset();
        EXPECT_EQ(frame->GetContentOffset().x, 0.0f);
    }

    TEST_F(ScrollableFrameTest, OffsetOfAViewAsLargeAsItsOverflowIsZero)
    {
        Content(50, 300);
        Scrollbar& v = *frame->verticalBar;
        // Range and page are both 10, which leaves no positions to spread the overflow over, a
        // span of 0 that must not be divided by. The position is written straight into the model,
        // past its clamp, so the zero offset cannot come from a zero position.
        v.SetRange(0, 10);
        v.SetPageSize(10);
        v.model.position = 3;
        frame->ApplyScrollOffset();
        EXPECT_EQ(frame->GetContentOffset().y, 0.0f);
    }

    TEST_F(ScrollableFrameTest, CellScrollingTakesPagesFromTheLastRow)
    {
        frame->uniformLayout.cellWidth = 100;
        frame->uniformLayout.cellHeight = 20;
        frame->activeLayout = &frame->uniformLayout;
        frame->SetScrollCells(0, 10);
        EXPECT_TRUE(frame->IsDirty());
        // Ten rows of 20 fill the 200 units, and the 100-high view holds five of them, hence
        // maximum 10 and page 5. The cells are set first because Content runs the update that
        // turns them into the model.
        Content(50, 200);
        const ScrollModel& v = frame->verticalBar->model;
        EXPECT_EQ(v.maximum, 10);
        EXPECT_EQ(v.page, 5);
        // The last 100 units hold rows 5 to 9; the largest row starting within the limit is 5.
        EXPECT_EQ(v.pageExtent, 4);
        EXPECT_EQ(v.increment, 1);
        frame->verticalBar->ScrollBy(3);
        EXPECT_EQ(frame->GetContentOffset().y, -60.0f);
        // The extent of 4 puts the last position at 10 - 4 = 6, so the offset is 6 x 20 = 120, one
        // row more than the overflow of 100.
        frame->verticalBar->ScrollBy(10);
        EXPECT_EQ(v.position, 6);
        EXPECT_EQ(frame->GetContentOffset().y, -120.0f);
    }

    TEST_F(ScrollableFrameTest, WheelScrollsTheVerticalBar)
    {
        int wheelEvents = 0;
        frame->MouseWheel.SubscribeFunctor([&wheelEvents](Element*, MouseEventArgs*) { ++wheelEvents; });
        frame->Update(0.0f, 0.0f);
        auto nothingToScroll = Mouse(10, 10);
        nothingToScroll.wheelSteps = 1;
        frame->OnMouseWheel(nothingToScroll);
        // With nothing to scroll the event is left unhandled.
        EXPECT_FALSE(nothingToScroll.handled);

        Content(50, 300);
        auto towards = Mouse(10, 10);
        towards.wheelSteps = 2;
        frame->OnMouseWheel(towards);
        EXPECT_TRUE(towards.handled);
        // Two wheel steps times the increment of 1 move the bar by 2; the five steps back below
        // are held at 0.
        EXPECT_EQ(frame->verticalBar->model.position, 2);
        EXPECT_EQ(wheelEvents, 2);
        auto away = Mouse(10, 10);
        away.wheelSteps = -5;
        frame->OnMouseWheel(away);
        EXPECT_EQ(frame->verticalBar->model.position, 0);
    }

    TEST_F(ScrollableFrameTest, AutoSizeMakesADirectionGrowForGood)
    {
        static_cast<Layout::LayoutProperties*>(frame)->SetAutoSize(BoolPair{true, false});
        EXPECT_EQ(frame->horizontalPolicy, kScrollGrow);
        EXPECT_EQ(frame->verticalPolicy, kScrollAsNeeded);
        // Growing is a one-way switch: turning auto-size off does not bring back kScrollAsNeeded,
        // so the frame widens to its content, 150, with no bar.
        frame->SetAutoSize(false, false);
        EXPECT_EQ(frame->horizontalPolicy, kScrollGrow);
        Content(150, 50);
        EXPECT_FALSE(HorizontalShown()) << "a growing direction has no bar";
        EXPECT_EQ(frame->GetWidth(), 150.0f);
    }

    TEST_F(ScrollableFrameTest, CopyScrollsItsOwnContent)
    {
        frame->activeLayout = &frame->uniformLayout;
        Content(150, 50);
        std::unique_ptr<ScrollableFrame> copy(static_cast<ScrollableFrame*>(frame->Clone()));
        ASSERT_NE(copy->horizontalBar, nullptr);
        EXPECT_NE(copy->horizontalBar, frame->horizontalBar);
        // activeLayout points at a member of the same frame. A plain copy of the pointer would
        // leave the clone using the source's layout, so it must point at the clone's own.
        EXPECT_EQ(copy->activeLayout, &copy->uniformLayout);
        copy->SetSizeXY(100, 100);
        copy->Update(0.0f, 0.0f);
        // Two steps of 10 units move the copy's content, and the source's offset must stay at 0.
        copy->horizontalBar->ScrollBy(2);
        EXPECT_EQ(copy->GetContentOffset().x, -20.0f);
        EXPECT_EQ(frame->GetContentOffset().x, 0.0f);
    }
}
