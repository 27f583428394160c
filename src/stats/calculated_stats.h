#pragma once
// The calculated-stat registry: for each stat index its compute function (null for a plain stat)
// and the calculated stats that read it, in registration order, which is also the order in which
// a changed stat's dependants are recomputed.

#include <span>
#include <vector>

#include "stats/stat_index.h"
#include "stats/stat_lookup.h"

namespace Stats
{
    // Reads stats only through the lookup (a stat set answers with LookUpStat) and changes nothing.
    using ComputeFunction = int (*)(const StatLookup& set);

    // One formula: its output, its compute function and every stat it may read on any branch.
    struct CalculatedStatDefinition
    {
        int output;
        ComputeFunction compute;
        std::span<const int> inputs;
    };

    class CalculatedStatTable
    {
    public:
        struct Entry
        {
            ComputeFunction compute = nullptr;
            std::vector<int> dependants;
        };

        // Stores compute for output (a later registration replaces it) and appends output to each
        // input's dependants in array order, repeats kept. Indices outside 0 to 1242 are ignored.
        void Register(int output, ComputeFunction compute, const int* inputsBegin, const int* inputsEnd);
        void Register(const CalculatedStatDefinition& definition)
        {
            Register(definition.output, definition.compute, definition.inputs.data(),
                     definition.inputs.data() + definition.inputs.size());
        }

        // Null for a stat that is not calculated or an index outside the table.
        ComputeFunction GetCompute(int stat) const
        {
            return stat >= 0 && stat < kStatIndexCount ? entries_[stat].compute : nullptr;
        }
        // Empty for an index outside the table.
        std::span<const int> GetDependants(int stat) const
        {
            if (stat < 0 || stat >= kStatIndexCount)
                return {};
            return entries_[stat].dependants;
        }
        bool IsCalculated(int stat) const { return GetCompute(stat) != nullptr; }

    private:
        Entry entries_[kStatIndexCount];
    };

    // The process-wide table, filled on first use from every formula group in registration order.
    const CalculatedStatTable& GetCalculatedStatTable();
    // Every registration in order (what the table was filled from).
    std::span<const CalculatedStatDefinition> GetCalculatedStatDefinitions();

    // Formula groups, each in its own registration order.
    std::span<const CalculatedStatDefinition> BaseFormulaDefinitions();
    std::span<const CalculatedStatDefinition> HitDamageFormulaDefinitions();
    std::span<const CalculatedStatDefinition> WeaponClassFormulaDefinitions();
    std::span<const CalculatedStatDefinition> RateFormulaDefinitions();
}
