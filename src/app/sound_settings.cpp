/*
 * Copies the stored volumes into the sound system at start-up, then forwards later changes through
 * one free function. Being a free function, it can be named again to unsubscribe without keeping a
 * subscription token.
 */
#include "app/sound_settings.h"

#include "settings/client_settings.h"
#include "audio/sound_system.h"

namespace Client
{
    void OnSoundSettingsChanged(float effects, float music, float dialogue)
    {
        Audio::SoundSystem& sound = Audio::SoundSystem::GetInstance();
        sound.SetEffectsVolume(effects);
        sound.SetMusicVolume(music);
        sound.SetDialogueVolume(dialogue);
    }

    void InitialiseSound(Settings& settings)
    {
        Audio::SoundSystem& sound = Audio::SoundSystem::GetInstance();
        sound.SetMusicVolume(settings.GetMusicVolume());
        sound.SetEffectsVolume(settings.GetSoundEffectsVolume());
        sound.SetDialogueVolume(settings.GetDialogueVolume());
        // Once only, however often start-up runs this.
        settings.VolumesChanged.Unsubscribe(&OnSoundSettingsChanged);
        // Comes after the direct calls above, which set the starting volumes without waiting for a
        // change event.
        settings.VolumesChanged.Subscribe(&OnSoundSettingsChanged);
    }

    void StopFollowingSoundSettings(Settings& settings) { settings.VolumesChanged.Unsubscribe(&OnSoundSettingsChanged); }
}
