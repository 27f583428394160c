/*
 * Reads stat description files and turns stat values into display lines. ReadStatements walks a
 * file and its includes, builds plain or handed descriptions from the stream and passes them to
 * Add, which keeps statIndex_, identifiers_ and descriptions_ in step. To render, a description
 * collects the values of its stats, picks the first variant whose ranges admit them and feeds them
 * through the variant's preformat functions into its format. Since later statements replace
 * earlier descriptions of the same stat, the order of statements and includes decides the result.
 */
#include "stats/stat_descriptions.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <sstream>

#include "data/stats_tables.h"
#include "file/file_exceptions.h"
#include "stats/content_file.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/string_conversion.h"
#include "stats/stat_index.h"

namespace Stats
{
    namespace
    {
        // The position in this table is the enum value: ReadVariants casts the index to
        // PreformatFunction and GetPreformatFunctionName goes the other way, so both must keep the
        // same order. A count larger than this list would leave null entries, which the name
        // comparison in ReadVariants cannot take.
        constexpr const wchar_t* kFunctionNames[kPreformatFunctionCount] = {
            L"no_function",
            L"negate",
            L"per_minute_to_per_second",
            L"per_minute_to_per_second_2dp",
            L"deciseconds_to_seconds",
            L"milliseconds_to_seconds",
            L"milliseconds_to_seconds_2dp",
            L"divide_by_one_hundred",
            L"divide_by_one_hundred_2dp",
            L"divide_by_one_hundred_and_negate",
            L"multiplicative_damage_modifier",
        };

        // The parsing helpers pass an empty name because they do not know the file; for
        // description bodies and hand text blocks, ReadStatements catches the error and throws it
        // again with the path.
        [[noreturn]] void FailDescriptions(const std::wstring& name, const std::wstring& message)
        {
            ::Resource::Exception error(name);
            error << message;
            throw error;
        }

        bool ReadToken(std::wistream& stream, std::wstring& token)
        {
            return static_cast<bool>(stream >> token);
        }

        // Skips whitespace to a double quote and reads up to the next one (no escapes, may span lines).
        bool ReadQuoted(std::wistream& stream, std::wstring& text)
        {
            stream >> std::ws;
            // Peeking leaves a character that is not a quote in the stream, so the caller can go
            // on and read it as part of the next token.
            if (stream.peek() != L'"')
                return false;
            stream.get();
            text.clear();
            for (;;)
            {
                const auto c = stream.get();
                if (c == std::char_traits<wchar_t>::eof())
                    return false;
                if (c == L'"')
                    return true;
                text.push_back(static_cast<wchar_t>(c));
            }
        }

        int ReadStat(std::wistream& stream)
        {
            std::wstring id;
            if (!ReadToken(stream, id))
                FailDescriptions(L"", L"Couldn't read stat name");
            const auto table = Data::GetStatsTable();
            const int stat = GetStatIndex(Data::FindRowById(table, id));
            // Add uses the returned number as an index into statIndex_ without checking it again,
            // so an unknown id has to be stopped here.
            if (!IsStatIndex(stat))
                FailDescriptions(L"", L"Stat " + id + L" does not exist in stats list " + table->Path());
            return stat;
        }

        int ReadCount(std::wistream& stream, const wchar_t* message)
        {
            int count = 0;
            if (!(stream >> count) || count < 0)
                FailDescriptions(L"", message);
            return count;
        }

        // Turns one side of a range into a number, with # meaning open. An empty side, as in "|5",
        // is an error; an open lower side has to be written "#|5".
        int ParseBound(const std::wstring& text)
        {
            if (text == L"#")
                return StatDescriptionVariant::kNoBound;
            std::wistringstream in(text);
            int value = 0;
            if (!(in >> value))
                FailDescriptions(L"", L"Couldn't parse bound value from " + text);
            return value;
        }

        // Keeps the order of the stats, so that values[i] belongs to ranges[i] and functions[i] of
        // a variant.
        std::vector<int> ValuesOf(const StatLookup& lookup, const std::vector<int>& stats)
        {
            std::vector<int> values;
            values.reserve(stats.size());
            for (const int stat : stats)
                values.push_back(lookup.GetStatValue(stat));
            return values;
        }

        bool AllZero(const std::vector<int>& values)
        {
            return std::all_of(values.begin(), values.end(), [](int v) { return v == 0; });
        }

        std::wstring Format(const StatDescriptionVariant& variant, const std::vector<int>& values, const std::wstring* handText)
        {
            // Works on a copy, because feeding arguments changes a format and the variant is
            // shared by later renderings.
            boost::wformat format(variant.format);
            for (std::size_t i = 0; i < values.size(); ++i)
                FeedPreformatted(format, variant.functions[i], values[i]);
            // The hand text comes after the values, so in a description with two stats per hand it
            // is argument 3.
            if (handText != nullptr)
                format % *handText;
            // Throws a boost format error if the pattern asks for more arguments than were fed.
            return format.str();
        }
    }

    const wchar_t* GetPreformatFunctionName(PreformatFunction function)
    {
        const auto index = static_cast<int>(function);
        return index >= 0 && index < kPreformatFunctionCount ? kFunctionNames[index] : L"";
    }

    // Feeds exactly one argument for each call, so argument numbers in a pattern match stat
    // positions whichever function is chosen. For example, 90 per minute gives 1.5 per second, or
    // 1.50 with the 2dp form, and 125 deciseconds give 12.5 seconds.
    void FeedPreformatted(boost::wformat& format, PreformatFunction function, int v)
    {
        // The group ties the fixed notation and the precision to this one argument, so they do not
        // spread to the others of the format.
        auto fixed = [&format](float value, int decimals) { format % boost::io::group(std::fixed, std::setprecision(decimals), value); };
        switch (function)
        {
        case PreformatFunction::None: format % v; return;
        // Negating as unsigned avoids signed overflow: the smallest int has no positive
        // counterpart and comes back unchanged.
        case PreformatFunction::Negate: format % static_cast<int>(0u - static_cast<std::uint32_t>(v)); return;
        case PreformatFunction::PerMinuteToPerSecond: fixed(static_cast<float>(v) * 0.016666668f, 1); return;
        case PreformatFunction::PerMinuteToPerSecond2dp: fixed(static_cast<float>(v) * 0.016666668f, 2); return;
        case PreformatFunction::DecisecondsToSeconds: fixed(static_cast<float>(v) * 0.1f, 1); return;
        case PreformatFunction::MillisecondsToSeconds: fixed(static_cast<float>(v) * 0.001f, 1); return;
        case PreformatFunction::MillisecondsToSeconds2dp: fixed(static_cast<float>(v) * 0.001f, 2); return;
        case PreformatFunction::DivideByOneHundred: fixed(static_cast<float>(v) * 0.01f, 1); return;
        case PreformatFunction::DivideByOneHundred2dp: fixed(static_cast<float>(v) * 0.01f, 2); return;
        case PreformatFunction::DivideByOneHundredAndNegate:
            fixed(static_cast<float>(static_cast<int>(0u - static_cast<std::uint32_t>(v))) * 0.01f, 1);
            return;
        case PreformatFunction::MultiplicativeDamageModifier:
            // Shows a modifier as a percentage of the base: -30 becomes 70 and 20 becomes 120. The
            // unsigned sum wraps instead of overflowing.
            format % static_cast<int>(static_cast<std::uint32_t>(v) + 100u);
            return;
        }
        format % v;
    }

    // Both ends of a range are inclusive and every stat that has a range must fit. With ranges
    // "1|#" and "0", the values 4 and 0 are admitted, but 4 and 2 are not.
    bool StatDescriptionVariant::Admits(const std::vector<int>& values) const
    {
        for (std::size_t i = 0; i < values.size() && i < ranges.size(); ++i)
        {
            if (ranges[i].min != kNoBound && values[i] < ranges[i].min)
                return false;
            if (ranges[i].max != kNoBound && values[i] > ranges[i].max)
                return false;
        }
        return true;
    }

    // Reads a count and then that many variants, each made of one range per stat, a quoted pattern
    // and optional function names with positions. The variants keep their file order, which
    // matters because rendering takes the first one that fits.
    void StatDescription::ReadVariants(std::wistream& stream, std::size_t statCount)
    {
        const int count = ReadCount(stream, L"Couldn't read the number of descriptions.");
        for (int v = 0; v < count; ++v)
        {
            StatDescriptionVariant variant;
            for (std::size_t i = 0; i < statCount; ++i)
            {
                std::wstring token;
                if (!ReadToken(stream, token))
                    FailDescriptions(L"", L"Unexpected end of file while parsing a pattern.");
                const auto bar = token.find(L'|');
                if (bar == std::wstring::npos)
                {
                    // A token without a bar is an exact value, so "5" becomes the range 5 to 5,
                    // while "#" alone admits every value.
                    const int bound = ParseBound(token);
                    variant.ranges.push_back({bound, bound});
                }
                else
                    variant.ranges.push_back({ParseBound(token.substr(0, bar)), ParseBound(token.substr(bar + 1))});
            }
            std::wstring text;
            if (!ReadQuoted(stream, text))
                FailDescriptions(L"", L"Couldn't extract description string");
            // The pattern is parsed at load time, so a malformed one is reported as a resource
            // error with its text instead of surfacing when a line is drawn.
            try
            {
                variant.format = boost::wformat(text);
            }
            catch (const boost::io::format_error& error)
            {
                ::Resource::Exception failure;
                failure << L"Bad format string \"" << text << L"\" gave error: " << error.what();
                throw failure;
            }
            // A pattern may leave out a stat or the hand text, so surplus arguments are accepted.
            // Too few arguments still raise an error when the text is produced.
            variant.format.exceptions(boost::io::all_error_bits ^ boost::io::too_many_args_bit);
            variant.functions.assign(statCount, PreformatFunction::None);

            // Functions have to follow the closing quote on the same line; the line end is what
            // separates them from the ranges of the next variant. With two stats, "negate 2" after
            // the pattern sets functions[1] and leaves the first stat as it is.
            std::wstring line;
            std::getline(stream, line);
            std::wistringstream rest(line);
            std::wstring name;
            while (rest >> name)
            {
                const auto* found = std::find_if(std::begin(kFunctionNames), std::end(kFunctionNames),
                                                 [&](const wchar_t* candidate) { return name == candidate; });
                if (found == std::end(kFunctionNames))
                    FailDescriptions(L"", L"Bad function name: " + name);
                long long position = 0;
                if (!(rest >> position))
                    FailDescriptions(L"", L"Expected stat index after preformat function name");
                if (position > static_cast<long long>(statCount))
                    FailDescriptions(L"", L"Stat index for preformat function is higher then the number of variables: " + std::to_wstring(position));
                // Positions are 1-based; 0 and below name no stat, so they change nothing.
                if (position >= 1)
                    variant.functions[static_cast<std::size_t>(position - 1)] =
                        static_cast<PreformatFunction>(found - std::begin(kFunctionNames));
            }
            variants_.push_back(std::move(variant));
        }
    }

    // The stats come before the variants because their number tells ReadVariants how many ranges
    // each variant has.
    PlainStatDescription::PlainStatDescription(std::wistream& stream)
    {
        const int count = ReadCount(stream, L"Couldn't read number of stats in description.");
        for (int i = 0; i < count; ++i)
            stats_.push_back(ReadStat(stream));
        ReadVariants(stream, stats_.size());
    }

    std::wstring PlainStatDescription::Render(const StatLookup& lookup) const
    {
        const std::vector<int> values = ValuesOf(lookup, stats_);
        // Values that are all zero give no text, even when a variant would admit 0.
        if (AllZero(values))
            return {};
        // The first fitting variant wins. With "1|#" followed by "#|-1", the value -3 skips the
        // first variant and takes the second.
        for (const StatDescriptionVariant& variant : variants_)
            if (variant.Admits(values))
                return Format(variant, values, nullptr);
        return {};
    }

    void PlainStatDescription::AppendText(const StatLookup& values, std::vector<std::wstring>& lines) const
    {
        std::wstring text = Render(values);
        if (!text.empty())
            lines.push_back(std::move(text));
    }

    void PlainStatDescription::AppendTextPair(const StatLookup& values, std::vector<TextPair>& lines) const
    {
        std::wstring text = Render(values);
        if (!text.empty())
            lines.push_back({std::move(text), {}});
    }

    // Accepts either three keyword and text pairs, in whatever order they come, or the name of a
    // block defined earlier, whose texts are returned as a copy. A keyword that matches neither is
    // an error.
    HandText ReadHandText(std::wistream& stream, const std::map<std::wstring, HandText>& handTexts)
    {
        HandText text;
        for (int entry = 0; entry < 3; ++entry)
        {
            std::wstring keyword;
            if (!ReadToken(stream, keyword))
                FailDescriptions(L"", L"Hand-specific text seems to be missing");
            std::wstring* target = keyword == L"main==off" ? &text.bothText
                                   : keyword == L"main"    ? &text.mainText
                                   : keyword == L"off"     ? &text.offText
                                                           : nullptr;
            if (target == nullptr)
            {
                const auto named = handTexts.find(keyword);
                if (named == handTexts.end())
                    FailDescriptions(L"", L"Hand-specific text seems to be missing");
                // A name supplies the whole block at once, so no further entries are read and
                // texts taken before it are dropped.
                return named->second;
            }
            if (!ReadQuoted(stream, *target))
                FailDescriptions(L"", L"Couldn't extract hand-specific text string");
            // The marker text switches the shared wording off; Render then writes separate main
            // and off texts even when both hands have equal values.
            if (target == &text.bothText)
                text.hasBothText = text.bothText != L"<unused>";
        }
        return text;
    }

    // One count serves both hands: a count of 2 reads two main stats and then two off stats. The
    // ranges of a variant are read once, for 2 values, and are tested against each hand in turn.
    HandedStatDescription::HandedStatDescription(std::wistream& stream, const std::map<std::wstring, HandText>& handTexts)
    {
        const int count = ReadCount(stream, L"Couldn't read number of stats in description.");
        for (int i = 0; i < count; ++i)
            mainStats_.push_back(ReadStat(stream));
        for (int i = 0; i < count; ++i)
            offStats_.push_back(ReadStat(stream));
        // The joined list makes Add register the description under the stats of both hands, so
        // replacing or removing it through either hand's stat works.
        stats_ = mainStats_;
        stats_.insert(stats_.end(), offStats_.begin(), offStats_.end());
        text_ = ReadHandText(stream, handTexts);
        ReadVariants(stream, mainStats_.size());
    }

    // Gives the main text in first and the off text in second. Equal values with a shared wording
    // give one text and leave second empty: main 5 and off 5 share a line, while main 5 and off 3
    // each look for their own variant.
    TextPair HandedStatDescription::Render(const StatLookup& lookup) const
    {
        const std::vector<int> main = ValuesOf(lookup, mainStats_);
        const std::vector<int> off = ValuesOf(lookup, offStats_);
        if (AllZero(main) && AllZero(off))
            return {};
        const bool same = main == off;
        const bool both = same && text_.hasBothText;
        TextPair result;
        for (const StatDescriptionVariant& variant : variants_)
        {
            // The empty check keeps the first text found, so each hand uses its first admitting
            // variant even though one loop serves both.
            if (result.first.empty() && variant.Admits(main))
                result.first = Format(variant, main, both ? &text_.bothText : &text_.mainText);
            if (result.second.empty() && !both && variant.Admits(off))
                result.second = Format(variant, off, &text_.offText);
            // With unequal values both hands need a text before the pair is returned. With equal
            // values the same variant admits both, so the main text is enough to decide.
            if (!result.first.empty() && (!result.second.empty() || same))
                return result;
        }
        // Reached when at least one hand found no text; a text found for the other hand is not
        // returned alone.
        return {};
    }

    void HandedStatDescription::AppendText(const StatLookup& values, std::vector<std::wstring>& lines) const
    {
        TextPair text = Render(values);
        if (text.first.empty())
            return;
        lines.push_back(text.second.empty() ? std::move(text.first) : text.first + L" | " + text.second);
    }

    void HandedStatDescription::AppendTextPair(const StatLookup& values, std::vector<TextPair>& lines) const
    {
        TextPair text = Render(values);
        if (!text.first.empty())
            lines.push_back(std::move(text));
    }

    namespace
    {
        // Opens a description file and reads its stats-list name. A missing top-level file keeps
        // its File::FileNotFound, which the resource cache answers with the replacement name.
        std::unique_ptr<File::InputFileStream> OpenDescriptionFile(const std::wstring& path, std::wstring& statsList, bool topLevel)
        {
            std::unique_ptr<File::InputFileStream> stream;
            try
            {
                stream = OpenContentFile(path);
            }
            catch (const File::FileNotFound&)
            {
                if (topLevel)
                    throw;
                // A missing include becomes a resource error, so that it is not mistaken for the
                // top-level file being absent.
                FailDescriptions(path, L"Couldn't open file");
            }
            catch (const std::exception&)
            {
                FailDescriptions(path, L"Couldn't open file");
            }
            if (!ReadQuoted(*stream, statsList))
                FailDescriptions(path, L"Couldn't read stats list filename.");
            return stream;
        }

        // Gives an error from a body or block the path of the file being read.
        [[noreturn]] void Rename(const ::Resource::Exception& error, const std::wstring& path)
        {
            ::Resource::Exception named(path);
            named << error.Message();
            throw named;
        }
    }

    // The index gets its full size here, before a statement is read, because Add and Remove write
    // to existing slots and do not grow it.
    StatDescriptionSet::StatDescriptionSet(std::wstring path, ::Resource::Manager& owner)
        : Resource(std::move(path), owner), statIndex_(kStatIndexCount, nullptr)
    {
        std::wstring statsList;
        auto stream = OpenDescriptionFile(Path(), statsList, true);
        ReadStatements(*stream, Path(), statsList, kIncludeBudget);
    }

    // Carries out the statements of one file on the shared set, calling itself for includes at the
    // point where they stand. An included file can therefore replace what came before it and be
    // overridden by what follows.
    void StatDescriptionSet::ReadStatements(std::wistream& stream, const std::wstring& path, const std::wstring& statsList, int budget)
    {
        // The budget limits nesting depth: each level passes on one less, and two includes side by
        // side get the same amount. A file that includes itself ends here instead of recursing
        // without limit.
        if (budget <= 0)
            FailDescriptions(path, L"Stats description include tree is too large");
        // Local to this call, so an included file starts without identifiers and its switches do
        // not affect the including file.
        bool identifiers = false;
        std::wstring token;
        while (ReadToken(stream, token))
        {
            if (token == L"has_identifiers")
                identifiers = true;
            else if (token == L"no_identifiers")
                identifiers = false;
            else if (token == L"include")
            {
                std::wstring included;
                if (!ReadQuoted(stream, included))
                {
                    // An include without a complete quoted path is skipped. Clearing the error
                    // state lets the loop read the next token as a statement, or fail again and
                    // stop at the end of the file.
                    stream.clear();
                    continue;
                }
                std::wstring includedList;
                auto file = OpenDescriptionFile(included, includedList, false);
                if (includedList != statsList)
                    FailDescriptions(path, L"Included stats description list uses a different stats-list.");
                ReadStatements(*file, included, statsList, budget - 1);
            }
            else if (token == L"hand_text")
            {
                std::wstring name;
                if (!ReadToken(stream, name))
                    FailDescriptions(path, L"Hand-specific text seems to be missing");
                try
                {
                    // The block is read before its map entry is created, so a name can refer to
                    // its own earlier definition but not to the one being read.
                    handTexts_[name] = ReadHandText(stream, handTexts_);
                }
                catch (const ::Resource::Exception& error)
                {
                    Rename(error, path);
                }
            }
            else if (token == L"no_description")
            {
                std::wstring id;
                if (!ReadToken(stream, id))
                    FailDescriptions(L"", L"Couldn't read stat name");
                const int stat = GetStatIndex(Data::FindRowById(Data::GetStatsTable(), id));
                // Drops the whole description, including its other stats. An unknown id, or a stat
                // without a description, changes nothing.
                if (IsStatIndex(stat) && statIndex_[static_cast<std::size_t>(stat)] != nullptr)
                    Remove(statIndex_[static_cast<std::size_t>(stat)]);
            }
            else if (token == L"description" || token == L"handed_description")
            {
                std::wstring identifier;
                if (identifiers && !ReadToken(stream, identifier))
                    FailDescriptions(path, L"Couldn't read the description identifier.");
                std::unique_ptr<StatDescription> description;
                try
                {
                    if (token == L"description")
                        description = std::make_unique<PlainStatDescription>(stream);
                    else
                        description = std::make_unique<HandedStatDescription>(stream, handTexts_);
                }
                catch (const ::Resource::Exception& error)
                {
                    Rename(error, path);
                }
                // Reached only after the body has parsed completely, so a failing body does not
                // disturb the descriptions already in the set.
                Add(std::move(description), identifiers ? &identifier : nullptr);
            }
            else
                FailDescriptions(path, L"Encountered unknown / unexpected marker: \"" + token + L"\"");
        }
    }

    // Takes a description out of the set and destroys it. The raw pointers in the index and the
    // identifier map go first and the owning pointer last, since afterwards they would dangle. The
    // caller's pointer is invalid once this returns.
    void StatDescriptionSet::Remove(StatDescription* description)
    {
        for (StatDescription*& entry : statIndex_)
            if (entry == description)
                entry = nullptr;
        // An identifier of a removed description resolves to nothing.
        std::erase_if(identifiers_, [&](const auto& entry) { return entry.second == description; });
        std::erase_if(descriptions_, [&](const std::unique_ptr<StatDescription>& d) { return d.get() == description; });
    }

    // Puts a description in place of those that cover its stats. An older one goes entirely, even
    // on partial overlap: if it covers A and B and the new one only B, A is left without a
    // description.
    void StatDescriptionSet::Add(std::unique_ptr<StatDescription> description, const std::wstring* identifier)
    {
        StatDescription* added = description.get();
        for (const int stat : added->GetStats())
        {
            StatDescription* covering = statIndex_[static_cast<std::size_t>(stat)];
            // A description naming a stat twice meets itself here; it does not replace itself.
            if (covering != nullptr && covering != added)
                Remove(covering);
            statIndex_[static_cast<std::size_t>(stat)] = added;
        }
        // A repeated identifier points to the latest description; the earlier one stays reachable
        // by stat unless its stats were taken over too.
        if (identifier != nullptr)
            identifiers_[*identifier] = added;
        // The order of this list is the order of the lines that AppendText and AppendDisplayText
        // produce.
        descriptions_.push_back(std::move(description));
    }

    const StatDescription* StatDescriptionSet::FindByStat(int stat) const
    {
        return stat >= 0 && stat < kStatIndexCount ? statIndex_[static_cast<std::size_t>(stat)] : nullptr;
    }

    const StatDescription* StatDescriptionSet::FindByIdentifier(const std::wstring& identifier) const
    {
        const auto it = identifiers_.find(identifier);
        return it != identifiers_.end() ? it->second : nullptr;
    }

    // A format error from a description goes to the caller, and the lines appended before it stay
    // in the list.
    void StatDescriptionSet::AppendText(const StatLookup& values, std::vector<std::wstring>& lines) const
    {
        for (const auto& description : descriptions_)
            description->AppendText(values, lines);
    }

    void StatDescriptionSet::AppendDisplayText(const StatLookup& values, std::vector<std::wstring>& lines) const
    {
        for (const auto& description : descriptions_)
        {
            // The try block sits inside the loop, so a pattern that fails costs its own line and
            // the descriptions after it are still shown.
            try
            {
                description->AppendText(values, lines);
            }
            catch (const boost::io::format_error& error)
            {
                LOG_CRIT(L"Stat description of " << Path() << L" not shown: " << Utility::ToWideString(error.what()));
            }
        }
    }

    void StatDescriptionSet::DescribeByIdentifiers(const std::vector<std::wstring>& identifiers, const StatLookup& values,
                                                   std::vector<TextPair>& lines) const
    {
        // Lines follow the order of the given identifiers, not that of the file. Unknown
        // identifiers and descriptions without text add nothing, so the result can be shorter than
        // the request.
        for (const std::wstring& identifier : identifiers)
            if (const StatDescription* description = FindByIdentifier(identifier))
                description->AppendTextPair(values, lines);
    }

    StatDescriptionSetHandle GetStatDescriptions(const std::wstring& path) { return StatDescriptionSetHandle::Load(path); }
    StatDescriptionSetHandle GetStatDescriptions(const wchar_t* path) { return StatDescriptionSetHandle::Load(path); }
}
