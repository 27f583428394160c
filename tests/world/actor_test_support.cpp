/*
 * Builds the world of the actor tests and cleans up after it.
 */
#include "actor_test_support.h"

namespace ActorTest
{
    World::World() : World(ActorDataFiles()) {}

    World::World(const Data::Testing::DataFiles& files) : BasicWorld(files) {}

    World::~World()
    {
        // Done in the destructor's body, while the component factories, which are members of this
        // class, still exist.
        world.registry.DestroyAll();
        Game::ActionsBlocked = 0;
    }
}
