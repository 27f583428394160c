#pragma once
// Client::MusicPlayer: plays one music track at a time as a music stream, cross-fades to the next
// over 2.5 s, loops a track that ends, and remembers where up to four faded-out tracks had got to,
// so that coming back to one resumes it there.

#include <memory>
#include <string>
#include <vector>

#include "audio/stream.h"

namespace Data
{
    struct Environments_Row;
}

namespace Client
{
    class MusicPlayer : public Audio::StreamListener
    {
    public:
        static constexpr float FadeSeconds = 2.5f;
        static constexpr std::size_t MaxSavedPositions = 4;

        struct SavedPosition
        {
            std::wstring path;
            double position = 0.0;
        };

        // The one player, made on first use.
        static MusicPlayer& GetInstance();

        MusicPlayer() = default;
        MusicPlayer(const MusicPlayer&) = delete;
        MusicPlayer& operator=(const MusicPlayer&) = delete;
        ~MusicPlayer() override;

        // The area's music: the first track with a path of its corrupt list while corrupted (when
        // that list is not empty), else of its music list; nothing changes when none has a path.
        void PlayAreaMusic(const Data::Environments_Row& environment, bool corrupted);
        // Makes the current music path the playing track.
        void Play();
        void OnStreamFinished(Audio::Stream& stream) override;

        void SetCurrentMusicPath(std::wstring path) { currentPath_ = std::move(path); }
        const std::wstring& CurrentMusicPath() const { return currentPath_; }
        Audio::Stream* CurrentStream() const { return current_.get(); }
        Audio::Stream* FadingStream() const { return fading_.get(); }
        const std::vector<SavedPosition>& SavedPositions() const { return saved_; }

        // Main's shutdown: no stream outlives the sound system.
        void DeleteStreams();

    private:
        void SavePosition(std::wstring path, double position);

        std::wstring currentPath_;
        std::unique_ptr<Audio::Stream> current_;
        std::unique_ptr<Audio::Stream> fading_;
        std::vector<SavedPosition> saved_;
    };
}
