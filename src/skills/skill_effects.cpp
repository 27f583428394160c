/*
 * Builds, places and removes the effect objects that skills show, and attaches sounds and
 * particles to objects already in the world. SpawnEffectObject is the centre: it constructs the
 * object, applies the settings that are present and puts it on its cell, with CellCentreOf and
 * WrapRotation supplying values. Absent components are skipped quietly, whereas an exception
 * during a spawn passes on to the caller. The other functions convert between cells, world points
 * and angles or fetch named resources.
 */
#include "skills/skill_effects.h"

#include <cmath>
#include <limits>

#include "actions/action.h"
#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/particle_effects.h"
#include "animation/effects/sound_events.h"
#include "animation/mesh/skeleton_pose.h"
#include "game/client/render.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "skills/effect_object_type.h"
#include "tile_map/tile_map.h"

namespace Skills
{
    Utility::FloatPoint CellCentreOf(Utility::Point cell)
    {
        return {(static_cast<float>(cell.x) + 0.5f) * kWorldUnitsPerCell, (static_cast<float>(cell.y) + 0.5f) * kWorldUnitsPerCell};
    }

    Utility::Point CellOf(Utility::FloatPoint world)
    {
        // Clamped first: a position far outside any area must not overflow the conversion.
        const auto toCell = [](float v) {
            const float c = v * 0.092f;
            // Written as a negation so that a NaN, which fails the comparison, also ends here and
            // gives the minimum. The bound is the float next inside the 32-bit range, since
            // 2147483647 itself has no exact float.
            if (!(c > -2147483520.0f))
                return std::numeric_limits<std::int32_t>::min();
            if (!(c < 2147483520.0f))
                return std::numeric_limits<std::int32_t>::max();
            // Truncates towards zero: world 100 is 9.2 and gives cell 9, while -5 is -0.46 and
            // gives cell 0.
            return static_cast<std::int32_t>(c);
        };
        return {toCell(world.x), toCell(world.y)};
    }

    float WrapRotation(float radians)
    {
        // Infinity minus a turn is still infinity, so the loop below would not end; a NaN would
        // pass straight through it into the rotation.
        if (!std::isfinite(radians))
            return 0.0f;
        // Only the upper side is wrapped: 7.0 becomes about 0.717, while a negative angle comes
        // back unchanged.
        while (radians >= Game::TwoPi)
            radians -= Game::TwoPi;
        return radians;
    }

    float FacingAlong(Utility::FloatPoint a, Utility::FloatPoint b)
    {
        // atan2 yields -pi to pi, so the difference lies between pi and 3 pi and needs at most one
        // turn taken off. For a = (1, 0) and b = (0, 0) it is 2 pi - pi / 2 = 3 pi / 2; equal
        // points give 2 pi, which wraps to 0.
        return WrapRotation(Game::TwoPi - std::atan2(a.x - b.x, a.y - b.y));
    }

    Game::Components::Render* RenderOf(const Game::GameObject& object)
    {
        return dynamic_cast<Game::Components::Render*>(object.FindComponent(Game::ComponentKind::Render));
    }

    // Returns null when the world constructs no object, so callers must check before using the
    // result. The pointer does not pass ownership: the object belongs to the world and is removed
    // through DestroyEffectObject. A setting left empty keeps whatever the new object came with.
    Game::GameObject* SpawnEffectObject(Game::GameObject& owner, int miscAnimated, Utility::Point cell, const EffectSettings& settings)
    {
        Game::World& world = owner.GetWorld();
        Game::GameObject* effect = world.ConstructGameObject(world.GetObjectTypeOnce(Game::kEffectObjectTypePath));
        if (effect == nullptr)
            return nullptr;
        try
        {
            if (auto* animated = effect->GetAnimated())
            {
                // Has to come before the animation is started, because the controller is looked up
                // on the animated object set here.
                animated->SetAnimatedObject(world.GetMiscAnimatedType(miscAnimated), false);
                if (settings.animation != nullptr)
                    if (Animation::AnimatedObject* object = animated->GetAnimatedObject())
                        if (auto* controller = object->GetComponent<Animation::Components::AnimationController>())
                            controller->PlayAnimationByName(settings.animation, settings.speed);
            }
            Game::Components::Positioned& positioned = effect->GetPositioned();
            if (settings.scale)
                positioned.scale = *settings.scale;
            if (settings.rotation)
                positioned.SetRotation(WrapRotation(*settings.rotation));
            if (settings.height)
                positioned.SetExplicitHeight(settings.height->first, settings.height->second);
            if (settings.renderX || settings.renderY)
                if (auto* render = RenderOf(*effect))
                {
                    if (settings.renderX)
                        render->xScale = *settings.renderX;
                    if (settings.renderY)
                        render->yScale = *settings.renderY;
                }
            // settings.world replaces only the exact point; the cell passed stays the same.
            // Without it the effect stands at the cell's centre.
            positioned.PlaceAt(0, cell, settings.world ? *settings.world : CellCentreOf(cell));
        }
        catch (...)
        {
            // A half-built effect would stay in the world with no animation to end it.
            DestroyEffectObject(*effect);
            throw;
        }
        return effect;
    }

    void PlaceEffectObject(Game::GameObject& effect, Utility::Point cell) { effect.GetPositioned().PlaceAt(0, cell, CellCentreOf(cell)); }

    void DestroyEffectObject(Game::GameObject& effect)
    {
        // An object already on its way out must not be deleted a second time.
        if (effect.IsBeingDestroyed())
            return;
        // Deleted rather than destroyed: an effect is this client's whatever its id (a serialised
        // type's objects take random ids), and one destroyed inside the registry's walk with such an
        // id would wait for a removal record that no server sends.
        effect.GetWorld().GetRegistry().Delete(effect);
    }

    void ReleaseUseResults(Actions::Action& action) { action.ReleaseEvents(); }

    void PlaySound(Animation::AnimatedObject* object, const ::Resource::Handle<Audio::SoundGroup>& group, std::int32_t priority)
    {
        auto* sounds = object != nullptr ? object->GetComponent<Animation::Components::SoundEvents>() : nullptr;
        if (sounds != nullptr)
            sounds->PlaySoundGroup(group, priority);
    }

    void PlaySound(Animation::AnimatedObject* object, const std::wstring& groupPath, std::int32_t priority)
    {
        // Checked before the group is fetched, so an object that cannot sound causes no lookup by
        // path.
        if (object == nullptr || object->GetComponent<Animation::Components::SoundEvents>() == nullptr)
            return;
        ::Resource::Handle<Audio::SoundGroup> group;
        Audio::GetSoundGroup(group, groupPath);
        PlaySound(object, group, priority);
    }

    Animation::AnimatedObject* AnimatedObjectOf(const Game::GameObject& object)
    {
        auto* animated = object.GetAnimated();
        return animated != nullptr ? animated->GetAnimatedObject() : nullptr;
    }

    // Needs the particle, controller and render components and a skeleton on the target; lacking
    // one of them, or given a negative bone index, it returns without creating anything. The point
    // is a world position, and the same value picks the bone and goes to the new instance.
    void AttachParticlesToNearestBone(Game::GameObject& target, const Animation::ParticleEffectHandle& effect, float x, float y, float z)
    {
        auto* animated = target.GetAnimated();
        Animation::AnimatedObject* object = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
        if (object == nullptr)
            return;
        auto* particles = object->GetComponent<Animation::Components::ParticleEffects>();
        auto* controller = object->GetComponent<Animation::Components::ClientAnimationController>();
        auto* render = object->GetComponent<Animation::Components::AnimatedRender>();
        if (particles == nullptr || controller == nullptr || render == nullptr || !controller->GetType().GetSkeleton())
            return;
        const Renderer::Vector3 point{x, y, z};
        const int bone = Animation::WorldToLocal(controller->GetPose(), render->GetTransform(), point);
        if (bone < 0)
            return;
        particles->CreateEffectInstance(bone, effect, point);
    }

    void AttachParticlesToNearestBone(Game::GameObject& target, const Animation::ParticleEffectHandle& effect, const Game::GameObject& projectile)
    {
        const Game::Components::Positioned& at = projectile.GetPositioned();
        const Utility::FloatPoint world = at.GetWorldPoint();
        AttachParticlesToNearestBone(target, effect, world.x, world.y, at.GetHeight() - 150.0f);
    }

    Animation::EffectPackHandle GetLightningBladeEffectPack(::Resource::Manager& manager)
    {
        return Animation::GetEffectPack(L"Metadata/Effects/StatusAilments/spells/lightning_blade/lightning_blade.epk", manager);
    }

    ::Resource::Handle<Audio::SoundGroup> GetRainOfArrowsSound(::Resource::Manager& manager)
    {
        ::Resource::Handle<Audio::SoundGroup> group;
        Audio::GetSoundGroup(group, L"Audio/Sound Effects/Skills/Rain_Of_Arrows/RainOfArrows$(#).oggSG", manager);
        return group;
    }

    Animation::ParticleEffectHandle GetShieldChargePushParticles(::Resource::Manager& manager)
    {
        return Animation::GetParticleEffect(L"Metadata/Particles/shield_charge/push_sides.pet", manager);
    }

    ::Resource::Handle<Audio::SoundGroup> GetShieldChargePushSound(::Resource::Manager& manager)
    {
        ::Resource::Handle<Audio::SoundGroup> group;
        Audio::GetSoundGroup(group, L"Audio/Sound Effects/Skills/Shield_Charge/Push_$(#).oggSG", manager);
        return group;
    }

    // The result is 15 at stat 0, 22 at stat 50 (2250 / 100, truncated) and 0 at -100. The largest
    // stat gives about 322 million, so the cast back to 32 bits loses nothing.
    std::int32_t AreaRadius15(const Stats::StatLookup* stats)
    {
        // 64-bit: a server's stat may be anywhere in the 32-bit range.
        return static_cast<std::int32_t>((static_cast<std::int64_t>(Actions::StatOf(stats, 216)) * 15 + 1500) / 100);
    }

    // Only logs: it does not rethrow, so the caller carries on once it returns.
    void ReportSkippedVisual(const Actions::Action& action, const std::exception& e)
    {
        LOG_WARN(L"Skill visual of action " << action.actionKey << L" skipped: " << e.what());
    }
}
