#include "platform/text/line_breaking.h"

#include <unicode/uchar.h>

namespace Platform
{
    bool IsBreakingWhiteSpace(char32_t c) { return u_isUWhiteSpace(UChar32(c)) != 0; }

    void BreakIntoLines(std::span<const BreakUnit> units, std::uint32_t wrapWidth, std::vector<BrokenLine>& lines)
    {
        lines.clear();
        lines.push_back({});
        std::size_t p = 0;
        while (p < units.size())
        {
            const BreakUnit& unit = units[p];
            BrokenLine* line = &lines.back();
            if (unit.lineFeed)
            {
                lines.push_back({line->first + line->count, 0, 0});
                line = &lines.back();
            }
            ++line->count;
            line->width += unit.advance;
            if (wrapWidth == 0 || unit.white || line->width < 0 || std::uint32_t(line->width) <= wrapWidth)
            {
                ++p;
                continue;
            }
            // Too wide: walk back from the overflowing unit to the last white space of the line.
            // The line feed that opens a line is no place to break: breaking there would leave a
            // blank line that the text does not have.
            std::int32_t sumAdvance = 0;
            std::size_t sumCount = 0;
            std::size_t j = p;
            bool found = false;
            while (true)
            {
                if (units[j].white && !units[j].lineFeed)
                {
                    found = true;
                    break;
                }
                sumAdvance += units[j].advance;
                ++sumCount;
                if (j == line->first)
                    break;
                --j;
            }
            const bool lone = line->count == 1 || (line->count == 2 && units[line->first].lineFeed);
            if (found)
            {
                line->count -= sumCount;
                line->width -= sumAdvance;
                lines.push_back({j + 1, 0, 0});
                p = j + 1;
            }
            else if (lone)
                ++p;
            else
            {
                --line->count;
                line->width -= unit.advance;
                lines.push_back({p, 0, 0});
            }
        }
    }
}
