/*
 * Plays buffers and streams through OpenAL on a fixed pool of sources. A play call takes a pool
 * index from AcquireSource, sets up that source and writes the record with the same index, so
 * sources_ and records_ must keep the same length and order. Update then runs once per frame: it
 * steps the streams and copies each followed position into its source. Meanwhile the audio thread
 * loops over RefillStreams, and streamLock_ keeps the stream list and the device from changing
 * during a refill. A null device_ means there is no sound, and code that reaches OpenAL tests it
 * or walks lists that are then empty.
 */
#include "audio/sound_system.h"

#include "audio/sound_buffer.h"
#include "audio/sound_group.h"
#include "audio/stream.h"
#include "platform/audio/openal_library.h"
#include "platform/audio/vorbis_library.h"
#include "utility/log.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <stdexcept>

namespace Audio
{
    bool NoSoundSwitch = false;
    bool SoftwareAudioSwitch = false;

    namespace
    {
        // A plain pointer, constant-initialised and never destroyed itself, so that resources
        // released during exit can still ask for it.
        SoundSystem* g_instance = nullptr;
        // Stays true once set, so replacing the system any number of times still leaves one exit
        // handler.
        bool g_exitRegistered = false;

        // Takes ownership into the plain pointer and overwrites what is there, so g_instance must
        // be null on entry: GetInstance tests for that and CreateInstance destroys the old system
        // first. The exit handler deletes whichever system is current when it runs.
        void Install(std::unique_ptr<SoundSystem> system)
        {
            if (!g_exitRegistered)
            {
                std::atexit(&SoundSystem::DestroyInstance);
                g_exitRegistered = true;
            }
            g_instance = system.release();
        }
        // Raised before it is copied into a new system, so the first system gets 1 and no system
        // has serial 0.
        std::uint64_t g_serial = 0;

        // The header holds the device and context as void* and so needs no OpenAL types; these
        // casts bring the types back.
        ALCdevice* AsDevice(void* device) { return static_cast<ALCdevice*>(device); }
        ALCcontext* AsContext(void* context) { return static_cast<ALCcontext*>(context); }
    }

    // Does nothing while the position's system field is null, and the play calls here do not fill
    // that field in.
    void SoundPosition::StopSounds()
    {
        // A record that outlives its system has nothing left to stop.
        if (system != nullptr && system == g_instance)
            system->StopSoundsAt(*this);
    }

    // Only differences between two readings mean anything, as the starting point of the steady
    // clock is arbitrary. It never runs backwards, so elapsed times cannot be negative.
    std::int64_t SteadyAudioClock::Milliseconds()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    void SteadyAudioClock::Wait(std::int64_t milliseconds, const std::function<bool()>& stopRequested)
    {
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping and after each wake, so a stop requested earlier
        // returns at once and a spurious wake goes back to waiting for the rest of the time.
        wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), stopRequested);
    }

    void SteadyAudioClock::WakeAll()
    {
        // Taking the mutex orders the wake after a waiter's check of the stop flag.
        { std::lock_guard lock(mutex_); }
        wake_.notify_all();
    }

    SoundSystem& SoundSystem::GetInstance()
    {
        if (g_instance == nullptr)
            Install(std::make_unique<SoundSystem>(SoundSystemOptions{}));
        return *g_instance;
    }

    // May return null, both before the first use and while DestroyInstance is deleting the system.
    SoundSystem* SoundSystem::PeekInstance() { return g_instance; }

    void SoundSystem::DestroyInstance()
    {
        // Cleared first: what the shutdown releases must not find a half-destroyed system.
        delete std::exchange(g_instance, nullptr);
    }

    SoundSystem& SoundSystem::CreateInstance(const SoundSystemOptions& options)
    {
        // The old system closes its device before the new one opens its own. If the new
        // constructor throws, no system is left and the next GetInstance builds one with default
        // options.
        DestroyInstance();
        Install(std::make_unique<SoundSystem>(options));
        return *g_instance;
    }

    // Every early return leaves a usable object without sound: device_ is null, the pool is empty
    // and no audio thread runs.
    SoundSystem::SoundSystem(const SoundSystemOptions& options) : serial_(++g_serial), maxSoundBytes_(options.maxSoundBytes)
    {
        // Set before the first early return because Shutdown calls clock_->WakeAll() even for a
        // system that never had a device.
        clock_ = options.clock ? options.clock : std::make_shared<SteadyAudioClock>();
        if (NoSoundSwitch)
            return;
        al_ = options.openAl ? options.openAl : Platform::Audio::GetOpenAl();
        vorbis_ = options.vorbis ? options.vorbis : Platform::Audio::GetVorbisFile();
        if (al_ == nullptr || vorbis_ == nullptr)
            return;  // the library loader has said why

        // A null name asks OpenAL for the default device.
        const char* name = SoftwareAudioSwitch ? "Generic Software" : nullptr;
        void* device = options.openDevice ? options.openDevice(*al_, name) : al_->alcOpenDevice(name);
        if (device == nullptr)
            return;
        ALCcontext* context = al_->alcCreateContext(AsDevice(device), nullptr);
        if (context == nullptr)
        {
            LOG_WARN(L"Failed to create audio context");
            al_->alcCloseDevice(AsDevice(device));
            return;
        }
        if (!al_->alcMakeContextCurrent(context))
        {
            // Nothing of this attempt is kept; the next GetInstance tries again.
            al_->alcDestroyContext(context);
            al_->alcCloseDevice(AsDevice(device));
            throw std::runtime_error("Failed to make audio context current");
        }

        // Clears any older error, so that the check after alGenSources reports that call alone.
        al_->alGetError();
        poolSize_ = 32;
        sources_.assign(poolSize_, 0);
        al_->alGenSources(ALsizei(poolSize_), sources_.data());
        if (al_->alGetError() != AL_NO_ERROR)
        {
            // A failed alGenSources creates no sources, so there is nothing to delete before
            // asking again for the smaller number.
            poolSize_ = 16;
            sources_.assign(poolSize_, 0);
            al_->alGenSources(ALsizei(poolSize_), sources_.data());
            if (al_->alGetError() != AL_NO_ERROR)
            {
                LOG_WARN(L"Failed to create audio context with at least 16 sources");
                // device_ is not set yet, so ReleaseDevice would return without doing anything;
                // the context and device are undone by hand here.
                al_->alcMakeContextCurrent(nullptr);
                al_->alcDestroyContext(context);
                al_->alcCloseDevice(AsDevice(device));
                poolSize_ = 0;
                sources_.clear();
                return;
            }
        }
        // Stored only once the sources exist, so a device_ that is not null implies a current
        // context and a filled pool.
        device_ = device;
        context_ = context;
        records_.assign(sources_.size(), SourceRecord{});
        if (options.startAudioThread)
        {
            try
            {
                // Started last, because the new thread may read device_ and the stream list
                // straight away.
                thread_.Start(&SoundSystem::RunAudioThread, this);
            }
            catch (...)
            {
                // The destructor does not run for an object whose constructor throws, so the
                // device has to be given back here.
                ReleaseDevice();
                throw;
            }
        }
    }

    SoundSystem::~SoundSystem() { Shutdown(); }

    // The order matters. The flag is set before the wake so that the woken thread sees it, and the
    // thread has ended before the device and the stream list go, so neither needs the stream lock
    // here.
    void SoundSystem::Shutdown()
    {
        stop_.store(true);
        clock_->WakeAll();
        thread_.Wait();
        ReleaseDevice();
        streams_.clear();
    }

    // Returns early when already released, so Shutdown may follow a release made by Update. While
    // the audio thread runs, the caller must hold the stream lock.
    void SoundSystem::ReleaseDevice()
    {
        if (device_ == nullptr)
            return;
        for (const std::uint32_t source : sources_)
            al_->alSourceStop(source);
        al_->alDeleteSources(ALsizei(sources_.size()), sources_.data());
        // A context must not be current when it is destroyed, and the device can be closed only
        // after its contexts are gone.
        al_->alcMakeContextCurrent(nullptr);
        al_->alcDestroyContext(AsContext(context_));
        al_->alcCloseDevice(AsDevice(device_));
        device_ = nullptr;
        context_ = nullptr;
        sources_.clear();
        records_.clear();
        poolSize_ = 0;
    }

    // Paused and never started sources count as not playing, so AcquireSource may hand them out.
    // The state starts at 0, which is not AL_PLAYING, so a failed query also reads as free.
    bool SoundSystem::IsPlaying(std::uint32_t index) const
    {
        ALint state = 0;
        al_->alGetSourcei(sources_[index], AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    // Returns a free source, or else steals the playing one with the lowest priority, provided
    // that is below the requested one; poolSize_ means none. With a request of 5 and playing
    // priorities 3, 1, 1 in search order, the 3 is noted first, then the first 1 replaces it, and
    // the second 1 is not lower, so the first 1 is taken.
    std::uint32_t SoundSystem::AcquireSource(std::int32_t priority)
    {
        const std::uint32_t count = std::uint32_t(sources_.size());
        std::uint32_t best = poolSize_;
        for (std::uint32_t i = 1; i <= count; ++i)
        {
            // The search starts one past the source handed out last and ends on that source
            // itself. With 32 sources and the cursor at 31, it visits 0, 1 and so on up to 31.
            const std::uint32_t index = (cursor_ + i) % count;
            if (!IsPlaying(index))
            {
                cursor_ = index;
                return index;
            }
            if (records_[index].priority < priority)
            {
                best = index;
                priority = records_[index].priority;
            }
        }
        if (best == poolSize_)
            return best;
        // OpenAL refuses a new AL_BUFFER on a playing source, so the stolen one is stopped before
        // the caller sets it up.
        al_->alSourceStop(sources_[best]);
        // Tells the holder of the stolen loop that its index is gone; otherwise a later StopSource
        // with it would cut off the new sound. The pointer must therefore stay valid as long as
        // the record holds it.
        if (records_[best].owner != nullptr)
            *records_[best].owner = -1;
        cursor_ = best;
        return best;
    }

    // Follows the handle without a test, so callers must rule out a null one first.
    std::uint32_t SoundSystem::BufferName(const Resource::Handle<SoundBuffer>& buffer) const { return buffer->BufferName(); }

    void SoundSystem::Play(const Resource::Handle<SoundBuffer>& buffer)
    {
        if (!buffer || device_ == nullptr)
            return;
        // Priority 2 can steal only from sounds of priority 1 or lower.
        const std::uint32_t index = AcquireSource(2);
        if (index == poolSize_)
            return;
        const ALuint source = sources_[index];
        al_->alSourcei(source, AL_BUFFER, ALint(BufferName(buffer)));
        al_->alSource3f(source, AL_POSITION, 0, 0, 0);
        al_->alSource3f(source, AL_VELOCITY, 0, 0, 0);
        // A relative source at the origin sits on the listener wherever the listener goes. Each
        // setting is written again because the source may last have served a looping, positioned
        // sound.
        al_->alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        al_->alSourcef(source, AL_GAIN, activityFactor_ * effectsVolume_);
        al_->alSourcef(source, AL_PITCH, 1.0f);
        al_->alSourcei(source, AL_LOOPING, AL_FALSE);
        al_->alSourcePlay(source);
        // With no position in the record, Update does not move this source and StopSoundsAt cannot
        // match it.
        records_[index] = SourceRecord{nullptr, nullptr, 2};
    }

    // Sets the source up but does not start it, which is left to the caller. A null buffer
    // detaches whatever buffer the source had.
    void SoundSystem::StartPositioned(std::uint32_t index, const Resource::Handle<SoundBuffer>& buffer,
                                      const SoundPosition& position, float gain, float pitch, bool looping)
    {
        const ALuint source = sources_[index];
        al_->alSourcei(source, AL_BUFFER, buffer ? ALint(BufferName(buffer)) : 0);
        al_->alSource3f(source, AL_POSITION, position.x, position.y, position.z);
        al_->alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        al_->alSource3f(source, AL_VELOCITY, position.velocityX, position.velocityY, position.velocityZ);
        // With activity 1, effects volume 0.5 and a gain of 0.4, the source gets 1 x 0.5 x 0.4 x 3
        // = 0.6.
        al_->alSourcef(source, AL_GAIN, activityFactor_ * effectsVolume_ * gain * PositionedGainScale);
        al_->alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
        al_->alSourcef(source, AL_PITCH, pitch);
    }

    void SoundSystem::PlayAt(const Resource::Handle<SoundBuffer>& buffer, SoundPosition& position, std::int32_t priority,
                             float gain, float pitch)
    {
        if (device_ == nullptr)
            return;
        const std::uint32_t index = AcquireSource(priority);
        if (index == poolSize_)
            return;
        StartPositioned(index, buffer, position, gain, pitch, false);
        // The record keeps the address of the position, which Update reads each frame while the
        // sound plays, so the position must neither move in memory nor die before its sounds are
        // stopped.
        records_[index] = SourceRecord{&position, nullptr, priority};
        al_->alSourcePlay(sources_[index]);
    }

    void SoundSystem::PlayLoopingAt(const Resource::Handle<SoundBuffer>& buffer, SoundPosition& position, std::int32_t* owner,
                                    std::int32_t priority, float gain)
    {
        // Having no device and finding no source share one path, so the owner is told -1 in both
        // cases.
        const std::uint32_t index = device_ != nullptr ? AcquireSource(priority) : poolSize_;
        if (index == poolSize_)
        {
            if (owner != nullptr)
                *owner = -1;
            return;
        }
        StartPositioned(index, buffer, position, gain, 1.0f, true);
        records_[index] = SourceRecord{&position, owner, priority};
        al_->alSourcePlay(sources_[index]);
        if (owner != nullptr)
            *owner = std::int32_t(index);
    }

    // Matches by address, not by coordinates: two positions at the same point keep separate
    // sounds. Without a device records_ is empty, so al_, which may then be null, is not touched.
    void SoundSystem::StopSoundsAt(const SoundPosition& position)
    {
        for (std::size_t i = 0; i < records_.size(); ++i)
        {
            if (records_[i].position != &position)
                continue;
            al_->alSourceStop(sources_[i]);
            records_[i] = SourceRecord{nullptr, nullptr, 1};
        }
    }

    // The index is a place in the pool as written to *owner, not an OpenAL source name. An owner
    // value of -1 is accepted and ignored.
    void SoundSystem::StopSource(std::int32_t index)
    {
        if (device_ == nullptr || index < 0 || std::size_t(index) >= records_.size())
            return;
        al_->alSourceStop(sources_[std::size_t(index)]);
        records_[std::size_t(index)] = SourceRecord{nullptr, nullptr, 1};
    }

    void SoundSystem::PlaySoundGroupAt(const SoundContext& context, const SoundGroupDefinition& group, SoundPosition& position,
                                       std::int32_t priority, float gain, float pitch)
    {
        Resource::Handle<SoundBuffer> picked;
        group.PickSound(picked, context);
        if (picked)
            PlayAt(picked, position, priority, gain, pitch);
    }

    void SoundSystem::PlaySoundGroupLoopingAt(const SoundContext& context, const SoundGroupDefinition& group,
                                              SoundPosition& position, std::int32_t* owner, std::int32_t priority, float gain)
    {
        // Stays null when the group gives no sound this time, which counts as a normal result.
        Resource::Handle<SoundBuffer> picked;
        group.PickSound(picked, context);
        if (picked)
            PlayLoopingAt(picked, position, owner, priority, gain);
        else if (owner != nullptr)
            *owner = -1;
    }

    // With activity 0.5, music volume 0.8 and multiplier 0.5, music plays at 0.2.
    float SoundSystem::ClassGain(std::int32_t kind) const
    {
        switch (kind)
        {
        case Stream::Effects:
            return activityFactor_ * effectsVolume_;
        case Stream::Music:
            return activityFactor_ * musicVolume_ * musicMultiplier_;
        case Stream::Dialogue:
            return activityFactor_ * dialogueVolume_;
        default:
            return 0.0f;
        }
    }

    // Walks a copy of the list, so the stream lock is not held during SetGain.
    void SoundSystem::ApplyStreamGains(std::int32_t kind, float gain)
    {
        for (Stream* stream : RegisteredStreams())
            if (stream->Kind() == kind)
                stream->SetGain(gain);
    }

    void SoundSystem::SetMusicVolume(float volume)
    {
        musicVolume_ = volume;
        if (device_ != nullptr)
            ApplyStreamGains(Stream::Music, ClassGain(Stream::Music));
    }

    void SoundSystem::SetEffectsVolume(float volume)
    {
        effectsVolume_ = volume;
        if (device_ == nullptr)
            return;
        ApplyStreamGains(Stream::Effects, ClassGain(Stream::Effects));
        for (std::size_t i = 0; i < records_.size(); ++i)
            if (records_[i].position != nullptr)
                al_->alSourcef(sources_[i], AL_GAIN, activityFactor_ * effectsVolume_ * PositionedGainScale);
    }

    void SoundSystem::SetDialogueVolume(float volume)
    {
        dialogueVolume_ = volume;
        if (device_ != nullptr)
            ApplyStreamGains(Stream::Dialogue, ClassGain(Stream::Dialogue));
    }

    void SoundSystem::SetMusicMultiplier(float factor)
    {
        musicMultiplier_ = factor;
        // Setting the unchanged volume again pushes the new product to the playing music streams.
        SetMusicVolume(musicVolume_);
    }

    // The factor is part of every class gain, so all three volumes are applied again with their
    // stored values.
    void SoundSystem::SetActivityFactor(float factor)
    {
        activityFactor_ = factor;
        SetMusicVolume(musicVolume_);
        SetEffectsVolume(effectsVolume_);
        SetDialogueVolume(dialogueVolume_);
    }

    bool SoundSystem::DeviceDisconnected() const
    {
        // ALC_EXT_disconnect; where the query is not known, the value stays "connected".
        ALCint connected = ALC_TRUE;
        al_->alcGetIntegerv(AsDevice(device_), ALC_CONNECTED, 1, &connected);
        // Takes away the error that a device without this query raises, so it is not left for a
        // later check to find.
        al_->alcGetError(AsDevice(device_));
        return connected == ALC_FALSE;
    }

    void SoundSystem::Update(float elapsedSeconds)
    {
        if (device_ == nullptr)
            return;
        if (DeviceDisconnected())
        {
            // Every source has stopped for good: without this, each stream would look finished
            // on every frame, and whoever restarts finished streams would decode again each time.
            LOG_WARN(L"The audio device was disconnected; the game goes on without sound");
            // The audio thread tests device_ under this same lock, so it either finishes its
            // refill before the release or finds no device afterwards.
            Utility::CriticalSectionLock lock(streamLock_);
            ReleaseDevice();
            streams_.clear();
            return;
        }
        // Streams may register or unregister streams from their listeners; RemoveStream keeps the
        // walk on the stream after a removed one.
        walking_ = true;
        // The size is read again at each step, so a stream added by a listener is stepped in the
        // same frame.
        for (walk_ = 0; walk_ < streams_.size(); ++walk_)
            streams_[walk_]->Update(elapsedSeconds);
        walking_ = false;

        for (std::size_t i = 0; i < records_.size(); ++i)
        {
            const SoundPosition* position = records_[i].position;
            if (position == nullptr)
                continue;
            if (IsPlaying(std::uint32_t(i)))
            {
                al_->alSource3f(sources_[i], AL_POSITION, position->x, position->y, position->z);
                al_->alSource3f(sources_[i], AL_VELOCITY, position->velocityX, position->velocityY, position->velocityZ);
            }
            else
            {
                // The sound has ended, so the record lets go of the position and later frames no
                // longer read through that pointer.
                records_[i].position = nullptr;
                al_->alSourceStop(sources_[i]);
            }
        }
    }

    void SoundSystem::AddStream(Stream& stream)
    {
        Utility::CriticalSectionLock lock(streamLock_);
        streams_.push_back(&stream);
    }

    void SoundSystem::RemoveStream(Stream& stream)
    {
        Utility::CriticalSectionLock lock(streamLock_);
        const auto found = std::find(streams_.begin(), streams_.end(), &stream);
        if (found == streams_.end())
            return;
        const std::size_t index = std::size_t(found - streams_.begin());
        streams_.erase(found);
        // The walk's increment then lands on the stream that followed the removed one.
        if (walking_ && index <= walk_)
            --walk_;
    }

    std::vector<Stream*> SoundSystem::RegisteredStreams()
    {
        Utility::CriticalSectionLock lock(streamLock_);
        return streams_;
    }

    void SoundSystem::RefillStreams(float elapsedSeconds)
    {
        Utility::CriticalSectionLock lock(streamLock_);
        // Tested after the lock is taken, because Update may release the device while this thread
        // waits for it.
        if (device_ == nullptr)
            return;
        for (Stream* stream : streams_)
            stream->Refill(elapsedSeconds);
    }

    void SoundSystem::RunAudioThread(SoundSystem* system)
    {
        AudioClock& clock = *system->clock_;
        std::int64_t previous = clock.Milliseconds();
        const auto stopRequested = [system] { return system->stop_.load(); };
        while (!stopRequested())
        {
            const std::int64_t now = clock.Milliseconds();
            // Milliseconds to seconds: readings of 1000 and 1030 give 0.03. The first pass gets
            // about 0.
            const float elapsed = float(now - previous) * 0.001f;
            previous = now;
            system->RefillStreams(elapsed);
            // The pause comes on top of the time the refill took, so passes are at least about 30
            // ms apart unless a stop ends the wait early.
            clock.Wait(30, stopRequested);
        }
    }
}
