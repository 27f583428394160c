/*
 * Each contact handler here fills an EffectSettings and spawns one effect object, either on the
 * owner's cell or at the action's targetPosition. Where a handler calls its base class, it does so
 * first, so the action's own contact work is done before the visual. The spawning goes through
 * ShowVisual in the two helpers, and stat-dependent sizes come from Scaled or GetAreaRadius.
 */
#include "skills/one_shot_effects.h"

#include <algorithm>

#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        // floor(r x (100 + stat 216) / 100), kept far inside 32 bits whatever the stat.
        std::int64_t Scaled(const Stats::StatLookup* stats, std::int64_t r)
        {
            // The stat is widened before 100 is added, so the sum cannot overflow as it could in
            // 32 bits. With r = 26 and stat 216 = 50 this is 26 x 150 / 100 = 39.
            const std::int64_t scaled = r * (100 + static_cast<std::int64_t>(Actions::StatOf(stats, 216))) / 100;
            return std::clamp<std::int64_t>(scaled, -(std::int64_t{1} << 40), std::int64_t{1} << 40);
        }

        void SpawnAtOwner(Actions::Action& action, int row, EffectSettings settings = {})
        {
            ShowVisual(action, [&] { SpawnEffectObject(action.GetOwnerObject(), row, action.GetOwnerObject().GetPositioned().GetCell(), settings); });
        }

        void SpawnAtTarget(Actions::Action& action, int row, EffectSettings settings = {})
        {
            ShowVisual(action, [&] { SpawnEffectObject(action.GetOwnerObject(), row, action.targetPosition, settings); });
        }
    }

    void IceNova::OnContact(const Animation::AnimationEvent& event)
    {
        IceNovaAction::OnContact(event);
        EffectSettings settings;
        // Only the exact value 1 picks the water look; 0, 2 or anything else falls through to the
        // frost one.
        if (Actions::StatOf(GetStatSource(), 356) == 1)
        {
            settings.animation = "waternova";
            settings.scale = 1.4f;
            SpawnAtOwner(*this, 10, settings);
            return;
        }
        settings.animation = "frostnova";
        SpawnAtOwner(*this, 11, settings);
    }

    void ShockNova::OnContact(const Animation::AnimationEvent& event)
    {
        NovaAction::OnContact(event);
        // The nova's outer radius: 355 x 0.8 world units in cells.
        constexpr std::int64_t kOuterRadius = 26;
        EffectSettings settings;
        settings.animation = "lightning_nove";
        // A ratio to the unscaled radius, so stat 216 = 0 gives 0.8, and 50 gives 0.8 x 39 / 26 =
        // 1.2.
        settings.scale = 0.8f * static_cast<float>(Scaled(GetStatSource(), kOuterRadius)) / static_cast<float>(kOuterRadius);
        SpawnAtOwner(*this, 20, settings);
    }

    void TotemEarthquake::OnContact(const Animation::AnimationEvent& event)
    {
        NovaAction::OnContact(event);
        EffectSettings settings;
        // A radius of 18 gives 1.5 on both axes. This stretches the Render alone and sets no
        // Positioned scale.
        settings.renderX = settings.renderY = static_cast<float>(GetAreaRadius()) / 12.0f;
        SpawnAtOwner(*this, 93, settings);
    }

    float MineFreeze::GetTrapScale() { return static_cast<float>(Scaled(GetStatSource(), radius)) / static_cast<float>(radius); }

    void MineFreeze::OnContact(const Animation::AnimationEvent& event)
    {
        MineFreezeAction::OnContact(event);
        EffectSettings settings;
        settings.animation = "icetrap";
        settings.scale = GetTrapScale();
        SpawnAtTarget(*this, 90, settings);
    }

    void RaiseSpectre::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        // The base handler is not called, so this contact does nothing but show the effect.
        EffectSettings settings;
        settings.animation = "raise";
        SpawnAtTarget(*this, 14, settings);
    }

    void ImmortalCall::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        EffectSettings settings;
        settings.animation = "immortalcall";
        SpawnAtOwner(*this, 59, settings);
    }

    void TrapGroundFire::OnContact(const Animation::AnimationEvent& event)
    {
        BackgroundSkillAction::OnContact(event);
        SpawnAtTarget(*this, 88);
    }
}
