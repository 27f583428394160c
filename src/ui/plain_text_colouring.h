#pragma once
// A text format that interprets no markup: the whole text is one run in the set font and colours,
// so that what a player types in the form of a tag is shown (and sent) as typed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/font_descriptor.h"
#include "ui/text_format.h"

namespace UI
{
    class PlainTextColouring final : public TextFormat
    {
    public:
        // No run for an empty text; otherwise one over all of it.
        void Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source) override;
        // The font's scale, never below the smallest a font takes.
        void SetScale(float scale) override;
        void SetDefaultStyle(const FontDescriptor& font, std::uint32_t colour, std::uint32_t background) override;

        const FontDescriptor& GetFont() const { return font_; }

    private:
        FontDescriptor font_{std::wstring(), false, false, 1.0f, false, 0};
        std::uint32_t colour_ = 0;
        std::uint32_t background_ = 0;
    };

    std::shared_ptr<PlainTextColouring> MakePlainTextColouring();
}
