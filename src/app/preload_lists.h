#pragma once
// The sounds, sound groups and particle effects main preloads at start-up so that the first area plays them without
// a pause. The lists name files of the sample content.

#include <span>

namespace Client
{
    std::span<const wchar_t* const> PreloadSoundPaths();
    std::span<const wchar_t* const> PreloadSoundGroupPaths();
    std::span<const wchar_t* const> PreloadParticleEffectPaths();
}
