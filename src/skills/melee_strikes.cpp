/*
 * Turns the server's pending results into visible hits. Each strike first applies the result for
 * the struck object and then, depending on the answer and in some classes a chest or range test,
 * spawns an effect at that object's cell. Area swings and the blade flurry share ApplyAreaHit for
 * this. The flicker strike and the lightning strike also change things outside themselves, the
 * world's camera and the weapon's effect packs, and remember what they changed so that their
 * destructors can undo it.
 */
#include "skills/melee_strikes.h"

#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/effect_pack.h"
#include "game/client/render.h"
#include "game/components/chest.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/bow_projectiles.h"
#include "skills/camera_smoothing.h"
#include "skills/skill_effects.h"
#include "utility/geometry.h"

#include <cmath>

namespace Skills
{
    namespace
    {
        constexpr const wchar_t* kPunctureImpactSound = L"Audio/Sound Effects/Skills/rupturing_strike/Start_Impact_$(#).oggSG";
    }

    // An object without a chest component passes.
    bool ShowsHitEffect(const Game::GameObject& object)
    {
        const auto* chest = object.GetChest();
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

    // The answer tells whether the result was applied, not whether an effect was shown: it is true
    // even when the object is no longer found or is a chest that fails the test. The lookup
    // follows the result, so the object may be missing by then.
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
        // Read after the base call, which handles the result. With chestTest false, as in
        // HeavyStrike, the effect also shows on chests that do not open when damaged.
        if (hitApplied && (!chestTest || ShowsHitEffect(target)))
            ShowHitEffect(*this, target, row);
    }

    // Replaces the base's ApplyHit rather than extending it, so the result is applied here once.
    // There is no chest test.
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
        // Only the effect depends on range; the result is already applied. Compared as unsigned, a
        // negative gap becomes huge: -1 turns into 4294967295, which exceeds any range of 0 or
        // more, so nothing is shown.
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

    // The choice by stat 356 decides both the object type and its animation: type 3 with "animate"
    // when it is 1, otherwise type 2 with "leapslamnova". The two must stay paired.
    void LeapSlam::Land()
    {
        ShowVisual(*this, [this] {
            const bool second = Actions::StatOf(GetStatSource(), 356) == 1;
            Game::GameObject& self = GetOwnerObject();
            const Game::GameObjectTypeHandle type = self.GetWorld().GetMiscObjectType(second ? 3 : 2);
            // These returns leave only the lambda, so a missing type or object costs the nova but
            // not the landing below.
            if (type.Get() == nullptr)
                return;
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

    FlickerStrike::~FlickerStrike()
    {
        // The world outlives its objects and so every action of theirs.
        if (smoothedWorld_ != nullptr)
            SetCameraSmoothing(*smoothedWorld_, false);
    }

    // Each pass without a target spends one use. With remainingUses at 3 and nobody around, three
    // passes count it down to 0 and the fourth ends the action, after four searches in all.
    void FlickerStrike::Start()
    {
        // A use without a target is taken here, as ConsumeUse takes it, rather than through its
        // restart, which would nest one call per use; the count comes from the server. After 256
        // uses every event counter's results have been released and the search finds what it
        // found: the rest end at once.
        for (int spent = 0;; ++spent)
        {
            ChooseRandomTarget();
            if (GetTarget() != nullptr)
            {
                FlickerStrikeAction::Start();
                // The world is remembered only when the call answers true, so the destructor
                // switches off only what this strike switched on.
                if (owner != nullptr && owner->costsApply != 0 && SetCameraSmoothing(GetOwnerObject().GetWorld(), true))
                    smoothedWorld_ = &GetOwnerObject().GetWorld();
                return;
            }
            if (remainingUses <= 0 || spent >= 256)
            {
                // The last use: the action ends (nothing touches it afterwards).
                remainingUses = 0;
                ConsumeUse();
                return;
            }
            --remainingUses;
            // The spent use's events are released before the next search, as each use has its own.
            ReleaseEvents();
        }
    }

    void FlickerStrike::ApplyHit(Game::GameObject& target, const Animation::AnimationEvent& event)
    {
        FlickerStrikeAction::ApplyHit(target, event);
        if (hitApplied && ShowsHitEffect(target))
            ShowHitEffect(*this, target, 128);
    }

    void FlickerStrike::TeleportToTarget()
    {
        // The owner's cell is read when blink is called, not when it is defined. The same lambda
        // therefore marks the old place before the teleport and the new one after it.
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

namespace Skills
{
    LightningStrike::~LightningStrike() { TakePackOff(); }

    void LightningStrike::Start()
    {
        StrikeAction::Start();
        ShowVisual(*this, [this] {
            auto* render = RenderOf(GetOwnerObject());
            const std::size_t slot = mainHand ? 0 : 1;
            Animation::AnimatedObject* weapon = render != nullptr ? render->GetAttachmentSlot(slot) : nullptr;
            auto* packs = weapon != nullptr ? weapon->GetComponent<Animation::Components::EffectPack>() : nullptr;
            // A pack already on a weapon is kept, so a second Start does not add another that
            // TakePackOff would not know of.
            if (packs == nullptr || weapon_ != nullptr)
                return;
            Animation::EffectPackHandle pack = GetLightningBladeEffectPack();
            packs->AddEffectPack(pack);
            // Recorded only after AddEffectPack returns; if that throws, weapon_ stays null and
            // there is nothing to take off.
            weapon_ = weapon;
            weaponSlot_ = slot;
            pack_ = std::move(pack);
        });
    }

    // Scales the line from owner to target to length 8 and cuts the fractions off. From (100, 100)
    // towards (130, 140) the length is 50 and k is 0.16, so 4.8 and 6.4 become 4 and 6 and the
    // burst is at (104, 106). A target nearer than 8 is overshot. The differences are taken in 64
    // bits so that distant coordinates do not overflow.
    Utility::Point LightningStrike::GetBurstCell() const
    {
        const Utility::Point o = Actions::GetOwnerCell(*owner);
        const Utility::Point t = targetPosition;
        const std::int64_t dx = static_cast<std::int64_t>(t.x) - o.x;
        const std::int64_t dy = static_cast<std::int64_t>(t.y) - o.y;
        const float len = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        // Owner and target on the same point give no direction, and k would divide by zero.
        if (len == 0.0f)
            return t;
        const float k = 8.0f / len;
        return {static_cast<std::int32_t>(o.x + static_cast<std::int64_t>(static_cast<float>(dx) * k)),
                static_cast<std::int32_t>(o.y + static_cast<std::int64_t>(static_cast<float>(dy) * k))};
    }

    void LightningStrike::OnContact(const Animation::AnimationEvent& event)
    {
        StrikeAction::OnContact(event);
        ShowVisual(*this, [this] { SpawnEffectObject(GetOwnerObject(), 78, GetBurstCell()); });
        // The pack comes off at contact; the destructor's later call then finds weapon_ null and
        // does nothing.
        TakePackOff();
    }

    std::unique_ptr<Actions::LightningStrikeProjectileAction> LightningStrike::MakeSlash(std::uint16_t slashKey)
    {
        return std::make_unique<LightningSlash>(owner, skill, slashKey);
    }

    void LightningStrike::TakePackOff()
    {
        Animation::AnimatedObject* weapon = weapon_;
        // Cleared before anything else, so each lighting is undone at most once, whichever path
        // below is taken.
        weapon_ = nullptr;
        if (weapon == nullptr)
            return;
        // The weapon may have been unequipped meanwhile: only the object still in its slot is touched.
        auto* render = owner != nullptr && owner->object != nullptr ? RenderOf(*owner->object) : nullptr;
        // The remembered pointer may be stale, so it is only compared here and not followed until
        // the slot is known to hold the same object.
        if (render == nullptr || render->GetAttachmentSlot(weaponSlot_) != weapon)
            return;
        if (auto* packs = weapon->GetComponent<Animation::Components::EffectPack>())
            ShowVisual(*this, [&] { packs->RemoveEffectPack(pack_); });
        // Let go only after RemoveEffectPack, which needs the handle to know which pack to remove.
        pack_ = {};
    }
}
