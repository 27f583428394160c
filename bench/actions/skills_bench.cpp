// Frames of 1,000 actors in two facing teams of 500 (each team of four object types), each casting
// a projectile spell at the enemy across once a second (staggered over the frames), the projectiles
// flying under their controllers and stopping at the first enemy they meet, whose results are
// released. Against: the same world whose projectile objects are made at the same cells and move to
// the same aim points by the plain Positioned movement with no controller and no hit test
// (destroyed when they arrive); and the idle world (same actors, no skills). Reported: time per
// frame, projectiles in flight, allocations per launch. A fourth case casts this lot's lingering
// skills at the same rate instead (a third of the actors each: arc chains of three jumps, frost
// walls of three segments a half standing a second, rains of arrows landing through a copy after
// their delay), to be read against the projectile case.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "action_test_support.h"
#include "actions/arc_action.h"
#include "actions/frost_wall_action.h"
#include "actions/rain_of_arrows_action.h"
#include "actions/weapon_projectiles.h"
#include "allocation_counter.h"
#include "animation/components/animation_controller.h"
#include "game/components/positioned.h"
#include "game/object_registry.h"
#include "skill_test_data.h"
#include "utility/hash_name.h"

namespace
{
    constexpr int kActors = 1000;
    constexpr int kKinds = 4;  // the object types a team's actors share, as an area's monsters do
    constexpr int kFramesPerCast = 60;
    constexpr float kFrame = 1.0f / 60.0f;
    const wchar_t* const kType = L"Metadata/Projectiles/Fast";

    enum Mode
    {
        Idle = 0,
        Skills = 1,
        PlainMovement = 2,
        Lingering = 3,
    };

    // The volley's client part: at contact a copy lands after its delay, then lets itself go.
    class BenchVolley final : public Actions::RainOfArrowsAction
    {
    public:
        using RainOfArrowsAction::RainOfArrowsAction;
        std::unique_ptr<RainOfArrowsAction> Clone() const override { return std::make_unique<BenchVolley>(*this); }
        void OnVolleyContact(const Animation::AnimationEvent&) override
        {
            std::unique_ptr<RainOfArrowsAction> copy = Clone();
            RainOfArrowsAction* made = copy.get();
            made->ActivateVolley();
            GetActor().RegisterAction(std::move(copy));
        }
        void Update(float seconds) override
        {
            if (removeRequested || delay <= 0.0f)
                return;
            delay -= seconds;
            if (delay <= 0.0f)
                ApplyVolleyHits();
        }
    };

    class Bolt final : public Actions::SpellProjectileAction
    {
    public:
        using SpellProjectileAction::SpellProjectileAction;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<Bolt>(*this); }
        std::wstring GetProjectileType() override { return kType; }
        void OnProjectileHit(Game::GameObject*, bool) override { ReleaseEvents(); }
    };

    // Deletes a plain projectile when its movement ends, once the frame's walk is over, as a skill's
    // projectile goes. Destroyed under the walk, an object of a server's id (as these are) would
    // wait for a removal record that never comes: every launch would stay, skipped by the walks,
    // until the ids ran out.
    class Remover final : public Game::PositionedListener
    {
    public:
        void OnMoveFinished(Game::GameObject& object) override { object.Delete(); }
        void OnMoveBlocked(Game::GameObject& object) override { object.Delete(); }
    };

    struct Caster
    {
        Game::GameObject* object = nullptr;
        std::unique_ptr<ActorTest::FakeActor> actor;
        Actions::ActorContext context;
        std::unique_ptr<Bolt> bolt;
        std::unique_ptr<Actions::Action> lingering;
        Utility::Point aim;
    };

    struct Scene
    {
        explicit Scene(Mode mode) : w(SkillTest::SkillDataFiles()), mode(mode)
        {
            SkillTest::InstallProjectileTypes(w.env);
            w.world.map.Resize(16, 16);
            w.world.map.BuildPathing();
            type = w.env.Load(kType);
            const Actions::SkillPtr skill = SkillTest::MakeSkill(SkillTest::kSpellRow);
            casters.resize(kActors);
            for (int i = 0; i < kActors; ++i)
            {
                const bool left = i < kActors / 2;
                const int k = i % (kActors / 2);
                Caster& caster = casters[static_cast<std::size_t>(i)];
                const Utility::Point cell{(left ? 20 : 140) + (k % 10) * 3, 10 + (k / 10) * 6};
                caster.object = &w.MakeTargetOfKind(k % kKinds, cell, 100, left ? 1 : 2, 0);
                caster.actor = std::make_unique<ActorTest::FakeActor>();
                caster.context = ActorTest::ContextFor(*caster.object, *caster.actor);
                caster.bolt = std::make_unique<Bolt>(&caster.context, skill, 1);
                caster.aim = {(left ? 140 : 20) + (k % 10) * 3, cell.y};
                caster.bolt->targetPosition = caster.aim;
            }
            if (mode == Lingering)
            {
                const Actions::SkillPtr lingering = SkillTest::MakeSkill(SkillTest::kSpellRow, {{173, 2}, {367, 1000}, {517, 100}, {518, 28}, {701, 1}});
                for (int i = 0; i < kActors; ++i)
                {
                    Caster& caster = casters[static_cast<std::size_t>(i)];
                    const auto key = static_cast<std::uint16_t>(i % 3 + 2);
                    if (i % 3 == 0)
                    {
                        auto arc = std::make_unique<Actions::ArcAction>(&caster.context, lingering, key);
                        arc->SetTarget(casters[static_cast<std::size_t>((i + kActors / 2) % kActors)].object);
                        caster.lingering = std::move(arc);
                    }
                    else if (i % 3 == 1)
                        caster.lingering = std::make_unique<Actions::FrostWallAction>(&caster.context, lingering, key);
                    else
                        caster.lingering = std::make_unique<BenchVolley>(&caster.context, lingering, key);
                    caster.lingering->targetPosition = caster.aim;
                }
            }
            contact.id = Animation::HashEventName("contact");
        }

        ~Scene()
        {
            for (Caster& caster : casters)
            {
                caster.bolt.reset();
                caster.lingering.reset();
                for (auto& held : caster.actor->registered)
                    held->registered = 0;
                caster.actor->registered.clear();
            }
        }

        void Frame()
        {
            const int turn = frame++ % kFramesPerCast;
            if (mode != Idle)
                for (std::size_t i = static_cast<std::size_t>(turn); i < casters.size(); i += kFramesPerCast)
                {
                    Caster& caster = casters[i];
                    ++launches;
                    if (mode == Lingering)
                    {
                        caster.lingering->sequence = static_cast<std::uint16_t>(frame);
                        caster.lingering->targetPosition = caster.aim;
                        caster.lingering->HandleAnimationEvent(contact);
                        continue;
                    }
                    if (mode == Skills)
                    {
                        caster.bolt->sequence = static_cast<std::uint16_t>(frame);
                        caster.bolt->HandleAnimationEvent(contact);
                        continue;
                    }
                    // The same start and aim cells as the controller's flight, no controller.
                    Game::GameObject* plain = w.world.ConstructGameObject(type);
                    w.world.GetRegistry().TryWake(plain->GetId());
                    Game::Components::Positioned& positioned = plain->GetPositioned();
                    const Utility::Point from = caster.object->GetPositioned().GetCell();
                    positioned.PlaceAtCell(0, {from.x + (caster.aim.x > from.x ? 3 : -3), from.y});
                    positioned.AddListener(&remover);
                    positioned.StartMove(caster.aim, Game::NoHeightLevel, 92.0f, 1, Game::NeverBlockFilter());
                }
            w.world.registry.Update(kFrame);
            // The world's step after its registry's update: objects destroyed during the walk go.
            w.world.DeleteCondemnedClientObjects();
            for (Caster& caster : casters)
            {
                caster.actor->UpdateRegistered(kFrame);
                released += caster.actor->released.size();
                caster.actor->released.clear();
            }
        }

        // Every awake object the registry holds, condemned ones too: one that is never deleted
        // shows here.
        std::size_t InFlight() const { return w.world.registry.AwakeCount(); }

        ActorTest::ActionWorld w;
        Mode mode;
        Game::GameObjectTypeHandle type;
        std::vector<Caster> casters;
        Remover remover;
        Animation::MetadataEvent contact;
        int frame = 0;
        std::uint64_t launches = 0;
        std::uint64_t released = 0;
    };

    void BM_SkillFrame(benchmark::State& state)
    {
        Scene scene(static_cast<Mode>(state.range(0)));
        // Warm up into the steady state: two seconds of casting fill the air.
        for (int i = 0; i < 120; ++i)
            scene.Frame();
        const std::uint64_t launchesBefore = scene.launches, releasedBefore = scene.released;
        const std::uint64_t before = Bench::Allocations();
        std::int64_t frames = 0;
        std::size_t inFlight = 0;
        for (auto _ : state)
        {
            scene.Frame();
            ++frames;
        }
        const std::uint64_t allocations = Bench::Allocations() - before;
        inFlight = scene.InFlight();
        const std::uint64_t launches = scene.launches - launchesBefore;
        state.counters["in_flight"] = static_cast<double>(inFlight);
        state.counters["launches_per_frame"] = static_cast<double>(launches) / static_cast<double>(frames);
        state.counters["released_per_frame"] = static_cast<double>(scene.released - releasedBefore) / static_cast<double>(frames);
        state.counters["allocs_per_launch"] = launches != 0 ? static_cast<double>(allocations) / static_cast<double>(launches) : 0.0;
        state.SetLabel(state.range(0) == Idle ? "idle actors" : state.range(0) == Skills ? "projectile skills" : state.range(0) == Lingering ? "lingering skills" : "plain movement (baseline)");
    }
    BENCHMARK(BM_SkillFrame)->Arg(Idle)->Arg(PlainMovement)->Arg(Skills)->Arg(Lingering)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
