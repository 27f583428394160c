/*
 * Adds ground effects to spells at their contact event. Each handler runs an inherited contact
 * step first and then spawns its MiscAnimated rows inside ShowVisual, so the effects follow the
 * spell's own work. The places differ: the owner's cell, the owner's exact world point, or a point
 * found from the corpse's skeleton.
 */
#include "skills/cast_effect_spells.h"

#include "animation/animated_object.h"
#include "animation/client/client_animation_controller.h"
#include "animation/mesh/animated_skeleton.h"
#include "game/components/animated.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"
#include "utility/random.h"

#include <stdexcept>

namespace Skills
{
    void SarnethForm::OnContact(const Animation::AnimationEvent& event)
    {
        FormAction::OnContact(event);
        ShowVisual(*this, [this] {
            EffectSettings settings;
            settings.renderX = 1.0f;
            settings.renderY = 1.0f;
            SpawnEffectObject(GetOwnerObject(), row, GetOwnerObject().GetPositioned().GetCell(), settings);
        });
    }

        float RandomCorpseRotation()
    {
        // The draw is 0 to 1023, so the angle stays below a full turn before wrapping: 256 gives
        // about 1.571, a quarter turn.
        const auto r = static_cast<float>(Utility::RandomBelow(1024));
        return WrapRotation(r * 6.28318f / 1024.0f);
    }

    void TotemConsumeCorpse::OnContact(const Animation::AnimationEvent& event)
    {
        TotemConsumeCorpseAction::OnContact(event);
        // Fetched after the base contact, so the checks below see the target as that work left it.
        Game::GameObject* target = GetTarget();
        if (target == nullptr)
            return;
        const auto* life = target->GetLife();
        // Only a dead target whose corpse is still usable gets the effects; one without Life gets
        // none.
        if (life == nullptr || life->GetCurrentLife() > 0 || !life->corpseUsable)
            return;
        ShowVisual(*this, [this, target] {
            auto* animated = target->GetAnimated();
            Animation::AnimatedObject* object = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
            auto* controller = object != nullptr ? object->GetComponent<Animation::Components::ClientAnimationController>() : nullptr;
            if (controller == nullptr || !controller->GetType().GetSkeleton() || controller->GetType().GetSkeleton()->Bones().empty())
                throw std::runtime_error("the corpse has no skeleton to find its body by");
            // Bone 0 is read here, which is why an empty bone list is refused above.
            Renderer::Matrix4 bone{};
            controller->GetBoneTransform(0, bone);
            const Utility::FloatPoint base = target->GetPositioned().GetWorldPoint();
            // Elements 12 and 13 are the matrix's x and y translation: a corpse at (100, 50) with
            // bone offset (3, -2) gives (103, 48). The cell is taken from this point, not from the
            // corpse's own position.
            const Utility::FloatPoint point{base.x + bone[12], base.y + bone[13]};
            const Utility::Point cell = CellOf(point);
            EffectSettings first;
            first.rotation = RandomCorpseRotation();
            first.world = point;
            SpawnEffectObject(GetOwnerObject(), 115, cell, first);
            // Draws its own rotation, so the two effects at the same point are turned
            // independently.
            EffectSettings second;
            second.rotation = RandomCorpseRotation();
            second.world = point;
            second.scale = 1.35f;
            SpawnEffectObject(GetOwnerObject(), 118, cell, second);
        });
    }

    std::unique_ptr<Actions::TotemConsumeCorpseAction> TotemConsumeCorpse::Clone() const { return std::make_unique<TotemConsumeCorpse>(*this); }

    void TrapGroundPoison::OnContact(const Animation::AnimationEvent& event)
    {
        BackgroundSkillAction::OnContact(event);
        ShowVisual(*this, [this] {
            const Game::Components::Positioned& at = GetOwnerObject().GetPositioned();
            EffectSettings settings;
            // The exact point goes in the settings beside the cell, which alone would lose the
            // position within it.
            settings.world = at.GetWorldPoint();
            SpawnEffectObject(GetOwnerObject(), 89, at.GetCell(), settings);
        });
    }
}
