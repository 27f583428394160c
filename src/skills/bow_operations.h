#pragma once
// What a bow shot does to the objects around it: the arrow shown on the bow between "arrow_appear"
// and "contact", the trail behind the arrow in flight, and the arrow left stuck in what it hit.

#include "animation/animation_metadata.h"

namespace Actions
{
    struct ActorContext;
}

namespace Animation
{
    struct AnimationEvent;
}

namespace Game
{
    class GameObject;
}

namespace Skills
{
    inline constexpr std::uint16_t kArrowAppearEvent = Animation::HashEventName("arrow_appear");

    // Kept by the bow projectile classes.
    struct TrailHolder
    {
        // The owner's main-hand item class was 14 (a bow) when the action was made.
        bool bow = false;
        Actions::ActorContext* owner = nullptr;
    };

    // Shows the arrow on the bow (the fixed mesh of the owner's render item 0) at "arrow_appear" and
    // hides it at "contact"; nothing for other events, without a bow or without the mesh.
    void UpdateBowArrow(const TrailHolder& holder, const Animation::AnimationEvent& event);
    // Brings the projectile's components up to date, then starts its bone-group trail.
    void StartProjectileTrail(Game::GameObject& projectile);
    // The trail adds no more segments and fades after its linger time.
    void StopProjectileTrail(Game::GameObject& projectile);
    // Hands the projectile's animated object to the hit object's Render as a stuck arrow; the arrow
    // goes with its last owner when the Render does not keep it.
    void StickProjectile(Game::GameObject* hit, Game::GameObject& projectile);
}
