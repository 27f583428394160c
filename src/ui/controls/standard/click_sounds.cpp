/*
 * Loads and plays click sounds through the sound system, unless another player has been installed.
 * Failures stop here: a sound that cannot be loaded becomes null and one that cannot be played is
 * logged, so no standard exception reaches the buttons.
 */
#include "ui/controls/standard/click_sounds.h"

#include "audio/sound_buffer.h"
#include "audio/sound_system.h"
#include "resource/manager.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <exception>

namespace UI::Controls::Standard
{
    namespace
    {
        class SystemClickSound : public ClickSound
        {
        public:
            Resource::Handle<Audio::SoundBuffer> buffer;
        };

        class SystemClickSoundPlayer : public ClickSoundPlayer
        {
        public:
            std::shared_ptr<ClickSound> Load(const std::wstring& path) override
            {
                // The click sounds' own cache, kept until exit.
                static Resource::Manager cache;
                // Made before the try block because the buffer handle inside it is what the load
                // fills; on failure the object is simply dropped.
                auto sound = std::make_shared<SystemClickSound>();
                try
                {
                    Audio::GetSoundBuffer(sound->buffer, path, cache);
                }
                catch (const std::exception& error)
                {
                    // A missing or broken click sound leaves the button silent rather than unbuilt.
                    LOG_WARN(L"Click sound \"" << path << L"\" is not available: " << Utility::ToWideStringReplacingInvalid(error.what()));
                    return nullptr;
                }
                return sound;
            }
            void Play(const ClickSound& sound) override
            {
                try
                {
                    // The cast is unchecked: the sound must come from this player's own Load, not
                    // from another installed player.
                    Audio::SoundSystem::GetInstance().Play(static_cast<const SystemClickSound&>(sound).buffer);
                }
                catch (const std::exception& error)
                {
                    LOG_WARN(L"Click sound not played: " << Utility::ToWideStringReplacingInvalid(error.what()));
                }
            }
        };

        ClickSoundPlayer* installed = nullptr;
    }

    ClickSoundPlayer& GetClickSoundPlayer()
    {
        // Built on the first call and kept until exit. An installed player is held as a plain
        // pointer, so its owner must keep it alive until it is replaced.
        static SystemClickSoundPlayer system;
        return installed != nullptr ? *installed : system;
    }

    ClickSoundPlayer* SetClickSoundPlayer(ClickSoundPlayer* player) { return std::exchange(installed, player); }
}
