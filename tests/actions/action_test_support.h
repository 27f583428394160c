#pragma once
// A world for the action tests, and the base of the actor tests' world: the sample tables with a
// full stat table, buff definitions of each stacking kind, skills and level rows; object types
// given by their component sections; an action set whose animated object has a few animations.
// Here the "Actor" and "Inventories" components, which are built above the actions, are test
// doubles; the actor tests' world (tests/world/actor_test_support.h) has the real ones.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions/action.h"
#include "actions/actor_context.h"
#include "animation/animated_object_type.h"
#include "animation/components/animation_controller.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "game/components/actor_skill.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "tests/game/game_test_support.h"

namespace ActorTest
{
    // Buff definitions: 0 "degen" kind 0 listing stat 360; 1 "strongest" kind 3, 2 "queued" kind 5,
    // each listing stat 1; 3 "bare" kind 0 listing nothing; 4 "aura_a" and 5 "aura_b", kind 3 in
    // stack group 7, each listing stat 1; 6 to 8 "endurance_counter", "frenzy_counter" and
    // "charge_counter", counter buffs (kind 4). The others are in no group (2).
    // Active skills: 0 "melee" (Melee, type 1); 1 "spell" (Fireball, type 2); 2 "percent" (Fireball,
    // type 17); 3 "reserve" (Fireball, type 16).
    // Level rows: 0 to 2 effect 0 for monster levels 1, 10, 20 (melee); 3 spell, cost 10; 4 percent,
    // cost 10; 5 reserve, cost 20; 10 spell with one stored use and a 60 s cooldown.
    // Monster varieties: 0 "Metadata/Monsters/Walker" of effect 0.
    Data::Testing::DataFiles ActorDataFiles();

    // Animations of the actor's animated object: 0 "idle" 1000 ms, 1 "idle2", 2 "run" (the three
    // loop), 3 "die"
    // (with a "remove_collidability" event at 0.5 s), 4 "die2", 5 "swing" 1000 ms, 6 "thrown"
    // 1000 ms with "hit_ground" at 0.5 s, 7 "block" 500 ms, 8 "revive".
    std::vector<AnimationFixtures::AnimationText> HeroAnimations();
    // Stances "default" (Idle idle idle2, Run run, Death die die2, Melee swing, LeapSlam thrown,
    // Block block, Revive revive idle2, Taunt idle, Emerge swing), then "OneHandSwordShield" inside it (Idle
    // idle2) and "Bow".
    extern const wchar_t* const HeroActionSet;

    // Sets the life state the server would send: the pools (no buffs) and the flags byte.
    void FeedLife(Game::GameObject& object, std::int32_t life, std::int32_t mana, std::int32_t shield);

    // The objects and helpers of both worlds; Derived::ReviveActor brings its "Actor" back.
    template <typename Derived>
    class BasicWorld
    {
    public:
        explicit BasicWorld(const Data::Testing::DataFiles& files);
        ~BasicWorld() { world.registry.DestroyAll(); }
        BasicWorld(const BasicWorld&) = delete;
        BasicWorld& operator=(const BasicWorld&) = delete;

        // An object of a type given by its component sections.
        Game::GameObject& Make(const std::wstring& path, const std::wstring& body)
        {
            Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(path, body);
            Game::GameObject* object = world.ConstructGameObject(env.Load(path));
            if (object == nullptr)
                throw std::runtime_error("object was not made");
            return *object;
        }
        // A hurtable object (Positioned, Stats, Life) at a cell, blocking, with the given life.
        Game::GameObject& MakeTarget(Utility::Point cell, std::int32_t life, std::uint8_t team = 2, std::int32_t size = 1)
        {
            return PlaceTarget(Make(L"Metadata/Target" + std::to_wstring(made++), TargetBody(team, size)), cell, life);
        }
        // The same, of the type every object of this kind, team and size shares, as the content's
        // monsters share theirs (component look-ups stay warm across them).
        Game::GameObject& MakeTargetOfKind(int kind, Utility::Point cell, std::int32_t life, std::uint8_t team = 2, std::int32_t size = 1)
        {
            const std::wstring path = L"Metadata/Targets/Kind" + std::to_wstring(kind) + L"Team" + std::to_wstring(team) + L"Size" + std::to_wstring(size);
            if (std::find(sharedTypes.begin(), sharedTypes.end(), path) == sharedTypes.end())
            {
                Game::GetGameObjectRegister()->Insert(path, L"");
                env.AddType(path, TargetBody(team, size));
                sharedTypes.push_back(path);
            }
            Game::GameObject* object = world.ConstructGameObject(env.Load(path));
            if (object == nullptr)
                throw std::runtime_error("object was not made");
            return PlaceTarget(*object, cell, life);
        }
        // An actor with the hero's action set.
        Game::GameObject& MakeHero(Utility::Point cell, const std::wstring& actorParameters = L"")
        {
            Game::GameObject& hero = Make(L"Metadata/Hero" + std::to_wstring(made++),
                                          L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\nInventories { }\nActor { actor = \"Metadata/Hero.act\" team = 1 " +
                                              actorParameters + L" }");
            SetStat(hero, 248, 100);
            SetStat(hero, 249, 100);
            SetLife(hero, 100, 100);
            Revive(hero);
            hero.GetPositioned().PlaceAtCell(0, cell);
            return hero;
        }
        static Game::Components::Life& LifeOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Life>("Life"); }
        static Game::Components::Stats& StatsOf(Game::GameObject& object) { return *object.GetComponent<Game::Components::Stats>("Stats"); }
        static void SetStat(Game::GameObject& object, int stat, int value) { StatsOf(object).GetOverlay().SetStatValue(stat, value); }
        // Full Life state: no buffs, the pools and the flags byte.
        // An actor made before its life was given starts dead: brings it back when it has life.
        static void Revive(Game::GameObject& object)
        {
            // Made with no life, the object started dead; the server's state would have come first.
            if (LifeOf(object).GetCurrentLife() <= 0)
                return;
            Derived::ReviveActor(object);
            if (object.GetPositioned().GetType().blocking)
                object.GetPositioned().SetBlocking();
        }
        static void SetLife(Game::GameObject& object, std::int32_t life, std::int32_t mana = 0, std::int32_t shield = 0)
        {
            FeedLife(object, life, mana, shield);
        }

        GameTest::TypeEnvironment env;
        AnimationFixtures::Kinds animationKinds;
        Animation::AnimatedObjectTypeHandle heroObject;
        GameTest::TestWorld world{8, 8};
        int made = 0;
        std::vector<std::wstring> sharedTypes;

    private:
        static std::wstring TargetBody(std::uint8_t team, std::int32_t size)
        {
            return L"Positioned { blocking = true object_size = " + std::to_wstring(size + 1) +
                   L" }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nActor { team = " + std::to_wstring(team) + L" }";
        }
        static Game::GameObject& PlaceTarget(Game::GameObject& object, Utility::Point cell, std::int32_t life)
        {
            SetStat(object, 248, life);
            SetLife(object, life);
            Revive(object);
            object.GetPositioned().PlaceAtCell(0, cell);
            return object;
        }
    };

    // Installs the hero's animated object and action set and registers every action name.
    void PrepareHero(GameTest::TypeEnvironment& env, Animation::AnimatedObjectTypeHandle& heroObject);

    template <typename Derived>
    BasicWorld<Derived>::BasicWorld(const Data::Testing::DataFiles& files) : env(files)
    {
        PrepareHero(env, heroObject);
    }

    // Stands in for the "Actor" above the actions: it gives the object its team, and as the Actor of
    // an object without animations, its death takes the object's collision away and its revival
    // gives it back. Its parameters other than "team" are accepted and ignored.
    class ActorDoubleType : public Game::ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override;
        bool SetInt(const std::string& name, std::int32_t value) override;
        bool SetBool(const std::string&, bool) override { return true; }
        bool SetString(const std::string&, const std::wstring&) override { return true; }

        std::uint8_t team = 0;
    };

    class ActorDoubleFactory : public Game::ComponentTypeFactory
    {
    public:
        explicit ActorDoubleFactory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, "Actor") {}
        Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new ActorDoubleType(owner); }
    };

    // The (duration, animation type) pairs the "Actor" double of the object was stunned with.
    std::vector<std::pair<float, int>> StunsOf(Game::GameObject& object);

    // The world of the action tests: "Actor" and "Inventories" are doubles.
    class ActionWorld : public BasicWorld<ActionWorld>
    {
    public:
        ActionWorld();
        explicit ActionWorld(const Data::Testing::DataFiles& files);
        // The double has no state of its own to bring back.
        static void ReviveActor(Game::GameObject&) {}

    private:
        Game::ReplicatedComponentFactories replicated_;
        ActorDoubleFactory actorFactory_;
        GameTest::TestFactory inventoriesFactory_;
    };

    // Actions::ActionOwner recording what an action asks of its Actor.
    class FakeActor final : public Actions::ActionOwner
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
        // Recorded in `played` as the seed would be, and in `chosenVariants`.
        void PlayVariantOfType(int type, float duration, int variant) override
        {
            played.push_back({type, duration, static_cast<std::uint32_t>(variant)});
            chosenVariants.push_back(variant);
        }
        void PlayAnimation(int type, float speed, int variant) override { played.push_back({type, speed, static_cast<std::uint32_t>(variant)}); }
        void PlayAnimationAtSpeed(int type, float speed, std::uint32_t seed) override { played.push_back({type, speed, seed}); }
        std::wstring GetActionSetPath() const override { return actionSetPath; }
        int GetVariantCount(int) const override { return variants; }
        int GetDeathVariant() const override { return deathVariant; }
        void ClearHoldTime() override {}
        Animation::Components::AnimationController* GetAnimationController() override { return controller; }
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
        bool HasRegisteredAction(std::uint16_t key) const override
        {
            return std::any_of(registered.begin(), registered.end(), [key](const auto& a) { return !a->removeRequested && a->actionKey == key; });
        }
        bool AnyRegisteredAction(const std::function<bool(const Actions::Action&)>& test) const override
        {
            return std::any_of(registered.begin(), registered.end(), [&test](const auto& a) { return !a->removeRequested && test(*a); });
        }
        void AddReportListener(Actions::ReportedObjectListener* listener) override { reportListeners.push_back(listener); }
        void RemoveReportListener(Actions::ReportedObjectListener* listener) override { std::erase(reportListeners, listener); }
        void AddInventoryRecordListener(Actions::InventoryRecordListener* listener) override { recordListeners.push_back(listener); }
        void RemoveInventoryRecordListener(Actions::InventoryRecordListener* listener) override { std::erase(recordListeners, listener); }
        void Report(std::uint32_t id)
        {
            for (Actions::ReportedObjectListener* listener : std::vector(reportListeners))
                listener->OnObjectReported(id);
        }
        bool IsInStance(const std::wstring& name) const override { return name == stance; }
        void SetStanceByName(const std::wstring& name) override { stance = name; }
        bool HasStance(const std::wstring& name) const override { return name != missingStance; }
        Utility::Event<>* GetHitAppliedEvent() override { return &hitApplied; }
        std::uint32_t GetActorFlags() const override { return actorFlags; }
        // What the Actor does for its registered copies each frame: updates them and lets go of
        // those that asked to be removed.
        void UpdateRegistered(float dt)
        {
            for (std::size_t i = 0; i < registered.size();)
            {
                Actions::Action* action = registered[i].get();
                action->Update(dt);
                if (i < registered.size() && registered[i].get() == action && action->removeRequested)
                {
                    std::unique_ptr<Actions::Action> done = std::move(registered[i]);
                    registered.erase(registered.begin() + static_cast<std::ptrdiff_t>(i));
                    done->registered = 0;
                    continue;
                }
                if (i < registered.size() && registered[i].get() == action)
                    ++i;
            }
        }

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
        // The variants PlayVariantOfType was given, in order.
        std::vector<int> chosenVariants;
        std::vector<std::unique_ptr<Actions::Action>> registered;
        Animation::Components::AnimationController* controller = nullptr;
        std::pair<std::int32_t, std::int32_t> weapons{37, 38};
        std::wstring stance = L"default";
        std::vector<Actions::ReportedObjectListener*> reportListeners;
        std::vector<Actions::InventoryRecordListener*> recordListeners;
        std::wstring actionSetPath;
        Utility::Event<> hitApplied;
        std::uint32_t actorFlags = 0;
        std::wstring missingStance;
    };

    // A context for actions of `object` that talk to `actor`.
    Actions::ActorContext ContextFor(Game::GameObject& object, Actions::ActionOwner& actor, bool costsApply = false);
}
