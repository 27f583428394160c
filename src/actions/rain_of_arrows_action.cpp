/*
 * Swings a bow for a skill whose arrows land later in a circle around targetPosition. Each swing
 * picks its aim, and its contact event goes to the client class through OnVolleyContact.
 * ActivateVolley sets the delay and stores in predicted the objects whose attack roll succeeds.
 * ApplyVolleyHits has to run after it, because it reads that list to tell which objects have
 * already been given OnVolleyHit.
 */
#include "actions/rain_of_arrows_action.h"
#include "actions/skill_action.h"

#include <algorithm>
#include <limits>

#include "actions/melee_action.h"
#include "actions/skill_searches.h"
#include "animation/animation_metadata.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"

namespace Actions
{
    namespace
    {
    }

    // With stat 216 at 50 this is (50 x 18 + 1800) / 100 = 27; at 0 it is the base of 18.
    std::int32_t RainOfArrowsAction::GetRadius() const { return ScaledRadius(GetStatSource(), 18); }

    float RainOfArrowsAction::GetAttackTimeFactor()
    {
        // The stat is read as a percentage of speed: 25 gives 1 / 1.25, so the swing takes 0.8 of
        // its base time.
        return 1.0f / (1.0f + static_cast<float>(StatOf(GetStatSource(), hand ? 297 : 298)) * 0.01f);
    }

    void RainOfArrowsAction::BeginVolleySwing(float baseSeconds)
    {
        hand = true;
        // Later uses add the old target's id to hitList before the search that receives the list.
        // When nothing is found the target becomes null but targetPosition stays, so the swing
        // goes to the last cell again.
        if (useCount != remainingUses)
        {
            if (Game::GameObject* previous = GetTarget())
                hitList.push_back(previous->GetId());
            Game::GameObject* next = FindFollowUpTarget(*this, static_cast<std::int64_t>(GetRange()) + GetOwnerSize(*owner) + 3, hitList, targetPosition);
            SetTarget(next);
            if (next != nullptr)
                targetPosition = next->GetPositioned().GetCell();
        }
        FaceTarget();
        GetActor().PlayAnimationOfType(40, baseSeconds * GetAttackTimeFactor(), static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
    }

    void RainOfArrowsAction::SkillHandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            OnVolleyContact(event);
    }

    bool RainOfArrowsAction::SkillCanPerform()
    {
        if (!Action::CanPerform())
            return false;
        Game::GameObject& self = GetOwnerObject();
        if (Game::GameObject* target = GetTarget())
        {
            if (target == &self || (target->HasComponent(Game::ComponentKind::Actor) && TeamOf(*target) == TeamOf(self)))
                return false;
            const auto* life = target->GetLife();
            if (life == nullptr || life->GetCurrentLife() <= 0)
                return false;
            // Without bit 0 of flags a living target is enough. With it, or with no target, the
            // terrain test below decides.
            if ((flags & 1) == 0)
                return true;
        }
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        return map.GetPathingValue(targetPosition, 0) != 0 && map.WalkLine(1, 1, GetOwnerCell(*owner), targetPosition);
    }

    void RainOfArrowsAction::ActivateVolley()
    {
        const Stats::StatLookup* source = GetStatSource();
        // A stat sum of 60 gives 0.8 / 1.6 = 0.5. The sum is made in 64 bits so that two large
        // stats cannot overflow.
        delay = 0.8f / (static_cast<float>(static_cast<std::int64_t>(StatOf(source, 297)) + StatOf(source, 305)) * 0.01f + 1.0f);
        Game::GameObject& self = GetOwnerObject();
        const auto found = CollectHostilesInRadius(self.GetWorld().GetTileMap(), targetPosition, GetRadius(), TeamOf(self), std::numeric_limits<std::size_t>::max());
        predicted.reserve(predicted.size() + found.size());
        for (const FoundObject& candidate : found)
        {
            Game::GameObject* object = self.Resolve(candidate.handle);
            if (object == nullptr || !RollAttackHit(*this, *object, true, false))
                continue;
            OnVolleyHit(*object, false);
            predicted.push_back(candidate.objectId);
        }
    }

    void RainOfArrowsAction::ApplyVolleyHits()
    {
        Game::GameObject& self = GetOwnerObject();
        const auto found = CollectHostilesInRadius(self.GetWorld().GetTileMap(), targetPosition, GetRadius(), TeamOf(self), kCapacity);
        for (const FoundObject& candidate : found)
        {
            // Predicted objects had their OnVolleyHit at release, so only newcomers get it here;
            // the pending result is applied for both.
            if (std::find(predicted.begin(), predicted.end(), candidate.objectId) == predicted.end())
                if (Game::GameObject* object = self.Resolve(candidate.handle))
                    OnVolleyHit(*object, true);
            ApplyPendingResult(static_cast<std::int32_t>(candidate.objectId), 0);
        }
        ReleaseEvents();
        removeRequested = true;
    }
}
