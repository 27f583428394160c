#pragma once
// What scripts and the world's components ask of the components that the actor code builds
// ("Actor", "Monster", "Life"). Those components implement these interfaces; the commands find them
// by name on the object they act on, and an object without them is skipped.

#include <cstdint>

namespace Game
{
    class GameObject;

    class ActorServices
    {
    public:
        virtual ~ActorServices() = default;
        // The id of the first action of the actor's list whose name hashes to the key; 0 when none.
        virtual std::uint16_t FindActionId(std::uint16_t nameHash) const = 0;
        // The actor's next sequence number: the 15-bit counter before it steps.
        virtual std::uint16_t TakeSequenceNumber() = 0;
        virtual void StartActionOnTarget(std::uint16_t actionId, std::uint16_t sequence, GameObject* target, std::uint8_t flags) = 0;
        virtual void PlayAnimationOfType(std::uint32_t type, float speed, std::uint32_t seed) = 0;
        // Washed up: new actions refused (flag 0x100) and the "WashedUp" stance; else the weapon stance.
        virtual void SetWashedUp(bool washedUp) = 0;
    };

    class MonsterServices
    {
    public:
        virtual ~MonsterServices() = default;
        // The Data/MonsterVarieties.dat row of the monster's type (compared by address).
        virtual const void* GetVarietyRow() const = 0;
    };

    class LifeServices
    {
    public:
        virtual ~LifeServices() = default;
        virtual std::int32_t GetLife() const = 0;
    };
}
