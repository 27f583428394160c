/*
 * Joins the four formula groups into one list, then builds from it a table that leads from a stat
 * to its compute function and to the calculated stats that read it. Both are built once, on first
 * use.
 */
#include "stats/calculated_stats.h"

#include <vector>

namespace Stats
{
    void CalculatedStatTable::Register(int output, ComputeFunction compute, const int* inputsBegin, const int* inputsEnd)
    {
        if (output < 0 || output >= kStatIndexCount)
            return;
        entries_[output].compute = compute;
        // An input out of range is skipped alone; the others still register.
        for (const int* input = inputsBegin; input != inputsEnd; ++input)
            if (*input >= 0 && *input < kStatIndexCount)
                entries_[*input].dependants.push_back(output);
    }

    std::span<const CalculatedStatDefinition> GetCalculatedStatDefinitions()
    {
        static const std::vector<CalculatedStatDefinition> all = [] {
            std::vector<CalculatedStatDefinition> definitions;
            // Group order decides the order of dependants, and so the order of recomputation.
            for (auto group : {BaseFormulaDefinitions(), HitDamageFormulaDefinitions(), WeaponClassFormulaDefinitions(),
                                    RateFormulaDefinitions()})
                definitions.insert(definitions.end(), group.begin(), group.end());
            return definitions;
        }();
        return all;
    }

    const CalculatedStatTable& GetCalculatedStatTable()
    {
        static const CalculatedStatTable table = [] {
            CalculatedStatTable built;
            for (const CalculatedStatDefinition& definition : GetCalculatedStatDefinitions())
                built.Register(definition);
            return built;
        }();
        return table;
    }
}
