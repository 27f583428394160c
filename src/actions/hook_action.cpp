/*
 * Throws a hook along a line and pulls it back. Start plays the hook-out swing, and its release
 * event makes ReleaseHook settle at once what is caught, where the hook ends and how long the way
 * is. Update then only adds up distance until HookArrived, which starts the way back and applies
 * the result to the caught object. The flags hookOut and hookingBack gate these steps, and the end
 * of the hook-in animation consumes the use. A stat listener keeps the hook's speed current.
 */
#include "actions/hook_action.h"
#include "actions/skill_searches.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "actions/grid_line.h"
#include "animation/animation_metadata.h"
#include "animation/components/animation_controller.h"
#include "game/components/actor_services.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"
#include "utility/random.h"

namespace Actions
{
    namespace
    {
        constexpr std::uint16_t kContactRelease = Animation::HashEventName("contact_release");
        constexpr std::uint16_t kContactBackIn = Animation::HashEventName("contact_backin");

        // The alive and deployed steps of the hostile test: no team, NPC or stat 889 step.
        bool IsCatchable(const Game::GameObject& object)
        {
            if (object.IsBeingDestroyed())
                return false;
            if (const auto* life = object.GetLife())
            {
                if (life->GetCurrentLife() <= 0)
                    return false;
            }
            else
            {
                // Without life only a chest qualifies; an opened one still does, unless its type
                // is destroyed by opening.
                const auto* chest = object.GetChest();
                if (chest == nullptr || (chest->IsOpened() && chest->GetType().openingDestroys))
                    return false;
            }
            const auto* stats = object.GetStats();
            return stats == nullptr || (stats->GetLookup().GetStatValue(339) == 0 && stats->GetLookup().GetStatValue(903) == 0);
        }


        // Casting a double outside the int32 range is undefined, so the value is limited first.
        std::int32_t Clamped(double v) { return static_cast<std::int32_t>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); }

        // The time of the first event with the id in the controller's current animation; false without one.
        bool FindEventTime(const Animation::Components::AnimationController& controller, std::uint16_t id, float& time)
        {
            const int animation = controller.GetCurrentAnimation();
            if (animation < 0)
                return false;
            for (const Animation::AnimationEvent* event : controller.GetType().GetEvents(animation))
                if (event != nullptr && Animation::EventId(*event) == id)
                {
                    time = event->time;
                    return true;
                }
            return false;
        }
    }

    HookAction::~HookAction()
    {
        // The stats hold a reference to this listener, which must not outlive the action.
        if (listening)
            if (auto* stats = GetOwnerObject().GetStats())
                stats->RemoveStatListener(*this);
    }

    void HookAction::Start()
    {
        // Guards against registering twice when the action starts again. The controller's speed is
        // the first value; OnStatChanged replaces it later.
        if (!listening)
        {
            if (Animation::Components::AnimationController* controller = GetActor().GetAnimationController())
                speedFactor = controller->GetSpeed();
            if (auto* stats = GetOwnerObject().GetStats())
            {
                stats->AddStatListener(*this);
                listening = true;
            }
        }
        StartSwing(true, GetHookOutAnimationType(), 0.8f);
    }

    bool HookAction::CanPerform()
    {
        return MeleeAction::CanPerform() && GetOwnerObject().GetWorld().GetTileMap().WalkLine(1, 0, GetOwnerCell(*owner), targetPosition);
    }

    void HookAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        const std::uint16_t id = Animation::EventId(event);
        // A release event on the way back is ignored, as it would trace a new line and overwrite
        // the target and length.
        if (id == kContactRelease && !hookingBack)
            ReleaseHook();
        else if (id == kContactBackIn)
        {
            // hookingBack stays set, so that the end of the animation still leads to ConsumeUse.
            hookOut = false;
            OnHookBack();
        }
    }

    void HookAction::ReleaseHook()
    {
        hookOut = true;
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        double offsetX = static_cast<double>(static_cast<std::int64_t>(targetPosition.x) - o.x);
        double offsetY = static_cast<double>(static_cast<std::int64_t>(targetPosition.y) - o.y);
        double d = std::sqrt(offsetX * offsetX + offsetY * offsetY);
        if (d == 0.0)
        {
            // Aimed at its own cell: along the owner's facing, as a point one sub-tile away would be.
            const double rotation = self.GetPositioned().GetRotation();
            offsetX = -std::sin(rotation);
            offsetY = std::cos(rotation);
            d = 1.0;
        }
        // Stretches the aim to a point 70 * d + 10 units away. An offset of (3, 4) has d = 5 and
        // scale 72, giving (216, 288), which is 360 units off.
        const double scale = 70.0 + 10.0 / d;
        const Utility::Point far{Clamped(o.x + offsetX * scale), Clamped(o.y + offsetY * scale)};

        Game::GameObject* caught = nullptr;
        WalkGridLine(o, ManhattanEnd(o, far, 80), [&](Utility::Point p) {
            if (map.GetPathingValue(p, 1) < 3)
                return false;
            // The first object found is kept; after that the walk goes on but searches no more.
            if (caught == nullptr)
                map.ForEachCellInRect(CellsAround(p, 6), [&](Game::Components::Positioned* positioned) {
                    Game::GameObject& object = positioned->GetObject();
                    // The object's edge must be under 3 units from the line's point: with a
                    // size-minus-one of 2, a centre 4 away is caught and one 5 away is not.
                    if (caught == nullptr && &object != &self && Chebyshev(positioned->GetCell(), p) - positioned->GetSizeMinusOne() < 3 &&
                        IsCatchable(object))
                        caught = &object;
                });
            return true;
        });

        // Called on a miss too, with null; HookArrived reads the target back through GetTarget.
        SetTarget(caught);
        if (caught != nullptr)
        {
            targetPosition = caught->GetPositioned().GetCell();
            // The gap between the two edges: centres 40 apart with sizes 3 and 2 leave 35.
            hookLength = static_cast<float>(PointDistance(o, targetPosition) - GetOwnerSize(*owner) - GetObjectSize(*caught));
            OnCatch(*caught);
        }
        else
        {
            // On a miss a second walk, with another pathing layer, finds the last open point. If
            // the first point is closed, the hook ends on the owner's own cell.
            Utility::Point last = o;
            WalkGridLine(o, far, [&](Utility::Point p) {
                if (map.GetPathingValue(p, 0) < 2)
                    return false;
                last = p;
                return true;
            });
            targetPosition = last;
            hookLength = static_cast<float>(PointDistance(o, targetPosition) - GetOwnerSize(*owner) + 10);
        }
        // The count starts at 10 and the length loses 10: a gap of 35 becomes 25, leaving 15 for
        // Update to add. A gap of 10 or less becomes 0 and arrives on the next Update.
        travelled = 10.0f;
        hookLength = std::max(hookLength - 10.0f, 0.0f);
    }

    void HookAction::Update(float seconds)
    {
        if (!hookOut || hookingBack)
            return;
        // At factors of 1 the hook flies 0.092 * 3350 = 308.2 units a second; a larger attack time
        // factor slows it.
        travelled += 0.092f * 3350.0f * speedFactor / GetAttackTimeFactor() * seconds;
        if (travelled >= hookLength)
            HookArrived();
    }

    void HookAction::HookArrived()
    {
        // Comes first because it sets hookingBack, which keeps Update from arriving a second time.
        HookIn();
        if (Game::GameObject* target = GetTarget())
        {
            ApplyPendingResult(static_cast<std::int32_t>(target->GetId()), 0);
            // A caught object without actor services takes the result but no stun.
            if (auto* actor = target->GetActorServices())
                actor->Stun(0.8f, 4);
        }
        ReleaseEvents();
    }

    void HookAction::HookIn()
    {
        hookingBack = true;
        Animation::Components::AnimationController* controller = GetActor().GetAnimationController();
        float q = 1.0f;
        if (controller != nullptr)
        {
            float release = 0.0f;
            // The time must be read before the hook-in animation is played, since the lookup goes
            // by the current animation.
            if (!FindEventTime(*controller, kContactRelease, release))
                throw std::runtime_error("The hook-out animation has no \"contact_release\" event");
            const float length = controller->GetCurrentAnimationLength();
            // The share of the hook-out still unplayed. With release at 0.3, length 1.3 and
            // current time 0.55, q is 0.75, so a back-in event at 0.4 starts the return at 0.3. A
            // short throw thus skips more of the way back.
            q = 1.0f - (controller->GetCurrentTime() - release) / (length - release);
        }
        // The variant is the global generator's draw itself (one draw, as the server makes it).
        const int variants = GetActor().GetVariantCount(54);
        GetActor().PlayVariantOfType(54, 1.0f / GetAttackTimeFactor(),
                                     variants > 0 ? static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(variants))) : 0);
        if (controller != nullptr)
        {
            float backIn = 0.0f;
            if (!FindEventTime(*controller, kContactBackIn, backIn))
                throw std::runtime_error("The hook-in animation has no \"contact_backin\" event");
            SeekAnimation(backIn * q);
        }
    }

    void HookAction::SeekAnimation(float seconds)
    {
        Animation::Components::AnimationController* controller = GetActor().GetAnimationController();
        // A hook-out whose release falls on its very end gives a non-finite time, which is not
        // set.
        if (controller != nullptr && controller->GetCurrentAnimation() >= 0 && std::isfinite(seconds))
            controller->SetCurrentTime(seconds);
    }

    void HookAction::OnAnimationComplete()
    {
        // If the hook-out animation ends before the hook arrives, it is pulled back here without
        // applying a result.
        if (hookingBack)
            ConsumeUse();
        else
            HookIn();
    }

    void HookAction::OnStatChanged(const ::Stats::StatLookup& changed, int stat)
    {
        // A value of 30 gives 0.7 and 100 or more gives 0, where the hook stops advancing;
        // negative values speed it up.
        if (stat == 355)
            speedFactor = 1.0f - static_cast<float>(std::min(changed.GetStatValue(355), 100)) * 0.01f;
    }
}
