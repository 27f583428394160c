/*
 * Steers spell projectiles by overriding the moves, updates and animation callbacks of
 * SpellProjectileAction. MoveProjectile begins a flight and sets the state that later callbacks
 * read, so they rely on it having run. From there the spark goes from leg to leg through NextLeg
 * while Update counts its lifetime down; the ice spear changes stage by distance, and the spray by
 * an animation event, both by writing hitMask. The corpse test for spectres stands apart from this
 * flow.
 */
#include "actions/spell_projectiles.h"
#include "actions/skill_action.h"

#include <cmath>

#include "game/components/life.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"

namespace Actions
{
    namespace
    {
        // One float below the actions' kTwoPi: a spell's turn wraps at this bound.
        constexpr float kSpellTurn = 6.283185f;

        // Brings an angle into 0 to one turn, both ends included: 7.0 becomes about 0.717, and
        // -1.0 about 5.283.
        float IntoTurn(float angle)
        {
            // An infinite angle would keep one of the loops below running for ever.
            if (!std::isfinite(angle))
                return 0.0f;
            while (angle < 0.0f)
                angle += kSpellTurn;
            while (angle > kSpellTurn)
                angle -= kSpellTurn;
            return angle;
        }
    }

    // Spark

    SparkAction::SparkAction(ActorContext* ownerContext, const SkillPtr& skillRecord, std::uint16_t key) : SpellProjectileAction(ownerContext, skillRecord, key)
    {
        hitMask = 3;
    }

    std::wstring SparkAction::GetProjectileType()
    {
        switch (StatOf(GetStatSource(), 356))
        {
        case 1: return L"Metadata/Projectiles/SkeletonSpark";
        case 2: return L"Metadata/Projectiles/SpiderSpark";
        default: return L"Metadata/Projectiles/Spark";
        }
    }

    void SparkAction::MoveProjectile(Utility::Point targetCell, std::int32_t /*heightLevel*/, float speed, std::int32_t /*mode*/)
    {
        if (projectile == nullptr)
            return;
        Game::Components::Positioned& positioned = projectile->GetPositioned();
        if (StatOf(GetStatSource(), 356) == 2)
        {
            if (row != nullptr)
                PlayProjectileAnimation(row->LaunchAnimation(), 1.5f);
            positioned.scale = 1.275f;
        }
        else
            positioned.scale = 0.8f;
        // Clones copy the generator, so a flight seeds it anew. The draws come in a fixed order,
        // length then speed here, and heading, length, speed in NextLeg; moving one changes the
        // legs after it.
        generator.seed(static_cast<std::uint32_t>(sequence) + subId);
        // Stat 367 is in milliseconds: 2000 gives 2.0 seconds.
        lifetimeLeft = lastClear = static_cast<float>(StatOf(GetStatSource(), 367)) * 0.001f;
        sparkEnded = false;
        started = true;
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        const std::int32_t size = positioned.GetSizeMinusOne();
        // A spawn cell too tight for the projectile's size is replaced by the owner's cell; if
        // that is too tight as well, or the placing fails, the flight ends before its first leg.
        if (map.GetPathingValue(positioned.GetCell(), 0) < size)
        {
            const Utility::Point o = GetOwnerCell(*owner);
            if (map.GetPathingValue(o, 0) < size || !positioned.PlaceAt(0, o, Game::CellCentre(o)))
            {
                EndFlight(false);
                return;
            }
        }
        const Utility::Point p = positioned.GetCell();
        const float r = Draw() * 10.0f + 15.0f;
        const float dx = static_cast<float>(static_cast<std::int64_t>(targetCell.x) - p.x), dy = static_cast<float>(static_cast<std::int64_t>(targetCell.y) - p.y);
        const float length = std::sqrt(dx * dx + dy * dy);
        // A target on the spark's own cell gives no direction: the first leg takes heading 0.
        heading = length > 0.0f ? std::atan2(dy, dx) : 0.0f;
        // The target gives the direction, and r, 15 to 25 cells, the distance. From (100, 100)
        // towards (103, 104) with r = 20, the leg ends at (112, 116).
        const Utility::Point end = length > 0.0f ? Utility::Point{TruncateToInt(static_cast<float>(p.x) + dx * r / length), TruncateToInt(static_cast<float>(p.y) + dy * r / length)}
                                                 : Utility::Point{TruncateToInt(static_cast<float>(p.x) + r), p.y};
        // Kept unscaled, so that the factors of 0.8 to 1.2 drawn for the legs do not multiply up.
        baseSpeed = speed;
        SpellProjectileAction::MoveProjectile(end, Game::NoHeightLevel, (Draw() * 0.40000004f + 0.8f) * baseSpeed, 0);
    }

    void SparkAction::NextLeg(bool blocked)
    {
        if (projectile == nullptr || sparkEnded || flightEnded)
            return;
        if (blocked && hitObjectId != 0)
        {
            EndFlight(false);
            return;
        }
        // The test is repeated after the release, so that a projectile or flight gone by then gets
        // no new leg.
        ReleaseEvents();
        if (projectile == nullptr || flightEnded)
            return;
        if (blocked)
        {
            // lifetimeLeft counts down, so the difference is the time since the last clearing.
            // From 2.0 seconds, a block at 0.9 left clears the list (1.1 > 1), and one at 1.2 left
            // does not.
            if (lastClear - lifetimeLeft > 1.0f)
            {
                hitIds.clear();
                lastClear = lifetimeLeft;
            }
            // A draw of 0.5 turns a blocked spark half round; in the other branch it keeps the
            // heading, as the turn there runs from -45 to +45 degrees.
            heading = IntoTurn(heading + Draw() * 6.283185f);
        }
        else
            heading = IntoTurn(heading + Draw() * 1.5707962f - 0.7853981f);
        const float r = Draw() * 10.0f + 15.0f;
        const Utility::Point p = projectile->GetPositioned().GetCell();
        const Utility::Point end{TruncateToInt(static_cast<float>(p.x) + static_cast<float>(TruncateToInt(std::cos(heading) * r))),
                                 TruncateToInt(static_cast<float>(p.y) + static_cast<float>(TruncateToInt(std::sin(heading) * r)))};
        // Without the flag, a cancel reported by the move below would enter NextLeg again from
        // inside itself.
        startingLeg_ = true;
        SpellProjectileAction::MoveProjectile(end, Game::NoHeightLevel, (Draw() * 0.40000004f + 0.8f) * baseSpeed, 0);
        startingLeg_ = false;
    }

    void SparkAction::Update(float seconds)
    {
        if (projectile == nullptr || sparkEnded || !started)
            return;
        lifetimeLeft -= seconds;
        if (lifetimeLeft <= 0.0f)
            EndFlight(true);
    }

    // Ice spear

    void IceSpearAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        idlePending = secondStage = stopped = false;
        if (projectile != nullptr)
            spawnPoint = projectile->GetPositioned().GetCell();
        SpellProjectileAction::MoveProjectile(targetCell, heightLevel, speed, mode);
    }

    void IceSpearAction::Update(float /*seconds*/)
    {
        if (projectile == nullptr || stopped)
            return;
        const Utility::Point p = projectile->GetPositioned().GetCell();
        const std::int64_t dx = static_cast<std::int64_t>(p.x) - spawnPoint.x, dy = static_cast<std::int64_t>(p.y) - spawnPoint.y;
        // 408 is a squared distance, a little over 20 cells: an offset of (20, 2) gives 404 and
        // stays in the first stage, (20, 3) gives 409 and leaves it.
        if (!secondStage && dx * dx + dy * dy > 408)
            BeginSecondStage();
        // idlePending carries the request to stop listening out of OnAnimationFinished, which sets
        // it, to the next update.
        if (!stopped && idlePending)
        {
            StopListening();
            idlePending = false;
        }
    }

    void IceSpearAction::BeginSecondStage()
    {
        secondStage = true;
        hitMask = 1;
        StartListening();
        PlayProjectileAnimation(L"frozenspear_ntransition", 1.0f);
    }

    void IceSpearAction::OnAnimationFinished(Animation::Components::AnimationController& /*controller*/, int /*animation*/)
    {
        // Once the flight has ended, the projectile goes when its animation finishes; before that,
        // the idle animation follows.
        if (stopped)
        {
            DestroyProjectile();
            return;
        }
        PlayProjectileAnimation(L"frozenspear_idlesecond", 1.0f);
        idlePending = true;
    }

    // Freezing pulse and fire spray

    std::wstring PiercingSprayAction::GetProjectileType()
    {
        const bool variant = StatOf(GetStatSource(), 356) == 1;
        if (kind == Kind::FreezingPulse)
            return variant ? L"Metadata/Projectiles/UndyingFreezingPulse" : L"Metadata/Projectiles/FreezingPulse";
        return variant ? L"Metadata/Projectiles/FlameBearerFireSpray" : L"Metadata/Projectiles/TotemFireSpray";
    }

    void PiercingSprayAction::Launch(const Animation::AnimationEvent& event)
    {
        // The aim is moved to 50 cells from the owner, whether the target is nearer or farther:
        // from (0, 0), a target at (6, 8) gives (30, 40). An aim on the owner's cell stays.
        if (kind == Kind::FireSpray)
        {
            if (Game::GameObject* target = GetTarget())
                targetPosition = target->GetPositioned().GetCell();
            const Utility::Point o = GetOwnerCell(*owner);
            const float dx = static_cast<float>(static_cast<std::int64_t>(targetPosition.x) - o.x);
            const float dy = static_cast<float>(static_cast<std::int64_t>(targetPosition.y) - o.y);
            const float length = std::sqrt(dx * dx + dy * dy);
            if (length != 0.0f)
                targetPosition = {TruncateToInt(static_cast<float>(o.x) + dx * 50.0f / length), TruncateToInt(static_cast<float>(o.y) + dy * 50.0f / length)};
        }
        SpellProjectileAction::Launch(event);
    }

    void PiercingSprayAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        StartListening();
        if (kind == Kind::FreezingPulse || projectile == nullptr)
        {
            SpellProjectileAction::MoveProjectile(targetCell, heightLevel, speed, mode);
            return;
        }
        MoveSpreadProjectile(*this, targetCell, heightLevel, speed, mode);
    }

    void MoveSpreadProjectile(ProjectileAction& action, Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        if (action.projectile == nullptr)
        {
            action.ProjectileAction::MoveProjectile(targetCell, heightLevel, speed, mode);
            return;
        }
        std::mt19937 local(static_cast<std::uint32_t>(action.sequence) + action.subId + static_cast<std::uint32_t>(action.remainingUses));
        const auto draw = [&local] { return static_cast<float>(local()) * 2.3283064e-10f; };
        // A draw of 0.5 gives the factor 1.0.
        const float f = (draw() * 100.0f * 0.8f + 60.0f) * 0.01f;
        const float r2 = draw(), r3 = draw();
        const Utility::Point p = action.projectile->GetPositioned().GetCell();
        float dy = static_cast<float>(static_cast<std::int64_t>(targetCell.y) + TruncateToInt(r2 * 20.0f - 10.0f) - p.y);
        float dx = static_cast<float>(static_cast<std::int64_t>(targetCell.x) + TruncateToInt(r3 * 20.0f - 10.0f) - p.x);
        const float length = std::sqrt(dx * dx + dy * dy);
        // The jitter is added before scaling, so it bends the direction and not the length: an
        // offset of (30, 40) becomes (90, 120). Below 0.01 there is no direction, and the end
        // point is the projectile's own cell.
        if (length >= 0.01f)
        {
            dx = static_cast<float>(TruncateToInt(dx * 150.0f / length));
            dy = static_cast<float>(TruncateToInt(dy * 150.0f / length));
        }
        // The qualified call skips the virtual override; PiercingSprayAction::MoveProjectile leads
        // here, so a virtual call would come back without end.
        action.ProjectileAction::MoveProjectile({TruncateToInt(static_cast<float>(p.x) + dx), TruncateToInt(static_cast<float>(p.y) + dy)}, heightLevel,
                                                f * speed, mode);
    }

    void PiercingSprayAction::OnProjectileAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) == kContactEvent)
            hitMask = 0;
    }

    void PiercingSprayAction::OnFlightEnded(bool /*arrived*/)
    {
        // A mask of 0 shows that "contact" has come. A fire spray that ends earlier leaves its
        // animation running.
        if (kind != Kind::FireSpray || hitMask != 0)
            return;
        if (Animation::Components::AnimationController* controller = GetProjectileController())
            controller->Stop();
    }

    // Raise spectre

    namespace
    {
        RarityQuery rarityQuery = nullptr;
    }

    void SetObjectRarityQuery(RarityQuery query) { rarityQuery = query; }
    int GetObjectRarity(const Game::GameObject& object) { return rarityQuery != nullptr ? rarityQuery(object) : 0; }

    bool RaiseSpectreAction::SkillCanPerform()
    {
        Game::GameObject* target = GetTarget();
        if (target == nullptr)
            return false;
        const auto* life = target->GetLife();
        if (life == nullptr || life->GetCurrentLife() > 0 || !life->corpseUsable || target->HasComponent(Game::ComponentKind::Player))
            return false;
        // While no query is installed the rarity reads 0, and this test lets the corpse through.
        if (target->FindComponent("ObjectMagicProperties") != nullptr && GetObjectRarity(*target) == 3)
            return false;
        // The line is tested only when bit 0 of flags is set, and it uses targetPosition, not the
        // target's present cell.
        if ((flags & 1) != 0 && GetOwnerObject().GetWorld().GetTileMap().IsLineBlocked(targetPosition, GetOwnerCell(*owner), 1, 1))
            return false;
        return SpellAction::SkillCanPerform();
    }
}
