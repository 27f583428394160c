/*
 * Moves the owner in a straight line and ends the action through the events of that move. Start
 * times the run animation from the ground speed, may lengthen the path, and lets StartCharge begin
 * the move with a step filter that asks BlocksRun about objects in the way. The next Update
 * attaches the position and stat listeners; from then on the move's events lead to EndCharge,
 * which may add a slide, or to Finish, after which Update consumes the use. The charging flag ties
 * these paths together, and restarting hides the cancel caused by a re-timed run.
 */
#include "actions/shield_charge_action.h"
#include "actions/skill_action.h"

#include <algorithm>
#include <cmath>

#include "actions/grid_line.h"
#include "animation/animation_metadata.h"
#include "actions/skill_content.h"
#include "game/components/npc.h"
#include "game/components/pathfinding.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"
#include "utility/random.h"

namespace Actions
{
    namespace
    {

        // base + trunc(offset), kept in 32 bits: the points may be a server's anywhere.
        std::int32_t TruncateSum(std::int64_t base, double offset)
        {
            // A non-finite offset counts as zero, and the sum is clamped before the cast because
            // converting an out-of-range double to an integer is undefined. The fraction is
            // dropped towards zero: base 10 with offset -2.7 gives 8.
            const double sum = static_cast<double>(base) + std::trunc(std::isfinite(offset) ? std::clamp(offset, -4.0e9, 4.0e9) : 0.0);
            return static_cast<std::int32_t>(std::clamp(sum, -2147483648.0, 2147483647.0));
        }

        Game::Components::Stats* OwnerStats(const ActorContext& owner) { return owner.object->GetStats(); }

        // The run's blocking callback as the owner's Positioned keeps it: the charge while its run
        // lasts, then the filter the Positioned held before the charge.
        struct RunFilter
        {
            // Held weakly, so that resetting run_ switches every copy of the filter over to before
            // at once, wherever the copies are kept.
            std::weak_ptr<ShieldChargeAction*> run;
            Game::StepFilter before;

            bool operator()(const Game::Components::Positioned& other) const
            {
                if (const std::shared_ptr<ShieldChargeAction*> charge = run.lock())
                    return (*charge)->BlocksRun(other);
                // An empty earlier filter cannot be called, so it counts as blocking nothing.
                return before ? before(other) : false;
            }
        };
    }

    ShieldChargeAction::~ShieldChargeAction()
    {
        EndRunFilter();
        // The listeners must go before the move is cancelled, or the cancel could come back
        // through OnMoveCancelled and run Finish on an action that is being destroyed.
        Detach();
        if (charging)
            // The run stops with the action; nobody listens any more.
            GetOwnerObject().GetPositioned().CancelMove();
    }

    void ShieldChargeAction::Attach()
    {
        // The flag keeps registration and removal paired, so repeated calls neither add the action
        // twice nor remove what was not added.
        if (attached)
            return;
        GetOwnerObject().GetPositioned().AddListener(this);
        if (Game::Components::Stats* stats = OwnerStats(*owner))
            stats->AddStatListener(*this);
        attached = true;
    }

    void ShieldChargeAction::Detach()
    {
        if (!attached)
            return;
        GetOwnerObject().GetPositioned().RemoveListener(this);
        if (Game::Components::Stats* stats = OwnerStats(*owner))
            stats->RemoveStatListener(*this);
        attached = false;
    }

    // With the default constants, both scales at 1 and a speed of 30, the divisor is 30 x
    // 10.869565 / 603.2, about 0.541, and the result about 0.98 seconds. Doubling the speed or a
    // scale halves the time.
    float ShieldChargeAction::RunAnimationTime(const std::wstring& path, float typeScale, float scale, float speed)
    {
        struct Stride
        {
            const wchar_t* path;
            float t;
            float v;
        };
        static constexpr Stride kStrides[] = {{L"Metadata/Characters/Dex/Dex.act", 0.53f, 525.8f},
                                              {L"Metadata/Characters/Str/Str.act", 0.53f, 819.7f},
                                              {L"Metadata/Characters/Int/Int.act", 0.53f, 447.0f},
                                              {L"Metadata/Characters/StrDex/StrDex.act", 0.53f, 603.2f}};
        // These defaults, equal to the StrDex row, stay in force when neither an exact path nor
        // the folder prefix matches.
        float t = 0.53f, v = 603.2f;
        const std::wstring_view family = Content::kLongStrideMonsterFolder;
        if (const auto* found = std::find_if(std::begin(kStrides), std::end(kStrides), [&](const Stride& s) { return path == s.path; }); found != std::end(kStrides))
        {
            t = found->t;
            v = found->v;
        }
        else if (path.size() >= 24 && std::wstring_view(path).substr(0, family.size()) == family)
        {
            t = 0.75f;
            v = 600.0f;
        }
        return t / (typeScale * scale * (speed * 10.869565f / v));
    }

    // The animation time comes from the speed before the attack time factor is applied, while
    // chargeSpeed, which drives the move, is divided by it. Callers read a result of 0 as a charge
    // that cannot run.
    float ShieldChargeAction::ComputeChargeTiming()
    {
        Game::GameObject& self = GetOwnerObject();
        const auto* pathfinding = self.GetPathfinding();
        const float base = pathfinding != nullptr ? pathfinding->GetSpeed() : 0.0f;
        const Stats::StatLookup* source = GetStatSource();
        // The two stats multiply: 246 at 50 gives 1.5, and 355 at 30 lowers that to 1.05. The cap
        // at 100 lets stat 355 bring the factor down to zero but never turn its sign.
        float factor = static_cast<float>(static_cast<std::int64_t>(StatOf(source, 246)) + 100) * 0.01f;
        if (const std::int32_t slow = StatOf(source, 355); slow != 0)
            factor *= 1.0f - static_cast<float>(std::min(slow, 100)) * 0.01f;
        const float speed = factor * base;
        chargeSpeed = speed / GetAttackTimeFactor();
        // The negated comparison also catches NaN, which would pass a plain test for zero or less.
        if (!(chargeSpeed > 0.0f) || !std::isfinite(chargeSpeed))
        {
            chargeSpeed = 0.0f;
            return 0.0f;
        }
        const Game::Components::Positioned& positioned = self.GetPositioned();
        const float d = RunAnimationTime(GetActor().GetActionSetPath(), positioned.GetType().scale, positioned.scale, speed);
        // A zero scale makes the division infinite; that too is reported as 0.
        return std::isfinite(d) ? d : 0.0f;
    }

    void ShieldChargeAction::Start()
    {
        const float d = ComputeChargeTiming();
        if (d == 0.0f)
        {
            ConsumeUse();
            return;
        }
        StartSwing(true, 9, d);
        finished = false;
        startPoint = GetOwnerCell(*owner);
        // With no distance to cover no move is started, and the division by length below cannot
        // meet a zero.
        if (targetPosition == startPoint)
            return;
        if (const auto extra = static_cast<std::uint32_t>(StatOf(GetStatSource(), 471)); extra != 0)
        {
            const double dx = static_cast<double>(static_cast<std::int64_t>(targetPosition.x) - startPoint.x);
            const double dy = static_cast<double>(static_cast<std::int64_t>(targetPosition.y) - startPoint.y);
            const double length = std::sqrt(dx * dx + dy * dy);
            // The end point moves out along the same line. For a difference of (30, 40) the length
            // is 50, so an extra of 10 gives f = 1.2 and a new difference of (36, 48).
            const double f = (length + static_cast<double>(extra)) / length;
            targetPosition = {TruncateSum(startPoint.x, dx * f), TruncateSum(startPoint.y, dy * f)};
        }
        StartCharge();
    }

    void ShieldChargeAction::StartCharge()
    {
        Game::Components::Positioned& positioned = GetOwnerObject().GetPositioned();
        RunFilter filter;
        // A filter left by an earlier charge is unwrapped, so charges never nest filters.
        const Game::StepFilter& held = positioned.GetStepFilter();
        const RunFilter* earlier = held.target<RunFilter>();
        filter.before = earlier != nullptr ? earlier->before : held;
        auto run = std::make_shared<ShieldChargeAction*>(this);
        filter.run = run;
        // Replacing a move under way may end the previous run (and its filter) through the listeners.
        positioned.MoveTo(targetPosition, chargeSpeed, 0, std::move(filter));
        // Stored only after MoveTo: a listener that ends the previous run during that call resets
        // the old pointer, not this one. The local copy keeps the new filter live meanwhile. The
        // charging flag is set last for the same reason.
        run_ = std::move(run);
        charging = true;
    }

    // Ends the action without a slide. It only marks the end, and the use is consumed by the next
    // Update, so a listener callback that lands here does not end the action from inside the
    // move's notification.
    void ShieldChargeAction::Finish()
    {
        EndRunFilter();
        charging = false;
        finished = true;
        ActionOwner& actor = GetActor();
        const int variants = actor.GetVariantCount(0);
        // The variant count is tested first so that RandomBelow is not asked for a number below
        // zero variants.
        actor.PlayAnimation(0, 1.0f, variants > 0 ? static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(variants))) : 0);
    }

    void ShieldChargeAction::Update(float /*seconds*/)
    {
        if (finished)
        {
            ConsumeUse();
            return;
        }
        // Finish and EndCharge leave the listeners in place, since both can run inside a listener
        // callback; the removal waits for this step.
        if (charging && !attached)
            Attach();
        else if (!charging && attached)
            Detach();
        if (!charging)
            return;
        // A move can stop before the listeners were attached, in which case no callback reported
        // it. Polling IsMoving catches that and keeps the action from waiting forever.
        if (startPoint == targetPosition)
            EndCharge();
        else if (!GetOwnerObject().GetPositioned().IsMoving())
            Finish();
    }

    void ShieldChargeAction::EndCharge()
    {
        // The filter and the flag are cleared before the move is cancelled, so whatever the cancel
        // triggers already sees the run as over.
        EndRunFilter();
        charging = false;
        Game::Components::Positioned& positioned = GetOwnerObject().GetPositioned();
        positioned.CancelMove();
        float speed = 1.0f;
        if (const std::int32_t slide = StatOf(GetStatSource(), 472); slide != 0)
        {
            const double dx = static_cast<double>(static_cast<std::int64_t>(targetPosition.x) - startPoint.x);
            const double dy = static_cast<double>(static_cast<std::int64_t>(targetPosition.y) - startPoint.y);
            const double length = std::sqrt(dx * dx + dy * dy);
            // A run that never left its start has no direction to slide in.
            if (length > 0.0)
            {
                // Scales the run's direction to the slide length: a difference of (30, 40) and a
                // slide of 10 give l = 0.2 and an offset of (6, 8).
                const double l = static_cast<double>(slide) / length;
                const Utility::Point offset{static_cast<std::int32_t>(std::clamp(dx * l, -1e9, 1e9)), static_cast<std::int32_t>(std::clamp(dy * l, -1e9, 1e9))};
                // Truncation can leave nothing of a short slide: length 1 along that direction is
                // (0.6, 0.8), which becomes (0, 0). No move starts then, and the animation keeps
                // speed 1.
                if (offset.x != 0 || offset.y != 0)
                {
                    const Utility::Point o = positioned.GetCell();
                    positioned.StartMove({TruncateSum(o.x, offset.x), TruncateSum(o.y, offset.y)}, Game::NoHeightLevel, chargeSpeed, 0,
                                         Game::SameTeamFilter(positioned));
                    speed = static_cast<float>(slide) / chargeSpeed;
                }
            }
        }
        GetActor().PlayAnimationAtSpeed(10, speed, static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
    }

    // Answering has side effects: enemies are pushed and the target may be struck while the move
    // asks about its steps. The target itself is never pushed.
    bool ShieldChargeAction::BlocksRun(const Game::Components::Positioned& other)
    {
        Game::GameObject& object = other.GetObject();
        Game::GameObject* target = GetTarget();
        const bool isTarget = target != nullptr && target->GetId() == object.GetId();
        if (!isTarget && object.HasComponent(Game::ComponentKind::Actor) && TeamOf(object) != TeamOf(GetOwnerObject()))
        {
            const auto* npc = object.GetNPC();
            if (npc == nullptr || npc->available == 0)
                PushAside(object.GetPositioned());
        }
        if (isTarget)
        {
            // Without stat 638 the target stops the run; with it, the target is struck in passing
            // and the run goes on.
            if (StatOf(GetStatSource(), 638) == 0)
                return true;
            ApplyHit();
            return false;
        }
        // Actors and chests are run through; anything else the filter is asked about stops the
        // charge.
        return object.FindComponent(Game::ComponentKind::Actor) == nullptr && object.FindComponent(Game::ComponentKind::Chest) == nullptr;
    }

    void ShieldChargeAction::PushAside(Game::Components::Positioned& other)
    {
        const Utility::Point p = other.GetCell();
        Utility::Point nearest{0, 0};
        const double d = std::sqrt(static_cast<double>(Utility::GetSegmentPointDistanceSquared(startPoint, targetPosition, p, nearest)));
        // The clearance wanted from the run's line. An object at this distance or farther stays
        // where it is.
        const double m = static_cast<double>(GetOwnerSize(*owner)) + other.GetSizeMinusOne() + 6;
        if (d >= m)
            return;
        const double dx = static_cast<double>(static_cast<std::int64_t>(targetPosition.x) - startPoint.x);
        const double dy = static_cast<double>(static_cast<std::int64_t>(targetPosition.y) - startPoint.y);
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0)
            return;
        const double overlap = m - d;
        // The sign tells on which side of the line the object stands, so it is pushed away from
        // the line and not across it. An object exactly on the line gives 0 and goes to the
        // positive side.
        const double cross = (static_cast<double>(p.y) - startPoint.y) * dx - dy * (static_cast<double>(p.x) - startPoint.x);
        const double w = cross < 0.0 ? (length - overlap) / length : (overlap + length) / length;
        // Moves p at right angles to the run by the overlap. For a run from (0, 0) to (100, 0), p
        // = (50, 3) and m = 11, the overlap is 8 and w is 1.08, so n is (50, 3 - 100 + 108) = (50,
        // 11), exactly m from the line.
        const Utility::Point n{TruncateSum(static_cast<std::int64_t>(p.x) + static_cast<std::int64_t>(dy), -dy * w),
                               TruncateSum(static_cast<std::int64_t>(p.y) - static_cast<std::int64_t>(dx), dx * w)};
        if (n == p)
            return;
        const float rotation = other.GetRotation();
        // The rotation read before the move is put back after it, so a pushed object keeps its
        // facing.
        other.MoveTo(n, 60.0f, 0, Game::NeverBlockFilter());
        other.SetRotation(Game::ReduceRotation(rotation));
    }

    bool ShieldChargeAction::ApplyHit()
    {
        Game::GameObject* target = GetTarget();
        if (target == nullptr)
            return false;
        // The gap is measured at the moment of the call, so a contact event that comes while the
        // target is still out of reach applies nothing.
        const std::int32_t gap = Utility::GetFootprintGap(GetOwnerCell(*owner), target->GetPositioned().GetCell(), GetOwnerSize(*owner), GetObjectSize(*target));
        return gap <= StatOf(GetStatSource(), 333) && ApplyPendingResult(static_cast<std::int32_t>(target->GetId()), 0);
    }

    void ShieldChargeAction::HandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            ApplyHit();
    }

    bool ShieldChargeAction::CanPerform()
    {
        Game::GameObject& self = GetOwnerObject();
        if (self.FindComponent("Inventories") != nullptr && GetActor().GetWeaponItemClasses().first == 9)
            return false;
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        const std::int32_t size = GetOwnerSize(*owner);
        bool clear = true;
        // Only cells within two steps of the owner are tested: from (10, 10) towards (20, 10) the
        // walk ends at x = 13. Obstacles farther along are left to the run itself.
        WalkGridLine(o, targetPosition, [&](Utility::Point p) {
            if (Chebyshev(p, o) > 2)
                return false;
            if (map.GetPathingValue(p, 0) < size)
            {
                clear = false;
                return false;
            }
            return true;
        });
        return clear && MeleeAction::CanPerform();
    }

    void ShieldChargeAction::OnStatChanged(const ::Stats::StatLookup& /*changed*/, int stat)
    {
        // These are the two stats ComputeChargeTiming builds the speed from; others cannot change
        // the run.
        if (stat != 355 && !(stat == 246 && charging))
            return;
        const float d = ComputeChargeTiming();
        GetActor().PlayAnimationOfType(9, d, 0);
        if (d <= 0.0f || chargeSpeed <= 0.0f)
        {
            // The flag mutes OnMoveCancelled, so Finish runs once, from the call below.
            restarting = true;
            GetOwnerObject().GetPositioned().CancelMove();
            restarting = false;
            Finish();
            return;
        }
        restarting = true;
        // The start point is kept, so pushes and the slide still follow the original line. Without
        // the flag, replacing the move could report a cancel and mark the action finished in
        // mid-run.
        StartCharge();
        restarting = false;
    }
}
