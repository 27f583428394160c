/*
 * Adds particles, a sound and an impact effect around the base charge. PushAside shows its visuals
 * before handing over to the base class, while ApplyHit lets the base class decide first and shows
 * the impact only on success.
 */
#include "skills/shield_charge.h"

#include "animation/animated_object.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/melee_strikes.h"
#include "skills/skill_effects.h"

namespace Skills
{
    ShieldCharge::Point3 ShieldCharge::GetBurstPoint() const
    {
        const Game::Components::Positioned& at = owner->object->GetPositioned();
        const Utility::FloatPoint world = at.GetWorldPoint();
        return {world.x, world.y, at.GetHeight() - 150.0f};
    }

    void ShieldCharge::PushAside(Game::Components::Positioned& other)
    {
        Game::GameObject& pushed = other.GetObject();
        ShowVisual(*this, [&] {
            const Point3 p = GetBurstPoint();
            AttachParticlesToNearestBone(pushed, GetShieldChargePushParticles(), p.x, p.y, p.z);
        });
        ShowVisual(*this, [&] {
            // Only an object that can sound is asked to: the sound file is not loaded for nothing.
            if (Animation::AnimatedObject* animated = AnimatedObjectOf(pushed))
                if (animated->GetComponent("SoundEvents") != nullptr)
                    PlaySound(animated, GetShieldChargePushSound());
        });
        // Comes last, so the nearest bone above is looked up with the object still where it stood.
        ShieldChargeAction::PushAside(other);
    }

    bool ShieldCharge::ApplyHit()
    {
        if (!ShieldChargeAction::ApplyHit())
            return false;
        Game::GameObject* target = GetTarget();
        if (target != nullptr && ShowsHitEffect(*target))
            ShowVisual(*this, [&] { SpawnEffectObject(GetOwnerObject(), 129, target->GetPositioned().GetCell()); });
        // True even when no effect was shown: the result reports the hit, not the visual.
        return true;
    }
}
