/*
 * Settles a first target when the skill starts, then at contact passes the strike along a chain of
 * registered copies. OnContact makes the first copy; Update on each copy counts down a delay,
 * after which ContinueChain searches around the object just struck and makes the next. The struck
 * ids and the jump count travel on by cloning, so each must be brought up to date on the right
 * side of the clone. A copy ends in two steps: done is set, and the next Update requests removal.
 */
#include "actions/arc_action.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "actions/grid_line.h"
#include "actions/hostile_search.h"
#include "actions/melee_action.h"
#include "game/components/chest.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/log.h"

namespace Actions
{
    Game::GameObject* ArcAction::FindChainTarget(Utility::Point centre, std::int32_t radius, const Game::GameObject* excluded) const
    {
        Game::GameObject& self = GetOwnerObject();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        Game::GameObject* best = nullptr;
        std::tuple<bool, bool, std::uint32_t> bestKey{};
        const std::uint8_t team = TeamOf(self);
        // Only a candidate that would beat the best so far is read (its key at best is an unstruck
        // non-chest's), and only one whose key does beat it makes the dearest tests, the hostile
        // test and the lines (the search's own to the centre, then the caster's sight): which
        // chooses the same target as testing every one.
        const auto mayWin = [&](std::uint32_t squared) { return best == nullptr || std::tuple<bool, bool, std::uint32_t>{false, false, squared} < bestKey; };
        VisitObjectsInRadius(map, centre, radius, mayWin, [&](Game::GameObject& candidate, Utility::Point cell, std::uint32_t squared) {
            if (&candidate == excluded)
                return true;
            // Being struck only lowers the rank, since false sorts before true: an unstruck enemy
            // at squared distance 900 beats a struck one at 4, yet the struck one is still taken
            // when nothing better passes.
            const bool struck = std::find(hitList.begin(), hitList.end(), candidate.GetId()) != hitList.end();
            const std::tuple<bool, bool, std::uint32_t> key{struck, candidate.IsChest(), squared};
            if (best != nullptr && !(key < bestKey))
                return true;
            if (!PassesHostileTest(candidate, team, TargetForm::Area))
                return true;
            const auto* chest = candidate.GetChest();
            if (chest != nullptr && (!chest->GetType().openOnDamage || chest->IsOpened()))
                return true;
            if (!map.WalkLine(1, 1, cell, centre) || !map.WalkLine(1, 1, o, cell))
                return true;
            best = &candidate;
            bestKey = key;
            return true;
        });
        return best;
    }

    Game::GameObject* ArcAction::SweepLine(Utility::Point from, Utility::Point to) const
    {
        Game::GameObject& self = GetOwnerObject();
        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const std::uint8_t team = TeamOf(self);
        const Terrain::CellLink* own = &self.GetPositioned().GetLink();
        Game::GameObject* hit = nullptr;
        WalkGridLine(from, to, [&](Utility::Point p) {
            // Tested before the search, so objects around the cell that stops the line are not
            // looked for.
            if (map.GetPathingValue(p, 1) < 2)
                return false;
            // The caster's own link is left out because the line begins at its cell. Size widens
            // the reach: with sizeMinusOne 2 an object 3 cells away counts (3 - 2 = 1), one 4
            // cells away does not (4 - 2 = 2).
            if (Game::Components::Positioned* found = map.FindInCellRect(CellsAround(p, 5), 0, [&](const Terrain::TileMap::FiledObject& entry) {
                    return entry.link != own && Chebyshev(entry.cell, p) - entry.sizeMinusOne < 2 &&
                           PassesHostileTest(*entry.object, team, TargetForm::Full);
                }))
                hit = &found->GetObject();
            return hit == nullptr;
        });
        return hit;
    }

    void ArcAction::SkillStart()
    {
        const Utility::Point o = GetOwnerCell(*owner);
        if (GetTarget() == nullptr || GetTarget() == &GetOwnerObject())
        {
            // Looks near the aimed point first and near the caster second. When both fail the
            // target becomes null, and OnContact starts no chain unless the sweep below finds an
            // object.
            Game::GameObject* found = FindChainTarget(targetPosition, 40, nullptr);
            if (found == nullptr)
                found = FindChainTarget(o, 40, nullptr);
            SetTarget(found);
        }
        // An object in the way replaces even a target given beforehand, and the aim moves to its
        // cell. The base start comes last so that it runs with the final target and position.
        if (Game::GameObject* hit = SweepLine(o, targetPosition))
        {
            SetTarget(hit);
            targetPosition = hit->GetPositioned().GetCell();
        }
        BackgroundSkillAction::SkillStart();
    }

    ArcAction* ArcAction::StartJump()
    {
        // The cast is tested while this pointer still owns the clone, so a failed cast frees it.
        // After registration the actor owns the copy and the returned pointer is only borrowed.
        std::unique_ptr<BackgroundSkillAction> made = Clone();
        auto* jump = dynamic_cast<ArcAction*>(made.get());
        if (jump == nullptr)
            return nullptr;
        std::unique_ptr<ArcAction> copy(static_cast<ArcAction*>(made.release()));
        // The clone carries the state of the action it was made from, so the flags and delay are
        // reset here, while hopCount and hitList stay as copied. The sub id wraps to 0 after 255.
        copy->subId = static_cast<std::uint8_t>(subId + 1);
        copy->removeRequested = false;
        copy->active = true;
        copy->done = false;
        copy->hopDelay = 0.0f;
        GetActor().RegisterAction(std::move(copy));
        return jump;
    }

    void ArcAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        Game::GameObject* target = GetTarget();
        if (target == nullptr)
            return;
        if (ArcAction* jump = StartJump())
            jump->ActivateJump(*target, &GetOwnerObject());
    }

    void ArcAction::ActivateJump(Game::GameObject& target, Game::GameObject* /*previous*/)
    {
        SetTarget(&target);
        ApplyPendingResult(static_cast<std::int32_t>(target.GetId()), 0);
        ReleaseEvents();
        // The copy made at contact has count 0, so the first strike is not counted as a jump: with
        // stat 173 at 2, the copies with counts 0, 1 and 2 strike and the last one sets done.
        if (hopCount < StatOf(GetStatSource(), 173))
        {
            if (hopCount >= kMostHops)
            {
                LOG_WARN(L"Arc chain of " << StatOf(GetStatSource(), 173) << L" jumps ended at " << kMostHops);
                done = true;
                return;
            }
            // Listed before the next copy is cloned, so the rest of the chain ranks this object as
            // struck.
            hitList.push_back(target.GetId());
            hopDelay = 0.1f;
        }
        else
            done = true;
    }

    void ArcAction::Update(float seconds)
    {
        if (!active || removeRequested)
            return;
        // The client class keeps a finished jump while its beam shows; this class lets it go.
        if (done)
        {
            removeRequested = true;
            return;
        }
        if (!(hopDelay > 0.0f))
            return;
        // One call starts at most one jump: a frame of 0.5 seconds ends the 0.1 delay and the
        // excess is dropped, as the new copy begins its own full delay.
        hopDelay -= seconds;
        if (hopDelay <= 0.0f)
        {
            hopDelay = 0.0f;
            ContinueChain(GetTarget());
            done = true;
        }
    }

    void ArcAction::ContinueChain(Game::GameObject* previous)
    {
        if (previous == nullptr)
            return;
        // Only the object just struck is excluded, so with two enemies in reach the chain runs A,
        // B, A while jumps remain.
        Game::GameObject* next = FindChainTarget(previous->GetPositioned().GetCell(), 50, previous);
        if (next == nullptr)
        {
            done = true;
            return;
        }
        ArcAction* jump = StartJump();
        if (jump == nullptr)
        {
            done = true;
            return;
        }
        // Raised on the new copy before ActivateJump compares it with stat 173; otherwise the
        // count would never reach the limit.
        ++jump->hopCount;
        jump->ActivateJump(*next, previous);
    }
}
