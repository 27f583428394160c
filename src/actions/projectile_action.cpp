/*
 * Turns a skill's contact event into flying projectiles and decides what each one hits and what
 * follows. Launch settles start and target, SpawnProjectiles makes one clone of the action per
 * projectile, and the clone, owned by the actor, controls that game object from StartFlight
 * through TestHit to EndFlight. OnHit may send follow-ups back through SpawnProjectiles, so the
 * state they must inherit (chainCount, forked, burst) has to be set before they are launched. The
 * projectiles of a fan may share one hit list, kept in a group copy that is marked for removal
 * when its last member leaves. Angles and pass-through rolls are computed from ids and counters of
 * the use, so equal inputs give equal results.
 */
#include "actions/projectile_action.h"
#include "actions/skill_action.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <random>

#include "actions/action_helpers.h"
#include "actions/melee_action.h"
#include "game/components/animated.h"
#include "game/components/chest.h"
#include "game/components/life.h"
#include "game/components/npc.h"
#include "game/components/stats.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "stats/stat_lookup.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"
#include "utility/log.h"
#include "utility/random.h"

namespace Actions
{
    namespace
    {
        // A character outside ASCII becomes '?' instead of being cut down to some unrelated
        // letter, so a name holding one cannot turn into another plain name by accident.
        std::string Narrow(std::wstring_view text)
        {
            std::string narrow;
            narrow.reserve(text.size());
            for (wchar_t c : text)
                narrow.push_back(c >= 0 && c < 0x80 ? static_cast<char>(c) : '?');
            return narrow;
        }

        // World units times 0.092 give cells, truncated towards zero: 100 becomes 9.2 and then
        // cell 9, while -5 becomes -0.46 and lands in cell 0.
        Utility::Point CellOfWorld(Utility::FloatPoint world) { return {TruncateToInt(world.x * 0.092f), TruncateToInt(world.y * 0.092f)}; }

        // Brings an angle into one positive turn. fmod keeps the sign of its input, so -1 stays -1
        // and needs a full turn added, giving about 5.28; infinity and NaN give 0.
        float WrapRotation(float rotation)
        {
            if (!std::isfinite(rotation))
                return 0.0f;
            rotation = std::fmod(rotation, kTwoPi);
            return rotation < 0.0f ? rotation + kTwoPi : rotation;
        }
    }

    // Casting a float that an int cannot hold is undefined in C++, so such values are caught
    // first: NaN becomes 0 and the rest saturate at the int limits.
    std::int32_t TruncateToInt(float value)
    {
        if (std::isnan(value))
            return 0;
        // 2147483520 is the largest float below 2^31; the next one up would already overflow the
        // cast.
        if (value >= 2147483520.0f)
            return INT32_MAX;
        if (value <= -2147483648.0f)
            return INT32_MIN;
        return static_cast<std::int32_t>(value);
    }

    // Takes the first draw of a generator seeded from the use itself and scales it from 32 bits to
    // 0 through 6.28318. std::mt19937 is fixed by the standard, so the same five inputs give the
    // same angle on every machine. The seed is summed in unsigned arithmetic, where wrapping is
    // well defined.
    float SeededLaunchAngle(std::uint8_t subId, std::uint16_t sequence, std::int32_t chainCount, std::int32_t remainingUses, std::uint32_t ownerId)
    {
        const std::uint32_t seed = static_cast<std::uint32_t>(subId) * 8723u + static_cast<std::uint32_t>(sequence) * 2351u +
                                   static_cast<std::uint32_t>(chainCount) * 4671u + static_cast<std::uint32_t>(remainingUses) * 6175u + ownerId * 3255u;
        std::mt19937 generator(seed);
        return static_cast<float>(generator()) * 2.3283064e-10f * 6.28318f;
    }

    // One step of 16807 * x modulo 2147483647, split by Schrage's method so that the product stays
    // small. For x = 127773 the first term is 0 and the second 2836, so the value is -2836 and the
    // correction makes it 2147480811. A single correction is enough, for negative x too, and 0
    // stays 0.
    std::int32_t MinimalStandardStep(std::int32_t x)
    {
        std::int64_t value = 16807LL * (x % 127773) - 2836LL * (x / 127773);
        if (value < 0)
            value += 2147483647;
        return static_cast<std::int32_t>(value);
    }

    // Rolls 0 to 99 and passes when the roll is below chance: 0 or less never passes, 100 or more
    // always does. The roll depends on the arguments alone, so asking again about the same
    // candidate with the same counter repeats the answer.
    bool RollPassThrough(std::uint32_t candidateId, std::uint16_t sequence, std::uint8_t subId, std::uint8_t counter, std::int64_t chance)
    {
        const auto a = static_cast<std::uint32_t>(MinimalStandardStep(static_cast<std::int32_t>(candidateId)));
        // Sequence, subId and counter occupy separate bits, so two different triples cannot give
        // the same seed.
        const std::uint32_t seed = static_cast<std::uint32_t>(sequence) * 65536u + static_cast<std::uint32_t>(subId) * 256u + counter;
        const auto b = static_cast<std::uint32_t>(MinimalStandardStep(static_cast<std::int32_t>(seed)));
        return static_cast<std::int64_t>((a ^ b) % 100u) < chance;
    }

    ProjectileAction::ProjectileAction(ActorContext* ownerContext, const SkillPtr& skillRecord, std::uint16_t key)
        : SkillAction(ownerContext, skillRecord, key)
    {
    }

    // Clone relies on this for new projectiles. The game object, its subscriptions, the group and
    // the hit ids are not in the list, so a copy must be attached to an object of its own and
    // knows no earlier targets; that is why SpawnProjectiles takes an excluded object.
    ProjectileAction::ProjectileAction(const ProjectileAction& other)
        : SkillAction(other), Game::PositionedListener(other), Animation::AnimationListener(other), hitMask(other.hitMask),
          table(other.table), row(other.row), startCell(other.startCell), chainCount(other.chainCount), forked(other.forked), burst(other.burst),
          objectType_(other.objectType_)
    {
        // Undoes what the base class copy may have brought over: the clone gets its own
        // registration and must not begin life marked for removal.
        registered = 0;
        removeRequested = false;
    }

    // The controller takes its projectile with it. Detaching comes first so that the deletion
    // cannot call back into a controller that is being destroyed.
    ProjectileAction::~ProjectileAction()
    {
        if (projectile != nullptr)
        {
            // Deleted, for the reason DestroyProjectile gives.
            Game::GameObject* object = DetachProjectile();
            if (!object->IsBeingDestroyed())
                object->Delete();
        }
    }

    // Looks the row up on first use and keeps it; clones copy it and skip the search. Once a row
    // is found GetProjectileType is not asked again here, so a later change of type has no effect
    // on this action. A failed search leaves null, which callers must check, and is repeated on
    // the next call.
    const Data::Projectiles_Row* ProjectileAction::GetRow()
    {
        if (row == nullptr)
        {
            table = Data::GetProjectilesTable();
            // The table member keeps the row for the action's life.
            const Data::RowReference found = Data::FindRowById(table, GetProjectileType());
            row = found.Get<Data::Projectiles_Row>();
        }
        return row;
    }

    // Stat 677 is a percentage on top of a base of 128: a value of 25 gives 125 * 128 / 100 = 160.
    // The product is formed in 64 bits, before the division brings it down.
    std::int32_t ProjectileAction::SkillGetRange()
    {
        return static_cast<std::int32_t>((static_cast<std::int64_t>(StatOf(GetStatSource(), 677)) + 100) * 128 / 100);
    }

    // The projectile's size plus 2, so size 3 gives 5, and 2 alone when there is no row. The clamp
    // keeps the addition from overflowing on extreme table values.
    std::int32_t ProjectileAction::SkillGetPathingMode()
    {
        const Data::Projectiles_Row* projectileRow = GetRow();
        return (projectileRow != nullptr ? std::clamp(projectileRow->ObjectSize(), -(1 << 20), 1 << 20) : 0) + 2;
    }

    // Launching waits for the contact event, and an animation that carries several of them
    // launches once for each.
    void ProjectileAction::SkillHandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            Launch(event);
    }

    void ProjectileAction::PlayCastAnimation(int animationType, float seconds)
    {
        FaceTarget();
        GetActor().PlayAnimationOfType(animationType, seconds, static_cast<std::uint32_t>(sequence) + static_cast<std::uint32_t>(remainingUses));
    }

    void ProjectileAction::Launch(const Animation::AnimationEvent& event)
    {
        if (GetRow() == nullptr)
        {
            // Every projectile skill's type is expected in the table; without a row there is
            // nothing to fly, and the use ends rather than stalling.
            LOG_WARN(L"No projectile row \"" << GetProjectileType() << L"\"; the use ends");
            GetActor().EndAction();
            return;
        }
        // Resolved once and copied by Clone. BuildProjectile uses the type and the row without
        // checks, so both must be set before it runs.
        if (objectType_.Get() == nullptr)
            objectType_ = Game::GetObjectType(row->Id());
        Game::GameObject& self = GetOwnerObject();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        Utility::FloatPoint start = self.GetPositioned().GetWorldPoint();
        Utility::FloatPoint target = Game::CellCentre(targetPosition);
        // An owner standing exactly on the aimed point has no direction to fire in. The target is
        // then moved up to 60 cells away at the seeded angle, for example by (0, 60) for angle 0.
        // The action's own targetPosition changes, which SearchAround later measures from.
        if (target.x == start.x && target.y == start.y)
        {
            const float a = SeededLaunchAngle(subId, sequence, chainCount, remainingUses, self.GetId());
            // Added as unsigned numbers so that a coordinate near the int limit wraps instead of
            // overflowing a signed type.
            targetPosition.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(targetPosition.x) + static_cast<std::uint32_t>(TruncateToInt(std::sin(a) * 60.0f)));
            targetPosition.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(targetPosition.y) + static_cast<std::uint32_t>(TruncateToInt(std::cos(a) * 60.0f)));
            target = Game::CellCentre(targetPosition);
        }
        float dx = target.x - start.x, dy = target.y - start.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > 0.0f && std::isfinite(d))
        {
            dx /= d;
            dy /= d;
            // The start moves 30 units towards the target, so the target is first pushed out to at
            // least 60. With a target 40 units away the flight runs from 30 to 60; for one 20
            // units away, the start would otherwise lie beyond the target and the projectile would
            // fly backwards.
            if (d < 60.0f)
                target = {start.x + dx * 60.0f, start.y + dy * 60.0f};
            start = {start.x + dx * 30.0f, start.y + dy * 30.0f};
        }
        // Moving the start forward can carry it off the map for an owner at the edge. This is
        // tested before the map is asked for the height there, and the use ends without a
        // projectile.
        if (!InsideArea(map, CellOfWorld(start)))
        {
            GetActor().EndAction();
            return;
        }
        // Only an event of kind 0 may be cast to MetadataEvent; others launch with a height of 0.
        const float h = event.kind == 0 ? static_cast<const Animation::MetadataEvent&>(event).values[2] : 0.0f;
        const float s = -map.GetWorldHeight(start);
        const float t = -map.GetWorldHeight(target);
        // One projectile plus the extra ones from the stat, added in 64 bits so that the largest
        // stat value does not overflow. A negative stat leaves a count below 1, for which
        // SpawnProjectiles does nothing.
        const std::int64_t count = static_cast<std::int64_t>(StatOf(GetStatSource(), UsesAlternateStats() ? 304 : 176)) + 1;
        if (count > kMostProjectiles)
            LOG_WARN(L"Projectile count " << count << L" capped at " << kMostProjectiles);
        SpawnProjectiles(static_cast<std::int32_t>(std::min<std::int64_t>(count, kMostProjectiles)), h, s, t, nullptr, start, target);
    }

    // Shared by Launch and the follow-ups of a hit. One projectile flies straight at the target;
    // several are spread evenly to both sides of that line, all from the same start.
    void ProjectileAction::SpawnProjectiles(std::int32_t count, float h, float s, float t, const Game::GameObject* excluded, Utility::FloatPoint start,
                                            Utility::FloatPoint target)
    {
        if (GetRow() == nullptr || count < 1)
            return;
        if (objectType_.Get() == nullptr)
            objectType_ = Game::GetObjectType(row->Id());
        const Stats::StatLookup* source = GetStatSource();
        const std::int32_t speedBonus = StatOf(source, UsesAlternateStats() ? 305 : 178);
        if (count == 1)
        {
            // The number after the parent's own, so a follow-up gets other pass-through rolls and
            // launch angles than the projectile it came from.
            if (ProjectileAction* controller = BuildProjectile(static_cast<std::uint8_t>(subId + 1)))
            {
                // The clone starts with no hit ids, and it leaves from the very target just
                // struck, which it would otherwise be able to hit again at once.
                if (excluded != nullptr)
                    controller->AddHitId(excluded->GetId());
                controller->StartFlight(h, start, s, t, speedBonus, target);
            }
            return;
        }
        std::uint8_t running = subId;
        ProjectileAction* fanGroup = nullptr;
        // Unless each projectile keeps its own list, an extra clone without a game object holds
        // the hits of the whole fan, so a target recorded by one projectile is passed over by the
        // others. It takes a number too: three projectiles fired from subId 0 are then 2, 3 and 4
        // instead of 1, 2 and 3.
        if (!HasOwnHitList())
        {
            std::unique_ptr<ProjectileAction> made = Clone();
            made->subId = ++running;
            fanGroup = made.get();
            GetActor().RegisterAction(std::move(made));
        }
        const float dx = target.x - start.x, dy = target.y - start.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        const float step = FanStep(count, d);
        // Centres the fan on the aimed line: with a step of 0.2, three projectiles get -0.2, 0 and
        // 0.2, and four get -0.3, -0.1, 0.1 and 0.3.
        const float first = -static_cast<float>(count - 1) * 0.5f * step;
        for (std::int32_t i = 0; i < count; ++i)
        {
            const float angle = first + static_cast<float>(i) * step;
            const float c = std::cos(angle), sn = std::sin(angle);
            // Turns the target around the start, which keeps the distance the same for each
            // projectile of the fan.
            const Utility::FloatPoint rotated{start.x + dx * c - dy * sn, start.y + dy * c + dx * sn};
            // The number is used up even when no object can be made, so the projectiles after it
            // keep the numbers they would have had.
            ProjectileAction* controller = BuildProjectile(++running);
            if (controller == nullptr)
                continue;
            // Joining comes before AddHitId, which writes to the group's list once there is a
            // group, and before StartFlight, which can end the flight at once and so leave the
            // group again.
            if (fanGroup != nullptr)
            {
                controller->group = fanGroup;
                ++fanGroup->groupMembers;
            }
            if (excluded != nullptr)
                controller->AddHitId(excluded->GetId());
            controller->StartFlight(h, start, s, t, speedBonus, rotated);
        }
        // With no projectile built, no member would ever leave the group, so it has to be marked
        // for removal here.
        if (fanGroup != nullptr && fanGroup->groupMembers == 0)
            fanGroup->removeRequested = true;
    }

    // The gap between neighbours is the angle that 60 units span at distance d, limited so that
    // the fan stays within 2.094395 radians, but never under 0.14279966. Five projectiles at 200
    // units get atan(0.3) = 0.2915, at 600 units the minimum. The minimum wins over the width
    // limit, so from 16 projectiles on the fan grows wider. Count must be at least 2, since count
    // - 1 is a divisor.
    float ProjectileAction::FanStep(std::int32_t count, float d)
    {
        const float step = std::min(2.094395f / static_cast<float>(count - 1), std::atan(60.0f / d));
        return step >= 0.14279966f ? step : 0.14279966f;
    }

    ProjectileAction* ProjectileAction::BuildProjectile(std::uint8_t projectileSubId)
    {
        Game::GameObject& self = GetOwnerObject();
        Game::GameObject* object = self.GetWorld().ConstructGameObject(objectType_);
        if (object == nullptr)
            return nullptr;
        // A projectile flies from its first frame: it is updated with the awake objects, and put to
        // sleep (which destroys it) only as they are.
        self.GetWorld().GetRegistry().TryWake(object->GetId());
        // TestHit compares teams with the projectile's own, so it must carry the owner's.
        object->team = TeamOf(self);
        object->GetPositioned().SetObjectSize(row->ObjectSize());
        // Stat 326 is a percentage on the size: 25 gives a scale of 1.25.
        object->GetPositioned().scale = 1.0f + static_cast<float>(StatOf(GetStatSource(), 326)) * 0.01f;
        std::unique_ptr<ProjectileAction> controller = Clone();
        ProjectileAction* made = controller.get();
        made->subId = projectileSubId;
        made->removeRequested = false;
        // Ownership passes to the actor here; the raw pointer taken before the move is what the
        // caller goes on working with.
        GetActor().RegisterAction(std::move(controller));
        made->Attach(*object);
        return made;
    }

    void ProjectileAction::Attach(Game::GameObject& object)
    {
        projectile = &object;
        object.destroyedEvent.Subscribe(this, &ProjectileAction::OnProjectileDestroyed);
        object.sleepEvent.Subscribe(this, &ProjectileAction::OnProjectileSleep);
    }

    // Undoes Attach and whatever listening was added since, then hands the object back for the
    // caller to delete. It may be called repeatedly and returns null when nothing is attached.
    Game::GameObject* ProjectileAction::DetachProjectile()
    {
        Game::GameObject* object = projectile;
        if (object == nullptr)
            return nullptr;
        // Must run while projectile is still set, because the animation controller is reached
        // through it.
        StopListening();
        if (positionedListening_)
        {
            object->GetPositioned().RemoveListener(this);
            positionedListening_ = false;
        }
        object->destroyedEvent.Unsubscribe(this, &ProjectileAction::OnProjectileDestroyed);
        object->sleepEvent.Unsubscribe(this, &ProjectileAction::OnProjectileSleep);
        projectile = nullptr;
        return object;
    }

    void ProjectileAction::DestroyProjectile()
    {
        // Deleted rather than destroyed: the object is this client's whatever its id (a serialised
        // type's objects take random ids), and a destroyed object of such an id, met inside the
        // registry's walk (where the Actor updates this controller), would wait for a removal
        // record that no server sends.
        if (projectile != nullptr && !projectile->IsBeingDestroyed())
            projectile->Delete();
    }

    void ProjectileAction::OnProjectileSleep(Game::GameObject& /*object*/) { DestroyProjectile(); }

    // The object is already on its way out, so it is only let go of. Neither EndFlight nor
    // OnProjectileHit runs, and the flight ends without an effect.
    void ProjectileAction::OnProjectileDestroyed(Game::GameObject& /*object*/)
    {
        (void)DetachProjectile();
        // A projectile destroyed in flight (put to sleep outside the awake window) never ends its
        // flight: it leaves its fan here, or the group copy would stay for the owner's life.
        LeaveGroup();
        removeRequested = true;
    }

    // EndFlight and OnProjectileDestroyed can both reach this for one projectile; clearing group
    // makes the second call do nothing, so a member is counted out once.
    void ProjectileAction::LeaveGroup()
    {
        if (group == nullptr)
            return;
        if (--group->groupMembers <= 0)
            group->removeRequested = true;
        group = nullptr;
    }

    Animation::Components::AnimationController* ProjectileAction::GetProjectileController() const
    {
        if (projectile == nullptr)
            return nullptr;
        const auto* animated = projectile->GetAnimated();
        Animation::AnimatedObject* object = animated != nullptr ? animated->GetAnimatedObject() : nullptr;
        return object != nullptr ? object->GetComponent<Animation::Components::AnimationController>() : nullptr;
    }

    // The flag keeps the controller from being added twice, and stays false when there is no
    // animation controller to listen to.
    void ProjectileAction::StartListening()
    {
        Animation::Components::AnimationController* controller = GetProjectileController();
        if (controller == nullptr || listening)
            return;
        controller->AddListener(this);
        listening = true;
    }

    void ProjectileAction::StopListening()
    {
        if (!listening)
            return;
        if (Animation::Components::AnimationController* controller = GetProjectileController())
            controller->RemoveListener(this);
        listening = false;
    }

    // Returns whether an animation was really started: false for an empty name, an unknown one or
    // an object without animation. EndFlight depends on this to know whether there is anything to
    // wait for.
    bool ProjectileAction::PlayProjectileAnimation(std::wstring_view name, float speed)
    {
        Animation::Components::AnimationController* controller = GetProjectileController();
        if (controller == nullptr || name.empty())
            return false;
        const std::string narrow = Narrow(name);
        if (controller->FindAnimation(narrow) < 0)
            return false;
        controller->PlayAnimationByName(narrow, speed);
        return true;
    }

    // Places the object, fixes where the flight goes and starts the move. The row and the
    // projectile must be set. h is the height from the event, s and t the negated terrain heights
    // at start and target.
    void ProjectileAction::StartFlight(float h, Utility::FloatPoint start, float s, float t, std::int32_t speedBonus, Utility::FloatPoint target)
    {
        const std::int32_t level = TruncateToInt(h * -0.128f);
        const float explicitHeight = h + s;
        Utility::Point from = CellOfWorld(start);
        Utility::Point to = CellOfWorld(target);
        std::int32_t endLevel = TruncateToInt(static_cast<float>(level) - static_cast<float>(TruncateToInt(t * 0.128f)));
        // Such a projectile does not stop at the aimed point: the target is moved along the same
        // line to 150 cells from the start, and the height change is scaled alike. From (10, 10)
        // towards (13, 14) the length is 5, so 3 and 4 become 90 and 120 and the flight aims at
        // (100, 130).
        if (!row->FliesToAimedPoint())
        {
            const std::int32_t startLevel = TruncateToInt(static_cast<float>(level) - static_cast<float>(TruncateToInt(s * 0.128f)));
            auto dx = static_cast<float>(static_cast<std::int64_t>(to.x) - from.x);
            auto dy = static_cast<float>(static_cast<std::int64_t>(to.y) - from.y);
            auto dl = static_cast<float>(static_cast<std::int64_t>(endLevel) - startLevel);
            const float length = std::sqrt(dx * dx + dy * dy);
            // Start and target in the same cell give no direction, and dividing by the length
            // would fail, so the target is left where it is.
            if (length >= 0.01f)
            {
                dx = static_cast<float>(TruncateToInt(dx * 150.0f / length));
                dy = static_cast<float>(TruncateToInt(dy * 150.0f / length));
                dl = static_cast<float>(TruncateToInt(dl * 150.0f / length));
            }
            to = {TruncateToInt(static_cast<float>(from.x) + dx), TruncateToInt(static_cast<float>(from.y) + dy)};
            endLevel = TruncateToInt(static_cast<float>(startLevel) + dl);
        }
        // The same 0.092 as in CellOfWorld turns the row's speed into cells, and the bonus is a
        // percentage: 1000 with a bonus of 20 gives about 110.4.
        const float speed = static_cast<float>(row->Speed()) * 0.092f * (1.0f + static_cast<float>(speedBonus) * 0.01f);
        Game::Components::Positioned& positioned = projectile->GetPositioned();
        if (FliesAtFixedHeight())
            positioned.SetExplicitHeight(explicitHeight, level);
        else
            positioned.SetExplicitHeight(FLT_MAX, Game::NoHeightLevel);
        // A random facing affects the object's rotation, not the target cell passed on below.
        // FaceTarget is cleared along with it so that the drawn rotation is not replaced by one
        // towards the target.
        if (row->RandomFacing())
        {
            positioned.SetRotation(WrapRotation(static_cast<float>(Utility::RandomBelow(1024)) * 6.28318f / 1024.0f));
            positioned.SetFlag(Game::Components::Positioned::FaceTarget, false);
        }
        else
            positioned.SetRotation(WrapRotation(Game::RotationTowards(from, to)));
        // Kept for OnHit, which takes a fork's direction from this cell to the cell of the target
        // hit.
        startCell = from;
        positioned.PlaceAt(0, from, start);
        positioned.AddListener(this);
        positionedListening_ = true;
        PlayProjectileAnimation(row->LaunchAnimation(), 1.0f);
        // Written as a negation so that NaN is caught as well. A speed bonus below -100 turns a
        // positive row speed negative and also ends here.
        if (!(speed > 0.0f) || !std::isfinite(speed))
        {
            // A projectile that cannot move would sit in the world for ever.
            EndFlight(false);
            return;
        }
        MoveProjectile(to, FliesAtFixedHeight() ? endLevel : Game::NoHeightLevel, speed, 1);
    }

    // The move calls back into TestHit for the objects it meets. The callback holds this
    // controller, so the controller must outlive the move; its destructor deletes the projectile
    // for that reason too.
    void ProjectileAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        if (projectile == nullptr)
            return;
        projectile->GetPositioned().StartMove(targetCell, heightLevel, speed, mode,
                                              [this](const Game::Components::Positioned& candidate) { return TestHit(candidate); });
    }

    // Keeps the list sorted and free of duplicates, which the binary search in HasHit needs. Both
    // methods must choose between the own list and the group's by the same condition, or recorded
    // hits would not be found.
    void ProjectileAction::AddHitId(std::uint32_t id)
    {
        std::vector<std::uint32_t>& list = HasOwnHitList() || group == nullptr ? hitIds : group->hitIds;
        const auto at = std::lower_bound(list.begin(), list.end(), id);
        if (at == list.end() || *at != id)
            list.insert(at, id);
    }

    bool ProjectileAction::HasHit(std::uint32_t id) const
    {
        const std::vector<std::uint32_t>& list = const_cast<ProjectileAction*>(this)->HasOwnHitList() || group == nullptr ? hitIds : group->hitIds;
        return std::binary_search(list.begin(), list.end(), id);
    }

    // Returns true when the candidate stops the projectile. Targets that are ignored or passed
    // through are recorded on the way, so HasHit turns them down at the next test instead of
    // hitting them again.
    bool ProjectileAction::TestHit(const Game::Components::Positioned& candidatePositioned)
    {
        Game::GameObject& candidate = candidatePositioned.GetObject();
        if (hitMask == 0 || &candidate == &GetOwnerObject() || &candidate == projectile || HasHit(candidate.GetId()))
            return false;
        // A nonzero value in any one of these three stats exempts the candidate, whatever hitMask
        // asks for.
        const auto* stats = candidate.GetStats();
        if (stats != nullptr && (stats->GetLookup().GetStatValue(339) != 0 || stats->GetLookup().GetStatValue(903) != 0 ||
                                 stats->GetLookup().GetStatValue(889) != 0))
            return false;
        const std::uint8_t team = projectile != nullptr ? TeamOf(*projectile) : TeamOf(GetOwnerObject());
        const auto* chest = candidate.GetChest();
        std::uint8_t offered = 0;
        // Bit 1 accepts unopened chests that open on damage, actors of another team unless they
        // are an available NPC, and other objects of another team that have life.
        if ((hitMask & 1) != 0)
        {
            if (chest != nullptr)
                offered |= chest->GetType().openOnDamage && !chest->IsOpened() ? 1 : 0;
            else if (candidate.HasComponent(Game::ComponentKind::Actor))
            {
                const auto* npc = candidate.GetNPC();
                offered |= TeamOf(candidate) != team && (npc == nullptr || npc->available == 0) ? 1 : 0;
            }
            else
                offered |= candidate.HasComponent(Game::ComponentKind::Life) && TeamOf(candidate) != team ? 1 : 0;
        }
        // Bit 2 accepts chests that outlast their opening or are already open, whether or not
        // damage opens them.
        if ((hitMask & 2) != 0 && chest != nullptr && (!chest->GetType().openingDestroys || chest->IsOpened()))
            offered |= 2;
        if ((offered & hitMask) == 0)
            return false;
        if (IsIgnoredTarget(candidate))
        {
            AddHitId(candidate.GetId());
            return false;
        }
        // The candidate's stat and the shooter's add up, in 64 bits to avoid overflow: 20 and 30
        // give 50, so rolls 0 to 49 pass through.
        const std::int64_t chance = static_cast<std::int64_t>(stats != nullptr ? stats->GetLookup().GetStatValue(551) : 0) +
                                    StatOf(GetStatSource(), UsesAlternateStats() ? 306 : 174);
        // Bit 4 lets the projectile through without a roll. The candidate still takes its hit, but
        // the flight goes on.
        if ((hitMask & 4) != 0 || RollPassThrough(candidate.GetId(), sequence, subId, eventCounter, chance))
        {
            AddHitId(candidate.GetId());
            OnHit(&candidate, true);
            return false;
        }
        // Only the id is kept. EndFlight looks the object up again and copes with null if it has
        // gone in the meantime.
        hitObjectId = candidate.GetId();
        return true;
    }

    // Runs its steps once, however often it is called. It reports the hit, plays the end animation
    // if there is one, and either leaves the controller alive for that animation or marks it for
    // removal.
    void ProjectileAction::EndFlight(bool arrived)
    {
        if (flightEnded)
            return;
        flightEnded = true;
        if (projectile != nullptr && positionedListening_)
        {
            projectile->GetPositioned().RemoveListener(this);
            positionedListening_ = false;
        }
        bool ended = true;
        // With the owner going away no hit is reported and no follow-up is launched, but the
        // projectile is still brought to its end below.
        if (!GetOwnerObject().IsBeingDestroyed())
        {
            Game::GameObject* hit = nullptr;
            if (hitObjectId != 0)
            {
                hit = GetOwnerObject().FindEntity(hitObjectId);
                // Recorded before OnHit, whose search for the next target prefers objects that
                // have not been hit.
                AddHitId(hitObjectId);
            }
            ended = OnHit(hit, false);
        }
        bool playing = false;
        if (projectile != nullptr && row != nullptr && !row->EndAnimation().empty())
        {
            // Listening starts before the animation does, so that none of its events are missed.
            StartListening();
            playing = PlayProjectileAnimation(row->EndAnimation(), 1.0f);
        }
        // When OnHit launched a follow-up it returns false, and the flight is then reported as
        // arrived whatever the caller passed.
        OnFlightEnded(ended ? arrived : true);
        // Not earlier: AddHitId and the search in OnHit still use the group's shared list.
        LeaveGroup();
        if (!playing)
        {
            // The flight may end inside the projectile's own Positioned telling its listeners:
            // the projectile goes with the controller, which the Actor deletes after its update.
            StopListening();
            removeRequested = true;
        }
    }

    // Heights are negated as in Launch, since SpawnProjectiles expects them that way.
    void ProjectileAction::LaunchFollowUp(Utility::FloatPoint from, Utility::FloatPoint to, float h, const Game::GameObject* excluded)
    {
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        SpawnProjectiles(1, h, -map.GetWorldHeight(from), -map.GetWorldHeight(to), excluded, from, to);
    }

    // Finds the next target for a burst or a chain: a hostile object within 60 cells of the one
    // hit, with a walkable line to it. Returns null when there is none.
    Game::GameObject* ProjectileAction::SearchAround(Game::GameObject& hit, const std::vector<std::uint32_t>& skip, bool preferUnhit)
    {
        Game::GameObject& self = GetOwnerObject();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const Utility::Point centre = hit.GetPositioned().GetCell();
        const std::uint8_t team = TeamOf(self);
        const std::int64_t cx = centre.x, cy = centre.y;
        // Cells become tiles of 23, with one tile added at the far side: for a centre at 100 the
        // bounds are 1 and 7. The rectangle only narrows the walk; the circle test below decides.
        const Utility::Rect tiles{ClampedBound((cx - 60) / 23), ClampedBound((cy - 60) / 23), ClampedBound((cx + 60) / 23 + 1), ClampedBound((cy + 60) / 23 + 1)};
        Game::GameObject* best = nullptr;
        bool bestHit = false;
        std::uint64_t bestDistance = 0;
        self.GetWorld().GetTileMap().ForEachCellInRect(tiles, [&](Game::Components::Positioned* positioned) {
            Game::GameObject& object = positioned->GetObject();
            if (&object == &hit || object.IsBeingDestroyed() || std::find(skip.begin(), skip.end(), object.GetId()) != skip.end())
                return;
            const Utility::Point cell = positioned->GetCell();
            // A larger object is reached at its edge, so its size extends the radius.
            const std::int64_t dx = cell.x - cx, dy = cell.y - cy, reach = 60 + static_cast<std::int64_t>(positioned->GetSizeMinusOne());
            if (dx * dx + dy * dy > reach * reach)
                return;
            if (!PassesHostileTest(object, team, TargetForm::Full) || !map.WalkLine(1, 1, cell, centre))
                return;
            // Nearness is measured to the aimed cell, not to the object hit, so follow-ups tend
            // towards where the skill was aimed.
            const std::int64_t tx = static_cast<std::int64_t>(cell.x) - targetPosition.x, ty = static_cast<std::int64_t>(cell.y) - targetPosition.y;
            const auto distance = static_cast<std::uint64_t>(tx * tx + ty * ty);
            const bool wasHit = HasHit(object.GetId());
            if (best == nullptr || (preferUnhit && bestHit && !wasHit) || distance < bestDistance)
            {
                best = &object;
                bestHit = wasHit;
                bestDistance = distance;
            }
        });
        return best;
    }

    // Returns true when the flight is over and false when follow-ups carry it on. One hit takes at
    // most one branch, in the order fork, burst, chain, return. After a fork its projectiles may
    // burst or chain on their next hit.
    bool ProjectileAction::OnHit(Game::GameObject* hit, bool passedThrough)
    {
        if (hit == nullptr || passedThrough)
        {
            OnProjectileHit(hit, passedThrough);
            return true;
        }
        const Stats::StatLookup* source = GetStatSource();
        const std::int32_t chains = StatOf(source, 173);
        const Utility::FloatPoint from = hit->GetPositioned().GetWorldPoint();
        // Follow-ups leave at the height the projectile flies at: its current height over the
        // terrain where they start (a fork starts from the projectile, the others from the hit).
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        // StartFlight adds the negated terrain height back in, so adding it here leaves exactly
        // the projectile's present height. Without a projectile, or with a height that is not
        // finite, 0 is used.
        const auto launchHeight = [&](Utility::FloatPoint origin) {
            if (projectile == nullptr)
                return 0.0f;
            const float h = projectile->GetPositioned().GetHeight() + map.GetWorldHeight(origin);
            return std::isfinite(h) ? h : 0.0f;
        };
        if (StatOf(source, 1143) != 0 && !forked && chainCount == 0)
        {
            // Set before the launches because the clones copy it; otherwise each forked projectile
            // would fork again.
            forked = true;
            const Utility::Point hitCell = hit->GetPositioned().GetCell();
            const Utility::Point at = projectile != nullptr ? projectile->GetPositioned().GetCell() : hitCell;
            const Utility::FloatPoint origin = projectile != nullptr ? projectile->GetPositioned().GetWorldPoint() : from;
            const float direction = std::atan2(static_cast<float>(static_cast<std::int64_t>(hitCell.y) - startCell.y),
                                               static_cast<float>(static_cast<std::int64_t>(hitCell.x) - startCell.x));
            const float h = launchHeight(origin);
            // An eighth of a turn to either side and 100 cells out: for a flight along x that ends
            // at (50, 50) the two aim at (120, -20) and (120, 120).
            for (float side : {-0.7853982f, 0.7853982f})
            {
                const Utility::Point cell{TruncateToInt(static_cast<float>(at.x) + std::cos(direction + side) * 100.0f),
                                          TruncateToInt(static_cast<float>(at.y) + std::sin(direction + side) * 100.0f)};
                LaunchFollowUp(origin, Game::CellCentre(cell), h, hit);
            }
        }
        else if (StatOf(source, 1157) != 0 && !burst && chainCount == 0)
        {
            burst = true;
            std::vector<std::uint32_t> collected;
            // The ids found so far are passed as the skip list, so each search yields another
            // object, and the loop ends early when none is left.
            while (collected.size() < 5)
            {
                Game::GameObject* found = SearchAround(*hit, collected, true);
                if (found == nullptr)
                    break;
                collected.push_back(found->GetId());
            }
            const Utility::Point hitCell = hit->GetPositioned().GetCell();
            const float a = SeededLaunchAngle(subId, sequence, chainCount, remainingUses, GetOwnerObject().GetId());
            const Utility::Point away{TruncateToInt(static_cast<float>(hitCell.x) + static_cast<float>(TruncateToInt(std::sin(a) * 60.0f))),
                                      TruncateToInt(static_cast<float>(hitCell.y) + static_cast<float>(TruncateToInt(std::cos(a) * 60.0f)))};
            const float h = launchHeight(from);
            // Four projectiles leave in any case. Those without a found target, or whose target
            // can no longer be looked up, fly to the seeded cell instead: with two targets found,
            // the last two do.
            for (std::size_t i = 0; i < 4; ++i)
            {
                Utility::Point cell = away;
                if (i < collected.size())
                    if (Game::GameObject* target = GetOwnerObject().FindEntity(collected[i]))
                        cell = target->GetPositioned().GetCell();
                LaunchFollowUp(from, Game::CellCentre(cell), h, hit);
            }
        }
        else if (chains > chainCount)
        {
            Game::GameObject* found = SearchAround(*hit, {}, true);
            if (found == nullptr)
            {
                // With nobody to chain to, the chain counts as used up and the hit is reported as
                // the final one.
                chainCount = chains;
                OnProjectileHit(hit, false);
                return true;
            }
            // Raised before the launch so that the clone carries the new count. With two chains
            // the first two hits each send a follow-up and the third does not chain.
            ++chainCount;
            LaunchFollowUp(from, Game::CellCentre(found->GetPositioned().GetCell()), launchHeight(from), hit);
        }
        else if (StatOf(source, 1156) != 0 && chainCount == chains)
        {
            // The way back to the owner comes after the last chain. Raising the count past chains
            // makes the comparison fail on the next hit, so it happens once.
            ++chainCount;
            LaunchFollowUp(from, GetOwnerObject().GetPositioned().GetWorldPoint(), launchHeight(from), hit);
        }
        else
        {
            OnProjectileHit(hit, false);
            return true;
        }
        // A follow-up has left, so this hit is reported as one the projectile passed through, not
        // as its last.
        OnProjectileHit(hit, true);
        return false;
    }
}
