/*
 * Turns one swing contact into a delayed volley. The swinging action clones itself and hands the
 * clone to the actor; the clone's Update then runs its delay down, draws the arrows and applies
 * the hits. The radius and the arrow count feed only the drawing here, so the cut at kMostArrows
 * does not stop ApplyVolleyHits from running.
 */
#include "skills/rain_of_arrows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "actions/actor_context.h"
#include "animation/animated_object.h"
#include "animation/components/animation_controller.h"
#include "animation/effects/sound_events.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"
#include "utility/log.h"
#include "utility/random.h"

namespace Skills
{
    void RainOfArrows::OnVolleyContact(const Animation::AnimationEvent& /*event*/)
    {
        std::unique_ptr<RainOfArrowsAction> copy = Clone();
        copy->subId = static_cast<std::uint8_t>(subId + 1);
        ++subId;
        copy->registered = 1;
        // Kept because the move empties the unique_ptr; it is valid only while the actor holds the
        // copy.
        RainOfArrowsAction* armed = copy.get();
        GetActor().RegisterAction(std::move(copy));
        armed->ActivateVolley();
        // A timer of 0 means "not armed": a delay that came out 0, infinite or not a number (from
        // extreme speed stats) would leave the copy waiting for ever, so it falls at the next update.
        if (!(armed->delay > 0.0f) || std::isinf(armed->delay))
            armed->delay = std::numeric_limits<float>::min();
    }

    std::int32_t RainOfArrows::GetShowerRadius() const
    {
        // Stat 0 gives 18, stat 50 gives 1350 x 2 / 100 = 27, and -100 gives 0.
        const std::int64_t r = (static_cast<std::int64_t>(Actions::StatOf(GetStatSource(), 216)) * 9 + 900) * 2 / 100;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, -(1 << 20), 1 << 20));
    }

    std::uint32_t RainOfArrows::GetArrowCount() const
    {
        const auto r = static_cast<std::uint64_t>(std::llabs(GetShowerRadius()));
        // Radius 18 gives 26 arrows, 27 gives 58 and 0 gives none. The radius is bounded to 2^20,
        // so the product fits 64 bits, but the quotient can still pass 32 bits and is capped.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(r * r * 26 / 324, std::numeric_limits<std::uint32_t>::max()));
    }

    void RainOfArrows::Update(float seconds)
    {
        if (delay == 0.0f)
            return;
        delay -= seconds;
        if (delay > 0.0f)
            return;
        // Disarmed before the work, so the next Update returns at once and the volley does not
        // land twice.
        delay = 0.0f;
        ShowVisual(*this, [this] { DropArrows(); });
        ApplyVolleyHits();
    }

    void RainOfArrows::DropArrows()
    {
        const std::int32_t r = GetShowerRadius();
        std::uint32_t n = GetArrowCount();
        if (n > kMostArrows)
        {
            LOG_WARN(L"Rain of arrows of " << n << L" arrows cut at " << kMostArrows);
            n = kMostArrows;
        }
        const int row = Actions::StatOf(GetStatSource(), 356) == 1 ? 68 : 55;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            const float start = static_cast<float>(Utility::RandomBelow(1024)) * (1.0f / 1024.0f) * 0.4f;
            // Distances grow in even steps from 0 to just short of r: with r = 18 and n = 26,
            // arrow 13 lies 9 cells out. The angle is random, so the arrows crowd towards the
            // centre. n is at least 1 inside the loop, so the division holds.
            const float d = static_cast<float>(r) / static_cast<float>(n) * static_cast<float>(i);
            const float a = static_cast<float>(Utility::RandomBelow(1024)) * 6.28318f * (1.0f / 1024.0f);
            const Utility::Point cell{targetPosition.x + static_cast<std::int32_t>(std::sin(a) * d),
                                      targetPosition.y + static_cast<std::int32_t>(-std::cos(a) * d)};
            EffectSettings settings;
            settings.animation = "rainofarrows";
            settings.rotation = static_cast<float>(Utility::RandomBelow(1024)) * 6.28318f * (1.0f / 1024.0f);
            Game::GameObject* arrow = SpawnEffectObject(GetOwnerObject(), row, cell, settings);
            Animation::AnimatedObject* shown = arrow != nullptr ? AnimatedObjectOf(*arrow) : nullptr;
            if (auto* controller = shown != nullptr ? shown->GetComponent<Animation::Components::AnimationController>() : nullptr)
                if (controller->GetCurrentAnimation() >= 0)
                    controller->SetCurrentTime(start);
            if (i == 0 && shown != nullptr && shown->GetComponent<Animation::Components::SoundEvents>() != nullptr)
                ShowVisual(*this, [shown] { PlaySound(shown, GetRainOfArrowsSound(), 2); });
        }
    }
}
