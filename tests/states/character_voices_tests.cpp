// The character's voice lines over a small event table: cool-downs, class and default recordings,
// the line that waits for silence, quest flags and level-ups.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/loopback_audio.h"
#include "audio/ogg_writer.h"
#include "audio/sound_system.h"
#include "data/all_tables.h"
#include "data/sample_data.h"
#include "states/game/character_voices.h"
#include "tests/fixtures/data/table_writer.h"

namespace
{
    using States::CharacterVoices;

    // The order of the rows matters: one test takes InvFull as row 1, and Quest9 stands before
    // Quest3 so that table order and flag order give different answers.
    Data::Testing::DataFiles VoiceFiles()
    {
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        Data::Testing::TableWriter events(Data::CharacterAudioEvents_Row::kLayout);
        // Just class 1 has a recording of its own here. Flag 485 is the one whose line waits while
        // another plays.
        events.AddRow().Set(L"Id", L"LevelUp12").Set(L"Class1Path", L"Voice/brute12.ogg").Set(L"DefaultPath", L"Voice/any12.ogg").Set(L"QuestFlag", 485);
        events.AddRow().Set(L"Id", L"InvFull").Set(L"DefaultPath", L"Voice/full.ogg").Set(L"MinimumInterval", 2000).Set(L"StartDelay", 1500);
        events.AddRow().Set(L"Id", L"Silent").Set(L"MinimumInterval", 2000);
        events.AddRow().Set(L"Id", L"Quest9").Set(L"DefaultPath", L"Voice/q9.ogg").Set(L"QuestFlag", 9);
        events.AddRow().Set(L"Id", L"Quest3").Set(L"DefaultPath", L"Voice/q3.ogg").Set(L"QuestFlag", 3);
        events.AddRow().Set(L"Id", L"Nowhere").Set(L"DefaultPath", L"Voice/none.ogg").Set(L"QuestFlag", 600);
        files[Data::CharacterAudioEvents_Row::kLayout.Path()] = events.Write();
        // Each recording holds just the Ogg capture pattern and no sound, so the tests judge by
        // the paths opened.
        for (const wchar_t* path : {L"Voice/brute12.ogg", L"Voice/any12.ogg", L"Voice/full.ogg", L"Voice/q9.ogg", L"Voice/q3.ogg", L"Voice/none.ogg"})
            files[path] = {'O', 'g', 'g', 'S'};
        return files;
    }

    class Voices : public ::testing::Test
    {
    protected:
        // The first field says whether the character may speak at all. Times are in seconds, while
        // the table's intervals and delays are in milliseconds.
        CharacterVoices::Moment At(float now, std::int64_t characterClass = 1) const { return {true, now, characterClass}; }

        // The members are built in this order, so the tables are in place before the voices and
        // outlast them.
        Data::Testing::DataPack pack{VoiceFiles()};
        std::vector<std::wstring> opened;
        bool playing = false;
        // The first callback opens a line and notes its path, the second answers whether a line is
        // still sounding; a test sets that answer through the playing flag.
        CharacterVoices voices{[this](const std::wstring& path) {
                                   opened.push_back(path);
                                   return std::make_unique<Audio::Stream>(Audio::Stream::Dialogue, path, false);
                               },
                               [this](const Audio::Stream&) { return playing; }};
    };

    TEST_F(Voices, ACoolDownKeepsTheSecondTriggerSilentAndTheDefaultStandsInForTheClass)
    {
        // Starting the cool-downs at 0 holds InvFull back until 2.0. It plays at 2.5, is silent at
        // 3.0, half a second later, and plays again at 4.6, after 2.1 seconds.
        voices.StartCoolDowns(0.0f);
        voices.PlayEvent(L"InvFull", At(1.0f));
        EXPECT_TRUE(opened.empty()) << "within two seconds of the state's start";
        voices.PlayEvent(L"InvFull", At(2.5f));
        voices.PlayEvent(L"InvFull", At(3.0f));
        EXPECT_EQ(opened, std::vector<std::wstring>{L"Voice/full.ogg"});
        ASSERT_NE(voices.GetStream(), nullptr);
        EXPECT_FLOAT_EQ(voices.GetStream()->StartDelay(), 1.5f);
        voices.PlayEvent(L"InvFull", At(4.6f));
        EXPECT_EQ(opened.size(), 2u);

        // A row without any recording still restarts its cool-down.
        voices.ClearCoolDowns();
        voices.PlayEvent(L"Silent", At(10.0f));
        voices.ClearCoolDowns();
        // Row 1 is InvFull. With the cool-downs cleared it plays at the very moment at which
        // Silent was triggered.
        EXPECT_TRUE(voices.PlayRow(Data::GetCharacterAudioEventsTable()->Rows()[1], At(10.0f)));
    }

    TEST_F(Voices, TheLevelLineWaitsForSilenceOthersCutInAndNothingPlaysWhenNotAllowed)
    {
        playing = true;
        // InvFull is opened although a line is playing: its row does not carry flag 485, so it
        // cuts in.
        voices.PlayEvent(L"InvFull", At(5.0f));
        Audio::Stream* first = voices.GetStream();
        voices.PlayLevelUp(12, At(6.0f));
        EXPECT_EQ(voices.GetStream(), first) << "485 waits while a line plays";
        playing = false;
        // The refused request was not queued; the line has to be asked for again once there is
        // silence.
        voices.PlayLevelUp(12, At(6.0f));
        EXPECT_EQ(opened, (std::vector<std::wstring>{L"Voice/full.ogg", L"Voice/brute12.ogg"}));
        voices.PlayLevelUp(12, At(9.0f, 2));
        EXPECT_EQ(opened.back(), L"Voice/any12.ogg") << "class 2 has no recording of its own";
        voices.PlayLevelUp(13, At(20.0f));
        EXPECT_EQ(opened.size(), 3u) << "no LevelUp13 row";

        const std::size_t before = opened.size();
        // At 30.0 the cool-down from 5.0 is long over, so the first field alone keeps this silent.
        voices.PlayEvent(L"InvFull", {false, 30.0f, 1});
        EXPECT_EQ(opened.size(), before) << "dead or without a session: silent";
    }

    TEST_F(Voices, NewQuestFlagsPlayTheFirstMatchingRowOnce)
    {
        CharacterVoices::QuestFlags flags;
        // Flag n is kept in bit n - 1.
        flags.set(2);  // flag 3
        // The snapshot is what later flags are compared with, so flag 3 counts as known from here
        // on.
        voices.TakeSnapshot(1, flags);
        flags.set(8);  // flag 9
        flags.set(2);
        voices.OnQuestFlags(1, flags, At(1.0f));
        EXPECT_EQ(opened, std::vector<std::wstring>{L"Voice/q9.ogg"}) << "only flag 9 is new";
        // The call before took the new flags into the snapshot, so the same set has no news.
        voices.OnQuestFlags(1, flags, At(2.0f));
        EXPECT_EQ(opened.size(), 1u) << "nothing new";

        CharacterVoices::QuestFlags both;
        both.set(2);
        both.set(8);
        // Snapshots are kept apart by the first argument: nothing was stored for 2, so flags 3 and
        // 9 both count as new.
        voices.OnQuestFlags(2, both, At(3.0f));
        EXPECT_EQ(opened.back(), L"Voice/q9.ogg") << "two new flags: the first row in table order";
        EXPECT_EQ(opened.size(), 2u);
    }
}

namespace
{
    // The interface sounds of a frame on OpenAL Soft's loopback device: a gem sound asked for by
    // several gems in one frame plays once, the next frame's request plays again, and a frame whose
    // playing fails leaves nothing to play twice.
    TEST(InterfaceSoundsTest, ASoundAskedForSeveralTimesInAFramePlaysOnce)
    {
        if (!Fixtures::LoopbackAudio::Available())
            GTEST_SKIP() << "OpenAL Soft with its loopback device is not present";
        constexpr const wchar_t* kGemUp = L"Audio/Sound Effects/Misc/Skill_Gem_Up.ogg";
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        // Two seconds keep the first gem sound playing until the last count, which expects two of
        // them at once.
        files[kGemUp] = Fixtures::EncodeTone({.seconds = 2.0f});
        files[L"Audio/Other.ogg"] = Fixtures::EncodeTone({.seconds = 2.0f});
        Data::Testing::DataPack pack{files};
        Fixtures::LoopbackAudio audio;
        // Counts the pool's sources that are playing the given buffer. The state has to be checked
        // too, because a stopped source can still hold its buffer.
        auto playingBuffer = [&audio](std::uint32_t name) {
            int count = 0;
            Audio::SoundSystem& system = audio.System();
            for (std::uint32_t i = 0; i < system.PoolSize(); ++i)
            {
                ALint state = 0, buffer = 0;
                audio.Al().alGetSourcei(system.SourceName(i), AL_SOURCE_STATE, &state);
                audio.Al().alGetSourcei(system.SourceName(i), AL_BUFFER, &buffer);
                count += state == AL_PLAYING && static_cast<std::uint32_t>(buffer) == name ? 1 : 0;
            }
            return count;
        };
        States::InterfaceSounds::Buffer other;
        Audio::GetSoundBuffer(other, L"Audio/Other.ogg");
        States::InterfaceSounds sounds;
        // Each request fetches a handle of its own, so repeats have to be recognised by the sound
        // they refer to.
        auto gemLevels = [&sounds, kGemUp] {
            States::InterfaceSounds::Buffer buffer;
            Audio::GetSoundBuffer(buffer, kGemUp);
            sounds.Queue(std::move(buffer));
        };
        auto endFrame = [&] { sounds.PlayAll([&audio](const States::InterfaceSounds::Buffer& buffer) { audio.System().Play(buffer); }); };

        gemLevels();
        gemLevels();
        sounds.Queue(other);
        gemLevels();
        // An empty handle is not queued, which leaves the gem sound and the other one.
        sounds.Queue({});
        EXPECT_EQ(sounds.Count(), 2u);
        States::InterfaceSounds::Buffer gem;
        Audio::GetSoundBuffer(gem, kGemUp);
        endFrame();
        EXPECT_EQ(playingBuffer(gem->BufferName()), 1) << "three gems, one sound";
        EXPECT_EQ(playingBuffer(other->BufferName()), 1);
        EXPECT_EQ(sounds.Count(), 0u);
        endFrame();
        EXPECT_EQ(playingBuffer(gem->BufferName()), 1) << "an empty frame plays nothing";

        gemLevels();
        endFrame();
        // The first gem sound has not ended, so the new one makes two.
        EXPECT_EQ(playingBuffer(gem->BufferName()), 2) << "the next frame's gem plays again";

        gemLevels();
        // The queue must be emptied even when playing throws; otherwise the next frame would play
        // this frame's sounds again.
        EXPECT_THROW(sounds.PlayAll([](const States::InterfaceSounds::Buffer&) { throw std::runtime_error("no source"); }), std::runtime_error);
        EXPECT_EQ(sounds.Count(), 0u);
    }
}
