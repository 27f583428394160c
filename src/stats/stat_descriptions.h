#pragma once
// Stat description files: turn stat values into the lines shown for items, gems, skills, passives
// and maps. Each description covers one or more stats and picks the first variant whose ranges
// admit the values; files include others and may replace or remove their descriptions.

#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "resource/handle.h"
#include "resource/resource.h"
#include "stats/stat_lookup.h"

namespace Stats
{
    enum class PreformatFunction
    {
        None,
        Negate,
        PerMinuteToPerSecond,
        PerMinuteToPerSecond2dp,
        DecisecondsToSeconds,
        MillisecondsToSeconds,
        MillisecondsToSeconds2dp,
        DivideByOneHundred,
        DivideByOneHundred2dp,
        DivideByOneHundredAndNegate,
        MultiplicativeDamageModifier,
    };
    inline constexpr int kPreformatFunctionCount = 11;
    // The name of a function as files write it ("no_function" ... "multiplicative_damage_modifier").
    const wchar_t* GetPreformatFunctionName(PreformatFunction function);
    // Feeds v, transformed by the function, to the format as one argument.
    void FeedPreformatted(boost::wformat& format, PreformatFunction function, int v);

    struct HandText
    {
        std::wstring bothText;
        std::wstring mainText;
        std::wstring offText;
        bool hasBothText = false;
    };

    struct TextPair
    {
        std::wstring first;
        std::wstring second;
        friend bool operator==(const TextPair&, const TextPair&) = default;
    };

    struct StatDescriptionVariant
    {
        // 2147483647 in either bound means no bound.
        struct Range
        {
            int min;
            int max;
        };
        static constexpr int kNoBound = 2147483647;

        std::vector<Range> ranges;
        std::vector<PreformatFunction> functions;
        boost::wformat format;

        bool Admits(const std::vector<int>& values) const;
    };

    class StatDescription
    {
    public:
        virtual ~StatDescription() = default;
        // Appends at most one line for the values.
        virtual void AppendText(const StatLookup& values, std::vector<std::wstring>& lines) const = 0;
        virtual void AppendTextPair(const StatLookup& values, std::vector<TextPair>& lines) const = 0;

        const std::vector<int>& GetStats() const { return stats_; }
        const std::vector<StatDescriptionVariant>& GetVariants() const { return variants_; }

    protected:
        StatDescription() = default;
        void ReadVariants(std::wistream& stream, std::size_t statCount);

        std::vector<StatDescriptionVariant> variants_;
        std::vector<int> stats_;
    };

    class PlainStatDescription : public StatDescription
    {
    public:
        // Reads one body from a stream positioned after the keyword (and identifier).
        explicit PlainStatDescription(std::wistream& stream);
        void AppendText(const StatLookup& values, std::vector<std::wstring>& lines) const override;
        void AppendTextPair(const StatLookup& values, std::vector<TextPair>& lines) const override;
        std::wstring Render(const StatLookup& values) const;
    };

    class HandedStatDescription : public StatDescription
    {
    public:
        HandedStatDescription(std::wistream& stream, const std::map<std::wstring, HandText>& handTexts);
        void AppendText(const StatLookup& values, std::vector<std::wstring>& lines) const override;
        void AppendTextPair(const StatLookup& values, std::vector<TextPair>& lines) const override;
        TextPair Render(const StatLookup& values) const;

    private:
        HandText text_;
        std::vector<int> mainStats_;
        std::vector<int> offStats_;
    };

    // Reads a hand text block: three keyword entries, or the name of a defined hand text.
    HandText ReadHandText(std::wistream& stream, const std::map<std::wstring, HandText>& handTexts);

    class StatDescriptionSet : public ::Resource::Resource
    {
    public:
        static constexpr int kIncludeBudget = 20;

        // Reads the file (pack first, then disk); errors are Resource::Exception.
        StatDescriptionSet(std::wstring path, ::Resource::Manager& owner);

        const std::vector<std::unique_ptr<StatDescription>>& GetDescriptions() const { return descriptions_; }
        // The description covering a stat; null when none does or the index is outside the table.
        const StatDescription* FindByStat(int stat) const;
        const StatDescription* FindByIdentifier(const std::wstring& identifier) const;
        const std::map<std::wstring, HandText>& GetHandTexts() const { return handTexts_; }

        // Every description's line for the values, in list order.
        void AppendText(const StatLookup& values, std::vector<std::wstring>& lines) const;
        // As AppendText, for text shown to the player: a description whose format names more values
        // than it has stats is skipped with a CRIT line instead of raising the formatter's error, so
        // one bad line in the pack costs that line, not the client.
        void AppendDisplayText(const StatLookup& values, std::vector<std::wstring>& lines) const;
        // The described identifiers in the order given; unknown ones are skipped.
        void DescribeByIdentifiers(const std::vector<std::wstring>& identifiers, const StatLookup& values,
                                   std::vector<TextPair>& lines) const;

    private:
        void ReadStatements(std::wistream& stream, const std::wstring& path, const std::wstring& statsList, int budget);
        void Remove(StatDescription* description);
        void Add(std::unique_ptr<StatDescription> description, const std::wstring* identifier);

        std::map<std::wstring, StatDescription*> identifiers_;
        std::vector<std::unique_ptr<StatDescription>> descriptions_;
        std::vector<StatDescription*> statIndex_;
        std::map<std::wstring, HandText> handTexts_;
    };

    using StatDescriptionSetHandle = ::Resource::Handle<StatDescriptionSet>;
    StatDescriptionSetHandle GetStatDescriptions(const std::wstring& path);
    StatDescriptionSetHandle GetStatDescriptions(const wchar_t* path);
}
