#include "renderer/scene_grid.h"
#include "tests/fixtures/allocations/allocation_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace Renderer;

namespace
{
    // Keeps the visible set the calls describe and fails on a call that does not change it.
    struct Recorder : SceneGridListener
    {
        std::set<SceneGridEntry*> visible;
        int shown = 0, hidden = 0;
        void OnItemVisible(SceneGridView&, SceneGridEntry& e) override
        {
            EXPECT_TRUE(visible.insert(&e).second) << "shown twice";
            ++shown;
        }
        void OnItemHidden(SceneGridView&, SceneGridEntry& e) override
        {
            EXPECT_EQ(visible.erase(&e), 1u) << "hidden while not shown";
            ++hidden;
        }
    };

    // A view that sees every node.
    struct AllView final : SceneGridView
    {
        using SceneGridView::SceneGridView;
        int Test(const BoundingBox&, std::uint8_t&) const override { return 1; }
    };

    struct Entry : SceneGridEntry
    {
        Entry(float x0, float y0, float z0, float x1, float y1, float z1) { bounds = {x0, y0, z0, x1, y1, z1}; }
    };

    std::size_t CountIn(const SceneGrid& grid, std::size_t leaf, const SceneGridEntry& e)
    {
        const auto& cell = grid.Cell(leaf);
        return std::size_t(std::count(cell.begin(), cell.end(), &e));
    }
}

TEST(Frustum, RejectsBehindNearPlaneRemembersThePlaneAndNeverCallsAnEnclosingBoxInside)
{
    const Matrix4 vp = Multiply(LookAtLH({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), PerspectiveFovLH(0.785398f, 1.0f, 1.0f, 100.0f));
    Frustum f;
    Frustum::FromMatrix(vp, f);
    // Starting with the far plane, which does not reject it: the first rejecting plane in order
    // (the right one, whose half-space ends at the eye) becomes the hint.
    std::uint8_t hint = 4;
    const BoundingBox behind{-1, -10, -1, 1, -5, 1};
    EXPECT_EQ(f.TestBox(behind, hint), 0);
    EXPECT_EQ(hint, 0);
    std::uint8_t again = hint;
    EXPECT_EQ(f.TestBox(behind, again), 0);
    EXPECT_EQ(again, 0);
    std::uint8_t h = 0;
    EXPECT_EQ(f.TestBox({-1000, -1000, -1000, 1000, 1000, 1000}, h), 2);
    EXPECT_EQ(f.TestBox({-0.5f, 10, -0.5f, 0.5f, 11, 0.5f}, h), 1);
    BoundingBox merged = BoundingBox::Empty();
    merged.Merge(behind);
    EXPECT_EQ(merged.minY, -10.0f);
    EXPECT_EQ(merged.maxY, -5.0f);

    Frustum degenerate;
    Matrix4 collapsed{};
    collapsed[15] = 1.0f;
    Frustum::FromMatrix(collapsed, degenerate);
    EXPECT_FALSE(degenerate.IsFinite());
    EXPECT_EQ(degenerate.TestBox({-1000, -1000, -1000, 1000, 1000, 1000}, h), 0) << "non-finite planes hide everything";
}

TEST(SceneGrid, SizesFilesAndRemovesAtTheEdges)
{
    SceneGrid grid(10.0f, 0.0f, 0.0f, 40.0f, 30.0f);
    EXPECT_EQ(grid.CellsPerSide(), 8) << "a larger extent of exactly 4 cells";
    EXPECT_EQ(grid.RootSize(), 80.0f);

    Recorder listener;
    AllView view(grid, &listener);
    Entry far(75, 5, 0, 200, 8, 1);
    Entry below(-50, -40, 0, -20, -10, 1);
    far.Insert(grid);
    below.Insert(grid);
    grid.UpdateView(view);
    EXPECT_EQ(CountIn(grid, grid.LeafNode(7, 0), far), 2u) << "x 7 and x 8 are both the last column";
    EXPECT_EQ(view.Visible().at(&far), 2);
    EXPECT_EQ(CountIn(grid, grid.LeafNode(0, 0), below), 1u) << "wholly below the origin: cell 0";
    EXPECT_EQ(listener.shown, 2);

    // A move that keeps range and z extent does nothing.
    const CellRange before = far.range;
    far.bounds.maxX = 300.0f;
    far.UpdateCells();
    EXPECT_EQ(far.range, before);
    EXPECT_EQ(CountIn(grid, grid.LeafNode(7, 0), far), 2u);
    EXPECT_EQ(listener.shown, 2);
    EXPECT_EQ(listener.hidden, 0);

    far.Remove();
    EXPECT_EQ(CountIn(grid, grid.LeafNode(7, 0), far), 0u) << "removed twice over the same range";
    EXPECT_EQ(listener.hidden, 1);
    EXPECT_FALSE(listener.visible.count(&far));
}

// Entries gathering in cells where they never stood together (raiders closing in on the player):
// a cell's list grows into blocks the other cells gave back, so the grid asks the heap for nothing
// once its entries are filed, and each cell still lists exactly what stands in it.
TEST(SceneGrid, EntriesGatheringInOneCellTakeRoomTheOtherCellsGaveBack)
{
    SceneGrid grid(10.0f, 0.0f, 0.0f, 80.0f, 80.0f);
    std::vector<std::unique_ptr<Entry>> entries;
    const auto at = [](int cell) { return std::pair{float(cell % 8) * 10.0f + 2.0f, float(cell / 8) * 10.0f + 2.0f}; };
    const auto moveTo = [](Entry& e, std::pair<float, float> to) {
        e.bounds = {to.first, to.second, 0.0f, to.first + 1.0f, to.second + 1.0f, 1.0f};
        e.UpdateCells();
    };
    for (int i = 0; i < 64; ++i)
    {
        const auto [x, y] = at(i);
        entries.push_back(std::make_unique<Entry>(x, y, 0.0f, x + 1.0f, y + 1.0f, 1.0f));
        entries.back()->Insert(grid);
    }
    std::uint64_t allocations = 0;
    for (const int gathering : {0, 9, 63, 36})
    {
        allocations += TestAllocations::CountAllocations([&] {
            for (auto& e : entries)
                moveTo(*e, at(gathering));
        });
        const auto [x, y] = at(gathering);
        const std::size_t leaf = grid.LeafNode(std::uint32_t(x / 10.0f), std::uint32_t(y / 10.0f));
        ASSERT_EQ(grid.Cell(leaf).size(), entries.size()) << "gathered in cell " << gathering;
        for (const auto& e : entries)
            EXPECT_EQ(CountIn(grid, leaf, *e), 1u);
        allocations += TestAllocations::CountAllocations([&] {
            for (int i = 0; i < 64; ++i)
                moveTo(*entries[std::size_t(i)], at(i));
        });
        for (int i = 0; i < 64; ++i)
        {
            const auto [ex, ey] = at(i);
            const std::size_t own = grid.LeafNode(std::uint32_t(ex / 10.0f), std::uint32_t(ey / 10.0f));
            ASSERT_EQ(grid.Cell(own).size(), 1u) << "cell " << i;
            EXPECT_EQ(grid.Cell(own)[0], entries[std::size_t(i)].get());
        }
    }
    if (TestAllocations::CanCountAllocations())
    {
        // Grown at each gathering, a fresh cell's list took seven.
        EXPECT_EQ(allocations, 0u);
    }
}

TEST(SceneGrid, ViewsSeeNothingBeforeTheirFirstUpdateAndHideAllWhenDestroyed)
{
    SceneGrid grid(10.0f, 0.0f, 0.0f, 100.0f, 100.0f);
    Entry a(1, 1, 0, 2, 2, 1), b(50, 50, 0, 70, 52, 3);
    a.Insert(grid);
    b.Insert(grid);
    Recorder listener;
    auto view = std::make_unique<AllView>(grid, &listener);
    EXPECT_TRUE(view->Visible().empty());
    EXPECT_EQ(listener.shown, 0);
    grid.UpdateView(*view);
    EXPECT_EQ(listener.visible, (std::set<SceneGridEntry*>{&a, &b}));
    // An entry filed into a shown cell is seen at once; a listener change re-announces.
    Entry c(30, 30, 0, 31, 31, 0);
    c.Insert(grid);
    EXPECT_TRUE(listener.visible.count(&c));
    Recorder other;
    view->SetListener(&other);
    EXPECT_TRUE(listener.visible.empty());
    EXPECT_EQ(other.visible.size(), 3u);
    view.reset();
    EXPECT_TRUE(other.visible.empty());
    EXPECT_EQ(other.hidden, 3);
}

TEST(SceneGrid, SphereViewAnswersOutsideAcrossAndInside)
{
    SceneGrid grid(10.0f, 0.0f, 0.0f, 10.0f, 10.0f);
    SphereView sphere(grid, nullptr);
    const BoundingBox box{0, 0, 0, 2, 2, 2};
    std::uint8_t hint = 0;
    sphere.centre = {1, 1, 1};
    // farSq is the sum of the squared distances to all six faces: 6.
    sphere.radiusSquared = 5.9f;
    EXPECT_EQ(sphere.Test(box, hint), 2);
    sphere.radiusSquared = 6.0f;
    EXPECT_EQ(sphere.Test(box, hint), 1);
    sphere.centre = {5, 1, 1};  // nearest point 3 away
    sphere.radiusSquared = 8.9f;
    EXPECT_EQ(sphere.Test(box, hint), 0);
    sphere.radiusSquared = 9.0f;
    EXPECT_EQ(sphere.Test(box, hint), 2);
}

// Every view's visible set, after each update, is what testing every leaf flat with the same
// test gives; the listener calls match the set's changes one for one.
TEST(SceneGrid, RandomisedViewsAgreeWithAFlatTestOfEveryLeaf)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> coordinate(-50.0f, 450.0f), size(0.0f, 60.0f), height(-20.0f, 40.0f), unit(0.0f, 1.0f);
    SceneGrid grid(25.0f, 0.0f, 0.0f, 400.0f, 300.0f);
    std::vector<std::unique_ptr<SceneGridEntry>> entries;
    Recorder frustumListener, sphereListener;
    FrustumView frustumView(grid, &frustumListener);
    SphereView sphereView(grid, &sphereListener);

    const auto randomBounds = [&] {
        const float x = coordinate(random), y = coordinate(random), z = height(random);
        return BoundingBox{x, y, z, x + size(random), y + size(random), z + size(random) * 0.3f};
    };
    const auto check = [&](SceneGridView& view, const Recorder& listener) {
        std::set<SceneGridEntry*> flat;
        for (std::size_t leaf = grid.LeafOffset(); leaf < grid.NodeCount(); ++leaf)
        {
            std::uint8_t hint = 0;
            if (grid.Node(leaf).minZ != 1000000.0f && view.Test(grid.Node(leaf), hint) != 0)
                flat.insert(grid.Cell(leaf).begin(), grid.Cell(leaf).end());
        }
        std::set<SceneGridEntry*> visible;
        for (const auto& [entry, count] : view.Visible())
            visible.insert(entry);
        ASSERT_EQ(visible, flat);
        ASSERT_EQ(listener.visible, flat);
    };

    for (int step = 0; step < 600; ++step)
    {
        const float action = unit(random);
        if (action < 0.35f || entries.empty())
        {
            entries.push_back(std::make_unique<SceneGridEntry>());
            entries.back()->bounds = randomBounds();
            entries.back()->Insert(grid);
        }
        else if (action < 0.6f)
        {
            SceneGridEntry& e = *entries[std::size_t(unit(random) * float(entries.size())) % entries.size()];
            if (unit(random) < 0.5f)
                e.bounds = randomBounds();
            else
                e.bounds.minX += 3.0f, e.bounds.maxX += 3.0f;
            e.UpdateCells();
        }
        else if (action < 0.75f)
        {
            const std::size_t i = std::size_t(unit(random) * float(entries.size())) % entries.size();
            entries[i]->Remove();
            entries.erase(entries.begin() + std::ptrdiff_t(i));
        }
        else if (action < 0.9f)
        {
            const Vector3 eye{coordinate(random), coordinate(random), 300.0f + height(random)};
            const Vector3 at{coordinate(random), coordinate(random), 0.0f};
            const Matrix4 vp = Multiply(LookAtLH(eye, at, {0, 0, 1}), PerspectiveFovLH(0.785398f, 1.5f, 10.0f, 200.0f + 400.0f * unit(random)));
            Frustum::FromMatrix(vp, frustumView.frustum);
            grid.UpdateView(frustumView);
            check(frustumView, frustumListener);
        }
        else
        {
            sphereView.centre = {coordinate(random), coordinate(random), height(random)};
            sphereView.radiusSquared = std::pow(150.0f * unit(random), 2.0f);
            grid.UpdateView(sphereView);
            check(sphereView, sphereListener);
        }
        if (HasFatalFailure())
            FAIL() << "at step " << step;
    }
    EXPECT_GT(frustumListener.shown + sphereListener.shown, 50) << "the views saw something";
}

TEST(Frustum, CornersAreThePlanesMeetingPointsAndBoundTheVolume)
{
    // An orthographic volume 20 wide, 10 high, depth 1 to 5, seen from the origin along +z.
    const Matrix4 vp = OrthoLH(20.0f, 10.0f, 1.0f, 5.0f);
    Frustum f;
    Frustum::FromMatrix(vp, f);
    // Corner 7 takes the right (0), bottom (3) and far (4) planes; corner 0 the left, top and near.
    // The near plane is c4 + c3, which for a depth range from 0 lies at z = 1 - 4 = -3.
    EXPECT_NEAR(f.corners[7][0], 10.0f, 1e-4f);
    EXPECT_NEAR(f.corners[7][1], -5.0f, 1e-4f);
    EXPECT_NEAR(f.corners[7][2], 5.0f, 1e-4f);
    EXPECT_NEAR(f.corners[0][0], -10.0f, 1e-4f);
    EXPECT_NEAR(f.corners[0][1], 5.0f, 1e-4f);
    EXPECT_NEAR(f.corners[0][2], -3.0f, 1e-4f);
    for (int p = 0; p < 6; ++p)
    {
        const auto& plane = f.planes[std::size_t(p)];
        EXPECT_NEAR(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2], 1.0f, 1e-5f) << "normalised";
        EXPECT_EQ(f.cornerMasks[std::size_t(p)], (plane[0] < 0) | (plane[1] < 0) << 1 | (plane[2] < 0) << 2);
    }
    BoundingBox bounds;
    f.GetBounds(bounds);
    EXPECT_NEAR(bounds.minX, -10.0f, 1e-4f);
    EXPECT_NEAR(bounds.maxY, 5.0f, 1e-4f);
    EXPECT_NEAR(bounds.minZ, -3.0f, 1e-4f);
    EXPECT_NEAR(bounds.maxZ, 5.0f, 1e-4f);
    // The volume's own bounds touch every plane from inside; one unit more lies across.
    std::uint8_t hint = 0;
    EXPECT_EQ(f.TestBox(bounds, hint), 1);
    EXPECT_EQ(f.TestBox({bounds.minX - 1, bounds.minY, bounds.minZ, bounds.maxX, bounds.maxY, bounds.maxZ}, hint), 2);
    EXPECT_EQ(f.TestBox({-1, -1, 2, 1, 1, 3}, hint), 1);
}
