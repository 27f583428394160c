/*
 * Chooses the type, range and flight of projectiles fired by monsters. The launch and the flight
 * itself stay with the spell and weapon base classes; the overrides here change the start cell,
 * aim, height or speed and then hand the projectile on to the base MoveProjectile. Two classes
 * keep state between launches, a counter that turns the boss volley and a flag that swaps the
 * demon's sides, and both change it after the base launch has run. Directions are measured so that
 * angle 0 points towards lower y and a quarter turn towards higher x.
 */
#include "actions/monster_projectiles.h"

#include <cmath>
#include <random>

#include "actions/monster_projectile_content.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    namespace
    {
        // One twenty-first of a full turn, so 21 launches in a row go once around the circle.
        constexpr float kVolleyStep = 0.29919928f;
        constexpr float kFullTurn = 6.283185f;
        // Stands for a projectile that has no height level of its own.
        constexpr std::int32_t kNoHeightLevel = 2147483647;

        float CellDistance(Utility::Point a, Utility::Point b)
        {
            // Subtracted in 64 bits, as the difference of two far-apart 32-bit cells could
            // overflow.
            const float dx = static_cast<float>(static_cast<std::int64_t>(b.x) - a.x);
            const float dy = static_cast<float>(static_cast<std::int64_t>(b.y) - a.y);
            return std::sqrt(dx * dx + dy * dy);
        }

        Utility::Point Offset(Utility::Point p, float dx, float dy)
        {
            return {static_cast<std::int32_t>(static_cast<std::int64_t>(p.x) + TruncateToInt(dx)),
                    static_cast<std::int32_t>(static_cast<std::int64_t>(p.y) + TruncateToInt(dy))};
        }

        // The projectile's height level, or the ground's at its cell when it has none.
        std::int32_t LevelOrGround(const Game::GameObject& projectile)
        {
            const Game::Components::Positioned& positioned = projectile.GetPositioned();
            if (positioned.GetHeightLevel() != kNoHeightLevel)
                return positioned.GetHeightLevel();
            return projectile.GetWorld().GetTileMap().GetSubTileHeight(positioned.GetCell());
        }
    }

    // Depends on its arguments alone: the same seed gives the same distance, and the counter and
    // rotation give the angle.
    VolleyPath BossVolleyPath(Utility::Point from, std::uint32_t launchCounter, float ownerRotation, std::uint32_t seed)
    {
        std::mt19937 generator(seed);
        VolleyPath path;
        // Scales the draw to a distance from 20 to 90 cells; a draw of 2147483648, half the range,
        // gives 55.
        path.distance = static_cast<float>(static_cast<double>(generator()) * (1.0 / 4294967296.0) * 70.0 + 20.0);
        // The counter is widened before 4 is taken off, so that 0 to 3 go negative instead of
        // wrapping. With rotation 0, counter 4 gives about 0.15 and counter 0 about -1.05, which
        // the steps below turn into 5.24.
        float a = static_cast<float>(static_cast<std::int64_t>(launchCounter) - 4) * kVolleyStep + (ownerRotation + 0.14959964f);
        // Bounded: a wild counter or rotation must not spin here for long.
        if (!std::isfinite(a))
            a = 0.0f;
        // Leaves less than one full turn but keeps the sign, so the loop after it adds one turn at
        // most.
        a = std::fmod(a, kFullTurn);
        while (a < 0.0f)
            a += kFullTurn;
        while (a > kFullTurn)
            a -= kFullTurn;
        path.angle = a;
        // From cell (100, 100) with angle 0 and distance 55 the aim is (100, 45) and the start
        // (100, 88). The distance is at least 20, so the start, 12 cells out, lies short of the
        // aim.
        path.aim = Offset(from, std::sin(a) * path.distance, -(std::cos(a) * path.distance));
        path.start = Offset(from, std::sin(a) * 12.0f, std::cos(a) * -12.0f);
        return path;
    }

    // Steps 8 cells to one side of the facing: from (50, 50) with rotation 0, true gives (58, 50)
    // and false (42, 50).
    Utility::Point DemonSideStart(Utility::Point from, float ownerRotation, bool side)
    {
        const float angle = side ? ownerRotation + 1.5707964f : ownerRotation - 1.5707964f;
        return Offset(from, std::sin(angle) * 8.0f, std::cos(angle) * -8.0f);
    }

    std::wstring SandSpitterProjectileAction::GetProjectileType()
    {
        switch (StatOf(GetStatSource(), 356))
        {
        case 0: return L"Metadata/Projectiles/SandSpitter";
        case 1: return L"Metadata/Projectiles/SandSpitterFire";
        case 2: return L"Metadata/Projectiles/SandSpitterCold";
        case 3: return L"Metadata/Projectiles/SandSpitterLightning";
        case 4: return L"Metadata/Projectiles/SandSpitterChaos";
        // Reached by values below 0 or above 4.
        default: return L"Metadata/Projectiles/Fireball";
        }
    }

    std::int32_t MonsterSpellProjectileAction::SkillGetRange()
    {
        switch (kind)
        {
        case Kind::SeaWitchWave: return 30;
        case Kind::Minion: return 85;
        // The stat adds to a base of 100, so 20 gives 120; the two kinds above ignore it.
        default: return StatOf(GetStatSource(), 677) + 100;
        }
    }

    std::wstring MonsterSpellProjectileAction::GetProjectileType()
    {
        switch (kind)
        {
        case Kind::SeaWitchWave: return L"Metadata/Projectiles/SeaWitch";
        case Kind::SkeletonFire: return L"Metadata/Projectiles/SkeletonProjectileFire";
        case Kind::SkeletonCold: return L"Metadata/Projectiles/SkeletonProjectileCold";
        case Kind::SkeletonLightning: return L"Metadata/Projectiles/SkeletonProjectileLightning";
        // Leaves the switch because the minion's type depends on a stat as well: 1 picks the boss
        // variant, other values the common bolt.
        case Kind::Minion: break;
        }
        return StatOf(GetStatSource(), 356) == 1 ? MonsterProjectileContent::kBossMinion : MonsterProjectileContent::kMinion;
    }

    void SpitProjectileAction::SkillStart()
    {
        mainHand = true;
        // The cast time is in milliseconds: 800 with a factor of 0.8 plays for 0.64 seconds.
        PlayCastAnimation(15, GetAttackTimeFactor() * static_cast<float>(GetSkillCastTime(skill)) * 0.001f);
    }

    std::int32_t SpitProjectileAction::SkillGetRange()
    {
        return insectSpawner ? StatOf(GetStatSource(), 677) + 100 : WeaponProjectileAction::SkillGetRange();
    }

    void SpitProjectileAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        // The spawner's spit takes the ground height at the action's target point and drops the
        // level passed in.
        if (insectSpawner)
            heightLevel = GetOwnerObject().GetWorld().GetTileMap().GetSubTileHeight(targetPosition);
        WeaponProjectileAction::MoveProjectile(targetCell, heightLevel, speed, mode);
    }

    std::wstring SpitProjectileAction::GetProjectileType()
    {
        return insectSpawner ? L"Metadata/Projectiles/InsectSpawnerSpit" : L"Metadata/Projectiles/RootSpiderSpit";
    }

    bool BossVolleyAction::SkillCanPerform()
    {
        if (StatOf(GetStatSource(), 1233) != 0 || !Action::CanPerform())
            return false;
        // The two forms need different stances, so the summoning and the spray are not open to the
        // boss at the same time.
        return GetActor().IsInStance(summoning ? L"default" : L"stance3");
    }

    void BossVolleyAction::Launch(const Animation::AnimationEvent& event)
    {
        SpellProjectileAction::Launch(event);
        // Raised after the base launch, so whatever that launch moves still reads the old count,
        // and the next launch fires one step further round.
        ++launchCounter;
    }

    void BossVolleyAction::OnProjectileHit(Game::GameObject*, bool)
    {
        // The spray's results are not tied to its hits.
        if (summoning)
            ReleaseEvents();
    }

    // Ignores the cell and height it is given, as the volley path sets its own.
    void BossVolleyAction::MoveProjectile(Utility::Point /*targetCell*/, std::int32_t /*heightLevel*/, float speed, std::int32_t mode)
    {
        if (projectile == nullptr)
            return;
        Game::Components::Positioned& positioned = projectile->GetPositioned();
        const Utility::Point from = positioned.GetCell();
        // The launch counter is not part of the seed: launches with the same three numbers share
        // one distance and differ by angle.
        const std::uint32_t seed = static_cast<std::uint32_t>(sequence) + subId + static_cast<std::uint32_t>(remainingUses);
        const VolleyPath path = BossVolleyPath(from, launchCounter, GetOwnerObject().GetPositioned().GetRotation(), seed);
        positioned.SetPositionAtCell(path.start);
        if (summoning)
        {
            // The height comes from the ground at the target point, not at the aim, plus 10
            // levels.
            const std::int32_t ground = GetOwnerObject().GetWorld().GetTileMap().GetSubTileHeight(targetPosition);
            SpellProjectileAction::MoveProjectile(path.aim, ground + 10, speed, 0);
            return;
        }
        // With the owner standing on the target point, the projectile has been put at its start
        // but gets no motion from here.
        if (GetOwnerObject().GetPositioned().GetCell() == targetPosition)
            return;
        // Every spray projectile lands a quarter of a second after it leaves.
        SpellProjectileAction::MoveProjectile(path.aim, kNoHeightLevel, 4.0f * CellDistance(from, path.aim), mode);
    }

    std::wstring BossVolleyAction::GetProjectileType()
    {
        return summoning ? MonsterProjectileContent::kBossSummon : MonsterProjectileContent::kBossSpray;
    }

    void DemonFemaleProjectileAction::Launch(const Animation::AnimationEvent& event)
    {
        WeaponProjectileAction::Launch(event);
        // Flipped after the launch, so the next one leaves from the other side.
        side = !side;
    }

    void DemonFemaleProjectileAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        if (projectile == nullptr)
            return;
        Game::Components::Positioned& positioned = projectile->GetPositioned();
        const Utility::Point from = positioned.GetCell();
        const float rotation = GetOwnerObject().GetPositioned().GetRotation();
        const Utility::Point start = DemonSideStart(from, rotation, side);
        positioned.SetPositionAtCell(start);

        // The aim lies beyond the target along the owner's facing. With the target 20 cells
        // straight ahead the reach is 22 and the aim 42 cells ahead, where the lines from both
        // sides meet.
        const float reach = 1.1f * CellDistance(from, targetCell);
        const Utility::Point aim = Offset(targetCell, std::sin(rotation) * reach, -(std::cos(rotation) * reach));
        float dx = static_cast<float>(static_cast<std::int64_t>(aim.x) - start.x);
        float dy = static_cast<float>(static_cast<std::int64_t>(aim.y) - start.y);
        // Read after the projectile has moved, so one without a level takes the ground at its side
        // start.
        const std::int32_t level = LevelOrGround(*projectile);
        float dz = static_cast<float>(static_cast<std::int64_t>(heightLevel) - level);
        const float length = std::sqrt(dx * dx + dy * dy);
        // Stretches or shortens the path to about 150 cells and scales the height with it to keep
        // the slope: (-8, -42) becomes (-28, -147), and a rise of 10 becomes 35. The check avoids
        // a division by zero when start and aim are the same cell.
        if (length >= 0.01f)
        {
            dx = static_cast<float>(TruncateToInt(dx * 150.0f / length));
            dy = static_cast<float>(TruncateToInt(dy * 150.0f / length));
            dz = static_cast<float>(TruncateToInt(dz * 150.0f / length));
        }
        WeaponProjectileAction::MoveProjectile(Offset(start, dx, dy), TruncateToInt(static_cast<float>(level) + dz), speed, mode);
    }
}
