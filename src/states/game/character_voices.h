#pragma once
// The player character's voice lines: rows of the character audio events, the recording of the
// character's class (else the default one), a cool-down per event id, a start delay, and at most
// one line at a time (a line that waits for silence does not cut the one playing).

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/sound_buffer.h"
#include "audio/stream.h"
#include "resource/handle.h"

namespace Data
{
    struct CharacterAudioEvents_Row;
}

namespace States
{
    class CharacterVoices
    {
    public:
        static constexpr std::int32_t WaitsForSilenceFlag = 485;
        using QuestFlags = std::bitset<512>;

        // What the game is doing when a line is asked for.
        struct Moment
        {
            // A session exists and the player is alive (death phase 0).
            bool allowed = false;
            // The UI clock in seconds.
            float now = 0.0f;
            // The player's class (0 to 6); any other value has no class recording.
            std::int64_t characterClass = -1;
        };

        // Opens the voice stream of a path (kind 2); tests give their own. isPlaying: whether a
        // stream's source is playing (never without a sound device).
        using Opener = std::function<std::unique_ptr<Audio::Stream>(const std::wstring& path)>;
        using PlayingTest = std::function<bool(const Audio::Stream&)>;
        explicit CharacterVoices(Opener opener = {}, PlayingTest isPlaying = {});

        // Every event id of the table, last played at `now`: each waits its cool-down from then.
        void StartCoolDowns(float now);
        // Early lines may play at once (a new character's first entry).
        void ClearCoolDowns() { lastPlayed_.clear(); }

        // True when a recording was started.
        bool PlayRow(const Data::CharacterAudioEvents_Row& row, const Moment& moment);
        // Every row of the id, in table order.
        void PlayEvent(const std::wstring& id, const Moment& moment);
        // The first row of "LevelUp" and the level.
        void PlayLevelUp(std::uint32_t level, const Moment& moment);
        // Flags set since the last look, in the area's difficulty (1 to 3): the first row whose flag
        // is among them plays. Rows whose flag lies outside 1 to 512 name no flag.
        void OnQuestFlags(std::uint32_t difficulty, const QuestFlags& current, const Moment& moment);
        void TakeSnapshot(std::uint32_t difficulty, const QuestFlags& current) { snapshots_[Index(difficulty)] = current; }
        const QuestFlags& GetSnapshot(std::uint32_t difficulty) const { return snapshots_[Index(difficulty)]; }

        // The player died: the line stops.
        void StopLine() { stream_.reset(); }
        Audio::Stream* GetStream() const { return stream_.get(); }

    private:
        static std::size_t Index(std::uint32_t difficulty) { return difficulty >= 1 && difficulty <= 3 ? difficulty - 1 : 0; }

        Opener opener_;
        PlayingTest isPlaying_;
        std::unique_ptr<Audio::Stream> stream_;
        std::unordered_map<std::wstring, float> lastPlayed_;
        std::array<QuestFlags, 3> snapshots_{};
    };

    // The quest flags of a Player component's 64-byte set: flag n is bit (n - 1) mod 8 of byte (n - 1) / 8.
    CharacterVoices::QuestFlags ToQuestFlags(const std::array<std::uint8_t, 64>& bytes);

    // The interface sounds asked for during a frame (a gem ready to level, for one): each buffer
    // plays once at the frame's end however often it was asked for.
    class InterfaceSounds
    {
    public:
        using Buffer = ::Resource::Handle<Audio::SoundBuffer>;

        // A buffer already waiting is not added again; an empty handle is ignored.
        void Queue(Buffer buffer);
        // Hands each waiting buffer to play, in the order first asked for, then empties the set
        // (also when play throws: the frame's sounds are not tried again).
        void PlayAll(const std::function<void(const Buffer&)>& play);
        void Clear() { pending_.clear(); }
        std::size_t Count() const { return pending_.size(); }

    private:
        std::vector<Buffer> pending_;
    };
}
