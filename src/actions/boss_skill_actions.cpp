/*
 * Carries out four boss skills, mostly from the contact event of their animations. The sword draw
 * only plays its animation and changes the stance at the end. The explosion and the laser do all
 * their work in one contact call, aiming from the owner's cell at targetPosition and then
 * releasing the results of the use. The travel spans several updates: contact freezes the
 * animation and starts a timer, Update runs it down, and Reappear picks the stance and the place
 * and undoes the freeze.
 */
#include "actions/boss_skill_actions.h"
#include "actions/skill_action.h"

#include <algorithm>
#include <cmath>

#include "actions/action_helpers.h"
#include "actions/grid_line.h"
#include "actions/melee_action.h"
#include "actions/projectile_action.h"
#include "animation/components/animation_controller.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/script/script_commands.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"
#include "utility/random.h"

namespace Actions
{
    namespace
    {
        // A variant at random, the first when the type has none (PlayRandomVariant asks the random
        // draw for one of none).
        void PlayAnyVariant(ActionOwner& actor, int type)
        {
            actor.ClearHoldTime();
            const int variants = actor.GetVariantCount(type);
            actor.PlayAnimation(type, 1.0f, variants > 0 ? static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(variants))) : 0);
        }
    }

    // Zombie boss

    void ZombieBossExtractAction::Start() { PlayAnyVariant(GetActor(), 27); }

    void ZombieBossExtractAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            OnExtractContact();
    }

    void ZombieBossExtractAction::OnAnimationComplete()
    {
        // A type without the stance keeps the one it has.
        GetActor().SetStanceByName(L"WithSword");
        GetActor().EndAction();
    }

    // Explosion

    bool BossExplosionAction::SkillCanPerform()
    {
        // The qualified call runs Action's own check rather than the one BackgroundSkillAction
        // would supply; a nonzero stat 1233 refuses before it is asked.
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        return GetActor().IsInStance(L"stance2");
    }

    void BossExplosionAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        const Utility::Point o = GetOwnerCell(*owner);
        // The subtraction is done in 64 bits, so far apart coordinates can't overflow before the
        // conversion to float.
        const float dx = static_cast<float>(static_cast<std::int64_t>(targetPosition.x) - o.x);
        const float dy = static_cast<float>(static_cast<std::int64_t>(targetPosition.y) - o.y);
        // On the boss's own cell the length would be zero and the division below undefined, so a
        // fixed direction along x is used.
        if (targetPosition == o)
            direction = {100, 0};
        else
        {
            const float length = std::sqrt(dx * dx + dy * dy);
            // A target 30 and 40 units away has length 50 and gives the direction (60, 80); the
            // point below then lies (15, 20) from the boss, since 15.6 and 20.8 are truncated.
            direction = {TruncateToInt(dx * 100.0f / length), TruncateToInt(dy * 100.0f / length)};
        }
        const Utility::Point point{o.x + TruncateToInt(static_cast<float>(direction.x) * 0.26f), o.y + TruncateToInt(static_cast<float>(direction.y) * 0.26f)};
        OnExplosion(point, 19);
        ReleaseUseResults();
        ++explosionCounter;
    }

    // Laser

    Utility::Point BossLaserAction::GetBeamEnd() const { return ManhattanEnd(GetOwnerCell(*owner), targetPosition, 240); }

    void BossLaserAction::BeamHit()
    {
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        const Utility::Point end = GetBeamEnd();
        const std::uint8_t team = TeamOf(self);
        std::vector<std::uint32_t> struck;
        // Both sweeps share the struck list, so the narrow one adds only objects the wide one
        // missed. It can also use cells with a pathing value of 1 to 4, which the wide one
        // refuses.
        for (const std::int32_t width : {5, 1})
            WalkGridLine(o, end, [&](Utility::Point p) {
                if (map.GetPathingValue(p, 1) < width)
                    return false;
                // The square reaches 3 cells past the width so that large objects centred outside
                // the beam are found; the distance test below decides. At width 5, an object 6
                // cells away with a size minus one of 2 counts as 4 and is hit.
                map.ForEachCellInRect(CellsAround(p, width + 3), [&](Game::Components::Positioned* positioned) {
                    if (struck.size() >= kCapacity)
                        return;
                    Game::GameObject& object = positioned->GetObject();
                    if (Chebyshev(positioned->GetCell(), p) - positioned->GetSizeMinusOne() >= width || object.IsBeingDestroyed())
                        return;
                    if (std::find(struck.begin(), struck.end(), object.GetId()) != struck.end())
                        return;
                    // An object that fails here isn't recorded, so a later beam cell with a clear
                    // line to it can still add it.
                    if (PassesHostileTest(object, team, TargetForm::Area) && map.WalkLine(1, 1, positioned->GetCell(), p))
                        struck.push_back(object.GetId());
                });
                return true;
            });
        // Results are applied after both sweeps, when the walk over the map's cells is over.
        for (const std::uint32_t id : struck)
            ApplyPendingResult(static_cast<std::int32_t>(id), 0);
        ReleaseUseResults();
    }

    // Travel

    void BossTravelAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        // The stat is in milliseconds and the timer in seconds: 1500 becomes 1.5.
        vanishTime = static_cast<float>(StatOf(GetStatSource(), 367)) * 0.001f;
        if (Animation::Components::AnimationController* controller = GetActor().GetAnimationController())
        {
            // The speed must be read before it is set to zero, because Reappear restores this
            // value.
            frozenSpeed = controller->GetSpeed();
            frozen = true;
            controller->SetSpeed(0.0f);
        }
        Game::Components::Positioned& positioned = GetOwnerObject().GetPositioned();
        if (positioned.IsBlocking())
            positioned.SetNonBlocking();
    }

    void BossTravelAction::Update(float seconds)
    {
        if (!(vanishTime > 0.0f))
            return;
        vanishTime -= seconds;
        if (vanishTime <= 0.0f)
            Reappear();
    }

    void BossTravelAction::Reappear()
    {
        Game::GameObject& self = GetOwnerObject();
        Game::Components::Positioned& positioned = self.GetPositioned();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        // Only the lowest bit counts, so wrapping in the unsigned sum does no harm: sequence 7 and
        // id 12 give 19, which is odd.
        const bool odd = ((static_cast<std::uint32_t>(sequence) + self.GetId()) & 1u) != 0;
        GetActor().SetStanceByName(odd ? L"stance3" : L"stance2");
        PlayAnyVariant(GetActor(), 30);
        if (!positioned.IsBlocking())
            positioned.SetBlocking();

        const Utility::Point o = positioned.GetCell();
        // If every try below fails, the destination stays the boss's own cell and it isn't moved.
        Utility::Point destination = o;
        if (odd)
        {
            const std::uint8_t team = TeamOf(self);
            for (int attempt = 0; attempt < kTries; ++attempt)
            {
                const auto offsetY = static_cast<std::int32_t>(Utility::RandomBelow(200));
                const auto offsetX = static_cast<std::int32_t>(Utility::RandomBelow(200));
                const Utility::Point candidate{static_cast<std::int32_t>(static_cast<std::int64_t>(o.x) + offsetX),
                                               static_cast<std::int32_t>(static_cast<std::int64_t>(o.y) + offsetY)};
                // The area test comes first, so the blocking test is asked only about cells that
                // passed it.
                if (!InsideArea(map, candidate) || Game::IsPositionBlocked(map, GetOwnerSize(*owner) + 1, false, candidate))
                    continue;
                if (!CollectHostilesInRadius(map, candidate, 60, team, 1).empty())
                    continue;
                destination = candidate;
                break;
            }
        }
        else
            destination = GetTarget() != nullptr ? GetTarget()->GetPositioned().GetCell() : targetPosition;

        // The boss blocks again before it is placed, so its own footprint must not push it off the
        // spot it already holds: a destination on its own cell keeps it there.
        if (destination != positioned.GetCell())
            positioned.PlaceNear(destination);
        // The facing is worked out after the placement, from the cell the boss now holds.
        positioned.SetRotation(Game::ReduceRotation(Game::RotationTowards(positioned.GetCell(), destination)));
        if (frozen)
            if (Animation::Components::AnimationController* controller = GetActor().GetAnimationController())
                controller->SetSpeed(frozenSpeed);
        frozen = false;
        // Clearing the timer keeps Update from calling this again until the next contact.
        vanishTime = 0.0f;
    }
}
