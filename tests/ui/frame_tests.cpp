/*
 * Checks how frames size themselves, report their client rectangle, pass on colours and draw, and
 * how controls are created by name. The fixture gives the shared renderer equal reference and
 * back-buffer sizes and hangs elements in a UIRoot. Size limits act at once, whereas auto-size and
 * auto-span settle when Update runs, so the layout tests call it between a change and the check.
 * The drawing test has a renderer and device of its own and reads back the recorded fills.
 */
#include "recording_device.h"
#include "ui/controls/control_factory.h"
#include "ui/controls/standard/frame.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

using namespace UI;
using namespace UI::Controls;
using Standard::Frame;

namespace
{
    class FrameTest : public ::testing::Test
    {
    protected:
        // The renderer is shared by the process, so each test of this fixture sets these values
        // anew; ComputeScale comes last because it works from them.
        void SetUp() override
        {
            Renderer2D& r = Renderer2D::Get();
            r.referenceWidth = r.backBufferWidth = 1024;
            r.referenceHeight = r.backBufferHeight = 768;
            r.uiScaleFactor = 1.0f;
            r.ComputeScale();
        }
        template <typename T = Frame>
        T* Add(Element& parent, float w, float h)
        {
            auto* element = new T();
            element->SetSizeXY(w, h);
            parent.children.Append(element);
            return element;
        }
        UIRoot root;
        // Refers to a control inside root, so root must be declared first: members are initialised
        // in the order of their declaration.
        Element& top = root.GetRootControl();
    };

    // The update walk of a frame: every element of the tree, parents first.
    void UpdateWalk(Element& element)
    {
        // A child that spans its parent takes its size from it, so the parent must have settled
        // before the walk goes down.
        element.Update(0.0f, 0.0f);
        for (Element* child : element.children.Items())
            UpdateWalk(*child);
    }

    struct Counts
    {
        int sizeChanged = 0;
        int childSizeChanged = 0;
    };
    // The handlers hold the address of counts, so it must stay alive while either control can
    // change size. Assigning a fresh Counts to the same object resets the numbers without
    // subscribing again.
    void Watch(Element& child, Element& parent, Counts& counts)
    {
        child.SizeChanged.SubscribeFunctor([c = &counts](Element*) { ++c->sizeChanged; });
        parent.ChildSizeChanged.SubscribeFunctor([c = &counts](Element*, EventArgs*) { ++c->childSizeChanged; });
    }
}

TEST_F(FrameTest, SizeLimitsAndTheirNotifications)
{
    Frame* parent = Add(top, 500, 500);
    struct Case
    {
        float requested, stored;
    };
    // Only one limit acts on a request: 10 lies below the minimum 50 and becomes 50, even though
    // that exceeds the maximum; 50 and 100 are not below the minimum, so they are cut to 40.
    for (const Case c : {Case{10, 50}, Case{50, 40}, Case{100, 40}})
    {
        Frame control;  // minimum above maximum: raised first, then lowered
        control.SetMinWidth(50);
        control.SetMaxWidth(40);
        control.SetWidth(c.requested);
        EXPECT_EQ(control.GetWidth(), c.stored) << "requested " << c.requested;
    }

    Frame* other = Add(*parent, 50, 30);
    other->SetMinWidth(50);
    Counts counts;
    Watch(*other, *parent, counts);
    other->SetWidth(50);
    EXPECT_EQ(counts.sizeChanged, 0) << "the current width: nothing";
    // Whether anything changes is judged by the requested width, before the limits: 10 differs
    // from 50, so it goes through, is raised to 50 and still notifies.
    other->SetWidth(10);
    EXPECT_EQ(other->GetWidth(), 50.0f);
    EXPECT_EQ(counts.sizeChanged, 1) << "notified although clamped back to the same width";
    EXPECT_EQ(counts.childSizeChanged, 1);

    other->SetMinWidth(-5);
    EXPECT_EQ(other->GetMinWidth(), 0.0f);
    other->SetMaxHeight(20);
    EXPECT_EQ(other->GetHeight(), 20.0f);
    other->SetMaxHeight(1000);
    other->SetSizeXY(50, 50);
    counts = {};
    other->SetMinSizeXY(100, 10);
    EXPECT_EQ(other->GetSize(), (FloatSize{100, 50}));
    EXPECT_EQ(counts.sizeChanged, 1) << "one notification for both axes";
    EXPECT_EQ(counts.childSizeChanged, 1);
}

TEST_F(FrameTest, AutoSizeFitsTheVisibleChildrenAtTheNextUpdate)
{
    Frame* frame = Add(top, 10, 10);
    frame->SetPadding({5, 5, 10, 20});
    frame->SetAutoSize(true, true);
    Frame* child = Add(*frame, 100, 30);
    child->SetPosition(5, 5);
    Frame* hidden = Add(*frame, 500, 500);
    hidden->SetVisible(false);
    EXPECT_EQ(frame->GetSize(), (FloatSize{10, 10})) << "layout is lazy";
    frame->Update(0, 0);
    // The child reaches from 5 to 105 across and from 5 to 35 down; the right padding of 10 and
    // the bottom padding of 20 make that 115 by 55.
    EXPECT_EQ(frame->GetSize(), (FloatSize{115, 55}));
    EXPECT_FALSE(frame->GetAutoSizePending().first);

    Frame* anchored = Add(*frame, 120, 10);
    anchored->SetHorizontalAnchor(kAnchorInsideRight, 0);
    frame->Update(0, 0);
    EXPECT_EQ(frame->GetWidth(), 5.0f + 120.0f + 10.0f) << "a right-anchored child counts as left padding + its width";

    // A child that spans the frame does not size it on that axis.
    Frame* spanning = Add(*frame, 900, 5);
    // Counting this child would make the two widths depend on each other, the frame's on the
    // child's and the child's on the frame's.
    spanning->SetAutoSpan(true, false);
    frame->Update(0, 0);
    EXPECT_EQ(frame->GetWidth(), 135.0f);
    EXPECT_EQ(spanning->GetWidth(), 135.0f - 5.0f - 10.0f) << "and spans it inside its padding";
}

TEST_F(FrameTest, AutoSpanFillsTheParentInsideItsPadding)
{
    Frame* parent = Add(top, 400, 300);
    parent->SetPadding({10, 10, 10, 10});
    Frame* frame = Add(*parent, 1, 1);
    frame->SetMargin({2, 3, 4, 5});
    frame->SetAutoSpan(true, true);
    UpdateWalk(top);
    // Padding and margin add up on each side: the left edge is 10 + 2 = 12 and the width 400 - 20
    // - 2 - 4 = 374; downwards it is 10 + 3 = 13 and 300 - 20 - 3 - 5 = 272.
    EXPECT_EQ(frame->GetPosition(), (FloatPoint{12, 13}));
    EXPECT_EQ(frame->GetSize(), (FloatSize{374, 272}));

    parent->SetSizeXY(500, 300);
    EXPECT_EQ(frame->GetWidth(), 374.0f) << "not at once";
    UpdateWalk(top);
    EXPECT_EQ(frame->GetWidth(), 474.0f) << "at the next update";
}

TEST_F(FrameTest, ClientRectAndAppearance)
{
    Frame* frame = Add(top, 100, 50);
    frame->SetPixelBorderColour(0xFF00FF00);
    EXPECT_EQ(frame->GetClientRect(true, false), (FloatRect{1, 1, 99, 49}));
    EXPECT_EQ(frame->GetClientRect(false, false), (FloatRect{0, 0, 100, 50}));
    frame->SetPosition(20, 30);
    EXPECT_EQ(frame->GetClientRect(false, true), (FloatRect{20, 30, 120, 80}));

    BorderDefinition border;
    border.colour = 0xFF123456;
    frame->SetBorder(border);
    frame->SetBorderOffset(3);
    // The offset moves the edges outwards from the 100 by 50 frame, and the one-pixel inset no
    // longer counts; with it the left edge would be at -2.
    EXPECT_EQ(frame->GetClientRect(true, false), (FloatRect{-3, -3, 103, 53})) << "a border of empty pieces: the offset alone";
    BorderDefinition* held = frame->GetBorderImages();
    BorderDefinition other;
    other.colour = 0xFF654321;
    // The new values go into the existing record, so a pointer taken from GetBorderImages earlier
    // stays usable and sees them.
    frame->SetBorderImages(other);
    EXPECT_EQ(frame->GetBorderImages(), held) << "the held record keeps its identity";
    EXPECT_EQ(held->colour, 0xFF654321u);

    std::unique_ptr<Element> copy(frame->Clone());
    auto* copied = dynamic_cast<Frame*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_TRUE(copied->HasBorder());
    EXPECT_NE(copied->GetBorderImages(), held) << "a border of its own";
    EXPECT_EQ(copied->GetBorderImages()->colour, 0xFF654321u);
    EXPECT_FALSE(copied->mouseEnabled);

    // The foreground colour: children only when propagating, attached pop-ups always.
    Frame* child = Add(*frame, 5, 5);
    auto* popup = new Frame();
    frame->SetAttachedControl(0, popup);
    frame->SetForegroundColour(0xFFAA0000);
    EXPECT_EQ(child->GetForegroundColour(), 0xFFAA0000u);
    EXPECT_EQ(popup->GetForegroundColour(), 0xFFAA0000u);
    frame->propagateProperties = false;
    frame->SetForegroundColour(0xFF00BB00);
    EXPECT_EQ(child->GetForegroundColour(), 0xFFAA0000u);
    EXPECT_EQ(popup->GetForegroundColour(), 0xFF00BB00u);
    // The point lies inside the frame, which covers 20 to 120 across and 30 to 80 down, so the
    // null result does not come from missing it.
    EXPECT_EQ(top.FindControlAt({30, 40}), nullptr) << "a frame is not hit itself";
}

TEST_F(FrameTest, DrawingTheBackgroundAndThePixelBorder)
{
    UITest::RecordingDevice device;
    Renderer2D renderer;
    renderer.uiSettingsLoaded = true;
    renderer.referenceWidth = 800;
    renderer.referenceHeight = 600;
    ASSERT_EQ(renderer.OnCreateDevice(device), Platform::kOk);
    ASSERT_EQ(renderer.OnResetDevice(device, device.GetBackBufferDescription()), Platform::kOk);
    ASSERT_EQ(device.BeginScene(), Platform::kOk);
    ASSERT_EQ(renderer.batch.Begin(), Platform::kOk);
    Frame frame;
    frame.SetSizeXY(100, 50);
    const DrawContext context{{10, 10}, {1, 1}, &renderer.batch};
    frame.DrawBackground(context);
    frame.Draw(context);
    renderer.batch.Flush();
    EXPECT_TRUE(device.draws.empty()) << "no colour, no image, no border: nothing";
    frame.SetBackgroundColour(0xFF202020);
    frame.SetPixelBorderColour(0xFFFFFFFF);
    frame.DrawBackground(context);
    frame.Draw(context);
    // Fills wait in the batch, so the recorded draws can be judged only after a flush.
    renderer.batch.Flush();
    ASSERT_EQ(device.draws.size(), 1u) << "fills share one draw";
    ASSERT_EQ(device.draws[0].fills.size(), 5u) << "the fill, then four one-pixel edges";
    EXPECT_EQ(device.draws[0].fills[0].colours[0], 0xFF020202u) << "0x20 in linear light";
    renderer.batch.End();
    renderer.OnLostDevice();
    renderer.OnDestroyDevice();
}

TEST(ControlFactory, CreatesRegisteredTypesByExactName)
{
    std::unique_ptr<Element> frame(ControlFactory::Create(L"Frame"));
    ASSERT_NE(dynamic_cast<Frame*>(frame.get()), nullptr);
    EXPECT_EQ(frame->GetParent(), nullptr);
    EXPECT_EQ(frame->GetUIRoot(), nullptr);
    EXPECT_EQ(frame->GetName(), L"");
    EXPECT_EQ(ControlFactory::Create(L"frame"), nullptr) << "case-sensitive";
    EXPECT_FALSE(ControlFactory::Exists(L""));
    EXPECT_EQ(ControlFactory::Create(L""), nullptr);
    EXPECT_FALSE(ControlFactory::Exists(L"Slider")) << "not creatable by name";
    EXPECT_FALSE(ControlFactory::Exists(L" Frame"));
    // The map is shared by the process, so its size is compared with an earlier reading instead of
    // a fixed number.
    const std::size_t before = ControlFactory::GetMap().size();
    ControlFactory::Register<Frame>(L"Frame");
    EXPECT_EQ(ControlFactory::GetMap().size(), before) << "registering again changes nothing";
    EXPECT_TRUE(ControlFactory::Exists(L"Frame"));
}
