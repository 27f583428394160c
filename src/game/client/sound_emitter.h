#pragma once
// "SoundEmitter": plays a sound group at its object again and again, after a random wait each
// time, with a random volume and pitch. Ambient sound objects of tiles are configured by the
// client area from the tile's record; other objects take their values from the .otc section.

#include <string>
#include <vector>

#include "audio/sound_group.h"
#include "audio/sound_system.h"
#include "object_model/component.h"
#include "game/components/sound_emitter_configuration.h"
#include "resource/handle.h"

namespace Game::Components
{
    class SoundEmitterType : public ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Component* CreateComponent(Object& owner) const override;
        bool SetString(const std::string& name, const std::wstring& value) override;
        bool SetFloat(const std::string& name, float value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override { names.emplace_back("Positioned"); }

        // Empty: the emitter is silent.
        std::wstring soundGroup;
        float minDelay = 0.0f;
        float maxDelay = 0.0f;
        float volume = 1.0f;
        float volumeVariance = 0.0f;
        float minPitch = 0.0f;
        float maxPitch = 0.0f;
    };

    class SoundEmitter : public NetworkedComponent, public ConfigurableSoundEmitter
    {
    public:
        // Throws what loading the type's sound group throws.
        SoundEmitter(Object& owner, const SoundEmitterType& type);
        // Stops what still plays at the emitter.
        ~SoundEmitter() override;

        // Follows the object; plays when the wait runs out and starts the next one. Nothing (the
        // wait stands still) without a group.
        void Update(float dt) override;
        void Configure(const Terrain::TileSoundEmitter& record) override;

        // One of 1024 evenly spaced values from a up to, not including, b: a draw of the shared
        // random generator.
        static float RandomBetween(float a, float b);

        // The "not set" value of every variable: a group that names one finds no file to play.
        const Audio::SoundContext context{6, 6, 7, 3, 2};
        const Audio::SoundPosition& GetPosition() const { return position_; }
        const ::Resource::Handle<Audio::SoundGroup>& GetGroup() const { return group_; }
        float GetCountdown() const { return countdown_; }
        const SoundEmitterType& GetType() const { return *type_; }

        float minDelay;
        float maxDelay;
        float volume;
        float volumeVariance;
        float minPitch;
        float maxPitch;

    private:
        Audio::SoundPosition position_;
        ::Resource::Handle<Audio::SoundGroup> group_;
        float countdown_ = 0.0f;
        const SoundEmitterType* type_;
    };
}
