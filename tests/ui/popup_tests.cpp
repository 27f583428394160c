/*
 * Checks where pop-ups land on an 800 x 600 screen and when they show. Two kinds are covered:
 * controls attached to numbered slots, which appear while the owner is hovered, and a single
 * tooltip shown at a point, by mouse button or by key. The UIRoot records the current owner of
 * each kind and supplies the cursor position that placement uses. Leaving, hiding or removing the
 * owner clears that record.
 */
#include "ui/controls/standard/frame.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

using namespace UI;
using namespace UI::Controls;
using Standard::Frame;

namespace
{
    // An 800 x 600 screen at scale 1, a 32 x 32 cursor at (200, 300).
    class PopupTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The renderer is a shared instance, so its sizes are set for each test. ComputeScale
            // has to follow them; with equal reference and back buffer sizes, the expected
            // positions are in plain pixels.
            Renderer2D& r = Renderer2D::Get();
            r.referenceWidth = r.backBufferWidth = 800;
            r.referenceHeight = r.backBufferHeight = 600;
            r.uiScaleFactor = 1.0f;
            r.ComputeScale();
            root.mouseX = 200;
            root.mouseY = 300;
        }
        Frame* Owner(float x, float y, float w = 50, float h = 20)
        {
            auto* owner = new Frame();
            owner->SetSizeXY(w, h);
            owner->SetPosition(x, y);
            root.GetRootControl().children.Append(owner);
            return owner;
        }
        // Returns a frame that belongs to nothing yet; the caller passes it to an owner's slot or
        // tooltip.
        static Frame* Popup(float w, float h)
        {
            auto* popup = new Frame();
            popup->SetSizeXY(w, h);
            return popup;
        }
        UIRoot root;
    };

    // Records what an attached pop-up is told.
    class Watcher : public Frame
    {
    public:
        // Keeps the notifications in order, repeats included, so a test can check how often a
        // pop-up was told.
        void OnAttachedShown(bool shown) override { told.push_back(shown); }
        std::vector<bool> told;
    };
}

TEST_F(PopupTest, SevenPlacementSlotsAndTheirEdges)
{
    struct Case
    {
        const char* name;
        FloatPoint owner;
        std::size_t slot;
        FloatPoint expected;
    };
    // The pop-up is 30 x 10 and the owner 50 x 20. Centred above gives x = 100 + (50 - 30) / 2 =
    // 110 and y = 100 - 10 = 90. With the owner at y = 5 that would be -5, so the pop-up moves to
    // the left at 100 - 30 = 70, or to the right at 10 + 50 = 60 when the left would be negative.
    // Overflow on the right is held at 800 - 30 + 1 = 771, which leaves one pixel outside.
    const Case cases[] = {
        {"beside the cursor", {100, 100}, 0, {232, 300}},
        {"centred above", {100, 100}, 1, {110, 90}},
        {"centred below", {100, 100}, 2, {110, 120}},
        {"left, centred vertically", {100, 100}, 3, {70, 105}},
        {"right, centred vertically", {100, 100}, 4, {150, 105}},
        {"top centre of the screen", {100, 100}, 5, {385, 0}},
        {"bottom centre of the screen", {100, 100}, 6, {385, 590}},
        {"above at the top edge goes left of the owner", {100, 5}, 1, {70, 0}},
        {"above at the top edge without room on the left goes right", {10, 5}, 1, {60, 0}},
        {"right edge: one pixel past it", {780, 300}, 4, {771, 305}},
        {"bottom edge: one pixel past it", {100, 595}, 2, {110, 591}},
        {"left edge: held at 0", {10, 300}, 3, {0, 305}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Frame* owner = Owner(c.owner.x, c.owner.y);
        Frame* popup = Popup(30, 10);
        owner->SetAttachedControl(c.slot, popup);
        EXPECT_EQ(popup->GetUIRoot(), &root);
        EXPECT_EQ(popup->GetParent(), nullptr) << "not a child";
        EXPECT_EQ(popup->GetPosition(), c.expected);
        // Takes the owner out so the next case starts with an empty root. Neither pointer is used
        // after this.
        root.GetRootControl().children.Remove(owner);
    }
}

TEST_F(PopupTest, ShownWhileHoveredAndReplacedByOwnership)
{
    Frame* owner = Owner(100, 100);
    auto* cursor = new Watcher();
    cursor->SetSizeXY(30, 10);
    Frame* above = Popup(30, 10);
    owner->SetAttachedControl(0, cursor);
    owner->SetAttachedControl(1, above);
    EXPECT_EQ(owner->attachedCount, 2u);
    EXPECT_FALSE(cursor->IsShown());

    MouseEventArgs args;
    owner->OnMouseEnter(args);
    EXPECT_EQ(root.attachedPopupOwner, owner);
    EXPECT_TRUE(cursor->IsShown());
    EXPECT_EQ(cursor->told, std::vector<bool>{true});

    // Moving within an owner that already shows its pop-ups moves only the cursor pop-up.
    above->SetScreenPosition({1, 1});
    root.mouseX = 250;
    owner->OnMouseMove(args);
    // The cursor pop-up sits 32 pixels right of the pointer: 250 + 32 = 282.
    EXPECT_EQ(cursor->GetPosition(), (FloatPoint{282, 300}));
    EXPECT_EQ(above->GetPosition(), (FloatPoint{1, 1}));
    // Resizing a pop-up places them all again.
    above->SetSizeXY(40, 10);
    // Centred again for the new width: 100 + (50 - 40) / 2 = 105.
    EXPECT_EQ(above->GetPosition(), (FloatPoint{105, 90}));

    owner->OnMouseLeave(args);
    EXPECT_EQ(root.attachedPopupOwner, nullptr);
    EXPECT_FALSE(cursor->IsShown());
    // The move and the resize together add just one more true between entering and leaving.
    EXPECT_EQ(cursor->told, (std::vector<bool>{true, true, false}));

    // Replacing: an owned pop-up is deleted, another one survives; the count stays.
    Frame kept;
    // This frame lives on the stack, so the owner must not delete it when it is replaced.
    kept.ownedByParent = false;
    kept.SetSizeXY(5, 5);
    owner->SetAttachedControl(1, &kept);
    EXPECT_EQ(owner->attachedCount, 2u);
    owner->SetAttachedControl(1, Popup(5, 5));
    EXPECT_EQ(kept.GetUIRoot(), nullptr) << "detached, alive";
    EXPECT_EQ(owner->attachedCount, 2u);
    // Empties one slot only: slot 0 goes, slot 1 keeps its pop-up, and the count falls from 2 to
    // 1.
    owner->RemoveAttachedControlByName(L"");
    EXPECT_EQ(owner->GetAttachedControl(0), nullptr) << "the first slot whose pop-up has the name";
    EXPECT_EQ(owner->attachedCount, 1u);
}

TEST_F(PopupTest, TooltipKeptOnScreenAndClearOfTheCursor)
{
    struct Case
    {
        const char* name;
        FloatPoint point;
        bool keepOnScreen;
        std::int32_t mouseX, mouseY;
        FloatPoint expected;
    };
    // The tip is 100 x 50. Here overflow is pulled one pixel inside, 800 - 100 - 1 = 699, unlike
    // the attached slots. A tip that would cover the pointer moves to mouseX + 32, so 220 gives
    // 252. From 700 that would end at 832, so it goes left to 700 - 100 - 1 = 599. The negative
    // case puts the mouse at 400, since a pointer at (0, 0) would lie under the tip and shift it.
    const Case cases[] = {
        {"past the right edge: one pixel inside", {750, 300}, true, 0, 0, {699, 300}},
        {"past the bottom edge: one pixel inside", {100, 580}, true, 0, 0, {100, 549}},
        {"negative: held at 0", {-5, -5}, true, 400, 400, {0, 0}},
        {"over the cursor: to its right", {200, 200}, true, 220, 220, {252, 200}},
        {"over the cursor without room on the right: to its left", {690, 200}, true, 700, 210, {599, 200}},
        {"not kept on screen", {750, 580}, false, 0, 0, {750, 580}},
        {"not kept, over the cursor: right of it even off screen", {760, 200}, false, 770, 210, {802, 200}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Frame* owner = Owner(10, 10);
        Frame* tip = Popup(100, 50);
        owner->SetTooltip(tip);
        EXPECT_EQ(tip->GetParent(), owner) << "the owner is its parent, though it is no child";
        root.mouseX = c.mouseX;
        root.mouseY = c.mouseY;
        owner->ShowTooltipAt(c.point, c.keepOnScreen);
        EXPECT_EQ(root.tooltipOwner, owner);
        EXPECT_EQ(tip->GetScreenPosition(), c.expected) << "screen pixels at scale 1";
        root.GetRootControl().children.Remove(owner);
        // Removing the owner must also clear the root's record, which would otherwise point to a
        // frame no longer in the tree.
        EXPECT_EQ(root.tooltipOwner, nullptr);
    }
}

TEST_F(PopupTest, TooltipOnButtonsAndReplacement)
{
    Frame* owner = Owner(10, 10);
    owner->SetTooltip(Popup(100, 50));
    owner->tooltipButtonMask = 2;
    // The pointer differs from the event's 300, 200, so the result shows that the event's
    // coordinates place the tooltip.
    root.mouseX = 0;
    root.mouseY = 0;
    MouseEventArgs args;
    args.screenX = 300;
    args.screenY = 200;
    args.button = 1;
    owner->OnMouseUp(args);
    EXPECT_EQ(root.tooltipOwner, nullptr) << "the left button is not in the mask";
    args.button = 2;
    owner->OnMouseUp(args);
    EXPECT_EQ(root.tooltipOwner, owner);
    EXPECT_EQ(owner->GetTooltip()->GetScreenPosition(), (FloatPoint{300, 200}));

    Frame* replacement = Popup(10, 10);
    owner->SetTooltip(replacement);
    EXPECT_EQ(root.tooltipOwner, owner) << "the new pop-up shows in the old one's place";
    EXPECT_EQ(replacement->GetScreenPosition(), (FloatPoint{300, 200}));

    // The Apps key shows it at the owner's centre.
    root.HideTooltip();
    owner->tooltipOnAppsKey = true;
    KeyEventArgs key;
    key.key = 0x5D;
    owner->OnKeyUp(key);
    EXPECT_EQ(root.tooltipOwner, owner);
    // The owner's centre is (10 + 50 / 2, 10 + 20 / 2) = (35, 20). The tooltip's top left corner
    // goes there, not its middle.
    EXPECT_EQ(replacement->GetScreenPosition(), (FloatPoint{35, 20}));
}
