// The rich label: markup and plain text, lines broken at its width, alignment inside its padded
// rectangle, auto-size, text regions as frames per line; the themed preset.
#include "control_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/text_drawing.h"

using namespace UI;
using namespace UI::Controls;
using namespace UI::Controls::Standard;

namespace
{
    // A pop-up that reports its destruction.
    class Popup : public Container
    {
    public:
        // The counter is held by reference, so it must outlive the pop-up. The region test gets
        // both of its pop-ups deleted before its local counter goes out of scope.
        explicit Popup(int& deaths) : deaths(deaths) {}
        ~Popup() override { ++deaths; }
        int& deaths;
    };

    class AdvancedLabelTest : public UITest::ControlTest
    {
    protected:
        // The label joins the tree under Top() and the caller gets a plain pointer that no test
        // deletes. Its text is still empty here, so a test can set padding and auto-size before
        // the first layout that has something to break.
        AdvancedLabel* AddLabel()
        {
            auto* label = new AdvancedLabel();
            Top().children.Append(label);
            label->SetFont(font);
            return label;
        }
        const std::wstring text = L"alpha beta gamma delta epsilon zeta eta theta";
    };
}

TEST_F(AdvancedLabelTest, MarkupTextPlainTextAndTheChangedEvent)
{
    AdvancedLabel* label = AddLabel();
    int changed = 0;
    label->TextChanged.SubscribeFunctor([&](AdvancedLabel*) { ++changed; });
    // The tag and the braces are markup: the text source gives them back unchanged, while the
    // plain text keeps only what is shown.
    const std::wstring markup = L"<b>{bold} and plain";
    label->SetText(markup);
    // Setting the text it already has raises no event, so the count stays at 1 after two calls.
    label->SetText(markup);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(label->GetTextSource()->GetText(), markup);
    EXPECT_EQ(label->GetPlainText(), L"bold and plain");
    label->SetText(L"quiet", true);
    EXPECT_EQ(changed, 1) << "the silent form raises nothing";
    EXPECT_EQ(label->GetText(), L"quiet");

    // A text longer than the layout takes shows nothing.
    label->SetText(std::wstring(70000, L'x'));
    label->Update(0, 0);
    EXPECT_EQ(label->GetLineCount(), 0u);
    label->SetText(L"quiet", true);

    // The source holds a text and a subscriber at this point. That is what gives the checks below
    // their meaning: the copy takes over neither.
    std::unique_ptr<Element> copy(label->Clone());
    auto& copied = dynamic_cast<AdvancedLabel&>(*copy);
    EXPECT_EQ(copied.GetText(), L"") << "a copy shows no text until it is given one";
    EXPECT_TRUE(copied.TextChanged.Empty());
    // This compares addresses: the format in use must be the object inside the copy, not one
    // shared with the label it was cloned from.
    EXPECT_EQ(copied.GetTextFormat().get(), &copied.GetOwnFormat()) << "its own format, not the source's";
}

TEST_F(AdvancedLabelTest, AutoSizeAndLinesAtTheLabelsWidth)
{
    AdvancedLabel* label = AddLabel();
    // The first and third values are horizontal, the second and fourth vertical. They add 2 + 2 =
    // 4 to the width and 1 + 1 = 2 to the height.
    label->SetPadding({2, 1, 2, 1});
    label->SetText(text);
    label->Update(0, 0);
    ASSERT_EQ(label->GetLineCount(), 1u);
    const TextLine line = label->GetLines()[0];
    EXPECT_EQ(label->GetWidth(), float(line.width) + 4) << "the unwrapped text plus padding";
    EXPECT_EQ(label->GetHeight(), float(line.height) + 2);

    // A maximum width wraps it; the height follows the lines.
    label->SetMaxWidth(120);
    for (int frame = 0; frame < 2; ++frame)
        RunFrame(16);
    EXPECT_LE(label->GetWidth(), 120.0f);
    ASSERT_GE(label->GetLineCount(), 3u);
    EXPECT_EQ(label->GetHeight(), float(label->GetLinesHeight(label->GetLineCount())) + 2);
    // The maximum width includes the padding, so a line may take 120 - 2 - 2 = 116.
    for (const TextLine& l : label->GetLines())
        EXPECT_LE(l.width, 116);

    // Height only: broken at the width it is given.
    AdvancedLabel* fixed = AddLabel();
    fixed->SetAutoSize(false, true);
    fixed->SetWidth(150);
    fixed->SetText(text);
    RunFrame(16);
    EXPECT_EQ(fixed->GetWidth(), 150.0f);
    EXPECT_GE(fixed->GetLineCount(), 2u);
    // No padding was set on this label, so its height is that of its lines and nothing more.
    EXPECT_EQ(fixed->GetHeight(), float(fixed->GetLinesHeight(fixed->GetLineCount())));

    // Narrower than its padding: no lines, nothing drawn.
    AdvancedLabel* narrow = AddLabel();
    narrow->SetAutoSize(false, false);
    narrow->SetPadding({10, 0, 10, 0});
    // The padding takes 20 of the 15 units of width, which leaves less than nothing for a line.
    narrow->SetSizeXY(15, 30);
    narrow->SetText(L"hidden");
    RunFrame(16);
    EXPECT_EQ(narrow->GetLineCount(), 0u);
    BeginDraws();
    narrow->Draw(Context());
    EXPECT_TRUE(Vertices().empty());
    EndDraws();
}

TEST_F(AdvancedLabelTest, AlignmentPlacesTheLinesInThePaddedRectangle)
{
    AdvancedLabel* label = AddLabel();
    label->SetAutoSize(false, false);
    label->SetSizeXY(300, 100);
    label->SetText(L"Mid");
    RunFrame(16);
    ASSERT_EQ(label->GetLineCount(), 1u);
    const float h = label->GetMeasuredSize().height;
    ASSERT_GT(h, 0.0f);
    // Runs a frame so that the new alignment takes effect, then clears the recorded draws before
    // drawing the label by itself. Without the clearing, Bounds would also take in the glyphs of
    // earlier positions.
    const auto drawnBox = [&](std::int32_t alignment) {
        label->SetTextAlign(alignment);
        RunFrame(16);
        device.draws.clear();
        label->Draw(Context());
        return Bounds();
    };
    BeginDraws();
    // Alignments count row by row through a three by three grid: 0 is top left, 1 top centre, 3
    // middle left, and 8 = 2 * 3 + 2 is the last row and last column.
    const UITest::Box topLeft = drawnBox(0);
    const UITest::Box middleLeft = drawnBox(3);
    const UITest::Box bottomRight = drawnBox(8);
    const UITest::Box topCentre = drawnBox(1);
    EndDraws();
    EXPECT_NEAR(middleLeft.top - topLeft.top, (100 - h) / 2, 1.0f);
    EXPECT_NEAR(bottomRight.top - topLeft.top, 100 - h, 1.0f);
    EXPECT_NEAR(bottomRight.right, 300, 2.0f);
    EXPECT_NEAR((topCentre.left + topCentre.right) / 2, 150, 2.0f);
    EXPECT_NEAR(topCentre.top, topLeft.top, 0.01f);
}

TEST_F(AdvancedLabelTest, TextRegionsMakeOneFramePerLine)
{
    AdvancedLabel* label = AddLabel();
    label->SetAutoSize(false, true);
    label->SetWidth(150);
    label->SetText(text);
    RunFrame(16);
    ASSERT_GE(label->GetLineCount(), 2u);
    const TextLine first = label->GetLines()[0], second = label->GetLines()[1];

    int deaths = 0;
    auto* popup = new Popup(deaths);
    // Not owned by its parent, so that one pop-up can serve for both calls below: removing its
    // region must leave it alive, and deleting the regions must destroy it all the same.
    popup->ownedByParent = false;
    // The region starts four characters before the end of the first line and is six long, so it
    // has to cross the break. If the first line held characters 0 to 19, it would cover 16 to 21:
    // four on the first line and two on the second.
    const std::int32_t start = first.first + first.count - 4;
    label->AddTextRegion(start, 6, popup);
    const std::vector<Frame*>& frames = label->GetRegionFrames(popup);
    ASSERT_EQ(frames.size(), 2u);
    std::int32_t startX = 0, endX = 0;
    ASSERT_TRUE(label->GetCaretX(start, false, startX));
    ASSERT_TRUE(label->GetCaretX(start + 6, false, endX));
    EXPECT_EQ(frames[0]->GetPosition(), (FloatPoint{float(startX), 0.0f}));
    EXPECT_EQ(frames[0]->GetWidth(), float(first.width - startX)) << "to the end of the first line";
    EXPECT_EQ(frames[0]->GetHeight(), float(first.height));
    EXPECT_EQ(frames[1]->GetPosition(), (FloatPoint{0.0f, float(first.height)})) << "from x 0 of the second line";
    EXPECT_EQ(frames[1]->GetWidth(), float(endX - first.width));
    EXPECT_EQ(frames[1]->GetHeight(), float(second.height));
    EXPECT_EQ(frames[0]->GetAttachedControl(0), popup);
    EXPECT_TRUE(frames[0]->mouseEnabled);
    label->SetRegionsMouseEnabled(false);
    EXPECT_FALSE(label->GetRegionFrames(popup)[1]->mouseEnabled);
    label->SetRegionsMouseEnabled(true);

    // A new font re-lays the lines and re-places the frames.
    const float before = label->GetRegionFrames(popup)[0]->GetPosition().x;
    label->SetFont(FontDescriptor(L"DejaVu Sans", true, false, 1.0f, false, 22));
    ASSERT_FALSE(label->GetRegionFrames(popup).empty());
    EXPECT_NE(label->GetRegionFrames(popup)[0]->GetPosition().x, before);

    // Removing leaves the pop-up alive; the frames go.
    EXPECT_EQ(label->children.Size(), label->GetRegionFrames(popup).size()) << "the region frames are its only children";
    label->RemoveTextRegion(popup);
    EXPECT_EQ(label->GetTextRegionCount(), 0);
    EXPECT_EQ(label->children.Size(), 0u);
    EXPECT_EQ(deaths, 0);
    // The link is cut from the pop-up's side too. One left behind would lead to a frame that no
    // longer exists.
    EXPECT_EQ(popup->GetAttachedControl(0), nullptr);

    // Deleting deletes it, even when it is not owned.
    label->AddTextRegion(0, 3, popup);
    EXPECT_EQ(label->GetTextRegionCount(), 1);
    // The pop-up could be added again after its removal, and this call now destroys it, so the
    // test must not use the pointer any more.
    label->DeleteTextRegions();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(label->children.Size(), 0u);

    // A new text drops the regions and deletes the pop-ups owned by their parent.
    label->AddTextRegion(0, 3, new Popup(deaths));
    // This pop-up keeps the default ownership, unlike the first one, so dropping its region takes
    // the count from 1 to 2.
    label->SetText(L"other");
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(label->GetTextRegionCount(), 0);
}

TEST_F(AdvancedLabelTest, ThemedLabelPresets)
{
    {
        // Built before any style value is added, so it shows the fallbacks. The second label is
        // built after the values are added, and picks them up without further calls.
        ThemedLabel plain;
        EXPECT_EQ(plain.GetPadding(), (FloatRect{4, 2, 4, 2}));
        EXPECT_EQ(plain.GetBackgroundColour(), 0u) << "no theme colour defined";
        EXPECT_EQ(plain.GetForegroundColour(), 0xFFFFFFFFu);
    }
    AddStyleString(L"$fontName", L"DejaVu Sans");
    AddStyleNumber(L"$globalFontSizeNormal", 14);
    AddStyleColour(L"$globalBackgroundColour", 0x80102030u);
    ThemedLabel themed;
    EXPECT_EQ(themed.GetBackgroundColour(), 0x80102030u);
    EXPECT_EQ(themed.GetFont().GetFace(), L"DejaVu Sans");
    EXPECT_EQ(themed.GetFont().GetSize(), 14);
    themed.SetText(L"themed");
    // The preset padding adds 4 on the left and 4 on the right of the measured text.
    EXPECT_EQ(themed.GetWidth(), themed.GetMeasuredSize().width + 8);
}

TEST_F(AdvancedLabelTest, TheFactoryMakesAdvancedLabels)
{
    // The factory hands back a base class pointer that the caller owns, hence the unique_ptr and
    // the cast.
    std::unique_ptr<Element> label(ControlFactory::Create(L"AdvancedLabel"));
    EXPECT_NE(dynamic_cast<AdvancedLabel*>(label.get()), nullptr);
    EXPECT_FALSE(ControlFactory::Exists(L"ThemedLabel"));
}

// Drawn through the UI root, a rich label lays each piece of each line out once and submits the
// kept glyphs afterwards, drawing what the layout drawn afresh draws; a new text lays it out again.
TEST_F(AdvancedLabelTest, KeepsTheGlyphsOfItsLinesFromFrameToFrame)
{
    // Its layout open to the test, to draw the same lines afresh.
    struct Open : AdvancedLabel
    {
        using AdvancedLabel::GetLayout;
    };
    // Repeats the steps of AddLabel, which creates a plain AdvancedLabel and so can't give access
    // to the layout.
    auto* label = new Open();
    Top().children.Append(label);
    label->SetFont(font);
    label->SetPosition(40, 30);
    label->SetMaxWidth(120);
    label->SetText(L"<b>{bold} and plain " + text);
    ASSERT_GT(label->GetLineCount(), 2u);
    // Renders the whole tree and returns the vertices of this frame alone. They can match a
    // drawing of the label by itself only as long as nothing else under the root adds vertices.
    auto frame = [&] {
        device.draws.clear();
        EXPECT_EQ(device.BeginScene(), Platform::kOk);
        ui->Render();
        EXPECT_EQ(device.EndScene(), Platform::kOk);
        return Vertices();
    };
    // The sizes are compared first because this form of std::equal reads as many elements from b
    // as a has. Positions must match exactly, with no tolerance, since kept glyphs should give the
    // very same numbers.
    auto same = [](const std::vector<SpriteVertex>& a, const std::vector<SpriteVertex>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const SpriteVertex& x, const SpriteVertex& y) {
                   return x.x == y.x && x.y == y.y && x.u == y.u && x.v == y.v && x.colour == y.colour;
               });
    };
    ui->Update(16);
    const std::vector<SpriteVertex> first = frame();
    ASSERT_FALSE(first.empty());
    // Layouts() counts the pieces laid out so far. An equal count after the second frame shows
    // that this frame reused them all, which equal vertices alone would not prove.
    const std::uint64_t pieces = label->GetGlyphCache().Layouts();
    EXPECT_GE(pieces, label->GetLineCount()) << "one piece at least per line";
    EXPECT_TRUE(same(frame(), first));
    EXPECT_EQ(label->GetGlyphCache().Layouts(), pieces);

    // The same lines drawn afresh, nothing kept.
    TextLayout& layout = label->GetLayout();
    // A reference to the layout's own text, so it is used up before SetText gives the label
    // another one.
    const std::u16string& units = layout.GetPlainUnits();
    BeginDraws();
    // Goes straight to the layout, past the glyph cache, over the full range of the text. The
    // context starts at 40, 30, the label's position, so that the vertices land where the rendered
    // frame put them.
    DrawTextLayout(Context({40, 30}), layout, label->GetLines(), label->GetLines().size(), units, 0, std::int32_t(units.size()),
                   {0, 0, label->GetWidth(), label->GetHeight()}, 0, 0);
    EndDraws();
    EXPECT_TRUE(same(Vertices(), first));

    label->SetText(L"and something else");
    ui->Update(16);
    frame();
    EXPECT_GT(label->GetGlyphCache().Layouts(), pieces);
}
