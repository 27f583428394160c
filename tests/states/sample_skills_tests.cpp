// The sample content's character and skills as a person meets them: the instance peer enters the
// sample character (its Characters row, object types, animations, action set and skills, all read
// from the sample pack) into the coast with the peer program's raider beside it, through the
// in-game state with the client's own object and animated-object kinds. The character idles and
// runs with its action set's animations, and each of its three skills does what it is for: Ember
// Bolt's cast launches a bolt drawn with its own art, Wide Swing's swing makes contact, Aura of
// Embers puts its buff on the player with its visual and its icon in the buff bar; the peer
// answers the strikes as a server does, and the raider reels from each. What else the peer program
// sends shows there too: the haste the player enters with, and a PvP match played out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/aura_actions.h"
#include "actions/buff_skill_actions.h"
#include "actions/projectile_action.h"
#include "animation/animated_object_register.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/client_components.h"
#include "animation/effects/effect_pack.h"
#include "animation/effects/particle_effects.h"
#include "area_run_support.h"
#include "sample_pack_support.h"
#include "data/all_tables.h"
#include "file/pack_file.h"
#include "game/client/client_object_kind.h"
#include "game/components/animated.h"
#include "game/game_object_register.h"
#include "game/components/life.h"
#include "game/components/stats.h"
#include "instance_server.h"
#include "items/component_registry.h"
#include "pump_until.h"
#include "sample_area.h"
#include "sample_coast_support.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/ingame/hud/buff_bar.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/hud/pvp_display.h"
#include "ui/image_library.h"
#include "ui/markup_format.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"
#include "world/components/actor.h"
#include "world/components/monster.h"
#include "game/client/render.h"
#include "game/client/sound_emitter.h"
#include "game/components/chest.h"
#include "game/components/object_spawner.h"
#include "game/components/portal.h"
#include "game/components/proximity_trigger.h"
#include "game/components/transitionable.h"
#include "game/components/triggerable_blockage.h"
#include "audio/loopback_audio.h"
#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "ui/controls/ui_root.h"

namespace
{
    using Sessions::InstanceSession;

    // Records the animation events a controller fires, by id, and the animations it starts.
    struct EventLog : Animation::AnimationListener
    {
        void OnAnimationEvent(const Animation::AnimationEvent& event) override { ids.push_back(Animation::EventId(event)); }
        void OnAnimationStarted(const Animation::PlaybackState& state, bool) override { started.push_back(state.animation); }
        std::size_t Count(const char* name) const { return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), Animation::HashEventName(name))); }
        std::vector<std::uint16_t> ids;
        std::vector<int> started;
    };

    class SampleSkillsTest : public ::testing::Test, protected StatesTest::AreaData
    {
    protected:
        SampleSkillsTest() : StatesTest::AreaData(StatesTest::SamplePackFiles())
        {
            // The client's own kinds over the sample content's types.
            kinds.emplace(static_cast<StatesTest::AreaData&>(*this));

            // The peer program's coast (skills are not used in the harbour, a town): the player of
            // the sample's Brute class with its skills and the mana to pay for them, the raider
            // beside it.
            StatesTest::PlaceInSampleCoast(area);
            server = StatesTest::SampleAreaServer(area);
            stack.Register(preGame);
        }
        ~SampleSkillsTest() override
        {
            stack.PopStates(stack.GetStateCount());
            w.world.registry.DestroyAll();
            kinds.reset();
        }

        // Frames of 16 ms, the peer answering what the client asks as the peer program does.
        bool Pump(const std::function<bool()>& done) { return StatesTest::PumpSamplePeer(done, 16, *server, area, stack, clock, &asked); }

        // Plays the sample character into the coast; the player and the raider once they stand there.
        void Enter()
        {
            game = StatesTest::PushInGame(nullptr, stack, [this] { return clock; });
            ASSERT_TRUE(StatesTest::EnterSampleArea(*game, *server, area, L"coast")) << "the sample's coast";
            ASSERT_TRUE(Pump([&] { return StatesTest::PlayerAndRaiderStand(*game, area); })) << "the player and the raider stand in the coast";
            ASSERT_FALSE(game->GetCurrentWorld()->IsTown());
            player = game->GetCurrentWorld()->GetLocalPlayer();
            raider = game->GetCurrentWorld()->GetRegistry().FindEntity(area.monsters.front().id);
            actor = game->GetCurrentSession()->GetLocalActor();
        }

        static Animation::Components::AnimationController& ControllerOf(Game::GameObject& object)
        {
            auto* controller = object.GetAnimated()->GetAnimatedObject()->GetComponent<Animation::Components::AnimationController>();
            if (controller == nullptr)
                throw std::runtime_error("no animation controller");
            return *controller;
        }
        // Whether the object's animated object is playing the animation of that name.
        static bool Plays(Game::GameObject& object, const char* name)
        {
            Animation::Components::AnimationController& controller = ControllerOf(object);
            return controller.FindAnimation(name) >= 0 && controller.GetCurrentAnimation() == controller.FindAnimation(name);
        }
        bool WaitIdle() { return Pump([&] { return actor->IsIdle() && actor->GetCurrentAction() == nullptr; }); }

        StatesTest::DocumentsFolder documents;
        StatesTest::TestStack stack;
        std::uint64_t clock = 1000;
        std::shared_ptr<States::PreGameState> preGame = std::make_shared<States::PreGameState>();
        std::optional<StatesTest::SampleContentKinds> kinds;
        Peers::SampleArea area;
        std::unique_ptr<Peers::InstanceServer> server;
        std::vector<Peers::InstanceClientMessage> asked;
        std::shared_ptr<States::InGameState> game;
        Game::GameObject* player = nullptr;
        Game::GameObject* raider = nullptr;
        Game::Components::Actor* actor = nullptr;
    };

    // The character's action set is the one its Characters row names, with the stances its
    // weapons choose among (its worn blade's, outside the town); it idles with its idle, and the
    // raider (a monster of its own action set) idles too.
    TEST_F(SampleSkillsTest, TheCharacterAndTheRaiderPlayTheirActionSetsAnimations)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        const Game::ActionSet* set = actor->GetActionSet();
        ASSERT_NE(set, nullptr) << "the Brute's action set";
        EXPECT_EQ(set->GetKind(), 1) << "a character's";
        for (const wchar_t* stance : {L"default", L"Town", L"OneHandSword", L"OneHandSwordTown"})
            EXPECT_LT(set->FindStance(stance), set->GetStanceCount()) << Utility::ToNarrowString(stance);
        const auto* raiderActor = raider->GetComponent<Game::Components::Actor>("Actor");
        ASSERT_NE(raiderActor, nullptr);
        ASSERT_NE(raiderActor->GetActionSet(), nullptr) << "the raider's action set";
        EXPECT_EQ(raiderActor->GetActionSet()->GetKind(), 0) << "a monster's";

        EXPECT_EQ(actor->GetStance(), set->FindStance(L"OneHandSword")) << "the worn blade's stance";
        EXPECT_TRUE(Pump([&] { return Plays(*player, "idle") && Plays(*raider, "idle"); })) << "both stand idle";
    }

    // Ember Bolt at the raider: the cast animation's contact launches the "Fireball" action's bolt,
    // an object of the projectile the action asks for, drawn with the bolt's own mesh and embers;
    // the peer's answer, the player's strike, makes the raider reel (its hit reaction) and takes
    // its life.
    TEST_F(SampleSkillsTest, EmberBoltFliesDrawnWithItsArtAndTheRaiderReelsFromTheStrike)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        EventLog events, reel;
        ControllerOf(*player).AddListener(&events);
        ControllerOf(*raider).AddListener(&reel);
        ASSERT_TRUE(WaitIdle());
        game->GetCurrentSession()->UseSkillOnTarget(Peers::kSampleEmberBolt, *raider, 0);

        Game::GameObject* bolt = nullptr;
        EXPECT_TRUE(Pump([&] {
            game->GetCurrentWorld()->GetRegistry().ForEachAwake([&](Game::GameObject& object) {
                if (object.GetTypePath() == L"Metadata/Projectiles/Fireball")
                    bolt = &object;
            });
            return bolt != nullptr;
        })) << "the bolt is launched";
        EXPECT_EQ(events.Count("contact"), 1u) << "at the cast's contact";
        ControllerOf(*player).RemoveListener(&events);
        ASSERT_NE(bolt, nullptr);
        Animation::AnimatedObject* look = bolt->GetAnimated()->GetAnimatedObject();
        ASSERT_NE(look, nullptr) << "the bolt has the projectile row's animated object";
        EXPECT_EQ(look->GetAnimatedObjectType().Path(), L"Metadata/Projectiles/EmberBolt.ao");
        EXPECT_TRUE(Plays(*bolt, "fly"));
        const auto* particles = look->GetComponent<Animation::Components::ParticleEffects>();
        ASSERT_NE(particles, nullptr);
        EXPECT_EQ(particles->ContinuousSets().size(), 1u) << "its embers";

        const auto* life = raider->GetComponent<Game::Components::Life>("Life");
        ASSERT_NE(life, nullptr);
        EXPECT_TRUE(Pump([&] { return life->GetLifePool().GetCurrent() == 100 - 12; })) << "the peer's strike";
        ControllerOf(*raider).RemoveListener(&reel);
        const int hit = ControllerOf(*raider).FindAnimation("hit");
        EXPECT_NE(std::find(reel.started.begin(), reel.started.end(), hit), reel.started.end()) << "the raider reels from it";
        const bool askedOnTheRaider = std::any_of(asked.begin(), asked.end(), [&](const Peers::InstanceClientMessage& m) {
            return m.id == 13 && m.numbers.size() >= 2 && m.numbers[0] == raider->GetId() && m.numbers[1] == Peers::kSampleEmberBolt;
        });
        EXPECT_TRUE(askedOnTheRaider) << "the cast was asked of the server";
    }

    // The bolt's cast keeps the character busy for the skill's cast time (the ActiveSkills row's
    // 800 ms, no cast speed) and not longer: in frames of 16 ms, it is free to act again once the
    // cast animation has played over that time, with no answer of the server awaited.
    TEST_F(SampleSkillsTest, EmberBoltKeepsTheCharacterBusyForItsCastTimeAlone)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        ASSERT_TRUE(WaitIdle());
        const std::uint64_t usedAt = clock;
        game->GetCurrentSession()->UseSkillOnTarget(Peers::kSampleEmberBolt, *raider, 0);
        ASSERT_TRUE(Pump([&] { return actor->GetCurrentAction() != nullptr; })) << "the cast starts";
        ASSERT_TRUE(WaitIdle()) << "the character is free again";
        const std::uint64_t busy = clock - usedAt;
        EXPECT_GE(busy, 800u) << "the cast time";
        EXPECT_LE(busy, 800u + 100u) << "no more than the cast time and a few frames";
    }

    // Wide Swing at the raider with the character's worn blade (a one-handed sword, in the stance of
    // one): the swing plays and its contact
    // fires (with the sweep's begin and end around it), and the peer's strike lands.
    TEST_F(SampleSkillsTest, WideSwingSwingsTheBladeAndMakesContact)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        EventLog events;
        ControllerOf(*player).AddListener(&events);
        ASSERT_TRUE(WaitIdle());
        game->GetCurrentSession()->UseSkillOnTarget(Peers::kSampleWideSwing, *raider, 0);
        EXPECT_TRUE(Pump([&] { return Plays(*player, "swing"); })) << "the swing plays";
        EXPECT_TRUE(Pump([&] { return events.Count("end") == 1; }));
        ControllerOf(*player).RemoveListener(&events);
        EXPECT_EQ(events.Count("begin"), 1u);
        EXPECT_EQ(events.Count("contact"), 1u);
        const auto* life = raider->GetComponent<Game::Components::Life>("Life");
        EXPECT_TRUE(Pump([&] { return life->GetLifePool().GetCurrent() == 100 - 12; })) << "the peer's strike";
    }

    // Aura of Embers: the peer switches the aura's buff on, lasting, with its mana reserved; the
    // buff bar shows its icon without a timer, and its effect pack burns on the player; cast
    // again, all of it goes.
    TEST_F(SampleSkillsTest, AuraOfEmbersPutsItsBuffOnThePlayerWithItsVisualAndIconAndTakesItAwayCastAgain)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        const auto* life = player->GetComponent<Game::Components::Life>("Life");
        ASSERT_NE(life, nullptr);
        auto* packs = player->GetAnimated()->GetAnimatedObject()->GetComponent<Animation::Components::EffectPack>();
        ASSERT_NE(packs, nullptr) << "the character's animated object shows effect packs";
        const UI::Controls::InGame::BuffBar* bar = game->GetInGameUI()->GetBuffBar();
        ASSERT_NE(bar, nullptr);

        ASSERT_TRUE(WaitIdle());
        game->GetCurrentSession()->UseSkillAtLocation(Peers::kSampleAuraOfEmbers, player->GetPositioned().GetCell(), 0);
        ASSERT_TRUE(Pump([&] { return life->GetBuffs().size() == 1; })) << "the aura's buff";
        const Game::BuffEntry& entry = *life->GetBuffs().front();
        EXPECT_EQ(entry.buff->GetDefinitionRow().Id(), std::wstring(L"monster_aura_medium_physical_damage"));
        EXPECT_EQ(life->GetManaPool().flatReserved, Peers::kSampleAuraReservation);
        ASSERT_EQ(bar->GetIcons().size(), 1u);
        EXPECT_EQ(bar->GetIcons().front()->buffId, entry.key);
        EXPECT_EQ(bar->GetIcons().front()->timerLabel->GetText(), L"") << "an aura lasts";
        ASSERT_EQ(packs->Active().size(), 1u);
        EXPECT_EQ(packs->Active().front()->pack->Path(), L"Metadata/Effects/Buffs/AuraOfEmbers.epk");
        EXPECT_EQ(packs->Active().front()->particleSets.size(), 1u) << "its embers at the feet";

        // Cast again with the raider under the pointer (as a key press over it sends it): the
        // aura goes out, and the raider is not struck.
        ASSERT_TRUE(WaitIdle());
        game->GetCurrentSession()->UseSkillOnTarget(Peers::kSampleAuraOfEmbers, *raider, 0);
        EXPECT_TRUE(Pump([&] { return life->GetBuffs().empty(); })) << "cast again, the aura goes out";
        EXPECT_EQ(area.monsters.front().life, 100);
        EXPECT_TRUE(bar->GetIcons().empty());
        EXPECT_TRUE(packs->Active().empty());
        EXPECT_EQ(life->GetManaPool().flatReserved, 0);
    }

    // The peer program's haste: the player enters with it, the buff bar counting its minute down
    // and the player moving a fifth faster; its end, as the peer sends it, takes the icon and the
    // speed away.
    TEST_F(SampleSkillsTest, TheEntrysHasteCountsDownInTheBuffBarAndItsEndTakesTheSpeedAway)
    {
        Peers::GiveSampleHaste(area);
        ASSERT_NO_FATAL_FAILURE(Enter());
        const auto* life = player->GetComponent<Game::Components::Life>("Life");
        const auto* stats = player->GetComponent<Game::Components::Stats>("Stats");
        ASSERT_NE(life, nullptr);
        ASSERT_NE(stats, nullptr);
        const UI::Controls::InGame::BuffBar& bar = *game->GetInGameUI()->GetBuffBar();
        ASSERT_EQ(life->GetBuffs().size(), 1u);
        EXPECT_EQ(life->GetBuffs().front()->buff->GetDefinitionRow().Id(), std::wstring(L"haste"));
        EXPECT_EQ(stats->GetLookup().GetStatValue(Peers::kSampleMovementSpeed), Peers::kSampleHasteSpeed);
        ASSERT_TRUE(Pump([&] { return bar.GetIcons().size() == 1 && !bar.GetIcons().front()->timerLabel->GetText().empty(); }));
        // A minute, in whole seconds and one (the frames so far took under a second of it).
        const std::wstring shown = bar.GetIcons().front()->timerLabel->GetText();
        EXPECT_TRUE(shown == L"61" || shown == L"60") << Utility::ToNarrowString(shown);

        const std::vector<std::vector<std::uint8_t>> ending = Peers::EndSampleHaste(area);
        ASSERT_EQ(ending.size(), 2u) << "the buff's end and the stat's";
        for (const auto& message : ending)
            server->Send(message);
        EXPECT_TRUE(Pump([&] { return life->GetBuffs().empty() && bar.GetIcons().empty(); }));
        EXPECT_TRUE(Pump([&] { return stats->GetLookup().GetStatValue(Peers::kSampleMovementSpeed) == 0; }));
        EXPECT_TRUE(Peers::EndSampleHaste(area).empty()) << "ended once";
    }

    // A PvP match as the peer program plays it out (--pvp): the score panel and the round banner
    // start the match of two rounds to win, count each round down and keep the score through the
    // three rounds to red's win, and the panel's clock stops at the end.
    TEST_F(SampleSkillsTest, APvPMatchPlayedOutByThePeerShowsItsRoundsAndScore)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        UI::Controls::InGame::InGameUI& ui = *game->GetInGameUI();
        const UI::Controls::InGame::PvpScorePanel& panel = *ui.GetPvpScorePanel();
        const UI::Controls::InGame::PvpRoundBanner& banner = *ui.GetPvpBanner();
        const std::vector<Peers::SampleTimedMessage> match = Peers::SamplePvPMatch();
        ASSERT_GE(match.size(), 4u);
        server->Send(match[0].message);
        server->Send(match[1].message);
        ASSERT_TRUE(Pump([&] { return panel.roundsToWin == 2 && banner.countdownRemaining > 0; })) << "the match starts with a countdown";
        EXPECT_EQ(banner.roundsToWin, 2u);
        EXPECT_EQ(panel.redWins + panel.blueWins, 0u);
        for (std::size_t i = 2; i < match.size(); ++i)
        {
            EXPECT_LE(match[i - 1].at, match[i].at) << "in the order they are sent";
            server->Send(match[i].message);
        }
        EXPECT_TRUE(Pump([&] { return panel.stopped && panel.redWins == 2 && panel.blueWins == 1; })) << "red wins two rounds to one";
        EXPECT_EQ(banner.redWins, 2u);
        EXPECT_EQ(banner.blueWins, 1u);
        EXPECT_EQ(game->GetCurrentSession()->GetState(), InstanceSession::State::InWorld);
    }

    // The base types the client loads by fixed path or through a table row: every effect object's,
    // and the chest a Chests row builds on, whose row gives the crate its look.
    TEST_F(SampleSkillsTest, TheEffectAndChestBaseTypesLoadWithTheirComponents)
    {
        const Game::GameObjectTypeHandle effect = Game::GetObjectType(L"Metadata/Effects/Effect");
        ASSERT_TRUE(effect);
        for (const char* name : {"Positioned", "Animated", "Render"})
            EXPECT_GE(effect->GetType().FindComponent(name), 0) << name;
        const Game::GameObjectTypeHandle crate = Game::GetObjectType(L"Metadata/Chests/Crate");
        ASSERT_TRUE(crate);
        for (const char* name : {"Positioned", "Animated", "Chest", "Render", "Targetable"})
            EXPECT_GE(crate->GetType().FindComponent(name), 0) << name;
    }

    // Each skill the character has from the sample (an ActiveSkills row) makes its action through
    // the client's registry, and what that action asks the sample for is there: the type a
    // projectile action launches is a Projectiles row, the buff an aura or a buff-watching skill
    // switches on a BuffDefinitions row. A missing one is a use that warns and ends in the client.
    TEST_F(SampleSkillsTest, WhatEachSampleSkillsActionAsksForIsInTheSample)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        const auto projectiles = Data::GetProjectilesTable();
        std::string missing;
        std::size_t skills = 0, asked = 0;
        for (const Game::Components::Actor::SkillPtr& skill : actor->GetSkills())
        {
            if (!skill->GetSkillData())
                continue;
            ++skills;
            const std::string name = "skill " + std::to_string(skill->GetSkillId()) + " (action key " + std::to_string(skill->GetActionKey()) + ")";
            const std::unique_ptr<Actions::Action> action = actor->CreateSkillAction(skill->GetSkillId());
            if (action == nullptr)
            {
                missing += "\n  " + name + ": makes no action";
                continue;
            }
            if (auto* projectile = dynamic_cast<Actions::ProjectileAction*>(action.get()))
            {
                ++asked;
                const std::wstring type = projectile->GetProjectileType();
                if (!Data::FindRowById(projectiles, type))
                    missing += "\n  " + name + ": Projectiles row " + Utility::ToNarrowString(type);
            }
            std::wstring_view buff;
            if (auto* aura = dynamic_cast<Actions::AuraAction*>(action.get()))
                buff = aura->GetAuraBuffId();
            else if (auto* watch = dynamic_cast<Actions::BuffWatchAction*>(action.get()))
                buff = watch->GetBuffId();
            if (!buff.empty())
            {
                ++asked;
                if (!Actions::FindBuffDefinition(buff))
                    missing += "\n  " + name + ": BuffDefinitions row " + Utility::ToNarrowString(std::wstring(buff));
            }
        }
        EXPECT_EQ(skills, 3u) << "the sample's three skills";
        EXPECT_GE(asked, 2u) << "Ember Bolt's projectile and the aura's buff";
        EXPECT_TRUE(missing.empty()) << "what the sample skills' actions ask for is not in the sample:" << missing;
    }
}

namespace
{
    // The objects that put the object components to work, as the peer program stands them round
    // the player with --objects (SampleComponentObjects, and the shambling walker of the sample's
    // MonsterVarieties row), in the coast: each made from the sample pack's types with its
    // component, and each doing what it is for when the player comes near or clicks it.
    class SampleObjectsTest : public SampleSkillsTest
    {
    protected:
        SampleObjectsTest()
        {
            area.objects = Peers::SampleComponentObjects(area);
            Peers::AddSampleWalker(area);
        }

        const Peers::SampleObject& PeerObject(Peers::SampleObjectKind kind) const
        {
            for (const Peers::SampleObject& object : area.objects)
                if (object.kind == kind)
                    return object;
            throw std::runtime_error("the peer stands no object of that kind");
        }

        Game::GameObject& Made(Peers::SampleObjectKind kind)
        {
            for (const Peers::SampleObject& object : area.objects)
                if (object.kind == kind)
                    if (Game::GameObject* made = game->GetCurrentWorld()->GetRegistry().FindEntity(object.id))
                        return *made;
            throw std::runtime_error("the object of that kind is not in the world");
        }

        // A click on the object as the world takes it (pressed and released over it): the player
        // walks up to it and asks the server to interact.
        bool Click(Game::GameObject& object)
        {
            if (!WaitIdle())
                return false;
            StatesTest::ClickInWorld(*game, object, stack, clock);
            return true;
        }

        void Frames(int count)
        {
            int done = 0;
            Pump([&] { return done++ >= count; });
        }

        std::size_t InteractionsWith(const Game::GameObject& object) const
        {
            return static_cast<std::size_t>(std::count_if(asked.begin(), asked.end(), [&](const Peers::InstanceClientMessage& m) {
                return m.id == 13 && !m.numbers.empty() && m.numbers[0] == object.GetId();
            }));
        }

        // Awake or asleep.
        std::size_t CountOfType(const wchar_t* path)
        {
            std::vector<Game::GameObject*> objects;
            game->GetCurrentWorld()->GetRegistry().CollectObjects(true, objects);
            game->GetCurrentWorld()->GetRegistry().CollectObjects(false, objects);
            return static_cast<std::size_t>(std::count_if(objects.begin(), objects.end(), [&](const Game::GameObject* object) {
                return object->GetTypePath() == path && !object->IsBeingDestroyed();
            }));
        }
    };

    struct ChestCount : Game::ChestListener
    {
        void OnChestOpened() override { ++opened; }
        int opened = 0;
    };

    // The cinders the world gains, wakes and loses, by id, while the log lives.
    struct CinderLog : Game::GameObjectListener
    {
        explicit CinderLog(Game::ObjectRegistry& registry) : registry(registry) { registry.AddListener(this); }
        ~CinderLog() override { registry.RemoveListener(this); }
        CinderLog(const CinderLog&) = delete;
        CinderLog& operator=(const CinderLog&) = delete;
        static bool IsCinder(const Game::GameObject& object) { return object.GetTypePath() == L"Metadata/Effects/Sample/Cinder"; }
        void OnObjectAdded(Game::GameObject& object) override
        {
            if (IsCinder(object))
                added.push_back(object.GetId());
        }
        void OnObjectWoken(Game::GameObject& object) override
        {
            if (IsCinder(object))
                woken.push_back(object.GetId());
        }
        void OnObjectRemoved(Game::GameObject& object) override
        {
            if (IsCinder(object))
                removed.push_back(object.GetId());
        }
        Game::ObjectRegistry& registry;
        std::vector<std::uint32_t> added, woken, removed;
    };

    struct TriggerLog : Game::ProximityTriggerListener
    {
        void OnTriggered(Game::GameObject& triggerer) override { by.push_back(triggerer.GetId()); }
        std::vector<std::uint32_t> by;
    };

    // Each object stands with its component, as its type and its table row make it: the crate a
    // chest of its Chests row, the walker a monster of its variety, the gate a closed transitionable
    // blockage that blocks, the portal open (the portal list names it) to the harbour with its
    // owner's label, the exit naming the meadow, the beacon with its trigger and spawner waiting,
    // the bell's emitter with its sound.
    TEST_F(SampleObjectsTest, EachObjectStandsWithItsComponent)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        using Kind = Peers::SampleObjectKind;

        const auto* chest = Made(Kind::Chest).GetComponent<Game::Components::Chest>("Chest");
        ASSERT_NE(chest, nullptr);
        EXPECT_TRUE(chest->GetType().configuredFromDataRow) << "the Crate row applied";
        EXPECT_EQ(chest->GetType().displayName, L"Crate");
        EXPECT_FALSE(chest->IsOpened());

        Game::GameObject* walker = game->GetCurrentWorld()->GetRegistry().FindEntity(area.monsters.back().id);
        ASSERT_NE(walker, nullptr) << "the walker the variety message announced";
        const auto* monster = walker->GetComponent<Game::Components::Monster>("Monster");
        ASSERT_NE(monster, nullptr);
        ASSERT_TRUE(monster->GetType().variety);
        EXPECT_EQ(monster->GetType().variety.Get<Data::MonsterVarieties_Row>()->Id(), std::wstring(L"Metadata/Monsters/Walker/Walker"));
        EXPECT_EQ(monster->GetType().level, 2u);
        EXPECT_EQ(walker->GetAnimated()->GetAnimatedObject()->GetAnimatedObjectType().Path(), L"Metadata/Characters/Int/Int.ao") << "the row's look";

        Game::GameObject& gate = Made(Kind::Gate);
        const auto* transitionable = gate.GetComponent<Game::Components::Transitionable>("Transitionable");
        const auto* blockage = gate.GetComponent<Game::Components::TriggerableBlockage>("TriggerableBlockage");
        ASSERT_NE(transitionable, nullptr);
        ASSERT_NE(blockage, nullptr);
        EXPECT_EQ(transitionable->GetState(), 1);
        EXPECT_TRUE(blockage->IsBlocking());
        EXPECT_FALSE(blockage->GetSavedValues().empty()) << "its hull covers the map's cells";

        Game::GameObject& portal = Made(Kind::Portal);
        const auto* clientPortal = portal.GetComponent<Game::Components::ClientPortal>("Portal");
        ASSERT_NE(clientPortal, nullptr);
        ASSERT_TRUE(clientPortal->GetTarget());
        EXPECT_EQ(clientPortal->GetTarget().Get<Data::WorldAreas_Row>()->Id(), std::wstring(L"harbour"));
        EXPECT_EQ(portal.GetComponent<Game::Components::Render>("Render")->displayText, L"Farsight's Portal - Harbour Camp");
        EXPECT_TRUE(Pump([&] { return Plays(portal, "townportalopen"); })) << "it opens as the list names it";

        Game::GameObject& exit = Made(Kind::Exit);
        EXPECT_EQ(exit.GetTypePath(), L"Metadata/MiscellaneousObjects/AreaTransition") << "the type of the fixed path";
        const auto* transition = exit.GetComponent<Game::Components::AreaTransition>("AreaTransition");
        ASSERT_NE(transition, nullptr);
        EXPECT_EQ(transition->destination, L"meadow");
        EXPECT_EQ(exit.GetComponent<Game::Components::Render>("Render")->displayText, L"The Quiet Meadow");

        Game::GameObject& beacon = Made(Kind::Beacon);
        const auto* trigger = beacon.GetComponent<Game::Components::ProximityTrigger>("ProximityTrigger");
        const auto* spawner = beacon.GetComponent<Game::Components::ObjectSpawner>("ObjectSpawner");
        ASSERT_NE(trigger, nullptr);
        ASSERT_NE(spawner, nullptr);
        EXPECT_GT(trigger->radius, 0);
        EXPECT_FALSE(spawner->active) << "until the trigger fires";
        ASSERT_EQ(spawner->GetSpawnTable().size(), 1u);
        EXPECT_TRUE(spawner->GetSpawnTable().front().type) << "the cinder's type loads";

        const auto* bell = Made(Kind::Bell).GetComponent<Game::Components::SoundEmitter>("SoundEmitter");
        ASSERT_NE(bell, nullptr);
        EXPECT_TRUE(bell->GetGroup()) << "its sound group loads";
        // The type the area's tiles make their emitters of, which the bell builds on.
        const Game::GameObjectTypeHandle tileEmitter = Game::GetObjectType(L"Metadata/MiscellaneousObjects/SoundEmitter");
        ASSERT_TRUE(tileEmitter);
        EXPECT_GE(tileEmitter->GetType().FindComponent("SoundEmitter"), 0);
    }

    // The gate, blocking the way with its hull, clicked: the peer steps it to its open state (its
    // bars lift) and ends its blocking.
    TEST_F(SampleObjectsTest, TheGateOpensTheWay)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        Game::GameObject& gate = Made(Peers::SampleObjectKind::Gate);
        const auto* transitionable = gate.GetComponent<Game::Components::Transitionable>("Transitionable");
        const auto* blockage = gate.GetComponent<Game::Components::TriggerableBlockage>("TriggerableBlockage");
        ASSERT_TRUE(blockage->IsBlocking());
        ASSERT_TRUE(Click(gate));
        ASSERT_TRUE(Pump([&] { return transitionable->GetState() == 2 && !blockage->IsBlocking(); })) << "the peer opens it";
        EXPECT_TRUE(Plays(gate, "open"));
    }

    // The crate opens once: clicked, the peer's Chest change opens it (its "open" plays, its
    // listeners hear it once); opened, a click asks the server nothing more, and the server's
    // opened state sent again opens nothing again.
    TEST_F(SampleObjectsTest, TheCrateOpensOnce)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        Game::GameObject& crate = Made(Peers::SampleObjectKind::Chest);
        auto* chest = crate.GetComponent<Game::Components::Chest>("Chest");
        ASSERT_NE(chest, nullptr);
        ChestCount count;
        chest->AddListener(&count);
        ASSERT_TRUE(Click(crate));
        ASSERT_TRUE(Pump([&] { return chest->IsOpened(); })) << "the peer's answer opens it";
        EXPECT_EQ(count.opened, 1);
        EXPECT_TRUE(Plays(crate, "open"));
        ASSERT_TRUE(Click(crate));
        server->Send(Peers::InstanceWriter(0xF1).U32(crate.GetId()).U8(2).U8(1).U32(0).bytes);
        Frames(30);
        EXPECT_EQ(InteractionsWith(crate), 1u) << "a click on the opened crate asks nothing";
        EXPECT_EQ(count.opened, 1) << "opened once";
        chest->RemoveListener(&count);
    }

    // Walking up to the beacon stone fires its proximity trigger (for the player, once), which
    // starts its spawner: three cinders are lit round it, each deleting itself once its burn is
    // over (its limited lifespan).
    TEST_F(SampleObjectsTest, ApproachingTheBeaconFiresItsTriggerWhoseCindersBurnOut)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        Game::GameObject& beacon = Made(Peers::SampleObjectKind::Beacon);
        auto* trigger = beacon.GetComponent<Game::Components::ProximityTrigger>("ProximityTrigger");
        const auto* spawner = beacon.GetComponent<Game::Components::ObjectSpawner>("ObjectSpawner");
        TriggerLog log;
        trigger->AddListener(&log);
        Frames(10);
        EXPECT_TRUE(log.by.empty()) << "the player stands too far off";
        EXPECT_EQ(CountOfType(L"Metadata/Effects/Sample/Cinder"), 0u);

        CinderLog cinders(game->GetCurrentWorld()->GetRegistry());
        ASSERT_TRUE(Click(beacon));
        ASSERT_TRUE(Pump([&] { return !log.by.empty(); })) << "the player comes near";
        EXPECT_EQ(log.by, std::vector<std::uint32_t>{player->GetId()});
        ASSERT_TRUE(Pump([&] { return spawner->spawnedCount == 3; })) << "its spawner lights three cinders";
        EXPECT_TRUE(Pump([&] { return cinders.removed.size() == 3; })) << "each burns out and goes";
        EXPECT_EQ(cinders.added.size(), 3u);
        EXPECT_EQ(cinders.woken, cinders.added) << "each lives its frames";
        EXPECT_EQ(CountOfType(L"Metadata/Effects/Sample/Cinder"), 0u);
        EXPECT_EQ(log.by.size(), 1u) << "fired once";
    }

    // The exit takes the player from the coast to the meadow it names, and there the portal the
    // peer lists takes it home to the harbour: each the server's entry into that area.
    TEST_F(SampleObjectsTest, TheExitAndThePortalTakeThePlayerToTheAreasTheyName)
    {
        ASSERT_NO_FATAL_FAILURE(Enter());
        ASSERT_TRUE(Click(Made(Peers::SampleObjectKind::Exit)));
        ASSERT_TRUE(Pump([&] {
            return game->GetCurrentWorld() != nullptr && game->GetCurrentWorld()->GetArea()->id == L"meadow" &&
                   game->GetCurrentWorld()->GetLocalPlayer() != nullptr && game->GetCurrentSession()->GetState() == InstanceSession::State::InWorld;
        })) << "in the meadow";
        actor = game->GetCurrentSession()->GetLocalActor();
        Game::GameObject* portal = nullptr;
        ASSERT_TRUE(Pump([&] {
            portal = game->GetCurrentWorld()->GetRegistry().FindEntity(PeerObject(Peers::SampleObjectKind::Portal).id);
            return portal != nullptr && portal->GetComponent<Game::Components::ClientPortal>("Portal")->GetTarget();
        })) << "the meadow's portal, open";
        EXPECT_EQ(portal->GetComponent<Game::Components::Render>("Render")->displayText, L"Farsight's Portal - Harbour Camp");
        ASSERT_TRUE(Click(*portal));
        ASSERT_TRUE(Pump([&] {
            return game->GetCurrentWorld() != nullptr && game->GetCurrentWorld()->GetArea()->id == L"harbour" &&
                   game->GetCurrentWorld()->GetLocalPlayer() != nullptr && game->GetCurrentSession()->GetState() == InstanceSession::State::InWorld;
        })) << "through the portal, in the harbour";
        EXPECT_TRUE(game->GetCurrentWorld()->IsTown());
    }

    // The bell's emitter rings its sound at its own place on the device, again once it has waited.
    TEST_F(SampleObjectsTest, TheBellsEmitterRingsItsSoundAtTheBell)
    {
        if (!Fixtures::LoopbackAudio::Available())
            GTEST_SKIP() << "OpenAL Soft's loopback device is not available here";
        Fixtures::LoopbackAudio audio;
        ASSERT_NO_FATAL_FAILURE(Enter());
        const auto* bell = Made(Peers::SampleObjectKind::Bell).GetComponent<Game::Components::SoundEmitter>("SoundEmitter");
        ASSERT_NE(bell, nullptr);
        const auto ringing = [&] {
            for (std::uint32_t i = 0; i < audio.System().PoolSize(); ++i)
                if (audio.System().SourcePosition(i) == &bell->GetPosition())
                    return true;
            return false;
        };
        EXPECT_FALSE(ringing());
        ASSERT_TRUE(Pump(ringing)) << "it rings after its wait (two to four seconds)";
        EXPECT_GE(bell->GetCountdown(), 1.9f) << "and waits again";
    }
}
