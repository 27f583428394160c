/*
 * Picks and starts the player's voice lines and gathers the interface sounds of a frame. An event
 * id, a level or changed quest flags select rows of the audio table, and each chosen row goes
 * through PlayRow, which tests permission, silence and the cool-down before it opens a stream.
 * These calls share the last play times, the single stream and the three flag snapshots, so a
 * snapshot must be taken before flag changes are judged. InterfaceSounds stands apart: Queue
 * collects buffers and PlayAll hands them over once.
 */
#include "states/game/character_voices.h"

#include <algorithm>

#include "audio/sound_system.h"
#include "data/audio_environment_tables.h"
#include "platform/audio/openal_library.h"

namespace States
{
    namespace
    {
        std::wstring_view ClassPath(const Data::CharacterAudioEvents_Row& row, std::int64_t characterClass)
        {
            switch (characterClass)
            {
            case 0: return row.Class0Path();
            case 1: return row.Class1Path();
            case 2: return row.Class2Path();
            case 3: return row.Class3Path();
            case 4: return row.Class4Path();
            case 5: return row.Class5Path();
            case 6: return row.Class6Path();
            default: return {};
            }
        }

        bool SourcePlaying(const Audio::Stream& stream)
        {
            Audio::SoundSystem* sound = Audio::SoundSystem::PeekInstance();
            if (sound == nullptr || !sound->HasDevice() || !stream.HasDevice())
                return false;
            ALint state = 0;
            sound->Al().alGetSourcei(stream.SourceName(), AL_SOURCE_STATE, &state);
            return state == AL_PLAYING;
        }

        std::unique_ptr<Audio::Stream> OpenVoice(const std::wstring& path)
        {
            return std::make_unique<Audio::Stream>(Audio::Stream::Dialogue, path, false);
        }
    }

    CharacterVoices::QuestFlags ToQuestFlags(const std::array<std::uint8_t, 64>& bytes)
    {
        // Bit 0 of byte 0 becomes flags[0], which is quest flag 1; flags[9] comes from bit 1 of
        // byte 1 and is quest flag 10.
        CharacterVoices::QuestFlags flags;
        for (std::size_t bit = 0; bit < 512; ++bit)
            flags[bit] = ((bytes[bit / 8] >> (bit % 8)) & 1) != 0;
        return flags;
    }

    CharacterVoices::CharacterVoices(Opener opener, PlayingTest isPlaying)
        : opener_(opener ? std::move(opener) : Opener(OpenVoice)), isPlaying_(isPlaying ? std::move(isPlaying) : PlayingTest(SourcePlaying))
    {
    }

    void CharacterVoices::StartCoolDowns(float now)
    {
        const auto table = Data::GetCharacterAudioEventsTable();
        for (const Data::CharacterAudioEvents_Row& row : table->Rows())
            lastPlayed_[std::wstring(row.Id())] = now;
    }

    bool CharacterVoices::PlayRow(const Data::CharacterAudioEvents_Row& row, const Moment& moment)
    {
        if (!moment.allowed)
            return false;
        // Only rows that carry the waiting flag yield to a playing line; other rows replace it
        // below.
        if (stream_ && row.QuestFlag() == WaitsForSilenceFlag && isPlaying_(*stream_))
            return false;
        const std::wstring id(row.Id());
        if (const auto found = lastPlayed_.find(id);
            found != lastPlayed_.end() && moment.now <= found->second + static_cast<float>(row.MinimumInterval()) * 0.001f)
            return false;
        // The cool-down starts before a recording is looked for, so a row without a path or a file
        // that fails to open still blocks its id for the interval. With an interval of 5000 and a
        // last play at 10.0, the id is refused until the clock has passed 15.0.
        lastPlayed_[id] = moment.now;
        std::wstring_view path = ClassPath(row, moment.characterClass);
        if (path.empty())
            path = row.DefaultPath();
        if (path.empty())
            return false;
        const std::wstring file(path);
        // A line that cannot be played leaves the one playing, if any, alone.
        std::unique_ptr<Audio::Stream> stream = Audio::OpenStreamOrWarn(file, [this, &file] { return opener_(file); });
        if (!stream)
            return false;
        stream->SetStartDelay(static_cast<float>(row.StartDelay()) * 0.001f);
        // Assigning the member destroys the previous stream, which is what keeps it to one line at
        // a time.
        stream_ = std::move(stream);
        stream_->Play(1.0f);
        return true;
    }

    void CharacterVoices::PlayEvent(const std::wstring& id, const Moment& moment)
    {
        const auto table = Data::GetCharacterAudioEventsTable();
        for (const Data::CharacterAudioEvents_Row& row : table->Rows())
            if (row.Id() == id)
                PlayRow(row, moment);
    }

    void CharacterVoices::PlayLevelUp(std::uint32_t level, const Moment& moment)
    {
        const std::wstring id = L"LevelUp" + std::to_wstring(level);
        const auto table = Data::GetCharacterAudioEventsTable();
        for (const Data::CharacterAudioEvents_Row& row : table->Rows())
            if (row.Id() == id)
            {
                PlayRow(row, moment);
                return;
            }
    }

    void CharacterVoices::OnQuestFlags(std::uint32_t difficulty, const QuestFlags& current, const Moment& moment)
    {
        QuestFlags& snapshot = snapshots_[Index(difficulty)];
        // The XOR leaves the flags that differ and the AND keeps those now set: snapshot 0110 and
        // current 0011 give 0101, then 0001. Flags that were cleared start nothing.
        const QuestFlags fresh = (current ^ snapshot) & current;
        // Stored even when no line may play, so a flag set while the player is dead is not
        // announced later.
        snapshot = current;
        if (fresh.none())
            return;
        const auto table = Data::GetCharacterAudioEventsTable();
        for (const Data::CharacterAudioEvents_Row& row : table->Rows())
        {
            const std::int32_t flag = row.QuestFlag();
            if (flag >= 1 && flag <= 512 && fresh[static_cast<std::size_t>(flag - 1)])
            {
                PlayRow(row, moment);
                return;
            }
        }
    }

    void InterfaceSounds::Queue(Buffer buffer)
    {
        if (buffer && std::find(pending_.begin(), pending_.end(), buffer) == pending_.end())
            pending_.push_back(std::move(buffer));
    }

    void InterfaceSounds::PlayAll(const std::function<void(const Buffer&)>& play)
    {
        // Taken out first: a sound that fails (or a player that queues again) leaves no frame's
        // sounds behind to play twice.
        std::vector<Buffer> playing;
        playing.swap(pending_);
        for (const Buffer& buffer : playing)
            play(buffer);
    }
}
