/*
 * Builds the phrase for a stat's source by picking a format by kind and filling in names found
 * through the value. The value means something different for each kind: a slot number, a buff id
 * or a passive skill's graph id. A name that cannot be found is replaced by a placeholder, so the
 * phrase still comes out whole.
 */
#include "stats/stat_source_describer.h"

#include <boost/format.hpp>

namespace Skills
{
    namespace
    {
        // Indexed by kind; 6 to 14 have empty formats and so give an empty phrase.
        constexpr const wchar_t* kFormats[15] = {
            L"your base stats", L"the %1% you are %2%", L"the %1% buff", L"your %1% passive skill", L"you being a monster",
            L"current counters", L"", L"", L"", L"", L"", L"", L"", L"", L"",
        };
        struct Slot
        {
            const wchar_t* name;
            const wchar_t* verb;
        };
        // Indexed by slot number. Entry 0 holds null pointers that must never reach the formatter,
        // which is why Describe turns slot 0 away first.
        constexpr Slot kSlots[11] = {
            {nullptr, nullptr},           {L"Body Armour", L"wearing"}, {L"Main-hand Weapon", L"wielding"},
            {L"Off-hand Weapon", L"wielding"}, {L"Helmet", L"wearing"},   {L"Amulet", L"wearing"},
            {L"Left Ring", L"wearing"},   {L"Right Ring", L"wearing"},  {L"Gloves", L"wearing"},
            {L"Boots", L"wearing"},       {L"Belt", L"wearing"},
        };
    }

    // The buff source is kept as a plain pointer and not owned, so it must outlive the describer.
    StatSourceDescriber::StatSourceDescriber(PassiveSkillGraphHandle graph, const BuffNameSource* buffs)
        : graph_(std::move(graph)), buffs_(buffs)
    {
    }

    std::wstring StatSourceDescriber::Describe(const StatSource& source) const
    {
        // Kinds without a phrase (past 14, or negative) describe nothing.
        if (source.kind < 0 || source.kind > 14)
            return {};
        boost::wformat format(kFormats[source.kind]);
        // Surplus arguments are tolerated, while the other format errors still throw, such as a
        // placeholder left unfilled.
        format.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
        switch (source.kind)
        {
        case 1:
            // A slot without a name (0, or one past the table) is an item carried somewhere.
            if (source.value <= 0 || source.value > 10)
                return L"an item in you are carrying";
            // Slot 4 gives "the Helmet you are wearing".
            format % kSlots[source.value].name % kSlots[source.value].verb;
            break;
        case 2: {
            const std::wstring* name = buffs_ != nullptr ? buffs_->FindBuffName(source.value) : nullptr;
            format % (name != nullptr ? *name : std::wstring(L"<unknown buff>"));
            break;
        }
        case 3: {
            const Data::RowReference row = graph_ ? graph_->FindRowByGraphId(static_cast<std::uint32_t>(source.value)) : Data::RowReference{};
            const auto* passive = row.Get<Data::PassiveSkills_Row>();
            format % (passive != nullptr ? std::wstring(passive->Name()) : std::wstring(L"<unknown skill>"));
            break;
        }
        default:
            break;
        }
        return format.str();
    }
}
