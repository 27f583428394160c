/*
 * Gives weapon projectiles their visuals on top of the action classes they derive from. The
 * BowProjectile templates add the trail and the arrow on the bow, and StickingBowProjectile leaves
 * the arrow in what it hit; the other attacks spawn a burst, particles or a sound in
 * OnProjectileHit. FuseArrow has the longest path: a hit or a stopped flight creates an orb, a
 * second action that waits for its fuse, its host's death or the loss of the buff, then explodes
 * and marks itself finished.
 */
#include "skills/bow_projectiles.h"

#include <algorithm>
#include <cmath>

#include "animation/animated_object_type.h"
#include "animation/particles/particle_effect.h"
#include "game/client/render.h"
#include "game/components/buff.h"
#include "game/components/life.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"
#include "tile_map/tile_map.h"
#include "utility/random.h"

namespace Skills
{
    namespace
    {
        constexpr const wchar_t* kSoulSiphonHit = L"Metadata/Particles/soul_siphon/enemy_hit.pet";
        constexpr const wchar_t* kSnakeSpineShatter = L"Metadata/Particles/monster_effects/act2/snake_spine/wall_shatter.pet";
        constexpr const wchar_t* kRupturingImpact = L"Audio/Sound Effects/Skills/rupturing_strike/Start_Impact_$(#).oggSG";
        constexpr const wchar_t* kSlashImpact = L"Metadata/Particles/lightning_slash/impact_small.pet";
        constexpr const wchar_t* kFuseOrbBuff = L"fuse_arrow_orb";
        // The MiscAnimated rows of the orb's explosion and of the orb an arrow leaves stuck.
        constexpr int kOrbExplosionRow = 25;
        constexpr int kStuckOrbRow = 24;

        // Integer sizes from server stats, kept in 64 bits and bounded so a wild stat cannot overflow.
        std::int64_t BoundedStat(const Actions::Action& action, int stat) { return Actions::StatOf(action.GetStatSource(), stat); }

        bool IsFuseOrb(const Game::BuffEntry& entry)
        {
            return entry.buff != nullptr && !entry.buff->GetDefinition().IsNull() && entry.buff->GetDefinitionRow().Id() == kFuseOrbBuff;
        }

        Game::GameObject* HitObjectOf(Actions::ProjectileAction& action)
        {
            // Id 0 stands for no hit; the lookup can also come back empty, so callers test the
            // result.
            return action.hitObjectId != 0 ? action.GetOwnerObject().FindEntity(action.hitObjectId) : nullptr;
        }

        void ShowParticlesOnTarget(Actions::ProjectileAction& action, Game::GameObject& target, const wchar_t* path)
        {
            if (action.projectile == nullptr)
                return;
            ShowVisual(action, [&] { AttachParticlesToNearestBone(target, Animation::GetParticleEffect(path), *action.projectile); });
        }
    }

    // Shared bow hooks

    template <typename Base>
    void BowProjectile<Base>::SkillHandleAnimationEvent(const Animation::AnimationEvent& event)
    {
        Base::SkillHandleAnimationEvent(event);
        ShowVisual(*this, [&] { UpdateBowArrow(trail, event); });
    }

    template <typename Base>
    void BowProjectile<Base>::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        Base::MoveProjectile(targetCell, heightLevel, speed, mode);
        // The trail starts after the base has handled the move, and stops in OnFlightEnded; both
        // need the owner to have held a bow when the action was made.
        if (trail.bow && this->projectile != nullptr)
            ShowVisual(*this, [this] { StartProjectileTrail(*this->projectile); });
    }

    template <typename Base>
    void BowProjectile<Base>::OnFlightEnded(bool flag)
    {
        Base::OnFlightEnded(flag);
        if (trail.bow && this->projectile != nullptr)
            ShowVisual(*this, [this] { StopProjectileTrail(*this->projectile); });
    }

    template <typename Base>
    void StickingBowProjectile<Base>::OnFlightEnded(bool flag)
    {
        BowProjectile<Base>::OnFlightEnded(flag);
        // A true flag leaves the arrow where it is, as does a weapon whose first item class is not
        // 14. The class is asked for now, not read from trail.bow.
        if (flag || this->projectile == nullptr || Actions::GetWeaponItemClasses(this->skill.get(), *this->owner).first != 14)
            return;
        Game::GameObject* hit = HitObjectOf(*this);
        if (hit == nullptr)
            return;
        // The arrow's animated object moves to the target: the controller stops listening to it
        // first, and ends now, taking the empty projectile object with it, as no end animation
        // of that object can finish any more.
        this->StopListening();
        ShowVisual(*this, [&] { StickProjectile(hit, *this->projectile); });
        this->removeRequested = true;
    }

    // The template bodies live in this source file, so a new base class needs its own
    // instantiation line here or its users will not link.
    template class BowProjectile<Actions::NamedWeaponProjectileAction>;
    template class BowProjectile<Actions::FuseArrowAction>;
    template class StickingBowProjectile<Actions::NamedWeaponProjectileAction>;

    // Attack projectiles

    float LightningArrow::GetBurstFactor() const
    {
        // Stat 216 = 100 gives 200 x 16 / 100 = 32 and a factor of about 1.10; at 0 it is 16 / 29,
        // about 0.55. The bound of 2^24 is the range in which a float holds every integer exactly.
        const std::int64_t size = std::clamp<std::int64_t>((BoundedStat(*this, 216) + 100) * 16 / 100, -(1 << 24), 1 << 24);
        return static_cast<float>(size) / 29.0f;
    }

    void LightningArrow::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        BowProjectile::OnProjectileHit(hit, continues);
        Game::GameObject* at = hit != nullptr ? hit : projectile;
        if (at == nullptr)
            return;
        ShowVisual(*this, [&] {
            EffectSettings settings;
            settings.renderX = settings.renderY = GetBurstFactor();
            SpawnEffectObject(GetOwnerObject(), 80, at->GetPositioned().GetCell(), settings);
        });
    }

    void IceShot::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        // Read before the base moves the projectile; OnProjectileHit turns the cone by this cell.
        if (projectile != nullptr)
            launchCell = projectile->GetPositioned().GetCell();
        BowProjectile::MoveProjectile(targetCell, heightLevel, speed, mode);
    }

    float IceShot::GetConeFactor() const
    {
        // Stat 216 = 50 gives (1100 + 2200) / 100 = 33, which is then divided by kConeReach.
        const std::int64_t size = std::clamp<std::int64_t>((BoundedStat(*this, 216) * 22 + 2200) / 100, -(1 << 24), 1 << 24);
        return static_cast<float>(size) / static_cast<float>(kConeReach);
    }

    void IceShot::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        BowProjectile::OnProjectileHit(hit, continues);
        if (projectile == nullptr)
            return;
        ShowVisual(*this, [&] {
            const Utility::Point at = projectile->GetPositioned().GetCell();
            EffectSettings settings;
            settings.renderX = settings.renderY = GetConeFactor();
            // The cone opens away from the archer: the facing from the launch cell, turned round.
            settings.rotation = Game::TwoPi -
                                std::atan2(static_cast<float>(static_cast<std::int64_t>(launchCell.x) - at.x), static_cast<float>(static_cast<std::int64_t>(launchCell.y) - at.y)) +
                                3.1415927f;
            SpawnEffectObject(GetOwnerObject(), 106, at, settings);
        });
    }

    void PowerShot::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        NamedWeaponProjectileAction::OnProjectileHit(hit, continues);
        if (hit != nullptr && hit->GetLife() != nullptr)
            ShowParticlesOnTarget(*this, *hit, kSoulSiphonHit);
    }

    void MonsterProjectileWeapon::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        MonsterProjectileAction::OnProjectileHit(hit, continues);
        if (hit != nullptr && Actions::StatOf(GetStatSource(), 806) == 2)
            ShowParticlesOnTarget(*this, *hit, kSnakeSpineShatter);
    }

    void RangedPuncture::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        RangedAttack::OnProjectileHit(hit, continues);
        if (hit != nullptr)
            ShowVisual(*this, [&] { PlaySound(AnimatedObjectOf(*hit), kRupturingImpact); });
    }

    // Lightning slash

    void LightningSlash::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        if (projectile != nullptr)
        {
            // The whole map is loaded: its tiles are the window a slash may fly in.
            const Utility::Point cell = projectile->GetPositioned().GetCell();
            const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
            // Tiles are 23 cells wide. Negative cells are caught first because integer division
            // cuts towards zero: -5 / 23 would be 0 and pass as the first tile. Cell 230 on a map
            // 10 tiles wide is tile 10 and outside.
            const std::int64_t tx = cell.x < 0 ? -1 : cell.x / 23, ty = cell.y < 0 ? -1 : cell.y / 23;
            leftWindow = tx < 0 || ty < 0 || tx >= static_cast<std::int64_t>(map.GetWidth()) || ty >= static_cast<std::int64_t>(map.GetHeight());
        }
        LightningStrikeProjectileAction::MoveProjectile(targetCell, heightLevel, speed, mode);
    }

    void LightningSlash::Update(float seconds)
    {
        LightningStrikeProjectileAction::Update(seconds);
        // The base update may have ended the flight, so the projectile is tested before use.
        if (projectile == nullptr || projectile->IsBeingDestroyed())
            return;
        if (leftWindow)
        {
            // The flag was set in MoveProjectile, but the projectile is destroyed here, so the
            // launch can run to its end first.
            DestroyProjectile();
            return;
        }
        afterimageTime -= seconds;
        if (afterimageTime > 0.0f)
            return;
        afterimageTime = kAfterimageSeconds;
        ShowVisual(*this, [this] {
            const Game::Components::Positioned& flying = projectile->GetPositioned();
            const int row = Utility::RandomBelow(2) == 1 ? 77 : 76;
            // 5 minus 0 to 10 gives -5 to 5, so an afterimage is turned by up to 0.5 radians
            // either way from the flight's facing.
            float rotation = flying.GetRotation() + static_cast<float>(5 - static_cast<std::int32_t>(Utility::RandomBelow(11))) * 0.1f;
            // Turned back into [0, 2 pi) from either side.
            if (rotation < 0.0f)
                rotation += Game::TwoPi;
            EffectSettings settings;
            settings.rotation = rotation;
            SpawnEffectObject(GetOwnerObject(), row, flying.GetCell(), settings);
        });
    }

    void LightningSlash::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        // Done before the base handler, since the particles take their place from the projectile
        // and the base may end it.
        if (hit != nullptr)
            ShowParticlesOnTarget(*this, *hit, kSlashImpact);
        LightningStrikeProjectileAction::OnProjectileHit(hit, continues);
    }

    // Fuse arrow

    FuseArrow::FuseArrow(const FuseArrow& other) : BowProjectile(other), finished(other.finished), cleanUpTime(other.cleanUpTime)
    {
        // The kept arrow stays with the orb that holds it.
    }

    FuseArrow::~FuseArrow()
    {
        if (keptProjectile != nullptr)
        {
            // Unsubscribed first, so that destroying the arrow does not call back into this object
            // while it is being destroyed.
            keptProjectile->destroyedEvent.Unsubscribe(this, &FuseArrow::OnKeptProjectileDestroyed);
            DestroyEffectObject(*keptProjectile);
            keptProjectile = nullptr;
        }
    }

    // The arrow is going by other means: forgetting the pointer keeps the destructor and
    // OnFuseBurnt from destroying it again.
    void FuseArrow::OnKeptProjectileDestroyed(Game::GameObject& /*object*/) { keptProjectile = nullptr; }

    float FuseArrow::GetExplosionFactor(std::int32_t count) const
    {
        // An orb size of 30 gives a factor of 2.
        return static_cast<float>(std::clamp(GetOrbSize(count), -(1 << 24), 1 << 24)) * (1.0f / 15.0f);
    }

    void FuseArrow::Explode(Utility::Point cell, std::int32_t count)
    {
        ShowVisual(*this, [&] {
            EffectSettings settings;
            settings.renderX = settings.renderY = GetExplosionFactor(count);
            SpawnEffectObject(GetOwnerObject(), kOrbExplosionRow, cell, settings);
        });
        RemoveStuckOrbs();
    }

    void FuseArrow::RemoveStuckOrbs()
    {
        Game::GameObject* target = GetTarget();
        // An orb waiting on the ground has no target, and then there is nothing to take off.
        auto* render = target != nullptr ? RenderOf(*target) : nullptr;
        if (render != nullptr)
            ShowVisual(*this, [render] { render->RemoveAttachedArrows(Animation::GetMiscAnimatedObjectType(kStuckOrbRow)); });
    }

    void FuseArrow::ArmCleanUp(Game::Components::Life& life)
    {
        const auto& buffs = life.GetBuffs();
        // If the orb buff is not on the host yet, the orb gets kCleanUpSeconds to see it arrive.
        // OnBuffAdded stops the countdown; otherwise Update removes the stuck orbs and the action,
        // without an explosion.
        if (std::none_of(buffs.begin(), buffs.end(), [](const auto& entry) { return entry != nullptr && IsFuseOrb(*entry); }))
            cleanUpTime = kCleanUpSeconds;
    }

    void FuseArrow::OnProjectileHit(Game::GameObject* hit, bool continues)
    {
        // An arrow that flies on attaches no orb here; the hit that stops it does.
        if (hit != nullptr && !continues)
        {
            auto* life = hit->GetLife();
            // The cast relies on AttachFuseOrb returning a FuseArrow.
            if (FuseArrowAction* orb = AttachFuseOrb(*hit); orb != nullptr && life != nullptr)
                static_cast<FuseArrow*>(orb)->ArmCleanUp(*life);
            // A host already at zero life sets off an explosion with a count of 1 at once.
            if (life != nullptr && life->GetCurrentLife() <= 0)
                Explode(hit->GetPositioned().GetCell(), 1);
        }
        // Reached on every path, so the results are released for a miss or a passing hit too.
        ReleaseUseResults(*this);
    }

    void FuseArrow::OnFlightEnded(bool flag)
    {
        BowProjectile::OnFlightEnded(flag);
        if (flag)
            return;
        Game::GameObject* hit = HitObjectOf(*this);
        if (hit == nullptr || hit->GetLife() == nullptr)
        {
            // Nothing living was hit (an orb on a living object comes from its hit): an orb waits
            // where the arrow stopped, on the object or on the ground holding the arrow.
            const Utility::Point cell = projectile != nullptr ? projectile->GetPositioned().GetCell() : targetPosition;
            std::unique_ptr<Actions::ProjectileAction> made = Clone();
            auto* orb = static_cast<FuseArrow*>(made.get());
            // subId 2 with orbCounter 3 gives 33. Fifteen counter values fit before the next
            // subId's range begins, and the result wraps at 256.
            orb->subId = static_cast<std::uint8_t>(subId * 15u + orbCounter++);
            GetActor().RegisterAction(std::move(made));
            orb->SetFuseTarget(hit, cell);
            if (hit == nullptr && projectile != nullptr)
            {
                // The arrow passes to the orb, which destroys it later or hears of its end. This
                // action gives up its projectile and can be removed while the arrow stays in the
                // ground.
                Game::GameObject* arrow = DetachProjectile();
                orb->keptProjectile = arrow;
                arrow->destroyedEvent.Subscribe(orb, &FuseArrow::OnKeptProjectileDestroyed);
                removeRequested = true;
                return;
            }
        }
        // Living hosts skip the block above and arrive here too, so the arrow is stuck on both
        // kinds of hit object.
        if (hit != nullptr && projectile != nullptr)
        {
            // The arrow's animated object moves to the target; see the ranged attack's end.
            StopListening();
            ShowVisual(*this, [&] { StickProjectile(hit, *projectile); });
            removeRequested = true;
        }
    }

    void FuseArrow::OnFuseBurnt()
    {
        Explode(targetPosition, 1);
        if (keptProjectile != nullptr)
        {
            Game::GameObject* arrow = keptProjectile;
            // Pointer and subscription go before the arrow does, so its destruction finds nothing
            // to call.
            keptProjectile = nullptr;
            arrow->destroyedEvent.Unsubscribe(this, &FuseArrow::OnKeptProjectileDestroyed);
            DestroyEffectObject(*arrow);
        }
        // Keeps a later death or buff removal from exploding the orb again; Update then asks for
        // the action's removal.
        finished = true;
    }

    void FuseArrow::Update(float seconds)
    {
        BowProjectile::Update(seconds);
        if (finished)
        {
            removeRequested = true;
            return;
        }
        if (cleanUpTime > 0.0f)
        {
            cleanUpTime -= seconds;
            if (cleanUpTime <= 0.0f)
            {
                cleanUpTime = 0.0f;
                RemoveStuckOrbs();
                removeRequested = true;
            }
        }
    }

    void FuseArrow::OnDeath(Game::Components::Life& life, std::uint32_t /*killer*/)
    {
        // Once only: a host that dies as its orb buff goes must not release the use twice.
        if (finished)
            return;
        // Set before the explosion, so a buff removal that arrives meanwhile finds the orb
        // finished.
        finished = true;
        Explode(life.GetGameObject().GetPositioned().GetCell(), 1);
        ReleaseUseResults(*this);
    }

    void FuseArrow::OnBuffAdded(Game::Components::Life& /*life*/, Game::BuffEntry& entry)
    {
        // The buff has arrived, so the countdown is dropped and the orb lasts until its fuse,
        // OnBuffRemoved or OnDeath ends it.
        if (IsFuseOrb(entry) && cleanUpTime > 0.0f)
            cleanUpTime = 0.0f;
    }

    void FuseArrow::OnBuffRemoved(Game::Components::Life& life, Game::BuffEntry& entry)
    {
        if (finished || !IsFuseOrb(entry))
            return;
        finished = true;
        // The buff's count sizes the explosion here; the other endings use 1.
        Explode(life.GetGameObject().GetPositioned().GetCell(), entry.count);
        ReleaseUseResults(*this);
    }
}
