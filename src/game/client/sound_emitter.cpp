/*
 * Plays sounds from a sound group at an object's position, again and again with random pauses,
 * volume and pitch. The type collects the settings by name and each emitter copies them, so
 * Configure can later replace them for a single emitter from a tile's record. Update moves the
 * sound position along with the object, runs the countdown down and starts a sound when it
 * expires.
 */
#include "game/client/sound_emitter.h"

#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_data.h"
#include "utility/random.h"

namespace Game::Components
{
    Component* SoundEmitterType::CreateComponent(Object& owner) const
    {
        return new SoundEmitter(owner, *this);
    }

    bool SoundEmitterType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "sound_group")
            return false;
        soundGroup = value;
        return true;
    }

    // "delay" sets both bounds, giving a fixed pause, and a later "min_delay" or "max_delay"
    // overrides just one of them, so the order of the settings matters.
    bool SoundEmitterType::SetFloat(const std::string& name, float value)
    {
        if (name == "delay")
            minDelay = maxDelay = value;
        else if (name == "min_delay")
            minDelay = value;
        else if (name == "max_delay")
            maxDelay = value;
        else if (name == "volume")
            volume = value;
        else if (name == "volume_variance")
            volumeVariance = value;
        else if (name == "min_pitch")
            minPitch = value;
        else if (name == "max_pitch")
            maxPitch = value;
        else
            return false;
        return true;
    }

    // Divides the span into 1024 steps: between 2 and 6, a draw of 512 gives 2 + 512 * 4 / 1024 =
    // 4. A draw of 1023 stays just short of b; equal bounds return that value.
    float SoundEmitter::RandomBetween(float a, float b)
    {
        return a + static_cast<float>(Utility::RandomBelow(1024)) * (b - a) / 1024.0f;
    }

    SoundEmitter::SoundEmitter(Object& owner, const SoundEmitterType& type)
        : NetworkedComponent(owner), minDelay(type.minDelay), maxDelay(type.maxDelay), volume(type.volume), volumeVariance(type.volumeVariance),
          minPitch(type.minPitch), maxPitch(type.maxPitch), type_(&type)
    {
        // Only sounds this emitter starts need a system: none is built for an emitter alone.
        position_.system = Audio::SoundSystem::PeekInstance();
        // The first sound also waits a random pause, so emitters created together need not start
        // together.
        countdown_ = RandomBetween(minDelay, maxDelay);
        if (!type.soundGroup.empty())
            group_ = ::Resource::Handle<Audio::SoundGroup>::Load(type.soundGroup);
    }

    SoundEmitter::~SoundEmitter()
    {
        group_.Release();
        position_.StopSounds();
    }

    void SoundEmitter::Configure(const Terrain::TileSoundEmitter& record)
    {
        // Loaded first: a group that fails leaves the emitter as it was.
        ::Resource::Handle<Audio::SoundGroup> group = ::Resource::Handle<Audio::SoundGroup>::Load(record.soundName);
        group_ = std::move(group);
        minDelay = record.minimumDelay;
        maxDelay = record.maximumDelay;
        volume = record.volume;
        volumeVariance = record.volumeVariance;
        minPitch = record.minimumPitch;
        maxPitch = record.maximumPitch;
        // Drawn anew from the new delays; what was left of the old pause is dropped.
        countdown_ = RandomBetween(minDelay, maxDelay);
    }

    void SoundEmitter::Update(float dt)
    {
        // Without a group the countdown stands still too.
        if (!group_)
            return;
        const Positioned& positioned = GetGameObject().GetPositioned();
        const Utility::FloatPoint point = positioned.GetWorldPoint();
        // World units are scaled down a hundredfold for audio: 250 becomes 2.5. This happens on
        // every call, even when no sound is due, so the position follows a moving object.
        position_.x = point.x * 0.01f;
        position_.y = point.y * 0.01f;
        position_.z = positioned.GetHeight() * 0.01f;
        countdown_ -= dt;
        if (countdown_ > 0.0f)
            return;
        // With volume 0.8 and variance 0.1 the gain lies between 0.7 and 0.9. The pitch bounds are
        // offsets from 1, so -0.1 and 0.1 give 0.9 to 1.1.
        const float gain = volume + RandomBetween(-volumeVariance, volumeVariance);
        const float pitch = 1.0f + RandomBetween(minPitch, maxPitch);
        // The position keeps the system its sounds were started on, so that stopping them later
        // reaches the same one.
        Audio::SoundSystem& system = Audio::SoundSystem::GetInstance();
        if (position_.system != &system)
        {
            position_.StopSounds();
            position_.system = &system;
        }
        system.PlaySoundGroupAt(context, group_->Definition(), position_, 0, gain, pitch);
        // Any overshoot is discarded, so a long frame starts one sound at most and never a burst
        // to catch up.
        countdown_ = RandomBetween(minDelay, maxDelay);
    }
}
