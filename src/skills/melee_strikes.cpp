#include "skills/melee_strikes.h"

#include "actions/frost_wall_action.h"
#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "game/components/chest.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"
#include "utility/geometry.h"

namespace Skills
{
    namespace
    {
        constexpr const wchar_t* kPunctureImpactSound = L"Audio/Sound Effects/Skills/rupturing_strike/Start_Impact_$(#).oggSG";
    }

    bool ShowsHitEffect(const Game::GameObject& object)
    {
        const auto* chest = object.GetComponent<Game::Components::Chest>("Chest");
        return chest == nullptr || chest->GetType().openOnDamage;
    }

    void ShowHitEffect(Actions::Action& action, Game::GameObject& object, int row, const char* animation)
    {
        ShowVisual(action, [&] {
            EffectSettings settings;
            settings.animation = animation;
            SpawnEffectObject(action.GetOwnerObject(), row, object.GetPositioned().GetCell(), settings);
        });
    }

    bool ApplyAreaHit(Actions::Action& action, std::uint32_t objectId, int row)
    {
        if (!action.ApplyPendingResult(static_cast<std::int32_t>(objectId), 0))
            return false;
        Game::GameObject* object = action.GetOwnerObject().FindEntity(objectId);
        if (object != nullptr && ShowsHitEffect(*object))
            ShowHitEffect(action, *object, row);
        return true;
    }

    void StrikeSkill::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event)
    {
        StrikeAction::ApplyHit(target, event);
        if (hitApplied && (!chestTest || ShowsHitEffect(target)))
            ShowHitEffect(*this, target, row);
    }

    void WeaponStrikeSkill::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& /*event*/)
    {
        hitApplied = ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
        if (hitApplied)
            ShowHitEffect(*this, target, row);
    }

    void ConversionStrike::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& /*event*/)
    {
        hitApplied = ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
        if (!hitApplied)
            return;
        const std::int32_t gap = Utility::GetFootprintGap(Actions::GetOwnerCell(*owner), target.GetPositioned().GetCell(), Actions::GetOwnerSize(*owner),
                                                          Actions::GetObjectSize(target));
        if (static_cast<std::uint32_t>(gap) > static_cast<std::uint32_t>(GetRange()))
            return;
        ShowHitEffect(*this, target, row, "convhit");
    }

    void Puncture::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& /*event*/)
    {
        hitApplied = ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
        ShowVisual(*this, [&target] { PlaySound(AnimatedObjectOf(target), kPunctureImpactSound); });
    }

    void Cleave::ApplyHit(const HitRecord& record) { ApplyAreaHit(*this, record.objectId, 125); }
    void Sweep::ApplyHit(const HitRecord& record) { ApplyAreaHit(*this, record.objectId, 130); }
    void BladeFlurry::ReleaseDashEntry(const Entry& entry) { ApplyAreaHit(*this, entry.objectId, 131); }

    void LeapSlam::Land()
    {
        ShowVisual(*this, [this] {
            const bool second = Actions::StatOf(GetStatSource(), 356) == 1;
            const Game::GameObjectTypeHandle type = Actions::GetMiscObjectType(second ? 3 : 2);
            if (type.Get() == nullptr)
                return;
            Game::GameObject& self = GetOwnerObject();
            Game::GameObject* nova = self.GetWorld().ConstructGameObject(type);
            if (nova == nullptr)
                return;
            PlaceEffectObject(*nova, self.GetPositioned().GetCell());
            Animation::AnimatedObject* shown = AnimatedObjectOf(*nova);
            if (auto* controller = shown != nullptr ? shown->GetComponent<Animation::Components::AnimationController>() : nullptr)
                controller->PlayAnimationByName(second ? "animate" : "leapslamnova", 1.0f);
        });
        LeapSlamAction::Land();
    }

    void FlickerStrike::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event)
    {
        FlickerStrikeAction::ApplyHit(target, event);
        if (hitApplied && ShowsHitEffect(target))
            ShowHitEffect(*this, target, 128);
    }

    void FlickerStrike::TeleportToTarget()
    {
        const auto blink = [this](const char* animation) {
            ShowVisual(*this, [this, animation] {
                EffectSettings settings;
                settings.animation = animation;
                SpawnEffectObject(GetOwnerObject(), 12, GetOwnerObject().GetPositioned().GetCell(), settings);
            });
        };
        blink("blinkstrike_out");
        FlickerStrikeAction::TeleportToTarget();
        blink("blinkstrike_in");
    }
}
