// The session driving the real Actor and Player of the local character, against the loopback
// instance peer: skill use and its messages, the refused-action restart, the out-of-sync check fed
// by the actor's own count of begun performances, the weapon-set hold and the actions-blocked byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_registry.h"
#include "utility/hash_name.h"
#include "actor_test_support.h"
#include "data/character_tables.h"
#include "game/components/animated.h"
#include "game/components/stats.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/game_object_register.h"
#include "session_test_support.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using Game::Components::Actor;
    using Peers::InstanceWriter;
    using SessionTest::Bytes;
    using State = Sessions::InstanceSession::State;

    // The messages carry an action key in 14 bits, so the tests compare with the masked hash. The
    // action object itself keeps the full hash in actionKey.
    constexpr std::uint16_t kMelee = Actions::HashName("Melee") & 0x3FFF;
    constexpr std::uint16_t kWashedUp = Actions::HashName("WashedUp") & 0x3FFF;
    constexpr std::uint16_t kInteraction = Actions::HashName("Interaction") & 0x3FFF;

    // The getting-up action as the skill classes give it: it may start while the actor refuses new
    // actions. A test turns that off to see a restart that is refused in turn.
    bool gettingUpIgnoresRestrictions = true;

    // The answer to IgnoresRestrictions is read from the global on each call, so a test can change
    // it after the factory has been registered. Since it cannot be replaced, this action has to
    // end before another one takes its place.
    class GettingUp : public Actions::Action
    {
    public:
        GettingUp(Actions::ActorContext* owner, const Actions::SkillPtr& skill) : Action(owner, skill, Actions::HashName("WashedUp")) {}
        bool IgnoresRestrictions() override { return gettingUpIgnoresRestrictions; }
        bool CanBeReplaced() override { return false; }
    };

    // The new action is handed over as a raw pointer and nothing here keeps hold of it.
    Actions::Action* MakeGettingUp(Actions::ActorContext* owner, const Actions::SkillPtr& skill) { return new GettingUp(owner, skill); }

    // The actor's data with the character rows: row 0 with every value the Player type takes.
    Data::Testing::DataFiles CharacterFiles()
    {
        using Data::Testing::List;
        using Data::Testing::Ref;
        Data::Testing::DataFiles files = SessionTest::SessionDataFiles(ActorTest::ActorDataFiles());
        Data::Testing::TableWriter characters(Data::Characters_Row::kLayout);
        // ThePlayerFactoryAppliesTheCharacterRow checks these values one by one. ActorValue88 and
        // ActorValue96 are both 3 here but end up as 3 and 2, since the latter counts from 1.
        characters.AddRow().Set(L"Id", L"Metadata/Characters/Str/Str").Set(L"Name", L"Brute").Set(L"ClassNumber", 1)
            .Set(L"ActorText", L"Metadata/Hero.act").Set(L"BaseStat124", 50).Set(L"BaseStat128", 40).Set(L"Stat329Value", 7)
            .Set(L"Stat816Value", 8).Set(L"Stat817Value", 9).Set(L"Stat333Value", 10).Set(L"GrantedEffects", List{Ref{0}, Ref{1}})
            .Set(L"BloodType", Ref{0}).Set(L"ActorValue88", 3).Set(L"ActorValue92", 4).Set(L"ActorValue96", 3)
            .Set(L"AnimatedObject", L"Metadata/Characters/Str/Str.ao");
        // ClassNumber 0 is the class that PlayerState sends for the local character.
        characters.AddRow().Set(L"Id", L"Metadata/Characters/StrDexInt/StrDexInt").Set(L"Name", L"Wanderer").Set(L"ClassNumber", 0);
        files[Data::Characters_Row::kLayout.Path()] = characters.Write();
        return files;
    }

    // Shared base of both fixtures: the data files, the factory for "WashedUp" and the two object
    // types must be in place before an object is made from them.
    struct ActorData
    {
        ActorData() : w(CharacterFiles())
        {
            Actions::RegisterActionFactory("WashedUp", &MakeGettingUp, 0);
            for (const auto& [path, body] : std::vector<std::pair<std::wstring, std::wstring>>{
                     {L"Metadata/LocalHero",
                      L"Positioned { object_size = 1 }\nStats { }\nLife { }\nAnimated { animated_object = \"Metadata/Hero.ao\" }\nPathfinding { }\nInventories { }\n"
                      L"Actor { actor = \"Metadata/Hero.act\" team = 1 basic_action = \"Melee\" basic_action = \"WashedUp\" basic_action = \"Interaction\" }\n"
                      L"Player { }"},
                     {L"Metadata/Rock", L"Positioned { object_size = 1 }\nStats { }\nLife { }"}})
            {
                // A type needs its path in the register and a body in the environment before Make
                // loads it. Among the hero's basic actions Melee comes first, and the tests use it
                // as skill id 0.
                Game::GetGameObjectRegister()->Insert(path, L"");
                w.env.AddType(path, body);
            }
        }
        // The switch is global, so it is put back here; otherwise a test that turns it off would
        // change the tests that run after it.
        ~ActorData() { gettingUpIgnoresRestrictions = true; }
        ActorTest::World w;
    };

    // Bases are built in the order written and destroyed in reverse, so the types and tables of
    // ActorData exist before the session harness and outlive it.
    struct ActorSessionFixture : ::testing::Test, ActorData, SessionTest::Harness
    {
        // Pathing is built from the tile map, so the size has to be set first. The objects of the
        // tests stand around cell 50, 50.
        ActorSessionFixture()
        {
            world.GetTileMap().Resize(8, 8);
            world.GetTileMap().BuildPathing();
        }

        // Throwing ends the test at once when a type cannot be made, where a null object would
        // crash it a line later.
        Game::GameObject& Make(const std::wstring& path, Utility::Point cell)
        {
            Game::GameObject* object = world.ConstructGameObject(w.env.Load(path));
            if (object == nullptr)
                throw std::runtime_error("not made");
            object->GetPositioned().PlaceAtCell(0, cell);
            return *object;
        }

        // The Player's full state: no name, class 0, no experience, difficulty 1, no quest flags.
        static Bytes PlayerState(bool washedUp, std::uint32_t lastValue)
        {
            GameTest::Bytes b;
            // The fields carry no names, so their order and widths must be just what ReadState
            // takes: 2 + 1 + 4 + 4 bytes, 192 zero bytes, then 1 + 4, which is 208 in all.
            b.u16(0).u8(0).u32(0).u32(1);
            b.data.insert(b.data.end(), 192, 0);
            b.u8(washedUp ? 1 : 0).u32(lastValue);
            return b.data;
        }

        // Connects, makes the local character with that Player state and names it in LocalPlayerInfo.
        void EnterWorld(bool washedUp = false, std::uint32_t lastValue = 0)
        {
            Connect();
            hero = &Make(L"Metadata/LocalHero", {50, 50});
            // The object gets its stats and its life and is revived before the session hears of
            // it, so LocalPlayerInfo meets a living character.
            ActorTest::World::SetStat(*hero, 248, 100);
            ActorTest::World::SetStat(*hero, 249, 100);
            ActorTest::World::SetLife(*hero, 100, 100);
            ActorTest::World::Revive(*hero);
            // The Player reads its state directly from a stream of its own, so the washed-up state
            // is already set when the session takes the character over.
            GameTest::StreamPair pair;
            pair.Feed(PlayerState(washedUp, lastValue));
            player().ReadState(*pair.stream);
            // Message 12 names the character by its object id, so the object must exist by then.
            Deliver(InstanceWriter(12).U32(hero->GetId()).U16(0).String(L"").U32(0).U8(0).U8(0));
            // A failed ASSERT leaves only this function; the calling test runs on.
            ASSERT_EQ(session->GetState(), State::InWorld);
            ASSERT_EQ(session->GetLocalActor(), &actor());
            // Drops what the connection set-up sent and reported, so that a test sees only its own
            // messages and events.
            Sent();
            events.clear();
        }

        // Looked up through hero on each call, so this and player() may be used only between
        // EnterWorld and the destruction of the character.
        Actor& actor() { return ActorTest::World::ActorOf(*hero); }
        Game::Components::Player& player() { return *hero->GetComponent<Game::Components::Player>("Player"); }

        // Lets the actor's start delay run out and ends its current action, so that the next one starts at once.
        void Settle()
        {
            // The check lets Settle be called when no action is running, as before the first use
            // in a test.
            if (actor().GetCurrentAction() != nullptr)
                actor().EndAction();
            actor().Update(0.1f);
        }

        // Feeds the actor a state message of its own.
        void ReadActorState(const GameTest::Bytes& message)
        {
            // The bytes go to the actor directly and not through the session's connection.
            GameTest::StreamPair pair;
            pair.Feed(message.data);
            actor().ReadChanges(*pair.stream);
        }

        // Takes the messages off the server's list, so each call covers just the time since the
        // one before. An empty result therefore means that nothing was sent in between.
        std::vector<Bytes> SentBytes()
        {
            std::vector<Bytes> out;
            for (const auto& message : Sent())
                out.push_back(message.bytes);
            return out;
        }

        // Null until EnterWorld; it does not own the object.
        Game::GameObject* hero = nullptr;
    };

    TEST_F(ActorSessionFixture, SkillUseGoesThroughTheActorAndItsListenerSendsTheMessage)
    {
        EnterWorld();
        EXPECT_TRUE(actor().IsLocallyControlled()) << "LocalPlayerInfo makes the actor locally controlled";
        Game::GameObject& rock = Make(L"Metadata/Rock", {52, 50});
        ActorTest::World::SetLife(rock, 10);  // a melee skill needs a living target

        // Skill id 0 is the actor's "Melee" skill; the actor numbers the action.
        std::uint16_t sequence = actor().GetSequenceCounter();
        // The number was read before the use because the use consumes it. Skill id 0 goes out as
        // the key of Melee, followed by the number and the flags byte 3.
        session->UseSkillOnTarget(0, rock, 3);
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(13).U32(rock.GetId()).U16(kMelee).U16(sequence).U8(3)}));
        EXPECT_EQ(events, (std::vector<std::string>{"skill used"}));

        // At a location: the ground target in grid cells, truncated toward zero, becomes the action's
        // target (-118.5 x 0.092 = -10.9 -> -10, 1181.5 x 0.092 = 108.698 -> 108).
        Settle();
        // Records the target of each started action, so the test sees what the actor did as well
        // as what was sent.
        struct Targets : Game::ActorListener
        {
            void OnActionStarted(Actions::Action& action) override { positions.push_back(action.targetPosition); }
            std::vector<Utility::Point> positions;
        } targets;
        actor().AddListener(&targets);
        sequence = actor().GetSequenceCounter();
        session->SetGroundTarget(-118.5f, 1181.5f);
        // The cell given here does not show up in the message: the ground target set just before
        // takes its place.
        session->UseSkillAtLocation(kMelee, {52, 50});
        // Coordinates travel as 32-bit unsigned values, so -10 goes out as 0xFFFFFFF6.
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(14).U32(static_cast<std::uint32_t>(-10)).U32(108).U16(kMelee).U16(sequence).U8(0)}));
        EXPECT_EQ(targets.positions, (std::vector<Utility::Point>{{-10, 108}}));
        // The request flags byte goes out as given.
        Settle();
        sequence = actor().GetSequenceCounter();
        // The ground target set earlier still holds, so the same -10, 108 goes out again; only the
        // number and the flags differ.
        session->UseSkillAtLocation(kMelee, {52, 50}, 0x0B);
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(14).U32(static_cast<std::uint32_t>(-10)).U32(108).U16(kMelee).U16(sequence).U8(0x0B)}));

        // The listener is a local object, so the actor must let go of it before the test ends.
        actor().RemoveListener(&targets);
        // An action the server started (bit 15 of its number) is not sent back.
        Settle();
        GameTest::Bytes foreign;
        // Bit 0 of the leading word announces an action. In 0x8001 bit 15 marks the server's
        // numbering and the number is 1; local numbers stay within 15 bits, so the two kinds
        // cannot meet.
        foreign.le32(1).i32(550).i32(550).u16(kMelee).u16(0x8001).u32(0).i32(0).i32(0).u8(0);
        ReadActorState(foreign);
        // Without this check the empty send list below would also pass if the action had never
        // started.
        ASSERT_NE(actor().GetCurrentAction(), nullptr);
        EXPECT_EQ(actor().GetCurrentAction()->sequence, 0x8001);
        EXPECT_TRUE(SentBytes().empty());

        // In a town nothing starts and nothing is numbered.
        Settle();
        world.SetTown(true);
        events.clear();
        sequence = actor().GetSequenceCounter();
        session->UseSkillOnTarget(kMelee, rock, 0);
        session->UseSkillAtLocation(kMelee, {52, 50});
        // The counter stands still here, unlike with a washed-up actor, where a refused use still
        // takes a number.
        EXPECT_EQ(actor().GetSequenceCounter(), sequence);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(SentBytes().empty());
        EXPECT_FALSE(server.SawGarbage());
    }

    TEST_F(ActorSessionFixture, InteractionStartsOnTheObjectUnlessActionsAreBlocked)
    {
        EnterWorld();
        Game::GameObject& rock = Make(L"Metadata/Rock", {51, 50});
        std::uint16_t sequence = actor().GetSequenceCounter();
        session->InteractWithObject(rock, 2);
        // An interaction uses the same message 13 as a skill on a target, with the key of
        // Interaction in it.
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(13).U32(rock.GetId()).U16(kInteraction).U16(sequence).U8(2)}));
        EXPECT_EQ(events, (std::vector<std::string>{"skill used"}));

        // ActionsBlocked 1: every actor refuses new actions until ActionsBlocked 0.
        Settle();
        events.clear();
        // Message 79 sets a global, not a field of this actor. The 0 delivered further down
        // therefore also keeps the block from reaching later tests.
        Deliver(InstanceWriter(79).U8(1));
        EXPECT_EQ(Game::ActionsBlocked, 1);
        session->InteractWithObject(rock, 2);
        // Settle ended the first interaction, so an action found here could only come from the
        // blocked call.
        EXPECT_EQ(actor().GetCurrentAction(), nullptr);
        EXPECT_TRUE(events.empty()) << "a refused interaction is no skill use";
        EXPECT_TRUE(SentBytes().empty());
        Deliver(InstanceWriter(79).U8(0));
        // Read again because the refused interaction may have taken a number of its own.
        sequence = actor().GetSequenceCounter();
        session->InteractWithObject(rock, 0);
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(13).U32(rock.GetId()).U16(kInteraction).U16(sequence).U8(0)}));
        EXPECT_EQ(events, (std::vector<std::string>{"skill used"}));
    }

    TEST_F(ActorSessionFixture, ARefusedActionRestartsWashedUpUnderItsSequenceNumber)
    {
        EnterWorld(true);
        ASSERT_NE(actor().GetFlags() & Actor::Restricted, 0u) << "the Player's washed-up state restricts the actor";
        const std::uint16_t sequence = actor().GetSequenceCounter();
        // In grid cells this is 250 x 0.092 = 23 and 500 x 0.092 = 46, the target in the messages
        // below.
        session->SetGroundTarget(250.0f, 500.0f);
        session->UseSkillAtLocation(kMelee, {52, 50});
        // The melee use is dropped; "WashedUp" (its key masked to 14 bits) starts with the melee's
        // number, flags 0, and goes out as a skill at the ground target.
        ASSERT_NE(actor().GetCurrentAction(), nullptr);
        // The object holds the full hash, whereas the message below holds its low 14 bits.
        EXPECT_EQ(actor().GetCurrentAction()->actionKey, Actions::HashName("WashedUp"));
        EXPECT_EQ(actor().GetCurrentAction()->sequence, sequence);
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(14).U32(23).U32(46).U16(kWashedUp).U16(sequence).U8(0)}));

        // While the current action performs, a refused action restarts nothing.
        actor().SetFlag(Actor::Performing, true);
        // Performing was set by hand, so the restarted action counts as under way without having
        // to reach that point by itself.
        const std::uint16_t next = actor().GetSequenceCounter();
        session->UseSkillAtLocation(kMelee, {52, 50});
        // The counter runs in 15 bits: after 0x7FFF comes 0.
        EXPECT_EQ(actor().GetSequenceCounter(), (next + 1) & 0x7FFF) << "the refused use was numbered";
        // The unchanged number shows that the running action was left alone and not started anew
        // under the number of the refused use.
        EXPECT_EQ(actor().GetCurrentAction()->sequence, sequence);
        EXPECT_TRUE(SentBytes().empty());
        actor().SetFlag(Actor::Performing, false);

        // Getting up lifts the restriction: the next use is the melee itself.
        player().EndWashedUp();
        EXPECT_EQ(actor().GetFlags() & Actor::Restricted, 0u);
        EXPECT_EQ(actor().GetHoldTime(), 0.0f);
        // The getting-up action refuses to be replaced, so it has to be cleared away before a
        // melee use can start; the update then lets the start delay run out.
        actor().ResetActions();
        actor().Update(0.1f);
        const std::uint16_t melee = actor().GetSequenceCounter();
        session->UseSkillAtLocation(kMelee, {52, 50});
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(14).U32(23).U32(46).U16(kMelee).U16(melee).U8(0)}));
    }

    TEST_F(ActorSessionFixture, ARestartThatIsRefusedInTurnEndsThere)
    {
        // A getting-up action that does not ignore the restriction would be refused, restart, be
        // refused again... : one restart per refused action, and nothing starts.
        gettingUpIgnoresRestrictions = false;
        // The actor is restricted and the getting-up action now respects that, so both the melee
        // use and its restart are refused.
        EnterWorld(true);
        session->UseSkillAtLocation(kMelee, {52, 50});
        EXPECT_EQ(actor().GetCurrentAction(), nullptr);
        // The queue is checked as well, since a refused action must not be kept to start later
        // either.
        EXPECT_EQ(actor().GetQueuedAction(), nullptr);
        EXPECT_TRUE(SentBytes().empty());
    }

    TEST_F(ActorSessionFixture, OutOfSyncFollowsTheActorsBegunPerformancesAndTheServersEnds)
    {
        EnterWorld();
        // Each local use that reaches its performance counts one; the server's end (bit 1 of the
        // actor's state) takes one back.
        auto perform = [this] {
            // Ends the previous action first, so that each call begins a performance of its own
            // and adds exactly one to the count.
            Settle();
            std::uint16_t sequence = 0;
            // The use goes straight to the actor, aimed at its own cell, so the session has no
            // part in starting it.
            ASSERT_TRUE(actor().UseSkill(kMelee, hero->GetPositioned().GetCell(), 1, sequence));
            ASSERT_NE(actor().GetCurrentAction(), nullptr);
            // If the action is still waiting to get into place, its arrival is reported by hand,
            // which makes the performance begin.
            if ((actor().GetFlags() & Actor::Performing) == 0)
                actor().OnPathArrived();
        };
        GameTest::Bytes serverEnd;
        // The word 0x2 has only bit 1 set, so this message reports an end and starts nothing.
        serverEnd.le32(0x2);
        for (int i = 0; i < 3; ++i)
            perform();
        ASSERT_EQ(actor().GetLocallyBegunCount(), 3);
        ReadActorState(serverEnd);
        EXPECT_EQ(actor().GetLocallyBegunCount(), 2);
        // An update at a count of 2 changes nothing: the two performances that follow bring it to
        // 4.
        session->Update(clock, 16);
        perform();
        perform();
        ASSERT_EQ(actor().GetLocallyBegunCount(), 4);
        session->Update(clock, 16);
        // At 4 the update sends the chat command and clears the count. The further update below
        // must not send it a second time.
        EXPECT_EQ(actor().GetLocallyBegunCount(), 0);
        session->Update(clock, 16);
        std::vector<Bytes> chats;
        // Other messages may have gone out as well, so only those whose first byte is 4, the chat
        // message, are compared.
        for (const Bytes& bytes : SentBytes())
            if (bytes[0] == 4)
                chats.push_back(bytes);
        EXPECT_EQ(chats, (std::vector<Bytes>{InstanceWriter(4).String(L"/oos").U8(0)})) << "once, then the count starts again";

        // One step down per 5000 ms, measured from the last step.
        clock = 100000;
        // With the count at 0 this update has nothing to take off, but it moves the start of the
        // interval to 100000. At 104999 the count is still 2, at 105000 it drops to 1.
        session->Update(clock, 16);
        perform();
        perform();
        clock += 4999;
        session->Update(clock, 16);
        EXPECT_EQ(actor().GetLocallyBegunCount(), 2);
        clock += 1;
        session->Update(clock, 16);
        EXPECT_EQ(actor().GetLocallyBegunCount(), 1);
    }

    TEST_F(ActorSessionFixture, WeaponSetWaitsWhileTheActorPerformsAndTheLocalValueIsThePlayers)
    {
        // The value is the last field of the Player state. Its top bit is set, so a loss of bits
        // or a wrong sign on the way would show.
        EnterWorld(false, 0xABCD1234);
        EXPECT_EQ(session->GetLocalPlayerComponentValue(), 0xABCD1234u);
        std::vector<int> sets;
        session->WeaponSetChanged.SubscribeFunctor([&](std::uint8_t set) { sets.push_back(set); });
        actor().SetFlag(Actor::Performing, true);
        // While the actor performs, the message leaves the set at 0 and raises no event. The same
        // message is delivered again after the performance and then takes effect once.
        Deliver(InstanceWriter(97).U8(1));
        EXPECT_TRUE(sets.empty());
        EXPECT_EQ(session->GetActiveWeaponSet(), 0);
        actor().SetFlag(Actor::Performing, false);
        Deliver(InstanceWriter(97).U8(1));
        EXPECT_EQ(sets, (std::vector<int>{1}));
        EXPECT_EQ(session->GetActiveWeaponSet(), 1);
    }

    TEST_F(ActorSessionFixture, FlasksAreRefusedInTownAndWhileTheLocalPlayerHasNoLife)
    {
        EnterWorld();
        // The four calls carry different numbers, so the messages tell which of them got through.
        // Each obstacle is removed before the next one is set up: 2 is refused for lack of life
        // alone and 3 for the town alone.
        session->SendUseFlask(1);
        ActorTest::World::SetLife(*hero, 0, 100);
        session->SendUseFlask(2);
        ActorTest::World::SetLife(*hero, 100, 100);
        world.SetTown(true);
        session->SendUseFlask(3);
        world.SetTown(false);
        session->SendUseFlask(4);
        EXPECT_EQ(SentBytes(), (std::vector<Bytes>{InstanceWriter(37).U32(1), InstanceWriter(37).U32(4)}));
    }

    TEST_F(ActorSessionFixture, TheOwnInventorySetKnowsTheLocalCharacterAndTheSessionLetsGoOfIt)
    {
        EnterWorld();
        // The session learned the owner from LocalPlayerInfo during EnterWorld.
        EXPECT_EQ(session->GetOwnInventories().GetOwner(), hero);
        hero->Destroy();
        // From here on hero points to a destroyed object, so only the session may be asked.
        EXPECT_EQ(session->GetOwnInventories().GetOwner(), nullptr);
        EXPECT_EQ(session->GetLocalActor(), nullptr);
        EXPECT_EQ(session->GetLocalPlayerComponentValue(), 0u);
        // Without a local actor a skill use has to end quietly and send nothing.
        session->UseSkillAtLocation(kMelee, {52, 50});
        EXPECT_TRUE(SentBytes().empty());
    }

    // The character's animated-object type, written as its files.
    struct CharacterTypes : ::testing::Test, ActorData
    {
        // The character row names this .ao file, so it is written before a test loads the type.
        CharacterTypes()
        {
            w.env.AddFile(L"Metadata/Characters/Str/Str.ao", L"version 2\r\nextends \"nothing\"\r\n");
            w.env.AddFile(L"Metadata/Characters/Str/Str.aoc", L"version 2\r\nextends \"nothing\"\r\n");
        }
    };

    // A type whose path is a row of Data/Characters.dat is set up from that row.
    TEST_F(CharacterTypes, ThePlayerFactoryAppliesTheCharacterRow)
    {
        // The same text as the Id of row 0; this match is what brings the row into play.
        const std::wstring path = L"Metadata/Characters/Str/Str";
        Game::GetGameObjectRegister()->Insert(path, L"");
        // The components are left empty, so the values checked below cannot come from the type's
        // own text.
        w.env.AddType(path, L"Positioned { }\nStats { }\nLife { }\nAnimated { }\nPathfinding { }\nActor { }\nPlayer { }");
        Game::GameObjectTypeHandle type = w.env.Load(path);
        Game::ObjectType& owner = type->GetType();
        auto component = [&](std::string_view name) -> Game::ComponentType& {
            return owner.GetComponentType(static_cast<std::size_t>(owner.FindComponent(name)));
        };
        // A cast to a reference throws when the type does not fit, so a wrong component fails the
        // test instead of being read as something else.
        const auto& player = dynamic_cast<const Game::Components::PlayerType&>(component("Player"));
        EXPECT_EQ(player.className, L"Brute");
        const auto& actor = dynamic_cast<const Game::Components::ActorType&>(component("Actor"));
        EXPECT_EQ(actor.actionSetPath, L"Metadata/Hero.act");
        EXPECT_NE(actor.actionSet.Get(), nullptr) << "the row's action set loads when the type is validated";
        EXPECT_EQ(actor.actorSize, 2) << "the row's size is 1-based";
        EXPECT_EQ(actor.mainHandImpact, 3);
        EXPECT_EQ(actor.armourSurface, 4);
        EXPECT_EQ(actor.bloodType.RowIndex(), 0u);
        // One entry for each reference in the row's GrantedEffects list, rows 0 and 1.
        EXPECT_EQ(actor.grantedSkillRows.size(), 2u);
        EXPECT_EQ(dynamic_cast<const Game::Components::AnimatedType&>(component("Animated")).animatedObjectType,
                  Animation::GetAnimatedObjectType(L"Metadata/Characters/Str/Str.ao"))
            << "the row's animated-object type replaces the type's";
        const auto& stats = dynamic_cast<const Game::Components::StatsType&>(component("Stats")).GetStatSet();
        // The first six pairs repeat columns of the row, such as Stat329Value 7 for stat 329.
        // Stats 3 and 4 have no column of their own there, yet are expected at 14 each.
        const std::vector<std::pair<int, int>> expected{{124, 50}, {128, 40}, {816, 8}, {817, 9}, {329, 7}, {333, 10}, {3, 14}, {4, 14}};
        for (const auto& [stat, value] : expected)
            EXPECT_EQ(stats.GetStatValue(stat), value) << "stat " << stat;

        // Any other path keeps the defaults.
        w.env.AddType(L"Metadata/Characters/Other", L"Positioned { }\nStats { }\nLife { }\nPlayer { }");
        Game::GetGameObjectRegister()->Insert(L"Metadata/Characters/Other", L"");
        Game::GameObjectTypeHandle other = w.env.Load(L"Metadata/Characters/Other");
        Game::ObjectType& otherType = other->GetType();
        // No row has this path as its Id, so the class name stays at its default, "Player".
        EXPECT_EQ(dynamic_cast<const Game::Components::PlayerType&>(otherType.GetComponentType(static_cast<std::size_t>(otherType.FindComponent("Player")))).className,
                  L"Player");
    }
}
