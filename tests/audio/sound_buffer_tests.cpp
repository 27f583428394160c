/*
 * Loads small generated Ogg files through GetSoundBuffer and reads the resulting OpenAL buffers
 * back to compare channels, rate and size with what was generated. The files come from the
 * fixture's pack, and the cache is a manager of its own, so nothing loaded here reaches another
 * test. The loopback audio has to exist before a load and is dropped in TearDown. Failed loads are
 * checked for their message and for leaving no cache entry.
 */
#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "audio_test_support.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"
#include "utility/string_conversion.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{
    class SoundBufferTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK();
            audio_ = std::make_unique<Fixtures::LoopbackAudio>();
        }
        void TearDown() override { audio_.reset(); }

        ALint BufferValue(const Resource::Handle<Audio::SoundBuffer>& buffer, ALenum what)
        {
            // Starts at a value no test expects, so a query that writes nothing fails the
            // comparison.
            ALint value = -1;
            audio_->Al().alGetBufferi(ALuint(buffer->BufferName()), what, &value);
            return value;
        }

        // The failure's message, with the resource cache left as it was.
        std::wstring LoadError(const std::wstring& path)
        {
            try
            {
                Resource::Handle<Audio::SoundBuffer> buffer;
                Audio::GetSoundBuffer(buffer, path, manager_);
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), path);
                EXPECT_EQ(manager_.Find(path), nullptr) << "a failed load is not cached";
                return e.Message();
            }
            // Reached only when nothing was thrown. The text equals no expected message, so the
            // caller's comparison fails and shows that the file loaded.
            return L"(loaded)";
        }

        AudioTests::CurrentPack pack_{{
            AudioTests::Tone(L"mono.ogg", {.channels = 1, .rate = 22050, .seconds = 0.5f}),
            AudioTests::Tone(L"stereo.ogg", {.channels = 2, .rate = 44100, .seconds = 0.25f}),
            AudioTests::Tone(L"three.ogg", {.channels = 3, .seconds = 0.1f}),
            AudioTests::Tone(L"empty.ogg", {.seconds = 0.0f}),
            {L"text.ogg", "this is not an Ogg file"},
        }};
        Resource::Manager manager_;
        std::unique_ptr<Fixtures::LoopbackAudio> audio_;
    };

    TEST_F(SoundBufferTest, MonoAndStereoDecodeWholeInto16BitBuffers)
    {
        struct Case
        {
            const wchar_t* path;
            int channels;
            int rate;
            int frames;
        };
        // Both tones have 11025 frames (22050 × 0.5 and 44100 × 0.25), but at two bytes a sample
        // mono gives 11025 × 1 × 2 = 22050 bytes and stereo 11025 × 2 × 2 = 44100.
        for (const Case c : {Case{L"mono.ogg", 1, 22050, 11025}, Case{L"stereo.ogg", 2, 44100, 11025}})
        {
            Resource::Handle<Audio::SoundBuffer> buffer;
            Audio::GetSoundBuffer(buffer, c.path, manager_);
            ASSERT_NE(buffer->BufferName(), 0u) << c.path;
            EXPECT_EQ(buffer->IsStereo(), c.channels == 2) << c.path;
            EXPECT_EQ(BufferValue(buffer, AL_CHANNELS), c.channels) << c.path;
            EXPECT_EQ(BufferValue(buffer, AL_BITS), 16) << c.path;
            EXPECT_EQ(BufferValue(buffer, AL_FREQUENCY), c.rate) << c.path;
            EXPECT_EQ(BufferValue(buffer, AL_SIZE), c.frames * c.channels * 2) << c.path << ": every sample decoded";
        }
    }

    TEST_F(SoundBufferTest, UnusableFilesGiveTheirErrors)
    {
        // Each file fails at a different stage: three.ogg is readable but has too many channels,
        // empty.ogg has a valid layout but no samples, and text.ogg cannot be opened as Vorbis at
        // all.
        EXPECT_EQ(LoadError(L"three.ogg"), L"We don't support more than 2 channels");
        EXPECT_EQ(LoadError(L"empty.ogg"), L"Decoded no data");
        EXPECT_EQ(LoadError(L"text.ogg"), L"Vorbis couldn't open file text.ogg: -132");
        Resource::Handle<Audio::SoundBuffer> buffer;
        EXPECT_THROW(Audio::GetSoundBuffer(buffer, L"missing.ogg", manager_), File::FileNotFound);

        // A FIFO on disk is refused at once rather than waited on.
        Fixtures::TemporaryFolder folder;
        const std::wstring fifo = folder.File(L"pipe.ogg");
        // Nothing ever writes to this pipe, so a plain blocking open for reading would hang the
        // test instead of failing it. The owner may read it, so the refusal is not one of
        // permissions.
        ASSERT_EQ(::mkfifo(Utility::ToNarrowString(fifo).c_str(), 0600), 0);
        EXPECT_THROW(Audio::GetSoundBuffer(buffer, fifo, manager_), std::exception);
        EXPECT_EQ(manager_.Find(fifo), nullptr);
    }

    // A sound longer than the system holds is refused from its header, before anything is
    // decoded; one that fits exactly loads whole.
    TEST_F(SoundBufferTest, ASoundLongerThanTheSystemHoldsIsRefusedBeforeDecoding)
    {
        // The old audio goes first; assigning over it would build the new one while the old still
        // existed.
        audio_.reset();
        // Half a second of 22,050 Hz mono is 22,050 bytes; a quarter second of 44,100 Hz stereo,
        // 44,100.
        Fixtures::LoopbackOptions options;
        options.maxSoundBytes = 22050;
        audio_ = std::make_unique<Fixtures::LoopbackAudio>(options);
        EXPECT_EQ(LoadError(L"stereo.ogg"), L"Sound too long: 11025 frames would decode to more than the 22050 bytes one sound may hold");
        Resource::Handle<Audio::SoundBuffer> buffer;
        Audio::GetSoundBuffer(buffer, L"mono.ogg", manager_);
        EXPECT_EQ(BufferValue(buffer, AL_SIZE), 22050);
    }

    TEST_F(SoundBufferTest, SamePathIsOneCountedResource)
    {
        Resource::Handle<Audio::SoundBuffer> first, second;
        Audio::GetSoundBuffer(first, L"mono.ogg", manager_);
        Audio::GetSoundBuffer(second, L"mono.ogg", manager_);
        EXPECT_EQ(first.Get(), second.Get());
        // The two handles account for the whole count, so the manager's cache entry adds none of
        // its own.
        EXPECT_EQ(first->ReferenceCount(), 2);
        EXPECT_EQ(first->FilePath(), L"mono.ogg");
    }
}
