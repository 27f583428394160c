/*
 * Plays a sound when the skill launches and spawns a burst effect, sized by a stat, where its
 * projectile stops.
 */
#include "skills/arctic_breath.h"

#include "actions/action.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    float ArcticBreath::BurstScale(const Stats::StatLookup* stats)
    {
        // 64-bit: a server's stat may be anywhere in the 32-bit range.
        const std::int64_t size = (static_cast<std::int64_t>(Actions::StatOf(stats, 216)) * 7 + 700) * 2 / 100;
        // The whole-number division has already dropped the fraction: stat 0 gives 14 and scale 1,
        // stat 10 gives 15 (from 15.4) and about 1.07, stat 100 gives 28 and 2.
        return static_cast<float>(size) * 0.071428575f;
    }

    void ArcticBreath::Launch(const Animation::AnimationEvent& event)
    {
        ArcticBreathAction::Launch(event);
        ShowVisual(*this, [&] { PlaySound(AnimatedObjectOf(GetOwnerObject()), L"Audio/Sound Effects/Skills/Arctic_Breath/Start_$(#).oggSG"); });
    }

    void ArcticBreath::OnProjectileHit(Game::GameObject* /*hit*/, bool continues)
    {
        if (!continues && projectile != nullptr)
            ShowVisual(*this, [&] {
                EffectSettings settings;
                settings.scale = BurstScale(GetStatSource());
                SpawnEffectObject(GetOwnerObject(), 109, projectile->GetPositioned().GetCell(), settings);
            });
        // Reached on every hit, including one the projectile continues from, which shows no burst.
        ReleaseEvents();
    }
}
