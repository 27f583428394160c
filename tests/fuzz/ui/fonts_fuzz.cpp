// Arbitrary bytes as a font file of the pack: added to the process's fonts as the client adds its
// UI fonts, then a font of each face made from it (bold and italic synthesised where the file lacks
// them) measures, breaks, lays out and draws text in every script the UI meets, on the null device. The file
// is removed again, so every input starts with no fonts. The whole input is the file, so that the
// seeds can be the sample pack's fonts as they are.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/device/null_device.h"
#include "platform/text/text_font.h"

namespace
{
    // Takes the glyphs drawn, checking that each lies in the atlas.
    struct Sink : Platform::GlyphSink
    {
        void DrawGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t) override
        {
            if (!atlas)
                std::abort();
            for (const Platform::GlyphQuad& q : quads)
                if (!(q.u0 >= 0.0f && q.u1 <= 1.0f && q.v0 >= 0.0f && q.v1 <= 1.0f))
                    std::abort();
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t faces = 0;
    const std::uint32_t handle = Platform::FontFiles::Add(std::span<const std::uint8_t>(data, size), faces);
    if ((handle == 0) != (faces == 0))
        std::abort();
    if (handle == 0)
        return 0;
    const std::vector<std::wstring> families = Platform::FontFiles::Families();
    if (families.empty())
        std::abort();
    static const wchar_t* const texts[] = {
        L"Harbour Camp 1234 +12% to Fire Resistance",
        L"\u0627\u0644\u0645\u064A\u0646\u0627\u0621 mixed \u05E9\u05DC\u05D5\u05DD",
        L"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 \U0001F600 e\u0301\u0300",
        L"\u0915\u094D\u0937\u093F \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\n\ttab\r\nline",
    };
    static Platform::NullDevice device{{256, 256, Platform::PixelFormat::X8R8G8B8, true}};
    Sink sink;
    for (int style = 0; style < 2; ++style)
    {
        std::unique_ptr<Platform::TextFont> font;
        if (Platform::TextFont::Create(&device, style == 0 ? 16 : 7, style == 0 ? 400 : 700, style == 1, families.front(), font) < 0 || !font)
            continue;
        for (const wchar_t* text : texts)
        {
            (void)font->MeasureWidth(text);
            std::vector<Platform::BrokenLine> lines;
            font->BreakLines(text, 40, lines);
            Platform::Rect rect{0, 0, 60, 0};
            font->DrawText(nullptr, text, rect, Platform::kTextCalcRect | Platform::kTextWordBreak, 0xFFFFFFFFu);
            Platform::Rect box{0, 0, 200, 100};
            font->DrawText(&sink, text, box, Platform::kTextCentre | Platform::kTextVCentre | Platform::kTextRightToLeft, 0xFFFFFFFFu);
        }
    }
    if (!Platform::FontFiles::Remove(handle))
        std::abort();
    return 0;
}
