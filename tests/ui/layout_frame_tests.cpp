// Layout and flow frames: child positions from padding and margins, wrapping rows, hidden
// children, anchored children, suspension; the in-game panel's chrome.
#include "control_fixture.h"
#include "ui/controls/ingame/in_game_panel.h"
#include "ui/controls/layout/layout_frame.h"

using namespace UI;
using namespace UI::Controls;
using namespace UI::Controls::Layout;
using Standard::Frame;

namespace
{
    class LayoutFrameTest : public UITest::ControlTest
    {
    protected:
        // Size and margin are set before the child is appended, because appending is what makes
        // the parent arrange; the child then takes part with its final values.
        Frame* AddChild(Element& parent, float w, float h, FloatRect margin = {})
        {
            auto* child = new Frame();
            child->SetSizeXY(w, h);
            child->SetMargin(margin);
            parent.children.Append(child);
            return child;
        }
        // The frame joins Top() before it gets its size, so a frame that counts its arrangements
        // must reset the count before measuring anything.
        template <typename T>
        T* AddFrame(float w, float h)
        {
            auto* frame = new T();
            Top().children.Append(frame);
            frame->SetSizeXY(w, h);
            return frame;
        }
        // Positions come in the order of the children collection, hidden children included.
        static std::vector<FloatPoint> Positions(const Element& frame)
        {
            std::vector<FloatPoint> out;
            for (const Element* child : frame.children.Items())
                out.push_back(child->GetPosition());
            return out;
        }
    };
}

TEST_F(LayoutFrameTest, StackWithPaddingMarginsAndHiddenChildren)
{
    auto* stack = AddFrame<LayoutFrame>(200, 300);
    stack->SetPadding({7, 5, 0, 0});
    AddChild(*stack, 50, 10);
    // Appended while visible, so it is first placed at (7, 15) and keeps that place once hidden.
    Frame* hidden = AddChild(*stack, 50, 99);
    hidden->SetVisible(false);
    AddChild(*stack, 50, 20);
    AddChild(*stack, 50, 30);
    // The third child moves up to 5 + 10 = 15, the place of the hidden one, and the fourth follows
    // at 15 + 20 = 35.
    EXPECT_EQ(Positions(*stack), (std::vector<FloatPoint>{{7, 5}, {7, 15}, {7, 15}, {7, 35}}))
        << "the hidden child takes no space (and stays where it was)";

    hidden->SetVisible(true);
    // With 99 more above them the last two go to 15 + 99 = 114 and 114 + 20 = 134.
    EXPECT_EQ(Positions(*stack), (std::vector<FloatPoint>{{7, 5}, {7, 15}, {7, 114}, {7, 134}})) << "showing it re-arranges";
    hidden->SetHeight(9);
    // 15 + 9 + 20 = 44.
    EXPECT_EQ(stack->children[3]->GetPosition().y, 44.0f) << "a child's new size re-arranges";

    // Margins: placed at (left, top), the next one moved down by height + top + bottom.
    auto* margins = AddFrame<LayoutFrame>(200, 300);
    AddChild(*margins, 40, 10, {2, 3, 4, 5});
    AddChild(*margins, 40, 10);
    // The margin is left 2, top 3, right 4, bottom 5, so the next child starts at 10 + 3 + 5 = 18,
    // and its own x is not affected.
    EXPECT_EQ(Positions(*margins), (std::vector<FloatPoint>{{2, 3}, {0, 18}}));

    // An anchored child keeps its x.
    Frame* anchored = AddChild(*margins, 40, 10);
    anchored->SetHorizontalAnchor(kAnchorInsideRight, 0);
    margins->RequestLayout();
    // The anchor gives x = 200 - 40 = 160. The stack still decides y: 18 + 10 = 28.
    EXPECT_EQ(anchored->GetPosition(), (FloatPoint{160, 28}));
}

TEST_F(LayoutFrameTest, FlowWrapsAfterTheOverflowingChild)
{
    auto* flow = AddFrame<FlowFrame>(100, 300);
    AddChild(*flow, 40, 10);
    AddChild(*flow, 40, 15);
    AddChild(*flow, 40, 25);
    AddChild(*flow, 40, 10);
    AddChild(*flow, 40, 10);
    // The first two end at 40 and 80, within the width of 100. The third ends at 120, and only
    // then does a new row begin, so a child is never moved down for being too wide itself.
    EXPECT_EQ(Positions(*flow), (std::vector<FloatPoint>{{0, 0}, {40, 0}, {80, 0}, {0, 25}, {40, 25}}))
        << "the third overflows yet stays; the row advance is its height";

    // Padding and margins.
    flow->SetPadding({5, 6, 5, 0});
    flow->children[0]->GetLayoutProperties()->SetMargin({1, 2, 3, 4});
    flow->RequestLayout();
    // The first child sits at (5 + 1, 6 + 2), and the second at 5 + 1 + 40 + 3 = 49, the right
    // margin included. The third ends at 129, so the next row starts at the left padding 5 and at
    // y = 6 + 25 = 31.
    EXPECT_EQ(Positions(*flow), (std::vector<FloatPoint>{{6, 8}, {49, 6}, {89, 6}, {5, 31}, {45, 31}}));

    // Auto-size width never wraps.
    auto* row = AddFrame<FlowFrame>(100, 300);
    row->SetAutoSize(true, false);
    for (int i = 0; i < 4; ++i)
        AddChild(*row, 40, 10);
    EXPECT_EQ(Positions(*row), (std::vector<FloatPoint>{{0, 0}, {40, 0}, {80, 0}, {120, 0}}));
    // Positions are right as soon as children are added, but the frame's own width follows only in
    // an update: 4 * 40 = 160.
    RunFrame(16);
    EXPECT_EQ(row->GetWidth(), 160.0f) << "sized to its children by the next update";
}

namespace
{
    // Counts the arrangements and otherwise leaves the work to the base class, so positions stay
    // as in a plain stack.
    class CountingStack : public LayoutFrame
    {
    public:
        bool ArrangeChildren() override
        {
            ++arrangements;
            return LayoutFrame::ArrangeChildren();
        }
        int arrangements = 0;
    };
}

TEST_F(LayoutFrameTest, SuspendedFramesArrangeOnceAtTheFinalResume)
{
    auto* stack = AddFrame<CountingStack>(100, 500);
    // Appending and sizing the frame may have arranged it already, so counting starts here.
    stack->arrangements = 0;
    // Suspended twice on purpose: the first resume must leave the frame suspended with its request
    // pending.
    stack->SuspendLayout();
    stack->SuspendLayout();
    for (int i = 0; i < 10; ++i)
        AddChild(*stack, 10, 10);
    stack->ResumeLayout();
    EXPECT_EQ(stack->arrangements, 0) << "counts nest";
    EXPECT_TRUE(stack->IsLayoutPending());
    stack->ResumeLayout();
    EXPECT_EQ(stack->arrangements, 1);
    // The single arrangement covers all ten children: the last lies below nine of height 10.
    EXPECT_EQ(stack->children[9]->GetPosition().y, 90.0f);
    // The suspend count must not drop below zero, or the request after it would be held back.
    // Together the two calls add just one arrangement.
    stack->ResumeLayout();
    stack->RequestLayout();
    EXPECT_EQ(stack->arrangements, 2) << "an extra resume does not suspend for ever";
}

// Clearing re-arranges once, not once for every child still left (which made it quadratic); a
// single removal still closes the gap at once.
TEST_F(LayoutFrameTest, ClearingArrangesOnceAndARemovalClosesTheGap)
{
    auto* stack = AddFrame<CountingStack>(100, 500);
    // Suspended while filling, since otherwise each of the 3000 children would trigger an
    // arrangement of all those before it.
    stack->SuspendLayout();
    for (int i = 0; i < 3000; ++i)
        AddChild(*stack, 10, 10);
    stack->ResumeLayout();
    stack->children.RemoveAt(0);
    EXPECT_EQ(stack->children[0]->GetPosition().y, 0.0f) << "the next child moves up";
    // 2999 children are left, so the last has index 2998 and lies at 2998 * 10 = 29980.
    EXPECT_EQ(stack->children[2998]->GetPosition().y, 29980.0f);
    // The removal above arranged the stack too, so the count is reset to see the clearing alone.
    stack->arrangements = 0;
    stack->children.Clear();
    EXPECT_TRUE(stack->children.Empty());
    EXPECT_LE(stack->arrangements, 1);
    // The clearing mark has to be gone by now; the two children added next show that arranging
    // works again.
    EXPECT_FALSE(stack->children.IsClearing());
    AddChild(*stack, 10, 10);
    AddChild(*stack, 10, 10);
    EXPECT_EQ(Positions(*stack), (std::vector<FloatPoint>{{0, 0}, {0, 10}})) << "arranging goes on after a clear";
}

namespace
{
    class PanelTest : public UITest::ControlTest
    {
    protected:
        // The panel takes its images, style values and reference size from these shared places
        // when it is constructed, so all of them must be in place before AddPanel is called.
        void SetUp() override
        {
            ControlTest::SetUp();
            UI::Renderer2D::Get().referenceWidth = 1600;
            UI::Renderer2D::Get().referenceHeight = 1200;
            auto& library = ImageLibrary::Get();
            // Edges: top 20 high, bottom 20 high, left and right 4 wide.
            for (const wchar_t* name : {L"Top", L"Bottom"})
                library.AddDefinition(std::wstring(L"Art/2DArt/UIImages/Borders/Border2") + name, {L"Art/mid.dds", 0, 0, 10, 20});
            for (const wchar_t* name : {L"Left", L"Right", L"TopLeft", L"TopRight", L"BottomLeft", L"BottomRight"})
                library.AddDefinition(std::wstring(L"Art/2DArt/UIImages/Borders/Border2") + name, {L"Art/cap.dds", 0, 0, 4, 20});
            // Definitions added in code give width and height, so this image is 32 x 16. The
            // definition files instead give inclusive corners, where 0 0 31 15 would mean the same
            // region.
            library.AddDefinition(L"Art/2DArt/UIImages/PanelTitleBar", {L"Art/a.dds", 0, 0, 32, 16});
            library.AddDefinition(L"Art/2DArt/UIImages/PanelTitleBarOverhang", {L"Art/b.dds", 0, 0, 8, 8});
            library.AddDefinition(L"Art/2DArt/UIImages/PanelBottom", {L"Art/cap.dds", 0, 0, 4, 20});
            library.AddDefinition(L"Art/2DArt/UIImages/PanelFiller", {L"Art/b.dds", 0, 0, 8, 8});
            library.AddDefinition(L"Art/2DArt/UIImages/Buttons/CloseButtonNormal", {L"Art/a.dds", 0, 0, 32, 16});
            library.AddDefinition(L"Upper", {L"Art/mid.dds", 0, 0, 10, 20});
            AddStyleString(L"$buttonFontName", L"DejaVu Sans");
            AddStyleNumber(L"$globalFontSizeLarge", 20.5f);
            AddStyleNumber(L"$panelCloseButtonOffsetX", 6);
            AddStyleNumber(L"$panelCloseButtonOffsetY", 3);
            AddStyleNumber(L"$panelTitleLabelHeight", 30);
            AddStyleNumber(L"$panelTitleLabelOffsetY", 9);
        }
        // Leaves most tests to name only kind and title; plain drops the chrome, and upper names
        // the image drawn below the top border. The panel is handed to Top() and not deleted by
        // the tests.
        InGame::InGamePanel* AddPanel(std::int32_t kind, const std::wstring& title, bool plain = false, const std::wstring& upper = L"")
        {
            auto* panel = new InGame::InGamePanel(kind, title, L"", plain, true, upper, L"");
            Top().children.Append(panel);
            return panel;
        }
    };
}

TEST_F(PanelTest, ChromeNumbersAnchoringAndTheCloseButton)
{
    InGame::InGamePanel* right = AddPanel(InGame::InGamePanel::kRightSide, L"Inventory");
    EXPECT_FALSE(right->IsVisible()) << "panels start hidden";
    // A side panel has its own width of 986 and takes its height from the reference resolution set
    // in SetUp.
    EXPECT_EQ(right->GetSize(), (FloatSize{986, 1200}));
    EXPECT_EQ(right->anchorMode, kAnchorInsideRight);
    EXPECT_EQ(right->GetScaleMode(), kScaleY);
    EXPECT_TRUE(right->tabScope);
    // The close button in the top corner: (986 - 6 - 32, 3).
    Standard::ImageButton* closeButton = right->GetCloseButton();
    ASSERT_NE(closeButton, nullptr);
    EXPECT_EQ(closeButton->GetSize(), (FloatSize{32, 16}));
    EXPECT_EQ(closeButton->GetPosition(), (FloatPoint{948, 3}));
    // The content frame inside the border, the title bar and the overhang (no upper image), above
    // the bottom border and image.
    const Frame* content = right->GetContentFrame();
    ASSERT_NE(content, nullptr);
    // The left border is 4 wide. Above the content lie the top border 20, the title bar 16 and the
    // overhang 8, together 44.
    EXPECT_EQ(content->GetPosition(), (FloatPoint{4, 20 + 16 + 8}));
    // 986 - 4 - 4 = 978 across, and 1200 - 44 - 20 - 20 = 1116 down.
    EXPECT_EQ(content->GetSize(), (FloatSize{986 - 8, 1200 - 44 - 20 - 20}));
    // The title label: shown, across the panel, at the offset, black, centred.
    const auto* title = right->GetTitleLabel();
    EXPECT_TRUE(title->IsVisible());
    EXPECT_EQ(title->GetSize(), (FloatSize{986, 30}));
    EXPECT_EQ(title->GetPosition().y, 9.0f);
    EXPECT_EQ(title->GetForegroundColour(), 0xFF000000u);
    EXPECT_EQ(title->GetTextAlign(), 4);
    EXPECT_EQ(title->GetFont().GetSize(), 17) << "trunc(trunc(20.5) * 0.88)";

    // Clicking the close button raises the close event once, with the panel.
    std::vector<Element*> closed;
    right->CloseEvent.SubscribeFunctor([&](Element* sender) { closed.push_back(sender); });
    // The panel starts hidden, so it must be shown before a click can reach its button.
    right->SetVisible(true);
    // Taken from the screen rectangle and not from the position, as the panel may be scaled; two
    // pixels inward keeps the click off the edge.
    const FloatRect r = closeButton->GetScreenRect();
    Click(int(r.left) + 2, int(r.top) + 2);
    // The sender is the panel, not the button that was clicked.
    EXPECT_EQ(closed, (std::vector<Element*>{right}));

    InGame::InGamePanel* left = AddPanel(InGame::InGamePanel::kLeftSide, L"Character");
    EXPECT_EQ(left->anchorMode, kAnchorInsideLeft);
    InGame::InGamePanel* full = AddPanel(InGame::InGamePanel::kFullScreen, L"Map");
    EXPECT_EQ(full->GetSize(), (FloatSize{1600, 1200}));
    EXPECT_EQ(full->GetScaleMode(), kScaleBoth);
    EXPECT_EQ(full->GetCloseButton()->GetPosition(), (FloatPoint{0, 0})) << "not moved on a full-screen panel";
}

TEST_F(PanelTest, TitleShrinksToFitWithItsMinimum)
{
    const std::wstring title = L"Bag Of Many Pockets And Pouches";
    const std::wstring longTitle = L"A Title Far Too Long For The Panel Title Bar Even In The Smallest Allowed Font";
    InGame::InGamePanel* shrunk = AddPanel(InGame::InGamePanel::kRightSide, title);
    const FontDescriptor& font = shrunk->GetTitleLabel()->GetFont();
    // 17 is the size a short title keeps, as the Inventory panel shows, so anything below it means
    // that the title was shrunk.
    EXPECT_LT(font.GetSize(), 17);
    EXPECT_GE(font.GetSize(), 10);
    // With flags 0 the width argument of 0 sets no wrap limit, unlike the 0x10 flag in the label
    // tests, so this is the full width of the line. 242 is the room the title must fit.
    EXPECT_LE(font.MeasureText(0, title, 0).width, 242.0f);
    // A font one size larger is built to show that shrinking stopped at the first size that fits
    // and went no further.
    EXPECT_GT(FontDescriptor(L"DejaVu Sans", false, false, 1.0f, true, std::uint16_t(font.GetSize() + 1)).MeasureText(0, title, 0).width,
              242.0f)
        << "the largest size that fits";
    InGame::InGamePanel* floor = AddPanel(InGame::InGamePanel::kRightSide, longTitle);
    // The minimum wins over the fit: the title may be too wide at size 10, and its text is kept
    // whole.
    EXPECT_EQ(floor->GetTitleLabel()->GetFont().GetSize(), 10) << "never below 10";
    EXPECT_EQ(floor->GetTitleLabel()->GetText(), longTitle);
}

TEST_F(PanelTest, PlainAndUntitledPanels)
{
    // The title is given but must not show: a plain panel has a title label, yet it stays hidden,
    // and there is no border, background or content frame.
    InGame::InGamePanel* plain = AddPanel(InGame::InGamePanel::kLeftSide, L"Plain", true);
    EXPECT_FALSE(plain->HasBorder());
    EXPECT_EQ(plain->GetBackground(), nullptr);
    EXPECT_EQ(plain->GetContentFrame(), nullptr);
    EXPECT_FALSE(plain->GetTitleLabel()->IsVisible());

    // An empty title removes the title bar and its overhang, so the 20 high upper image takes
    // their place above the content.
    InGame::InGamePanel* untitled = AddPanel(InGame::InGamePanel::kLeftSide, L"", false, L"Upper");
    EXPECT_FALSE(untitled->GetTitleLabel()->IsVisible());
    ASSERT_NE(untitled->GetContentFrame(), nullptr);
    EXPECT_EQ(untitled->GetContentFrame()->GetPosition().y, 20 + 20) << "right below the top border and the upper image";
    EXPECT_EQ(untitled->GetBackgroundDisplayType(), kBackgroundTile);

    // The chrome is drawn: filler tiles, upper and bottom images; no title bar.
    untitled->SetVisible(true);
    BeginDraws();
    // Background and overlay are drawn by separate calls, so the vertices of each can be counted
    // on their own.
    untitled->DrawBackground(Context());
    const std::size_t background = Vertices().size();
    // The background count is saved before this, because clearing the draws also empties what
    // Vertices returns.
    device.draws.clear();
    untitled->DrawOverlay(Context());
    EXPECT_TRUE(Vertices().empty()) << "no overhang without a title bar";
    EndDraws();
    EXPECT_GT(background, 0u);
}
