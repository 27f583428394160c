/*
 * Builds the wall as two chains of action copies, each copy standing for one segment. The action
 * that was used only runs OnContact: it settles the centre, reads the stats and registers the
 * first copy of each half, with opposite steps. ActivateSegment then creates and places the
 * object, and Update counts down two timers, one for the segment's lifetime and one for the delay
 * after which results are released and the next copy starts with one less to place. The
 * controller's finish callback moves the segment from rising to standing, and ends it once the
 * lifetime has run out. The object is looked up through its handle each time, because it can
 * vanish between calls.
 */
#include "actions/frost_wall_action.h"

#include <cmath>

#include "actions/grid_line.h"
#include "actions/melee_action.h"
#include "actions/projectile_action.h"
#include "animation/animated_object.h"
#include "game/components/animated.h"
#include "game/components/npc.h"
#include "game/components/pathfinding.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "tile_map/tile_map.h"
#include "utility/inline_vector.h"
#include "utility/log.h"
#include "utility/random.h"

namespace Actions
{
    // segmentId, segmentHandle and listening are left at their defaults on purpose: with a copied
    // handle, the destructors of both actions would delete the same object. A new field has to be
    // added to this list by hand or copies will start without it.
    FrostWallAction::FrostWallAction(const FrostWallAction& other)
        : BackgroundSkillAction(other), Animation::AnimationListener(), remainingLifetime(other.remainingLifetime), push(other.push), step(other.step),
          delayLeft(other.delayLeft), count(other.count), lifetime(other.lifetime), delay(other.delay), segmentType_(other.segmentType_)
    {
    }

    // Covers an action that goes away while its segment still stands. After EndSegment the handle
    // is empty and nothing is done here.
    FrostWallAction::~FrostWallAction()
    {
        Game::GameObject* segment = GetSegment();
        if (segment == nullptr || segment->IsBeingDestroyed())
            return;
        // The controller was given a pointer to this action, so it must be unhooked before the
        // action's memory goes.
        if (listening)
            if (Animation::Components::AnimationController* controller = GetSegmentController())
                controller->RemoveListener(this);
        // Made by this client whatever its id: deleted here, not left for a removal record.
        segment->Delete();
    }

    // An empty handle is answered without touching the owner, which is the case for the action
    // that was used, as it never has a segment.
    Game::GameObject* FrostWallAction::GetSegment() const { return segmentHandle ? GetOwnerObject().Resolve(segmentHandle) : nullptr; }

    Animation::Components::AnimationController* FrostWallAction::GetSegmentController() const
    {
        Game::GameObject* segment = GetSegment();
        const auto* animated = segment != nullptr ? segment->GetAnimated() : nullptr;
        Animation::AnimatedObject* object = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
        return object != nullptr ? object->GetController() : nullptr;
    }

    // The name is looked up first so that a missing animation is reported to the caller; Update
    // relies on this to end a segment that could never send a finish callback.
    bool FrostWallAction::PlaySegmentAnimation(const char* name)
    {
        Animation::Components::AnimationController* controller = GetSegmentController();
        if (controller == nullptr || controller->FindAnimation(name) < 0)
            return false;
        controller->PlayAnimationByName(name, 1.0f);
        return true;
    }

    // Only probes: targetPosition is not moved here, and OnContact makes its own search later.
    bool FrostWallAction::SkillCanPerform()
    {
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        if (map.GetPathingValue(targetPosition, 0) < 5)
        {
            // A spot with room for a segment within 6 grid units towards the caster.
            const double dx = static_cast<double>(static_cast<std::int64_t>(o.x) - targetPosition.x);
            const double dy = static_cast<double>(static_cast<std::int64_t>(o.y) - targetPosition.y);
            const double length = std::sqrt(dx * dx + dy * dy);
            // The offset is cut towards zero. Aiming at (100, 100) from (70, 60) gives dx = -30,
            // dy = -40 and length 50, so the walk ends at (97, 96). A length of zero would divide
            // by zero, hence the separate case.
            const Utility::Point towards = length == 0.0 ? targetPosition
                                                          : Utility::Point{targetPosition.x + static_cast<std::int32_t>(dx * 6.0 / length),
                                                                           targetPosition.y + static_cast<std::int32_t>(dy * 6.0 / length)};
            Utility::Point spot{0, 0};
            bool found = false;
            // Answering true continues the walk, so it stops at the first sub-tile with a pathing
            // value of at least 5.
            WalkGridLine(targetPosition, towards, [&](Utility::Point p) {
                if (map.GetPathingValue(p, 0) < 5)
                    return true;
                spot = p;
                found = true;
                return false;
            });
            if (!found || spot == targetPosition)
                return false;
        }
        // With a target and the lowest flag bit clear, no walkable line is needed; otherwise the
        // whole line from the caster must be passable.
        if (GetTarget() != nullptr && (flags & 1) == 0)
            return true;
        return map.WalkLine(1, 1, o, targetPosition);
    }

    // Runs on the action that was used, which gets no segment itself. Its lifetime, delay, push
    // and step are set here and handed to both halves.
    void FrostWallAction::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const Utility::Point o = GetOwnerCell(*owner);
        // The target may have moved since the use began, so the aim follows it to its present
        // cell.
        if (GetTarget() != nullptr)
            targetPosition = GetTarget()->GetPositioned().GetCell();
        if (map.GetPathingValue(targetPosition, 0) < 5)
        {
            const std::int32_t size = GetOwnerSize(*owner);
            // Moves the centre to the first sub-tile towards the owner with enough room, or leaves
            // it alone if there is none. WalkGridLine holds its ends by value, so assigning
            // targetPosition does not disturb the walk.
            WalkGridLine(targetPosition, o, [&](Utility::Point p) {
                if (map.GetPathingValue(p, 0) < size)
                    return true;
                targetPosition = p;
                return false;
            });
        }
        // The direction needs a length above zero; otherwise the division below gives infinity and
        // the products are not numbers.
        if (targetPosition == o)
            targetPosition.x += 1;

        const Stats::StatLookup* source = GetStatSource();
        lifetime = static_cast<float>(StatOf(source, 367)) * 0.001f;
        delay = static_cast<float>(StatOf(source, 517)) * 0.001f;
        // stat 518 / 14 + 1 segments a half: the first copy has that many less one still to place.
        std::uint32_t segments = static_cast<std::uint32_t>(StatOf(source, 518)) / 14u + 1u;
        if (segments > kMostSegments)
        {
            LOG_WARN(L"Frost wall of " << segments << L" segments a half cut at " << kMostSegments);
            segments = kMostSegments;
        }
        const float dx = static_cast<float>(static_cast<std::int64_t>(targetPosition.x) - o.x);
        const float dy = static_cast<float>(static_cast<std::int64_t>(targetPosition.y) - o.y);
        // Scales the aim to 7 units: push points away from the caster and step is push turned a
        // quarter. From (0, 0) to (30, 40), l is 0.14, push is (4, 5) and step is (-5, 4). Half a
        // step is (-2, 2), so the first two segments go to (28, 42) and (32, 38).
        const float l = 7.0f / std::sqrt(dx * dx + dy * dy);
        push = {TruncateToInt(dx * l), TruncateToInt(dy * l)};
        step = {-TruncateToInt(dy * l), TruncateToInt(dx * l)};
        const Utility::Point half{step.x / 2, step.y / 2};
        // The halves take sub ids 1, 3, 5 and 2, 4, 6 above this one, as Update adds 2 for each
        // next segment. With 64 segments a half the largest offset is 128, which fits the 8 bits
        // without repeats; a limit above 127 would not.
        StartSegmentCopy(static_cast<std::uint8_t>(subId + 1), {targetPosition.x + half.x, targetPosition.y + half.y}, step, segments - 1);
        StartSegmentCopy(static_cast<std::uint8_t>(subId + 2), {targetPosition.x - half.x, targetPosition.y - half.y}, {-step.x, -step.y}, segments - 1);
    }

    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards and the
    // actor owns the copy. The copy must survive registration, as it is started through that
    // pointer.
    void FrostWallAction::StartSegmentCopy(std::uint8_t copySubId, Utility::Point position, Utility::Point copyStep, std::uint32_t copyCount)
    {
        std::unique_ptr<FrostWallAction> copy = MakeSegmentCopy();
        copy->subId = copySubId;
        copy->removeRequested = false;
        FrostWallAction* made = copy.get();
        GetActor().RegisterAction(std::move(copy));
        made->ActivateSegment(position, lifetime, push, copyStep, delay, copyCount);
    }

    // Overwrites the values brought over by the copy constructor, so both timers start full
    // whatever the source had left.
    void FrostWallAction::ActivateSegment(Utility::Point position, float segmentLifetime, Utility::Point segmentPush, Utility::Point segmentStep,
                                          float segmentDelay, std::uint32_t segmentCount)
    {
        Game::GameObject& self = GetOwnerObject();
        remainingLifetime = lifetime = segmentLifetime;
        push = segmentPush;
        step = segmentStep;
        delayLeft = delay = segmentDelay;
        count = segmentCount;
        // The used action never looks the type up, so the first copy of each half does, and later
        // copies inherit it.
        if (segmentType_.Get() == nullptr)
            segmentType_ = self.GetWorld().GetMiscObjectType(kSegmentRow);
        Game::GameObject* segment = segmentType_.Get() != nullptr ? self.GetWorld().ConstructGameObject(segmentType_) : nullptr;
        if (segment == nullptr)
        {
            // Nothing to stand: the half ends here.
            count = 0;
            removeRequested = true;
            return;
        }
        // The id is kept beside the handle so that Update can tell a segment that vanished from
        // one that was never made.
        segmentId = segment->GetId();
        segmentHandle = segment->GetHandle();
        // Objects start asleep; the segment animates and counts from its first frame.
        self.GetWorld().GetRegistry().TryWake(segmentId);
        Game::Components::Positioned& positioned = segment->GetPositioned();
        float rotation = static_cast<float>(Utility::RandomBelow(1024)) * 6.28318f / 1024.0f;
        while (rotation >= Game::TwoPi)
            rotation -= Game::TwoPi;
        positioned.SetRotation(rotation);

        Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const bool inside = position.x >= 0 && position.y >= 0 && static_cast<std::uint64_t>(position.x) < static_cast<std::uint64_t>(map.GetWidth()) * 23u &&
                            static_cast<std::uint64_t>(position.y) < static_cast<std::uint64_t>(map.GetHeight()) * 23u;
        // The object stays unplaced and without a listener. Update still counts its lifetime and,
        // finding no listener, ends it without the sinking.
        if (!inside)
            return;
        const std::int32_t room = positioned.GetSizeMinusOne() + 1;
        bool blocked = map.GetPathingValue(position, 0) < room;
        if (!blocked)
        {
            // The first of the cells' object lists only: the objects that block. Gathered before any
            // is pushed (a push refiles it); a segment seldom has more than a few in its way.
            Utility::InlineVector<Game::ObjectHandle, 16> inTheWay;
            const Terrain::CellLink* own = &positioned.GetLink();
            map.FindInCellRect(CellsAround(position, room + 3), 0, [&](const Terrain::TileMap::FiledObject& other) {
                // An object is in the way when its distance less its size minus one is below room.
                // The segment's own link is skipped, or it would push itself.
                if (other.link != own && Chebyshev(other.cell, position) - other.sizeMinusOne < room)
                    inTheWay.push_back(other.object->GetHandle());
                return false;
            });
            // Each handle is resolved again at its turn, since an earlier push may have led to an
            // object's removal.
            for (const Game::ObjectHandle handle : inTheWay)
                if (Game::GameObject* other = self.Resolve(handle); other != nullptr && !other->IsBeingDestroyed())
                    PushObject(*other, push);
        }
        else
        {
            // Follows the wall from one step back and settles on the last sub-tile before the
            // obstacle, or on the starting point if that is already too tight. The segment stands
            // there as the end of its half, and nothing is pushed.
            const Utility::Point previous{position.x - step.x, position.y - step.y};
            Utility::Point last = previous;
            WalkGridLine(previous, position, [&](Utility::Point p) {
                if (map.GetPathingValue(p, 0) < 5)
                    return false;
                last = p;
                return true;
            });
            position = last;
            count = 0;
        }
        positioned.SetPosition(position, Game::CellCentre(position));
        if (Animation::Components::AnimationController* controller = GetSegmentController())
        {
            // Listening begins before the animation does, so its finish cannot be missed.
            controller->AddListener(this);
            listening = true;
            PlaySegmentAnimation("ice_emerge");
        }
    }

    // Every segment of a wall uses the same vector, so objects move away from the caster whichever
    // half meets them: with a push of (4, 5), one at (50, 50) is sent to (54, 55).
    void FrostWallAction::PushObject(Game::GameObject& object, Utility::Point by)
    {
        if (!object.HasComponent(Game::ComponentKind::Actor) || TeamOf(object) == TeamOf(GetOwnerObject()))
            return;
        if (const auto* npc = object.GetNPC(); npc != nullptr && npc->available != 0)
            return;
        if (const auto* pathfinding = object.GetPathfinding(); pathfinding != nullptr && pathfinding->GetType().immobile)
            return;
        Game::Components::Positioned& positioned = object.GetPositioned();
        const Utility::Point cell = positioned.GetCell();
        positioned.MoveTo({cell.x + by.x, cell.y + by.y}, 60.0f, 0, Game::NeverBlockFilter());
    }

    // Can run inside the controller's own finish callback, so the listener is removed and the
    // object deleted while that call is still active. Clearing the handle keeps the destructor
    // from deleting again, and removeRequested stops further updates.
    void FrostWallAction::EndSegment()
    {
        if (Game::GameObject* segment = GetSegment(); segment != nullptr && !segment->IsBeingDestroyed())
        {
            if (listening)
                if (Animation::Components::AnimationController* controller = GetSegmentController())
                    controller->RemoveListener(this);
            listening = false;
            segment->Delete();
        }
        segmentId = 0;
        segmentHandle = {};
        removeRequested = true;
    }

    void FrostWallAction::Update(float seconds)
    {
        if (removeRequested)
            return;
        Game::GameObject* segment = GetSegment();
        // The used action also comes through here each frame: its segmentId is 0, so it just
        // returns.
        if (segment == nullptr)
        {
            // Taken by the world: nothing stands any more.
            if (segmentId != 0)
                EndSegment();
            return;
        }
        // Once the lifetime is spent neither timer moves again, and a sinking segment just waits
        // for its finish callback. A delay longer than the lifetime therefore never runs out.
        if (!(remainingLifetime > 0.0f))
            return;
        remainingLifetime -= seconds;
        if (remainingLifetime <= 0.0f)
        {
            // Blocking ends when the sinking starts, not when the object goes.
            segment->GetPositioned().SetNonBlocking();
            // A segment that cannot play its sinking (outside the area, no animation) goes at once.
            if (!listening || !PlaySegmentAnimation("ice_gounder"))
            {
                EndSegment();
                return;
            }
        }
        if (delayLeft > 0.0f)
        {
            // Fires once, on the update that brings the delay to zero or below. With a delay of
            // 0.1 and updates of 0.04 that is the third; the 0.02 overshoot is not passed on to
            // the next segment.
            delayLeft -= seconds;
            if (delayLeft <= 0.0f)
            {
                ReleaseUseResults();
                if (count > 0)
                {
                    // The next place is measured from where this segment really stands. A count of
                    // 3 is handed on as 2, 1 and 0, giving three further segments.
                    const Utility::Point at = segment->GetPositioned().GetCell();
                    StartSegmentCopy(static_cast<std::uint8_t>(subId + 2), {at.x + step.x, at.y + step.y}, step, count - 1);
                }
            }
        }
    }

    // The remaining lifetime alone decides, whichever animation finished. While some is left, the
    // standing animation is started again, both after the rise and each time it runs out itself.
    void FrostWallAction::OnAnimationFinished(Animation::Components::AnimationController& /*controller*/, int /*animation*/)
    {
        if (remainingLifetime <= 0.0f)
        {
            EndSegment();
            return;
        }
        PlaySegmentAnimation("ice_wall");
    }
}
