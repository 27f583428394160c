// The sound system's cost in real time: 10 s of audio with 32 sounds playing, mixed through OpenAL
// Soft's loopback device in the audio thread's 30 ms steps, against decoding the same Ogg files
// alone. Each benchmark reports "core_percent": its time per iteration as a share of the 10 s of
// audio it produced (the goal for the whole sound system is under 5 % of one core).
//
//   build-rel/bench/audio/audio_bench

#include "audio/loopback_audio.h"
#include "audio/ogg_writer.h"
#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "audio/stream.h"
#include "audio/vorbis_memory.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "platform/audio/vorbis_library.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int kSources = 32;
    constexpr float kSeconds = 10.0f;
    constexpr float kStep = 0.03f;
    constexpr int kDistinctFiles = 4;

    std::wstring FilePath(int i) { return L"Audio/Bench/Sound" + std::to_wstring(i % kDistinctFiles) + L".ogg"; }

    // Four 10 s stereo files at 44.1 kHz, the format of music and ambience, in a current pack.
    struct Content
    {
        Content()
        {
            std::vector<Fixtures::PackEntry> files;
            for (int i = 0; i < kDistinctFiles; ++i)
            {
                bytes.push_back(Fixtures::EncodeTone({.channels = 2, .rate = 44100, .seconds = kSeconds + 0.5f,
                                                      .frequency = 220.0f * float(i + 1), .amplitude = 0.1f}));
                files.emplace_back(FilePath(i), bytes.back());
            }
            pack = std::make_unique<Fixtures::TestPack>(files);
            reader = pack->Open();
            File::CurrentPack = reader.get();
        }
        ~Content() { File::CurrentPack = nullptr; }

        std::vector<std::vector<std::uint8_t>> bytes;
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
    };

    Content& SharedContent()
    {
        static Content content;
        return content;
    }

    void ReportShareOfRealTime(benchmark::State& state)
    {
        state.counters["core_percent"] =
            benchmark::Counter(kSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }

    // The baseline: the 32 sources' 10 s decoded alone, straight from memory.
    void BM_DecodeAlone(benchmark::State& state)
    {
        Content& content = SharedContent();
        const Platform::Audio::VorbisFile* vorbis = Platform::Audio::GetVorbisFile();
        if (vorbis == nullptr)
        {
            state.SkipWithError("libvorbisfile is not available");
            return;
        }
        std::vector<char> piece(44100);
        const std::int64_t wanted = std::int64_t(kSeconds * 44100) * 4;
        for (auto _ : state)
        {
            for (int i = 0; i < kSources; ++i)
            {
                Audio::VorbisMemorySource source(content.bytes[std::size_t(i % kDistinctFiles)]);
                OggVorbis_File file{};
                vorbis->ov_open_callbacks(&source, &file, nullptr, 0, Audio::VorbisMemoryCallbacks);
                int bitstream = 0;
                for (std::int64_t done = 0; done < wanted;)
                {
                    const long got = vorbis->ov_read(&file, piece.data(), int(piece.size()), 0, 2, 1, &bitstream);
                    if (got <= 0)
                        break;
                    done += got;
                }
                vorbis->ov_clear(&file);
            }
        }
        ReportShareOfRealTime(state);
    }

    // The sound system at work: 32 streams decoding, refilled in 30 ms passes, mixed and updated per
    // step, as the audio thread, the mixer and the frame move would.
    void BM_Mix32Streams(benchmark::State& state)
    {
        SharedContent();
        if (!Fixtures::LoopbackAudio::Available())
        {
            state.SkipWithError("OpenAL Soft's loopback device is not available");
            return;
        }
        Fixtures::LoopbackAudio audio;
        const int frames = int(float(audio.Rate()) * kStep);
        for (auto _ : state)
        {
            state.PauseTiming();
            std::vector<std::unique_ptr<Audio::Stream>> streams;
            for (int i = 0; i < kSources; ++i)
                streams.push_back(std::make_unique<Audio::Stream>(Audio::Stream::Effects, FilePath(i), false));
            state.ResumeTiming();
            for (auto& stream : streams)
                stream->Play(1.0f);
            for (float done = 0; done < kSeconds; done += kStep)
            {
                benchmark::DoNotOptimize(audio.Render(frames));
                audio.System().RefillStreams(kStep);
                audio.System().Update(kStep);
            }
            state.PauseTiming();
            streams.clear();
            state.ResumeTiming();
        }
        ReportShareOfRealTime(state);
    }

    // The pool alone: 32 looping one-shot sounds already decoded, mixed for 10 s.
    void BM_Mix32PoolSources(benchmark::State& state)
    {
        SharedContent();
        if (!Fixtures::LoopbackAudio::Available())
        {
            state.SkipWithError("OpenAL Soft's loopback device is not available");
            return;
        }
        Fixtures::LoopbackAudio audio;
        Resource::Manager manager;
        std::vector<Resource::Handle<Audio::SoundBuffer>> buffers(kDistinctFiles);
        for (int i = 0; i < kDistinctFiles; ++i)
            Audio::GetSoundBuffer(buffers[std::size_t(i)], FilePath(i), manager);
        std::vector<Audio::SoundPosition> positions(kSources);
        std::vector<std::int32_t> owners(kSources);
        for (int i = 0; i < kSources; ++i)
        {
            positions[std::size_t(i)] = {float(i % 8), 0, float(i / 8), 0, 0, 0, &audio.System()};
            audio.System().PlayLoopingAt(buffers[std::size_t(i % kDistinctFiles)], positions[std::size_t(i)],
                                         &owners[std::size_t(i)], 1, 0.3f);
        }
        const int frames = int(float(audio.Rate()) * kStep);
        for (auto _ : state)
        {
            for (float done = 0; done < kSeconds; done += kStep)
            {
                benchmark::DoNotOptimize(audio.Render(frames));
                audio.System().Update(kStep);
            }
        }
        for (auto& position : positions)
            position.StopSounds();
        buffers.clear();
        ReportShareOfRealTime(state);
    }
}

BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mix32Streams)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mix32PoolSources)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
