#pragma once
// A world for the actor, life and monster tests: the action tests' world (the sample tables,
// buffs, skills and level rows; the hero's action set and animations) with the real Stats, Life,
// Actor, Monster, ObjectMagicProperties and Inventories components.

#include "tests/actions/action_test_support.h"
#include "world/actor_component_factories.h"
#include "world/components/actor.h"

namespace ActorTest
{
    class World : public BasicWorld<World>
    {
    public:
        World();
        // With these game-data files (ActorDataFiles and more) in the pack.
        explicit World(const Data::Testing::DataFiles& files);
        ~World();

        static Game::Components::Actor& ActorOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Actor>("Actor"); }
        static void ReviveActor(Game::GameObject& object) { ActorOf(object).SetFlag(Game::Components::Actor::Dead, false); }

        Game::ReplicatedComponentFactories replicated;
        Game::ActorComponentFactories actorComponents;
        Game::ItemComponentFactories itemComponents;
    };
}
