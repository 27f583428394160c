/*
 * Puts attachments, short-lived effects and an effect pack on a caster and keeps most of them in
 * step with the buffs the caster holds. For blood rage and the ice, fire and righteous fire
 * skills, Activate either finds the buff already there or starts waitTime, and OnBuffAdded ends
 * that wait and puts on the attachment, if the skill has one. A wait that runs out sets
 * removeRequested, while a buff's removal is recorded in finished and acted on by a later update.
 * Visual changes go through ShowVisual, and the state flags are mostly changed outside it.
 * Destructors take off what is still attached, so the order in which pointers are cleared matters
 * throughout.
 */
#include "skills/buff_effects.h"

#include <stdexcept>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/mesh/animated_skeleton.h"
#include "game/client/render.h"
#include "game/components/buff.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        // Gives null when the owner, its object, its animated object or the component is absent,
        // so callers need a single test before using the result.
        Animation::Components::AttachedAnimatedObject* OwnerAttachmentsOf(Actions::Action& action)
        {
            if (action.owner == nullptr || action.owner->object == nullptr)
                return nullptr;
            Animation::AnimatedObject* object = AnimatedObjectOf(*action.owner->object);
            return object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
        }

        // Entries are matched by buff definition alone, so a buff applied by another cast counts
        // too. A null life means no buff, and null entries in the list are skipped.
        bool HasBuff(const Game::Components::Life* life, std::wstring_view id)
        {
            if (life == nullptr)
                return false;
            const Data::RowReference definition = Actions::FindBuffDefinition(id);
            for (const auto& entry : life->GetBuffs())
                if (entry != nullptr && Actions::IsBuffOf(*entry, definition))
                    return true;
            return false;
        }

        // Takes an attachment of the owner's off at once and lets go of it.
        void DetachFromOwner(Actions::Action& action, std::shared_ptr<Animation::AnimatedObject>& object)
        {
            if (object == nullptr)
                return;
            auto* attachments = OwnerAttachmentsOf(action);
            // The attachment may already be off the owner, or the owner's component gone, by the
            // time this runs; the reference is dropped in either case.
            if (attachments != nullptr && attachments->IsAttached(object.get()))
                ShowVisual(action, [&] { attachments->Detach(object.get()); });
            object.reset();
        }

        // A copy ends at the update after its buff went, or when its buff has not come in time.
        void UpdateWaitingCopy(Actions::Action& action, bool finished, float& waitTime, float seconds)
        {
            // Tested before the timer, so a copy whose buff has gone ends whatever is left of its
            // wait.
            if (finished)
            {
                action.removeRequested = true;
                return;
            }
            // Zero means "not waiting", so a copy whose buff has arrived passes through here
            // untouched until finished is set. With 0.1 s left and a step of 0.25 s, the value
            // falls to -0.15, is put back to 0 and the copy asks to be removed.
            if (waitTime > 0.0f)
            {
                waitTime -= seconds;
                if (waitTime <= 0.0f)
                {
                    waitTime = 0.0f;
                    action.removeRequested = true;
                }
            }
        }

        void ShowAtCaster(Actions::Action& action, int row, const char* animation)
        {
            // The lambda holds the parameters by reference and reads the caster's cell when it
            // runs, so the effect appears where the caster stands then. A null animation is passed
            // on as it is; the fire shield does this.
            ShowVisual(action, [&] {
                EffectSettings settings;
                settings.animation = animation;
                Game::GameObject& self = action.GetOwnerObject();
                SpawnEffectObject(self, row, self.GetPositioned().GetCell(), settings);
            });
        }
    }

    void BloodRage::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        ShowAtCaster(*this, 8, "bloodfrenzy_cast");
        StartBackgroundCopy();
    }

    void BloodRage::Activate()
    {
        // Stored before watching starts, so a removal reported later can be compared with the cast
        // this copy belongs to.
        watchedSequence = sequence;
        WatchOwnerBuffs();
        // An owner without Life never tells of its buff going: the copy would wait for ever.
        if (!watching)
            finished = true;
        else if (!HasBuff(Actions::GetOwnerLife(*owner), GetBuffId()))
            waitTime = kWaitSeconds;
    }

    void BloodRage::OnBuffAdded(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        // Clearing the timer is all that is needed: the copy then stays until OnWatchedBuffRemoved
        // sets finished.
        if (waitTime > 0.0f && Actions::IsBuffOf(entry, Actions::FindBuffDefinition(GetBuffId())))
            waitTime = 0.0f;
    }

    void BloodRage::OnWatchedBuffRemoved(const Game::BuffEntry& entry)
    {
        // The buff keeps the sequence id of the cast that applied it; another cast's buff going
        // ends this copy all the same, but quietly.
        if (entry.buff != nullptr && entry.buff->valueB == watchedSequence)
            ShowAtCaster(*this, 8, "bloodfrenzy_exit");
        // Sets the flag without ending the action inside the buff callback; UpdateWaitingCopy
        // turns it into removeRequested at the next update.
        finished = true;
    }

    void BloodRage::Update(float seconds) { UpdateWaitingCopy(*this, finished, waitTime, seconds); }

    // Ice shield

    IceShield::~IceShield() { DetachFromOwner(*this, barrier_); }

    void IceShield::Activate()
    {
        IceShieldAction::Activate();
        // An owner without Life counts as not having the buff and takes the waiting branch, so the
        // copy still has a time limit.
        if (HasBuff(Actions::GetOwnerLife(*owner), L"ice_shield"))
            AttachBarrier();
        else
            waitTime = kWaitSeconds;
    }

    void IceShield::OnBuffAdded(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        // AttachBarrier does not look for an existing barrier_, so this test is what stops a
        // second one: once the wait is over, further "ice_shield" buffs change nothing here.
        if (waitTime > 0.0f && Actions::IsBuffOf(entry, Actions::FindBuffDefinition(L"ice_shield")))
        {
            AttachBarrier();
            waitTime = 0.0f;
        }
    }

    void IceShield::OnWatchedBuffRemoved(const Game::BuffEntry& /*entry*/)
    {
        // Any "ice_shield" going ends this copy: only the definition is compared.
        auto* attachments = OwnerAttachmentsOf(*this);
        if (barrier_ != nullptr && attachments != nullptr && attachments->IsAttached(barrier_.get()))
            ShowVisual(*this, [&] {
                // The same stat chose the barrier in AttachBarrier. The variant gets no breaking
                // animation and comes off at once.
                if (Actions::StatOf(GetStatSource(), 356) == 1)
                    attachments->Detach(barrier_.get());
                else
                {
                    // The barrier breaks, then leaves with its animation.
                    if (auto* controller = barrier_->GetComponent<Animation::Components::AnimationController>())
                        controller->PlayAnimationByName("frozen_barrierend", 1.0f);
                    attachments->DetachWhenAnimationFinishes(barrier_);
                }
            });
        // Dropped here so that the destructor finds no barrier to detach; otherwise it would cut
        // the breaking animation short when the copy ends.
        barrier_.reset();
        finished = true;
    }

    void IceShield::Update(float seconds) { UpdateWaitingCopy(*this, finished, waitTime, seconds); }

    void IceShield::AttachBarrier()
    {
        ShowVisual(*this, [&] {
            const bool variant = Actions::StatOf(GetStatSource(), 356) == 1;
            auto* attachments = OwnerAttachmentsOf(*this);
            if (attachments == nullptr)
                return;
            // Held in a local until it is attached. Each early return below leaves barrier_ null,
            // and the removal and the destructor then skip the detaching.
            std::shared_ptr<Animation::AnimatedObject> barrier = Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(variant ? 108 : 107));
            if (variant)
            {
                Animation::AnimatedObject* self = AnimatedObjectOf(GetOwnerObject());
                auto* controller = self != nullptr ? self->GetComponent<Animation::Components::ClientAnimationController>() : nullptr;
                // Without a skeleton there is no root bone to put it on.
                if (controller == nullptr || !controller->GetType().GetSkeleton())
                    return;
                const Animation::AnimatedSkeleton& skeleton = *controller->GetType().GetSkeleton();
                // The variant hangs on a real bone, so the index is checked against the skeleton's
                // bones before use. An index out of range means no barrier, but the copy goes on
                // following its buff.
                const int bone = Animation::GetBoneIndex(skeleton, "root");
                if (bone < 0 || static_cast<std::size_t>(bone) >= skeleton.Bones().size())
                    return;
                attachments->Attach(barrier, bone, nullptr, true, false);
            }
            else
            {
                attachments->Attach(barrier, -2, nullptr, true, false);
                if (auto* controller = barrier->GetComponent<Animation::Components::AnimationController>())
                    controller->PlayAnimationByName("frozen_barrier", 1.0f);
            }
            barrier_ = std::move(barrier);
        });
    }

    // Phase run

    void PhaseRun::OnContact(const Animation::AnimationEvent& event)
    {
        PhaseRunAction::OnContact(event);
        ShowAtCaster(*this, 23, "start");
    }

    void PhaseRun::OnPhaseRunEnded(bool ownCast)
    {
        // Row 23 serves both moments, "start" at the contact and "end" here; an end with ownCast
        // false shows nothing.
        if (ownCast)
            ShowAtCaster(*this, 23, "end");
    }

    // Righteous fire

    RighteousFire::~RighteousFire() { DetachFromOwner(*this, ring_); }

    float RighteousFire::GetRingScale() const
    {
        // Integer arithmetic truncates before the float division: stat 216 at 0 gives 500 x 2 /
        // 100 = 10, at 20 it gives 600 x 2 / 100 = 12, and at 7 it gives 1070 / 100 = 10. With
        // areaValue 10 the scales are 1.0, 1.2 and 1.0. The 64-bit type keeps a large stat from
        // overflowing the product.
        const std::int64_t size = (static_cast<std::int64_t>(Actions::StatOf(GetStatSource(), 216)) * 5 + 500) * 2 / 100;
        // An areaValue of 0 gives scale 0 instead of a division by zero.
        return areaValue != 0 ? static_cast<float>(size) / static_cast<float>(areaValue) : 0.0f;
    }

    void RighteousFire::Activate()
    {
        RighteousFireAction::Activate();
        // The base activation can already have finished the action, in which case neither a ring
        // nor a wait may start.
        if (finished)
            return;
        if (HasBuff(Actions::GetOwnerLife(*owner), GetBuffId()))
            AttachRing();
        else
            waitTime = kWaitSeconds;
    }

    void RighteousFire::OnBuffAdded(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        if (waitTime > 0.0f && Actions::IsBuffOf(entry, Actions::FindBuffDefinition(GetBuffId())))
        {
            AttachRing();
            waitTime = 0.0f;
        }
    }

    void RighteousFire::Update(float seconds)
    {
        // The base update is held back for as long as the buff is awaited, including the update in
        // which the wait runs out. Once OnBuffAdded clears waitTime, or finished is set, updates
        // go to the base again.
        if (!finished && waitTime > 0.0f)
        {
            waitTime -= seconds;
            if (waitTime <= 0.0f)
            {
                waitTime = 0.0f;
                removeRequested = true;
            }
            return;
        }
        RighteousFireAction::Update(seconds);
    }

    void RighteousFire::AttachRing()
    {
        // Any non-zero stat 356 means no ring, unlike the shields, which look for exactly 1. The
        // second test keeps a repeated call from attaching another ring.
        if (Actions::StatOf(GetStatSource(), 356) != 0 || ring_ != nullptr)
            return;
        ShowVisual(*this, [&] {
            auto* attachments = OwnerAttachmentsOf(*this);
            if (attachments == nullptr)
                return;
            std::shared_ptr<Animation::AnimatedObject> ring = Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(84));
            const float scale = GetRingScale();
            // Only the first two diagonal entries carry the scale, so the ring grows along two
            // axes and keeps its size along the third. The matrix is a member because Attach takes
            // its address, and a local would be gone after this call.
            ringTransform_ = {scale, 0.0f, 0.0f, 0.0f, 0.0f, scale, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
            attachments->Attach(ring, -2, &ringTransform_, false, false);
            ring_ = std::move(ring);
        });
    }

    // Fire shield

    FireShield::~FireShield()
    {
        // Must come before the shield is let go: exploding_ points at a controller belonging to
        // the shield and could dangle once the shield is released.
        StopListening();
        DetachFromOwner(*this, shield_);
    }

    void FireShield::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        StartBackgroundCopy();
        ShowAtCaster(*this, 79, nullptr);
    }

    void FireShield::Activate()
    {
        FireShieldAction::Activate();
        // An owner without Life never tells of its buff: the wait runs out instead.
        if (watching && HasBuff(Actions::GetOwnerLife(*owner), GetBuffId()))
            ShowShield();
        else
            waitTime = kWaitSeconds;
    }

    void FireShield::OnBuffAdded(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        if (waitTime > 0.0f && Actions::IsBuffOf(entry, Actions::FindBuffDefinition(GetBuffId())))
        {
            ShowShield();
            waitTime = 0.0f;
        }
    }

    void FireShield::OnWatchedBuffRemoved(const Game::BuffEntry& /*entry*/)
    {
        // A second matching buff may go while the explosion plays; without this test the animation
        // would restart and the listener be added again.
        if (finished || exploding_ != nullptr)
            return;
        // The copy ends once the explosion has played; without a shield to explode it ends at its
        // next update rather than waiting for an animation that never comes.
        ShowVisual(*this, [&] {
            if (shield_ == nullptr)
                return;
            auto* controller = shield_->GetComponent<Animation::Components::AnimationController>();
            if (controller == nullptr)
                throw std::runtime_error("the fire shield has no AnimationController");
            controller->PlayAnimationByName("spinner_spinsheildexplode", 1.0f);
            controller->AddListener(this);
            exploding_ = controller;
        });
        // Still null when there was no shield to explode, so no animation end will come to finish
        // the copy.
        if (exploding_ == nullptr)
            finished = true;
        // A wait still running would otherwise expire during the explosion and remove the copy
        // before it has played out.
        waitTime = 0.0f;
        ReleaseUseResults();
    }

    void FireShield::OnAnimationFinished(Animation::Components::AnimationController& controller, int /*animation*/)
    {
        // Only the controller is compared, not the animation, so whichever animation it reports as
        // finished ends the copy. The listener stays registered until the destructor calls
        // StopListening.
        if (&controller != exploding_)
            return;
        finished = true;
    }

    // While the explosion plays, finished is false and waitTime is 0, so this does nothing until
    // OnAnimationFinished sets the flag.
    void FireShield::Update(float seconds) { UpdateWaitingCopy(*this, finished, waitTime, seconds); }

    void FireShield::ShowShield()
    {
        // Keeps the shield single however often the buff is reported.
        if (shield_ != nullptr)
            return;
        ShowVisual(*this, [&] {
            auto* attachments = OwnerAttachmentsOf(*this);
            if (attachments == nullptr)
                throw std::runtime_error("the caster has no AttachedAnimatedObject component");
            const int row = Actions::StatOf(GetStatSource(), 356) == 1 ? 117 : 69;
            std::shared_ptr<Animation::AnimatedObject> shield = Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(row));
            attachments->Attach(shield, -2, nullptr, true, false);
            shield_ = std::move(shield);
            // Goes through shield_ because the move has just emptied the local pointer.
            if (auto* controller = shield_->GetComponent<Animation::Components::AnimationController>())
                controller->PlayAnimationByName("spinsheild", 1.0f);
        });
    }

    void FireShield::StopListening()
    {
        if (exploding_ != nullptr)
            exploding_->RemoveListener(this);
        // Cleared so that a repeated call does nothing.
        exploding_ = nullptr;
    }

    // Lightning shield

    LightningShield::~LightningShield()
    {
        Animation::AnimatedObject* packed = packed_;
        packed_ = nullptr;
        // Nothing is undone if no pack was added or the owner's object is gone or on its way out.
        if (packed == nullptr || owner == nullptr || owner->object == nullptr || owner->object->IsBeingDestroyed())
            return;
        auto* render = RenderOf(*owner->object);
        // The pointer is compared before it is used: if the caster now shows another animated
        // object, the one that got the pack may no longer exist.
        if (render == nullptr || render->GetAnimatedObject() != packed)
            return;
        if (auto* packs = packed->GetComponent<Animation::Components::EffectPack>())
            ShowVisual(*this, [&] { packs->RemoveEffectPack(pack_); });
    }

    void LightningShield::Activate()
    {
        // A set packed_ means the pack is already on, so a repeated activation does not add it
        // twice.
        if (packed_ == nullptr)
            ShowVisual(*this, [&] {
                auto* render = RenderOf(GetOwnerObject());
                if (render == nullptr)
                    throw std::runtime_error("the caster has no Render component");
                Animation::AnimatedObject* shown = render->GetAnimatedObject();
                auto* packs = shown != nullptr ? shown->GetComponent<Animation::Components::EffectPack>() : nullptr;
                if (packs == nullptr)
                    throw std::runtime_error("the caster's animated object has no EffectPack component");
                Animation::EffectPackHandle pack = Animation::GetEffectPack(kEffectPack);
                packs->AddEffectPack(pack);
                pack_ = std::move(pack);
                // Set last, after the pack is on. If a component is missing, the throw above
                // leaves packed_ null and the destructor has nothing to remove.
                packed_ = shown;
            });
        LightningShieldAction::Activate();
    }
}
