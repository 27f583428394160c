#pragma once
// What a hit an actor dealt makes its target show: the hit record the actor's hit event carries,
// and the choice of stun, impact effects and sound groups that the Render component then starts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Data
{
    struct BloodTypes_Row;
}

namespace Game
{
    namespace Components
    {
        struct ActionEventRecord;
    }

    struct HitRecord
    {
        std::int32_t physical = 0;
        std::int32_t cold = 0;
        std::int32_t fire = 0;
        std::int32_t lightning = 0;
        std::int32_t chaos = 0;
        // Milliseconds; 0: no stun.
        std::uint16_t stunDuration = 0;
        std::uint16_t flags = 0;
        // Decides the stun of a target that still has energy shield.
        std::uint16_t seed = 0;
        std::uint32_t target = 0;

        enum Flag : std::uint16_t
        {
            Physical = 0x1,
            NotPlainPhysical = 0x2 | 0x4 | 0x8 | 0x10,
            Critical = 0x20,
            AttackerStun = 0x40,
            NoWeapon = 0x80 | 0x100,
            MainHand = 0x200,
            Knockback = 0x800,
        };
    };

    // The hit an executed action event stands for, when it is one. The server's action-event record
    // carries no hit of its own, so the client reads it this way: the event's key names the object
    // hit; its field mask is the hit's flag word (0x1 physical, 0x2 to 0x10 the other damage kinds,
    // 0x20 critical, 0x40 attacker stun, 0x80 and 0x100 no weapon, 0x200 main hand, 0x800
    // knockback), and 0x400 says a stun duration came; the fields the mask selects are the stun
    // duration (0x400, milliseconds) and the damage of each kind: 0x1 physical, 0x2 cold, 0x4 fire,
    // 0x8 lightning, 0x10 chaos (the record's 32-bit values as signed); the record's last 32-bit
    // value gives the stun seed (its low 16 bits). An event that names no object, or that carries
    // no damage, stun or knockback, is no hit.
    bool HitFromActionEvent(const Components::ActionEventRecord& event, HitRecord& hit);

    // One step of the minimal-standard generator (16807 x seed mod 2^31 - 1), without overflow.
    std::uint32_t MinimalStandardNext(std::uint32_t seed);

    // What the target's state gives the hit.
    struct HitTargetState
    {
        std::int32_t energyShield = 0;
        std::int32_t maximumLife = 0;
        std::int32_t maximumEnergyShield = 0;
        // The target actor type's impact effects; null when it has none.
        const Data::BloodTypes_Row* impact = nullptr;
    };

    struct HitPlan
    {
        bool stun = false;
        bool through = false;
        // The plain physical-impact weapon sound (and the gore one when gore) at the target.
        bool weaponSound = false;
        bool goreSound = false;
        bool weaponHitEffect = false;
        // Where among the effects the attacker's weapon hit effect starts.
        std::size_t weaponHitEffectAt = 0;
        bool critical = false;
        std::uint32_t overkill = 0;
        // Particle-effect paths, in the order they start.
        std::vector<std::wstring> effects;
        // Sound-group paths played at the target, in order.
        std::vector<std::wstring> soundGroups;
    };

    // The decisions of a hit, as pure arithmetic on the record and the target's state: server
    // values are untrusted, so a maximum life or a pool of 0 counts as an overkill / percentage of
    // 0, and every sum is formed in 64 bits.
    HitPlan PlanHit(const HitRecord& hit, const HitTargetState& target, bool gore, bool direct);
    // The same into a plan kept from hit to hit, whose strings are reused.
    void PlanHit(const HitRecord& hit, const HitTargetState& target, bool gore, bool direct, HitPlan& plan);
}
