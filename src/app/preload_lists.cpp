/*
 * Fixed tables of file paths, with functions that return views of them. Each span takes its length
 * from its array, so adding a line needs no other change, and the arrays have static storage, so
 * the spans stay valid for the whole run.
 */
#include "app/preload_lists.h"

namespace Client
{
    namespace
    {
        constexpr const wchar_t* kSounds[] = {
            L"Audio/Sound Effects/levelup.ogg",
            L"Audio/Sound Effects/UI/click_01_up.ogg",
            L"Audio/Sound Effects/UI/click_01_down.ogg",
            L"Audio/Items/Clink.ogg",
            L"Audio/Items/Slosh.ogg",
            // Some paths occur twice; the second costs nothing.
            L"Audio/Sound Effects/UI/click_01_up.ogg",
        };
        // The $(...) parts are handed out unexpanded; the caller gets the text as written here.
        constexpr const wchar_t* kSoundGroups[] = {
            L"Audio/Sound Effects/Elemental/Fire$(#).oggSG",
            L"Audio/Sound Effects/WeaponImpacts/$(weapon)/$(armour)_$(hit_success)_$(#).oggSG",
        };
        // Effects of the sample content: any list of effects the pack holds serves.
        constexpr const wchar_t* kParticleEffects[] = {
            L"Metadata/Particles/Sparks.pet",
            L"Metadata/Particles/Embers.pet",
            L"Metadata/Particles/Campfire.pet",
        };
    }

    std::span<const wchar_t* const> PreloadSoundPaths() { return kSounds; }
    std::span<const wchar_t* const> PreloadParticleEffectPaths() { return kParticleEffects; }
    std::span<const wchar_t* const> PreloadSoundGroupPaths() { return kSoundGroups; }
}
