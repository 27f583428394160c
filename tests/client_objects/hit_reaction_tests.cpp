/*
 * Raises hits in a client world and checks what they do to the actors: stuns, the end of an action
 * in progress, knockback, and the errors for hitting oneself. The reaction runs inside the raise
 * of the attacker's hitEvent, so its results and exceptions are there as soon as the call returns.
 * A second fixture covers the effect objects an actor keeps for its current action. Interrupting
 * destroys them, clearing only forgets them, and while the registry is locked for a walk they are
 * merely flagged and deleted afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "actions/monster_behaviours.h"
#include "client_objects_world.h"
#include "utility/hash_name.h"
#include "stats/stat_overlay.h"

namespace
{
    using Game::Components::Actor;
    using Game::HitRecord;

    class HitReactionTest : public ::testing::Test
    {
    protected:
        // An actor of the hero's action set whose .otc gives it Render.
        Game::GameObject& MakeFighter(Utility::Point cell, std::int32_t shield)
        {
            // The counter gives each fighter a path of its own and also spaces out the pairs in
            // StunsByShieldAndSeed.
            const std::wstring path = L"Metadata/Fighter" + std::to_wstring(made++);
            Game::GameObject& fighter = w.MakeClient(
                path,
                L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\n"
                L"Inventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 }",
                L"Render { }");
            ActorTest::World::SetStat(fighter, 248, 100);
            // The last value is the energy shield, the only thing in which the fighters of these
            // tests differ at the start.
            ActorTest::World::SetLife(fighter, 100, 0, shield);
            ActorTest::World::Revive(fighter);
            fighter.GetPositioned().PlaceAtCell(0, cell);
            return fighter;
        }

        // Exceptions from the reaction come out of this call, which the tests for hits on oneself
        // rely on. With a null lookup the attacker's own stats are read.
        void Hit(Game::GameObject& attacker, const HitRecord& hit, const Stats::StatLookup* stats = nullptr)
        {
            ClientObjectsTest::World::ClientActorOf(attacker).hitEvent.Raise(hit, stats, nullptr);
        }

        static bool Stunned(Game::GameObject& object) { return (ActorTest::World::ActorOf(object).GetFlags() & Actor::Stunned) != 0; }

        ClientObjectsTest::World w;
        int made = 0;
    };

    TEST_F(HitReactionTest, StunsByShieldAndSeed)
    {
        struct Case
        {
            std::int32_t shield;
            std::uint16_t seed;
            bool stunned;
        };
        // The same seeds as in the plan's test: behind a shield 2 stuns and 3 does not, without a
        // shield both stun.
        for (const Case c : {Case{20, 2, true}, Case{20, 3, false}, Case{0, 2, true}, Case{0, 3, true}})
        {
            // The cell is worked out before MakeFighter raises the counter, so the first round
            // uses columns 10 and 20, the next 30 and 40, and no two fighters share a cell.
            Game::GameObject& attacker = MakeFighter({10 + made * 10, 10}, 0);
            Game::GameObject& target = MakeFighter({10 + made * 10, 14}, c.shield);
            ASSERT_FALSE(Stunned(target));
            int received = 0;
            // The handler refers to a local of this round and stays subscribed after it. That
            // holds because each round makes a new target and the old one is not hit again.
            ClientObjectsTest::World::ClientActorOf(target).hitReceivedEvent.SubscribeFunctor([&](const HitRecord&) { ++received; });
            HitRecord hit;
            hit.stunDuration = 400;
            hit.seed = c.seed;
            hit.target = target.GetId();
            Hit(attacker, hit);
            // The target is told of the hit once, also in the case where it is not stunned.
            EXPECT_EQ(received, 1);
            EXPECT_EQ(Stunned(target), c.stunned) << c.shield << " " << c.seed;
        }
    }

    TEST_F(HitReactionTest, AHitEndsTheTownPortalTheTargetIsCasting)
    {
        Game::GameObject& attacker = MakeFighter({10, 10}, 0);
        Game::GameObject& target = MakeFighter({10, 14}, 0);
        Actor& actor = ActorTest::World::ActorOf(target);
        // The actor takes ownership of the action, so the test asks for the current action
        // afterwards to get at it again.
        ASSERT_TRUE(actor.StartOrQueueAction(std::make_unique<Actions::TownPortalAction>(&actor.GetContext(), nullptr, Actions::HashName("TownPortal"))));
        auto* portal = dynamic_cast<Actions::TownPortalAction*>(actor.GetCurrentAction());
        ASSERT_NE(portal, nullptr);
        // Its start, as the actor's arrival in range gives it.
        portal->Start();
        ASSERT_NE(portal->hitWatch, nullptr) << "listening to the target's hits";
        // No damage, no stun and no flags are set: being hit at all is enough to end the cast.
        HitRecord hit;
        hit.target = target.GetId();
        Hit(attacker, hit);
        // The old portal pointer is not used from here on, since the action may be gone; the actor
        // is asked afresh.
        EXPECT_EQ(dynamic_cast<Actions::TownPortalAction*>(actor.GetCurrentAction()), nullptr) << "the hit ended the cast";
        // The ended portal left no handler: another hit reaches nothing that is gone.
        Hit(attacker, hit);
    }

    TEST_F(HitReactionTest, AttackerStunKeepsTheAttacker)
    {
        Game::GameObject& attacker = MakeFighter({10, 10}, 0);
        Game::GameObject& target = MakeFighter({10, 14}, 0);
        HitRecord hit;
        hit.stunDuration = 400;
        hit.flags = HitRecord::AttackerStun;
        hit.target = target.GetId();
        Hit(attacker, hit);
        // The stun has to take hold first, because the attacker's id is kept as that of the last
        // stun.
        EXPECT_TRUE(Stunned(target));
        EXPECT_EQ(ClientObjectsTest::World::ClientActorOf(target).GetLastStunningAttacker(), attacker.GetId());
    }

    TEST_F(HitReactionTest, SelfStunAndSelfKnockbackAreErrors)
    {
        Game::GameObject& attacker = MakeFighter({10, 10}, 0);
        // Empty, since its presence is what counts: the same stun of oneself throws with a lookup
        // and plays without one.
        Stats::StatOverlay stats;
        HitRecord stun;
        stun.stunDuration = 100;
        stun.target = attacker.GetId();
        try
        {
            Hit(attacker, stun, &stats);
            // Reached only if the raise did not throw; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Actor is trying to stun itself.");
        }
        // Without a stat lookup a stun of oneself plays.
        Hit(attacker, stun);
        EXPECT_TRUE(Stunned(attacker));

        HitRecord knockback;
        knockback.flags = HitRecord::Knockback;
        knockback.target = attacker.GetId();
        try
        {
            // Raised without a lookup: unlike the stun, a knockback of oneself is an error even
            // then.
            Hit(attacker, knockback);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), "Actor is trying to knockback itself.");
        }
    }

    TEST_F(HitReactionTest, KnockbackPushesAwayFromTheAttacker)
    {
        Game::GameObject& attacker = MakeFighter({20, 20}, 0);
        Game::GameObject& target = MakeFighter({20, 24}, 0);
        ActorTest::World::SetStat(attacker, 410, 50);
        HitRecord hit;
        hit.flags = HitRecord::Knockback;
        hit.target = target.GetId();
        // Stat 410 of the attacker: (50 x 0.01 + 1) x 4 = 6 cells away.
        Hit(attacker, hit);
        // 20 frames of 0.05 make one second, enough for the push to finish. Both stand in column
        // 20, so only the row changes: 24 + 6 = 30.
        for (int frame = 0; frame < 20; ++frame)
            target.GetPositioned().Update(0.05f);
        EXPECT_EQ(target.GetPositioned().GetCell(), (Utility::Point{20, 30}));
        // A passed stat lookup is read instead of the attacker's stats: 0 gives 4 cells.
        Stats::StatOverlay stats;
        Hit(attacker, hit, &stats);
        for (int frame = 0; frame < 20; ++frame)
            target.GetPositioned().Update(0.05f);
        EXPECT_EQ(target.GetPositioned().GetCell(), (Utility::Point{20, 34}));
    }

    TEST_F(HitReactionTest, HostileRecordsDoNothingHarmful)
    {
        Game::GameObject& attacker = MakeFighter({10, 10}, 0);
        Game::GameObject& target = MakeFighter({10, 14}, 0);
        // Can be found by its id but has neither an actor nor an animated object for the reaction
        // to act on.
        Game::GameObject& plain = w.Make(L"Metadata/Plain", L"Positioned { }\nStats { }\nLife { }");
        struct Case
        {
            std::uint32_t target;
            const char* what;
        };
        HitRecord hit;
        // Asks for as much as one record can, stun, knockback, critical and physical impact, along
        // with a negative damage, so that each reaction has to cope with the bad target.
        hit.stunDuration = 1000;
        hit.flags = HitRecord::Knockback | HitRecord::Critical | HitRecord::Physical;
        hit.fire = -5;
        for (const Case c : {Case{0xDEADBEEF, "unknown id"}, Case{plain.GetId(), "no Actor or Animated"}})
        {
            hit.target = c.target;
            EXPECT_NO_THROW(Hit(attacker, hit)) << c.what;
        }
        // The ids above named others, so this fighter must be untouched.
        EXPECT_FALSE(Stunned(target));
        // A target being destroyed is left alone.
        target.MarkBeingDestroyed();
        // The id is still the fighter's own, so what holds the reaction back is the mark set
        // above.
        hit.target = target.GetId();
        EXPECT_NO_THROW(Hit(attacker, hit));
        EXPECT_FALSE(Stunned(target));
    }
}

namespace
{
    class ActionEffectsTest : public ::testing::Test
    {
    protected:
        // The actor is a reference into the world, so w has to be declared before it and outlive
        // it.
        ActionEffectsTest() : actor(ClientObjectsTest::World::ClientActorOf(w.MakeHero({30, 30})))
        {
            for (int i = 0; i < 2; ++i)
                effects.push_back(&w.Make(L"Metadata/Spark" + std::to_wstring(i), L"Positioned { }"));
            for (Game::GameObject* effect : effects)
            {
                // Ids are kept next to the pointers because a destroyed effect can no longer be
                // asked for its own.
                ids.push_back(effect->GetId());
                actor.AddActionEffect(*effect);
            }
        }

        // Looks the object up by id, which works after the object is deleted; the raw pointer
        // would not.
        bool Alive(std::uint32_t id) { return w.world.registry.FindEntity(id) != nullptr; }

        ClientObjectsTest::World w;
        Game::Components::ClientActor& actor;
        std::vector<Game::GameObject*> effects;
        std::vector<std::uint32_t> ids;
    };

    TEST_F(ActionEffectsTest, InterruptingDestroysTheEffectsAndEndingLetsThemPlay)
    {
        // An effect that goes by itself leaves the list.
        effects[1]->Destroy();
        EXPECT_EQ(actor.GetActionEffects(), std::vector<Game::GameObject*>{effects[0]});
        // A stun interrupts the action: its effects go with it, then the list is forgotten.
        actor.Stun(0.5f, 4);
        // Checked through the id, as the pointer is no longer valid after the stun.
        EXPECT_FALSE(Alive(ids[0]));
        EXPECT_TRUE(actor.GetActionEffects().empty());
    }

    TEST_F(ActionEffectsTest, ClearingForgetsWithoutDestroying)
    {
        // Drops the list only: both objects stay in the registry and can play to their end.
        actor.ClearCurrentAction();
        EXPECT_TRUE(actor.GetActionEffects().empty());
        EXPECT_TRUE(Alive(ids[0]));
        EXPECT_TRUE(Alive(ids[1]));
        // Forgotten effects no longer report back when they go.
        effects[0]->Destroy();
        EXPECT_FALSE(Alive(ids[0]));
    }

    TEST_F(ActionEffectsTest, InterruptingUnderAWalkCondemnsThemForLater)
    {
        // Held until the test returns, so the effects cannot be deleted while their pointers are
        // read below.
        Game::ObjectRegistry::ScopedLock lock(w.world.registry);
        actor.StopActionEffects();
        // Flagged, not deleted: the walk still holds them (a deletion here would be seen by ASan).
        for (Game::GameObject* effect : effects)
            EXPECT_TRUE(effect->IsBeingDestroyed());
        // A second interruption does not flag them twice.
        EXPECT_NO_THROW(actor.StopActionEffects());
    }

    // The effects' type is serialised, so they took random ids, the kind the server's objects have:
    // made by this client, they still go once the walk is over rather than wait for a removal record.
    TEST_F(ActionEffectsTest, EffectsOfRandomIdsInterruptedUnderAWalkGoWhenItEnds)
    {
        // The case only means something if the effects do not count as client objects by their
        // ids, so this is confirmed first.
        ASSERT_FALSE(effects[0]->IsClientObject());
        {
            // The inner block ends the lock before the deletion is asked for; with the lock still
            // held the effects could only stay flagged.
            Game::ObjectRegistry::ScopedLock lock(w.world.registry);
            actor.StopActionEffects();
        }
        // The pending work of the walk is handled first, then the flagged objects are deleted, and
        // no removal record from a server is involved.
        w.world.registry.ProcessPendingSleeps();
        w.world.DeleteCondemnedClientObjects();
        EXPECT_FALSE(Alive(ids[0]));
        EXPECT_FALSE(Alive(ids[1]));
    }
}
