/*
 * Implements the simple behaviours of an actor: idling, emerging, moving, being thrown, reviving,
 * arming and interacting. Start usually picks and plays an animation, and the action then ends
 * through an animation event, through Update or at once. Behaviours that must break off a running
 * animation stop the controller before playing their own. Positions are handled in 64 bits or in
 * doubles, because they come from the server and may be extreme.
 */
#include "actions/behaviours.h"
#include "actions/skill_action.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "actions/action_helpers.h"
#include "actions/area_actions.h"
#include "utility/hash_name.h"
#include "animation/components/animation_controller.h"
#include "game/components/chest.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "object_model/object_type.h"
#include "tile_map/tile_map.h"
#include "utility/random.h"

namespace Actions
{
    void PlayRandomVariant(ActionOwner& actor, int type)
    {
        const int variant = static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(actor.GetVariantCount(type))));
        actor.ClearHoldTime();
        actor.PlayAnimation(type, 1.0f, variant);
    }

    void ResetAnimationController(ActionOwner& actor)
    {
        if (Animation::Components::AnimationController* controller = actor.GetAnimationController())
            controller->Stop();
    }

    // Turns the owner towards the nearest hostile object within 60 sub-tiles, if there is one, and
    // then plays a random variant of animation 47.
    void DoNothingAction::Start()
    {
        Game::GameObject& self = GetOwnerObject();
        const Utility::Point at = self.GetPositioned().GetCell();
        const auto team = static_cast<std::uint8_t>(self.team & 0x7F);
        // The position comes from the server: bounds and distances are formed in 64 bits (the tile
        // map clamps the rectangle to the area).
        const auto bound = [](std::int64_t value) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -1, 1 << 24)); };
        const std::int64_t ax = at.x, ay = at.y;
        // Converts the square around the owner to tiles of 23 sub-tiles. For x = 100 the bounds
        // are 40 / 23 = 1 and 160 / 23 + 1 = 7.
        const Utility::Rect tiles{bound((ax - 60) / 23), bound((ay - 60) / 23), bound((ax + 60) / 23 + 1), bound((ay + 60) / 23 + 1)};
        const Game::GameObject* nearest = nullptr;
        std::int64_t nearestDistance = 0;
        self.GetWorld().GetTileMap().ForEachCellInRect(tiles, [&](const Game::Components::Positioned* positioned) {
            const Utility::Point cell = positioned->GetCell();
            const std::int64_t dx = cell.x - ax, dy = cell.y - ay;
            const std::int64_t distance = dx * dx + dy * dy;
            // Larger objects are noticed from further away: a GetSizeMinusOne of 2 extends the
            // reach to 62, compared as 3844 with the squared distance.
            const std::int64_t reach = 60 + positioned->GetSizeMinusOne();
            if (reach * reach < distance || &positioned->GetObject() == &self)
                return;
            if (!IsHostileTarget(positioned->GetObject(), team))
                return;
            // The first found among equals stays.
            if (nearest == nullptr || distance < nearestDistance)
            {
                nearest = &positioned->GetObject();
                nearestDistance = distance;
            }
        });
        if (nearest != nullptr)
        {
            float rotation = Game::RotationTowards(at, nearest->GetPositioned().GetCell());
            // Brings the angle below a full turn before it is stored.
            while (rotation >= kTwoPi)
                rotation -= kTwoPi;
            self.GetPositioned().SetRotation(rotation);
        }
        PlayRandomVariant(GetActor(), 47);
    }

    void DoNothingAction::Update(float /*seconds*/)
    {
        // The first Update only sets the flag and the second ends the action, so idling survives
        // the Update that may directly follow Start.
        if (!updatedOnce)
        {
            updatedOnce = true;
            return;
        }
        GetActor().EndAction();
    }

    void EmergeAction::Start()
    {
        ResetAnimationController(GetActor());
        PlayRandomVariant(GetActor(), animationType);
    }

    bool MoveAction::CanPerform()
    {
        const Utility::Point at = GetOwnerCell(*owner);
        // Positions come from the server: the differences are formed in 64 bits and the squares
        // compared without overflow.
        const std::uint64_t dx = static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(at.x) - targetPosition.x));
        const std::uint64_t dy = static_cast<std::uint64_t>(std::llabs(static_cast<std::int64_t>(at.y) - targetPosition.y));
        // A move needs a distance of at least 3. The squares are formed only when both differences
        // are below 3, so they cannot overflow; (2, 2) gives 8 and is refused, while (3, 0)
        // passes.
        return dx >= 3 || dy >= 3 || dx * dx + dy * dy >= 9;
    }

    // Sets the flight speed so that the owner reaches the target point just as the animation hits
    // the ground.
    void BeThrownAction::Start()
    {
        ActionOwner& actor = GetActor();
        ResetAnimationController(actor);
        actor.PlayAnimationOfType(12, 0.875f, 0);
        Animation::Components::AnimationController* controller = actor.GetAnimationController();
        const Animation::AnimationEntry* animation =
            controller != nullptr && controller->GetCurrentAnimation() >= 0
                ? &controller->GetType().GetMetadata()->GetAnimation(static_cast<std::size_t>(controller->GetCurrentAnimation()))
                : nullptr;
        const Animation::MetadataEvent* hit = nullptr;
        if (animation != nullptr)
            for (const Animation::MetadataEvent& event : animation->events)
                if (event.id == kHitGround)
                {
                    hit = &event;
                    break;
                }
        // Also reached when there is no controller or no current animation, because the landing
        // time cannot be found without the event.
        if (hit == nullptr)
            throw std::runtime_error("No hit event in thrown");
        // Scales the event's time to a playback of 0.875 s. In an animation of 1750 ms with the
        // hit at 1.0, landing comes after 1.0 x 0.875 / 1.75 = 0.5 s, so a distance of 20 needs a
        // speed of 40.
        const float landing = hit->time * 0.875f / (static_cast<float>(animation->lengthMs) * 0.001f);
        Game::Components::Positioned& positioned = GetOwnerObject().GetPositioned();
        const Utility::Point at = positioned.GetCell();
        // Already there: nothing to move, but the animation goes on and its event still ends the
        // action.
        if (at == targetPosition)
            return;
        const double dx = static_cast<double>(targetPosition.x) - at.x, dy = static_cast<double>(targetPosition.y) - at.y;
        const auto distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        positioned.MoveTo(targetPosition, distance / landing, 1, Game::NeverBlockFilter());
    }

    void BeThrownAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        // The action ends on landing, without waiting for the rest of the animation.
        if (Animation::EventId(event) == kHitGround)
            GetActor().EndAction();
    }

    void ReviveAction::Start()
    {
        ActionOwner& actor = GetActor();
        ResetAnimationController(actor);
        // Gets up the way it fell.
        actor.ClearHoldTime();
        actor.PlayAnimation(51, 1.0f, actor.GetDeathVariant());
    }

    void ArmAction::Start()
    {
        // Hashed once and kept. Owners of another type play nothing when armed.
        static const std::uint32_t remoteMine = Game::HashTypePath(L"Metadata/MiscellaneousObjects/RemoteMine");
        if (Game::HashTypePath(GetOwnerObject().GetTypePath()) == remoteMine)
            PlayRandomVariant(GetActor(), 30);
    }

    bool InteractionAction::CanPerform()
    {
        if (!Action::CanPerform() || GetTarget() == nullptr)
            return false;
        const auto* chest = GetTarget()->GetChest();
        // Targets that are not chests pass; a chest passes only while it is closed.
        return chest == nullptr || !chest->IsOpened();
    }

    std::int32_t InteractionAction::GetRange() { return GetTarget() != nullptr ? GetObjectSize(*GetTarget()) : 0; }

    void InteractionAction::Start()
    {
        FaceTarget();
        // A stompable chest is stomped open: the contact comes with the animation's event and the
        // action ends when it completes.
        const auto* chest = GetTarget() != nullptr ? GetTarget()->GetChest() : nullptr;
        // Only this path leaves the action running, so that HandleAnimationEvent can deliver the
        // contact later. Other targets get the contact at once, and it has to come before
        // EndAction.
        if (chest != nullptr && chest->GetType().stompable)
        {
            PlayRandomVariant(GetActor(), 6);
            return;
        }
        OnInteractionContact();
        GetActor().EndAction();
    }

    void InteractionAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            OnInteractionContact();
    }
}
