#include "font_fixture.h"
#include "recording_device.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "ui/text_layout.h"

#include <gtest/gtest.h>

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
                run.start = std::int32_t(plain.size());
                run.length = std::int32_t(piece.size());
                run.font = large ? m_large : m_small;
                plain += piece;
                if (run.length > 0)
                    runs.push_back(run);
                start = end + 1;
            }
        }
        void SetScale(float) override {}
        void SetDefaultStyle(const FontDescriptor&, std::uint32_t, std::uint32_t) override {}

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

TEST_F(TextLayoutTest, CombiningMarkIsOneCaretStop)
{
    TextLayout layout = Laid(L"e\u0301x");
    const ShapedItem& item = layout.GetItems().at(0);
    EXPECT_TRUE(item.breaks[0].charStop);
    EXPECT_FALSE(item.breaks[1].charStop);
    EXPECT_TRUE(item.breaks[2].charStop);
    EXPECT_EQ(item.clusters[0], item.clusters[1]);
    std::int32_t x2 = 0, x0 = 0;
    layout.GetCaretX(0, false, x0);
    layout.GetCaretX(2, false, x2);
    EXPECT_EQ(x0, 0);
    EXPECT_GT(x2, 0);
    std::vector<TextLine> lines;
    layout.BreakLines(lines, layout.GetPlainUnits(), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].count, 3);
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
