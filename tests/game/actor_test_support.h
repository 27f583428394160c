#pragma once
// A world for the actor, life and action tests: the sample tables with a full stat table, buff
// definitions of each stacking kind, skills and level rows; object types with the real Stats,
// Life and Actor components; an action set whose animated object has a few animations.

#include <memory>
#include <string>
#include <vector>

#include "actions/action.h"
#include "actions/actor_context.h"
#include "animation/animated_object_type.h"
#include "game/components/actor.h"
#include "game/components/life.h"
#include "game/components/stats.h"
#include "game_test_support.h"

namespace ActorTest
{
    // Buff definitions: 0 "degen" kind 0 listing stat 360; 1 "strongest" kind 3, 2 "queued" kind 5,
    // each listing stat 1; 3 "bare" kind 0 listing nothing; 4 "aura_a" and 5 "aura_b", kind 3 in
    // stack group 7, each listing stat 1. The others are in no group (2).
    // Active skills: 0 "melee" (Melee, type 1); 1 "spell" (Fireball, type 2); 2 "percent" (Fireball,
    // type 17); 3 "reserve" (Fireball, type 16).
    // Level rows: 0 to 2 effect 0 for monster levels 1, 10, 20 (melee); 3 spell, cost 10; 4 percent,
    // cost 10; 5 reserve, cost 20.
    // Monster varieties: 0 "Metadata/Monsters/Walker" of effect 0.
    Data::Testing::DataFiles ActorDataFiles();

    // Animations of the actor's animated object: 0 "idle" 1000 ms, 1 "idle2", 2 "run", 3 "die"
    // (with a "remove_collidability" event at 0.5 s), 4 "die2", 5 "swing" 1000 ms, 6 "thrown"
    // 1000 ms with "hit_ground" at 0.5 s, 7 "block" 500 ms, 8 "revive".
    std::shared_ptr<Animation::AnimationControllerType> HeroAnimations();
    // Stances "default" (Idle idle idle2, Run run, Death die die2, Melee swing, LeapSlam thrown,
    // Block block, Revive revive idle2, Taunt idle, Emerge swing), then "OneHandSwordShield" inside it (Idle
    // idle2) and "Bow".
    extern const wchar_t* const HeroActionSet;

    class World
    {
    public:
        World();
        // With these game-data files (ActorDataFiles and more) in the pack.
        explicit World(const Data::Testing::DataFiles& files);
        ~World();

        // An object of a type given by its component sections.
        Game::GameObject& Make(const std::wstring& path, const std::wstring& body);
        // A hurtable object (Positioned, Stats, Life) at a cell, blocking, with the given life.
        Game::GameObject& MakeTarget(Utility::Point cell, std::int32_t life, std::uint8_t team = 2, std::int32_t size = 1);
        // An actor with the hero's action set.
        Game::GameObject& MakeHero(Utility::Point cell, const std::wstring& actorParameters = L"");
        static Game::Components::Life& LifeOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Life>("Life"); }
        static Game::Components::Stats& StatsOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Stats>("Stats"); }
        static Game::Components::Actor& ActorOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Actor>("Actor"); }
        static void SetStat(Game::GameObject& object, int stat, int value) { StatsOf(object).GetOverlay().SetStatValue(stat, value); }
        // Full Life state: no buffs, the pools and the flags byte.
        // An actor made before its life was given starts dead: brings it back when it has life.
        static void Revive(Game::GameObject& object);
        static void SetLife(Game::GameObject& object, std::int32_t life, std::int32_t mana = 0, std::int32_t shield = 0);

        GameTest::TypeEnvironment env{ActorDataFiles()};
        Game::ReplicatedComponentFactories replicated;
        Animation::AnimatedObjectTypeHandle heroObject;
        GameTest::TestWorld world{8, 8};
        int made = 0;
    };

    // Actions::ActorServices recording what an action asks of its Actor.
    class FakeActor : public Actions::ActorServices
    {
    public:
        FakeActor() = default;
        FakeActor(const FakeActor&) = delete;
        FakeActor& operator=(const FakeActor&) = delete;
        ~FakeActor()
        {
            // Their contexts may be gone: the copies are let go without calling back.
            for (auto& action : registered)
                action->registered = 0;
        }
        void EndAction() override { ++ends; }
        void ReleaseQueuedEvents(std::uint8_t counter, std::uint16_t, std::uint8_t, const Stats::StatLookup*) override { released.push_back(counter); }
        bool ApplyPendingResult(const Actions::ResultKey& key, const Stats::StatLookup*, std::int32_t) override
        {
            applied.push_back(key);
            return true;
        }
        void PlayAnimationOfType(int type, float duration, std::uint32_t seed) override { played.push_back({type, duration, seed}); }
        void PlayAnimation(int type, float speed, int variant) override { played.push_back({type, speed, static_cast<std::uint32_t>(variant)}); }
        int GetVariantCount(int) const override { return variants; }
        int GetDeathVariant() const override { return deathVariant; }
        void ClearHoldTime() override {}
        Animation::AnimationController* GetAnimationController() override { return controller; }
        void RegisterAction(std::unique_ptr<Actions::Action> action) override
        {
            action->registered = 1;
            registered.push_back(std::move(action));
        }
        void UnregisterAction(Actions::Action& action) override
        {
            for (auto& held : registered)
                if (held.get() == &action)
                    (void)held.release();
            std::erase(registered, nullptr);
        }
        std::pair<std::int32_t, std::int32_t> GetWeaponItemClasses() const override { return weapons; }

        struct Played
        {
            int type;
            float value;
            std::uint32_t seedOrVariant;
        };
        int ends = 0;
        int variants = 1;
        int deathVariant = 0;
        std::vector<std::uint8_t> released;
        std::vector<Actions::ResultKey> applied;
        std::vector<Played> played;
        std::vector<std::unique_ptr<Actions::Action>> registered;
        Animation::AnimationController* controller = nullptr;
        std::pair<std::int32_t, std::int32_t> weapons{37, 38};
    };

    // A context for actions of `object` that talk to `actor`.
    Actions::ActorContext ContextFor(Game::GameObject& object, Actions::ActorServices& actor, bool costsApply = false);
}
