#pragma once
// The hook through which game code (the "RemoveEffects" script command) takes an animated object's
// continuous particle effects away; the object's "ParticleEffects" component implements it.

namespace Animation::Components
{
    class ParticleEffectRemoval
    {
    public:
        virtual void RemoveEffects() = 0;

    protected:
        ~ParticleEffectRemoval() = default;
    };
}
