// The in-game state's sounds with a sound device open (OpenAL Soft's null output, so that every
// file is really opened and decoded): a voice line or NPC line whose file is missing, empty or not
// Ogg Vorbis is one warning naming the file, and the player stays in the world. Its own program:
// the output is chosen before OpenAL Soft loads, and the other suites run without a device.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actor_test_support.h"
#include "area_run_support.h"
#include "audio/ogg_writer.h"
#include "audio/sound_system.h"
#include "audio/stream.h"
#include "data/all_tables.h"
#include "data/level_tables.h"
#include "game/components/player.h"
#include "game/game_object_packet_handler.h"
#include "instance_server.h"
#include "session_test_support.h"
#include "client_world/client_world.h"
#include "tests/fixtures/data/table_writer.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/log.h"
#include "world/components/magic_properties.h"

namespace
{
    const bool g_nullOutput = [] {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        ::setenv("ALSOFT_LOGLEVEL", "0", 0);
        return true;
    }();

    // A file no line can be played from: missing, empty, or only the four bytes of an Ogg page's
    // signature; and one that plays.
    struct Broken
    {
        const char* name;
        bool present;
        std::vector<std::uint8_t> bytes;
    };
    const Broken kBroken[] = {{"missing", false, {}}, {"empty", true, {}}, {"Ogg signature only", true, {'O', 'g', 'g', 'S'}}};
    constexpr const wchar_t* kLine = L"Voice/line.ogg";
    constexpr const wchar_t* kTone = L"Voice/tone.ogg";

    // The quest flag whose line the session's quest change sets off.
    constexpr std::int32_t kQuestFlag = 5;

    // The events of one family each speak the broken file; NoLife speaks the one that plays.
    Data::Testing::DataFiles SoundFiles(const Broken& broken)
    {
        Data::Testing::DataFiles files;
        Data::Testing::TableWriter events(Data::CharacterAudioEvents_Row::kLayout);
        for (const wchar_t* id : {L"NoMana", L"InvFull", L"KillRare", L"LevelUp2"})
            events.AddRow().Set(L"Id", id).Set(L"DefaultPath", kLine);
        events.AddRow().Set(L"Id", L"QuestDone").Set(L"DefaultPath", kLine).Set(L"QuestFlag", kQuestFlag);
        events.AddRow().Set(L"Id", L"NoLife").Set(L"DefaultPath", kTone);
        files[Data::CharacterAudioEvents_Row::kLayout.Path()] = events.Write();
        if (broken.present)
            files[kLine] = broken.bytes;
        files[kTone] = Fixtures::EncodeTone({.seconds = 2.0f});
        return files;
    }

    class InGameSoundDeviceTest : public ::testing::TestWithParam<Broken>, protected StatesTest::AreaData
    {
    protected:
        InGameSoundDeviceTest() : StatesTest::AreaData(SoundFiles(GetParam()))
        {
            Audio::SoundSystemOptions options;
            options.startAudioThread = false;
            system = &Audio::SoundSystem::CreateInstance(options);
        }
        ~InGameSoundDeviceTest() override
        {
            run.reset();
            Audio::SoundSystem::DestroyInstance();
        }

        void ExpectStillInTheWorld()
        {
            ASSERT_NE(run->game->GetCurrentSession(), nullptr);
            EXPECT_EQ(run->game->GetCurrentSession()->GetState(), Sessions::InstanceSession::State::InWorld);
            EXPECT_EQ(run->stack.GetTopState(), run->game);
        }

        Audio::SoundSystem* system = nullptr;
        std::unique_ptr<StatesTest::AreaRun> run = std::make_unique<StatesTest::AreaRun>(
            static_cast<StatesTest::AreaData&>(*this), [](StatesTest::TestStack& stack, std::function<std::uint64_t()> clock) {
                return std::make_shared<States::InGameState>(nullptr, stack, std::move(clock));
            });
    };

    TEST_P(InGameSoundDeviceTest, VoiceLinesThatCannotBePlayedWarnOnceEachAndPlayGoesOn)
    {
        if (!system->HasDevice())
            GTEST_SKIP() << "OpenAL Soft's null output is not available here";
        ASSERT_NO_THROW(run->Enter());
        States::InGameState& game = *run->game;
        const Utility::Point ground = run->ground;
        Game::GameObject& beast = run->MakeAt(L"Metadata/RareBeast", {ground.x + 20, ground.y});
        beast.team = 2;
        ActorTest::World::SetStat(beast, 248, 50);
        ActorTest::FeedLife(beast, 50, 0, 0);
        GameTest::StreamPair pair;
        pair.Feed({2, 0, 0, 0, 0, 0});
        beast.GetComponent<Game::Components::ObjectMagicProperties>("ObjectMagicProperties")->ReadChanges(*pair.stream);

        // A skill at the ground that costs more than the player has, paid in mana or in life.
        auto costly = [](bool life) {
            auto skill = std::make_shared<States::InGameState::BoundSkill>();
            skill->id = 1;
            skill->type1 = true;
            skill->lifeCost = life;
            skill->baseCost = 100000;
            return skill;
        };
        struct Trigger
        {
            const char* name;
            std::function<void()> fire;
        };
        // The server's change record of the local player's Player component: what the object
        // update message carries.
        Game::GameObject& hero = *run->hero;
        auto* player = hero.GetComponent<Game::Components::Player>("Player");
        ASSERT_NE(player, nullptr);
        std::optional<std::uint8_t> playerIndex;
        for (std::size_t i = 0; i < hero.GetType().GetNetworkedCount(); ++i)
            if (hero.GetNetworkedComponent(i) == player)
                playerIndex = static_cast<std::uint8_t>(i);
        ASSERT_TRUE(playerIndex.has_value());
        // The change is written after a message id of 0, which is dropped.
        const auto playerChange = [&](const Peers::InstanceWriter& change) {
            Peers::InstanceWriter update(Game::GameObjectPacketHandler::UpdateId);
            update.U32(hero.GetId()).U8(*playerIndex);
            update.Raw(std::vector<std::uint8_t>(change.bytes.begin() + 1, change.bytes.end()));
            run->server.Send(update);
        };
        ASSERT_EQ(player->GetLevel(), 1u);
        const Trigger triggers[] = {
            {"NoMana, from the input", [&] { game.AddHeldInput(2, States::InGameState::MouseIndex, costly(false)); }},
            {"InvFull, from the session", [&] { run->server.Send(Peers::InstanceWriter(101)); }},
            {"KillRare, from the world", [&] { beast.GetComponent<Game::Components::Life>("Life")->Die(0, false); }},
            {"level 2, from the session", [&] { playerChange(Peers::InstanceWriter(0).U8(1).U32(Data::GetLevelThreshold(2))); }},
            {"a new quest flag, from the session", [&] {
                 std::array<std::uint8_t, 64> flags{};
                 flags[(kQuestFlag - 1) / 8] = static_cast<std::uint8_t>(1u << ((kQuestFlag - 1) % 8));
                 playerChange(Peers::InstanceWriter(0).U8(2).Raw(flags));
             }},
        };
        for (const Trigger& trigger : triggers)
        {
            SCOPED_TRACE(trigger.name);
            run->Frame();
            Fixtures::CapturedLog log;
            // Each family is judged on its own: one that fails does not hide the next.
            EXPECT_NO_THROW(trigger.fire());
            EXPECT_TRUE(run->Pump([&] { return log.Containing(Utility::LogLevel::Warn, kLine) > 0; })) << "no warning";
            for (int i = 0; i < 5; ++i)
                run->Frame();
            EXPECT_EQ(log.Containing(Utility::LogLevel::Warn, kLine), 1u);
            EXPECT_EQ(log.Warnings().size(), 1u);
            EXPECT_EQ(game.GetVoices().GetStream(), nullptr);
            ExpectStillInTheWorld();
        }
        // The file that can be played is opened on the device and plays.
        run->Frame();
        game.AddHeldInput(2, States::InGameState::MouseIndex, costly(true));
        ASSERT_TRUE(run->Pump([&] { return game.GetVoices().GetStream() != nullptr; }));
        EXPECT_EQ(game.GetVoices().GetStream()->Path(), kTone);
        EXPECT_TRUE(game.GetVoices().GetStream()->HasDevice());
        EXPECT_TRUE(game.GetVoices().GetStream()->IsRegistered());
    }

    // An NPC line the world is asked to play: a broken one warned about and dropped, a playing one
    // kept with its delay.
    TEST_P(InGameSoundDeviceTest, NpcLinesThatCannotBePlayedWarnOnceAndAPlayingOneIsKept)
    {
        if (!system->HasDevice())
            GTEST_SKIP() << "OpenAL Soft's null output is not available here";
        ASSERT_NO_THROW(run->Enter());
        Client::ClientWorld& world = *run->game->GetCurrentWorld();
        Fixtures::CapturedLog log;
        world.PlayAudioEvent.Raise(kLine, nullptr, 0, 1.0f);
        EXPECT_EQ(log.Containing(Utility::LogLevel::Warn, kLine), 1u);
        EXPECT_TRUE(world.GetDialogueStreams().empty());
        world.PlayAudioEvent.Raise(kTone, nullptr, 1500, 1.0f);
        ASSERT_EQ(world.GetDialogueStreams().size(), 1u);
        EXPECT_EQ(world.GetDialogueStreams()[0]->Path(), kTone);
        EXPECT_FLOAT_EQ(world.GetDialogueStreams()[0]->StartDelay(), 1.5f);
        run->Frame();
        ExpectStillInTheWorld();
    }

    INSTANTIATE_TEST_SUITE_P(BrokenFiles, InGameSoundDeviceTest, ::testing::ValuesIn(kBroken),
                             [](const ::testing::TestParamInfo<Broken>& info) {
                                 std::string name;
                                 for (const char c : std::string(info.param.name))
                                     if (c != ' ')
                                         name += c;
                                 return name;
                             });
}
