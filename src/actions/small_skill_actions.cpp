/*
 * Gives several small skills the behaviour that sets them apart from their base classes. The dance
 * overrides the action's own start and update, while the others adjust a step such as the
 * permission test, the launch or the projectile's movement and then mostly hand over to shared
 * code. The shadow projectiles also keep a flag across calls, so that hits release results only
 * until the projectile's contact event.
 */
#include "actions/small_skill_actions.h"
#include "actions/skill_action.h"

#include <cmath>

#include "actions/melee_action.h"
#include "actions/spell_projectiles.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"
#include "utility/hash_name.h"
#include "utility/random.h"

namespace Actions
{
    namespace
    {
    }

    void DanceAction::Start()
    {
        ActionOwner& actor = GetActor();
        actor.ClearHoldTime();
        const int variants = actor.GetVariantCount(55);
        // The random draw is made only with at least one variant; otherwise variant 0 is played.
        actor.PlayAnimation(55, 1.0f, variants > 0 ? static_cast<int>(Utility::RandomBelow(static_cast<std::uint32_t>(variants))) : 0);
    }

    // The first call only sets the flag and the second ends the action, so its length is counted
    // in updates and not in seconds.
    void DanceAction::Update(float /*seconds*/)
    {
        if (!updated)
        {
            updated = true;
            return;
        }
        GetActor().EndAction();
    }

    void ArcticBreathAction::MoveProjectile(Utility::Point targetCell, std::int32_t /*heightLevel*/, float speed, std::int32_t /*mode*/)
    {
        // The caller's height level and mode are deliberately dropped in favour of no height level
        // and mode 0.
        SpellProjectileAction::MoveProjectile(targetCell, Game::NoHeightLevel, speed, 0);
    }

    bool ReviveSkeletonAction::SkillCanPerform()
    {
        Game::GameObject* target = GetTarget();
        if (target == nullptr)
            return false;
        const auto* life = target->GetLife();
        // The target must be a corpse: current life of 0 or less, and still marked usable.
        if (life == nullptr || life->GetCurrentLife() > 0 || !life->corpseUsable)
            return false;
        if (TeamOf(*target) != TeamOf(GetOwnerObject()))
            return false;
        const int rarity = GetObjectRarity(*target);
        // For rarities 1 to 3, stat 1073 must be at least the rarity, so rarity 2 needs a stat of
        // 2 or more. Other rarities pass without looking at the stat.
        if (rarity >= 1 && rarity <= 3 && StatOf(GetStatSource(), 1073) < rarity)
            return false;
        if (GetOwnerObject().GetWorld().GetTileMap().IsLineBlocked(targetPosition, GetOwnerCell(*owner), 1, 1))
            return false;
        return BackgroundSkillAction::SkillCanPerform();
    }

    void ShadowProjectilesAction::Launch(const Animation::AnimationEvent& event)
    {
        const Utility::Point o = GetOwnerCell(*owner);
        // With the target on the owner's own cell the length would be 0 and the division below
        // meaningless, so the point is left alone.
        if (targetPosition != o)
        {
            const double dx = static_cast<double>(static_cast<std::int64_t>(targetPosition.x) - o.x);
            const double dy = static_cast<double>(static_cast<std::int64_t>(targetPosition.y) - o.y);
            const double length = std::sqrt(dx * dx + dy * dy);
            // Sets the target 60 units from the owner whatever the distance was, nearer or
            // farther: an offset of 30, 40 has length 50 and becomes 36, 48. This must precede the
            // base launch, which then runs with the new point.
            targetPosition = {o.x + static_cast<std::int32_t>(dx * 60.0 / length), o.y + static_cast<std::int32_t>(dy * 60.0 / length)};
        }
        SpellProjectileAction::Launch(event);
    }

    std::wstring ShadowProjectilesAction::GetProjectileType()
    {
        return StatOf(GetStatSource(), 356) == 1 ? L"Metadata/Projectiles/ShadowProjectileStar" : L"Metadata/Projectiles/ShadowProjectile";
    }

    void ShadowProjectilesAction::OnProjectileAnimationEvent(const Animation::AnimationEvent& event)
    {
        if (Animation::EventId(event) != kContactEvent)
            return;
        ReleaseEvents();
        // Clearing the flag after the release keeps later hits from releasing again.
        resultsPending = false;
    }

    void ShadowProjectilesAction::OnProjectileHit(Game::GameObject* /*hit*/, bool /*continues*/)
    {
        // While results are pending, each hit releases them, whichever object was struck and
        // whether or not the projectile goes on.
        if (resultsPending)
            ReleaseEvents();
    }

    void ShadowProjectilesAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        // The projectile's own "contact" ends the results it releases.
        StartListening();
        MoveSpreadProjectile(*this, targetCell, heightLevel, speed, mode);
    }
}
