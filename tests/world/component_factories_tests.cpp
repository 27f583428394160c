/*
 * Checks that component factories resolve in the registry of the "ot" kind just as long as the
 * scope objects that registered them live. Each test builds a TypeEnvironment, takes its registry,
 * opens the scopes in an inner block, then looks names up inside the block and again after it. The
 * first test also loads a type and constructs an object from it, which puts the factories to work
 * instead of only finding them.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "game/game_object.h"
#include "resource/exception.h"
#include "tests/game/game_test_support.h"
#include "world/actor_component_factories.h"

using namespace GameTest;

namespace
{
    // From start-up on, "Stats", "Actor" and "Portal" of the "ot" kind name the client's factories
    // (the core's ReplicatedComponentFactories and the world's ActorComponentFactories); when the
    // scope objects end, the names are gone again.
    TEST(ReplicatedComponentFactoriesTest, TheThreeNamesResolveWhileTheScopesLast)
    {
        TypeEnvironment env;
        for (const wchar_t* path : {L"Metadata/Replicated", L"Metadata/Actorless"})
            Game::GetGameObjectRegister()->Insert(path, L"");
        env.AddType(L"Metadata/Replicated", L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nActor { }\nPortal { }\nTest { }");
        env.AddType(L"Metadata/Actorless", L"Actor { }");
        Game::ComponentRegistry& registry = env.objectKind->GetRegistry();
        {
            Game::ReplicatedComponentFactories replicated;
            Game::ActorComponentFactories actorComponents;
            for (const char* name : {"Stats", "Actor", "Portal"})
                EXPECT_NE(registry.Find(name), nullptr) << name;
            const auto type = env.Load(L"Metadata/Replicated");
            // The type lists eight components and all of them must count as networked, the ones
            // from the scoped factories included.
            EXPECT_EQ(type->GetType().GetNetworkedCount(), 8u);
            TestWorld world;
            Game::GameObject* object = world.ConstructGameObject(type);
            ASSERT_NE(object, nullptr);
            for (const char* name : {"Stats", "Actor", "Portal"})
                EXPECT_NE(dynamic_cast<Game::NetworkedComponent*>(object->FindComponent(name)), nullptr) << name;
        }
        for (const char* name : {"Stats", "Actor", "Portal"})
            EXPECT_EQ(registry.Find(name), nullptr) << name;
        try
        {
            // This type is first loaded here, after the scopes have ended, so its Actor entry has
            // to be looked up with the factory gone. The catch block is needed to compare the
            // exact message and not just the exception type.
            env.Load(L"Metadata/Actorless");
            ADD_FAILURE() << "loaded without an Actor factory";
        }
        catch (const Resource::Exception& error)
        {
            EXPECT_EQ(error.Message(), L"Error: Component Actor does not exist\n");
        }
    }

    // The world's scopes register their names beside the core's and take them away when they end;
    // neither may be made before the "ot" kind exists.
    TEST(WorldComponentFactoriesTest, TheirNamesResolveWhileTheScopesLast)
    {
        {
            TypeEnvironment env;
            Game::ComponentRegistry& registry = env.objectKind->GetRegistry();
            {
                Game::ActorComponentFactories actorComponents;
                Game::ItemComponentFactories itemComponents;
                for (const char* name : {"Actor", "Monster", "ObjectMagicProperties", "Inventories", "WorldItem"})
                    EXPECT_NE(registry.Find(name), nullptr) << name;
                for (const char* name : {"Positioned", "Player", "Chest"})
                    EXPECT_NE(registry.Find(name), nullptr) << name;
            }
            for (const char* name : {"Actor", "Monster", "ObjectMagicProperties", "Inventories", "WorldItem"})
                EXPECT_EQ(registry.Find(name), nullptr) << name;
            // Ending the scopes takes away just the names they added; Positioned belongs to the
            // environment and must still resolve.
            EXPECT_NE(registry.Find("Positioned"), nullptr);
        }
        TypeEnvironment env;
        // With the kind gone there is no registry to add names to, so the constructors themselves
        // must throw.
        env.factories.clear();
        env.objectKind.reset();
        EXPECT_THROW(Game::ActorComponentFactories(), std::logic_error);
        EXPECT_THROW(Game::ItemComponentFactories(), std::logic_error);
    }
}
