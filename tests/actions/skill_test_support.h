#pragma once
// The skill tests' world: the action tests' tables with active skills that name weapon classes,
// a Projectiles table with a row for every projectile type the skills fly, and object types for
// them; a fixture with a hero, a recording Actor and skills of given stats.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "action_test_support.h"
#include "skill_test_data.h"
#include "actions/action.h"

namespace SkillTest
{
    class SkillFixture : public ::testing::Test
    {
    protected:
        SkillFixture();

        // A skill of the level row whose own stats are the pairs given.
        static Actions::SkillPtr Skill(std::uint32_t row, std::vector<std::pair<int, int>> stats = {});
        Game::GameObject& Hero(Utility::Point cell);
        // An enemy (team 2) of footprint `size` at the cell.
        Game::GameObject& Enemy(Utility::Point cell, std::int32_t size = 0) { return w.MakeTarget(cell, 10, 2, size); }
        // A closed chest, blocking, at the cell.
        Game::GameObject& Chest(Utility::Point cell, bool openingDestroys = false);
        // Lowers one sub-tile's pathing value in a layer.
        void Wall(Utility::Point cell, std::int32_t layer, std::uint8_t value = 0) { w.world.map.SetPathingValue(cell, layer, value); }
        // The world's objects move for `seconds` in steps of `step`; the recording Actor updates its copies.
        void Run(float seconds, float step = 0.02f);
        // Ids of the results applied, in order.
        std::vector<std::uint32_t> AppliedIds() const;

        ActorTest::ActionWorld w;
        ActorTest::FakeActor fake;
        Actions::ActorContext context;
    };
}
