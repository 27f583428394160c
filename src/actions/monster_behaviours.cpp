/*
 * Starts and ends short actions around one animation. Start plays it, or ends the action at once
 * when there is nothing to do, and the end of the animation or an interrupting hit finishes it.
 * The stance change takes effect as its animation completes, not as it starts.
 */
#include "actions/monster_behaviours.h"

#include <string>

#include "game/components/player.h"
#include "game/game_object.h"
#include "utility/random.h"

namespace Actions
{
    void PlayRandomVariant(ActionOwner& actor, int type, float speed)
    {
        const int count = actor.GetVariantCount(type);
        // A negative count would become a huge number in the unsigned cast, so it is raised to 0
        // first.
        const auto variant = static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(count > 0 ? count : 0)));
        actor.ClearHoldTime();
        actor.PlayAnimation(type, speed, variant);
    }

    void WashedUpAction::OnAnimationComplete()
    {
        if (auto* player = GetOwnerObject().GetPlayer())
            player->EndWashedUp();
        GetActor().EndAction();
    }

    TownPortalAction::~TownPortalAction()
    {
        // The event holds a pointer to this action, so the subscription must go before the action
        // does; the event has to outlive it.
        if (hitWatch != nullptr)
        {
            hitWatch->Unsubscribe(this, &TownPortalAction::OnHit);
            hitWatch = nullptr;
        }
    }

    void TownPortalAction::Start()
    {
        GetActor().PlayAnimationOfType(16, 2.5f, sequence);
        // A repeated Start keeps the one subscription instead of adding a second.
        if (hitWatch == nullptr)
        {
            hitWatch = GetActor().GetHitAppliedEvent();
            if (hitWatch != nullptr)
                hitWatch->Subscribe(this, &TownPortalAction::OnHit);
        }
    }

    void TownPortalAction::OnHit() { GetActor().EndAction(); }

    void ChangeToStanceAction::Start()
    {
        // A stance the actor type does not name: nothing to change to, so no animation either.
        if (!GetActor().HasStance(std::wstring(stance)))
        {
            GetActor().EndAction();
            return;
        }
        if (GetActor().GetVariantCount(animationType) > 0)
        {
            PlayRandomVariant(GetActor(), animationType, 1.0f);
            return;
        }
        // No animation means no completion to wait for, so the switch happens now.
        SwitchStance();
    }

    void ChangeToStanceAction::SwitchStance()
    {
        GetActor().SetStanceByName(std::wstring(stance));
        GetActor().EndAction();
    }

    bool DetonateMinesAction::CanDetonateMines() const
    {
        if (owner == nullptr || owner->actor == nullptr)
            return false;
        return (owner->actor->GetActorFlags() & 0x2000u) != 0;
    }

    void FrenzyMeleeAction::Start()
    {
        const bool hand = ChooseMainHand();
        // The time is passed on without the attack-speed factor: a stat of 1500 gives 1.5 seconds.
        BeginStrike(hand, hand ? 43 : 44, static_cast<float>(StatOf(GetStatSource(), hand ? 329 : 330)) * 0.001f);
    }
}
