#pragma once
// Monsters' projectile skills: each picks its projectile type, cast animation and range; the boss's
// spray and summoning and the female demon also choose where each projectile of a volley starts and
// where it flies, from values every client shares (launch counter, side flag, seeded draws).

#include <cstdint>
#include <string>

#include "actions/weapon_projectiles.h"

namespace Actions
{
    // Where a boss spray or summoning projectile starts and aims: angle (counter - 4) steps of
    // 0.29919928 radians from the owner's facing shifted by half a step, a distance of 20 to 90
    // cells drawn from MT19937(seed), the start 12 cells out along the angle.
    struct VolleyPath
    {
        float angle = 0.0f;
        float distance = 0.0f;
        Utility::Point start{0, 0};
        Utility::Point aim{0, 0};
    };
    VolleyPath BossVolleyPath(Utility::Point from, std::uint32_t launchCounter, float ownerRotation, std::uint32_t seed);
    // The female demon's side start: 8 cells to the owner's left (flag clear, -pi/2) or right.
    Utility::Point DemonSideStart(Utility::Point from, float ownerRotation, bool side);

    // "SandSpitterProjectile": fired with the weapon, turning its back on the target; its look
    // follows stat 356.
    class SandSpitterProjectileAction final : public WeaponProjectileAction
    {
    public:
        using WeaponProjectileAction::WeaponProjectileAction;
        void OnProjectileHit(Game::GameObject*, bool) override { ReleaseEvents(); }
        bool FacesAwayFromTarget() override { return true; }
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<SandSpitterProjectileAction>(*this); }
        std::wstring GetProjectileType() override;
    };

    // The spells that only choose animation, range and type: the sea witch's wave, the skeletons'
    // three elements and a boss minion's bolt.
    class MonsterSpellProjectileAction final : public SpellProjectileAction
    {
    public:
        enum class Kind : std::uint8_t
        {
            SeaWitchWave,
            SkeletonFire,
            SkeletonCold,
            SkeletonLightning,
            Minion,
        };
        MonsterSpellProjectileAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, Kind kind)
            : SpellProjectileAction(owner, skill, actionKey), kind(kind)
        {
        }
        void SkillStart() override { CastSpell(kind == Kind::Minion ? 1 : 15); }
        std::int32_t SkillGetRange() override;
        void OnProjectileHit(Game::GameObject*, bool) override { ReleaseEvents(); }
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<MonsterSpellProjectileAction>(*this); }
        std::wstring GetProjectileType() override;

        Kind kind;
    };

    // "RootSpiderSpit" and "InsectSpawnerSpit": the main hand's attack time over the skill's own
    // time; the insect spawner's spit lands at the ground height of the aimed point.
    class SpitProjectileAction final : public WeaponProjectileAction
    {
    public:
        SpitProjectileAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, bool insectSpawner)
            : WeaponProjectileAction(owner, skill, actionKey), insectSpawner(insectSpawner)
        {
        }
        void SkillStart() override;
        std::int32_t SkillGetMinimumRange() override { return insectSpawner ? 0 : WeaponProjectileAction::SkillGetMinimumRange(); }
        std::int32_t SkillGetRange() override;
        void OnProjectileHit(Game::GameObject*, bool) override { ReleaseEvents(); }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<SpitProjectileAction>(*this); }
        std::wstring GetProjectileType() override;

        bool insectSpawner;
    };

    // A boss's spray (in "stance3") and summoning (in "default"): each launch flies at the next
    // step of the fan.
    class BossVolleyAction final : public SpellProjectileAction
    {
    public:
        BossVolleyAction(ActorContext* owner, const SkillPtr& skill, std::uint16_t actionKey, bool summoning)
            : SpellProjectileAction(owner, skill, actionKey), summoning(summoning)
        {
        }
        void SkillStart() override { CastSpell(summoning ? 1 : 28); }
        bool SkillCanPerform() override;
        void Launch(const Animation::AnimationEvent& event) override;
        void OnProjectileHit(Game::GameObject*, bool) override;
        bool FliesAtFixedHeight() override { return summoning; }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<BossVolleyAction>(*this); }
        std::wstring GetProjectileType() override;

        bool summoning;
        std::uint32_t launchCounter = 0;
    };

    // "RangedDemonFemaleProjectile": launches alternate between the owner's left and right.
    class DemonFemaleProjectileAction final : public WeaponProjectileAction
    {
    public:
        using WeaponProjectileAction::WeaponProjectileAction;
        void SkillStart() override { FireWithWeapon(15, true); }
        std::int32_t SkillGetMinimumRange() override { return 0; }
        std::int32_t SkillGetRange() override { return StatOf(GetStatSource(), 677) + 100; }
        void Launch(const Animation::AnimationEvent& event) override;
        void OnProjectileHit(Game::GameObject*, bool) override { ReleaseEvents(); }
        void MoveProjectile(Utility::Point targetCell, std::int32_t heightLevel, float speed, std::int32_t mode) override;
        std::unique_ptr<ProjectileAction> Clone() const override { return std::make_unique<DemonFemaleProjectileAction>(*this); }
        std::wstring GetProjectileType() override { return L"Metadata/Projectiles/FemaleDemonRangedProjectile"; }

        bool side = false;
    };
}
