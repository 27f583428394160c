/*
 * Exercises the element tree: parents and children, focus, capture, fonts, scaling, anchors and
 * hit testing. Box gives the abstract element a size and writes notices to a log, so tests can
 * compare the order of events as text. The fixture owns one UI root, and elements reach its focus,
 * capture and hover state once they are added below its top element. Scale comes from the shared
 * Renderer2D, so the fixture sets a known screen before a test and restores it afterwards.
 */
#include "ui/controls/element.h"
#include "ui/renderer_2d.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace UI;
using namespace UI::Controls;

namespace
{
    // An element with a size that records what it is told.
    class Box : public Element
    {
    public:
        // The log is optional and not owned. Boxes made without one stay silent, which keeps
        // helper elements out of the expected sequences.
        explicit Box(std::wstring name = L"", float w = 0, float h = 0, std::vector<std::string>* log = nullptr) : width(w), height(h), log(log)
        {
            SetName(name);
        }
        ~Box() override
        {
            // Runs before the base destructor, so a parent is noted before the owned children that
            // the base deletes. The log must outlive the box.
            if (log)
                log->push_back("deleted " + Utility::ToNarrowString(GetName()));
        }
        float GetWidth() const override { return width; }
        float GetHeight() const override { return height; }
        void Draw(const DrawContext&) override {}
        // Goes through the protected copy constructor, so the caller receives a new Box and owns
        // it.
        Element* Clone() const override { return new Box(*this); }
        void OnChildAdded(Element* child) override
        {
            // Noted before the base call, so this entry comes ahead of anything that the base
            // handling sets off.
            Note("added " + Utility::ToNarrowString(child->GetName()));
            Element::OnChildAdded(child);
        }
        void OnChildRemoved(Element* child) override
        {
            Note("removed " + Utility::ToNarrowString(child->GetName()));
            Element::OnChildRemoved(child);
        }
        // The note comes before the base call, which raises the event. A handler that moves the
        // focus therefore logs its effects after this entry.
        void OnFocusGained() override { Note("gained " + Utility::ToNarrowString(GetName())); Element::OnFocusGained(); }
        void OnFocusLost() override { Note("lost " + Utility::ToNarrowString(GetName())); Element::OnFocusLost(); }
        void OnMouseCaptureLost() override { Note("capture lost " + Utility::ToNarrowString(GetName())); }
        void OnFontChanged() override { ++fontChanges; Element::OnFontChanged(); }
        void Note(std::string text) { if (log) log->push_back(std::move(text)); }

        float width, height;
        std::vector<std::string>* log;
        int fontChanges = 0;

    protected:
        // The copy writes to the same log as its source, but fontChanges is not listed and so
        // starts at 0 again.
        Box(const Box& other) : Element(other), width(other.width), height(other.height), log(other.log) {}
    };

    // A screen at the reference resolution (scale 1) unless a test changes it.
    class TreeTest : public ::testing::Test
    {
    protected:
        void SetUp() override { SetScreen(1024, 768, 1024, 768); }
        void TearDown() override { SetScreen(1024, 768, 1024, 768); }
        static void SetScreen(std::uint32_t refW, std::uint32_t refH, std::uint32_t w, std::uint32_t h)
        {
            // Renderer2D is one shared object, so whatever is set here would carry over into the
            // next test without the call in TearDown.
            Renderer2D& r = Renderer2D::Get();
            r.referenceWidth = refW;
            r.referenceHeight = refH;
            r.backBufferWidth = w;
            r.backBufferHeight = h;
            r.uiScaleFactor = 1.0f;
            // The ratios are computed from the fields above, so this has to come last. A reference
            // of 1024 x 768 on a back buffer of 2048 x 1536 gives a scale of 2.
            r.ComputeScale();
        }
        Box* Add(Element& parent, const wchar_t* name, float w = 10, float h = 10)
        {
            // The parent owns the box from the Append on and deletes it, so tests keep the
            // returned pointer as a plain observer.
            auto* box = new Box(name, w, h, &log);
            parent.children.Append(box);
            return box;
        }
        // Declared before root so that it is destroyed after it: boxes still in the tree write
        // their last entry while root goes down.
        std::vector<std::string> log;
        UIRoot root;
        Element& top = root.GetRootControl();
    };
}

TEST_F(TreeTest, InsertingMovesAnElementFromItsOldParent)
{
    Box* a = Add(top, L"a");
    Box* b = Add(top, L"b");
    Box* child = Add(*a, L"c");
    EXPECT_EQ(child->GetUIRoot(), &root);
    Box loose(L"loose");
    // Drops the entries from building the tree, so the comparison sees just the move.
    log.clear();
    b->children.Insert(0, child);
    // The element leaves its old parent before it joins the new one, so it is not in two lists at
    // the time of either notice.
    EXPECT_EQ(log, (std::vector<std::string>{"removed c", "added c"}));
    EXPECT_EQ(child->GetParent(), b);
    EXPECT_EQ(child->GetUIRoot(), &root);
    EXPECT_TRUE(a->children.Empty());

    Box* d = Add(*b, L"d");
    b->children.Insert(0, d);
    EXPECT_EQ(b->children[0], d) << "re-inserting into the same list moves it";
    EXPECT_EQ(b->children.Size(), 2u);
    // These three inserts would each close a loop in the tree, b under itself, top under itself
    // and top under its own child, and walks along parents or children would not end.
    b->children.Insert(0, b);
    top.children.Insert(0, &top);
    b->children.Insert(0, a->GetParent());
    EXPECT_EQ(b->children.Size(), 2u) << "an element never becomes its own child or ancestor's child";
    EXPECT_FALSE(b->children.Detach(&loose)) << "not in the list";
    // loose lives on the stack, so Remove must not delete an element that it does not find in the
    // list.
    b->children.Remove(&loose);
    EXPECT_EQ(loose.GetParent(), nullptr);
}

TEST_F(TreeTest, RemovalDeletesOnlyOwnedChildren)
{
    Box* owned = Add(top, L"owned");
    auto kept = std::make_unique<Box>(L"kept", 1, 1, &log);
    // Cleared before the Append, so the list holds the box while the unique_ptr remains its owner.
    // Otherwise both would delete it.
    kept->ownedByParent = false;
    top.children.Append(kept.get());
    Box* detached = Add(top, L"detached");
    // Detach hands the box back without deleting it, hence the delete two lines down. Remove would
    // have deleted an owned one.
    EXPECT_TRUE(top.children.Detach(detached));
    EXPECT_EQ(detached->GetUIRoot(), nullptr);
    delete detached;
    log.clear();
    top.children.Clear();
    // top is not a Box and logs no removals, so the single entry shows that owned was deleted and
    // kept was not. The pointer owned dangles from here on.
    EXPECT_EQ(log, (std::vector<std::string>{"deleted owned"}));
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(kept->GetUIRoot(), nullptr);
    (void)owned;

    // Tags: adjacent ones go, the rest keep their order.
    const char* names[] = {"x1", "t1", "t2", "x2", "t3"};
    for (const char* n : names)
    {
        // Widens the two characters of the name one by one.
        Box* box = Add(top, std::wstring(n, n + 2).c_str());
        box->tag = n[0] == 't' ? MakeTag("TableRow") : 0;
    }
    // t1 and t2 are neighbours: a loop that stepped on after erasing t1 would skip t2.
    top.children.RemoveWithTag(MakeTag("TableRow"));
    ASSERT_EQ(top.children.Size(), 2u);
    EXPECT_EQ(top.children[0]->GetName(), L"x1");
    EXPECT_EQ(top.children[1]->GetName(), L"x2");
    top.children.RemoveIf([](Element& e) { return e.GetName() == L"x2"; });
    ASSERT_EQ(top.children.Size(), 1u);
    // The hash starts at 0, not at the usual FNV offset, so the first byte comes through
    // unchanged. Folding then xors the upper 16 bits into the lower 16.
    EXPECT_EQ(MakeTag("a"), 0x61) << "FNV-1 of the bytes, folded";
    // The last step is 0x6100 xor 0x98D1 = 0xF9D1.
    EXPECT_EQ(MakeTag("ab"), 0xF9D1) << "0x61 x 16777619 = 0x610098B3, xor 0x62, folded";
}

TEST_F(TreeTest, ReorderAndFindByPath)
{
    Box* a = Add(top, L"a");
    Box* b = Add(top, L"b");
    Box* c = Add(top, L"c");
    // The front is the end of the list and the back is its start, so c and a are already in place.
    top.children.BringToFront(c);
    top.children.SendToBack(a);
    EXPECT_EQ(top.children.Items(), (std::vector<Element*>{a, b, c})) << "already there: nothing moves";
    top.children.BringToFront(a);
    EXPECT_EQ(top.children.Items(), (std::vector<Element*>{b, c, a}));
    top.children.SendToBack(a);
    EXPECT_EQ(top.children.Items(), (std::vector<Element*>{a, b, c}));

    // Two children share the name b, and the path a.b has to give the first.
    Box* ab = Add(*a, L"b");
    Add(*a, L"b");
    Box* unnamed = Add(*a, L"");
    Box* deep = Add(*unnamed, L"x");
    Add(top, L"a");  // a second "a" is never reached
    struct Case
    {
        const wchar_t* path;
        Element* expected;
    };
    // Names match case exactly, and the first match at a level is followed without trying later
    // ones. An empty part between two dots finds the unnamed child, so a..x leads to deep, but an
    // empty part at the end finds nothing even though a has an unnamed child.
    const Case cases[] = {
        {L"a.b", ab}, {L"a", a}, {L"A.b", nullptr}, {L"a.B", nullptr}, {L"", nullptr}, {L"a.", nullptr},
        {L"a..x", deep}, {L"z", nullptr}, {L"a.b.c", nullptr},
    };
    for (const Case& test : cases)
        EXPECT_EQ(top.children.FindByPath(test.path), test.expected) << Utility::ToNarrowString(test.path);
    // The full name includes the root's name, while FindByPath starts below it, so the two are not
    // interchangeable as they stand.
    EXPECT_EQ(ab->GetFullName(), L"root.a.b") << "the UI root's frame is named root";
}

TEST_F(TreeTest, HidingClearsReferencesIntoTheSubtree)
{
    Box* panel = Add(top, L"panel", 100, 100);
    Box* field = Add(*panel, L"field", 50, 50);
    Box* other = Add(top, L"other", 200, 200);
    // other covers the cursor position as well, but behind panel, so it becomes the control under
    // the cursor once panel is hidden.
    top.children.SendToBack(other);
    field->acceptsFocus = true;
    root.SetFocus(field);
    ASSERT_EQ(root.focused, field);
    int captures = 0;
    // Counts up on capture and down on release, so a balanced pair ends at 0.
    root.windowCapture = [&](bool on) { captures += on ? 1 : -1; };
    root.SetMouseCapture(field);
    // The owners and the hovered control are written straight into the root, which avoids having
    // to stage a tooltip, a pop-up and a mouse move.
    root.tooltipOwner = field;
    root.attachedPopupOwner = field;
    root.hovered = panel;
    root.mouseX = 20;
    root.mouseY = 20;
    log.clear();
    int visibilityEvents = 0;
    panel->VisibilityChanged.SubscribeFunctor([p = &visibilityEvents](Element*) { ++*p; });
    // Hiding the panel has to reach the references to field below it, not just those to the panel
    // itself.
    panel->SetVisible(false);
    EXPECT_EQ(root.focused, nullptr);
    EXPECT_EQ(root.captured, nullptr);
    EXPECT_EQ(captures, 0) << "the window capture was released";
    EXPECT_EQ(root.tooltipOwner, nullptr);
    EXPECT_EQ(root.attachedPopupOwner, nullptr);
    EXPECT_EQ(root.hovered, other) << "the control under the cursor is found again";
    // The focus goes before the capture, and both notices reach the element that held them instead
    // of the hidden panel.
    EXPECT_EQ(log, (std::vector<std::string>{"lost field", "capture lost field"}));
    EXPECT_EQ(visibilityEvents, 1);
    panel->SetVisible(false);
    EXPECT_EQ(visibilityEvents, 1) << "no change, no event";

    // Disabling clears focus and capture but not the hover.
    panel->SetVisible(true);
    root.SetFocus(field);
    root.hovered = field;
    // field itself stays enabled; disabling its parent is enough to take its focus.
    panel->SetEnabled(false);
    EXPECT_EQ(root.focused, nullptr);
    EXPECT_EQ(root.hovered, field);
}

TEST_F(TreeTest, IsShown)
{
    Box* a = Add(top, L"a");
    Box* b = Add(*a, L"b");
    EXPECT_TRUE(b->IsShown());
    b->SetDrawSuppressed(true);
    EXPECT_TRUE(b->IsShown()) << "suppressed drawing still counts as shown";
    // Visibility is judged along the whole parent chain, so hiding a hides b though b's own flag
    // is unchanged.
    a->SetVisible(false);
    EXPECT_FALSE(b->IsShown());
    a->SetVisible(true);

    Box detached(L"d");
    EXPECT_FALSE(detached.IsShown()) << "no UI root";
    Box island(L"island");
    // Having a root pointer is not enough: the parent walk from inner ends at island, which is not
    // the root's top element.
    island.SetUIRoot(&root);
    auto* inner = new Box(L"inner");
    island.children.Append(inner);
    EXPECT_FALSE(inner->IsShown()) << "its top is not the root element";

    auto* popup = new Box(L"popup");
    // An attached control takes the owner's root at once but has no place among its children, so
    // it counts as shown just while the root names b as the open pop-up owner.
    b->SetAttachedControl(2, popup);
    EXPECT_EQ(popup->GetUIRoot(), &root);
    EXPECT_FALSE(popup->IsShown()) << "b's pop-ups are not open";
    root.attachedPopupOwner = b;
    EXPECT_TRUE(popup->IsShown()) << "the owner's chain stands in for a parent";
    a->SetVisible(false);
    EXPECT_FALSE(popup->IsShown());
    EXPECT_EQ(root.attachedPopupOwner, nullptr) << "hiding the owner's ancestor closed its pop-ups";
    // Takes the root off again before island, a local, is destroyed.
    island.SetUIRoot(nullptr);
}

TEST_F(TreeTest, CopyingClonesOwnedChildrenOnly)
{
    Box source(L"source", 5, 5, &log);
    source.children.Append(new Box(L"one", 1, 1));
    source.children.Append(new Box(L"two", 1, 1));
    Box shared(L"shared");
    // Without this, source would delete a stack object, and a copy would try to clone it.
    shared.ownedByParent = false;
    source.children.Append(&shared);
    auto* popup = new Box(L"popup");
    source.SetAttachedControl(0, popup);
    Box sharedPopup(L"sharedPopup");
    sharedPopup.ownedByParent = false;
    source.SetAttachedControl(1, &sharedPopup);
    source.MouseDown.SubscribeFunctor([](Element*, MouseEventArgs*) {});

    std::unique_ptr<Element> copy(source.Clone());
    // The copied element itself starts without a name, while the copies of its children and
    // pop-ups keep theirs, so paths below the copy still work.
    EXPECT_EQ(copy->GetName(), L"");
    // source has three children; shared is left out because it cannot have two parents.
    ASSERT_EQ(copy->children.Size(), 2u);
    EXPECT_EQ(copy->children[0]->GetName(), L"one");
    EXPECT_NE(copy->children[0], source.children[0]);
    EXPECT_EQ(copy->children[1]->GetName(), L"two");
    EXPECT_TRUE(copy->MouseDown.Empty()) << "handlers are not copied";
    ASSERT_NE(copy->GetAttachedControl(0), nullptr);
    EXPECT_NE(copy->GetAttachedControl(0), popup);
    EXPECT_EQ(copy->GetAttachedControl(0)->GetName(), L"popup");
    EXPECT_EQ(copy->GetAttachedControl(1), nullptr) << "a pop-up has one owner: the one the source does not own stays with it";
    // Deleting the copy must leave alone what still belongs to source.
    copy.reset();
    EXPECT_EQ(source.GetAttachedControl(1), &sharedPopup);
    // sharedPopup and shared were declared after source and are destroyed before it, so both are
    // taken off while they still exist.
    source.SetAttachedControl(1, nullptr);
    EXPECT_EQ(shared.GetParent(), &source);
    source.children.Detach(&shared);
}

TEST_F(TreeTest, DestroyingALiveTreeLeavesNoDanglingReference)
{
    Box* panel = Add(top, L"panel", 100, 100);
    Box* field = Add(*panel, L"field", 50, 50);
    field->acceptsFocus = true;
    root.SetFocus(field);
    root.SetMouseCapture(field);
    root.hovered = field;
    root.topmost = panel;
    root.tooltipOwner = field;
    int clicks = 0;
    field->MouseDown.SubscribeFunctor([p = &clicks](Element*, MouseEventArgs*) { ++*p; });
    // Deletes panel and field while five pointers in the root refer to them. Any that stayed set
    // would be used on the next mouse or focus event.
    top.children.Remove(panel);
    EXPECT_EQ(root.focused, nullptr);
    EXPECT_EQ(root.captured, nullptr);
    EXPECT_EQ(root.hovered, nullptr);
    EXPECT_EQ(root.topmost, nullptr);
    EXPECT_EQ(root.tooltipOwner, nullptr);

    // An element destroyed by one of its own event handlers ends the raise.
    Box* doomed = Add(top, L"doomed");
    int after = 0;
    // Remove deletes doomed together with the event being raised and this very functor, so nothing
    // may be used after the call, neither here nor in the code that raises the event.
    doomed->MouseDown.SubscribeFunctor([t = &top, d = doomed](Element*, MouseEventArgs*) { t->children.Remove(d); });
    doomed->MouseDown.SubscribeFunctor([p = &after](Element*, MouseEventArgs*) { ++*p; });
    MouseEventArgs args;
    doomed->OnMouseDown(args);
    // The second handler must not run: its list went with the element.
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(top.children.Empty());
}

TEST_F(TreeTest, FocusRules)
{
    Box* a = Add(top, L"a");
    Box* b = Add(top, L"b");
    Box* c = Add(top, L"c");
    a->acceptsFocus = b->acceptsFocus = c->acceptsFocus = true;
    root.SetFocus(a);
    log.clear();
    b->SetEnabled(false);
    // Asking for focus on an element that cannot take it is not ignored: a loses it and nobody
    // gains it, which is why the log has a single entry.
    root.SetFocus(b);
    EXPECT_EQ(root.focused, nullptr) << "disabled: the focus becomes none";
    EXPECT_EQ(log, (std::vector<std::string>{"lost a"}));
    b->SetEnabled(true);
    b->acceptsFocus = false;
    root.SetFocus(b);
    EXPECT_EQ(root.focused, nullptr);
    c->SetVisible(false);
    root.SetFocus(c);
    EXPECT_EQ(root.focused, nullptr);
    c->SetVisible(true);

    // A handler that moves the focus while losing it decides who gains it.
    root.SetFocus(a);
    // Runs inside ClearFocus, so the focus changes again before the outer change has finished.
    a->FocusLost.SubscribeFunctor([r = &root, c](Element*) { r->SetFocus(c); });
    log.clear();
    root.ClearFocus();
    EXPECT_EQ(root.focused, c);
    // c is told twice: once by the nested SetFocus, and once when the outer change goes on and
    // notifies whatever holds the focus by then.
    EXPECT_EQ(log, (std::vector<std::string>{"lost a", "gained c", "gained c"}));

    int releases = 0;
    // Counts releases alone; taking the capture adds 0.
    root.windowCapture = [&](bool on) { releases += on ? 0 : 1; };
    root.SetMouseCapture(b);
    log.clear();
    // Forgetting the control that has the capture also releases the window's capture, so the mouse
    // is not left bound to it.
    root.ForgetControl(b);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"capture lost b"}));
}

TEST_F(TreeTest, FontsPassDownAndSetFontIgnoresAnEqualFont)
{
    Box* a = Add(top, L"a");
    Box* b = Add(*a, L"b");
    // With scaling off on all three, the font scale stays 1 and the later change to b stands out.
    top.SetScaleMode(kScaleNone);
    a->SetScaleMode(kScaleNone);
    b->SetScaleMode(kScaleNone);
    const FontDescriptor italic(L"NoFace", false, true, 1.0f, false, 12);
    a->SetFont(italic);
    EXPECT_EQ(b->GetFont().GetFace(), L"NoFace") << "propagated";
    // Read after the first SetFont, since passing fonts down may already have counted changes.
    const int changes = a->fontChanges;
    a->SetFont(italic);
    EXPECT_EQ(a->fontChanges, changes) << "equal key: nothing";
    // Changes one attribute and keeps the others, then passes down to b like a full SetFont.
    a->SetFontBold(true);
    EXPECT_EQ(a->GetFont().GetFace(), L"NoFace");
    EXPECT_EQ(a->GetFont().GetSize(), 12);
    EXPECT_TRUE(a->GetFont().IsBold());
    EXPECT_TRUE(a->GetFont().IsItalic());
    EXPECT_TRUE(b->GetFont().IsBold());
    // Set before c is added, because an element takes over the parent's font when it joins.
    b->propagateProperties = false;
    Box* c = Add(*b, L"c");
    EXPECT_EQ(c->GetFont().GetFace(), L"") << "b does not pass it on";

    // A font at a scaled element follows the element's font scale.
    SetScreen(1024, 768, 2048, 1536);
    b->SetScaleMode(kScaleY);
    EXPECT_EQ(b->GetFont().GetScale(), 2.0f);
    // The size stays 12 units and the scale of 1536 / 768 = 2 turns it into 24 pixels.
    EXPECT_EQ(b->GetFont().GetPixelSize(), 24);
}

TEST_F(TreeTest, ScaleModes)
{
    SetScreen(1000, 1000, 2000, 1500);  // rx 2, ry 1.5
    struct Case
    {
        std::int32_t mode;
        float factor;
        FloatPoint scale;
        float fontScale;
    };
    // kScaleX and kScaleY use one ratio on both axes, which keeps shapes undistorted, while
    // kScaleBoth stretches each axis by its own. The font scale is a single number, here 1.5 under
    // kScaleBoth. With kScaleNone the element's factor changes its size but not its font, and the
    // unknown mode 7 acts like kScaleNone.
    const Case cases[] = {
        {kScaleNone, 1.0f, {1, 1}, 1.0f}, {kScaleNone, 2.0f, {2, 2}, 1.0f},  {kScaleX, 1.0f, {2, 2}, 2.0f},
        {kScaleY, 1.0f, {1.5f, 1.5f}, 1.5f}, {kScaleBoth, 1.0f, {2, 1.5f}, 1.5f}, {kScaleBoth, 2.0f, {4, 3}, 3.0f},
        {7, 1.0f, {1, 1}, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Box box;
        box.SetScaleMode(c.mode);
        box.SetScaleFactor(c.factor, false, false);
        EXPECT_EQ(box.GetScale(), c.scale);
        EXPECT_EQ(box.GetFontScale(), c.fontScale);
    }
    // Written past SetScreen, so ComputeScale has to be called again. The new box has the default
    // mode, which uses the vertical ratio: 1.5 x 0.5 = 0.75.
    Renderer2D::Get().uiScaleFactor = 0.5f;
    Renderer2D::Get().ComputeScale();
    Box half;
    EXPECT_EQ(half.GetScale(), (FloatPoint{0.75f, 0.75f})) << "the user's UI scale multiplies in";
}

TEST_F(TreeTest, ScreenPositionsAndConversions)
{
    SetScreen(1024, 768, 2048, 1536);
    Box* child = Add(top, L"child", 30, 40);
    child->SetPosition(10, 20);
    // The rectangle is in pixels: left is 10 x 2, top is 20 x 2 and right is (10 + 30) x 2.
    const FloatRect screen = child->GetScreenRect();
    EXPECT_EQ(screen.left, 20.0f);
    EXPECT_EQ(screen.top, 40.0f);
    EXPECT_EQ(screen.right, 80.0f);
    // The point is in the child's own units: (10 + 5) x 2 = 30 and (20 + 5) x 2 = 50.
    EXPECT_EQ(child->LocalToScreen({5, 5}), (FloatPoint{30, 50}));
    EXPECT_EQ(child->ScreenToLocal({30, 50}), (FloatPoint{5, 5}));
    EXPECT_TRUE(child->ContainsScreenPoint({20, 40}));
    // With the right edge excluded, two elements side by side do not both claim the pixel between
    // them.
    EXPECT_FALSE(child->ContainsScreenPoint({80, 40})) << "right edge excluded";

    // A parent of another scale: positions pass through pixels.
    Box* parent = Add(top, L"parent", 100, 100);
    parent->SetScaleMode(kScaleNone);
    parent->SetPosition(50, 60);
    Box* inner = Add(*parent, L"inner", 10, 10);
    inner->SetPosition(1, 2);
    // The result is in inner's units: 25 + 1 and 30 + 2.
    EXPECT_EQ(inner->GetScreenPosition(), (FloatPoint{26, 32})) << "(50, 60) pixels are (25, 30) units at scale 2";
    EXPECT_EQ(inner->GetScreenX(), 26.0f);
    EXPECT_EQ(inner->GetScreenY(), 32.0f);

    // The content offset: followed by GetScreenPosition, ignored by SetScreenPosition.
    parent->SetContentOffset({-20, 0});
    // The offset is in the parent's pixels, so -20 moves inner by -10 of its own units, from 26 to
    // 16.
    EXPECT_EQ(inner->GetScreenPosition(), (FloatPoint{16, 32}));
    // This takes pixels, whereas GetScreenPosition gives units, so the two do not round-trip. 60 /
    // 2 - 25 = 5 and 80 / 2 - 30 = 10; the offset then shows up in the next read as 25 + 5 - 10 =
    // 20.
    inner->SetScreenPosition({60, 80});
    EXPECT_EQ(inner->GetPosition(), (FloatPoint{5, 10}));
    EXPECT_EQ(inner->GetScreenPosition(), (FloatPoint{20, 40}));
    inner->SetFollowsContentOffset(false);
    EXPECT_EQ(inner->GetScreenPosition(), (FloatPoint{30, 40}));
}

TEST_F(TreeTest, HorizontalAnchors)
{
    Box* parent = Add(top, L"parent", 300, 50);
    parent->SetScaleMode(kScaleNone);
    struct Case
    {
        std::int32_t mode;
        float offset;
        float x;
    };
    // For a parent 300 wide and a box of 100, the offset of 5 is measured inwards for the inside
    // anchors and outwards for the outside ones: 300 - 100 - 5 = 195 and -100 - 5 = -105. The
    // centre is (300 - 100) / 2 + 5, and no anchor leaves the x of 17.
    const Case cases[] = {
        {kAnchorInsideLeft, 5, 5}, {kAnchorOutsideLeft, 5, -105}, {kAnchorInsideRight, 5, 195},
        {kAnchorOutsideRight, 5, 305}, {kAnchorCentre, 5, 105}, {kAnchorNone, 5, 17},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Box* box = Add(*parent, L"box", 100, 10);
        box->SetScaleMode(kScaleNone);
        box->SetPosition(17, 3);
        box->SetHorizontalAnchor(c.mode, c.offset);
        EXPECT_EQ(box->GetPosition().x, c.x);
        // Deletes the box, so each case starts with a fresh one.
        parent->children.Remove(box);
    }
    Box* centred = Add(*parent, L"centred", 101, 10);
    centred->SetScaleMode(kScaleNone);
    parent->width = 200;
    centred->SetHorizontalAnchor(kAnchorCentre, 0);
    EXPECT_EQ(centred->GetPosition().x, 49.0f) << "floor of 49.5";

    // A parent with twice the pixels per unit counts twice.
    parent->width = 300;
    parent->SetScaleFactor(2.0f, false, false);
    Box* right = Add(*parent, L"right", 100, 10);
    right->SetScaleMode(kScaleNone);
    right->SetHorizontalAnchor(kAnchorInsideRight, 5);
    // The parent is 300 x 2 = 600 pixels wide, and the box is unscaled: 600 - 100 - 5 = 495.
    EXPECT_EQ(right->GetPosition().x, 495.0f);

    right->SetX(3);
    EXPECT_EQ(right->GetPosition().x, 495.0f) << "an anchored x is not set";
    // The anchor governs x alone, so the y of the same call still takes effect.
    right->SetPosition(3, 7);
    EXPECT_EQ(right->GetPosition(), (FloatPoint{495, 7}));
    parent->width = 400;
    // The test writes the width field directly, which tells nobody, so the notice is sent by hand.
    // 400 x 2 - 100 - 5 = 695.
    parent->OnSizeChanged();
    EXPECT_EQ(right->GetPosition().x, 695.0f) << "re-applied when the parent's size changes";

    Box* middle = Add(*parent, L"middle", 100, 100);
    middle->SetScaleMode(kScaleNone);
    parent->SetScaleFactor(1.0f, false, false);
    parent->height = 300;
    middle->CentreInParent();
    // (400 - 100) / 2 across and (300 - 100) / 2 down.
    EXPECT_EQ(middle->GetPosition(), (FloatPoint{150, 100}));
}

TEST_F(TreeTest, FindControlAtPrefersTheLastChild)
{
    Box* panel = Add(top, L"panel", 200, 200);
    Box* under = Add(*panel, L"under", 100, 100);
    Box* over = Add(*panel, L"over", 100, 100);
    over->SetPosition(50, 50);
    // (60, 60) lies in both boxes; over was added later and is drawn on top, so the search runs
    // from the end of the list.
    EXPECT_EQ(top.FindControlAt({60, 60}), over);
    EXPECT_EQ(top.FindControlAt({10, 10}), under);
    EXPECT_EQ(top.FindControlAt({180, 180}), panel);

    over->SetEnabled(false);
    EXPECT_EQ(top.FindControlAt({60, 60}), under) << "a disabled child is skipped";
    // over covers (140, 140) but is disabled, and under ends at 100, which leaves the panel.
    EXPECT_EQ(top.FindControlAt({140, 140}), panel) << "and falls through to the parent";
    panel->mouseEnabled = false;
    EXPECT_EQ(top.FindControlAt({140, 140}), nullptr) << "a parent without mouse input is not hit";
    top.mouseEnabled = false;

    // A child sticking out of its parent is hit outside it only when the parent does not clip.
    Box* outside = Add(*panel, L"outside", 50, 50);
    outside->SetPosition(250, 0);
    // The panel takes no mouse input at this point and does not contain the point, yet its
    // children are still searched.
    EXPECT_EQ(top.FindControlAt({260, 10}), outside);
    panel->SetClipping(true);
    EXPECT_EQ(top.FindControlAt({260, 10}), nullptr);
    const FloatRect empty;
    // The point lies on under, so just the empty clip rectangle can rule it out.
    EXPECT_EQ(panel->FindControlAt({10, 10}, &empty), nullptr);
    Box detached(L"d", 10, 10);
    EXPECT_EQ(detached.FindControlAt({1, 1}), nullptr) << "not shown";
}
