#pragma once
// Audio::SoundSystem: the one sound system of the process. It owns the OpenAL device and context, a
// pool of 32 sources (16 where the device cannot give 32) shared by every one-shot and looping
// sound with priority stealing, the volumes, the registered (playing) streams and the audio thread
// that keeps those streams fed.
//
// Without a device (--nosound, no library, no device, a failed context or too few sources) every
// operation is harmless: nothing plays, setters only store.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "resource/handle.h"
#include "utility/critical_section.h"
#include "utility/thread.h"

namespace Platform::Audio
{
    struct OpenAl;
    struct VorbisFile;
}

namespace Audio
{
    class SoundBuffer;
    class SoundGroupDefinition;
    class SoundSystem;
    class Stream;

    // Set by main from "--nosound" and "--softwareaudio" before the system is first used; read once
    // by its constructor.
    extern bool NoSoundSwitch;
    extern bool SoftwareAudioSwitch;

    // A position a sound follows, in audio units (world units x 0.01). The owner keeps it alive
    // while sounds follow it and stops them (StopSounds) before it goes.
    struct SoundPosition
    {
        float x = 0, y = 0, z = 0;
        float velocityX = 0, velocityY = 0, velocityZ = 0;
        SoundSystem* system = nullptr;

        void StopSounds();
    };

    // The five context values of a sound-group pick.
    using SoundContext = std::array<std::int32_t, 5>;

    // Time for the audio thread: milliseconds, and a wait that ends early when asked to stop.
    class AudioClock
    {
    public:
        virtual ~AudioClock() = default;
        virtual std::int64_t Milliseconds() = 0;
        // Waits about `milliseconds`; returns at once once `stopRequested` answers true (the system
        // calls WakeAll after it sets its stop flag).
        virtual void Wait(std::int64_t milliseconds, const std::function<bool()>& stopRequested) = 0;
        virtual void WakeAll() = 0;
    };

    // The steady clock with a condition-variable wait.
    class SteadyAudioClock : public AudioClock
    {
    public:
        std::int64_t Milliseconds() override;
        void Wait(std::int64_t milliseconds, const std::function<bool()>& stopRequested) override;
        void WakeAll() override;

    private:
        std::mutex mutex_;
        std::condition_variable wake_;
    };

    struct SoundSystemOptions
    {
        // The OpenAL and Vorbis tables; null takes the libraries loaded on first use.
        const Platform::Audio::OpenAl* openAl = nullptr;
        const Platform::Audio::VorbisFile* vorbis = nullptr;
        // Opens the device (name null for the default device); null uses alcOpenDevice. Tests open
        // a loopback device here.
        std::function<void*(const Platform::Audio::OpenAl&, const char* name)> openDevice;
        // The audio thread's time; null for the steady clock.
        std::shared_ptr<AudioClock> clock;
        bool startAudioThread = true;
        // The most one sound (a SoundBuffer, decoded whole) may decode to, in bytes of 16-bit
        // samples: a little over six minutes of 44.1 kHz stereo by default. Longer sounds are
        // music and dialogue, which stream; a few hundred kilobytes of Vorbis can decode to
        // gigabytes, so a longer sound is refused before anything is allocated.
        std::int64_t maxSoundBytes = std::int64_t(64) << 20;
    };

    class SoundSystem
    {
    public:
        static constexpr float PositionedGainScale = 3.0f;

        // The system; built on first use (with the default options) and destroyed at exit.
        // Throws std::runtime_error "Failed to make audio context current" (the next call tries
        // again) or "Can not create thread".
        static SoundSystem& GetInstance();
        // The system if one exists, without building it.
        static SoundSystem* PeekInstance();
        // Destroys the system (shutdown); the next GetInstance builds a new one.
        static void DestroyInstance();
        // Replaces the system with one built from these options (tests, benchmarks).
        static SoundSystem& CreateInstance(const SoundSystemOptions& options);

        explicit SoundSystem(const SoundSystemOptions& options);
        SoundSystem(const SoundSystem&) = delete;
        SoundSystem& operator=(const SoundSystem&) = delete;
        ~SoundSystem();

        // False from the frame that found the device gone. Read on the audio thread only under
        // the stream lock, which the release holds.
        bool HasDevice() const { return device_ != nullptr; }
        std::int64_t MaxSoundBytes() const { return maxSoundBytes_; }
        const Platform::Audio::OpenAl& Al() const { return *al_; }
        const Platform::Audio::VorbisFile& Vorbis() const { return *vorbis_; }
        void* Device() const { return device_; }

        // The pool size (32, 16 or 0), which is also the "no source" index.
        std::uint32_t PoolSize() const { return poolSize_; }
        std::uint32_t SourceName(std::uint32_t index) const { return sources_[index]; }
        std::int32_t SourcePriority(std::uint32_t index) const { return records_[index].priority; }
        const SoundPosition* SourcePosition(std::uint32_t index) const { return records_[index].position; }
        std::uint32_t Cursor() const { return cursor_; }

        void Play(const Resource::Handle<SoundBuffer>& buffer);
        void PlayAt(const Resource::Handle<SoundBuffer>& buffer, SoundPosition& position, std::int32_t priority, float gain,
                    float pitch);
        // Writes the pool index into *owner, or -1 when no source could be had; the system writes
        // -1 there later when the source is taken for another sound.
        void PlayLoopingAt(const Resource::Handle<SoundBuffer>& buffer, SoundPosition& position, std::int32_t* owner,
                           std::int32_t priority, float gain);
        void StopSoundsAt(const SoundPosition& position);
        // Stops the pool source of that index (a looping sound's owner handle) and forgets what it
        // followed; nothing for an index outside the pool.
        void StopSource(std::int32_t index);
        void PlaySoundGroupAt(const SoundContext& context, const SoundGroupDefinition& group, SoundPosition& position,
                              std::int32_t priority, float gain, float pitch);
        void PlaySoundGroupLoopingAt(const SoundContext& context, const SoundGroupDefinition& group, SoundPosition& position,
                                     std::int32_t* owner, std::int32_t priority, float gain);

        void SetMusicVolume(float volume);
        void SetEffectsVolume(float volume);
        void SetDialogueVolume(float volume);
        void SetMusicMultiplier(float factor);
        void SetActivityFactor(float factor);
        float MusicVolume() const { return musicVolume_; }
        float EffectsVolume() const { return effectsVolume_; }
        float DialogueVolume() const { return dialogueVolume_; }
        float MusicMultiplier() const { return musicMultiplier_; }
        float ActivityFactor() const { return activityFactor_; }
        // The gain of a stream of this kind (0 effects, 1 music, 2 dialogue; 0 for any other).
        float ClassGain(std::int32_t kind) const;

        // Per frame, main thread: streams' frame steps, then positioned sources follow their records.
        // A device that went away (unplugged, or its server ended) is noticed here first: that is
        // logged once and the system goes on without a device, as if it never had one.
        void Update(float elapsedSeconds);

        void AddStream(Stream& stream);
        void RemoveStream(Stream& stream);
        // A copy of the registered list, taken under the stream lock.
        std::vector<Stream*> RegisteredStreams();

        // One pass of the audio thread: every registered stream refills, under the stream lock.
        void RefillStreams(float elapsedSeconds);
        bool IsAudioThreadRunning() const { return thread_.IsRunning(); }
        // Counts systems built in this process; resources made under one system release their OpenAL
        // names only while that system is the current one.
        std::uint64_t Serial() const { return serial_; }

    private:
        struct SourceRecord
        {
            SoundPosition* position = nullptr;
            std::int32_t* owner = nullptr;
            std::int32_t priority = 0;
        };

        void Shutdown();
        void ReleaseDevice();
        bool DeviceDisconnected() const;
        bool IsPlaying(std::uint32_t index) const;
        std::uint32_t AcquireSource(std::int32_t priority);
        std::uint32_t BufferName(const Resource::Handle<SoundBuffer>& buffer) const;
        void StartPositioned(std::uint32_t index, const Resource::Handle<SoundBuffer>& buffer, const SoundPosition& position,
                             float gain, float pitch, bool looping);
        void ApplyStreamGains(std::int32_t kind, float gain);
        static void RunAudioThread(SoundSystem* system);

        const Platform::Audio::OpenAl* al_ = nullptr;
        const Platform::Audio::VorbisFile* vorbis_ = nullptr;
        std::uint32_t poolSize_ = 0;
        std::vector<std::uint32_t> sources_;
        std::vector<SourceRecord> records_;
        std::uint32_t cursor_ = 0;
        void* device_ = nullptr;
        void* context_ = nullptr;
        float musicVolume_ = 1.0f;
        float effectsVolume_ = 1.0f;
        float musicMultiplier_ = 1.0f;
        float dialogueVolume_ = 1.0f;
        float activityFactor_ = 1.0f;
        std::vector<Stream*> streams_;
        // The stream the frame walk is at; removal before or at it moves it back by one.
        std::size_t walk_ = 0;
        bool walking_ = false;
        Utility::CriticalSection streamLock_;
        std::shared_ptr<AudioClock> clock_;
        std::atomic<bool> stop_{false};
        std::uint64_t serial_ = 0;
        std::int64_t maxSoundBytes_;
        Utility::Thread<void(SoundSystem*)> thread_;
    };
}
