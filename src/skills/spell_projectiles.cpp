/*
 * Adds impact and launch visuals to the spell projectile actions. Each hook either calls its base
 * class's version or releases the use's results itself, and draws inside ShowVisual, so a visual
 * that fails is logged and the results still go out. Stat 356 picks the look of the fireball and
 * the freezing pulse, and stat 216 sizes the fireball's and the arctic breath's bursts. The
 * projectile pointer can be null in these hooks, so code that draws from the projectile tests it
 * first.
 */
#include "skills/spell_projectiles.h"

#include <algorithm>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/particles/particle_effect.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"
#include "tile_map/tile_map.h"

namespace Skills
{
    namespace
    {
        constexpr const wchar_t* kFrozenLanceHit = L"Metadata/Particles/frozen_lance/hit_sides.pet";
        constexpr const wchar_t* kShadowHit = L"Metadata/Particles/ninjashotgun/hit.pet";
        constexpr const wchar_t* kShadowImpactSound = L"Audio/Sound Effects/Skills/Ninja_Shotgun/Impact_$(#).oggSG";
        constexpr const wchar_t* kArcticBreathSound = L"Audio/Sound Effects/Skills/Arctic_Breath/Start_$(#).oggSG";

        // Within 2^24 either way a float holds every integer exactly, so the casts in the burst
        // scales lose nothing even for extreme stats.
        std::int64_t BoundedSize(std::int64_t value) { return std::clamp<std::int64_t>(value, -(1 << 24), 1 << 24); }
    }

    void ShowCasterHitParticles(Actions::ProjectileAction& action, Game::GameObject& hit, const wchar_t* particlePath)
    {
        // The point comes from the caster, not from the projectile or the hit object, so the
        // shards sit on the bone nearest the caster's position.
        ShowVisual(action, [&] {
            const Game::Components::Positioned& caster = action.GetOwnerObject().GetPositioned();
            const Utility::FloatPoint at = caster.GetWorldPoint();
            AttachParticlesToNearestBone(hit, Animation::GetParticleEffect(particlePath), at.x, at.y, caster.GetHeight() - 150.0f);
        });
    }

    float Fireball::GetBurstScale() const
    {
        // The sum is widened to 64 bits before it is multiplied, so a large stat cannot overflow.
        // The integer division makes the scale move in eighths: stat 30 gives 8 x 130 / 100 = 10,
        // a scale of 1.25.
        const std::int64_t size = BoundedSize(kBurstBase * (static_cast<std::int64_t>(Actions::StatOf(GetStatSource(), 216)) + 100) / 100);
        return static_cast<float>(size) / static_cast<float>(kBurstBase);
    }

    void Fireball::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        // The base handles the hit first; the projectile is tested only afterwards, because the
        // burst needs what is left of it.
        FireballAction::OnProjectileHit(hit, continues);
        if (projectile == nullptr || Actions::StatOf(GetStatSource(), 356) != 2)
            return;
        ShowVisual(*this, [&] {
            const Game::Components::Positioned& flying = projectile->GetPositioned();
            EffectSettings settings;
            settings.scale = GetBurstScale();
            const float height = flying.GetHeight();
            // The second value is the same height in terrain units, where one unit is 7.8125 world
            // units with the sign turned: -100 gives 12.8, truncated to 12.
            settings.height = std::pair{height, Actions::TruncateToInt(height * -0.128f)};
            // The burst takes the hit object's cell, or the projectile's own when nothing was hit;
            // its height is the projectile's in both cases.
            SpawnEffectObject(GetOwnerObject(), 116, (hit != nullptr ? *hit : *projectile).GetPositioned().GetCell(), settings);
        });
    }

    void Spark::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        // A spark that flies on, or ends without hitting an object, shows no flash but still
        // releases its results below.
        if (hit != nullptr && !continues)
            ShowVisual(*this, [&] {
                EffectSettings settings;
                settings.scale = 1.5f;
                SpawnEffectObject(GetOwnerObject(), 138, hit->GetPositioned().GetCell(), settings);
            });
        ReleaseUseResults(*this);
    }

    void IceSpear::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        if (hit != nullptr && continues)
            ShowCasterHitParticles(*this, *hit, kFrozenLanceHit);
        ReleaseUseResults(*this);
    }

    void FreezingPulse::OnProjectileHit(Game::GameObject* hit, bool /*continues*/)
    {
        // Unlike the ice spear, the pulse ignores whether it continues, so the object it stops at
        // gets shards too.
        if (hit != nullptr)
            ShowCasterHitParticles(*this, *hit, kFrozenLanceHit);
        ReleaseUseResults(*this);
    }

    void FreezingPulse::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        PiercingSprayAction::MoveProjectile(targetCell, heightLevel, speed, mode);
        if (projectile == nullptr || Actions::StatOf(GetStatSource(), 356) != 1)
            return;
        ShowVisual(*this, [this] {
            Animation::AnimatedObject* shown = AnimatedObjectOf(*projectile);
            auto* attached = shown != nullptr ? shown->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
            // A projectile without this component simply goes without the glow; nothing is logged.
            if (attached == nullptr)
                return;
            attached->Attach(Animation::CreateAttachment(Animation::GetMiscAnimatedObjectType(120)), -1, nullptr, false, false);
        });
    }

    float ArcticBreath::GetBurstScale() const
    {
        // Fourteen is the neutral size: stat 0 gives 1400 / 100 = 14, a scale of 1. Stat 30 gives
        // 1820 / 100 = 18, about 1.29.
        const std::int64_t size = BoundedSize((static_cast<std::int64_t>(Actions::StatOf(GetStatSource(), 216)) * 7 + 700) * 2 / 100);
        return static_cast<float>(size) * 0.071428575f;
    }

    void ArcticBreath::Launch(const Animation::AnimationEvent& event)
    {
        ArcticBreathAction::Launch(event);
        // The sound plays on the caster's animated object, not on the projectile.
        ShowVisual(*this, [this] { PlaySound(AnimatedObjectOf(GetOwnerObject()), kArcticBreathSound); });
    }

    void ArcticBreath::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        // The burst is placed before the base handles the hit, so it does not depend on what the
        // base leaves of the projectile.
        if (!continues && projectile != nullptr)
            ShowVisual(*this, [this] {
                EffectSettings settings;
                settings.scale = GetBurstScale();
                SpawnEffectObject(GetOwnerObject(), 109, projectile->GetPositioned().GetCell(), settings);
            });
        ArcticBreathAction::OnProjectileHit(hit, continues);
    }

    void ShadowProjectiles::OnProjectileHit(Game::GameObject* hit, bool /*continues*/)
    {
        // The projectile's own "contact" already released this use and ended what it shows.
        if (!resultsPending)
            return;
        ReleaseUseResults(*this);
        if (hit != nullptr)
        {
            // Particles and sound run as separate visuals, so a failure of the first does not
            // silence the second.
            ShowCasterHitParticles(*this, *hit, kShadowHit);
            ShowVisual(*this, [&] { PlaySound(AnimatedObjectOf(*hit), kShadowImpactSound); });
        }
        else if (projectile != nullptr)
            ShowVisual(*this, [this] {
                const Game::Components::Positioned& flying = projectile->GetPositioned();
                const Utility::Point cell = flying.GetCell();
                // A projectile without an explicit height level takes the terrain height of its
                // cell.
                const std::int32_t level = flying.GetHeightLevel() != Game::NoHeightLevel ? flying.GetHeightLevel()
                                                                                          : GetOwnerObject().GetWorld().GetTileMap().GetSubTileHeight(cell);
                EffectSettings settings;
                // Both halves describe one height: level 10 gives -78.125 world units.
                settings.height = std::pair{-(static_cast<float>(level) * 7.8125f), level};
                SpawnEffectObject(GetOwnerObject(), 95, cell, settings);
            });
        if (projectile != nullptr)
            ShowVisual(*this, [this] {
                // The projectile's animation finishes on its next update.
                Animation::Components::AnimationController* controller = GetProjectileController();
                // The time is set just short of the end, 1.499 for an animation of 1.5, so the
                // next update still has an end to cross.
                if (controller != nullptr && controller->GetCurrentAnimation() >= 0)
                    controller->SetCurrentTime(controller->GetCurrentAnimationLength() - 0.001f);
            });
    }
}
