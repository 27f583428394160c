// The ground point under the mouse ray and the priority among the objects it passes near.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "states/game/world_pointer.h"

namespace
{
    using States::HoverPicker;
    using Candidate = HoverPicker::Candidate;

    Renderer::Ray StraightDown(float x, float y) { return {{x, y, -1000.0f}, {0.0f, 0.0f, 1.0f}}; }

    TEST(RayTriangle, HitsInsideWithTheWeightsOfTheSecondAndThirdCornersAndMissesOutsideOrBehind)
    {
        const Renderer::Vector3 p0{0, 0, 0}, p1{10, 0, 0}, p2{0, 10, 0};
        const auto hit = States::IntersectTriangle({2, 3, -5}, {0, 0, 1}, p0, p1, p2);
        ASSERT_TRUE(hit);
        EXPECT_FLOAT_EQ(hit->distance, 5.0f);
        EXPECT_FLOAT_EQ(hit->u, 0.2f);
        EXPECT_FLOAT_EQ(hit->v, 0.3f);
        EXPECT_FALSE(States::IntersectTriangle({8, 8, -5}, {0, 0, 1}, p0, p1, p2)) << "beyond the hypotenuse";
        EXPECT_FALSE(States::IntersectTriangle({2, 3, 5}, {0, 0, 1}, p0, p1, p2)) << "behind the origin";
        EXPECT_FALSE(States::IntersectTriangle({2, 3, -5}, {1, 0, 0}, p0, p1, p2)) << "parallel";
    }

    TEST(GroundPoint, FollowsTheTerrainUnderTheRayRingByRingElseKeepsThePlaneEstimate)
    {
        // A slanted ray over flat ground at height 0: the plane of the player's height 250 is met at
        // (250, 0), the terrain at (500, 0), inside the square one step along x.
        const Renderer::Ray slanted{{0.0f, 0.0f, -500.0f}, {1.0f, 0.0f, 1.0f}};
        std::vector<std::pair<float, float>> asked;
        const auto flat = States::FindGroundPoint(slanted, 250.0f, [&](float x, float y) {
            asked.emplace_back(x, y);
            return 0.0f;
        });
        ASSERT_TRUE(flat);
        EXPECT_NEAR(flat->x, 500.0f, 0.01f);
        EXPECT_NEAR(flat->y, 0.0f, 0.01f);
        // The centre square first (its first corner), then ring 1 row by row: the three squares of
        // row -1, then (-1, 0), then the hit at (+1, 0): six squares of four corners.
        ASSERT_EQ(asked.size(), 24u);
        EXPECT_FLOAT_EQ(asked.front().first, 150.0f);
        EXPECT_FLOAT_EQ(asked.front().second, -100.0f);
        EXPECT_FLOAT_EQ(asked[4].first, -50.0f) << "ring 1 starts at its corner (-1, -1)";
        EXPECT_FLOAT_EQ(asked[4].second, -300.0f);

        // Terrain far below everything within two rings: no hit in the 25 squares, the estimate stays.
        const auto deep = States::FindGroundPoint(slanted, 250.0f, [](float, float) { return -100000.0f; });
        ASSERT_TRUE(deep);
        EXPECT_FLOAT_EQ(deep->x, 250.0f);

        // A ray straight down hits the centre square at once: exactly under the ray.
        const auto down = States::FindGroundPoint(StraightDown(1234.5f, 77.0f), 0.0f, [](float, float) { return 0.0f; });
        ASSERT_TRUE(down);
        EXPECT_NEAR(down->x, 1234.5f, 0.01f);
        EXPECT_NEAR(down->y, 77.0f, 0.01f);

        // A ray parallel to the ground gives no point rather than infinities.
        EXPECT_FALSE(States::FindGroundPoint({{0, 0, -500}, {1, 0, 0}}, 0.0f, [](float, float) { return 0.0f; }));
    }

    TEST(RayDistance, IsThePerpendicularDistanceSquared)
    {
        EXPECT_FLOAT_EQ(States::RayDistanceSquared({{0, 0, 0}, {0, 0, 2}}, {3, 4, 50}), 25.0f);
    }

    // Offers in order and reports which ones were taken.
    std::vector<bool> OfferAll(bool town, bool itemsPreferred, const std::vector<Candidate>& offers)
    {
        HoverPicker picker(town, itemsPreferred);
        std::vector<bool> taken;
        for (const Candidate& c : offers)
            taken.push_back(picker.Offer(c));
        return taken;
    }

    TEST(HoverPriority, FollowsTheRulesOfTownsPortalsLifeAndItems)
    {
        const Candidate player{true, true, false, false, 1.0f};
        const Candidate npcFar{true, false, false, false, 50.0f};
        const Candidate portalNear{false, false, true, false, 1.0f};
        const Candidate portalFar{false, false, true, false, 90.0f};
        const Candidate monsterNear{true, false, false, false, 2.0f};
        const Candidate monsterFar{true, false, false, false, 80.0f};
        const Candidate chestNear{false, false, false, false, 0.5f};
        const Candidate itemNear{false, false, false, true, 0.5f};
        const Candidate itemFar{false, false, false, true, 99.0f};
        struct Case
        {
            const char* name;
            bool town, itemsPreferred;
            std::vector<Candidate> offers;
            std::vector<bool> taken;
        };
        const Case cases[] = {
            {"a town player only when nothing else: first best, then any other replaces it", true, false, {player, npcFar}, {true, true}},
            {"a town player never replaces another best, even closer", true, false, {npcFar, player}, {true, false}},
            {"in towns a closer non-player wins", true, false, {npcFar, chestNear}, {true, true}},
            {"a portal beats a closer monster", false, false, {monsterNear, portalFar}, {true, true}},
            {"a closer portal beats a portal", false, false, {portalFar, portalNear}, {true, true}},
            {"a farther portal does not beat a portal", false, false, {portalNear, portalFar}, {true, false}},
            {"nothing but a portal beats a portal, however close", false, false, {portalFar, monsterNear, itemNear}, {true, false, false}},
            {"not even a preferred item", false, true, {portalFar, itemNear}, {true, false}},
            {"a living object beats a closer lifeless one", false, false, {chestNear, monsterFar}, {true, true}},
            {"a lifeless object never replaces a living best", false, false, {monsterFar, chestNear}, {true, false}},
            {"a closer living object replaces a living one", false, false, {monsterFar, monsterNear}, {true, true}},
            {"without items preferred an item never replaces a living best", false, false, {monsterFar, itemNear}, {true, false}},
            {"with items preferred an item replaces a living best whatever the distance", false, true, {monsterNear, itemFar}, {true, true}},
            {"and a living object replaces an item best whatever the distance", false, true, {itemNear, monsterFar}, {true, true}},
            {"with items preferred an item beats a lifeless non-item", false, true, {chestNear, itemFar}, {true, true}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(OfferAll(c.town, c.itemsPreferred, c.offers), c.taken);
        }
    }
}
