/*
 * Tests the arithmetic behind a scrollbar without any control or screen. The model holds a range,
 * a page size, the extent of the last page and an increment, and keeps the position between the
 * minimum and the maximum less that extent. Moves return the old position minus the new one, so
 * scrolling forward gives a negative number.
 */
#include "ui/controls/standard/scroll_model.h"

#include <gtest/gtest.h>

#include <climits>

namespace UI::Controls::Standard
{
    namespace
    {
        // An extent of 0 makes the last page as long as the page itself: range 0..100 with page 10
        // ends at 90.
        ScrollModel Model(std::int32_t minimum, std::int32_t maximum, std::int32_t page, std::int32_t extent = 0)
        {
            ScrollModel m;
            m.SetRange(minimum, maximum);
            m.SetPageSize(page, extent);
            return m;
        }
    }

    TEST(ScrollModel, ClampKeepsThePositionInsideTheLastPage)
    {
        ScrollModel fresh;
        EXPECT_TRUE(fresh.EverythingFits()) << "range 0..1, page 1";
        fresh.increment = 1;
        EXPECT_EQ(fresh.ScrollBy(3), 0);
        EXPECT_EQ(fresh.position, 0);

        struct Case
        {
            std::int32_t minimum, maximum, page, extent, requested, expected;
        };
        // The highest position is maximum less extent, so an extent of 4 allows 100 - 4 = 96 where
        // a full page of 10 allows 90.
        const Case cases[] = {
            {0, 100, 10, 10, 95, 90},
            {0, 100, 10, 10, -5, 0},
            {0, 100, 10, 10, 42, 42},
            {0, 100, 10, 4, 97, 96},    // the last page holds only the extent
            {0, 10, 10, 10, 5, 0},      // everything fits
            {20, 100, 10, 10, 5, 20},
            {0, INT32_MAX, 10, 10, INT32_MAX, INT32_MAX - 10},  // no overflow near the top
        };
        for (const Case& c : cases)
        {
            ScrollModel m = Model(c.minimum, c.maximum, c.page, c.extent);
            m.SetPosition(c.requested);
            EXPECT_EQ(m.position, c.expected) << c.minimum << ".." << c.maximum << " page " << c.page << " at " << c.requested;
        }
    }

    TEST(ScrollModel, ScrollByReportsOldMinusNew)
    {
        ScrollModel m = Model(0, 100, 8);
        m.increment = 1;
        EXPECT_EQ(m.ScrollBy(5), -5);
        EXPECT_EQ(m.position, 5);
        EXPECT_EQ(m.ScrollBy(1 - m.page), 5) << "a page minus one up, stopped at the start";
        // The product of increment and steps is far beyond 32 bits, yet the move must end at the
        // last position, 100 - 8 = 92.
        m.increment = INT32_MAX;
        EXPECT_EQ(m.ScrollBy(INT32_MAX), -92);
        EXPECT_EQ(m.position, 92);
    }

    TEST(ScrollModel, ScrollIntoViewMovesOnlyWhatIsNeeded)
    {
        ScrollModel m = Model(0, 100, 10);
        m.SetPosition(95);
        ASSERT_EQ(m.position, 90);
        EXPECT_EQ(m.ScrollIntoView(100), 0) << "100 counts as 99, visible from 90";
        EXPECT_EQ(m.ScrollIntoView(5), 85);
        EXPECT_EQ(m.position, 5);
        // Row 30 is below the view, so the position becomes 30 - 10 + 1 = 21, and 5 - 21 = -16 is
        // returned.
        EXPECT_EQ(m.ScrollIntoView(30), -16) << "30 becomes the last visible row";
        EXPECT_EQ(m.position, 21);
        EXPECT_EQ(m.ScrollIntoView(-1), -69) << "a negative index means the last";
        EXPECT_EQ(m.position, 90);
    }
}
