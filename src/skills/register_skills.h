#pragma once
// Enters the client skill classes in the action registry under their skill ids, after the action
// classes: wherever both register an id and variant, the client class is the one that is built.

#include <cstddef>
#include <span>
#include <string_view>

#include "actions/action_registry.h"

namespace Skills
{
    // Each of the 87 registrations runs once, guarded by its own flag; one that throws keeps its
    // flag clear and the exception passes on, so a later call retries exactly the ones that did
    // not complete.
    void RegisterSkills();

    struct SkillRegistration
    {
        std::string_view name;
        Actions::ActionFactory factory;
        int kind;
    };
    // The registrations in their order.
    std::span<const SkillRegistration> GetSkillRegistrations();

    namespace Testing
    {
        // Clears the one-shot flags.
        void ResetSkillRegistrations();
        using Registrar = void (*)(std::string_view name, Actions::ActionFactory factory, int kind);
        // Registers through `registrar` instead of the action registry (null restores it).
        void SetSkillRegistrar(Registrar registrar);
    }
}
