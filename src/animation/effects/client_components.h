#pragma once
// The installer of every client component of animated objects: the drawing components and the
// timeline components of this library.

#include "animation/animated_object_register.h"

namespace Animation::Components
{
    // ParticleEffects, SoundEvents, DecalEvents, EffectPack and ScreenShake.
    void InstallClientEffectComponents(ClientComponentRegistry& registry);
    // The drawing components, then the timeline components.
    void InstallClientComponents(ClientComponentRegistry& registry);
}
