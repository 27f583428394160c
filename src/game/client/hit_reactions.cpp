/*
 * Carries out a hit on the client, seen from the attacker's Render. OnActorHit finds the target by
 * its id, tells the target actor's listeners, and has PlanHit decide what the hit does. It applies
 * stun and knockback first, then adds particles at the bone nearest the hit, plays the sounds and
 * may shake the camera. Listeners can end the target, so it is looked up again after each event.
 * Parts that are absent, such as a skeleton or a sound component, cost only what depends on them.
 */
#include "game/client/hit_reactions.h"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "animation/animated_object.h"
#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/effects/particle_effects.h"
#include "animation/effects/sound_events.h"
#include "animation/particles/particle_effect.h"
#include "audio/sound_group.h"
#include "data/monster_type_tables.h"
#include "game/client/client_actor.h"
#include "game/client/render.h"
#include "game/components/animated.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/player.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "renderer/camera.h"
#include "renderer/scene.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace Game::Components
{
    namespace
    {
        // An object without stats reads as 0 for every stat.
        int StatOf(const GameObject& object, int stat)
        {
            const auto* stats = object.GetStats();
            return stats != nullptr ? stats->GetLookup().GetStatValue(stat) : 0;
        }

        // The bone of the posed skeleton nearest a world point; -1 when the object has no skeleton.
        int NearestBone(Animation::AnimatedObject& object, const Renderer::Matrix4& world, const Renderer::Vector3& point)
        {
            auto* controller = object.GetComponent<Animation::Components::ClientAnimationController>();
            if (controller == nullptr || !controller->GetType().GetSkeleton())
                return -1;
            // A skeleton without bones also ends in -1, as the loop does not run.
            const int count = static_cast<int>(controller->GetType().GetSkeleton()->Bones().size());
            int best = -1;
            float bestDistance = std::numeric_limits<float>::infinity();
            Renderer::Matrix4 bone{};
            for (int i = 0; i < count; ++i)
            {
                controller->GetBoneTransform(i, bone);
                // Elements 12 to 14 hold the bone's translation in the object's own space; world
                // takes it to where the point is.
                const Renderer::Vector3 at = Renderer::TransformCoord({bone[12], bone[13], bone[14]}, world);
                const float dx = at[0] - point[0], dy = at[1] - point[1], dz = at[2] - point[2];
                // The squared distance orders the bones just as the distance would, without a
                // root. Of two equally near bones the first is kept.
                const float distance = dx * dx + dy * dy + dz * dz;
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = i;
                }
            }
            return best;
        }

        // A missing or unreadable effect or sound file costs only its own part of the reaction:
        // the rest of the hit (other effects, sounds, the camera's shake) still shows. Each file
        // is named once, not on every hit.
        void WarnUnshown(const std::wstring& path, const std::exception& error)
        {
            static std::set<std::wstring> named;
            // insert tells whether the path is new, so a later failure of the same file is silent
            // even if its error differs.
            if (named.insert(path).second)
                LOG_WARN(L"Hit reaction file " << path << L" not shown: " << Utility::ToWideStringReplacingInvalid(error.what()));
        }
    }

    // localPosition is in the target's space, and null means the place of the hit is not known.
    // stats may be null too; the attacker's own are then read for the knockback.
    void Render::OnActorHit(const HitRecord& hit, const ::Stats::StatLookup* stats, const Renderer::Vector3* localPosition)
    {
        GameObject& attacker = GetGameObject();
        GameObject* target = attacker.GetWorld().GetRegistry().FindEntity(hit.target);
        // Chests are left out here, before any event is raised.
        if (target == nullptr || target->IsBeingDestroyed() || attacker.IsBeingDestroyed() || target->HasComponent(ComponentKind::Chest))
            return;
        auto* life = target->GetLife();
        auto* targetActor = dynamic_cast<ClientActor*>(target->FindComponent(ComponentKind::Actor));
        auto* animated = target->GetAnimated();
        if (life == nullptr || targetActor == nullptr || animated == nullptr)
            return;
        targetActor->hitReceivedEvent.Raise(hit);
        // The listeners may have ended the target.
        target = attacker.GetWorld().GetRegistry().FindEntity(hit.target);
        if (target == nullptr || target->IsBeingDestroyed())
            return;
        targetActor->hitAppliedEvent.Raise();
        // The second event can end the target just as the first can. life, targetActor and
        // animated belong to it, so they may be used only after this lookup has found it.
        target = attacker.GetWorld().GetRegistry().FindEntity(hit.target);
        if (target == nullptr || target->IsBeingDestroyed())
            return;

        HitTargetState state;
        // Read after both events, so the plan sees whatever the listeners changed in life and
        // shield.
        state.energyShield = life->GetEnergyShieldPool().GetCurrent();
        state.maximumLife = life->GetLifePool().GetMaximum();
        state.maximumEnergyShield = life->GetEnergyShieldPool().GetMaximum();
        // The table is checked before the cast, because the reference itself does not say which
        // kind of row it holds. Without a BloodTypes row the plan gets no impact effects.
        if (const Data::RowReference& blood = targetActor->GetType().bloodType; blood && blood.Table()->Id() == Data::TableId::BloodTypes)
            state.impact = static_cast<const Data::BloodTypes_Row*>(blood.Address());
        // Both come from the attacker, not the target. Any value but 0 turns gore on, while direct
        // needs exactly 1.
        const bool gore = StatOf(attacker, 1089) != 0;
        const bool direct = StatOf(attacker, 1235) == 1;
        // The plan is a member so that its strings are reused from hit to hit. It is read through
        // a reference down to the end, so nothing in between may plan another hit on this Render.
        PlanHit(hit, state, gore, direct, hitPlan_);
        const HitPlan& plan = hitPlan_;

        const bool own = &targetActor->GetGameObject() == &attacker;
        if (plan.stun)
        {
            // Only a hit that came with stats throws here; without them a stun on oneself goes
            // ahead.
            if (own && stats != nullptr)
                throw std::runtime_error("Actor is trying to stun itself.");
            // With AttackerStun set, the branch below does the stunning instead, and it does so
            // whether or not the plan asks for a stun. A duration of 350 is passed on as 0.35.
            if ((hit.flags & HitRecord::AttackerStun) == 0)
                targetActor->Stun(static_cast<float>(hit.stunDuration) * 0.001f, 4);
        }
        if ((hit.flags & HitRecord::AttackerStun) != 0)
            targetActor->StunByAttacker(static_cast<float>(hit.stunDuration) * 0.001f, attacker.GetId());
        if ((hit.flags & HitRecord::Knockback) != 0)
        {
            if (own)
                throw std::runtime_error("Actor is trying to knockback itself.");
            // Stats that came with the hit win over the attacker's present ones. A value of 0
            // passes 4.0 to KnockBack, and 50 passes 6.0.
            const int v = stats != nullptr ? stats->GetStatValue(410) : StatOf(attacker, 410);
            targetActor->KnockBack(attacker.GetPositioned().GetCell(), (static_cast<float>(v) * 0.01f + 1.0f) * 4.0f);
        }

        Animation::AnimatedObject* object = animated->GetAnimatedObject();
        // Stun and knockback are already applied; only the showing is skipped.
        if (object == nullptr)
            return;
        auto* targetRender = object->GetComponent<Animation::Components::AnimatedRender>();
        Renderer::Vector3 position{};
        if (localPosition != nullptr && targetRender != nullptr)
            position = Renderer::TransformCoord(*localPosition, targetRender->GetTransform());
        else
        {
            const Utility::FloatPoint point = target->GetPositioned().GetWorldPoint();
            // Stands in for the unknown place of the hit: the target's own point, with 150 taken
            // off its height.
            position = {point.x, point.y, target->GetPositioned().GetHeight() - 150.0f};
        }
        // Without an AnimatedRender there is no transform to place the bones with, so the
        // particles are left out and the sounds still play.
        const int bone = targetRender != nullptr ? NearestBone(*object, targetRender->GetTransform(), position) : -1;
        auto* particles = object->GetComponent<Animation::Components::ParticleEffects>();
        if (bone >= 0 && particles != nullptr)
        {
            const Animation::ParticleEffectHandle& weapon = (hit.flags & HitRecord::MainHand) != 0 ? mainHandHitEffect : offHandHitEffect;
            // Runs one step past the last effect, because weaponHitEffectAt can equal the size.
            // With one effect and the place at 1, step 0 makes that effect and step 1 the
            // weapon's.
            for (std::size_t i = 0; i <= plan.effects.size(); ++i)
            {
                if (i == plan.weaponHitEffectAt && plan.weaponHitEffect && weapon)
                    particles->CreateEffectInstance(bone, weapon, position);
                if (i < plan.effects.size())
                {
                    Animation::ParticleEffectHandle effect;
                    try
                    {
                        effect = Animation::GetParticleEffect(plan.effects[i]);
                    }
                    catch (const std::exception& error)
                    {
                        WarnUnshown(plan.effects[i], error);
                        continue;
                    }
                    particles->CreateEffectInstance(bone, effect, position);
                }
            }
        }

        if (auto* sounds = object->GetComponent<Animation::Components::SoundEvents>())
        {
            if (plan.weaponSound && actor_ != nullptr)
            {
                // Set before any group is played, as the groups below go through the same
                // component.
                sounds->context[0] = actor_->GetMainHandImpact() - 1;
                sounds->context[4] = 0;
            }
            for (const std::wstring& path : plan.soundGroups)
            {
                ::Resource::Handle<Audio::SoundGroup> group;
                try
                {
                    Audio::GetSoundGroup(group, path);
                }
                catch (const std::exception& error)
                {
                    WarnUnshown(path, error);
                    continue;
                }
                // Each group is fetched in its own try, so one that fails does not keep the
                // following ones from playing.
                sounds->PlaySoundGroup(group, 0);
            }
        }

        // The scene is only known while the attacker is in one.
        if (plan.critical && !direct && attacker.HasComponent(ComponentKind::Player) && InScene() && scene_ != nullptr && scene_->GetCamera() != nullptr)
            if (Animation::Components::AnimatedRender* attackerRender = GetAnimatedRender())
            {
                // The attacker's own negative y axis, turned into the world. It is a direction, so
                // it is transformed as a normal and not as a point.
                const Renderer::Vector3 direction = Renderer::TransformNormal({0.0f, -1.0f, 0.0f}, attackerRender->GetTransform());
                // Placed at the x and y of the hit, not at the attacker.
                scene_->GetCamera()->AddShake(35.0f, 12.0f, 0.2f, direction, position[0], position[1], true, false);
            }
    }
}
