#include "font_fixture.h"
#include "recording_device.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "ui/text_layout.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace UI;
using namespace UITest;

namespace
{
    // Splits the source at '|' into runs; a run starting with '^' uses the large font.
    class PipeFormat : public TextFormat
    {
    public:
        PipeFormat(FontDescriptor small, FontDescriptor large) : m_small(std::move(small)), m_large(std::move(large)) {}
        void Parse(std::vector<TextRun>& runs, std::wstring& plain, const std::wstring& source) override
        {
            ++parses;
            plain.clear();
            std::size_t start = 0;
            while (start <= source.size())
            {
                std::size_t end = source.find(L'|', start);
                if (end == std::wstring::npos)
                    end = source.size();
                std::wstring piece = source.substr(start, end - start);
                const bool large = !piece.empty() && piece[0] == L'^';
                if (large)
                    piece.erase(0, 1);
                TextRun run;
                // Runs count UTF-16 units, as the layout does.
                run.start = std::int32_t(Utility::Utf16Length(plain));
                run.length = std::int32_t(Utility::Utf16Length(piece));
                run.font = large ? m_large : m_small;
                plain += piece;
                if (run.length > 0)
                    runs.push_back(run);
                start = end + 1;
            }
        }
        void SetScale(float) override {}
        void SetDefaultStyle(const FontDescriptor&, std::uint32_t, std::uint32_t) override {}
        int parses = 0;

    private:
        FontDescriptor m_small, m_large;
    };

    class TextLayoutTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(AddTestFonts());
            manager().OnDeviceCreated(device);
            manager().OnDeviceReset(device);
            small = FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, 16);
            large = FontDescriptor(L"DejaVu Sans", false, false, 1.0f, false, 32);
            small.Load();
            large.Load();
            ASSERT_NE(small.GetFont(), nullptr);
            format = std::make_shared<PipeFormat>(small, large);
        }
        void TearDown() override
        {
            small = FontDescriptor();
            large = FontDescriptor();
            format.reset();
            if (manager().GetDeviceState() == 2)
                manager().OnDeviceLost();
            if (manager().GetDeviceState() == 1)
                manager().OnDeviceDestroyed();
            CollectUnusedResources();
        }
        TextLayout Laid(const std::wstring& text)
        {
            TextLayout layout(format);
            EXPECT_TRUE(layout.SetText(text));
            EXPECT_TRUE(layout.Refresh());
            EXPECT_FALSE(layout.IsDirty());
            return layout;
        }
        std::int32_t Advance(const TextLayout& layout, std::int32_t index)
        {
            for (const ShapedItem& item : layout.GetItems())
                if (index >= item.first && index < item.first + item.count)
                    return item.characterAdvances[std::size_t(index - item.first)];
            return -1;
        }
        static Resource::DeviceResourceManager& manager() { return Resource::GetDeviceResourceManager(); }
        RecordingDevice device;
        FontDescriptor small, large;
        std::shared_ptr<PipeFormat> format;
    };
}

TEST_F(TextLayoutTest, CaretXAndHitTestAgreeForLatin)
{
    TextLayout layout = Laid(L"ab|cd ef");
    ASSERT_EQ(layout.GetItems().size(), 2u);  // one directional item cut by the run boundary
    std::int32_t previous = -1;
    for (std::int32_t i = 0; i < 7; ++i)
    {
        std::int32_t x = 0, after = 0;
        ASSERT_TRUE(layout.GetCaretX(i, false, x));
        ASSERT_TRUE(layout.GetCaretX(i, true, after));
        EXPECT_GT(x, previous) << i;
        EXPECT_EQ(after - x, Advance(layout, i)) << i;
        std::int32_t index = -1, trailing = -1;
        ASSERT_TRUE(layout.HitTest(x + 1, index, trailing));
        EXPECT_EQ(index, i);
        EXPECT_EQ(trailing, 0);
        ASSERT_TRUE(layout.HitTest(after - 1, index, trailing));
        EXPECT_EQ(index, i);
        EXPECT_EQ(trailing, 1);
        previous = x;
    }
    // Beyond the text: the last item answers.
    std::int32_t end = 0, index = 0, trailing = 0;
    EXPECT_TRUE(layout.GetCaretX(6, true, end));
    EXPECT_TRUE(layout.HitTest(end + 100, index, trailing));
    EXPECT_EQ(index, 6);
    EXPECT_EQ(trailing, 1);

    TextLayout empty(format);
    std::int32_t x = 7;
    EXPECT_FALSE(empty.GetCaretX(0, false, x));
    EXPECT_EQ(x, 0);
}

TEST_F(TextLayoutTest, WordStops)
{
    TextLayout layout = Laid(L"one two  three");
    struct Case
    {
        std::int32_t from, prior, next;
    };
    const Case cases[] = {{0, 0, 4}, {2, 0, 4}, {4, 0, 9}, {6, 4, 9}, {9, 4, 14}, {12, 9, 14}, {14, 9, 14}};
    for (const Case& c : cases)
    {
        std::int32_t prior = -1, next = -1;
        layout.GetPriorWordStop(c.from, prior);
        layout.GetNextWordStop(c.from, next);
        EXPECT_EQ(prior, c.prior) << c.from;
        EXPECT_EQ(next, c.next) << c.from;
    }
}

TEST_F(TextLayoutTest, BreakLines)
{
    TextLayout layout = Laid(L"aaa bbb\ncc dddddd");
    const std::u16string& text = layout.GetPlainUnits();
    const std::int32_t a = Advance(layout, 0);
    std::vector<TextLine> lines;

    // Width 0 breaks only at the line feed, which begins the next line.
    layout.BreakLines(lines, text, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 0);
    EXPECT_EQ(lines[0].count, 7);
    EXPECT_EQ(lines[1].first, 7);
    EXPECT_EQ(lines[1].count, 10);

    // Wrapping after "aaa ": the overflowing word moves down; the over-wide "dddddd" splits
    // between characters without leaving an empty line.
    layout.BreakLines(lines, text, std::uint32_t(4 * a + 2));
    std::vector<std::pair<int, int>> got;
    for (const TextLine& line : lines)
    {
        got.emplace_back(line.first, line.count);
        EXPECT_GT(line.count, 0);
    }
    const std::vector<std::pair<int, int>> want{{0, 4}, {4, 3}, {7, 4}, {11, 4}, {15, 2}};
    EXPECT_EQ(got, want);

    // A lone character wider than the wrap width stays on its line.
    layout.BreakLines(lines, text, 1);
    for (const TextLine& line : lines)
        EXPECT_GE(line.count, 1);
    EXPECT_EQ(lines[0].count, 1);
    EXPECT_EQ(lines[0].width, a);
}

TEST_F(TextLayoutTest, LargerFontOnLastLineSetsEveryLineHeight)
{
    TextLayout layout = Laid(L"ab\n|^cd");
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].height, large.GetFont()->Height());
    EXPECT_EQ(lines[1].height, large.GetFont()->Height());
    EXPECT_EQ(lines[0].ascent, large.GetFont()->Ascent());
    EXPECT_GT(large.GetFont()->Height(), small.GetFont()->Height());
    TextSize size;
    layout.Measure(size, layout.GetPlainUnits(), 3, 0);
    EXPECT_EQ(size.height, 2 * large.GetFont()->Height());
    layout.Measure(size, layout.GetPlainUnits(), -1, 0);
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
}

TEST_F(TextLayoutTest, HitTestsLandOnGraphemeBoundaries)
{
    // A letter with its combining mark and a character outside the basic plane are one caret stop
    // each: an x anywhere over them gives their first unit, and the trailing half counts all of
    // their units, so that index + trailing is the next stop.
    const struct
    {
        const wchar_t* text;
        std::vector<std::int32_t> stops;
    } cases[] = {
        {L"e\u0301x", {0, 2, 3}},
        {L"a\U0001F600b", {0, 1, 3, 4}},
        {L"|e|\u0301x", {0, 2, 3}},  // the mark in a run of its own
        {L"\u05E9\u05B8\u05DC", {0, 2, 3}},  // right to left, a point on the first letter
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TextLayout layout = Laid(c.text);
        std::int32_t width = 0;
        for (const ShapedItem& item : layout.GetItems())
            width += item.width;
        ASSERT_GT(width, 0);
        std::set<std::int32_t> seen;
        for (std::int32_t x = -3; x < width + 3; ++x)
        {
            std::int32_t index = -1, trailing = -1;
            ASSERT_TRUE(layout.HitTest(x, index, trailing));
            EXPECT_TRUE(std::count(c.stops.begin(), c.stops.end(), index)) << "index " << index << " at x " << x;
            EXPECT_TRUE(std::count(c.stops.begin(), c.stops.end(), index + trailing)) << "index " << index << " + " << trailing << " at x " << x;
            seen.insert(index + trailing);
        }
        EXPECT_EQ(seen, std::set<std::int32_t>(c.stops.begin(), c.stops.end()));
    }
    // The caret of a stop stands where the hit test of its x answers it.
    TextLayout layout = Laid(L"e\u0301x");
    std::int32_t x2 = 0, x0 = 0;
    layout.GetCaretX(0, false, x0);
    layout.GetCaretX(2, false, x2);
    EXPECT_EQ(x0, 0);
    EXPECT_GT(x2, 0);
    std::int32_t index = 0, trailing = 0;
    layout.HitTest(x2, index, trailing);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(trailing, 0);
}

TEST_F(TextLayoutTest, WordStopsIgnoreRunBoundaries)
{
    // Runs cut items, not words: a run boundary inside a word is no stop, and a word that starts
    // at a run boundary is a stop both ways.
    const struct
    {
        const wchar_t* text;
        std::int32_t from, next, prior;
    } cases[] = {
        {L"wo|rd next", 0, 5, 0},   {L"wo|rd next", 1, 5, 0},    {L"wo|rd next", 5, 9, 0},  {L"wo|rd next", 9, 9, 5},
        {L"wo|rd next", 3, 5, 0},   {L"one |two three", 0, 4, 0}, {L"one |two three", 6, 8, 4}, {L"one |two three", 4, 8, 0},
        {L"one| two", 0, 4, 0},     {L"one| two", 6, 7, 4},       {L"a|b|c d", 0, 4, 0},     {L"a|b|c d", 5, 5, 4},
    };
    for (const auto& c : cases)
    {
        TextLayout layout = Laid(c.text);
        std::int32_t next = -1, prior = -1;
        layout.GetNextWordStop(c.from, next);
        layout.GetPriorWordStop(c.from, prior);
        const std::wstring text = c.text;
        EXPECT_EQ(next, c.next) << std::string(text.begin(), text.end()) << " from " << c.from;
        EXPECT_EQ(prior, c.prior) << std::string(text.begin(), text.end()) << " from " << c.from;
    }
}

TEST_F(TextLayoutTest, ItemsAreSplitByScript)
{
    // Latin and Devanagari in one left-to-right stretch are two items, the space with the first.
    TextLayout mixed = Laid(L"abc \u0928\u092E\u0938\u094D\u0924\u0947");
    ASSERT_EQ(mixed.GetItems().size(), 2u);
    EXPECT_EQ(mixed.GetItems()[1].first, 4);
    EXPECT_EQ(mixed.GetItems()[1].count, 6);

    // Hebrew then Arabic, both right to left: the Arabic word is shaped as Arabic (its letters
    // join), giving the glyphs it has on its own.
    const std::wstring arabic = L"\u0633\u0645\u0643";
    TextLayout alone = Laid(arabic);
    TextLayout both = Laid(L"\u05E9\u05DC\u05D5\u05DD " + arabic);
    auto glyphsOf = [](const TextLayout& layout, std::int32_t first, std::int32_t end) {
        std::vector<std::uint32_t> glyphs;
        for (const ShapedItem& item : layout.GetItems())
            for (std::size_t g = 0; g < item.glyphs.size(); ++g)
                if (const std::int32_t at = item.first + item.glyphClusters[g]; at >= first && at < end)
                    glyphs.push_back(item.glyphs[g]);
        return glyphs;
    };
    const std::vector<std::uint32_t> joined = glyphsOf(alone, 0, 3);
    ASSERT_EQ(joined.size(), 3u);
    const std::vector<std::uint32_t> isolated = glyphsOf(Laid(L"\u0633"), 0, 1);
    ASSERT_EQ(std::count(joined.begin(), joined.end(), isolated.at(0)), 0) << "the font joins Arabic letters";
    EXPECT_EQ(glyphsOf(both, 5, 8), joined);
    // Hebrew stands right of Arabic: the first logical character is rightmost.
    std::int32_t hebrew = 0, arabicStart = 0;
    both.GetCaretX(0, false, hebrew);
    both.GetCaretX(5, false, arabicStart);
    EXPECT_GT(hebrew, arabicStart);
}

TEST_F(TextLayoutTest, RightToLeftRunsAreOrderedVisually)
{
    // A right-to-left word cut by a run boundary: its first run stands right of its second, and
    // carets and hit tests follow the glyphs.
    TextLayout layout = Laid(L"ab |\u05E9\u05DC|\u05D5\u05DD");
    ASSERT_EQ(layout.GetItems().size(), 3u);
    const std::int32_t start = layout.GetItems()[0].width;
    const std::int32_t total = start + layout.GetItems()[1].width + layout.GetItems()[2].width;
    std::int32_t x = 0;
    layout.GetCaretX(3, false, x);
    EXPECT_EQ(x, total) << "the first Hebrew letter's leading edge is the right end";
    layout.GetCaretX(6, true, x);
    EXPECT_EQ(x, start) << "the last Hebrew letter's trailing edge meets the Latin text";
    layout.GetCaretX(5, false, x);
    EXPECT_EQ(x, start + layout.GetItems()[2].width);
    std::int32_t index = 0, trailing = 0;
    layout.HitTest(total - 1, index, trailing);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(trailing, 0);
    layout.HitTest(start + 1, index, trailing);
    EXPECT_EQ(index, 6);
    EXPECT_EQ(trailing, 1);
}

TEST_F(TextLayoutTest, RightToLeftItem)
{
    TextLayout layout = Laid(L"ab \u05E9\u05DC\u05D5\u05DD");
    ASSERT_EQ(layout.GetItems().size(), 2u);
    const ShapedItem& hebrew = layout.GetItems()[1];
    EXPECT_TRUE(hebrew.rightToLeft);
    EXPECT_EQ(hebrew.first, 3);
    const std::int32_t start = layout.GetItems()[0].width;
    std::int32_t lead = 0, trail = 0;
    layout.GetCaretX(3, false, lead);
    layout.GetCaretX(6, true, trail);
    EXPECT_EQ(lead, start + hebrew.width);  // the first Hebrew letter stands at the right edge
    EXPECT_EQ(trail, start);
    std::int32_t index = 0, trailing = 0;
    layout.HitTest(start + hebrew.width - 1, index, trailing);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(trailing, 0);
}

TEST_F(TextLayoutTest, TextStateAndFailures)
{
    TextLayout layout = Laid(L"abc");
    EXPECT_TRUE(layout.SetText(L"abc"));
    EXPECT_FALSE(layout.IsDirty());
    EXPECT_FALSE(layout.SetText(std::wstring(65536, L'a')));
    EXPECT_EQ(layout.GetSourceText(), L"abc");
    // An empty text refreshes to an empty plain text and keeps the old items.
    EXPECT_TRUE(layout.SetText(L""));
    EXPECT_TRUE(layout.Refresh());
    EXPECT_TRUE(layout.GetPlainText().empty());
    EXPECT_EQ(layout.GetItems().size(), 1u);

    // A run whose font is not loaded fails and stays dirty.
    auto unloaded = std::make_shared<PipeFormat>(FontDescriptor(), FontDescriptor());
    TextLayout failing(unloaded);
    failing.SetText(L"abc");
    EXPECT_FALSE(failing.Refresh());
    EXPECT_TRUE(failing.IsDirty());
    TextSize size{5, 5};
    failing.Measure(size, failing.GetPlainUnits(), 2, 0);
    EXPECT_EQ(size.width, 0);

    // While it waits for that font, a refresh neither parses nor shapes the text again (a label of
    // a missing font would do so every frame); a new text, a new format or being marked dirty
    // parses it anew, and a format of loaded fonts lays it out.
    const int parses = unloaded->parses;
    EXPECT_FALSE(failing.Refresh());
    EXPECT_FALSE(failing.Refresh());
    EXPECT_EQ(unloaded->parses, parses);
    failing.SetDirty(true);
    EXPECT_FALSE(failing.Refresh());
    EXPECT_EQ(unloaded->parses, parses + 1);
    failing.SetText(L"abcd");
    EXPECT_FALSE(failing.Refresh());
    EXPECT_EQ(unloaded->parses, parses + 2);
    failing.SetFormat(format);
    EXPECT_TRUE(failing.Refresh());
    EXPECT_FALSE(failing.IsDirty());
    EXPECT_EQ(failing.GetPlainText(), L"abcd");
    ASSERT_EQ(failing.GetItems().size(), 1u);
    EXPECT_GT(failing.GetItems()[0].width, 0);
}

TEST_F(TextLayoutTest, MeasureTextLayoutConvertsUnits)
{
    // A word whose first line fills exactly 149 pixels: it fits 99 units at scale 1.5 (rounded up
    // from 148.5), and one pixel less would push its last character down.
    TextLayout probe = Laid(L"ai");
    const std::int32_t a = Advance(probe, 0), i = Advance(probe, 1);
    std::wstring word;
    for (std::int32_t na = 0; na * a <= 149 && word.empty(); ++na)
        if ((149 - na * a) % i == 0)
            word = std::wstring(std::size_t(na), L'a') + std::wstring(std::size_t((149 - na * a) / i), L'i');
    ASSERT_FALSE(word.empty()) << "advances " << a << ", " << i;
    TextLayout layout = Laid(word + L"aaaa");
    const std::u16string& text = layout.GetPlainUnits();
    const std::int32_t last = std::int32_t(text.size()) - 1;
    const std::int32_t height = small.GetFont()->Height();

    const FloatSize scaled = MeasureTextLayout({1.5f, 2.0f}, layout, text, last, 99);
    EXPECT_FLOAT_EQ(scaled.width, 149.0f / 1.5f);
    EXPECT_FLOAT_EQ(scaled.height, float(2 * height) / 2.0f);
    std::vector<TextLine> lines;
    layout.BreakLines(lines, text, 148);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LT(lines[0].width, 149);

    const FloatSize plain = MeasureTextLayout({1.0f, 1.0f}, layout, text, last, 99);
    EXPECT_LE(plain.width, 99.0f);
    EXPECT_LT(plain.width, scaled.width);
    const FloatSize none = MeasureTextLayout({1.0f, 1.0f}, layout, text, -1, 99);
    EXPECT_EQ(none.width, 0.0f);
}

TEST_F(TextLayoutTest, PlainTextWrapsWhereTheLayoutBreaksItsLines)
{
    // The same words in the same font break into the same lines on both paths, and drawing plain
    // text word-wrapped makes as many lines as breaking it says.
    Platform::TextFont* plain = small.GetFont()->GetFont();
    const std::int32_t a = plain->MeasureWidth(L"a");
    struct Case
    {
        const wchar_t* text;
        std::int32_t widthInAs;
    };
    const Case cases[] = {
        {L"aaa bbb\ncc dddddd", 4},        {L"one two three four five six", 9}, {L"supercalifragilistic", 5},
        {L"a  b   c    d", 2},             {L"tail spaces   \nnext", 6},         {L"ab\ncdefgh", 3},
        {L"\nleading feed and words", 7},  {L"x", 0},                           {L"Wide WWWW words, WW", 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "\"" << std::string(c.text, c.text + std::wcslen(c.text)) << "\" at " << c.widthInAs);
        TextLayout layout = Laid(c.text);
        const std::uint32_t width = std::uint32_t(c.widthInAs * a + a / 2);
        std::vector<TextLine> laid;
        layout.BreakLines(laid, layout.GetPlainUnits(), width);
        std::vector<Platform::BrokenLine> broken;
        plain->BreakLines(c.text, width, broken);
        ASSERT_EQ(broken.size(), laid.size());
        for (std::size_t l = 0; l < laid.size(); ++l)
        {
            EXPECT_EQ(std::int32_t(broken[l].first), laid[l].first) << l;
            EXPECT_EQ(std::int32_t(broken[l].count), laid[l].count) << l;
        }
        if (width != 0)
        {
            Platform::Rect rect{0, 0, std::int32_t(width), 0};
            EXPECT_EQ(plain->DrawText(nullptr, c.text, rect, Platform::kTextCalcRect | Platform::kTextWordBreak, 0),
                      std::int32_t(laid.size()) * plain->GetMetrics().height);
        }
    }
}
