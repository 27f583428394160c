/*
 * Plays a long sound through one OpenAL source and three small buffers, decoding Ogg Vorbis out of
 * bytes held in memory. A constructor opens the file and, when there is a sound device, Open makes
 * the OpenAL names, starts the decoder and queues the first pieces; Play then starts the source
 * and registers the stream with the sound system. While it runs, Refill moves the fade and
 * recycles played buffers, and Update counts down the start delay or reports the end to the
 * listeners. Gain, fade and decoder are shared between these sides under lock_. A stream that
 * outlives its sound system goes quiet through SystemAlive.
 */
#include "audio/stream.h"

#include "audio/sound_system.h"
#include "audio/vorbis_memory.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <algorithm>

namespace Audio
{
    // The OggVorbis_File reads through a pointer to `source`, so both must stay at one address;
    // the unique_ptr in Stream sees to that. `open` turns true only after ov_open_callbacks
    // succeeded and decides whether ov_clear is due.
    struct Stream::Decoder
    {
        explicit Decoder(std::span<const std::uint8_t> bytes) : source(bytes) {}

        VorbisMemorySource source;
        OggVorbis_File ogg{};
        bool open = false;
    };

    Stream::Stream(std::int32_t kind, std::wstring path, bool loop) : loop_(loop), kind_(kind), path_(std::move(path))
    {
        // Opened before the device check, so a missing file throws even on a machine without
        // sound.
        file_ = std::make_unique<File::InputFileStream>(path_, File::CurrentPack);
        SoundSystem& system = SoundSystem::GetInstance();
        if (!system.HasDevice())
            return;
        system_ = &system;
        // The pointer alone could match a later system made at the same address; SystemAlive
        // compares the serial as well.
        systemSerial_ = system.Serial();
        vorbis_ = &system.Vorbis();
        Open();
        // OpenAL places mono sources in space but not stereo ones, so only mono has to be pinned
        // to the listener: a zero offset, relative to it.
        if (channels_ == 1)
        {
            const auto& al = system_->Al();
            al.alSource3f(source_, AL_POSITION, 0, 0, 0);
            al.alSource3f(source_, AL_VELOCITY, 0, 0, 0);
            al.alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        }
    }

    Stream::Stream(std::wstring path, float x, float y, float z, float velocityX, float velocityY, float velocityZ)
        : loop_(false), kind_(Dialogue), path_(std::move(path))
    {
        file_ = std::make_unique<File::InputFileStream>(path_, File::CurrentPack);
        SoundSystem& system = SoundSystem::GetInstance();
        if (!system.HasDevice())
            return;
        system_ = &system;
        systemSerial_ = system.Serial();
        vorbis_ = &system.Vorbis();
        Open();
        const auto& al = system_->Al();
        al.alSourcei(source_, AL_SOURCE_RELATIVE, AL_FALSE);
        // World coordinates become OpenAL ones by a factor of 0.01 with z turned round: x = 500
        // gives 5.0 and z = -250 gives 2.5. The velocity takes the same conversion.
        al.alSource3f(source_, AL_POSITION, 0.01f * x, 0.01f * y, -0.01f * z);
        al.alSource3f(source_, AL_VELOCITY, 0.01f * velocityX, 0.01f * velocityY, -0.01f * velocityZ);
    }

    Stream::~Stream()
    {
        *alive_ = false;
        if (SystemAlive())
        {
            // Leaves the sound system's list before the names registered there are deleted.
            if (registered_)
                Stop();
            const auto& al = system_->Al();
            al.alSourceStop(source_);
            // The source goes before the buffers, because OpenAL refuses to delete a buffer that
            // is still queued on a source.
            al.alDeleteSources(1, &source_);
            al.alDeleteBuffers(ALsizei(buffers_.size()), buffers_.data());
        }
        // Works through vorbis_ and not system_, since the decoder has to be closed even when the
        // sound system is already gone.
        if (decoder_ && decoder_->open)
            vorbis_->ov_clear(&decoder_->ogg);
    }

    void Stream::Open()
    {
        const auto& al = system_->Al();
        const auto& vorbis = system_->Vorbis();
        // What this attempt made is released when it throws: the destructor does not run then.
        struct Undo
        {
            Stream& stream;
            bool done = false;
            ~Undo()
            {
                if (done)
                    return;
                const auto& al = stream.system_->Al();
                // source_ is 0 when generating it failed. Buffer names need no such test, as
                // alDeleteBuffers ignores the name 0.
                if (stream.source_ != 0)
                    al.alDeleteSources(1, &stream.source_);
                al.alDeleteBuffers(ALsizei(stream.buffers_.size()), stream.buffers_.data());
                if (stream.decoder_ && stream.decoder_->open)
                    stream.system_->Vorbis().ov_clear(&stream.decoder_->ogg);
                stream.decoder_.reset();
            }
        } undo{*this};

        // OpenAL keeps an error until it is read, so an older one is cleared here and not blamed
        // on the next call.
        al.alGetError();
        al.alGenBuffers(ALsizei(buffers_.size()), buffers_.data());
        if (const ALenum error = al.alGetError(); error != AL_NO_ERROR)
        {
            buffers_ = {};
            throw ::Resource::Exception(path_) << L"Unable to create buffer: " << error;
        }
        al.alGenSources(1, &source_);
        if (const ALenum error = al.alGetError(); error != AL_NO_ERROR)
        {
            source_ = 0;
            throw ::Resource::Exception(path_) << L"Unable to create source: " << error;
        }

        // The decoder reads straight from the bytes of file_, which therefore has to stay open
        // until ov_clear has run in the destructor body.
        decoder_ = std::make_unique<Decoder>(file_->Bytes());
        const int opened = vorbis.ov_open_callbacks(&decoder_->source, &decoder_->ogg, nullptr, 0, VorbisMemoryCallbacks);
        if (opened != 0)
            throw ::Resource::Exception(path_) << L"Vorbis couldn't open file: " << opened;
        decoder_->open = true;
        const vorbis_info* info = vorbis.ov_info(&decoder_->ogg, -1);
        if (info == nullptr)
            throw ::Resource::Exception(path_) << L"Couldn't get file info";
        // Only a mono and a stereo format are chosen from below.
        if (info->channels > 2)
            throw ::Resource::Exception(path_) << L"We don't support more than 2 channels";

        // A quarter second of samples is decoded at once: a header claiming a rate no device plays
        // would make that piece gigabytes long.
        if (info->rate <= 0 || info->rate > MaxRate)
            throw ::Resource::Exception(path_) << L"Unsupported sample rate: " << info->rate;
        channels_ = info->channels;
        format_ = channels_ == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        rate_ = int(info->rate);
        totalTime_ = float(vorbis.ov_time_total(&decoder_->ogg, -1));
        // Bytes in a quarter second of 16-bit samples, rounded down to whole samples per channel:
        // 44100 Hz stereo gives 11025 * 2 * 2 = 44100, and 22050 Hz mono gives 5512 * 1 * 2 =
        // 11024.
        pieceSize_ = (rate_ / 4) * channels_ * 2;
        // A header with a rate that gives no whole sample per quarter second has nothing to stream.
        piece_.assign(std::size_t(std::max(pieceSize_, 0)), 0);

        std::size_t filled = 0;
        // Stops at the first buffer that gets no data, and only the filled ones are queued. A
        // sound of 0.4 seconds fills two buffers, the second one partly, and leaves the third out.
        while (filled < buffers_.size() && pieceSize_ > 0 &&
               FillBufferFromVorbis(vorbis, decoder_->ogg, al, buffers_[filled], format_, rate_, piece_.data(), pieceSize_) > 0)
            ++filled;
        if (filled > 0)
            al.alSourceQueueBuffers(source_, ALsizei(filled), buffers_.data());
        // Has to stay the last step: a throw before it makes Undo release everything.
        undo.done = true;
    }

    bool Stream::SystemAlive() const
    {
        // The OpenAL names belong to the system that made them: once it is gone (or replaced), the
        // stream acts as one without a device and never touches them.
        // The same once the system lost its device: the names went with it.
        return system_ != nullptr && SoundSystem::PeekInstance() == system_ && system_->Serial() == systemSerial_ &&
               system_->HasDevice();
    }

    // Uses system_ without a test, so callers check it first. A source that has played its whole
    // queue counts as stopped, which is how Update notices the end.
    bool Stream::IsPlaying() const
    {
        ALint state = 0;
        system_->Al().alGetSourcei(source_, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    void Stream::SetAlGain(float gain) { system_->Al().alSourcef(source_, AL_GAIN, gain); }

    // The gain is multiplied by that of the stream's volume class: 0.8 in a class at 0.5 plays at
    // 0.4. After FadeIn the source starts silent and Refill raises it.
    void Stream::Play(float gain)
    {
        if (!SystemAlive())
            return;
        {
            // The audio thread reads the gain and the fade under this lock.
            Utility::CriticalSectionLock lock(lock_);
            targetGain_ = system_->ClassGain(kind_) * gain;
            SetAlGain(fadeMode_ == FadingIn ? 0.0f : targetGain_);
        }
        // A delayed source is started by Update instead, once the delay has run out.
        if (startDelay_ <= 0.0f)
            system_->Al().alSourcePlay(source_);
        // A repeated Play must not register the stream twice. Without a device this point is not
        // reached, so IsRegistered also tells whether the stream can play.
        if (!registered_)
        {
            registered_ = true;
            system_->AddStream(*this);
        }
    }

    // The listeners are not told; only Update reports an end.
    void Stream::Stop()
    {
        if (!registered_ || !SystemAlive())
            return;
        system_->Al().alSourceStop(source_);
        system_->RemoveStream(*this);
        registered_ = false;
    }

    // A stream that is already playing rises from its present gain, any other from silence. Call
    // it before Play to start with a fade.
    void Stream::FadeIn(float seconds)
    {
        Utility::CriticalSectionLock lock(lock_);
        fadeElapsed_ = 0.0f;
        fadeDuration_ = seconds;
        fadeStartGain_ = 0.0f;
        if (SystemAlive() && IsPlaying())
            system_->Al().alGetSourcef(source_, AL_GAIN, &fadeStartGain_);
        fadeMode_ = FadingIn;
    }

    // Starts from the gain the source has now, which may lie in the middle of another fade.
    // targetGain_ is left alone, and Refill puts it back on the source after stopping it.
    void Stream::FadeOut(float seconds)
    {
        if (!SystemAlive())
            return;
        Utility::CriticalSectionLock lock(lock_);
        fadeElapsed_ = 0.0f;
        fadeDuration_ = seconds;
        fadeMode_ = FadingOut;
        system_->Al().alGetSourcef(source_, AL_GAIN, &fadeStartGain_);
    }

    // The value is taken as final, without the class gain that Play applies. During a fade only
    // the target changes, and a fade-in bends towards the new one at the next Refill.
    void Stream::SetGain(float gain)
    {
        Utility::CriticalSectionLock lock(lock_);
        targetGain_ = gain;
        if (SystemAlive() && fadeMode_ == NoFade)
            SetAlGain(gain);
    }

    // This is the decoder's position, which runs ahead of what is heard by the pieces still
    // queued, up to three quarter seconds.
    double Stream::GetTime()
    {
        if (!SystemAlive())
            return 0.0;
        Utility::CriticalSectionLock lock(lock_);
        return system_->Vorbis().ov_time_tell(&decoder_->ogg);
    }

    // On a playing stream only the decoder moves: the queued pieces are still heard, then Refill
    // carries on from the new position.
    void Stream::SeekTime(double seconds)
    {
        if (!SystemAlive())
            return;
        Utility::CriticalSectionLock lock(lock_);
        const auto& al = system_->Al();
        if (system_->Vorbis().ov_time_seek(&decoder_->ogg, seconds) != 0 || IsPlaying())
            return;
        // A stream that has not started would first play the pieces queued from the old position;
        // they are decoded again from the new one.
        al.alSourceStop(source_);
        // Setting buffer 0 empties the whole queue, which OpenAL allows only on a source that is
        // not playing or paused. Until then the buffers could not be filled again.
        al.alSourcei(source_, AL_BUFFER, 0);
        std::size_t filled = 0;
        while (filled < buffers_.size() && pieceSize_ > 0 &&
               FillBufferFromVorbis(system_->Vorbis(), decoder_->ogg, al, buffers_[filled], format_, rate_, piece_.data(),
                                    pieceSize_) > 0)
            ++filled;
        if (filled > 0)
            al.alSourceQueueBuffers(source_, ALsizei(filled), buffers_.data());
    }

    // Pointers are not owned, so a listener must be removed before it dies. One added twice is
    // told twice.
    void Stream::AddListener(StreamListener* listener) { listeners_.push_back(listener); }

    void Stream::RemoveListener(StreamListener* listener) { std::erase(listeners_, listener); }

    // While the delay runs the end check is not reached, otherwise a source not yet started would
    // count as finished. A delay of 0.5 with frames of 0.2 seconds starts on the third frame.
    void Stream::Update(float elapsedSeconds)
    {
        if (startDelay_ > 0.0f)
        {
            startDelay_ -= elapsedSeconds;
            if (startDelay_ <= 0.0f)
            {
                startDelay_ = 0.0f;
                if (SystemAlive())
                    system_->Al().alSourcePlay(source_);
                // A listener may destroy the stream in this call, so nothing after it touches a
                // member.
                Tell(&StreamListener::OnStreamStarted);
            }
            return;
        }
        if (SystemAlive() && IsPlaying())
            return;
        // Also reached when the sound system or its device is gone. It is repeated on later
        // updates until the stream is stopped or destroyed.
        Tell(&StreamListener::OnStreamFinished);
    }

    void Stream::Tell(void (StreamListener::*operation)(Stream&))
    {
        // A copy: listeners stop, replace or destroy the stream, and remove themselves or others.
        // Once the stream is gone nobody else is told of it, and a listener taken off the list
        // meanwhile is not told either.
        const std::shared_ptr<bool> alive = alive_;
        const std::vector<StreamListener*> listeners = listeners_;
        for (StreamListener* listener : listeners)
        {
            if (!*alive)
                return;
            if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
                (listener->*operation)(*this);
        }
    }

    void Stream::Refill(float elapsedSeconds)
    {
        // A delayed or stopped stream is passed over, so its fade stands still as well.
        if (system_ == nullptr || !IsPlaying())
            return;
        Utility::CriticalSectionLock lock(lock_);
        const auto& al = system_->Al();
        const auto& vorbis = system_->Vorbis();
        if (fadeMode_ != NoFade)
        {
            fadeElapsed_ += elapsedSeconds;
            float gain;
            // Also catches a duration of 0, which would divide by zero below. Otherwise the gain
            // moves in a straight line: a fade-in from 0 to 0.8 over 2 seconds stands at 0.4 after
            // one, a fade-out from 0.8 at 0.2 after 1.5.
            if (fadeElapsed_ >= fadeDuration_)
            {
                if (fadeMode_ == FadingOut)
                    al.alSourceStop(source_);
                fadeMode_ = NoFade;
                gain = targetGain_;
            }
            else if (fadeMode_ == FadingIn)
                gain = fadeStartGain_ + (targetGain_ - fadeStartGain_) * fadeElapsed_ / fadeDuration_;
            else
                gain = (1.0f - fadeElapsed_ / fadeDuration_) * fadeStartGain_;
            SetAlGain(gain);
        }

        ALint processed = 0;
        al.alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i)
        {
            ALuint buffer = 0;
            al.alSourceUnqueueBuffers(source_, 1, &buffer);
            int got = FillBufferFromVorbis(vorbis, decoder_->ogg, al, buffer, format_, rate_, piece_.data(), pieceSize_);
            // Nothing decoded means the end. A looping stream goes back to the first byte and
            // tries just once more, so a file that yields no samples cannot hang the thread.
            if (got == 0 && loop_)
            {
                vorbis.ov_raw_seek(&decoder_->ogg, 0);
                got = FillBufferFromVorbis(vorbis, decoder_->ogg, al, buffer, format_, rate_, piece_.data(), pieceSize_);
            }
            // At the end of a stream that does not loop the buffers drop out one by one; the
            // source plays what is left and stops by itself.
            if (got > 0)
                al.alSourceQueueBuffers(source_, 1, &buffer);
        }
    }

    std::unique_ptr<Stream> OpenStreamOrWarn(const std::wstring& path, const std::function<std::unique_ptr<Stream>()>& open)
    {
        try
        {
            return open();
        }
        catch (const std::exception& error)
        {
            LOG_WARN(L"Cannot play " << path << L": " << Utility::ToWideStringReplacingInvalid(error.what()));
            return nullptr;
        }
    }
}
