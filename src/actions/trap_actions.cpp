/*
 * The effects of two traps on a caught target: the bear trap scales its duration by a stat and
 * applies the queued server result, while the convert trap answers with a stat of the target or
 * makes it flinch.
 */
#include "actions/trap_actions.h"

#include "game/components/actor_services.h"
#include "game/components/stats.h"
#include "game/game_object.h"

namespace Actions
{
    namespace
    {
        constexpr int kTakeHit = 4;
    }

    float TrapBeartrapAction::GetTrapDuration() const
    {
        // In 64 bits: a stat near the 32-bit limits must not overflow before the division.
        const std::int64_t value = (static_cast<std::int64_t>(StatOf(GetStatSource(), 216)) * 8 + 800) / 100;
        // The division has already dropped any fraction: a stat of 13 gives 904 / 100 = 9.
        return static_cast<float>(value);
    }

    void TrapBeartrapAction::OnTrapHit(Game::GameObject& target)
    {
        ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
        ReleaseEvents();
    }

    void TrapConvertAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        if (Game::GameObject* target = GetTarget(); target != nullptr && !target->IsBeingDestroyed())
            (void)OnTrapHit(*target);
    }

    std::int32_t TrapConvertAction::OnTrapHit(Game::GameObject& target)
    {
        const auto* stats = target.GetStats();
        // A target without stats counts as 0 and so takes the flinch path below.
        const std::int32_t converted = stats != nullptr ? stats->GetLookup().GetStatValue(1223) : 0;
        if (converted != 0)
            return converted;
        if (auto* actor = dynamic_cast<Game::ActorServices*>(target.FindComponent(Game::ComponentKind::Actor)))
            actor->Stun(0.0f, kTakeHit);
        return 0;
    }
}
