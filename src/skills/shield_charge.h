#pragma once
// "ShieldCharge" as the client shows it: a particle burst and a push sound on each object pushed
// out of the run's way, and an impact effect (MiscAnimated 129) where the charge strikes.

#include "actions/shield_charge_action.h"

namespace Skills
{
    class ShieldCharge final : public Actions::ShieldChargeAction // ShieldChargeSkill
    {
    public:
        using ShieldChargeAction::ShieldChargeAction;

        // The burst and the sound, then the push itself, which every pushed object gets.
        void PushAside(Game::Components::Positioned& other) override;
        // The impact effect when a result was applied, except on a chest that does not open when hit.
        bool ApplyHit() override;

        // Where the push burst is centred: the owner's world x and y, 150 below its height (its
        // explicit height, or the ground under it).
        struct Point3
        {
            float x, y, z;
        };
        Point3 GetBurstPoint() const;
    };
}
