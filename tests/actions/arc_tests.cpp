// The arc chain: its first target, its jumps and their targets.

#include <gtest/gtest.h>

#include "actions/arc_action.h"
#include "game/components/positioned.h"
#include "skill_test_support.h"
#include "utility/hash_name.h"

namespace
{
    // Only the id is set, because the tests hand this event straight to HandleAnimationEvent
    // instead of letting an animation run up to its contact.
    Animation::MetadataEvent ArcContact()
    {
        Animation::MetadataEvent event;
        event.id = Animation::HashEventName("contact");
        return event;
    }

    class ArcChain : public SkillTest::SkillFixture
    {
    protected:
        // The actions are moved to a local vector first, so the fake's list is already empty while
        // they are destroyed at the closing brace. Each has its registered field set to 0 before
        // that happens.
        void TearDown() override
        {
            auto copies = std::move(fake.registered);
            fake.registered.clear();
            for (auto& copy : copies)
                copy->registered = 0;
        }
        // Stat 173 carries the number of jumps after the first. The action keeps a pointer to the
        // fixture's context, so Hero is called before Make in each test.
        Actions::ArcAction Make(int hops = 0)
        {
            return Actions::ArcAction(&context, Skill(SkillTest::kSpellRow, {{173, hops}}), Actions::HashName("Arc"));
        }
        Actions::ArcAction* Jump(std::size_t index)
        {
            return index < fake.registered.size() ? dynamic_cast<Actions::ArcAction*>(fake.registered[index].get()) : nullptr;
        }
        // The counter in the type name gives each chest a type of its own, so two chests in one
        // test do not share a definition.
        Game::GameObject& OpeningChest(Utility::Point cell)
        {
            Game::GameObject& chest = w.Make(L"Metadata/DamageChest" + std::to_wstring(w.made++), L"Positioned { blocking = true }\nChest { open_on_damage = true }");
            chest.GetPositioned().PlaceAtCell(0, cell);
            chest.GetPositioned().SetBlocking();
            return chest;
        }
    };

    // The caster stands at (50, 50) with one enemy 30 away. The other enemy is 30 from the first
    // click, but 45 from the second and about 85 from the caster, so the second click finds
    // nothing near it and falls back to the caster's surroundings.
    TEST_F(ArcChain, TheFirstTargetIsNearTheClickElseNearTheCasterAndALineEnemyComesFirst)
    {
        Hero({50, 50});
        Game::GameObject& nearCaster = Enemy({50, 80});
        Actions::ArcAction arc = Make();
        arc.targetPosition = {160, 80};
        Game::GameObject& clicked = Enemy({130, 80});
        arc.Start();
        EXPECT_EQ(arc.GetTarget(), &clicked) << "30 from the click";
        EXPECT_EQ(fake.played.back().type, 20);

        Actions::ArcAction fallback = Make();
        fallback.targetPosition = {130, 125};
        fallback.Start();
        EXPECT_EQ(fallback.GetTarget(), &nearCaster) << "45 from the click: the enemy within 40 of the caster";
        // Now 100 from the caster, this enemy is out of the fallback's reach of 40 as well, so
        // neither search has a candidate left.
        nearCaster.GetPositioned().PlaceAtCell(0, {50, 150});
        Actions::ArcAction none = Make();
        none.targetPosition = {130, 125};
        none.Start();
        EXPECT_EQ(none.GetTarget(), nullptr);

        // An enemy on the line is struck first.
        Game::GameObject& between = Enemy({90, 65});
        // The new enemy at (90, 65) is the exact midpoint between (50, 50) and (130, 80). It must
        // win even though another target was set explicitly, and the aim moves to its cell.
        Actions::ArcAction line = Make();
        line.SetTarget(&clicked);
        line.targetPosition = clicked.GetPositioned().GetCell();
        line.Start();
        EXPECT_EQ(line.GetTarget(), &between);
        EXPECT_EQ(line.targetPosition, (Utility::Point{90, 65}));
        EXPECT_EQ(line.GetBaseRange(), 80);
    }

    // Records every jump as it is activated: its sub id, its target and whether it ends the chain.
    class RecordedArc : public Actions::ArcAction
    {
    public:
        struct JumpRecord
        {
            std::uint8_t subId;
            std::uint32_t target;
            bool done;
            float delay;
        };
        using ArcAction::ArcAction;
        // Later jumps run on clones held by the fake. Cloning as RecordedArc keeps the
        // ActivateJump override in those clones, so their jumps are recorded too.
        std::unique_ptr<BackgroundSkillAction> Clone() const override { return std::make_unique<RecordedArc>(*this); }
        // The base call comes first because done and hopDelay are recorded as the jump leaves
        // them.
        void ActivateJump(Game::GameObject& target, Game::GameObject* previous) override
        {
            ArcAction::ActivateJump(target, previous);
            jumps->push_back({subId, target.GetId(), done, hopDelay});
        }
        // Copying the action copies only this pointer, so the original and its clones append to
        // one list. The test can still read it after the clones are gone.
        std::shared_ptr<std::vector<JumpRecord>> jumps = std::make_shared<std::vector<JumpRecord>>();
    };

    TEST_F(ArcChain, TwoHopsStrikeThreeTargetsATenthOfASecondApartWithRisingSubIds)
    {
        Hero({50, 50});
        Game::GameObject& a = Enemy({80, 50});
        Game::GameObject& b = Enemy({110, 50});
        Game::GameObject& c = Enemy({140, 50});
        // A fourth enemy, 30 beyond the third, shows that the chain ends because its jumps are
        // spent and not for lack of a target.
        Enemy({170, 50});
        RecordedArc arc(&context, Skill(SkillTest::kSpellRow, {{173, 2}}), Actions::HashName("Arc"));
        arc.SetTarget(&a);
        arc.targetPosition = {80, 50};
        arc.HandleAnimationEvent(ArcContact());
        ASSERT_EQ(arc.jumps->size(), 1u);
        // The two updates add up to 0.11 s, stepping from just under to just over the delay of 0.1
        // s.
        fake.UpdateRegistered(0.05f);
        EXPECT_EQ(arc.jumps->size(), 1u) << "not before a tenth of a second";
        fake.UpdateRegistered(0.06f);
        EXPECT_EQ(arc.jumps->size(), 2u);
        for (int i = 0; i < 5; ++i)
            fake.UpdateRegistered(0.1f);
        const auto& jumps = *arc.jumps;
        ASSERT_EQ(jumps.size(), 3u) << "the first jump and two more";
        const std::uint32_t targets[] = {a.GetId(), b.GetId(), c.GetId()};
        // From the second enemy at x = 110, those at 80 and 140 are equally near, so going on to
        // 140 shows that the chain does not turn back.
        for (std::size_t i = 0; i < 3; ++i)
        {
            EXPECT_EQ(static_cast<std::size_t>(jumps[i].subId), i + 1);
            EXPECT_EQ(jumps[i].target, targets[i]) << "never the enemy it comes from";
            EXPECT_EQ(jumps[i].done, i == 2);
            EXPECT_FLOAT_EQ(jumps[i].delay, i == 2 ? 0.0f : 0.1f);
        }
        EXPECT_EQ(AppliedIds(), (std::vector<std::uint32_t>{a.GetId(), b.GetId(), c.GetId()}));
        EXPECT_TRUE(fake.registered.empty()) << "finished jumps let go";
    }

    TEST_F(ArcChain, TheChainSkipsWhatTheCasterCannotSeeAndStrikesOnlyChestsThatOpenOnDamage)
    {
        Hero({50, 50});
        Actions::ArcAction arc = Make(1);
        // The search is centred on this enemy's own cell, so distance cannot rule it out. The line
        // from the caster crosses y = 70 at x = 55, inside the wall from 40 to 80.
        Game::GameObject& hidden = Enemy({60, 90});
        for (int x = 40; x <= 80; ++x)
            Wall({x, 70}, 1);
        EXPECT_EQ(arc.FindChainTarget({60, 90}, 50, nullptr), nullptr) << "out of the caster's line of walk";
        (void)hidden;

        Game::GameObject& plain = Chest({90, 50});
        EXPECT_EQ(arc.FindChainTarget({90, 50}, 10, nullptr), nullptr) << "a chest that does not open on damage";
        Game::GameObject& opening = OpeningChest({92, 50});
        EXPECT_EQ(arc.FindChainTarget({90, 50}, 10, nullptr), &opening);
        // An enemy is preferred to a chest, one not struck yet to one struck, then the nearer.
        Game::GameObject& enemy = Enemy({99, 50});
        EXPECT_EQ(arc.FindChainTarget({90, 50}, 10, nullptr), &enemy);
        // With the enemy at distance 9 now struck, the unstruck chest at distance 2 wins: not
        // having been struck outweighs being an enemy.
        arc.hitList.push_back(enemy.GetId());
        EXPECT_EQ(arc.FindChainTarget({90, 50}, 10, nullptr), &opening);
        (void)plain;
    }

    TEST_F(ArcChain, TheNearestTargetPassingEveryTestWinsTheFirstInCellOrderAmongEquals)
    {
        Hero({100, 40});
        Actions::ArcAction arc = Make(1);
        // A valid target, but 30 from the centre, so it loses to the pair placed 9 away.
        Enemy({100, 70});
        // Nearer than the winners, each failing one test: a friend, a dead enemy, an enemy whose
        // walking line to the centre a wall cuts. The winners are as near as each other, in two
        // columns of tiles: the search meets the left one first.
        w.MakeTarget({100, 99}, 10, 1);
        w.MakeTarget({101, 100}, 0, 2);
        Enemy({100, 103});
        for (int x = 95; x <= 105; ++x)
            Wall({x, 102}, 1);
        // Tiles are 23 sub-tiles wide, so x = 91 lies in column 3 and x = 109 in column 4, while
        // both are 9 from the centre.
        Game::GameObject& left = Enemy({91, 100});
        Game::GameObject& right = Enemy({109, 100});
        EXPECT_EQ(arc.FindChainTarget({100, 100}, 50, nullptr), &left);
        // Passing an object as the last argument leaves it out of the search, so the equally near
        // one on the right is found.
        EXPECT_EQ(arc.FindChainTarget({100, 100}, 50, &left), &right);
        arc.hitList.push_back(left.GetId());
        EXPECT_EQ(arc.FindChainTarget({100, 100}, 50, nullptr), &right);
    }
}
