/*
 * Registers a factory for the client component types with the registry it is given. One template
 * serves the timeline components, while the drawing components are added by their own installer.
 */
#include "animation/effects/client_components.h"

#include "animation/client/mesh_components.h"
#include "animation/effects/decal_events.h"
#include "animation/effects/effect_pack.h"
#include "animation/effects/particle_effects.h"
#include "animation/effects/screen_shake.h"
#include "animation/effects/sound_events.h"

namespace Animation::Components
{
    namespace
    {
        template <typename T>
        class Factory final : public Game::ComponentTypeFactory
        {
        public:
            // T::Name is the name the base class receives, so T needs a static Name as well as a
            // constructor taking the owner type.
            explicit Factory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, T::Name) {}
            // The factory keeps no pointer to what it makes; the caller receives the only one.
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new T(owner); }
        };
    }

    void InstallClientEffectComponents(ClientComponentRegistry& registry)
    {
        registry.Add<Factory<SoundEventsType>>();
        registry.Add<Factory<ParticleEffectsType>>();
        registry.Add<Factory<DecalEventsType>>();
        registry.Add<Factory<EffectPackType>>();
        registry.Add<Factory<ScreenShakeType>>();
    }

    void InstallClientComponents(ClientComponentRegistry& registry)
    {
        InstallClientMeshComponents(registry);
        InstallClientEffectComponents(registry);
    }
}
