/*
 * Each getter hands one fixed path from the header to the buffer or group lookup, which replaces
 * whatever handle the caller passed in.
 */
#include "audio/client_sounds.h"

namespace Audio
{
    void GetStereoLevelUpSound(::Resource::Handle<SoundBuffer>& out)
    {
        GetSoundBuffer(out, StereoLevelUpSoundPath);
    }

    void GetLevelUpSound(::Resource::Handle<SoundBuffer>& out)
    {
        GetSoundBuffer(out, LevelUpSoundPath);
    }

    void GetWeaponImpactSoundGroup(::Resource::Handle<SoundGroup>& out)
    {
        // Group paths are templates: the $(...) parts become concrete file patterns when the group
        // loads.
        GetSoundGroup(out, WeaponImpactSoundGroupPath);
    }

    void GetGoreHitSoundGroup(::Resource::Handle<SoundGroup>& out)
    {
        GetSoundGroup(out, GoreHitSoundGroupPath);
    }

    void GetLightningSoundGroup(::Resource::Handle<SoundGroup>& out)
    {
        GetSoundGroup(out, LightningSoundGroupPath);
    }

    void GetChaosDamageSoundGroup(::Resource::Handle<SoundGroup>& out)
    {
        GetSoundGroup(out, ChaosDamageSoundGroupPath);
    }
}
