#pragma once
// Rich-text markup: «<tag>{» ... «}» stretches change face, size, weight, slant, colours, outline and
// glow. A source that fails the quick validity test (as many closing braces as tag openings, at
// least one) is shown literally in the default style.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/text_format.h"

namespace UI
{
    struct TextStyle
    {
        std::wstring face;
        std::uint16_t pointSize = 0;
        bool bold = false;
        bool italic = false;
        FontDescriptor font{std::wstring(), false, false, 1.0f, false, 0};
        std::uint32_t colour = 0xFFFFFFFFu;
        std::uint32_t background = 0;
        std::uint32_t outline = 0;
        std::uint32_t glow = 0;
    };

    class MarkupFormat : public TextFormat
    {
    public:
        static constexpr const wchar_t* kNamedColoursPath = L"Metadata/UI/named_colours.txt";

        void Parse(std::vector<TextRun>& runs, std::wstring& plainText, const std::wstring& source) override;
        void SetScale(float scale) override;
        void SetDefaultStyle(const FontDescriptor& font, std::uint32_t colour, std::uint32_t background) override;

        TextStyle& GetDefaultStyle() { return m_default; }

        // How many times the tag pattern occurs, matches taken one after another without overlap.
        static std::size_t CountTagOpenings(std::wstring_view source);
        // Whether the whole value is a colour function: channel letters, then three or four numbers.
        static bool IsColourFunction(std::wstring_view value);
        static std::vector<std::pair<std::wstring, std::wstring>> ParseTagAttributes(std::wstring_view content);
        static void ApplyAttribute(TextStyle& style, const std::wstring& name, const std::wstring& value);
        static bool ParseSize(TextStyle& style, const std::wstring& value);
        static bool ParseColour(const std::wstring& value, const std::wstring& attribute, TextStyle& style);
        static void AddNamedColour(const std::wstring& name, const std::wstring& value);
        // Builds the process-wide tables if they are empty: attributes, aliases, the built-in colours
        // and the named-colour file (whose missing file or bad value throws out of here).
        static void BuildTables();
        // Forgets the tables so that the next Parse builds them again (tests).
        static void ClearTables();

    private:
        TextStyle m_default;
    };
}
