#include "skills/curses.h"

#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    void CurseSkill::OnContact(const Animation::AnimationEvent& event)
    {
        // The curse lands first: a target it kills still sees the area drawn afterwards.
        CurseAction::OnContact(event);
        ShowVisual(*this, [this] {
            EffectSettings settings;
            settings.animation = "curse";
            // The scaled radius is an integer of sub-tiles; the effect shows exactly that area.
            settings.scale = static_cast<float>(GetAreaRadius()) / static_cast<float>(radius);
            SpawnEffectObject(GetOwnerObject(), row, targetPosition, settings);
        });
    }
}
