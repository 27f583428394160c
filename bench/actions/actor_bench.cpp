// Frames of 1,000 actors that each run an action every frame with results the server sent ahead,
// against the same registry update with the actors idle, in the same run. Counted: each actor's
// melee action has uses to spare, and every frame one result is stored for its current use and one
// use ends (its animation completes), which releases the result and starts the next use; this is
// the steady state whose allocations should be 0. Fresh: every frame each actor is given a new
// action for its skill, which replaces the queued one and ends the current one; each action is a
// new object.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "utility/hash_name.h"
#include "actor_test_support.h"
#include "game/components/positioned.h"

namespace
{
    constexpr int kActors = 1000;
    constexpr float kFrame = 1.0f / 60.0f;
    constexpr std::uint16_t kMeleeSkill = Actions::HashName("Melee") & 0x3FFF;

    // Ends the actor's current animation now, as reaching its last frame would.
    void FinishAnimation(Game::Components::Actor& actor)
    {
        Animation::Components::AnimationController* controller = actor.GetAnimationController();
        if (!controller || controller->GetCurrentAnimation() < 0)
            return;
        const float pace = controller->GetSpeed() * controller->GetRate();
        if (pace > 0.0f)
            controller->Update((controller->GetCurrentAnimationLength() - controller->GetCurrentTime()) / pace + 1e-4f);
    }

    enum Mode
    {
        Idle = 0,
        Counted = 1,
        Fresh = 2,
    };

    struct Scene
    {
        explicit Scene(Mode mode) : mode(mode)
        {
            Game::GetGameObjectRegister()->Insert(L"Metadata/BenchHero", L"");
            // The Actor needs its Pathfinding; every target lies next to its actor, so no path is walked.
            w.env.AddType(L"Metadata/BenchHero", L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\n"
                                                 L"Actor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Melee\" }");
            const auto type = w.env.Load(L"Metadata/BenchHero");
            for (int i = 0; i < kActors; ++i)
            {
                Game::GameObject* hero = w.world.ConstructGameObject(type);
                ActorTest::World::SetStat(*hero, 248, 100);
                ActorTest::World::SetLife(*hero, 100, 100);
                ActorTest::World::Revive(*hero);
                // Uses to spare for the counted mode; one use each for the fresh mode.
                ActorTest::World::SetStat(*hero, 224, mode == Counted ? 1000000000 : 0);
                hero->GetPositioned().PlaceAtCell(0, {10 + i % 150, 10 + (i / 150) * 20});
                Game::Components::Actor& actor = ActorTest::World::ActorOf(*hero);
                actor.SetLocallyControlled(true);
                actor.actionEvent.SubscribeFunctor([this](const Game::Components::ActionEventRecord&, const Stats::StatLookup*) { ++applied; });
                actors.push_back(&actor);
                w.world.registry.Wake(hero->GetId());
            }
            w.world.registry.Update(kFrame);
            if (mode != Idle)
                for (Game::Components::Actor* actor : actors)
                {
                    std::uint16_t sequence = 0;
                    actor->UseSkill(kMeleeSkill, Beside(*actor), 0, sequence);
                }
        }

        static Utility::Point Beside(Game::Components::Actor& actor)
        {
            const Utility::Point cell = actor.GetGameObject().GetPositioned().GetCell();
            return {cell.x + 1, cell.y};
        }

        void Frame()
        {
            if (mode == Counted)
                for (Game::Components::Actor* actor : actors)
                {
                    Actions::Action* action = actor->GetCurrentAction();
                    Game::Components::ActionEventRecord record;
                    record.sequence = action->sequence;
                    record.counter = action->eventCounter;
                    record.key = 7;
                    record.execute = true;
                    actor->StoreActionEvent(record);
                    FinishAnimation(*actor);
                }
            else if (mode == Fresh)
                for (Game::Components::Actor* actor : actors)
                {
                    std::uint16_t sequence = 0;
                    actor->UseSkill(kMeleeSkill, Beside(*actor), 0, sequence);
                    if (Actions::Action* action = actor->GetCurrentAction())
                    {
                        Game::Components::ActionEventRecord record;
                        record.sequence = action->sequence;
                        record.key = 7;
                        record.execute = true;
                        actor->StoreActionEvent(record);
                    }
                    FinishAnimation(*actor);
                }
            w.world.registry.Update(kFrame);
        }

        ActorTest::World w;
        Mode mode;
        std::vector<Game::Components::Actor*> actors;
        std::uint64_t applied = 0;
    };

    // The registry's walk of the same objects with nothing done to them: the floor under any frame.
    void BM_RegistryWalk(benchmark::State& state)
    {
        Scene scene(Idle);
        std::int64_t visited = 0;
        for (auto _ : state)
            scene.w.world.registry.ForEachAwake([&visited](Game::GameObject&) { ++visited; });
        benchmark::DoNotOptimize(visited);
        state.counters["objects"] = static_cast<double>(visited) / static_cast<double>(state.iterations());
    }
    BENCHMARK(BM_RegistryWalk)->Unit(benchmark::kMicrosecond);

    void BM_ActorFrame(benchmark::State& state)
    {
        Scene scene(static_cast<Mode>(state.range(0)));
        // Warm up: pools and maps reach their steady size.
        for (int i = 0; i < 50; ++i)
            scene.Frame();
        const std::uint64_t appliedBefore = scene.applied;
        const std::uint64_t before = Bench::Allocations();
        std::int64_t frames = 0;
        for (auto _ : state)
        {
            scene.Frame();
            ++frames;
        }
        state.counters["allocs_per_frame"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(frames);
        state.counters["results_per_frame"] = static_cast<double>(scene.applied - appliedBefore) / static_cast<double>(frames);
        state.SetLabel(state.range(0) == Idle ? "registry update, actors idle (baseline)" : state.range(0) == Counted ? "a use per actor per frame"
                                                                                                                  : "a new action per actor per frame");
    }
    BENCHMARK(BM_ActorFrame)->Arg(Idle)->Arg(Counted)->Arg(Fresh)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
