#pragma once
// A world for the script commands and the world's components: the component and command tables of
// the game, animated-object types resolved from a test list, and small fakes for the components of
// the actor code ("Actor", "Monster", "Life").

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/all_tables.h"
#include "game/components/actor_services.h"
#include "game/components/animated.h"
#include "tests/fixtures/animation/animation_fixtures.h"
#include "game/script/script_commands.h"
#include "game/script/zuro.h"
#include "game_test_support.h"
#include "utility/random.h"

namespace GameTest
{
    // Fake "Actor": records what the commands ask of it.
    class FakeActor : public Game::NetworkedComponent, public Game::ActorServices
    {
    public:
        using NetworkedComponent::NetworkedComponent;
        std::uint16_t FindActionId(std::uint16_t nameHash) const override
        {
            for (const auto& [hash, id] : actions)
                if (hash == nameHash)
                    return id;
            return 0;
        }
        std::uint16_t TakeSequenceNumber() override
        {
            const std::uint16_t number = counter;
            counter = static_cast<std::uint16_t>((counter + 1) & 0x7FFF);
            return number;
        }
        void StartActionOnTarget(std::uint16_t id, std::uint16_t sequence, Game::GameObject* target, std::uint8_t flags) override
        {
            started.push_back({id, sequence, target, flags});
        }
        void PlayAnimationOfTypeAtSpeed(std::uint32_t type, float speed, std::uint32_t seed) override { animations.push_back({type, speed, seed}); }
        void SetWashedUp(bool washedUp) override { washedUpCalls.push_back(washedUp); }
        // The rest is what the Player asks; these commands' tests do not reach it.
        void PlayAnimation(int, float, int) override {}
        int GetVariantCount(int) const override { return 0; }
        void ClearHoldTime() override {}
        void Stun(float, int) override {}
        bool IsPerforming() const override { return false; }
        bool UseSkillAt(std::uint16_t, std::uint16_t, Utility::Point, std::uint8_t) override { return false; }

        struct Started
        {
            std::uint16_t id;
            std::uint16_t sequence;
            Game::GameObject* target;
            std::uint8_t flags;
        };
        struct Played
        {
            std::uint32_t type;
            float speed;
            std::uint32_t seed;
        };
        std::vector<std::pair<std::uint16_t, std::uint16_t>> actions;
        std::uint16_t counter = 0;
        std::vector<Started> started;
        std::vector<Played> animations;
        std::vector<bool> washedUpCalls;
    };

    // Fake "Monster": of the sample variety "Metadata/Monsters/Zombie"; "Life": a settable value.
    class FakeMonster : public Game::NetworkedComponent, public Game::MonsterServices, public Game::LifeServices
    {
    public:
        explicit FakeMonster(Game::Object& owner) : NetworkedComponent(owner)
        {
            variety = Data::FindRowById(Data::GetMonsterVarietiesTable(), L"Metadata/Monsters/Zombie");
        }
        const void* GetVarietyRow() const override { return variety.Address(); }
        std::int32_t GetLife() const override { return life; }
        Data::RowReference variety;
        std::int32_t life = 100;
    };

    template <typename Component>
    class FakeType : public Game::ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override { return new Component(owner); }
    };

    template <typename Component>
    class FakeFactory : public Game::ComponentTypeFactory
    {
    public:
        FakeFactory(Game::ComponentRegistry& registry, const char* name) : ComponentTypeFactory(registry, name) {}
        Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new FakeType<Component>(owner); }
    };

    // What the world's events carried, one line each.
    struct EventTrace
    {
        explicit EventTrace(Game::World& world);
        // Off, the events still reach the trace's handlers, which record nothing (a benchmark's
        // frames would otherwise measure the formatting of every line).
        bool enabled = true;
        std::vector<std::string> lines;
        std::vector<Game::SoundPosition> positions;
    };

    class WorldEnvironment
    {
    public:
        explicit WorldEnvironment(std::uint32_t tiles = 4);
        // With these game-data files in place of the sample ones.
        WorldEnvironment(std::uint32_t tiles, const Data::Testing::DataFiles& files);
        ~WorldEnvironment();

        // Registers the path and writes its "ot" (or "otc") file.
        void AddType(const std::wstring& path, const std::wstring& body, const std::wstring& kind = L"ot");
        Game::GameObject* Make(const std::wstring& path, Utility::Point cell);
        // The message of what loading the type throws ("<loaded>" when nothing).
        std::string LoadError(const std::wstring& path);
        // A script parsed for the type; "<parsed>" or the error's message.
        std::string ParseError(const std::wstring& path, const std::wstring& script);
        Game::ZUROScript Parse(const std::wstring& path, const std::wstring& script);

        // An animated-object type: its metadata (when animations are given), the .ao file with the
        // controller and the sections given, and the .aoc file.
        void AddAnimatedType(const std::wstring& stem, const std::vector<AnimationFixtures::AnimationText>& animations, const std::wstring& ao = L"",
                             const std::wstring& aoc = L"");

        TypeEnvironment env;
        AnimationFixtures::Kinds animationKinds;
        Game::ReplicatedComponentFactories replicated;
        FakeFactory<FakeActor> actorFactory;
        FakeFactory<FakeMonster> monsterFactory;
        FakeFactory<FakeMonster> lifeFactory;
        TestWorld world;
        EventTrace trace{world};
    };
}
