#pragma once
// What every client skill class builds its visuals from: the effect spawner, the release of a use's
// results, the effect files the classes name, and the guard that keeps a visual's failure local.
//
// A visual never changes game state: a class runs its action's hook (which applies or releases the
// server's results) and then shows what happened. A visual that cannot be shown (an effect file that
// is missing, an animation the effect lacks, a component the target does not have) is skipped with a
// log line; it never ends the action and never escapes the Actor's update.

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "animation/effects/effect_pack.h"
#include "animation/particles/particle_effect.h"
#include "audio/sound_group.h"
#include "utility/geometry.h"
#include "utility/log.h"

namespace Actions
{
    class Action;
}

namespace Animation
{
    class AnimatedObject;
}

namespace Game
{
    class GameObject;
    namespace Components
    {
        class Render;
    }
}

namespace Stats
{
    class StatLookup;
}

namespace Skills
{
    // 250 / 23 world units make one sub-tile.
    inline constexpr float kWorldUnitsPerCell = 10.869565f;

    // The world position of a cell's centre.
    Utility::FloatPoint CellCentreOf(Utility::Point cell);
    // A world position's cell: x 0.092, truncated.
    Utility::Point CellOf(Utility::FloatPoint world);
    // Radians wrapped into [0, 2 pi) by repeated subtraction of 2 pi (2 pi itself becomes 0).
    float WrapRotation(float radians);
    // Facing along the line from a to b: 2 pi - atan2(ax - bx, ay - by), wrapped.
    float FacingAlong(Utility::FloatPoint a, Utility::FloatPoint b);

    // Optional settings an effect gets between its animation and its placement.
    struct EffectSettings
    {
        // Played on the new animated object's AnimationController when set.
        const char* animation = nullptr;
        float speed = 1.0f;
        std::optional<float> scale;
        // Wrapped into [0, 2 pi).
        std::optional<float> rotation;
        // World units with its terrain-unit twin.
        std::optional<std::pair<float, std::int32_t>> height;
        // The X and Y factors of the effect's Render transform; skipped when its type has no Render.
        std::optional<float> renderX;
        std::optional<float> renderY;
        // Placed here instead of the cell's centre.
        std::optional<Utility::FloatPoint> world;
    };

    // The object's Render component, found through the object's own pointer rather than by name;
    // null when it has none.
    Game::Components::Render* RenderOf(const Game::GameObject& object);

    // Builds an effect object of the MiscAnimated row (1-based) in the owner's world and places it on
    // the cell (mode 0). The world owns it; the pointer is for classes that keep it. Null when the
    // object ended during its own construction. When a step after the construction fails, the
    // object is destroyed again and the failure passes on.
    Game::GameObject* SpawnEffectObject(Game::GameObject& owner, int miscAnimated, Utility::Point cell, const EffectSettings& settings = {});
    // Places an effect on a cell's centre (mode 0); an out-of-area cell leaves it where it was.
    void PlaceEffectObject(Game::GameObject& effect, Utility::Point cell);
    // Deletes a kept effect object (deferred while the registry walks, whatever its id), unless it
    // is already going.
    void DestroyEffectObject(Game::GameObject& effect);

    // Releases the server's results of the action's current use and moves on to the next use.
    void ReleaseUseResults(Actions::Action& action);

    // Plays one sound of the group on the animated object's "SoundEvents"; nothing without one.
    void PlaySound(Animation::AnimatedObject* object, const ::Resource::Handle<Audio::SoundGroup>& group, std::int32_t priority = 1);
    void PlaySound(Animation::AnimatedObject* object, const std::wstring& groupPath, std::int32_t priority = 1);
    // The animated object an effect object shows; null without one.
    Animation::AnimatedObject* AnimatedObjectOf(const Game::GameObject& object);
    // The particle effect on the bone of the target's skeleton nearest to the world point (x, y, z);
    // nothing when the target lacks an animated object, a skeleton with bones or particle effects.
    void AttachParticlesToNearestBone(Game::GameObject& target, const Animation::ParticleEffectHandle& effect, float x, float y, float z);
    // The point at a flying object, 150 below it: its explicit height, else the ground under it.
    void AttachParticlesToNearestBone(Game::GameObject& target, const Animation::ParticleEffectHandle& effect, const Game::GameObject& projectile);

    // Effect files the classes name, each a counted handle from the manager.
    Animation::EffectPackHandle GetLightningBladeEffectPack(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    ::Resource::Handle<Audio::SoundGroup> GetRainOfArrowsSound(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    Animation::ParticleEffectHandle GetShieldChargePushParticles(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    ::Resource::Handle<Audio::SoundGroup> GetShieldChargePushSound(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    // (stat 216 x 15 + 1500) / 100, integer: the area of the suicide explosion, the traps and ColdSnap.
    std::int32_t AreaRadius15(const Stats::StatLookup* stats);

    // Logs a visual that could not be shown.
    void ReportSkippedVisual(const Actions::Action& action, const std::exception& e);

    // Runs one visual of a class's hook; its failure is logged and goes no further.
    template <typename F>
    void ShowVisual(const Actions::Action& action, F&& visual) noexcept
    {
        try
        {
            std::forward<F>(visual)();
        }
        catch (const std::exception& e)
        {
            ReportSkippedVisual(action, e);
        }
        catch (...)
        {
            ReportSkippedVisual(action, std::runtime_error("unknown failure"));
        }
    }
}
