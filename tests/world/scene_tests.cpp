#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "animation/animated_object_register.h"
#include "game/components/chest.h"
#include "game/components/object_spawner.h"
#include "game/components/positioned.h"
#include "game/components/transitionable.h"
#include "game/object_registry.h"
#include "world/actor_component_factories.h"
#include "tests/game/world_test_support.h"

using namespace GameTest;

namespace
{
    class SceneTest : public ::testing::Test
    {
    protected:
        SceneTest()
        {
            w.AddAnimatedType(L"Art/Chest", {{"open", 1000}}, L"AttachedAnimatedObject { }\r\nHull { walk_tri = \"-1 -1 1 -1 1 1\" }\r\n",
                              L"AnimatedRender { }\r\nClientAnimationController { }\r\nSkinMesh { segments = \"lid body\" }\r\nParticleEffects { }\r\n");
        }

        WorldEnvironment w{6};
        // The components read from item records are the world's, registered beside the core's.
        Game::ItemComponentFactories itemComponents;
    };

    TEST_F(SceneTest, ATypeWithEveryComponentNameLoads)
    {
        w.AddType(L"Metadata/Everything",
                  L"BaseEvents { no_serialise = true }\n"
                  L"Positioned { object_size = 2 }\n"
                  L"Animated { animated_object = \"Art/Chest.ao\" }\n"
                  L"Stats { }\nLife { }\nActor { }\nMonster { }\n"
                  L"Pathfinding { base_speed = 12 immobile = false }\n"
                  L"ObjectMagicProperties { }\nInventories { }\n"
                  L"NPC { marker_enabled = false }\nPlayer { }\n"
                  L"Chest { opening_destroys = true large = \"True\" drop_slots = 3 }\n"
                  L"Transitionable { num_states = 3 on_transition_to_3 = \"Rotate180();\" create_state_2 = \"HideMeshSegment(lid);\" }\n"
                  L"TriggerableBlockage { start_blocked = false }\n"
                  L"LimitedLifespan { delete_when_animation_done = false }\n"
                  L"AreaTransition { auto_grant_next_waypoint = true delete_on_disable = false }\n"
                  L"Portal { portal_to_town = false face_camera = false }");
        w.AddType(L"Metadata/Everything",
                  L"ObjectSpawner { type_to_spawn = \"%this%\" time_function = \"QuadraticN\" spawn_total = 2 spawn_radius = 3.0 "
                  L"random_rotation = true on_spawned = \"triggerer.Delete();\" }\n"
                  L"ProximityTrigger { radius = 3 condition = \"enemies\" multi_trigger = true on_triggered = \"PlayAudio(Audio/Hit.ogg);\" }\n"
                  L"Targetable { no_highlight = true }",
                  L"otc");
        EXPECT_EQ(w.LoadError(L"Metadata/Everything"), "<loaded>");
        Game::GameObject* object = w.Make(L"Metadata/Everything", {30, 30});
        ASSERT_NE(object, nullptr);
        for (const char* name : {"Positioned", "Animated", "Stats", "Pathfinding", "ObjectMagicProperties", "Inventories", "NPC", "Player", "Chest",
                                 "Transitionable", "TriggerableBlockage", "LimitedLifespan", "AreaTransition", "Portal", "ObjectSpawner",
                                 "ProximityTrigger", "Targetable", "BaseEvents"})
            EXPECT_NE(object->FindComponent(name), nullptr) << name;
        // "Hull" is a component of animated-object types.
        Animation::RegisterAnimatedObjectKind animatedKind;
        EXPECT_NE(animatedKind.GetRegistry().Find("Hull"), nullptr);
        // An unknown component name still fails.
        w.AddType(L"Metadata/Unknown", L"Gizmo { }");
        EXPECT_NE(w.LoadError(L"Metadata/Unknown").find("Gizmo"), std::string::npos);
    }

    // A hero walks up to a trigger; the trigger starts a spawner and opens a door; the server opens a
    // chest. Frames of 0.1 s for 8 simulated seconds, the world's deletion step after each update.
    TEST_F(SceneTest, ScriptedSceneRunsWithItsTraceAndGeneratorStates)
    {
        w.AddType(L"Metadata/Imp", L"BaseEvents { no_serialise = true }\nPositioned { object_size = 1 }");
        w.AddType(L"Metadata/Hero", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\nStats { }\nLife { }\nActor { }\nPlayer { }");
        w.AddType(L"Metadata/Nest", L"BaseEvents { no_serialise = true }");
        w.AddType(L"Metadata/Nest",
                  L"ObjectSpawner { type_to_spawn = \"Metadata/Imp\" spawn_total = 3 spawn_time = 1.0 spawn_random_time = 0.5 spawn_radius = 4.0 "
                  L"on_spawned = \"PlayGlobalAudio(spawned); triggerer.Rotate180();\" }",
                  L"otc");
        w.AddType(L"Metadata/Plate", L"BaseEvents { no_serialise = true }");
        w.AddType(L"Metadata/Plate",
                  L"ProximityTrigger { radius = 4 condition = \"players\" on_triggered = \"PlayGlobalAudio(triggered); nest.StartSpawner(); TransitionAllOfType(Metadata/Door);\" }",
                  L"otc");
        w.AddType(L"Metadata/Door", L"BaseEvents { no_serialise = true }\nTransitionable { on_transition = \"PlayGlobalAudio(door); ShowChatMessage(Creak);\" }");
        w.AddType(L"Metadata/Coffer", L"BaseEvents { no_serialise = true }\nPositioned { blocking = true }\n"
                                      L"Animated { animated_object = \"Art/Chest.ao\" }\nChest { opening_destroys = true }");

        Utility::RandomState = 0x5EED;
        const std::uint32_t seed = Utility::RandomState;
        Game::GameObject* nest = w.Make(L"Metadata/Nest", {60, 60});
        // The spawner's first timer is its only draw so far.
        std::uint32_t expectedState = seed;
        auto draw = [&expectedState](std::uint32_t n) {
            const std::uint32_t saved = Utility::RandomState;
            Utility::RandomState = expectedState;
            const std::uint32_t value = Utility::RandomBelow(n);
            expectedState = Utility::RandomState;
            Utility::RandomState = saved;
            return value;
        };
        const double firstTimer = 0.5 * draw(256) / 256.0;
        EXPECT_EQ(Utility::RandomState, expectedState);
        Game::GameObject* plate = w.Make(L"Metadata/Plate", {40, 40});
        Game::GameObject* door = w.Make(L"Metadata/Door", {44, 36});
        Game::GameObject* coffer = w.world.ConstructGameObject(w.env.Load(L"Metadata/Coffer"));
        ASSERT_TRUE(coffer->GetPositioned().PlaceAtCell(0, {50, 30}));
        plate->AddLink(Game::MakeLinkTag(L"nest"), nest);
        Game::GameObject* hero = w.world.ConstructGameObject(w.env.Load(L"Metadata/Hero"));
        ASSERT_TRUE(hero->GetPositioned().PlaceAtCell(1, {20, 40}));
        for (Game::GameObject* o : {nest, plate, door, coffer, hero})
            w.world.registry.TryWake(o->GetId());
        int chestOpened = 0;
        struct Opened : Game::ChestListener
        {
            explicit Opened(int& count) : count(count) {}
            void OnChestOpened() override { ++count; }
            int& count;
        } listener(chestOpened);
        coffer->GetComponent<Game::Components::Chest>("Chest")->AddListener(&listener);

        std::vector<std::string> trace;
        for (int frame = 1; frame <= 80; ++frame)
        {
            // The hero steps onto the plate's edge at 2 s; the server opens the chest at 4 s.
            if (frame == 20)
                hero->GetPositioned().PlaceAtCell(1, {36, 40});
            if (frame == 40)
            {
                StreamPair pair;
                pair.Feed(Bytes().u8(1).u32(9).data);
                coffer->GetComponent<Game::Components::Chest>("Chest")->ReadChanges(*pair.stream);
            }
            w.world.registry.Update(0.1f);
            w.world.DeleteCondemnedClientObjects();
            for (const std::string& line : w.trace.lines)
            {
                std::ostringstream stamped;
                stamped << std::fixed << std::setprecision(1) << frame * 0.1 << " " << line;
                trace.push_back(stamped.str());
            }
            w.trace.lines.clear();
        }
        // The trigger fired once, in the frame the hero arrived; the spawner made its three imps a
        // second or so apart (1 s plus a random part of up to 0.5 s).
        ASSERT_EQ(trace.size(), 6u);
        EXPECT_EQ(trace[0], "2.0 audio triggered global 0 1");
        EXPECT_EQ(trace[1], "2.0 audio door global 0 1");
        EXPECT_EQ(trace[2], "2.0 chat [] Creak 3");
        EXPECT_EQ(trace[3].substr(3), " audio spawned global 0 1");
        EXPECT_EQ(trace[4].substr(3), " audio spawned global 0 1");
        EXPECT_EQ(trace[5].substr(3), " audio spawned global 0 1");
        EXPECT_EQ(door->GetComponent<Game::Components::Transitionable>("Transitionable")->GetState(), 2);
        EXPECT_EQ(chestOpened, 1);
        EXPECT_FALSE(coffer->GetPositioned().IsBlocking());
        auto* spawner = nest->GetComponent<Game::Components::ObjectSpawner>("ObjectSpawner");
        EXPECT_FALSE(spawner->active);
        EXPECT_EQ(spawner->spawnedCount, 3u);

        // The generator: per attempt the fail roll, the distance and angle of the radius, and (but
        // after the last) the random part of the delay; one entry, so no pick is drawn.
        std::vector<double> delays;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            draw(100);
            draw(256);
            draw(256);
            if (attempt < 2)
                delays.push_back(1.0 + draw(256) / 256.0 * 0.5);
        }
        EXPECT_EQ(Utility::RandomState, expectedState);
        // The frames of the spawns follow from the drawn times: the nest updates before the plate, so
        // its first timer runs down from the next frame on; then each delay, to within a frame.
        auto frameOf = [](const std::string& line) { return std::stod(line.substr(0, 3)); };
        EXPECT_GE(frameOf(trace[3]), 2.1 - 1e-9);
        EXPECT_LE(frameOf(trace[3]), 2.1 + firstTimer + 1e-9);
        EXPECT_NEAR(frameOf(trace[4]) - frameOf(trace[3]), delays[0], 0.1 + 1e-6);
        EXPECT_NEAR(frameOf(trace[5]) - frameOf(trace[4]), delays[1], 0.1 + 1e-6);
        // The three imps are the nest's children, turned by their on_spawned script.
        int imps = 0;
        for (bool awake : {false, true})
        {
            std::vector<Game::GameObject*> objects;
            w.world.registry.CollectObjects(awake, objects);
            for (Game::GameObject* o : objects)
                if (o->FindLink(Game::ParentLinkTag()) == nest)
                {
                    ++imps;
                    EXPECT_EQ(o->GetPositioned().GetRotation(), 3.1415925f);
                    const Utility::Point at = o->GetPositioned().GetCell();
                    EXPECT_LE(std::abs(at.x - 60) + std::abs(at.y - 60), 8);
                }
        }
        EXPECT_EQ(imps, 3);
    }
}
