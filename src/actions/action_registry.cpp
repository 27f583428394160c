/*
 * Maps action names to the functions that build them, in one table shared by the whole program.
 * Registration hashes a name and stores its factory under one or both variants; creation picks the
 * variant from the owner's weapon and calls what it finds. RegisterEachOnce guards a caller's list
 * of registrations with flag bits the caller keeps.
 */
#include "actions/action_registry.h"

#include <stdexcept>
#include <unordered_map>

#include "utility/hash_name.h"
#include "actions/skill_costs.h"

namespace Actions
{
    namespace
    {
        std::unordered_map<std::uint32_t, ActionFactory>& Registry()
        {
            // Built on first use, so registrations made during static initialisation work whatever
            // order the files are initialised in.
            static std::unordered_map<std::uint32_t, ActionFactory> registry;
            return registry;
        }

        // The variant fills the low byte: name key 0x1234 with variant 1 gives 0x123401.
        std::uint32_t Key(std::uint16_t nameKey, std::uint8_t variant) { return (static_cast<std::uint32_t>(nameKey) << 8) | variant; }
    }

    void RegisterActionFactory(std::string_view name, ActionFactory factory, int kind)
    {
        const std::uint16_t key = HashName(name);
        auto& registry = Registry();
        if (kind == BothVariants || kind == MeleeVariant)
            registry[Key(key, 0)] = factory;
        if (kind == BothVariants || kind == RangedVariant)
            registry[Key(key, 1)] = factory;
    }

    ActionFactory FindActionFactory(std::uint16_t nameKey, std::uint8_t variant)
    {
        auto& registry = Registry();
        auto it = registry.find(Key(nameKey, variant));
        return it == registry.end() ? nullptr : it->second;
    }

    std::unique_ptr<Action> CreateActionForSkill(std::uint16_t nameKey, ActorContext* owner, const SkillPtr& skill)
    {
        const auto [main, off] = GetWeaponItemClasses(skill.get(), *owner);
        (void)off;
        const std::uint8_t variant = (main == 9 || main == 14) ? 1 : 0;
        ActionFactory factory = FindActionFactory(nameKey, variant);
        if (factory == nullptr)
            return nullptr;
        // The caller's skill list keeps the record alive; this reference covers the call.
        const SkillPtr held = skill;
        return std::unique_ptr<Action>(factory(owner, held));
    }

    bool HasSingleFactory(std::uint16_t nameKey)
    {
        ActionFactory melee = FindActionFactory(nameKey, 0);
        // Without the null test, a name with neither variant would count as having a single
        // factory.
        return melee != nullptr && melee == FindActionFactory(nameKey, 1);
    }

    std::size_t RegisteredFactoryCount() { return Registry().size(); }

    void RegisterEachOnce(std::span<std::uint32_t> doneFlags, std::size_t count, const std::function<void(std::size_t)>& registerOne)
    {
        // Checked before any registration runs: two words hold 64 flags, so a count of 65 throws
        // with nothing registered.
        if (count > doneFlags.size() * 32)
            throw std::length_error("RegisterEachOnce: more registrations than flag bits");
        for (std::size_t i = 0; i < count; ++i)
        {
            // Entry 37 uses bit 5 of word 1.
            std::uint32_t& word = doneFlags[i / 32];
            const std::uint32_t bit = 1u << (i % 32);
            if ((word & bit) != 0)
                continue;
            // Set before the call, so a nested run over the same flags skips this entry.
            word |= bit;
            try
            {
                registerOne(i);
            }
            catch (...)
            {
                // Entries finished earlier keep their bits and are not repeated by the retry.
                word &= ~bit;
                throw;
            }
        }
    }

    // Flags passed to RegisterEachOnce are not reset, so entries marked there stay unregistered
    // until their bits are cleared too.
    void Testing::ClearActionRegistry() { Registry().clear(); }
}
