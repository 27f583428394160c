/*
 * Turns a skill use into a timed animation and then a projectile, with each skill supplying its
 * projectile type, its flight details and what a hit does. Weapon skills pick a hand first, and
 * that hand decides the attack time and later the attack roll; spells use a cast time and an
 * avoidance roll instead. Ball lightning keeps zapping around its projectile until the flight
 * ends. Fuse arrows clone themselves into orbs that register with a host object, and that
 * registration has to be undone before the orb or the host goes away.
 */
#include "actions/weapon_projectiles.h"

#include <algorithm>
#include <cmath>

#include "actions/action_helpers.h"
#include "actions/melee_action.h"
#include "actions/skill_content.h"
#include "game/components/buff.h"
#include "game/components/rolls.h"
#include "game/game_object.h"
#include "tile_map/tile_map.h"

namespace Actions
{
    // Weapon layer

    void WeaponProjectileAction::SkillStart()
    {
        const bool hand = ChooseMainHand(*this);
        FireWithWeapon(hand ? 1 : 2, hand);
    }

    // The result is a multiplier on the attack's duration, not a speed: a stat of 50 gives 1 /
    // 1.5, about 0.67 of the base time.
    float WeaponProjectileAction::GetAttackTimeFactor()
    {
        return 1.0f / (1.0f + static_cast<float>(StatOf(GetStatSource(), mainHand ? 297 : 298)) * 0.01f);
    }

    void WeaponProjectileAction::FireWithWeapon(int animationType, bool hand)
    {
        // Must be set before the next line, because GetAttackTimeFactor reads it to choose between
        // stats 297 and 298. IsIgnoredTarget later rolls with the same hand. With 1200 in stat 329
        // and 50 in stat 297 the animation lasts 1.2 / 1.5 = 0.8 seconds.
        mainHand = hand;
        const float seconds = static_cast<float>(StatOf(GetStatSource(), hand ? 329 : 330)) * 0.001f * GetAttackTimeFactor();
        PlayCastAnimation(animationType, seconds);
    }

    void WeaponProjectileAction::OnProjectileHit(Game::GameObject* /*hit*/, bool /*continues*/) { ReleaseEvents(); }

    // A successful roll means the target is hit, so the answer is negated: only a failed roll
    // makes the projectile ignore it.
    bool WeaponProjectileAction::IsIgnoredTarget(Game::GameObject& candidate) { return !RollAttackHit(*this, candidate, mainHand, true); }

    bool WeaponProjectileAction::UsesAlternateStats() { return GetWeaponItemClasses(skill.get(), *owner).first == 14; }

    void NamedWeaponProjectileAction::SkillStart()
    {
        switch (kind)
        {
        case Kind::Frenzy:
        {
            const bool hand = ChooseMainHand(*this);
            FireWithWeapon(hand ? 43 : 44, hand);
            return;
        }
        case Kind::PowerShot:
        {
            const std::int32_t off = GetWeaponItemClasses(skill.get(), *owner).second;
            // The listed off-hand classes force the main hand. Otherwise the hands alternate by
            // parity: sequence 7 with event counter 0 is odd and uses the off hand, with counter 1
            // the sum is 8 and the main hand fires.
            const bool hand = off == 21 || off == 27 || off == 37 || off == 38 || ((static_cast<std::uint32_t>(sequence) + eventCounter) & 1u) == 0;
            FireWithWeapon(hand ? 45 : 46, hand);
            return;
        }
        default:
            WeaponProjectileAction::SkillStart();
        }
    }

    std::wstring NamedWeaponProjectileAction::GetProjectileType()
    {
        switch (kind)
        {
        case Kind::BurningArrow: return L"Metadata/Projectiles/BurningArrow";
        case Kind::PoisonArrow: return L"Metadata/Projectiles/PoisonArrow";
        case Kind::PowerShot: return L"Metadata/Projectiles/WandProjectile";
        case Kind::IceShot: return StatOf(GetStatSource(), 356) == 1 ? Content::kBossIceArrow : L"Metadata/Projectiles/IceArrow";
        case Kind::LightningArrow: return L"Metadata/Projectiles/LightningArrow";
        case Kind::RangedAttack:
        // These two kinds have no fixed type and leave the switch, so the main-hand weapon decides
        // below.
        case Kind::Frenzy: break;
        }
        return GetWeaponItemClasses(skill.get(), *owner).first == 14 ? L"Metadata/Projectiles/DefaultArrow" : L"Metadata/Projectiles/WandProjectile";
    }

    MonsterProjectileAction::MonsterProjectileAction(ActorContext* ownerContext, const SkillPtr& skillRecord, std::uint16_t key, Kind projectileKind)
        : WeaponProjectileAction(ownerContext, skillRecord, key), kind(projectileKind)
    {
        // Stat 806 at 2 is also the value for which GetProjectileType picks the snake spine, so
        // this hit mask goes with that missile.
        if (kind == Kind::Weapon && StatOf(GetStatSource(), 806) == 2)
            hitMask = 5;
    }

    void MonsterProjectileAction::SkillStart()
    {
        // Set without any choice of hand, and before the time is computed, so that stats 329 and
        // 297 are used together.
        mainHand = true;
        PlayCastAnimation(27, static_cast<float>(StatOf(GetStatSource(), 329)) * 0.001f * GetAttackTimeFactor());
    }

    bool MonsterProjectileAction::SkillCanPerform()
    {
        if (!WeaponProjectileAction::SkillCanPerform())
            return false;
        // The two thrown kinds need the actor in "stance3". Launch puts it back to "default", so
        // the next throw is refused until the stance has been entered again.
        return kind == Kind::Weapon || GetActor().IsInStance(L"stance3");
    }

    void MonsterProjectileAction::Launch(const Animation::AnimationEvent& event)
    {
        WeaponProjectileAction::Launch(event);
        if (kind != Kind::Weapon)
            GetActor().SetStanceByName(L"default");
    }

    void MonsterProjectileAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode)
    {
        if (kind == Kind::Weapon || projectile == nullptr)
        {
            WeaponProjectileAction::MoveProjectile(targetCell, heightLevel, speed, mode);
            return;
        }
        const Terrain::TileMap& map = GetOwnerObject().GetWorld().GetTileMap();
        if (kind == Kind::StatueSpear)
        {
            Game::Components::Positioned& positioned = projectile->GetPositioned();
            const Utility::Point at = positioned.GetCell();
            const float dx = static_cast<float>(static_cast<std::int64_t>(targetCell.x) - at.x);
            const float dy = static_cast<float>(static_cast<std::int64_t>(targetCell.y) - at.y);
            const float length = std::sqrt(dx * dx + dy * dy);
            // Moves the spear 20 cells towards its target before the flight begins: from (100,
            // 100) towards (130, 140) the length is 50 and the spear is placed at (112, 116). When
            // it is already on the target cell there is no direction, and the check avoids a
            // division by zero.
            if (length > 0.0f)
                positioned.PlaceAtCell(0, {TruncateToInt(static_cast<float>(at.x) + dx * 20.0f / length), TruncateToInt(static_cast<float>(at.y) + dy * 20.0f / length)});
        }
        // The caller's height level is replaced by the map's height at the action's target
        // position; only the plain weapon missile keeps the level it was given.
        WeaponProjectileAction::MoveProjectile(targetCell, map.GetSubTileHeight(targetPosition), speed, mode);
    }

    std::wstring MonsterProjectileAction::GetProjectileType()
    {
        const Stats::StatLookup* source = GetStatSource();
        switch (kind)
        {
        case Kind::ScavengerFire: return L"Metadata/Projectiles/ScavengerFire";
        case Kind::StatueSpear: return StatOf(source, 356) != 0 ? L"Metadata/Projectiles/StatueSpearGold" : L"Metadata/Projectiles/StatueSpearStone";
        case Kind::Weapon: break;
        }
        switch (StatOf(source, 806))
        {
        case 1: return L"Metadata/Projectiles/Snake";
        case 2: return L"Metadata/Projectiles/SnakeSpine";
        default: return L"Metadata/Projectiles/Scavenger";
        }
    }

    void LightningStrikeProjectileAction::MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t /*mode*/)
    {
        // Added before the flight starts, so the hit list already holds the struck target when the
        // slash first tests objects. An id of 0 means there is none to exclude.
        if (struckId != 0)
            AddHitId(struckId);
        WeaponProjectileAction::MoveProjectile(targetCell, heightLevel, speed, 0);
    }

    bool LightningStrikeProjectileAction::IsIgnoredTarget(Game::GameObject& candidate)
    {
        // With the flag set, the attack roll is not made at all.
        return !unfiltered && WeaponProjectileAction::IsIgnoredTarget(candidate);
    }

    // Spell layer

    void SpellProjectileAction::CastSpell(int animationType)
    {
        // The cast time is in milliseconds: 800 with a stat 299 of 25 gives 0.8 / 1.25 = 0.64
        // seconds.
        PlayCastAnimation(animationType,
                          static_cast<float>(GetSkillCastTime(skill)) * 0.001f / (1.0f + static_cast<float>(StatOf(GetStatSource(), 299)) * 0.01f));
    }

    bool SpellProjectileAction::IsIgnoredTarget(Game::GameObject& candidate)
    {
        return !Game::RollAvoidance(candidate, sequence, subId, eventCounter);
    }

    std::wstring FireballAction::GetProjectileType()
    {
        switch (StatOf(GetStatSource(), 356))
        {
        case 1: return L"Metadata/Projectiles/GoldenFireball";
        case 2: return L"Metadata/Projectiles/DragonFireball";
        case 3: return L"Metadata/Projectiles/PyroFireball";
        case 4: return L"Metadata/Projectiles/PyroPoisonFireball";
        default: return L"Metadata/Projectiles/Fireball";
        }
    }

    // Ball lightning

    std::int32_t BallLightningAction::GetZapRadius() const
    {
        // A stat of 0 gives a radius of 30, and 50 gives 4500 / 100 = 45. The clamp keeps the
        // squared reach in Update far inside 64 bits.
        const std::int64_t radius = (static_cast<std::int64_t>(StatOf(GetStatSource(), 216)) * 30 + 3000) / 100;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(radius, -(1 << 20), 1 << 20));
    }

    void BallLightningAction::Update(float seconds)
    {
        if (projectile == nullptr || stopped)
            return;
        // Cooldowns run down for targets out of reach too, and entries are kept, so leaving the
        // radius and coming back does not earn an early zap.
        for (auto& entry : cooldowns)
            if (entry.second > 0.0f)
                entry.second -= seconds;
        const Utility::Point centre = projectile->GetPositioned().GetCell();
        const std::int64_t r = GetZapRadius();
        Game::GameObject& self = GetOwnerObject();
        const Terrain::TileMap& map = self.GetWorld().GetTileMap();
        const std::uint8_t team = TeamOf(self);
        const Utility::Rect tiles{ClampedBound((centre.x - r) / 23), ClampedBound((centre.y - r) / 23), ClampedBound((centre.x + r) / 23 + 1),
                                  ClampedBound((centre.y + r) / 23 + 1)};
        std::vector<std::uint32_t> due;
        self.GetWorld().GetTileMap().ForEachCellInRect(tiles, [&](Game::Components::Positioned* positioned) {
            const Utility::Point cell = positioned->GetCell();
            const std::int64_t dx = static_cast<std::int64_t>(cell.x) - centre.x, dy = static_cast<std::int64_t>(cell.y) - centre.y;
            const std::int64_t reach = r + positioned->GetSizeMinusOne();
            Game::GameObject& object = positioned->GetObject();
            // Compares squares, so no root is needed. The reach grows with the object's footprint:
            // radius 30 and size-minus-one 2 give 32, so an offset of (20, 24) is inside (976
            // against 1024) and (20, 25) is outside (1025). The line walk comes last and runs only
            // for hostile objects within reach.
            if (dx * dx + dy * dy > reach * reach || !PassesHostileTest(object, team, TargetForm::Full) || !map.WalkLine(1, 1, cell, centre))
                return;
            due.push_back(object.GetId());
        });
        // Zapped after the walk: a result may end objects the walk still holds.
        for (std::uint32_t id : due)
        {
            auto entry = std::find_if(cooldowns.begin(), cooldowns.end(), [id](const auto& e) { return e.first == id; });
            if (entry != cooldowns.end() && entry->second > 0.0f)
                continue;
            // The cooldown is written before the zap, so the iterator is not used after Zap, which
            // subclasses may override. Each target is zapped at most once per 0.8 seconds.
            if (entry == cooldowns.end())
                cooldowns.emplace_back(id, 0.8f);
            else
                entry->second = 0.8f;
            // Looked up again by id, since an earlier zap in this loop may have removed the
            // object.
            if (Game::GameObject* object = self.FindEntity(id))
                Zap(*object);
            // A zap can also end the flight, so both conditions are tested again before the next
            // target.
            if (projectile == nullptr || stopped)
                return;
        }
    }

    // Fuse arrow

    FuseArrowAction::FuseArrowAction(const FuseArrowAction& other)
        : WeaponProjectileAction(other), Game::LifeListener(other), orbCounter(other.orbCounter), fuseTime(other.fuseTime)
    {
    }

    // The host is found by its id rather than through a kept pointer, as it may be gone by now.
    // Both registrations made in WatchTargetLife have to be undone here, or the host would call
    // into a destroyed action.
    FuseArrowAction::~FuseArrowAction()
    {
        if (!watching)
            return;
        if (Game::GameObject* watched = owner->object != nullptr ? owner->object->FindEntity(watchedId_) : nullptr)
        {
            watched->destroyedEvent.Unsubscribe(this, &FuseArrowAction::OnHostDestroyed);
            if (auto* life = watched->GetLife())
                life->RemoveListener(this);
        }
    }

    void FuseArrowAction::OnHostDestroyed(Game::GameObject& object)
    {
        if (!watching || object.GetId() != watchedId_)
            return;
        object.destroyedEvent.Unsubscribe(this, &FuseArrowAction::OnHostDestroyed);
        if (auto* life = object.GetLife())
            life->RemoveListener(this);
        // Clearing the watch keeps the destructor from unregistering a second time; the orb itself
        // is only marked for removal here.
        watching = false;
        watchedId_ = 0;
        removeRequested = true;
    }

    void FuseArrowAction::WatchTargetLife()
    {
        Game::GameObject* target = GetTarget();
        auto* life = target != nullptr ? target->GetLife() : nullptr;
        // A second call while watching does nothing, so there is one registration at most and a
        // single removal undoes it.
        if (life == nullptr || watching)
            return;
        life->AddListener(this);
        target->destroyedEvent.Subscribe(this, &FuseArrowAction::OnHostDestroyed);
        watchedId_ = target->GetId();
        watching = true;
    }

    void FuseArrowAction::SetFuseTarget(Game::GameObject* object, Utility::Point cell)
    {
        SetTarget(object);
        // An object's own cell wins over the given one, which counts only when there is no object.
        // A stat 368 of 1500 then sets a fuse of 1.5 seconds.
        targetPosition = object != nullptr ? object->GetPositioned().GetCell() : cell;
        fuseTime = static_cast<float>(StatOf(GetStatSource(), 368)) * 0.001f;
    }

    void FuseArrowAction::Update(float seconds)
    {
        WeaponProjectileAction::Update(seconds);
        // A fuse of 0 or less is not running. The step that takes it to 0 or below calls
        // OnFuseBurnt, and the value then stays there, so it fires once per SetFuseTarget.
        if (fuseTime > 0.0f)
        {
            fuseTime -= seconds;
            if (fuseTime <= 0.0f)
                OnFuseBurnt();
        }
    }

    void FuseArrowAction::OnFlightEnded(bool arrived)
    {
        if (!arrived)
            return;
        if (Animation::Components::AnimationController* controller = GetProjectileController())
            controller->Stop();
    }

    FuseArrowAction* FuseArrowAction::AttachFuseOrb(Game::GameObject& object)
    {
        auto* life = object.GetLife();
        if (life == nullptr)
            return nullptr;
        // An orb buff from this same use with a single stack does not block a new orb; a different
        // key or a count of 2 does.
        for (const auto& entry : life->GetBuffs())
            if (entry != nullptr && entry->buff != nullptr && !entry->buff->GetDefinition().IsNull() && entry->buff->GetDefinitionRow().Id() == L"fuse_arrow_orb" &&
                (entry->key != sequence || entry->count > 1))
                return nullptr;
        // The copy constructor carries over the fuse time and orb counter but not the watch, so
        // the orb starts unregistered and must make its own registration below.
        std::unique_ptr<ProjectileAction> made = Clone();
        auto* orb = static_cast<FuseArrowAction*>(made.get());
        // Gives each arrow its own block of 15 ids: sub id 2 with counter 3 makes 33, and sub id 3
        // starts at 45. The result is cut to 8 bits, so larger values wrap.
        orb->subId = static_cast<std::uint8_t>(subId * 15u + orbCounter++);
        // The actor takes ownership here; the raw pointer taken earlier is what remains usable and
        // is returned.
        GetActor().RegisterAction(std::move(made));
        orb->SetTarget(&object);
        // Has to follow SetTarget, because it reads the target to find the Life to watch.
        orb->WatchTargetLife();
        return orb;
    }

    std::int32_t FuseArrowAction::GetOrbSize(std::int32_t n) const
    {
        const Stats::StatLookup* source = GetStatSource();
        // Divides once, after multiplying, so the fraction is lost only at the end: stat 216 at
        // 20, stat 558 at 3 and n at 5 give 120 x 30 / 100 = 36.
        const std::int64_t value = (static_cast<std::int64_t>(StatOf(source, 216)) + 100) * (static_cast<std::int64_t>(StatOf(source, 558)) * n + 15) / 100;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    }
}
