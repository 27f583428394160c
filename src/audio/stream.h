#pragma once
// Audio::Stream: a long sound (music, ambience, dialogue) decoded in quarter-second pieces into
// three OpenAL buffers that its own source plays in turn; the audio thread refills them. A stream
// has a volume class, can fade in and out, loop, wait before it starts, be asked for and moved to a
// play position, and tells its listeners when it starts and when it has stopped.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "utility/critical_section.h"

namespace Platform::Audio
{
    struct VorbisFile;
}

namespace File
{
    class InputFileStream;
}

namespace Audio
{
    class SoundSystem;
    class Stream;

    class StreamListener
    {
    public:
        virtual ~StreamListener() = default;
        virtual void OnStreamFinished(Stream&) {}
        virtual void OnStreamStarted(Stream&) {}
    };

    class Stream
    {
    public:
        enum Kind : std::int32_t
        {
            Effects = 0,
            Music = 1,
            Dialogue = 2,
        };
        // The highest sample rate a stream accepts.
        static constexpr long MaxRate = 384000;

        enum FadeMode : std::uint8_t
        {
            NoFade = 0,
            FadingIn = 1,
            FadingOut = 255,
        };

        // Opens the file (pack, else disk; File::FileNotFound when in neither) and, with an audio
        // device, the stream (Resource::Exception named by the path when it cannot). A mono stream
        // plays at the listener.
        Stream(std::int32_t kind, std::wstring path, bool loop);
        // A dialogue stream at a world position, moving with a world velocity.
        Stream(std::wstring path, float x, float y, float z, float velocityX, float velocityY, float velocityZ);
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        ~Stream();

        void Play(float gain);
        void Stop();
        void FadeIn(float seconds);
        void FadeOut(float seconds);
        void SetGain(float gain);
        // The play position in seconds; 0 without a device.
        double GetTime();
        void SeekTime(double seconds);
        void AddListener(StreamListener* listener);
        // Removes every occurrence.
        void RemoveListener(StreamListener* listener);

        // Main thread, per frame, for registered streams: counts down the start delay, or tells the
        // listeners that the stream has stopped.
        void Update(float elapsedSeconds);
        // Audio thread, with the sound system's stream lock held: fades and refills.
        void Refill(float elapsedSeconds);

        std::int32_t Kind() const { return kind_; }
        const std::wstring& Path() const { return path_; }
        bool Loops() const { return loop_; }
        bool IsRegistered() const { return registered_; }
        // Seconds to wait before the source starts; set before Play.
        void SetStartDelay(float seconds) { startDelay_ = seconds; }
        float StartDelay() const { return startDelay_; }
        float TargetGain() const { return targetGain_; }
        std::uint8_t Fade() const { return fadeMode_; }
        float TotalTime() const { return totalTime_; }
        int PieceSize() const { return pieceSize_; }
        int Rate() const { return rate_; }
        bool IsStereo() const { return channels_ == 2; }
        // Whether the stream was opened on a device; without one it never plays.
        bool HasDevice() const { return system_ != nullptr; }
        std::uint32_t SourceName() const { return source_; }
        const std::array<std::uint32_t, 3>& BufferNames() const { return buffers_; }

    private:
        struct Decoder;

        void Tell(void (StreamListener::*operation)(Stream&));
        void Open();
        bool SystemAlive() const;
        bool IsPlaying() const;
        void SetAlGain(float gain);

        bool loop_;
        std::int32_t kind_;
        Utility::CriticalSection lock_;
        std::wstring path_;
        std::int32_t format_ = 0;
        int rate_ = 0;
        int channels_ = 0;
        std::unique_ptr<Decoder> decoder_;
        std::array<std::uint32_t, 3> buffers_{};
        std::uint32_t source_ = 0;
        float targetGain_ = 0.0f;
        float fadeStartGain_ = 0.0f;
        std::uint8_t fadeMode_ = NoFade;
        float fadeElapsed_ = 0.0f;
        float fadeDuration_ = 0.0f;
        float startDelay_ = 0.0f;
        float totalTime_ = 0.0f;
        int pieceSize_ = 0;
        std::vector<char> piece_;
        std::unique_ptr<File::InputFileStream> file_;
        std::vector<StreamListener*> listeners_;
        // Cleared by the destructor: a walk over the listeners stops once one of them destroyed
        // the stream.
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
        bool registered_ = false;
        // The system the stream's OpenAL names belong to; null without a device.
        SoundSystem* system_ = nullptr;
        std::uint64_t systemSerial_ = 0;
        // The decoder's functions, kept apart from the system so the reader can be closed after it.
        const Platform::Audio::VorbisFile* vorbis_ = nullptr;
    };

    // Opens a stream with `open`. A sound that cannot be played (a missing file, one that is not
    // Ogg Vorbis, a device out of sources) is no reason to stop the game: null then, with one WARN
    // naming the file.
    std::unique_ptr<Stream> OpenStreamOrWarn(const std::wstring& path, const std::function<std::unique_ptr<Stream>()>& open);
}
