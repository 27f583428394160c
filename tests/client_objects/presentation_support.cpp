/*
 * Extends the client test world with sound: it registers the SoundEvents component type for
 * animated objects and can start a loopback audio system. The query methods then walk the pool of
 * sources and pick those playing at a given position object, so a test can ask what is heard from
 * one object. StartAudio must come before any query, since they use the audio system unchecked.
 */
#include "presentation_support.h"

#include "animation/animated_object_register.h"
#include "animation/effects/sound_events.h"

namespace ClientObjectsTest
{
    namespace
    {
        class SoundEventsFactory final : public Game::ComponentTypeFactory
        {
        public:
            explicit SoundEventsFactory(Game::ComponentRegistry& registry)
                : ComponentTypeFactory(registry, Animation::Components::SoundEventsType::Name)
            {
            }
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new Animation::Components::SoundEventsType(owner); }
        };
    }

    PresentationWorld::PresentationWorld() : PresentationWorld(PresentationDataFiles()) {}

    PresentationWorld::PresentationWorld(const Data::Testing::DataFiles& files) : World(files)
    {
        // The base World is built first, and the register's client registry must exist by now.
        // Animated objects whose client file names SoundEvents need this factory, so it is added
        // before any test makes an object.
        soundEvents_ = std::make_unique<SoundEventsFactory>(*Animation::GetAnimatedObjectRegister()->clientKind.registry);
    }

    PresentationWorld::~PresentationWorld()
    {
        // Objects stop their sounds while the system still exists.
        world.registry.DestroyAll();
        // Does nothing when the test never started audio.
        audio_.reset();
    }

    void PresentationWorld::StartAudio()
    {
        audio_ = std::make_unique<Fixtures::LoopbackAudio>();
    }

    // Positions are matched by address, not by coordinates: two objects at the same spot are still
    // counted apart.
    int PresentationWorld::PlayingAt(const ::Audio::SoundPosition* position)
    {
        int count = 0;
        ::Audio::SoundSystem& system = audio_->System();
        for (std::uint32_t i = 0; i < system.PoolSize(); ++i)
        {
            ALint state = 0;
            audio_->Al().alGetSourcei(system.SourceName(i), AL_SOURCE_STATE, &state);
            if (state == AL_PLAYING && system.SourcePosition(i) == position)
                ++count;
        }
        return count;
    }

    // Answers for the first match in pool order, so it is clear-cut when one sound plays there.
    // With none playing it returns -1.
    float PresentationWorld::SourceValue(const ::Audio::SoundPosition* position, int parameter)
    {
        ::Audio::SoundSystem& system = audio_->System();
        for (std::uint32_t i = 0; i < system.PoolSize(); ++i)
        {
            ALint state = 0;
            audio_->Al().alGetSourcei(system.SourceName(i), AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING || system.SourcePosition(i) != position)
                continue;
            float value = -1.0f;
            audio_->Al().alGetSourcef(system.SourceName(i), parameter, &value);
            return value;
        }
        return -1.0f;
    }

    std::uint32_t PresentationWorld::SourceBuffer(const ::Audio::SoundPosition* position)
    {
        ::Audio::SoundSystem& system = audio_->System();
        for (std::uint32_t i = 0; i < system.PoolSize(); ++i)
        {
            ALint state = 0;
            audio_->Al().alGetSourcei(system.SourceName(i), AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING || system.SourcePosition(i) != position)
                continue;
            ALint buffer = 0;
            audio_->Al().alGetSourcei(system.SourceName(i), AL_BUFFER, &buffer);
            return static_cast<std::uint32_t>(buffer);
        }
        // OpenAL never gives 0 to a real buffer, so it can stand for nothing playing.
        return 0;
    }
}
