#pragma once
// The root class of everything on a UI screen: a name and tag, a place in a tree (parent, ordered
// children, the screen's UI root), a position in units that scale with the screen, visibility,
// input and focus flags, a font, fifteen events, attached pop-up slots and a tooltip pop-up.
// Elements have no size of their own; controls add it.

#include "ui/controls/child_list.h"
#include "ui/controls/ui_root.h"
#include "ui/drawing.h"
#include "ui/font_descriptor.h"
#include "ui/renderer_2d.h"
#include "ui/sprite_batch.h"
#include "ui/ui_geometry.h"
#include "utility/event.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <typeinfo>

namespace UI::Loader
{
    class Scanner;
}

namespace UI::Controls
{
    class Element;
    // Property interfaces a control may answer with (the loader reports a property whose interface
    // a control lacks).
    class Appearance;
    class ButtonImages;
    class TextSource;
    class TextAlignment;
    class ImageSource;
    class Rotation;
    class Pivot;
    class BarColour;
    class ComboBoxProperties;
    class TextBoxProperties;
    class SelectionColour;
    class ScrollbarProperties;
    class Percentage;
    class PercentageDisplay;
    class CollapseProperties;
    class Animation;
    class Animator;
    namespace Layout
    {
        class LayoutProperties;
    }

    using UI::DrawContext;

    // Lifetime during events. Handlers may close the dialog that holds their control, delete the
    // control itself or a sibling, or rebuild a list from its own activation; the code that raised
    // the event then goes on with `this`, its siblings and its parent. So while a dispatch scope is
    // open (the UI root opens one around every window message, the update walk, drawing and the
    // device reset), deleting an element does not free it: the element is detached at once (out
    // of its parent's children, its owner's pop-up slot or tooltip, and so out of every UI root
    // reference) and destroyed when the outermost scope closes. Until then it stays valid but
    // detached: GetParent() and GetUIRoot() are null, IsShown() is false, and the UI root neither
    // routes input to it nor walks it, and refuses to give it the capture or the focus. Code that
    // raised an event may therefore touch `this` afterwards; it checks GetUIRoot() (not a pointer
    // it read before the raise) before it hands itself back to the root. Later handlers of the raise
    // that deleted it still run. Outside a scope, delete destroys at once, as always.
    class DispatchScope
    {
    public:
        DispatchScope();
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

        static bool IsOpen();
    };

    // A reference to an element kept beyond the event at hand (an animation's target): null once
    // the element is destroyed.
    class ElementRef
    {
    public:
        ElementRef() = default;
        explicit ElementRef(const Element* element);
        Element* Get() const { return token.expired() ? nullptr : element; }

    private:
        Element* element = nullptr;
        std::weak_ptr<void> token;
    };

    enum ScaleMode : std::int32_t
    {
        kScaleNone = 0,
        kScaleX = 1,
        kScaleY = 2,
        kScaleBoth = 3,
    };

    enum AnchorMode : std::int32_t
    {
        kAnchorNone = 0,
        kAnchorInsideLeft = 1,
        kAnchorOutsideLeft = 2,
        kAnchorInsideRight = 3,
        kAnchorOutsideRight = 4,
        kAnchorCentre = 5,
    };

    class Element
    {
    public:
        static constexpr std::size_t kAttachedSlots = 7;

        Element();
        virtual ~Element();
        Element& operator=(const Element&) = delete;
        // Deleting an element detaches it from its owner first; inside a dispatch scope the
        // destruction itself waits for the scope's end (see DispatchScope).
        void operator delete(Element* element, std::destroying_delete_t);

        // Events, raised with the element first.
        Utility::Event<Element*> VisibilityChanged;
        Utility::Event<Element*> SizeChanged;
        Utility::Event<Element*, EventArgs*> ChildSizeChanged;
        Utility::Event<Element*> ScreenResized;
        Utility::Event<Element*, MouseEventArgs*> MouseDoubleClick, MouseDown, MouseUp, MouseMove, MouseEnter, MouseLeave, MouseWheel;
        Utility::Event<Element*, KeyEventArgs*> KeyDown, KeyUp;
        Utility::Event<Element*> FocusGained, FocusLost;

        ChildList children{*this};

        virtual BarColour* GetBarColourProperties() { return nullptr; }
        virtual ButtonImages* GetButtonImages() { return nullptr; }
        virtual CollapseProperties* GetCollapseProperties() { return nullptr; }
        virtual ComboBoxProperties* GetComboBoxProperties() { return nullptr; }
        virtual Appearance* GetAppearance() { return nullptr; }
        virtual ImageSource* GetImageSource() { return nullptr; }
        virtual Layout::LayoutProperties* GetLayoutProperties() { return nullptr; }
        virtual Rotation* GetRotationProperties() { return nullptr; }
        virtual Pivot* GetPivotProperties() { return nullptr; }
        virtual TextSource* GetTextSource() { return nullptr; }
        virtual TextAlignment* GetTextAlignment() { return nullptr; }
        virtual TextBoxProperties* GetTextBoxProperties() { return nullptr; }
        virtual SelectionColour* GetSelectionColourProperties() { return nullptr; }
        virtual ScrollbarProperties* GetScrollBarProperties() { return nullptr; }
        virtual Percentage* GetPercentageProperties() { return nullptr; }
        virtual PercentageDisplay* GetPercentageDisplayProperties() { return nullptr; }

        // Size: none for a bare element.
        virtual void SetEnabled(bool enabled);
        virtual float GetWidth() const { return 0.0f; }
        virtual float GetHeight() const { return 0.0f; }
        virtual FloatSize GetSize() const { return {GetWidth(), GetHeight()}; }
        virtual void SetWidth(float) {}
        virtual void SetHeight(float) {}
        virtual void SetSize(FloatSize) {}
        virtual void SetSizeXY(float, float) {}
        // A new object of the concrete class made by its copy constructor; null for a bare element.
        virtual Element* Clone() const { return nullptr; }
        virtual void ReleaseFont();
        virtual void ReloadFont();
        virtual void OnTabFocus() {}
        // The per-frame update. The walk calls it while the element has update work: from its
        // making on, and after each call as long as HasUpdateWork says so.
        virtual void Update(float /*totalTime*/, float /*elapsed*/) {}
        // Whether Update still has something to do. An element whose class does not answer is
        // updated every frame; a class that answers from its state calls RequestUpdate whenever
        // that state gives it work again, and answers only for itself and the subclasses that
        // keep its Update (IsOneOf), as a subclass may update more.
        virtual bool HasUpdateWork() const { return true; }
        // The walk calls Update again from its next visit on (work for an element at rest).
        void RequestUpdate();
        virtual void DrawBackground(const DrawContext&) {}
        virtual void Draw(const DrawContext&) = 0;
        // Whether DrawBackground and Draw draw from nothing but what the walk's draw stamp holds
        // (the control's place, scale and size, its draw revision, the batch's state), so that
        // the walk may replay what they drew last time (UIRoot::DrawOwn). A class
        // answers for itself only (IsOneOf), as a subclass may draw from more, and the same for
        // the element's whole life (the walk asks once); a draw that cannot be replayed says so to
        // the batch (SpriteBatch::RefuseReplay). Its DrawOverlay draws nothing, so that a subtree of
        // caching controls may be replayed as one recording without a visit to any of them.
        virtual bool CachesDrawing() const { return false; }
        // Said by every setter of something a caching class draws that its stamp does not show
        // otherwise (text, font, colours, images, padding): the next draw builds its vertices anew.
        void MarkDrawChanged()
        {
            ++drawRevision;
            NoteDrawChange();
        }
        // This element and every one above it draw something other than what the walk kept of
        // their subtrees (UIRoot::DrawSubtree): said by every change the walk would draw
        // differently, its place, size, visibility, children, colouring, clip and offsets
        // included.
        void NoteDrawChange()
        {
            for (Element* element = this; element != nullptr; element = element->parent)
                element->drawChanged = true;
        }
        virtual void DrawOverlay(const DrawContext&) {}
        virtual void SetFont(const FontDescriptor& font);
        virtual void InheritFont(const FontDescriptor& font) { SetFont(font); }
        virtual void SetFontSize(std::uint16_t size);
        virtual void SetFontBold(bool bold);
        virtual void SetFontItalic(bool italic);
        virtual void SetPropagateProperties(bool propagate) { propagateProperties = propagate; }
        virtual bool PlaceAttachedControl(Element* /*popup*/, std::size_t /*slot*/) { return false; }
        virtual void OnEnabledChanged() {}
        virtual void OnOpacityChanged(float, float) {}
        virtual void OnBrightnessChanged(float, float) {}
        virtual void OnSaturationChanged(float, float) {}
        virtual void OnVisibilityChanged() { VisibilityChanged.Raise(this); }
        virtual void OnAttachedShown(bool) {}
        virtual void OnSizeChanged();
        virtual void OnParentSizeChanged() { ApplyHorizontalAnchor(); }
        virtual void OnChildAdded(Element* child);
        virtual void OnChildRemoved(Element* child);
        virtual void OnChildMoved(Element*) {}
        virtual void OnChildSizeChanged(Element*);
        virtual void OnChildVisibilityChanged(Element*) {}
        virtual void OnScreenResized(FloatSize size);
        virtual void Invalidate() {}
        virtual void OnMouseDoubleClick(MouseEventArgs& args) { MouseDoubleClick.Raise(this, &args); }
        virtual void OnMouseDown(MouseEventArgs& args) { MouseDown.Raise(this, &args); }
        virtual void OnMouseUp(MouseEventArgs& args);
        virtual void OnMouseMove(MouseEventArgs& args);
        virtual void OnMouseEnter(MouseEventArgs& args);
        virtual void OnMouseLeave(MouseEventArgs& args);
        virtual void OnMouseWheel(MouseEventArgs& args) { MouseWheel.Raise(this, &args); }
        virtual void OnKeyDown(KeyEventArgs& args) { KeyDown.Raise(this, &args); }
        virtual void OnKeyUp(KeyEventArgs& args);
        virtual void OnFocusGained() { FocusGained.Raise(this); }
        virtual void OnFocusLost() { FocusLost.Raise(this); }
        virtual void OnMouseCaptureLost() {}
        virtual void OnPositionChanged();
        virtual void OnFontChanged();
        virtual void OnUIRootChanged(UIRoot* /*newRoot*/, UIRoot* /*oldRoot*/) {}
        virtual void OnAnchorApplied() {}

        // Visibility, focus and the tree.
        void SetVisible(bool visible);
        bool IsVisible() const { return visible; }
        bool IsShown() const;
        bool IsEnabled() const { return enabled; }
        void SetName(const std::wstring& name);
        const std::wstring& GetName() const { return name; }
        std::wstring GetFullName() const;
        bool IsDescendantOf(const Element* ancestor) const;
        // This element or one below it.
        bool IsSelfOrDescendantOf(const Element* ancestor) const { return this == ancestor || IsDescendantOf(ancestor); }
        bool HasFocus() const;
        void ReleaseFocus();
        // Reads a layout file into this element; throws std::runtime_error with one line per error,
        // leaving the element without children, or passes a missing file's error through.
        void LoadLayout(const std::wstring& path);
        // The same from a scanner already open (a layout held in memory).
        void LoadLayout(Loader::Scanner& scanner);
        void SetUIRoot(UIRoot* root);
        UIRoot* GetUIRoot() const { return uiRoot; }
        Element* GetParent() const { return parent; }
        // What the draw walk colours, clips and places an element's subtree with: each setter
        // notes the change (NoteDrawChange).
        void SetOpacity(float value);
        void SetBrightness(float value);
        void SetSaturation(float value);
        float GetOpacity() const { return opacity; }
        float GetBrightness() const { return brightness; }
        float GetSaturation() const { return saturation; }
        // The children are drawn and hit inside the element's rectangle only.
        void SetClipping(bool value);
        bool IsClipping() const { return clip; }
        // Children that follow it are placed this far from the element's corner (a scroll).
        void SetContentOffset(FloatPoint offset);
        FloatPoint GetContentOffset() const { return contentOffset; }
        void SetFollowsContentOffset(bool value);
        bool FollowsContentOffset() const { return followsContentOffset; }
        // Neither the element nor its subtree is drawn, though it is shown.
        void SetDrawSuppressed(bool value);
        bool IsDrawSuppressed() const { return drawSuppressed; }
        const FontDescriptor& GetFont() const { return font; }

        // Placement.
        FloatPoint GetScale() const { return ScaleWith(Renderer2D::Get()); }
        // The same from the renderer at hand (a walk over many elements asks for it once).
        FloatPoint ScaleWith(const Renderer2D& renderer) const
        {
            FloatPoint scale{1.0f, 1.0f};
            switch (scaleMode)
            {
            case kScaleX:
                scale = {renderer.scaleX, renderer.scaleX};
                break;
            case kScaleY:
                scale = {renderer.scaleY, renderer.scaleY};
                break;
            case kScaleBoth:
                scale = {renderer.scaleX, renderer.scaleY};
                break;
            default:
                break;
            }
            return {scale.x * scaleFactor, scale.y * scaleFactor};
        }
        float GetFontScale() const;
        void SetScaleMode(std::int32_t mode);
        std::int32_t GetScaleMode() const { return scaleMode; }
        void SetScaleFactor(float factor, bool applyToChildren, bool applyToAttached);
        float GetScaleFactor() const { return scaleFactor; }
        FloatPoint ToScreenUnits(FloatPoint p) const;
        FloatPoint FromScreenUnits(FloatPoint p) const;
        FloatPoint GetScreenPosition() const;
        float GetScreenX() const;
        float GetScreenY() const;
        void SetScreenPosition(FloatPoint pixels);
        FloatPoint ScreenToLocal(FloatPoint pixels) const;
        FloatPoint LocalToScreen(FloatPoint local) const;
        FloatRect GetRect() const;
        FloatRect GetScreenRect() const;
        DrawContext GetDrawContext() const;
        bool ContainsScreenPoint(FloatPoint pixels) const;
        void SetX(float x);
        void SetY(float y);
        void SetPosition(float x, float y);
        FloatPoint GetPosition() const { return position; }
        void SetHorizontalAnchor(std::int32_t mode, float offset);
        void ApplyHorizontalAnchor();
        void CentreInParent();
        void CentreHorizontally();
        void CentreVertically();
        // The element under a pixel point: the last shown, enabled child first; null when none.
        Element* FindControlAt(FloatPoint pixels, const FloatRect* clipRect = nullptr);

        // Attached pop-ups: seven slots, each a placement kind (0 beside the cursor, 1 above, 2 below,
        // 3 left of, 4 right of the element, 5 top and 6 bottom centre of the screen). A pop-up has
        // no parent, follows the element's UI root and shows while the element owns the pop-ups.
        enum AttachedSlot : std::size_t
        {
            kAttachCursor = 0,
            kAttachAbove = 1,
            kAttachBelow = 2,
            kAttachLeft = 3,
            kAttachRight = 4,
            kAttachScreenTop = 5,
            kAttachScreenBottom = 6,
        };
        void SetAttachedControl(std::size_t slot, Element* popup);
        Element* GetAttachedControl(std::size_t slot) const { return slot < kAttachedSlots ? attachedControls[slot] : nullptr; }
        void RemoveAttachedControl(std::size_t slot);
        Element* DetachAttachedControl(std::size_t slot);
        void RemoveAttachedControlByName(const std::wstring& name);
        void DetachAllAttachedControls();
        void ShowAttachedControls(bool show);
        void HideAttachedControls();
        void NotifyAttachedControls(bool shown);
        void PlaceAttachedControls(FloatPoint mouse, bool firstOnly);
        bool IsAttachedTo(const Element* owner) const;
        // The element that holds this pop-up in one of its slots; null when it is in none. A
        // pop-up has one such owner at a time: attaching it elsewhere is refused.
        Element* GetAttachedOwner() const { return attachedOwner; }
        // Queues a play of a copy of the animation on this element, taking length seconds, anchored at
        // the element's centre; the animator starts it at its next update (animation.cpp).
        void PlayAnimation(Animator& animator, const Animation& animation, float length, std::function<void()> callback);
        // The tooltip pop-up: its parent is this element although it is not a child.
        void SetTooltip(Element* popup);
        // Shows the tooltip pop-up with its corner at a pixel point, kept clear of the cursor and,
        // when asked, on the screen.
        void ShowTooltipAt(FloatPoint point, bool keepOnScreen);
        Element* GetTooltip() const { return tooltip; }

        // Fields, public as the loader, the UI root and derived classes read and write them
        // (nothing the draw walk reads: that goes through setters).
        std::uint16_t tag = 0;
        bool acceptsFocus = false;
        std::int32_t anchorMode = kAnchorNone;
        float anchorOffset = 0.0f;
        std::uint32_t tabIndex = 0;
        bool tabStop = false;
        bool tabScope = false;
        bool mouseEnabled = true;
        bool keyboardEnabled = true;
        std::array<Element*, kAttachedSlots> attachedControls{};
        std::uint32_t attachedCount = 0;
        bool placingAttached = false;
        std::uint32_t tooltipButtonMask = 0;
        bool tooltipOnAppsKey = false;
        bool ownedByParent = true;
        bool propagateProperties = true;
        // The update walk calls the element's Update and leaves its children to it: a layer of
        // many children of which few need updating walks those itself (UIRoot::UpdateControl).
        bool updatesOwnChildren = false;

    protected:
        // A copy without connections: new events, no name, no parent or tooltip; owned children and
        // owned attached pop-ups are cloned, the others left out (a pop-up has one owner).
        Element(const Element& other);
        // The element is of exactly one of the classes (not of a subclass of them).
        // Compared by address, as the program holds one type_info object a class: a name
        // comparison ran for every class that is not the one asked about. Were two objects of a
        // class ever to differ, the answer would only be the cautious one (updated every frame,
        // drawn afresh).
        template <typename... Classes>
        bool IsOneOf() const
        {
            const std::type_info* type = &typeid(*this);
            return ((type == &typeid(Classes)) || ...);
        }
        // Font scale refreshed, anchor re-applied, Invalidate: whenever what feeds the scale changes.
        void Rescale();
        void RefreshFontScale();

    private:
        friend class ChildList;
        friend class UIRoot;
        bool FontIsSet() const;
        // The screen position from the parent's (which it must have), so that walks down the tree
        // place each element from the one above it instead of walking up to the root again.
        FloatPoint ScreenPositionUnder(FloatPoint parentScreen) const;
        // The same with the parent's scale and this element's known (a walk has them at hand).
        FloatPoint ScreenPositionUnder(FloatPoint parentScreen, FloatPoint parentScale, FloatPoint scale) const
        {
            FloatPoint base = parentScreen;
            if (followsContentOffset)
                base = {base.x + parent->contentOffset.x, base.y + parent->contentOffset.y};
            return {base.x * parentScale.x / scale.x + position.x, base.y * parentScale.y / scale.y + position.y};
        }
        Element* FindControlAtShown(FloatPoint pixels, const FloatRect* clipRect, const FloatPoint* parentScreen);
        void OnAttachedSizeChanged(Element* popup);
        void PlaceAttachedAtMouse(bool firstOnly = false);
        void ForgetSubtreeReferences(bool clearHover);
        // The element the update walk reaches this one from: its parent (for a tooltip too) or
        // the owner of its pop-up slot.
        Element* WalkParent() const { return parent != nullptr ? parent : attachedOwner; }
        bool HasWorkInSubtree() const { return updateWork || workBelow; }
        // Marks this element and those above it as having work below, up to one already marked.
        void NoteWorkBelow();
        // A child, pop-up or tooltip has just been placed under this element.
        void NoteWorkOf(const Element& placed)
        {
            if (placed.HasWorkInSubtree())
                NoteWorkBelow();
        }
        // Out of the parent's children or tooltip, or out of the owner's pop-up slot, and out of
        // the UI root; nothing else changes.
        void DetachFromOwner();
        friend class ElementRef;

        // What the draw walk reads, written through setters that note the change.
        FloatPoint contentOffset;
        bool followsContentOffset = true;
        std::int32_t scaleMode = kScaleY;
        bool drawSuppressed = false;
        float scaleFactor = 1.0f;
        bool clip = false;
        float opacity = 1.0f;
        float brightness = 1.0f;
        float saturation = 1.0f;
        std::wstring name;
        bool visible = true;
        bool enabled = true;
        UIRoot* uiRoot = nullptr;
        Element* parent = nullptr;
        FloatPoint position;
        Element* tooltip = nullptr;
        Element* attachedOwner = nullptr;
        bool pendingDeletion = false;
        // The update walk calls Update (see HasUpdateWork).
        bool updateWork = true;
        // Some child, pop-up or tooltip, or one below them, may have update work: the walk goes
        // below this element only then. Set when one gains work or is placed here with work;
        // cleared by the walk, which sets it again for each one it finds still at work.
        bool workBelow = false;
        // Made on the first ElementRef; expires with the element.
        mutable std::shared_ptr<char> lifetimeToken;
        FontDescriptor font;
        // What a caching class's last draw was made from, and its calls into the batch; made at
        // its first draw, never copied.
        struct DrawStamp
        {
            FloatPoint origin, scale;
            float width = 0.0f, height = 0.0f;
            std::uint32_t revision = 0;
            friend bool operator==(const DrawStamp&, const DrawStamp&) = default;
        };
        struct DrawCache
        {
            DrawStamp stamp;
            BatchRecording recording;
        };
        std::uint32_t drawRevision = 0;
        // CachesDrawing's answer once asked: 0 not yet, 1 no, 2 yes.
        std::uint8_t cachesDrawing = 0;
        std::unique_ptr<DrawCache> drawCache;

        // What the walk kept of a subtree's draw: where and how it was drawn, and everything it
        // drew (the element's own draw and every child's, in order) as one recording.
        struct KeptSubtree
        {
            struct Stamp
            {
                FloatPoint origin, scale, screenScale;
                FloatRect clip;
                float opacity = 1.0f, brightness = 1.0f, saturation = 1.0f;
                friend bool operator==(const Stamp&, const Stamp&) = default;
            };
            Stamp stamp;
            BatchRecording recording;
            // The recording holds the subtree as drawn from the stamp.
            bool valid = false;
            // It was replayed since it was last recorded or walked.
            bool replayed = false;
        };
        // A change was noted since the walk last kept this subtree (NoteDrawChange).
        bool drawChanged = true;
        // Every element of the subtree caches its drawing, as found at the last walk through it:
        // only such a subtree is worth keeping.
        bool subtreeCaches = true;
        std::unique_ptr<KeptSubtree> keptSubtree;
    };

    // A plain element that draws nothing: the UI root's default root and a base for tests.
    class Container : public Element
    {
    public:
        Container() = default;
        void Draw(const DrawContext&) override {}
        Element* Clone() const override { return new Container(*this); }
        bool HasUpdateWork() const override { return !IsOneOf<Container>(); }

    protected:
        Container(const Container& other) = default;
    };
}
