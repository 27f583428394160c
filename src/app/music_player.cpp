/*
 * Keeps at most two streams, the current one and the one fading away, and steers both from a
 * single path. PlayAreaMusic sets currentPath_ and calls Play, which moves the running stream into
 * fading_ and opens the new one. A stream that ends comes back through OnStreamFinished, which
 * either calls Play again to restart the current track or hands the faded one's time to
 * SavePosition.
 */
#include "app/music_player.h"

#include "audio/sound_system.h"
#include "data/audio_environment_tables.h"
#include "utility/log.h"

#include <algorithm>

namespace Client
{
    MusicPlayer& MusicPlayer::GetInstance()
    {
        static MusicPlayer player;
        return player;
    }

    MusicPlayer::~MusicPlayer() = default;

    void MusicPlayer::PlayAreaMusic(const Data::Environments_Row& environment, bool corrupted)
    {
        const Data::RowReference track = Data::ChooseMusic(environment, corrupted);
        if (track.IsNull())
            return;
        currentPath_ = std::wstring(track.Get<Data::Music_Row>()->Path());
        Play();
    }

    void MusicPlayer::Play()
    {
        if (current_)
        {
            // Asking for the track that already plays leaves it running, with no restart and no
            // fade.
            if (current_->Path() == currentPath_)
                return;
            current_->FadeOut(FadeSeconds);
            // Only one stream fades at a time. With A fading and B playing, a request for C passes
            // A's time to SavePosition and drops A, then B takes its place.
            if (fading_)
            {
                SavePosition(fading_->Path(), fading_->GetTime());
                fading_.reset();
            }
            fading_ = std::move(current_);
        }
        if (currentPath_.empty())
            return;

        try
        {
            current_ = std::make_unique<Audio::Stream>(Audio::Stream::Music, currentPath_, false);
        }
        catch (const std::exception& e)
        {
            // A track that cannot be opened leaves silence where it would play; the player goes on.
            LOG_CRIT(L"Music " << currentPath_ << L" cannot be played: " << e.what());
            return;
        }
        current_->AddListener(this);
        if (fading_)
            current_->FadeIn(FadeSeconds);
        // A resumed track uses up its entry; a track without one starts at the beginning.
        const auto saved = std::find_if(saved_.begin(), saved_.end(), [this](const SavedPosition& s) { return s.path == currentPath_; });
        if (saved != saved_.end())
        {
            current_->SeekTime(saved->position);
            saved_.erase(saved);
        }
        current_->Play(1.0f);
    }

    void MusicPlayer::OnStreamFinished(Audio::Stream& stream)
    {
        if (&stream != fading_.get())
        {
            current_.reset();
            Play();
            return;
        }
        SavePosition(fading_->Path(), fading_->GetTime());
        fading_.reset();
    }

    void MusicPlayer::SavePosition(std::wstring path, double position)
    {
        saved_.push_back({std::move(path), position});
        if (saved_.size() > MaxSavedPositions)
            saved_.pop_back();
    }

    void MusicPlayer::DeleteStreams()
    {
        current_.reset();
        fading_.reset();
    }
}
