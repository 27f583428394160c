#pragma once
// What start-up does for sound: the sound system (made here by its first use) takes the three
// volumes of the settings, and follows every later change of them.

namespace Client
{
    class Settings;

    // Sets the music, effects and dialogue volumes from the settings and subscribes
    // OnSoundSettingsChanged to their VolumesChanged.
    void InitialiseSound(Settings& settings);
    // Unsubscribes the handler again.
    void StopFollowingSoundSettings(Settings& settings);

    // The VolumesChanged handler: effects, then music, then dialogue.
    void OnSoundSettingsChanged(float effects, float music, float dialogue);
}
