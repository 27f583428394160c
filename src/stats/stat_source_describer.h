#pragma once
// Skills::StatSourceDescriber: the phrase that says where a contribution to a stat comes from
// ("your base stats", "the Helmet you are wearing", "the Frenzy buff", ...).

#include <cstdint>
#include <string>

#include "stats/passive_skill_graph.h"

namespace Skills
{
    struct StatSource
    {
        std::int32_t kind = 0;
        std::int32_t value = 0;
    };

    // The player's buffs as the describer asks about them: the name of the definition of the first
    // buff with this id, or null when no buff has it. An interface, because the buff list lives in
    // the Life component of the object core, above the stats.
    class BuffNameSource
    {
    public:
        virtual const std::wstring* FindBuffName(std::int32_t buffId) const = 0;

    protected:
        ~BuffNameSource() = default;
    };

    class StatSourceDescriber
    {
    public:
        // `buffs` may be null (no buff is then known).
        StatSourceDescriber(PassiveSkillGraphHandle graph, const BuffNameSource* buffs);

        std::wstring Describe(const StatSource& source) const;

    private:
        PassiveSkillGraphHandle graph_;
        const BuffNameSource* buffs_;
    };
}
