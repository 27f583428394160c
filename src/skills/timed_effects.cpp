/*
 * Shows effects in step with actions that run over time. The two impact rains let the base update
 * run first, then walk its schedule with their own cursor and spawn an effect for each entry that
 * has come due. The fire storm's results are released separately, in its impact hook. The frost
 * wall instead dresses a segment right after the base has activated it.
 */
#include "skills/timed_effects.h"

#include <random>

#include <stdexcept>

#include "actions/action.h"
#include "animation/animated_object.h"
#include "animation/effects/effect_pack.h"
#include "game/game_object.h"
#include "skills/random_between.h"
#include "skills/skill_effects.h"
#include "utility/random.h"

namespace Skills
{
    void FireStorm::Update(float seconds)
    {
        ImpactRainAction::Update(seconds);
        if (removeRequested || finished)
            return;
        const int look = Actions::StatOf(GetStatSource(), 356);
        // One long frame can cover several impacts: with times 0.1, 0.3 and 0.9 and 0.5 elapsed,
        // two are handled and the cursor stops at 2. The loop ends at the first entry not yet due,
        // so the schedule must be in time order.
        while (effectCursor < schedule.size() && elapsed >= schedule[effectCursor].time)
        {
            // The cursor moves before anything is shown, so a failed effect is not tried again,
            // and look 2 still uses up its entries.
            const Actions::Impact& impact = schedule[effectCursor++];
            if (look == 2)
                continue;
            ShowVisual(*this, [&] { SpawnEffectObject(GetOwnerObject(), look == 1 ? 134 : 58, {impact.x, impact.y}); });
        }
    }

    void FireStorm::OnImpact(Utility::Point point)
    {
        if (Actions::StatOf(GetStatSource(), 356) == 2)
            ShowVisual(*this, [&] { SpawnEffectObject(GetOwnerObject(), 137, point); });
        // Stands outside the look test, so every impact releases results, with or without an
        // effect.
        ReleaseUseResults();
    }

    int QuorlBossRocks::RockModel(std::uint8_t useCounter, std::uint16_t sequence)
    {
        // The same counter and sequence give the same seed, and so the same rock; only their sum
        // matters, so 3 + 500 and 4 + 499 agree.
        std::mt19937 generator(static_cast<std::uint32_t>(useCounter) + sequence);
        (void)Utility::RandomBetween(0, 0, generator);
        const std::int32_t b = Utility::RandomBetween(0, 1, generator);
        const std::int32_t c = Utility::RandomBetween(0, 2, generator);
        const std::int32_t d = Utility::RandomBetween(0, 3, generator);
        // The tests run from d down to b: d = 1, c = 2, b = 0 gives 101. With even draws each row
        // has one chance in four: 1/4, 3/4 x 1/3, 3/4 x 2/3 x 1/2, and the rest.
        return d == 0 ? 103 : c == 0 ? 102 : b == 0 ? 101 : 100;
    }

    void QuorlBossRocks::Update(float seconds)
    {
        ImpactRainAction::Update(seconds);
        if (removeRequested || finished)
            return;
        while (effectCursor < schedule.size() && elapsed >= schedule[effectCursor].time)
        {
            const Actions::Impact& impact = schedule[effectCursor++];
            ShowVisual(*this, [&] {
                EffectSettings settings;
                settings.scale = 1.0f;
                // The turn is drawn separately for each rock and not from the seeded generator, so
                // rocks of one model lie at different angles. A draw of 256 is a quarter turn.
                settings.rotation = static_cast<float>(Utility::RandomBelow(1024)) * 6.2831855f / 1024.0f;
                SpawnEffectObject(GetOwnerObject(), RockModel(eventCounter, sequence), {impact.x, impact.y}, settings);
            });
        }
    }

    void FrostWall::ActivateSegment(Utility::Point position, float segmentLifetime, Utility::Point segmentPush, Utility::Point segmentStep, float segmentDelay,
                                    std::uint32_t segmentCount)
    {
        FrostWallAction::ActivateSegment(position, segmentLifetime, segmentPush, segmentStep, segmentDelay, segmentCount);
        Game::GameObject* segment = GetSegment();
        if (segment == nullptr)
            return;
        ShowVisual(*this, [&] {
            Animation::AnimatedObject* shown = AnimatedObjectOf(*segment);
            auto* packs = shown != nullptr ? shown->GetComponent<Animation::Components::EffectPack>() : nullptr;
            // ShowVisual catches this and logs it; the segment stays active without its ice.
            if (packs == nullptr)
                throw std::runtime_error("the frost wall segment has no EffectPack component");
            // The pack goes with the segment's animated object: nothing to take off later.
            packs->AddEffectPack(Animation::GetEffectPack(kEffectPack));
        });
    }
}
