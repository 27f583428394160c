/*
 * Splits UTF-16 text into stretches that have one embedding level and at most one script, and puts
 * runs into left-to-right order, with ICU doing the Unicode work. ItemiseText takes directional
 * runs from ICU, or treats the whole text as one run of level 0 when direction cannot matter, and
 * hands each run to SplitByScript, which appends the items. VisualOrder works from levels alone,
 * so it needs neither the text nor the items. Nothing is kept between calls.
 */
#include "platform/text/text_items.h"

#include <unicode/ubidi.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <string>

namespace Platform
{
    namespace
    {
        std::uint32_t ScriptTag(UScriptCode script)
        {
            // "Latn" packs to 0x4C61746E. A null name, or one that is not four letters long, gives
            // 0, the tag of an item without a script.
            const char* name = uscript_getShortName(script);
            if (name == nullptr || std::char_traits<char>::length(name) != 4)
                return 0;
            // The inner cast to eight bits keeps a negative char from spreading its sign over the
            // other letters.
            return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 | std::uint32_t(std::uint8_t(name[2])) << 8 |
                   std::uint32_t(std::uint8_t(name[3]));
        }

        bool OwnsScript(UScriptCode script) { return script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_UNKNOWN && script != USCRIPT_INVALID_CODE; }

        // Cuts [start, end) of one directional run where the script changes.
        void SplitByScript(std::u16string_view text, std::size_t start, std::size_t end, std::uint8_t level, std::vector<TextItem>& items)
        {
            std::size_t itemStart = start;
            // The invalid code means that no character with a script has been seen yet in this
            // run.
            UScriptCode current = USCRIPT_INVALID_CODE;
            std::int32_t i = std::int32_t(start);
            const std::int32_t limit = std::int32_t(end);
            while (i < limit)
            {
                // U16_NEXT moves i past the character, by two units for a surrogate pair, so the
                // place to cut is saved first.
                const std::int32_t at = i;
                UChar32 c = 0;
                U16_NEXT(text.data(), i, limit, c);
                UErrorCode status = U_ZERO_ERROR;
                const UScriptCode script = uscript_getScript(c, &status);
                if (U_FAILURE(status) || !OwnsScript(script))
                    continue;
                // The first script found also claims what came before it: "12ab" is one Latn item
                // of length 4.
                if (current == USCRIPT_INVALID_CODE)
                    current = script;
                else if (script != current)
                {
                    // In "ab, гд" the Cyrillic letter at 4 closes a Latn item of length 4, comma
                    // and space included.
                    items.push_back({itemStart, std::size_t(at) - itemStart, level, ScriptTag(current)});
                    itemStart = std::size_t(at);
                    current = script;
                }
            }
            items.push_back({itemStart, end - itemStart, level, current == USCRIPT_INVALID_CODE ? 0u : ScriptTag(current)});
        }
    }

    bool MayHoldRightToLeft(std::u16string_view text)
    {
        // Right-to-left scripts and the directional formatting characters all lie at U+0590 and
        // above (surrogates included, for the supplementary right-to-left scripts).
        return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x0590; });
    }

    bool MayHoldRightToLeft(std::wstring_view text)
    {
        return std::any_of(text.begin(), text.end(), [](wchar_t c) { return std::uint32_t(c) >= 0x0590; });
    }

    bool ItemiseText(std::u16string_view text, bool rightToLeftBase, std::vector<TextItem>& items)
    {
        items.clear();
        if (text.empty())
            return true;
        // Skips ICU's analysis for plain left-to-right text, whose level is 0 throughout.
        if (!rightToLeftBase && !MayHoldRightToLeft(text))
        {
            SplitByScript(text, 0, text.size(), 0, items);
            return true;
        }
        const std::int32_t total = std::int32_t(text.size());
        UErrorCode status = U_ZERO_ERROR;
        UBiDi* bidi = ubidi_openSized(total, 0, &status);
        if (U_FAILURE(status))
            return false;
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), total, rightToLeftBase ? UBIDI_RTL : UBIDI_LTR, nullptr, &status);
        std::int32_t start = 0;
        while (U_SUCCESS(status) && start < total)
        {
            std::int32_t limit = total;
            UBiDiLevel level = 0;
            ubidi_getLogicalRun(bidi, start, &limit, &level);
            // A run that does not advance would loop for ever.
            if (limit <= start)
                break;
            SplitByScript(text, std::size_t(start), std::size_t(limit), level, items);
            start = limit;
        }
        ubidi_close(bidi);
        if (U_FAILURE(status))
        {
            // Runs added before the failure are dropped, so a false result comes with no items.
            items.clear();
            return false;
        }
        return true;
    }

    void VisualOrder(std::span<const std::uint8_t> levels, std::vector<std::int32_t>& visual)
    {
        visual.resize(levels.size());
        if (std::all_of(levels.begin(), levels.end(), [](std::uint8_t level) { return level == 0; }))
        {
            for (std::size_t i = 0; i < visual.size(); ++i)
                visual[i] = std::int32_t(i);
            return;
        }
        static_assert(sizeof(UBiDiLevel) == sizeof(std::uint8_t));
        // Levels {0, 1, 1, 0} give {0, 2, 1, 3}.
        ubidi_reorderVisual(reinterpret_cast<const UBiDiLevel*>(levels.data()), std::int32_t(levels.size()), visual.data());
    }
}
