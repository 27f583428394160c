// The label layout over plain frames: where a crowded label goes, that a cluster keeps its shape
// from frame to frame and follows its anchor, merging of clusters, and labels the layout must
// leave alone.

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ui/controls/standard/frame.h"
#include "ui/ingame/hud/label_layout.h"

namespace
{
    using UI::Controls::Standard::Frame;

    struct LayoutBoard
    {
        // Labels are frames of a size; the key of label i is its frame.
        Frame& Make(float width, float height)
        {
            frames.push_back(std::make_unique<Frame>());
            frames.back()->SetSizeXY(width, height);
            return *frames.back();
        }
        // The label code's step for one label: move it to its wanted place, then Add it.
        void Want(Frame& label, float x, float y)
        {
            label.SetPosition(x, y);
            layout.Add(&label, label);
        }
        static UI::FloatPoint At(const Frame& label) { return label.GetPosition(); }

        UI::LabelLayout layout;
        std::vector<std::unique_ptr<Frame>> frames;
    };

    void ExpectAt(const Frame& label, float x, float y)
    {
        EXPECT_FLOAT_EQ(label.GetPosition().x, x);
        EXPECT_FLOAT_EQ(label.GetPosition().y, y);
    }

    TEST(LabelLayout, AClusterKeepsItsShapeAndFollowsItsAnchor)
    {
        LayoutBoard board;
        Frame& a = board.Make(100, 20);
        Frame& b = board.Make(100, 20);

        // Equal labels wider than tall at one spot: the second goes directly above the first.
        board.Want(a, 300, 200);
        board.Want(b, 300, 200);
        board.layout.Resolve();
        ExpectAt(a, 300, 200);
        ExpectAt(b, 300, 180);

        board.Want(a, 300, 200);
        board.Want(b, 300, 200);
        board.layout.Resolve();
        ExpectAt(a, 300, 200);
        ExpectAt(b, 300, 180);

        board.Want(a, 290, 205);
        board.Want(b, 290, 205);
        board.layout.Resolve();
        ExpectAt(a, 290, 205);
        ExpectAt(b, 290, 185);

        // The anchor goes: the next entry takes over without any label moving on screen.
        board.Want(b, 290, 205);
        board.layout.Remove(&a);
        board.layout.Resolve();
        ExpectAt(b, 290, 185);
        board.Want(b, 290, 205);
        board.layout.Resolve();
        ExpectAt(b, 290, 185);
        ASSERT_EQ(board.layout.GetGroups().size(), 1u);
        EXPECT_FLOAT_EQ(board.layout.GetGroups()[0].originX, 290);
        EXPECT_FLOAT_EQ(board.layout.GetGroups()[0].originY, 205);
        EXPECT_EQ(board.layout.GetGroups()[0].anchorKey, &b);
    }

    TEST(LabelLayout, CrowdedLabelsTakeTheNearestFreeSide)
    {
        struct Case
        {
            const char* name;
            float width, height;
            std::vector<UI::FloatPoint> wants;
            std::vector<UI::FloatPoint> places;
        };
        const std::vector<Case> cases = {
            // Above and below are equally near: above comes first.
            {"three wide at one spot", 100, 20, {{300, 200}, {300, 200}, {300, 200}}, {{300, 200}, {300, 180}, {300, 220}}},
            // Taller than wide: left is nearer than above.
            {"tall labels go left", 20, 100, {{50, 50}, {50, 50}}, {{50, 50}, {30, 50}}},
            {"touching labels stay", 100, 20, {{0, 0}, {100, 0}, {0, 20}}, {{0, 0}, {100, 0}, {0, 20}}},
            {"a slight overlap moves the least", 100, 20, {{0, 0}, {0, 15}}, {{0, 0}, {0, 20}}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            LayoutBoard board;
            std::vector<Frame*> labels;
            for (std::size_t i = 0; i < c.wants.size(); ++i)
            {
                labels.push_back(&board.Make(c.width, c.height));
                board.Want(*labels.back(), c.wants[i].x, c.wants[i].y);
            }
            board.layout.Resolve();
            for (std::size_t i = 0; i < labels.size(); ++i)
                ExpectAt(*labels[i], c.places[i].x, c.places[i].y);
        }
    }

    TEST(LabelLayout, AResolveWithoutAddDropsEveryGroup)
    {
        LayoutBoard board;
        Frame& a = board.Make(100, 20);
        Frame& b = board.Make(100, 20);
        board.Want(a, 300, 200);
        board.Want(b, 300, 200);
        board.layout.Resolve();
        board.layout.Resolve();
        EXPECT_TRUE(board.layout.GetGroups().empty());

        // The next frame starts again from the wanted places, the later label now first.
        board.Want(b, 10, 10);
        board.Want(a, 10, 10);
        board.layout.Resolve();
        ExpectAt(b, 10, 10);
        ExpectAt(a, 10, -10);
    }

    TEST(LabelLayout, LabelsNotAddedAgainAreDropped)
    {
        LayoutBoard board;
        Frame& a = board.Make(100, 20);
        Frame& b = board.Make(100, 20);
        board.Want(a, 0, 0);
        board.Want(b, 0, 0);
        board.layout.Resolve();
        // Only b this frame: the anchor was not seen, so b anchors the group alone.
        board.Want(b, 0, 0);
        board.layout.Resolve();
        ASSERT_EQ(board.layout.GetGroups().size(), 1u);
        ASSERT_EQ(board.layout.GetGroups()[0].entries.size(), 1u);
        EXPECT_EQ(board.layout.GetGroups()[0].anchorKey, &b);
        ExpectAt(b, 0, -20);
        // A pending label removed before its Resolve is never placed.
        Frame& c = board.Make(100, 20);
        board.Want(b, 0, 0);
        board.Want(c, 500, 500);
        board.layout.Remove(&c);
        board.layout.Resolve();
        EXPECT_EQ(board.layout.GetGroups().size(), 1u);
    }

    TEST(LabelLayout, ClustersThatComeTogetherMerge)
    {
        LayoutBoard board;
        Frame& a = board.Make(100, 20);
        Frame& c = board.Make(100, 20);
        board.Want(a, 0, 0);
        board.Want(c, 500, 0);
        board.layout.Resolve();
        EXPECT_EQ(board.layout.GetGroups().size(), 2u);

        // The later cluster drifts onto the earlier one and is put beside it at the nearest side.
        board.Want(a, 0, 0);
        board.Want(c, 50, 10);
        board.layout.Resolve();
        ASSERT_EQ(board.layout.GetGroups().size(), 1u);
        EXPECT_EQ(board.layout.GetGroups()[0].anchorKey, &a);
        ExpectAt(a, 0, 0);
        ExpectAt(c, 50, 20);
    }

    TEST(LabelLayout, AHorizontallyAnchoredLabelMovesOnlyVertically)
    {
        LayoutBoard board;
        Frame& a = board.Make(20, 100);
        Frame& b = board.Make(20, 100);
        Frame& c = board.Make(100, 20);
        board.Want(a, 0, 0);
        // An anchored control keeps the x its anchor gives it.
        for (Frame* anchored : {&b, &c})
        {
            anchored->SetPosition(0, 0);
            anchored->anchorMode = UI::Controls::kAnchorInsideRight;
            board.layout.Add(anchored, *anchored);
        }
        board.layout.Resolve();
        ExpectAt(a, 0, 0);
        // b's place is left of a, which it cannot take; c's is above, which it can.
        const auto& entries = board.layout.GetGroups()[0].entries;
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_FLOAT_EQ(entries[1].x, -20);
        ExpectAt(b, 0, 0);
        ExpectAt(c, 0, -20);
    }

    TEST(LabelLayout, NonFiniteLabelsStayOutOfTheLayout)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        LayoutBoard board;
        Frame& a = board.Make(100, 20);
        Frame& b = board.Make(100, 20);
        Frame& wide = board.Make(100, nan);
        board.Want(a, 0, 0);
        board.Want(b, nan, 0);
        board.Want(wide, 0, 0);
        board.layout.Resolve();
        ASSERT_EQ(board.layout.GetGroups().size(), 1u);
        EXPECT_EQ(board.layout.GetGroups()[0].entries.size(), 1u);
        ExpectAt(a, 0, 0);
        EXPECT_TRUE(std::isnan(b.GetPosition().x));

        // A label of the layout that turns non-finite leaves it without disturbing its group.
        board.Want(a, inf, 0);
        board.layout.Resolve();
        EXPECT_TRUE(board.layout.GetGroups().empty());
    }

    TEST(LabelLayout, ManyClusteredLabelsNeverOverlapAndStayPut)
    {
        LayoutBoard board;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spot(0.0f, 300.0f);
        std::uniform_real_distribution<float> size(40.0f, 160.0f);
        std::vector<std::pair<Frame*, UI::FloatPoint>> labels;
        for (int i = 0; i < 200; ++i)
            labels.push_back({&board.Make(size(random), 18.0f), {spot(random), spot(random)}});

        std::vector<UI::FloatPoint> previous;
        for (int frame = 0; frame < 3; ++frame)
        {
            for (auto& [label, want] : labels)
                board.Want(*label, want.x, want.y);
            board.layout.Resolve();
            for (std::size_t i = 0; i < labels.size(); ++i)
                for (std::size_t j = i + 1; j < labels.size(); ++j)
                {
                    const UI::FloatRect r = labels[i].first->GetRect();
                    const UI::FloatRect s = labels[j].first->GetRect();
                    // Group-local places that touch may overlap by a rounding step on screen.
                    const float slack = 0.001f;
                    const bool apart = r.left + slack >= s.right || s.left + slack >= r.right || r.top + slack >= s.bottom || s.top + slack >= r.bottom;
                    ASSERT_TRUE(apart) << "frame " << frame << ": labels " << i << " and " << j;
                }
            std::vector<UI::FloatPoint> places;
            for (auto& entry : labels)
                places.push_back(entry.first->GetPosition());
            if (frame > 0)
                for (std::size_t i = 0; i < places.size(); ++i)
                {
                    EXPECT_FLOAT_EQ(places[i].x, previous[i].x) << i;
                    EXPECT_FLOAT_EQ(places[i].y, previous[i].y) << i;
                }
            previous = places;
        }
    }
}
