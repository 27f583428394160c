/*
 * Turns a source string into one run that covers all of it in the font and colours last set,
 * reading no markup. SetDefaultStyle and SetScale store what the next Parse copies into that run,
 * so a change shows after another Parse.
 */
#include "ui/plain_text_colouring.h"

#include "utility/string_conversion.h"

namespace UI
{
    void PlainTextColouring::Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source)
    {
        runs.clear();
        plainText = source;
        if (source.empty())
            return;
        TextRun& run = runs.emplace_back();
        run.start = 0;
        // Counted in UTF-16 units, which can differ from source.size() where wchar_t is wider.
        run.length = static_cast<std::int32_t>(Utility::Utf16Length(source));
        run.font = font_;
        run.colour = colour_;
        run.background = background_;
    }

    void PlainTextColouring::SetScale(float scale)
    {
        if (scale < FontDescriptor::kMinimumScale)
            scale = FontDescriptor::kMinimumScale;
        if (scale != font_.GetScale())
            font_.SetScale(scale);
    }

    void PlainTextColouring::SetDefaultStyle(const FontDescriptor& font, std::uint32_t colour, std::uint32_t background)
    {
        font_ = font;
        colour_ = colour;
        background_ = background;
    }

    std::shared_ptr<PlainTextColouring> MakePlainTextColouring() { return std::make_shared<PlainTextColouring>(); }
}
