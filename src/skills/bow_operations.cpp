/*
 * Handles the arrow of a bow shot on the objects that carry it: the mesh on the weapon in slot 0,
 * the trail on the projectile, and the animated object that ends up on the target. The functions
 * keep no state of their own; the projectile classes call them as the shot goes on, from the
 * animation event through the start and stop of the trail to the sticking. A missing mesh, trail
 * or animated object is passed over without error.
 */
#include "skills/bow_operations.h"

#include <memory>

#include "actions/actor_context.h"
#include "actions/skill_action.h"
#include "animation/animated_object.h"
#include "animation/client/bone_group_trail.h"
#include "animation/client/mesh_components.h"
#include "game/client/render.h"
#include "object_model/component.h"
#include "game/components/animated.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        Animation::Components::BoneGroupTrail* TrailOf(Game::GameObject& projectile)
        {
            auto* animated = projectile.GetAnimated();
            Animation::AnimatedObject* object = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
            return object != nullptr ? object->GetComponent<Animation::Components::BoneGroupTrail>() : nullptr;
        }
    }

    void UpdateBowArrow(const TrailHolder& holder, const Animation::AnimationEvent& event)
    {
        if (!holder.bow || holder.owner == nullptr || holder.owner->object == nullptr)
            return;
        const std::uint16_t id = Animation::EventId(event);
        if (id != Actions::kContactEvent && id != kArrowAppearEvent)
            return;
        auto* render = RenderOf(*holder.owner->object);
        Animation::AnimatedObject* weapon = render != nullptr ? render->GetAttachmentSlot(0) : nullptr;
        auto* mesh = weapon != nullptr ? weapon->GetComponent<Animation::Components::FixedMesh>() : nullptr;
        if (mesh == nullptr)
            return;
        // Two events get this far, so the single comparison shows the arrow at one and hides it at
        // the other.
        mesh->SetVisible(id == kArrowAppearEvent);
    }

    void StartProjectileTrail(Game::GameObject& projectile)
    {
        // A step of zero seconds refreshes the networked components without advancing time, so the
        // trail below starts from their present state.
        for (std::size_t i = 0; i < projectile.GetComponentCount(); ++i)
            if (auto* component = dynamic_cast<Game::NetworkedComponent*>(&projectile.GetComponent(i)))
                component->Update(0.0f);
        if (auto* trail = TrailOf(projectile))
            trail->Start();
    }

    void StopProjectileTrail(Game::GameObject& projectile)
    {
        if (auto* trail = TrailOf(projectile))
            trail->Stop();
    }

    void StickProjectile(Game::GameObject* hit, Game::GameObject& projectile)
    {
        if (hit == nullptr)
            return;
        auto* animated = projectile.GetAnimated();
        // Checked before anything is deleted or taken, so a projectile with nothing to give stays
        // as it was.
        if (animated == nullptr || animated->GetAnimatedObject() == nullptr)
            return;
        // The emptied projectile object goes with the take, which destroys it. It is this client's
        // whatever its id, and one of a random id destroyed inside the registry's walk would wait for
        // a removal record that no server sends: under a walk it is deleted (after the walk) first.
        Game::ObjectRegistry& registry = projectile.GetWorld().GetRegistry();
        if (registry.IsLocked())
            registry.Delete(projectile);
        // The local pointer keeps the arrow alive past the projectile's end. The projectile must
        // not be used after this line; the callers ask for their own removal next.
        std::shared_ptr<Animation::AnimatedObject> arrow = animated->TakeAnimatedObject();
        if (auto* render = RenderOf(*hit))
            render->AttachArrow(std::move(arrow));
    }
}
