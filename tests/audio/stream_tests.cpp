/*
 * Checks how streams open files, queue decoded pieces, refill, fade, wait, seek and report to
 * their listeners. In the StreamTest cases the test itself moves time: Run renders a step and then
 * calls RefillStreams, which replaces played pieces and advances fades, while Update is the frame
 * step that counts down start delays and tells listeners. The StreamAudioThread tests let the
 * audio thread do the refilling instead, one on a clock moved by hand and one on the real clock.
 * Both end by destroying the system while streams are still registered.
 */
#include "audio/sound_system.h"
#include "audio/stream.h"
#include "audio_test_support.h"
#include "file/file_exceptions.h"
#include "resource/exception.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
    // Counts the calls, so a test can tell a notice given once from one given every frame. Streams
    // keep the bare address of a listener, so the tests declare it before the stream and it is
    // destroyed after it.
    struct CountingListener : Audio::StreamListener
    {
        void OnStreamFinished(Audio::Stream&) override { ++finished; }
        void OnStreamStarted(Audio::Stream&) override { ++started; }
        int finished = 0;
        int started = 0;
    };

    class StreamTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            SKIP_WITHOUT_LOOPBACK();
            audio_ = std::make_unique<Fixtures::LoopbackAudio>();
            ASSERT_TRUE(System().HasDevice());
        }
        // Streams are locals of the test bodies, so they are gone by the time this destroys the
        // system.
        void TearDown() override { audio_.reset(); }

        Audio::SoundSystem& System() { return audio_->System(); }
        const Platform::Audio::OpenAl& Al() { return audio_->Al(); }
        ALint SourceValue(const Audio::Stream& stream, ALenum what)
        {
            // -1 is no valid count, flag or state, so a failed query cannot pass for one.
            ALint value = -1;
            Al().alGetSourcei(stream.SourceName(), what, &value);
            return value;
        }
        float Gain(const Audio::Stream& stream)
        {
            float gain = -1;
            Al().alGetSourcef(stream.SourceName(), AL_GAIN, &gain);
            return gain;
        }
        bool Playing(const Audio::Stream& stream) { return SourceValue(stream, AL_SOURCE_STATE) == AL_PLAYING; }
        // Renders and refills in steps of `seconds`, as the mixer and the audio thread would.
        std::vector<float> Run(float seconds, float step = 0.125f)
        {
            std::vector<float> mix;
            // Time is rounded up to whole steps: Run(0.1f) renders 0.125 s and Run(0.2f) renders
            // 0.25 s. The small tolerance keeps float error in the sum from adding one step too
            // many.
            for (float done = 0; done < seconds - 1e-4f; done += step)
            {
                const auto piece = audio_->Render(int(float(audio_->Rate()) * step));
                mix.insert(mix.end(), piece.begin(), piece.end());
                // Refilling comes after rendering, so the pieces that have just played out are the
                // ones replaced, and fades advance by the time that was rendered.
                System().RefillStreams(step);
            }
            return mix;
        }

        // The lengths are chosen against pieces of a quarter second: 4 s fills all three buffers
        // with plenty left, 0.6 s just reaches the third, 0.3 s fills two and 0 s none. The files
        // after voice.ogg are there for the errors and for the header rate. Declared before
        // audio_, the pack outlives it.
        AudioTests::CurrentPack pack_{{
            AudioTests::Tone(L"music.ogg", {.channels = 2, .rate = 44100, .seconds = 4.0f}),
            AudioTests::Tone(L"short.ogg", {.channels = 2, .rate = 44100, .seconds = 0.3f}),
            AudioTests::Tone(L"empty.ogg", {.seconds = 0.0f}),
            AudioTests::Tone(L"loop.ogg", {.channels = 1, .rate = 44100, .seconds = 0.6f}),
            AudioTests::Tone(L"voice.ogg", {.channels = 1, .rate = 22050, .seconds = 1.0f}),
            AudioTests::Tone(L"three.ogg", {.channels = 3, .seconds = 0.1f}),
            {L"text.ogg", "this is not an Ogg file"},
            {L"fast.ogg", Fixtures::WithHeaderRate(Fixtures::EncodeTone({.seconds = 0.1f}), 2000000000u)},
            {L"slow.ogg", Fixtures::WithHeaderRate(Fixtures::EncodeTone({.seconds = 0.1f}), 8000u)},
        }};
        std::unique_ptr<Fixtures::LoopbackAudio> audio_;
    };

    TEST_F(StreamTest, OpensWithQuarterSecondPiecesAndQueuesOnlyWhatHasData)
    {
        Audio::Stream music(Audio::Stream::Music, L"music.ogg", false);
        // A quarter of 44100 is 11025 frames, times 2 channels, times 2 bytes a sample, which
        // makes 44100 bytes.
        EXPECT_EQ(music.PieceSize(), 11025 * 2 * 2);
        EXPECT_EQ(SourceValue(music, AL_BUFFERS_QUEUED), 3);
        EXPECT_NEAR(music.TotalTime(), 4.0f, 1e-3f);
        EXPECT_EQ(SourceValue(music, AL_SOURCE_RELATIVE), AL_FALSE) << "stereo streams are not placed";

        Audio::Stream shortStream(Audio::Stream::Music, L"short.ogg", false);
        // 0.3 s gives one piece of 0.25 s and one of 0.05 s. The third buffer gets no data and
        // stays off the queue.
        EXPECT_EQ(SourceValue(shortStream, AL_BUFFERS_QUEUED), 2);
        Audio::Stream empty(Audio::Stream::Effects, L"empty.ogg", false);
        EXPECT_EQ(SourceValue(empty, AL_BUFFERS_QUEUED), 0);
        Audio::Stream mono(Audio::Stream::Effects, L"voice.ogg", false);
        // A quarter of 22050 is 5512.5, cut down to 5512 so that a piece holds whole frames.
        EXPECT_EQ(mono.PieceSize(), 5512 * 2);
        EXPECT_EQ(SourceValue(mono, AL_SOURCE_RELATIVE), AL_TRUE) << "a mono stream plays at the listener";
    }

    TEST_F(StreamTest, UnusableFilesGiveTheirErrors)
    {
        struct Case
        {
            const wchar_t* path;
            const wchar_t* message;
        };
        // The three files fail at different checks: the first is not Ogg at all, the others can be
        // read but have a channel count or a rate that is refused.
        for (const Case c : {Case{L"text.ogg", L"Vorbis couldn't open file: -132"},
                             Case{L"three.ogg", L"We don't support more than 2 channels"},
                             Case{L"fast.ogg", L"Unsupported sample rate: 2000000000"}})
        {
            try
            {
                Audio::Stream stream(Audio::Stream::Music, c.path, false);
                // ADD_FAILURE records the error and lets the loop go on to the other files, where
                // FAIL would leave the test.
                ADD_FAILURE() << "no error for a bad file";
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), c.path);
                EXPECT_EQ(e.Message(), c.message);
            }
        }
        // A file that does not exist gives the file layer's own exception, not the resource
        // exception used for bad contents.
        EXPECT_THROW(Audio::Stream(Audio::Stream::Music, L"missing.ogg", false), File::FileNotFound);
        // The rewritten header is read as written: the fixture's checksum is right.
        Audio::Stream slow(Audio::Stream::Music, L"slow.ogg", false);
        EXPECT_EQ(slow.Rate(), 8000);
    }

    TEST_F(StreamTest, RefillsKeepAtMostThreeQueuedAndAStreamThatRunsOutTellsItsListenersEveryFrame)
    {
        CountingListener listener;
        Audio::Stream stream(Audio::Stream::Music, L"short.ogg", false);
        stream.AddListener(&listener);
        stream.Play(1.0f);
        EXPECT_TRUE(stream.IsRegistered());
        // The stream is still playing in this frame, so its listeners hear nothing yet.
        System().Update(0.016f);
        EXPECT_EQ(listener.finished, 0);
        // 0.5 s is longer than the 0.3 s file, so both pieces play out, the refills find no more
        // data and the source stops.
        Run(0.5f);
        EXPECT_FALSE(Playing(stream));
        // Running out does not unregister the stream, so each of the two updates tells the
        // listener once. Stop is what ends the notices.
        System().Update(0.016f);
        System().Update(0.016f);
        EXPECT_EQ(listener.finished, 2);
        stream.Stop();
        EXPECT_FALSE(stream.IsRegistered());
        System().Update(0.016f);
        EXPECT_EQ(listener.finished, 2);

        Audio::Stream music(Audio::Stream::Music, L"music.ogg", false);
        music.Play(1.0f);
        // Twenty calls of one 0.125 s step make 2.5 s. With the 0.75 s queued at the start the
        // decoder gets to about 3.25 s, so the 4 s file never runs dry and the queue stays near
        // full.
        for (int i = 0; i < 20; ++i)
        {
            Run(0.1f);
            EXPECT_LE(SourceValue(music, AL_BUFFERS_QUEUED), 3);
            EXPECT_GE(SourceValue(music, AL_BUFFERS_QUEUED), 2);
            EXPECT_TRUE(Playing(music));
        }
    }

    TEST_F(StreamTest, ALoopingStreamStartsAgainWithinOneRefill)
    {
        Audio::Stream stream(Audio::Stream::Music, L"loop.ogg", true);
        // 0.6 s gives pieces of 0.25, 0.25 and 0.1 s: the decoder is at its end after opening.
        EXPECT_NEAR(stream.GetTime(), 0.6, 1e-3);
        stream.Play(1.0f);
        // One piece and 64 frames more, so that the first buffer is surely played out and the
        // second has only begun.
        audio_->Render(audio_->Rate() / 4 + 64);
        ASSERT_EQ(SourceValue(stream, AL_BUFFERS_PROCESSED), 1);
        System().RefillStreams(0.25f);
        EXPECT_EQ(SourceValue(stream, AL_BUFFERS_QUEUED), 3) << "the emptied buffer was filled from the start";
        // GetTime gives the position of the decoder, not of what is heard. It went from 0.6 back
        // to the start and then read one piece of 0.25 s.
        EXPECT_NEAR(stream.GetTime(), 0.25, 1e-3);
        // 2 s is more than three times the length of the file, so the stream has to wrap several
        // times without a gap that stops the source.
        Run(2.0f);
        EXPECT_TRUE(Playing(stream));
    }

    TEST_F(StreamTest, FadeOutHalvesAtHalfTimeThenStopsAtTheTargetGain)
    {
        Audio::Stream stream(Audio::Stream::Music, L"music.ogg", true);
        stream.Play(0.8f);
        EXPECT_FLOAT_EQ(Gain(stream), 0.8f);
        // The level before the fade is the yardstick for the peaks below, which makes them
        // independent of how loud the tone is.
        const float before = Fixtures::Peak(Run(0.2f));
        stream.FadeOut(3.0f);
        const auto firstHalf = Run(1.5f);
        // Twelve steps of 0.125 s are 1.5 s of a 3 s fade, so 0.8 has come down to 0.4.
        EXPECT_NEAR(Gain(stream), 0.4f, 1e-4f);
        EXPECT_TRUE(Playing(stream));
        const auto secondHalf = Run(1.5f);
        EXPECT_FALSE(Playing(stream));
        EXPECT_FLOAT_EQ(Gain(stream), 0.8f) << "a finished fade leaves the target gain";
        EXPECT_EQ(stream.Fade(), Audio::Stream::NoFade);

        // The mix itself follows the fade: full at the start, about half at 1.5 s, near silence at
        // its end.
        const std::size_t tenth = std::size_t(audio_->Rate() / 10) * 2;
        // The level is the divisor in the checks that follow, so a silent mix has to end the test
        // here.
        ASSERT_GT(before, 0.1f);
        EXPECT_NEAR(Fixtures::Peak(firstHalf, 0, tenth) / before, 1.0f, 0.1f);
        // The gain moves only in the refill after each step, so the last 0.125 s play at the gain
        // left by eleven steps: 1 - 1.375 / 3 is about 0.54, a little above half.
        EXPECT_NEAR(Fixtures::Peak(firstHalf, firstHalf.size() - tenth) / before, 0.53f, 0.06f);
        // The window runs from 2.8 s to 2.9 s of the fade. Its loudest part plays at the gain left
        // after 2.75 s, 1 - 2.75 / 3, or about 0.08.
        EXPECT_LT(Fixtures::Peak(secondHalf, secondHalf.size() - 2 * tenth, tenth) / before, 0.1f);
    }

    TEST_F(StreamTest, FadeInBeforePlayStartsSilentAndReachesTheClassGain)
    {
        System().SetMusicVolume(0.5f);
        Audio::Stream stream(Audio::Stream::Music, L"music.ogg", true);
        // The fade is set before Play, so the source starts at gain 0 and no piece is heard at
        // full level first.
        stream.FadeIn(2.5f);
        stream.Play(1.0f);
        EXPECT_FLOAT_EQ(Gain(stream), 0.0f);
        Run(1.25f);
        // Half of the 2.5 s fade has passed, and its target is the music volume of 0.5 times the
        // 1.0 given to Play, which makes 0.25.
        EXPECT_NEAR(Gain(stream), 0.25f, 1e-4f);
        Run(1.25f);
        EXPECT_FLOAT_EQ(Gain(stream), 0.5f);
        EXPECT_EQ(stream.Fade(), Audio::Stream::NoFade);
        // The music volume reaches a registered music stream.
        System().SetMusicVolume(0.2f);
        EXPECT_FLOAT_EQ(Gain(stream), 0.2f);
        System().SetMusicMultiplier(0.5f);
        // The multiplier works on top of the volume, 0.2 * 0.5 = 0.1, and reaches a stream that is
        // already playing.
        EXPECT_FLOAT_EQ(Gain(stream), 0.1f);
    }

    TEST_F(StreamTest, StartDelayHoldsTheSourceUntilCountedDown)
    {
        CountingListener listener;
        Audio::Stream stream(Audio::Stream::Effects, L"music.ogg", false);
        stream.AddListener(&listener);
        // The listener is added twice, removed once and added again. If the list kept duplicates,
        // one entry would survive the removal and the start below would be counted twice.
        stream.AddListener(&listener);
        stream.RemoveListener(&listener);
        stream.AddListener(&listener);
        stream.SetStartDelay(0.5f);
        stream.Play(1.0f);
        // Play has been called, but the delay keeps the source from starting.
        EXPECT_FALSE(Playing(stream));
        // This leaves 0.2 s of the 0.5 s delay. The next 0.3 s use it up, and the stream starts
        // within that Update.
        System().Update(0.3f);
        EXPECT_FALSE(Playing(stream));
        EXPECT_EQ(listener.started, 0);
        EXPECT_EQ(listener.finished, 0) << "a waiting stream is not finished";
        System().Update(0.3f);
        EXPECT_TRUE(Playing(stream));
        EXPECT_EQ(listener.started, 1);
        System().Update(0.3f);
        // A start is told once, unlike the end of a stream, which is told every frame.
        EXPECT_EQ(listener.started, 1);
    }

    TEST_F(StreamTest, PositionedDialogueStreamUsesAudioUnits)
    {
        // The constructor that takes a position has no kind or loop argument: it makes a dialogue
        // stream that plays once.
        Audio::Stream stream(L"voice.ogg", 100, 200, 300, 10, 0, 0);
        EXPECT_EQ(stream.Kind(), Audio::Stream::Dialogue);
        EXPECT_FALSE(stream.Loops());
        float x = 0, y = 0, z = 0;
        Al().alGetSource3f(stream.SourceName(), AL_POSITION, &x, &y, &z);
        // 100 units of the caller are one audio unit and z changes sign, so (100, 200, 300)
        // becomes (1, 2, -3).
        EXPECT_FLOAT_EQ(x, 1);
        EXPECT_FLOAT_EQ(y, 2);
        EXPECT_FLOAT_EQ(z, -3);
        // voice.ogg is mono, and without a position it would be tied to the listener. Given a
        // position, it is placed in the world.
        EXPECT_EQ(SourceValue(stream, AL_SOURCE_RELATIVE), AL_FALSE);
        System().SetDialogueVolume(0.3f);
        stream.Play(0.5f);
        // Dialogue volume times the gain given to Play: 0.3 * 0.5 = 0.15.
        EXPECT_FLOAT_EQ(Gain(stream), 0.15f);
    }

    TEST_F(StreamTest, SeekBeforePlayDiscardsThePiecesQueuedFromTheStart)
    {
        Audio::Stream stream(Audio::Stream::Music, L"music.ogg", false);
        // Opening has already queued three pieces from the start of the file, and they have to go
        // or they would be heard first. From 3.5 s only 0.5 s of the 4 s remain, enough for two
        // pieces, so the third buffer stays empty.
        stream.SeekTime(3.5);
        EXPECT_NEAR(stream.GetTime(), 3.5 + 0.5, 1e-3) << "two pieces were decoded from the new position";
        EXPECT_EQ(SourceValue(stream, AL_BUFFERS_QUEUED), 2);
    }

    // A listener that destroys its own stream from the frame walk.
    struct DestroyingListener : Audio::StreamListener
    {
        // The stream passed in is the one destroyed here, so neither this method nor its caller
        // may touch it after the reset.
        void OnStreamFinished(Audio::Stream&) override { owned.reset(); }
        std::unique_ptr<Audio::Stream> owned;
    };

    TEST_F(StreamTest, FrameWalkSurvivesAStreamDestroyedByItsListener)
    {
        DestroyingListener destroyer;
        CountingListener after;
        // An empty file queues nothing, so the stream counts as finished in the first Update and
        // no audio has to be rendered.
        destroyer.owned = std::make_unique<Audio::Stream>(Audio::Stream::Music, L"empty.ogg", false);
        destroyer.owned->AddListener(&destroyer);
        Audio::Stream second(Audio::Stream::Music, L"empty.ogg", false);
        second.AddListener(&after);
        destroyer.owned->Play(1.0f);
        second.Play(1.0f);
        // Both streams must be registered, with the one to be destroyed first, or the walk would
        // have nothing after the gap to skip.
        ASSERT_EQ(System().RegisteredStreams().size(), 2u);
        System().Update(0.016f);
        EXPECT_EQ(destroyer.owned, nullptr);
        EXPECT_EQ(after.finished, 1) << "the stream after the removed one is not skipped";
        EXPECT_EQ(System().RegisteredStreams().size(), 1u);
    }

    // Listeners after the one that destroyed the stream are not handed it; one taken off the list
    // by an earlier listener is not told.
    TEST_F(StreamTest, ListenersAfterOneThatDestroyedTheStreamAreNotToldOfIt)
    {
        struct Reading : Audio::StreamListener
        {
            // Asks the stream for its source name, so a call with a destroyed stream would read
            // freed memory and would also leave an entry in sources.
            void OnStreamFinished(Audio::Stream& stream) override { sources.push_back(stream.SourceName()); }
            std::vector<std::uint32_t> sources;
        };
        struct Removing : Audio::StreamListener
        {
            // Changes the listener list while the stream is going through it, so the walk has to
            // stand up to removals.
            void OnStreamFinished(Audio::Stream& stream) override { stream.RemoveListener(other); }
            Audio::StreamListener* other = nullptr;
        };
        DestroyingListener destroyer;
        Reading reader;
        destroyer.owned = std::make_unique<Audio::Stream>(Audio::Stream::Music, L"empty.ogg", false);
        // The destroyer is added ahead of the reader, so the stream is already gone when the
        // reader's turn would come.
        destroyer.owned->AddListener(&destroyer);
        destroyer.owned->AddListener(&reader);
        destroyer.owned->Play(1.0f);
        System().Update(0.016f);
        EXPECT_EQ(destroyer.owned, nullptr);
        EXPECT_TRUE(reader.sources.empty());

        Audio::Stream stream(Audio::Stream::Music, L"empty.ogg", false);
        Removing remover;
        remover.other = &reader;
        // Here the stream survives, but the remover comes first and takes the reader off before
        // its turn.
        stream.AddListener(&remover);
        stream.AddListener(&reader);
        stream.Play(1.0f);
        System().Update(0.016f);
        EXPECT_TRUE(reader.sources.empty());
    }

    // The audio thread's time, advanced by the test; each Wait is one finished pass.
    class ManualClock : public Audio::AudioClock
    {
    public:
        std::int64_t Milliseconds() override
        {
            // The audio thread reads the time while the test thread moves it, so both take the
            // lock.
            std::lock_guard lock(mutex_);
            return now_;
        }
        void Wait(std::int64_t milliseconds, const std::function<bool()>& stopRequested) override
        {
            std::unique_lock lock(mutex_);
            // Coming here means that the thread has finished a pass. The count goes up before the
            // sleep begins, and the notice wakes a test waiting for that pass.
            ++waits_;
            changed_.notify_all();
            const std::int64_t until = now_ + milliseconds;
            // Sleeps until the test has moved time far enough or a stop is requested. The end time
            // was fixed under the same lock, so a step made after the count went up is not lost.
            changed_.wait(lock, [&] { return stopRequested() || now_ >= until; });
        }
        void WakeAll() override
        {
            // Taking the lock matters although nothing is changed here. A waiter that has just
            // found no stop request still holds it, so the notice cannot fall between its check
            // and its sleep and be missed.
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
        // Moves time on and waits until the thread has finished the pass that follows.
        void AdvanceAndWaitForPass(std::int64_t milliseconds)
        {
            std::unique_lock lock(mutex_);
            // The count is read under the lock that also covers the change of time, so only a pass
            // that ends after the step can satisfy the wait. The step must be at least as long as
            // the thread's own wait, or the thread sleeps on and this never returns.
            const std::uint64_t waits = waits_;
            now_ += milliseconds;
            changed_.notify_all();
            changed_.wait(lock, [&] { return waits_ > waits; });
        }
        void WaitForFirstPass()
        {
            std::unique_lock lock(mutex_);
            // Needed before the first step. Otherwise the thread's first arrival in Wait could be
            // taken for the pass that follows the step.
            changed_.wait(lock, [&] { return waits_ > 0; });
        }

    private:
        std::mutex mutex_;
        // One condition variable serves both directions, the thread waiting for time and the test
        // waiting for a pass, so each side has to notify all.
        std::condition_variable changed_;
        std::int64_t now_ = 1000;
        std::uint64_t waits_ = 0;
    };

    TEST(StreamAudioThread, FadesOnTheThreadsClockAndStopsCleanlyWithStreamsPlaying)
    {
        SKIP_WITHOUT_LOOPBACK();
        AudioTests::CurrentPack pack({AudioTests::Tone(L"music.ogg", {.channels = 2, .seconds = 2.0f})});
        // Shared, because the test goes on moving the clock that the system's thread sleeps on.
        auto clock = std::make_shared<ManualClock>();
        Fixtures::LoopbackOptions options;
        options.startAudioThread = true;
        options.clock = clock;
        Fixtures::LoopbackAudio audio(options);
        ASSERT_TRUE(audio.System().IsAudioThreadRunning());
        clock->WaitForFirstPass();

        auto stream = std::make_unique<Audio::Stream>(Audio::Stream::Music, L"music.ogg", true);
        stream->Play(1.0f);
        stream->FadeOut(0.3f);
        float gain = -1;
        // After each call the thread is asleep in Wait again, so the gain read below is not
        // changing under the test.
        for (int pass = 0; pass < 5; ++pass)
            clock->AdvanceAndWaitForPass(30);
        audio.Al().alGetSourcef(stream->SourceName(), AL_GAIN, &gain);
        EXPECT_NEAR(gain, 0.5f, 1e-4f) << "five 30 ms passes are half of a 0.3 s fade";
        audio.Render(4410);

        // Shutdown with the stream registered and the thread asleep: bounded, and the stream
        // outlives the system harmlessly.
        const auto started = std::chrono::steady_clock::now();
        // Destroys the system while audio is still in scope, so the fixture's destructor later
        // runs with the instance already gone.
        Audio::SoundSystem::DestroyInstance();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        stream.reset();
    }

    TEST(StreamAudioThread, RealClockThreadRefillsAndShutsDownPromptly)
    {
        SKIP_WITHOUT_LOOPBACK();
        AudioTests::CurrentPack pack({AudioTests::Tone(L"music.ogg", {.channels = 2, .seconds = 2.0f})});
        Fixtures::LoopbackOptions options;
        options.startAudioThread = true;
        Fixtures::LoopbackAudio audio(options);
        std::vector<std::unique_ptr<Audio::Stream>> streams;
        for (int i = 0; i < 4; ++i)
        {
            streams.push_back(std::make_unique<Audio::Stream>(Audio::Stream::Music, L"music.ogg", true));
            streams.back()->Play(1.0f);
        }
        // 0.6 s of audio: two of the three queued pieces play out, and only the thread's refills
        // move the decoders past the 0.75 s decoded at the start.
        for (int i = 0; i < 20; ++i)
        {
            // Audio is rendered in small portions with a pause after each, which gives the thread
            // real time to wake and refill before the queues run dry.
            audio.Render(1323);
            std::this_thread::sleep_for(std::chrono::milliseconds(35));
        }
        // The thread runs on real time and may lag on a busy machine, so the test polls up to a
        // limit. If refills never come it fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const auto refilled = [&streams] {
            // The 0.75 s decoded at opening and two refills of 0.25 s make 1.25 s, so 1.2 is
            // passed only after both refills. That is still short of the 2 s length, so the
            // position has not wrapped.
            for (const auto& stream : streams)
                if (stream->GetTime() < 1.2)
                    return false;
            return true;
        };
        while (!refilled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(refilled()) << "the audio thread refilled every stream's processed pieces";
        // Each source must still be playing, which shows that the refills came before its queue
        // ran out.
        for (const auto& stream : streams)
        {
            ALint state = 0;
            audio.Al().alGetSourcei(stream->SourceName(), AL_SOURCE_STATE, &state);
            EXPECT_EQ(state, AL_PLAYING);
        }
        const auto started = std::chrono::steady_clock::now();
        // All four streams are registered and playing at this point. They are destroyed only at
        // the end of the test, after the system.
        Audio::SoundSystem::DestroyInstance();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
}
