#pragma once
// The client's fixed sounds: the two level-up sounds and the sound groups of hit reactions, each a
// get-or-load of its literal path through the global resource manager.

#include "audio/sound_buffer.h"
#include "audio/sound_group.h"

namespace Audio
{
    // The local player's level-up, heard everywhere.
    void GetStereoLevelUpSound(::Resource::Handle<SoundBuffer>& out);
    // Another player's level-up, heard at that player.
    void GetLevelUpSound(::Resource::Handle<SoundBuffer>& out);
    // A physical hit on a target: weapon, armour and hit success come from the context.
    void GetWeaponImpactSoundGroup(::Resource::Handle<SoundGroup>& out);
    void GetGoreHitSoundGroup(::Resource::Handle<SoundGroup>& out);
    void GetLightningSoundGroup(::Resource::Handle<SoundGroup>& out);
    void GetChaosDamageSoundGroup(::Resource::Handle<SoundGroup>& out);

    inline constexpr const wchar_t* StereoLevelUpSoundPath = L"Audio/Sound Effects/StereoLevelUp.ogg";
    inline constexpr const wchar_t* LevelUpSoundPath = L"Audio/Sound Effects/levelup.ogg";
    inline constexpr const wchar_t* WeaponImpactSoundGroupPath = L"Audio/Sound Effects/WeaponImpacts/$(weapon)/$(armour)_$(hit_success)_$(#).oggSG";
    inline constexpr const wchar_t* GoreHitSoundGroupPath = L"Audio/Sound Effects/WeaponImpacts/ExtraGoreMicro/Hit_$(#).oggSG";
    inline constexpr const wchar_t* LightningSoundGroupPath = L"Audio/Sound Effects/Elemental/Lightning$(#).oggSG";
    inline constexpr const wchar_t* ChaosDamageSoundGroupPath = L"Audio/Sound Effects/Elemental/Chaos_Damage_0$(#).oggSG";
}
