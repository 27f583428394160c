#pragma once
// What the presentation tests share: the client objects' world on the presentation data, the
// sound system on OpenAL Soft's loopback device (skipped where it is missing), the real
// "SoundEvents" component in place of the animated objects' stand-ins, and questions about the
// sources that play.

#include <memory>
#include <string>

#include "audio/loopback_audio.h"
#include "client_objects_world.h"

#define SKIP_WITHOUT_LOOPBACK_AUDIO()                                              \
    do                                                                             \
    {                                                                              \
        if (!::Fixtures::LoopbackAudio::Available())                               \
            GTEST_SKIP() << "OpenAL Soft with its loopback device is not present"; \
    } while (false)

namespace ClientObjectsTest
{
    class PresentationWorld : public World
    {
    public:
        PresentationWorld();
        // With these files (PresentationDataFiles and more) in the pack.
        explicit PresentationWorld(const Data::Testing::DataFiles& files);
        ~PresentationWorld();

        // The loopback sound system; made by StartAudio and gone with the world.
        void StartAudio();
        Fixtures::LoopbackAudio& Audio() { return *audio_; }
        // The pool sources that play, following the position (null: the unpositioned ones).
        int PlayingAt(const ::Audio::SoundPosition* position);
        // Gain and pitch of the first playing source following the position; -1 when none.
        float SourceValue(const ::Audio::SoundPosition* position, int parameter);
        // The buffer the first playing source following the position holds; 0 when none.
        std::uint32_t SourceBuffer(const ::Audio::SoundPosition* position);

    private:
        std::unique_ptr<Fixtures::LoopbackAudio> audio_;
        std::unique_ptr<Game::ComponentTypeFactory> soundEvents_;
    };
}
