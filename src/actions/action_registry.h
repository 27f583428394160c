#pragma once
// Actions are created by name: the registry turns the 16-bit key of an action name, with a melee
// or ranged variant chosen by the weapon in the main hand, into a new action of the right class.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "actions/action.h"

namespace Actions
{
    // Returns a new action owned by the caller, or null when none could be made.
    using ActionFactory = Action* (*)(ActorContext* owner, const SkillPtr& skill);

    enum RegistrationKind : int
    {
        BothVariants = 0,
        MeleeVariant = 1,
        RangedVariant = 2,
    };

    // Stores the factory under the variants the kind names (other kinds register nothing),
    // replacing whatever the key held, silently.
    void RegisterActionFactory(std::string_view name, ActionFactory factory, int kind);
    // Variant 1 when the owning actor holds item class 9 or 14 in the main hand, else 0; the
    // other variant is never tried. Null for an unknown key or a variant without a factory.
    std::unique_ptr<Action> CreateActionForSkill(std::uint16_t nameKey, ActorContext* owner, const SkillPtr& skill);
    // The factory stored under (key, variant), or null.
    ActionFactory FindActionFactory(std::uint16_t nameKey, std::uint8_t variant);
    // Both variants hold the same factory.
    bool HasSingleFactory(std::uint16_t nameKey);
    // An action that does not change with the weapon.
    inline bool IsWeaponIndependent(std::uint16_t nameKey) { return HasSingleFactory(nameKey); }
    // Number of (key, variant) entries.
    std::size_t RegisteredFactoryCount();

    // Runs register(i) for each i below count whose bit in doneFlags is clear (bit i mod 32 of word
    // i div 32), setting the bit first: a second call registers nothing again. A registration that
    // throws clears its bit, so the next call retries it, and the exception propagates.
    void RegisterEachOnce(std::span<std::uint32_t> doneFlags, std::size_t count, const std::function<void(std::size_t)>& registerOne);

    namespace Testing
    {
        // Empties the registry (tests start from a known state).
        void ClearActionRegistry();
    }
}
