#pragma once
// What scripts and the world's components ask of the components that the actor code builds
// ("Actor", "Monster", "Life"). Those components implement these interfaces; the commands find them
// by name on the object they act on, and an object without them is skipped.

#include <cstdint>

#include "utility/geometry.h"

namespace Data
{
    struct Characters_Row;
}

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
        // A type beyond the animation types plays nothing.
        virtual void PlayAnimationOfTypeAtSpeed(std::uint32_t type, float speed, std::uint32_t seed) = 0;
        // Washed up: new actions refused (flag 0x100) and the "WashedUp" stance; else the weapon stance.
        virtual void SetWashedUp(bool washedUp) = 0;
        // Plays a variant of the type in the current stance at the speed (nothing for a variant the
        // stance lacks), and the count of those variants.
        virtual void PlayAnimation(int type, float speed, int variant) = 0;
        virtual int GetVariantCount(int type) const = 0;
        // Clears the countdown that completes a shortened animation early.
        virtual void ClearHoldTime() = 0;
        // Stuns the actor for the duration, playing the animation type (nothing while it is dead).
        virtual void Stun(float duration, int animationType) = 0;
        // Whether an action of the actor is being performed now.
        virtual bool IsPerforming() const = 0;
        // Uses the skill at a position under a sequence number already taken; false when refused.
        virtual bool UseSkillAt(std::uint16_t skillId, std::uint16_t sequence, Utility::Point position, std::uint8_t flags) = 0;
    };

    // The "Actor" component type as a character's data row completes it (the Player's type does).
    class ActorTypeServices
    {
    public:
        virtual ~ActorTypeServices() = default;
        // Action set, size, blood type, hand impact, armour surface and granted skills of the row.
        virtual void ApplyCharacterRow(const Data::Characters_Row& row) = 0;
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
