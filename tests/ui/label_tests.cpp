// Label and Picture: text, tabs, alignment flags, auto-size by measured text and wrapping; the
// picture's size from its image and scale, its pivot, rotation and tint.
#include "control_fixture.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"

#include <numbers>

using namespace UI;
using namespace UI::Controls;
using Standard::Label;
using Standard::Picture;

namespace
{
    class LabelTest : public UITest::ControlTest
    {
    protected:
        // The label is handed to Top() and never deleted by the tests. It gets its font before any
        // text, so a later SetText can measure at once; a label without a font behaves
        // differently, as WithoutALoadedFontTheSizeWaitsForTheFont shows.
        Label* AddLabel()
        {
            auto* label = new Label();
            Top().children.Append(label);
            label->SetFont(font);
            return label;
        }
    };
}

TEST_F(LabelTest, TextTabsAndTheChangedEvent)
{
    Label* label = AddLabel();
    int changed = 0;
    label->TextChanged.SubscribeFunctor([&](Label* sender) { changed += sender == label; });
    TextSource& source = *label->GetTextSource();
    source.SetText(L"a\tb");
    source.SetText(L"a\tb");
    EXPECT_EQ(changed, 1) << "the same text twice raises once";
    // A tab becomes a fixed number of spaces, 4 by default, and does not pad to a column: after
    // "a" a column stop would have added only 3.
    EXPECT_EQ(source.GetText(), L"a    b");
    EXPECT_EQ(label->GetRawText(), L"a\tb");

    // Tab size and expansion are set before the next SetText, which is where the test looks for
    // their effect: two tabs of 2 give 4 spaces.
    label->SetTabSize(2);
    source.SetText(L"\t\tx");
    EXPECT_EQ(source.GetText(), L"    x");
    label->SetExpandTabs(false);
    source.SetText(L"a\tb");
    EXPECT_EQ(source.GetText(), L"a\tb");
    label->ClearText();
    EXPECT_EQ(source.GetText(), L"");
    // One for each text that differed: "a\tb", "\t\tx", "a\tb" again and the clearing. Changing
    // the tab settings raised nothing.
    EXPECT_EQ(changed, 4);

    // A copy keeps the texts but not the subscribers.
    source.SetText(L"copied");
    // Clone returns a plain pointer that the caller has to delete, and the copy is not part of the
    // tree.
    std::unique_ptr<Element> copy(label->Clone());
    auto* copied = dynamic_cast<Label*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetText(), L"copied");
    EXPECT_TRUE(copied->TextChanged.Empty());
}

TEST_F(LabelTest, AlignmentGivesTheFormatFlags)
{
    Label label;
    int raised = 0;
    label.TextAlignChanged.SubscribeFunctor([&](Label*) { ++raised; });
    EXPECT_EQ(label.GetFormatFlags(), 0x10u);
    // Values 0 to 8 are row * 3 + column. The column adds 0, 1 or 2 and the row adds 0, 4 or 8 to
    // the base 0x10, so 5 is row 1, column 2: 0x10 + 4 + 2 = 0x16. Values outside the range are
    // stored as given but yield the base flags.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{0, 0x10}, {1, 0x11}, {2, 0x12}, {3, 0x14}, {4, 0x15},
                                                            {5, 0x16}, {6, 0x18}, {7, 0x19}, {8, 0x1A}, {9, 0x10}, {-1, 0x10}};
    for (const auto& [value, flags] : cases)
    {
        label.SetTextAlign(value);
        EXPECT_EQ(label.GetFormatFlags(), flags) << value;
        EXPECT_EQ(label.GetTextAlign(), value);
    }
    label.SetTextAlign(-1);
    // The 11 cases raise 11 times, and the repeated -1 once more: 12.
    EXPECT_EQ(raised, int(std::size(cases)) + 1) << "raised also when unchanged";
}

TEST_F(LabelTest, AutoSizeMeasuresAndWraps)
{
    Label* label = AddLabel();
    const std::wstring text = L"The quick brown fox jumps over the lazy dog";
    // Left, top, right, bottom: 3 + 5 = 8 is added to the width and 2 + 4 = 6 to the height.
    label->SetPadding({3, 2, 5, 4});
    label->SetText(text);
    // A wrap width of 1e9 is far beyond the text, so this is the size of a single line.
    const FloatSize line = font.MeasureText(0x10, text, 1e9f);
    // The wrapping checks below mean something only if the line is much wider than their limits of
    // 120 and 100.
    ASSERT_GT(line.width, 200.0f);
    EXPECT_EQ(label->GetWidth(), line.width + 8) << "unwrapped, plus the padding";
    EXPECT_EQ(label->GetHeight(), line.height + 6);

    // A maximum width makes it wrap there (the next change of text measures again).
    label->SetMaxWidth(120);
    label->SetText(text + L".");
    EXPECT_LE(label->GetWidth(), 120.0f);
    EXPECT_GE(label->GetHeight(), 3 * line.height + 6) << "several lines";

    // Auto-size of the height only wraps at the current width.
    Label* tall = AddLabel();
    // The flags are width, then height: the width set next stays fixed and only the height is
    // measured.
    tall->SetAutoSize(false, true);
    tall->SetWidth(100);
    tall->SetText(text);
    EXPECT_EQ(tall->GetWidth(), 100.0f);
    EXPECT_EQ(tall->GetHeight(), font.MeasureText(0x10, text, 100).height);

    // Maximum width 0 (both) or maximum height 0 (height only): the size stays.
    Label* fixed = AddLabel();
    fixed->SetSizeXY(30, 10);
    fixed->SetMaxSizeXY(0, 600);
    fixed->SetText(text);
    // The maximum of 0 already cut the width from 30 to 0, and the new text must not bring it
    // back.
    EXPECT_EQ(fixed->GetWidth(), 0.0f) << "clamped by its own maximum, not measured";
    Label* noHeight = AddLabel();
    noHeight->SetAutoSize(false, true);
    noHeight->SetSizeXY(50, 10);
    noHeight->SetMaxHeight(0);
    // Read after the maximum was set, so it is the height with that limit in force, which need not
    // be the 10 asked for above.
    const float before = noHeight->GetHeight();
    noHeight->SetText(text);
    EXPECT_EQ(noHeight->GetHeight(), before);

    // Padding wider than the maximum width measures with wrap width 0: nothing, padding only.
    Label* padded = AddLabel();
    padded->SetMaxWidth(10);
    padded->SetPadding({6, 1, 6, 1});
    padded->SetText(text);
    // The padding alone is 12 x 2, and the maximum width cuts the 12 to 10.
    EXPECT_EQ(padded->GetSize(), (FloatSize{10, 2})) << "measured 0 x 0, plus padding, clamped";
}

TEST_F(LabelTest, WithoutALoadedFontTheSizeWaitsForTheFont)
{
    // Built by hand because AddLabel would set the font, and here the text has to arrive first.
    auto* label = new Label();
    Top().children.Append(label);
    label->SetSizeXY(7, 7);
    label->SetText(L"Hello");
    EXPECT_EQ(label->GetSize(), (FloatSize{7, 7}));
    label->SetFont(font);
    // Setting the font only marks width and height as pending. The measuring itself is left to
    // Update, unlike SetText on a label with a font, which sizes it immediately.
    EXPECT_EQ(label->GetAutoSizePending(), (BoolPair{true, true})) << "the font change asks for a measure";
    label->Update(0, 0);
    EXPECT_EQ(label->GetWidth(), font.MeasureText(0x10, L"Hello", 1e9f).width);
    EXPECT_EQ(label->GetAutoSizePending(), (BoolPair{false, false}));
}

TEST_F(LabelTest, DrawsItsTextInThePaddedRectangleAndGreysWhenDisabled)
{
    Label* label = AddLabel();
    label->SetPosition(100, 50);
    BeginDraws();
    label->Draw(Context({100, 50}));
    EXPECT_TRUE(Vertices().empty()) << "an empty label draws only its (absent) border";

    // Auto-size goes off first; otherwise the text would replace the 200 x 40 size that the bounds
    // below are worked out from.
    label->SetAutoSize(false, false);
    label->SetSizeXY(200, 40);
    label->SetPadding({10, 5, 10, 5});
    label->SetForegroundColour(0xFF00FF00u);
    label->SetText(L"Hi");
    // 8 is the bottom right cell of the alignment grid, flags 0x1A.
    label->SetTextAlign(8);
    label->Draw(Context({100, 50}));
    const UITest::Box box = Bounds();
    EndDraws();
    // The right limit is 100 + 200 - 10 = 290 and the bottom limit 50 + 40 - 5 = 85, each with one
    // pixel of tolerance.
    EXPECT_LE(box.right, 100 + 190 + 1.0f) << "right aligned inside the padding";
    EXPECT_GT(box.left, 100 + 150.0f);
    EXPECT_LE(box.bottom, 50 + 35 + 1.0f) << "bottom aligned inside the padding";
    EXPECT_GT(box.top, 50 + 10.0f);
    ASSERT_FALSE(Vertices().empty());
    // The mask drops the alpha byte, so only the colour channels are compared.
    EXPECT_EQ(Vertices().front().colour & 0x00FFFFFFu, 0x00FF00u);

    label->SetEnabled(false);
    EXPECT_EQ(label->GetSaturation(), 0.0f);
    label->SetEnabled(true);
    EXPECT_EQ(label->GetSaturation(), 1.0f);
}

TEST_F(LabelTest, PictureSizeFollowsItsImageAndScale)
{
    auto* picture = new Picture();
    Top().children.Append(picture);
    EXPECT_FALSE(picture->mouseEnabled);
    picture->SetSizeXY(50, 50);
    EXPECT_EQ(picture->GetSize(), (FloatSize{0, 0})) << "without image: size 0 and setters ignored";

    int childSized = 0;
    // Counts what the parent hears. The two changes that follow, sizing to the image and then
    // setting the width, must each arrive, and more events are allowed.
    Top().ChildSizeChanged.SubscribeFunctor([&](Element*, EventArgs*) { ++childSized; });
    picture->GetImageSource()->SetSource(L"img32x16", true);
    EXPECT_EQ(picture->GetSize(), (FloatSize{32, 16}));
    picture->SetWidth(64);
    EXPECT_EQ(picture->GetWidth(), 64.0f);
    // The size is kept as a scale of the image: 64 / 32 = 2 across, while the height stays at 1.
    EXPECT_EQ(picture->GetImageScale().x, 2.0f);
    EXPECT_GE(childSized, 2) << "the parent hears of every size change";

    // Another image keeps the scales; the same image again does nothing, even asked to size.
    picture->SetSource(L"img8", false);
    // The 8 x 8 image takes over the scales 2 and 1, giving 16 x 8.
    EXPECT_EQ(picture->GetSize(), (FloatSize{16, 8}));
    picture->SetSource(L"img8", true);
    EXPECT_EQ(picture->GetSize(), (FloatSize{16, 8}));
    // Unlike setting the same source again, this puts both scales back to 1.
    picture->SizeToImage();
    EXPECT_EQ(picture->GetSize(), (FloatSize{8, 8}));
    picture->SetSource(L"no such image", true);
    EXPECT_EQ(picture->GetImage(), nullptr);
    // An unknown name drops the old image, so the picture falls back to the size it has without
    // one.
    EXPECT_EQ(picture->GetSize(), (FloatSize{0, 0}));

    // A copy shares the image and keeps the scale.
    picture->SetSource(L"img32x16", false);
    // On a 32 x 16 image this means scales 0.5 and 2, which the copy has to reproduce.
    picture->SetSizeXY(16, 32);
    std::unique_ptr<Element> copy(picture->Clone());
    EXPECT_EQ(copy->GetSize(), (FloatSize{16, 32}));
    EXPECT_EQ(dynamic_cast<Picture&>(*copy).GetImage(), picture->GetImage());
}

TEST_F(LabelTest, PictureDrawsAboutItsPivotRotatedAndTinted)
{
    Picture picture;
    picture.SetSource(L"img32x16", true);
    // The pivot is a point of the image, here its centre, and it lands on the origin given to
    // Draw.
    picture.SetPivotXY(16, 8);
    picture.SetRotation(std::numbers::pi_v<float> / 2);
    EXPECT_EQ(picture.GetPivot(), (FloatPoint{16, 8}));
    BeginDraws();
    picture.Draw(Context({100, 100}));
    const UITest::Box turned = Bounds();
    // A quarter turn about (100, 100) with the image point (16, 8) there: 16 wide and 32 high.
    EXPECT_NEAR(turned.left, 92, 1.0f);
    EXPECT_NEAR(turned.right, 108, 1.0f);
    EXPECT_NEAR(turned.top, 84, 1.0f);
    EXPECT_NEAR(turned.bottom, 116, 1.0f);
    const auto untinted = Vertices().front().colour;

    // Without clearing, Bounds would still take in the rotated picture.
    device.draws.clear();
    picture.SetRotation(-0.5f);
    picture.SetTintColour(0xFF0000FFu);
    picture.Draw(Context({100, 100}));
    const UITest::Box straight = Bounds();
    // Upright, the image runs from 100 - 16 = 84 on the left to 100 + 8 = 108 at the bottom.
    EXPECT_NEAR(straight.left, 84, 1.0f) << "negative angles draw unrotated";
    EXPECT_NEAR(straight.bottom, 108, 1.0f);
    EXPECT_NE(Vertices().front().colour, untinted);
    EXPECT_EQ(Batch().GetTint(), 0xFFFFFFFFu) << "the tint is popped again";
    EndDraws();
}

TEST_F(LabelTest, TheFactoryMakesLabelsAndPictures)
{
    std::unique_ptr<Element> label(ControlFactory::Create(L"Label"));
    std::unique_ptr<Element> picture(ControlFactory::Create(L"Picture"));
    EXPECT_NE(dynamic_cast<Label*>(label.get()), nullptr);
    EXPECT_NE(dynamic_cast<Picture*>(picture.get()), nullptr);
    // Names are case-sensitive, and an unknown name gives null instead of an error.
    EXPECT_EQ(ControlFactory::Create(L"label"), nullptr);
}

// Drawn through the UI root frame after frame, a label lays its text out once and submits the
// glyphs it kept; what it draws is what drawing the text afresh draws. A new text, a move or a
// font whose atlases were made again lay it out again; a colour or opacity change does not.
TEST_F(LabelTest, KeepsItsGlyphsUntilTheTextFontOrPlaceChanges)
{
    Label* label = AddLabel();
    label->SetPosition(100, 50);
    label->SetText(L"Keep me");
    label->SetForegroundColour(0xFF00FF00u);
    // Earlier draws are cleared first, so the result holds the vertices of this one frame only.
    auto frame = [&] {
        device.draws.clear();
        EXPECT_EQ(device.BeginScene(), Platform::kOk);
        ui->Render();
        EXPECT_EQ(device.EndScene(), Platform::kOk);
        return Vertices();
    };
    // Compares floats exactly, with no tolerance: kept glyphs have to come out identical to those
    // drawn first.
    auto same = [](const std::vector<SpriteVertex>& a, const std::vector<SpriteVertex>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const SpriteVertex& x, const SpriteVertex& y) {
                   return x.x == y.x && x.y == y.y && x.u == y.u && x.v == y.v && x.colour == y.colour && x.saturation == y.saturation;
               });
    };
    const std::vector<SpriteVertex> first = frame();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(label->GetGlyphCache().Layouts(), 1u);
    EXPECT_TRUE(same(frame(), first));
    EXPECT_TRUE(same(frame(), first));
    EXPECT_EQ(label->GetGlyphCache().Layouts(), 1u) << "unchanged frames reuse the glyphs";

    // The same text drawn afresh, without anything kept.
    BeginDraws();
    // The label has no padding, so its text rectangle is the whole label.
    DrawText({0, 0, label->GetWidth(), label->GetHeight()}, Context({100, 50}), font, L"Keep me", -1, label->GetFormatFlags(), 0xFF00FF00u, 0, 0);
    EndDraws();
    EXPECT_TRUE(same(Vertices(), first));

    label->SetForegroundColour(0xFFFF0000u);
    label->SetOpacity(0.5f);
    const std::vector<SpriteVertex> red = frame();
    EXPECT_EQ(label->GetGlyphCache().Layouts(), 1u);
    ASSERT_EQ(red.size(), first.size());
    EXPECT_EQ(red.front().colour & 0x00FFFFFFu, 0xFF0000u) << "colour and opacity applied at each draw";
    EXPECT_LT(red.front().colour >> 24, 0xFFu);
    label->SetOpacity(1.0f);

    label->SetText(L"Keep me!");
    // The layout is made while drawing, so a frame has to run before the counter can show the new
    // text; its vertices are not needed.
    frame();
    EXPECT_EQ(label->GetGlyphCache().Layouts(), 2u);
    label->SetPosition(130, 50);
    const std::vector<SpriteVertex> moved = frame();
    EXPECT_EQ(label->GetGlyphCache().Layouts(), 3u);
    ASSERT_FALSE(moved.empty());
    // Both texts start with the same letter, so the first vertex shows just the move from 100 to
    // 130.
    EXPECT_EQ(moved.front().x, red.front().x + 30.0f);

    Platform::TextFont* d3dFont = GetD3DXFont(font);
    // Losing and resetting the font remakes its atlas textures. Kept glyphs would refer to the old
    // ones although text and place are unchanged.
    d3dFont->OnLostDevice();
    ASSERT_EQ(d3dFont->OnResetDevice(), Platform::kOk);
    const std::vector<SpriteVertex> reset = frame();
    EXPECT_EQ(label->GetGlyphCache().Layouts(), 4u) << "the font's atlases were made again";
    ASSERT_EQ(reset.size(), moved.size());
    EXPECT_EQ(device.draws.back().texture, d3dFont->AtlasPage(0).get());
}
