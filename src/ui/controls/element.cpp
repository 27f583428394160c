/*
 * Implements the base of the control tree: lifetime, state, fonts, attached pop-ups, the tooltip,
 * placement and the hit test. An element is held through its parent's children, a pop-up slot or
 * the tooltip link, and SetUIRoot carries the root down through all three. Setters drop unchanged
 * values, store the new one, note a redraw and then notify, so a handler reads the new state.
 * Positions are kept in the element's own units, while mouse points and screen rectangles are in
 * pixels, and GetScale converts between them. Deletion detaches at once but destroys only when no
 * DispatchScope is open.
 */
#include "ui/controls/element.h"

#include "ui/controls/standard/frame.h"
#include "ui/renderer_2d.h"
#include "utility/geometry.h"

#include <cmath>
#include <type_traits>
#include <vector>

namespace UI::Controls
{
    // --- Lifetime during events ------------------------------------------------------------------

    namespace
    {
        // The UI runs on the main thread only: one depth and one queue.
        int scopeDepth = 0;
        std::vector<Element*>& PendingDeletions()
        {
            // A function-local static is built at the first call, so the queue does not depend on
            // the order in which other units initialise their statics.
            static std::vector<Element*> pending;
            return pending;
        }

        void Destroy(Element* element)
        {
            // The cast gives the address of the most derived object, which is where the allocation
            // began even if Element is not its first base. It must come before the destructor
            // call, because afterwards the object's dynamic type can no longer be asked for.
            void* storage = dynamic_cast<void*>(element);
            element->~Element();
            ::operator delete(storage);
        }
    }

    DispatchScope::DispatchScope() { ++scopeDepth; }

    DispatchScope::~DispatchScope()
    {
        // Scopes nest: with a handler running inside another handler the depth falls from 2 to 1
        // here, and the queue waits for the outermost scope to close.
        if (--scopeDepth != 0)
            return;
        // A destructor may delete further elements (immediately now, as no scope is open) or open
        // a scope of its own, which then drains the queue in its turn: each entry is taken out
        // before it is destroyed.
        std::vector<Element*>& pending = PendingDeletions();
        // The size and the entry are read anew on every pass because a nested drain may change the
        // vector. With three entries queued, if the first destructor opens and closes a scope,
        // that inner scope skips the null at 0, destroys 1 and 2 and clears the queue; this loop
        // then finds size 0 and stops.
        for (std::size_t i = 0; i < pending.size(); ++i)
        {
            Element* element = pending[i];
            pending[i] = nullptr;
            if (element != nullptr)
                Destroy(element);
        }
        pending.clear();
    }

    bool DispatchScope::IsOpen() { return scopeDepth > 0; }

    ElementRef::ElementRef(const Element* target) : element(const_cast<Element*>(target))
    {
        if (target == nullptr)
            return;
        // The token is made when the first reference is taken, so an element that nobody refers to
        // costs no allocation. Later references to the same element take the same token.
        if (!target->lifetimeToken)
            target->lifetimeToken = std::make_shared<char>(0);
        token = target->lifetimeToken;
    }

    void Element::operator delete(Element* element, std::destroying_delete_t)
    {
        // As a destroying delete this runs before any destructor, so the element is still whole
        // here and its flags and links can be read. The flag makes a second delete during the same
        // dispatch harmless, as the element is queued once.
        if (element->pendingDeletion)
            return;  // already waiting for the end of the dispatch
        // Detaching is not deferred: code that walks the tree later in the same dispatch must no
        // longer reach the element, even though its memory stays valid until the scope closes.
        element->DetachFromOwner();
        if (scopeDepth > 0)
        {
            element->pendingDeletion = true;
            PendingDeletions().push_back(element);
            return;
        }
        Destroy(element);
    }

    void Element::DetachFromOwner()
    {
        // An element is held in one of three ways: in a pop-up slot (attachedOwner set, parent
        // null), as a tooltip (parent set, but not in the parent's children) or as an ordinary
        // child. Each needs its own way out.
        if (Element* owner = attachedOwner)
        {
            // DetachAttachedControl clears attachedOwner and the slot together, so the owner is
            // kept in a local for the rest of the loop.
            for (std::size_t slot = 0; slot < kAttachedSlots; ++slot)
                if (owner->attachedControls[slot] == this)
                    owner->DetachAttachedControl(slot);
        }
        else if (parent != nullptr)
        {
            if (parent->tooltip == this)
            {
                Element* owner = parent;
                // The tooltip is hidden while the owner's link to it still stands; only then are
                // both ends of the link cleared.
                if (owner->uiRoot != nullptr && owner->uiRoot->tooltipOwner == owner)
                    owner->uiRoot->HideTooltip();
                owner->tooltip = nullptr;
                parent = nullptr;
            }
            else
                parent->children.Detach(this);
        }
        // Takes the whole subtree off the root, which also makes the root forget it. If one of the
        // branches above has already done so, SetUIRoot returns at once.
        SetUIRoot(nullptr);
    }

    // Container::HasUpdateWork answers for Element::Update, which does nothing.
    static_assert(std::is_same_v<decltype(&Container::Update), decltype(&Element::Update)>);

    // The font starts with no face and size 0, so FontIsSet is false and nothing is passed on to
    // children until a real font is set or inherited.
    Element::Element() : font(L"", false, false, 1.0f, false, 0)
    {
        RefreshFontScale();
        ApplyHorizontalAnchor();
    }

    // The name, the parent, the pop-up owner and the tooltip are not taken over, so the copy
    // starts outside any tree. The root pointer is copied directly rather than through SetUIRoot,
    // so OnUIRootChanged does not run for it here.
    Element::Element(const Element& other)
        : tag(other.tag), acceptsFocus(other.acceptsFocus), anchorMode(other.anchorMode), anchorOffset(other.anchorOffset), tabIndex(other.tabIndex),
          tabStop(other.tabStop), tabScope(other.tabScope), mouseEnabled(other.mouseEnabled), keyboardEnabled(other.keyboardEnabled),
          tooltipButtonMask(other.tooltipButtonMask), tooltipOnAppsKey(other.tooltipOnAppsKey), ownedByParent(other.ownedByParent),
          propagateProperties(other.propagateProperties), contentOffset(other.contentOffset), followsContentOffset(other.followsContentOffset),
          scaleMode(other.scaleMode), drawSuppressed(other.drawSuppressed), scaleFactor(other.scaleFactor), clip(other.clip), opacity(other.opacity),
          brightness(other.brightness), saturation(other.saturation), visible(other.visible), enabled(other.enabled), uiRoot(other.uiRoot),
          position(other.position), font(other.font)
    {
        for (Element* child : other.children.Items())
        {
            // A child that its parent does not own belongs to someone else, so the copy goes
            // without it instead of sharing or duplicating it.
            if (!child->ownedByParent)
                continue;
            Element* copy = child->Clone();
            if (copy == nullptr)
                continue;
            // The copy constructor leaves names out, so they are given here; lookups by name then
            // work in the copied subtree as in the original.
            copy->SetName(child->GetName());
            children.Append(copy);
        }
        // A pop-up has one owner: the copy gets its own clones of the owned ones and none of the rest.
        for (std::size_t slot = 0; slot < kAttachedSlots; ++slot)
        {
            Element* popup = other.attachedControls[slot];
            if (popup == nullptr || !popup->ownedByParent)
                continue;
            if (Element* copy = popup->Clone())
            {
                copy->SetName(popup->GetName());
                SetAttachedControl(slot, copy);
            }
        }
        RefreshFontScale();
        ApplyHorizontalAnchor();
    }

    Element::~Element()
    {
        // Deleted elements were detached before; one that ends otherwise (a member, on the stack)
        // leaves its owner here.
        DetachFromOwner();
        // Children go first, then pop-ups, then the tooltip, all while this element's own members
        // are still alive, as their removal calls back into it.
        children.Clear();
        for (std::size_t slot = 0; slot < kAttachedSlots; ++slot)
        {
            // The pop-up is unlinked before it is deleted, so its own DetachFromOwner finds no
            // slot to clear. One that is not owned is only unlinked and lives on.
            Element* popup = DetachAttachedControl(slot);
            if (popup != nullptr && popup->ownedByParent)
                delete popup;
        }
        SetTooltip(nullptr);
        font = FontDescriptor();
        MarkDrawChanged();
    }

    // --- Visibility, enabled state and focus --------------------------------------------------

    void Element::ForgetSubtreeReferences(bool clearHover)
    {
        // Drops what the root remembers about this element or anything below it, so that no input
        // goes on to a hidden or disabled control. Hiding passes clearHover as true; disabling
        // passes false, which leaves the tooltip and the hovered element alone.
        UIRoot* root = uiRoot;
        if (root == nullptr)
            return;
        if (root->focused != nullptr && root->focused->IsSelfOrDescendantOf(this))
            root->ClearFocus();
        if (root->captured != nullptr && root->captured->IsSelfOrDescendantOf(this))
            root->ReleaseMouseCapture();
        if (clearHover && root->tooltipOwner != nullptr && root->tooltipOwner->IsSelfOrDescendantOf(this))
            root->HideTooltip();
        if (root->attachedPopupOwner != nullptr && root->attachedPopupOwner->IsSelfOrDescendantOf(this))
            root->attachedPopupOwner = nullptr;
        // The search for a new hovered control comes last, after focus, capture, tooltip and
        // pop-up owner have been let go.
        if (clearHover && root->hovered == this)
            root->FindControlUnderCursor();
    }

    void Element::SetVisible(bool value)
    {
        if (visible == value)
            return;
        // The flag changes before anything else because IsShown and the hit test read it: a search
        // under the cursor started by ForgetSubtreeReferences must already see this element as
        // hidden.
        visible = value;
        NoteDrawChange();
        // Showing refreshes the font scale and the anchor of this element alone; the children are
        // not rescaled from here unless the font scale changes and is passed on.
        if (visible)
            Rescale();
        else
            ForgetSubtreeReferences(true);
        OnVisibilityChanged();
        if (parent != nullptr)
            parent->OnChildVisibilityChanged(this);
    }

    bool Element::IsShown() const
    {
        if (uiRoot == nullptr)
            return false;
        // Walks up until the root control is reached or something hidden is met. A pop-up has no
        // parent, so the walk can continue from it only through the root's current
        // attachedPopupOwner; a pop-up of another owner ends at a null link and counts as not
        // shown. A tooltip goes on through its parent.
        const Element* current = this;
        const Element* owner = uiRoot->attachedPopupOwner;
        while (true)
        {
            if (!current->visible)
                return false;
            // The step to the owner is tried before the parent and only for an element directly in
            // one of the owner's slots; what lies inside the pop-up first climbs to it through its
            // parents.
            const Element* next = owner != nullptr && current->IsAttachedTo(owner) ? owner : current->parent;
            if (next == nullptr)
                return current == &uiRoot->GetRootControl();
            current = next;
        }
    }

    void Element::SetEnabled(bool value)
    {
        if (enabled == value)
            return;
        enabled = value;
        // Focus and mouse capture are given up, but the cursor is still over the element, so hover
        // and tooltip stay.
        if (!enabled)
            ForgetSubtreeReferences(false);
        OnEnabledChanged();
    }

    void Element::SetName(const std::wstring& value)
    {
        if (name != value)
            name = value;
    }

    std::wstring Element::GetFullName() const
    {
        // Names are joined from the top down, such as "Window.Panel.Button". The walk follows
        // parents only, so a pop-up starts a path of its own, while a tooltip's path includes its
        // owner.
        if (parent == nullptr)
            return name;
        return parent->GetFullName() + L"." + name;
    }

    bool Element::IsDescendantOf(const Element* ancestor) const
    {
        // The test is strict: an element is not its own descendant. It follows parent links, so a
        // pop-up does not count as a descendant of the element it is attached to.
        if (ancestor == nullptr)
            return false;
        for (const Element* up = parent; up != nullptr; up = up->parent)
            if (up == ancestor)
                return true;
        return false;
    }

    bool Element::HasFocus() const { return uiRoot != nullptr && uiRoot->focused == this; }

    void Element::ReleaseFocus()
    {
        if (HasFocus())
            uiRoot->ClearFocus();
    }

    void Element::RequestUpdate()
    {
        // The flag being set means the path above has already been told, so repeated requests in
        // one frame cost a single test.
        if (updateWork)
            return;
        updateWork = true;
        if (Element* above = WalkParent())
            above->NoteWorkBelow();
    }

    void Element::NoteWorkBelow()
    {
        // Stops at the first ancestor already marked, which relies on the rule that a marked
        // element has marked ancestors all the way up. Whatever links a busy subtree into the tree
        // has to keep that rule, which is why NoteWorkOf is called when a pop-up or tooltip is
        // attached.
        for (Element* e = this; e != nullptr && !e->workBelow; e = e->WalkParent())
            e->workBelow = true;
    }

    void Element::SetUIRoot(UIRoot* root)
    {
        // Equal roots end the recursion here, so a subtree is skipped whole when its top already
        // has the wanted root. Pop-ups and children are expected to share the root of the element
        // that holds them.
        if (uiRoot == root)
            return;
        UIRoot* old = uiRoot;
        // The old root is told while uiRoot still points to it, so that it can let go of
        // references to this element before the link is cut.
        if (root == nullptr && old != nullptr)
            old->ForgetControl(this);
        // The new root is stored before the notification and before the descent, so
        // OnUIRootChanged sees this element on the new root while its children are still on the
        // old one.
        uiRoot = root;
        OnUIRootChanged(root, old);
        for (Element* child : children.Items())
            child->SetUIRoot(root);
        for (Element* popup : attachedControls)
            if (popup != nullptr)
                popup->SetUIRoot(root);
        if (tooltip != nullptr && tooltip->uiRoot != root)
            tooltip->SetUIRoot(root);
    }

    void Element::SetOpacity(float value)
    {
        if (value == opacity)
            return;
        // The old value is kept for the notification, which gets both. The new value is stored as
        // given, without clamping to a range.
        const float old = opacity;
        opacity = value;
        NoteDrawChange();
        OnOpacityChanged(value, old);
    }

    void Element::SetBrightness(float value)
    {
        if (value == brightness)
            return;
        const float old = brightness;
        brightness = value;
        NoteDrawChange();
        OnBrightnessChanged(value, old);
    }

    void Element::SetSaturation(float value)
    {
        if (value == saturation)
            return;
        const float old = saturation;
        saturation = value;
        NoteDrawChange();
        OnSaturationChanged(value, old);
    }

    void Element::SetClipping(bool value)
    {
        if (value == clip)
            return;
        clip = value;
        NoteDrawChange();
    }

    void Element::SetContentOffset(FloatPoint offset)
    {
        if (offset == contentOffset)
            return;
        // Only the offset changes, not the position of any child: children with
        // followsContentOffset add it when they work out their screen position, so
        // OnPositionChanged is not raised for them.
        contentOffset = offset;
        NoteDrawChange();
    }

    void Element::SetFollowsContentOffset(bool value)
    {
        if (value == followsContentOffset)
            return;
        followsContentOffset = value;
        NoteDrawChange();
    }

    void Element::SetDrawSuppressed(bool value)
    {
        if (value == drawSuppressed)
            return;
        drawSuppressed = value;
        NoteDrawChange();
    }

    // --- Notifications -----------------------------------------------------------------------

    void Element::OnSizeChanged()
    {
        // The element's own anchor comes first because its x may depend on its width (right and
        // centre anchors), and children and pop-ups are then placed against the settled position.
        // Listeners hear of the change last.
        ApplyHorizontalAnchor();
        // The size is read on every pass, so a child that removes itself or a sibling while being
        // notified does not carry the loop past the end.
        for (std::size_t i = 0; i < children.Size(); ++i)
            children[i]->OnParentSizeChanged();
        PlaceAttachedAtMouse();
        SizeChanged.Raise(this);
    }

    void Element::OnChildAdded(Element* child)
    {
        // FontIsSet needs a face, a non-zero size and a non-zero scale; without them the child
        // keeps its own font rather than taking over an empty one.
        if (propagateProperties && FontIsSet())
            child->InheritFont(font);
        // Anchors are measured against the parent's width, so an x worked out before the child had
        // this parent no longer holds.
        child->ApplyHorizontalAnchor();
    }

    void Element::OnChildRemoved(Element* child)
    {
        // The root may still hold the child as focused, hovered or captured, and would otherwise
        // keep sending input to it.
        if (uiRoot != nullptr)
            uiRoot->ForgetControl(child);
    }

    void Element::OnChildSizeChanged(Element*)
    {
        EventArgs args;
        ChildSizeChanged.Raise(this, &args);
    }

    void Element::OnScreenResized(FloatSize size)
    {
        // This element is rescaled before its children because their anchors read its size and
        // scale. Pop-ups are placed only after they have been resized themselves, since their
        // place depends on their own width and height.
        Rescale();
        for (std::size_t i = 0; i < children.Size(); ++i)
            children[i]->OnScreenResized(size);
        for (Element* popup : attachedControls)
            if (popup != nullptr)
                popup->OnScreenResized(size);
        if (tooltip != nullptr)
            tooltip->OnScreenResized(size);
        PlaceAttachedAtMouse();
        ScreenResized.Raise(this);
    }

    void Element::OnPositionChanged()
    {
        if (parent != nullptr)
            parent->OnChildMoved(this);
    }

    // --- Fonts -------------------------------------------------------------------------------

    bool Element::FontIsSet() const { return !font.GetFace().empty() && font.GetSize() != 0 && font.GetScale() != 0.0f; }

    void Element::RefreshFontScale()
    {
        // The scale inside the font is derived from the element's scale and is not set
        // independently. The comparison keeps an unchanged scale from passing the font down the
        // tree again.
        const float scale = GetFontScale();
        if (scale != font.GetScale())
        {
            font.SetScale(scale);
            MarkDrawChanged();
            OnFontChanged();
        }
    }

    void Element::Rescale()
    {
        RefreshFontScale();
        ApplyHorizontalAnchor();
        Invalidate();
    }

    void Element::SetFont(const FontDescriptor& descriptor)
    {
        if (descriptor == font)
            return;
        font = descriptor;
        MarkDrawChanged();
        // The descriptor may come with another scale (the three setters below pass 1), so it is
        // replaced by this element's own. With an element scale of 1.5 the font is stored at 1 and
        // then corrected to 1.5. The call after this one is still needed for the case where the
        // scale already fits.
        RefreshFontScale();
        OnFontChanged();
    }

    void Element::SetFontSize(std::uint16_t size) { SetFont(FontDescriptor(font.GetFace(), font.IsBold(), font.IsItalic(), 1.0f, false, size)); }

    void Element::SetFontBold(bool bold) { SetFont(FontDescriptor(font.GetFace(), bold, font.IsItalic(), 1.0f, false, font.GetSize())); }

    void Element::SetFontItalic(bool italic) { SetFont(FontDescriptor(font.GetFace(), font.IsBold(), italic, 1.0f, false, font.GetSize())); }

    void Element::OnFontChanged()
    {
        // Children and pop-ups get the font through InheritFont; the tooltip is not among them. An
        // unset font is never passed down, so ReleaseFont or a new element does not wipe the fonts
        // below.
        if (!propagateProperties || !FontIsSet())
            return;
        for (std::size_t i = 0; i < children.Size(); ++i)
            children[i]->InheritFont(font);
        for (Element* popup : attachedControls)
            if (popup != nullptr)
                popup->InheritFont(font);
    }

    void Element::ReleaseFont()
    {
        // Size 0 makes FontIsSet false, while face, style and scale are kept for a later
        // SetFontSize. The release goes down through the children without OnFontChanged, as there
        // is no font to hand on.
        font = FontDescriptor(font.GetFace(), font.IsBold(), font.IsItalic(), font.GetScale(), font.GetNoMinimum(), 0);
        MarkDrawChanged();
        for (std::size_t i = 0; i < children.Size(); ++i)
            children[i]->ReleaseFont();
    }

    void Element::ReloadFont()
    {
        // Each child reloads its own font instead of inheriting this one, so fonts that differ
        // from the parent's survive the reload.
        font.Load();
        MarkDrawChanged();
        for (std::size_t i = 0; i < children.Size(); ++i)
            children[i]->ReloadFont();
    }

    // --- Attached pop-ups and tooltip ----------------------------------------------------------

    Element* Element::DetachAttachedControl(std::size_t slot)
    {
        if (slot >= kAttachedSlots || attachedControls[slot] == nullptr)
            return nullptr;
        Element* popup = attachedControls[slot];
        // The size handler is removed first, so nothing the pop-up does while leaving the root can
        // start a placement for it. Its root is cleared while the owner is still linked, and only
        // then are the slot, the back link and the count updated together: attachedCount equals
        // the number of filled slots.
        popup->SizeChanged.Unsubscribe(this, &Element::OnAttachedSizeChanged);
        popup->SetUIRoot(nullptr);
        popup->attachedOwner = nullptr;
        attachedControls[slot] = nullptr;
        --attachedCount;
        // The pop-up is handed to the caller undestroyed, whether or not ownedByParent is set.
        return popup;
    }

    // Deletes without asking ownedByParent; callers that must respect ownership, such as
    // SetAttachedControl, check it first.
    void Element::RemoveAttachedControl(std::size_t slot) { delete DetachAttachedControl(slot); }

    void Element::RemoveAttachedControlByName(const std::wstring& popupName)
    {
        // Slots are searched in order and only the first match is removed, even if several pop-ups
        // carry the name.
        for (std::size_t slot = 0; slot < kAttachedSlots; ++slot)
            if (attachedControls[slot] != nullptr && attachedControls[slot]->GetName() == popupName)
            {
                RemoveAttachedControl(slot);
                return;
            }
    }

    void Element::DetachAllAttachedControls()
    {
        // Nothing is deleted, owned or not, so whoever calls this needs its own pointers to the
        // pop-ups.
        for (std::size_t slot = 0; slot < kAttachedSlots; ++slot)
            DetachAttachedControl(slot);
    }

    void Element::SetAttachedControl(std::size_t slot, Element* popup)
    {
        // Setting the pop-up that is already there does nothing, which also keeps it from being
        // deleted as the old one just below.
        if (slot >= kAttachedSlots || attachedControls[slot] == popup)
            return;
        // The old pop-up leaves before the new one is checked, so a refused or null pop-up leaves
        // the slot empty.
        if (Element* old = attachedControls[slot])
        {
            if (old->ownedByParent)
                RemoveAttachedControl(slot);
            else
                DetachAttachedControl(slot);
        }
        // A pop-up that is already a child, a tooltip or attached (here or elsewhere) would be owned
        // twice; one that holds this element, through parents and pop-up owners, would make a
        // cycle: refused.
        if (popup == nullptr || popup->parent != nullptr || popup->attachedOwner != nullptr || popup->pendingDeletion)
            return;
        for (const Element* up = this; up != nullptr; up = up->parent != nullptr ? up->parent : up->attachedOwner)
            if (up == popup)
                return;
        // Slot, back link and count change together, the reverse of DetachAttachedControl, before
        // any call that could read them.
        attachedControls[slot] = popup;
        popup->attachedOwner = this;
        ++attachedCount;
        NoteWorkOf(*popup);
        popup->Rescale();
        // Subscribed after the rescale, so a size change caused by it does not start a placement;
        // one placement follows below once the pop-up has the root.
        popup->SizeChanged.Subscribe(this, &Element::OnAttachedSizeChanged);
        if (uiRoot != nullptr)
        {
            popup->SetUIRoot(uiRoot);
            PlaceAttachedAtMouse();
        }
    }

    void Element::OnAttachedSizeChanged(Element*) { PlaceAttachedAtMouse(); }

    void Element::PlaceAttachedAtMouse(bool firstOnly)
    {
        // Without a root there is no mouse position to place against. firstOnly limits the work to
        // slot 0.
        if (uiRoot != nullptr)
            PlaceAttachedControls({float(uiRoot->mouseX), float(uiRoot->mouseY)}, firstOnly);
    }

    void Element::ShowAttachedControls(bool show)
    {
        if (uiRoot == nullptr)
            return;
        // Read before ownership changes: it tells a first showing, where every slot is placed,
        // from a further mouse move over the same owner, where only slot 0 has to be moved.
        const bool wasOwner = uiRoot->attachedPopupOwner == this;
        if (show && attachedCount != 0)
        {
            // The owner is recorded before the pop-ups are told, because IsShown reaches a pop-up
            // only through this link.
            uiRoot->attachedPopupOwner = this;
            NotifyAttachedControls(true);
            PlaceAttachedAtMouse(wasOwner);
        }
        else
        {
            // Another element may have become the owner in the meantime, so the link is cleared
            // only if it still names this one. A request to show with no pop-ups attached ends
            // here too.
            if (wasOwner)
                uiRoot->attachedPopupOwner = nullptr;
            NotifyAttachedControls(show);
        }
    }

    void Element::HideAttachedControls()
    {
        if (uiRoot != nullptr && uiRoot->attachedPopupOwner == this)
            uiRoot->attachedPopupOwner = nullptr;
        NotifyAttachedControls(false);
    }

    void Element::NotifyAttachedControls(bool shown)
    {
        for (Element* popup : attachedControls)
            if (popup != nullptr)
                popup->OnAttachedShown(shown);
    }

    void Element::PlaceAttachedControls(FloatPoint mouse, bool firstOnly)
    {
        // Placing can change a pop-up's size, which comes back through OnAttachedSizeChanged; the
        // flag stops that second call before it starts the loop again.
        if (placingAttached || attachedCount == 0)
            return;
        placingAttached = true;
        const Renderer2D& renderer = Renderer2D::Get();
        const float screenW = float(renderer.backBufferWidth), screenH = float(renderer.backBufferHeight);
        const FloatPoint scale = GetScale();
        const FloatPoint screen = GetScreenPosition();
        // From here on everything is in pixels, because owner and pop-up may have different
        // scales; SetScreenPosition turns the result back into the pop-up's units.
        const float ownerX = screen.x * scale.x, ownerY = screen.y * scale.y;
        const float ownerW = GetWidth() * scale.x, ownerH = GetHeight() * scale.y;
        const float cursorW = uiRoot != nullptr ? float(uiRoot->cursorWidth) : 32.0f;
        for (std::size_t slot = 0; slot < kAttachedSlots; ++slot)
        {
            Element* popup = attachedControls[slot];
            if (popup == nullptr || (firstOnly && slot != 0))
                continue;
            // The hook may place the pop-up itself; a true result skips the standard placement and
            // the screen limits below.
            if (PlaceAttachedControl(popup, slot))
                continue;
            const FloatPoint popupScale = popup->GetScale();
            const float w = popup->GetWidth() * popupScale.x, h = popup->GetHeight() * popupScale.y;
            float x = 0.0f, y = 0.0f;
            switch (slot)
            {
            case kAttachCursor: x = mouse.x + cursorW; y = mouse.y; break;
            // Centres the pop-up on the owner: with the owner at 100 and 200 wide, and a pop-up 80
            // wide, x is 100 + (200 - 80) / 2 = 160.
            case kAttachAbove: x = ownerX + (ownerW - w) * 0.5f; y = ownerY - h; break;
            case kAttachBelow: x = ownerX + (ownerW - w) * 0.5f; y = ownerY + ownerH; break;
            case kAttachLeft: x = ownerX - w; y = ownerY + ownerH * 0.5f - h * 0.5f; break;
            case kAttachRight: x = ownerX + ownerW; y = ownerY + ownerH * 0.5f - h * 0.5f; break;
            case kAttachScreenTop: x = (screenW - w) * 0.5f; y = 0.0f; break;
            default: x = (screenW - w) * 0.5f; y = screenH - h; break;
            }
            if (x < 0.0f)
                x = 0.0f;
            if (y < 0.0f)
            {
                y = 0.0f;
                // With no room above, the pop-up would cover its owner once y is moved to 0, so it
                // goes beside it. For a pop-up 80 wide, an owner at x 200 gives 120, on the left;
                // an owner at 60 has no room there and gets it at its right edge.
                if (slot == kAttachAbove)
                    x = ownerX - w > 0.0f ? ownerX - w : ownerX + ownerW;
            }
            // One pixel past the edge, as the placement always has.
            if (x + w > screenW)
                x = screenW - w + 1.0f;
            // These limits come after those for the left and top, so they win for a pop-up larger
            // than the screen: its right and bottom edges stay near the screen's and its start
            // lies at a negative position.
            if (y + h > screenH)
                y = screenH - h + 1.0f;
            popup->SetScreenPosition({x, y});
        }
        placingAttached = false;
    }

    bool Element::IsAttachedTo(const Element* owner) const
    {
        // Looks at the owner's own slots only; an element inside a pop-up is not itself attached.
        for (const Element* popup : owner->attachedControls)
            if (popup == this)
                return true;
        return false;
    }

    void Element::SetTooltip(Element* popup)
    {
        if (tooltip == popup)
            return;
        // Checked before the old tooltip is touched, so unlike in SetAttachedControl a refused
        // pop-up leaves the current one in place.
        if (popup != nullptr && (popup->parent != nullptr || popup->attachedOwner != nullptr || popup->pendingDeletion))
            return;  // a second owner
        for (const Element* up = this; popup != nullptr && up != nullptr; up = up->parent != nullptr ? up->parent : up->attachedOwner)
            if (up == popup)
                return;  // a cycle
        bool wasShowing = false;
        FloatPoint shownAt;
        if (Element* old = tooltip)
        {
            if (uiRoot != nullptr && uiRoot->tooltipOwner == this)
            {
                // The place is read in pixels before the old tooltip is hidden and unlinked, so
                // that its replacement can appear at the same spot whatever its own scale.
                wasShowing = true;
                shownAt = old->ToScreenUnits(old->GetScreenPosition());
                uiRoot->HideTooltip();
            }
            // Both ends of the link are cleared before the delete; otherwise the old tooltip's
            // DetachFromOwner would still find this element as its parent.
            tooltip = nullptr;
            old->parent = nullptr;
            old->SetUIRoot(nullptr);
            if (old->ownedByParent)
                delete old;
        }
        tooltip = popup;
        if (popup == nullptr)
            return;
        // A tooltip has a parent but is not in children. Walks upwards therefore pass through the
        // owner, while walks downwards miss it, which is why SetUIRoot and OnScreenResized visit
        // it separately.
        popup->parent = this;
        NoteWorkOf(*popup);
        popup->SetUIRoot(uiRoot);
        // The point is a place already in use, so it is not fitted to the screen again.
        if (wasShowing)
            ShowTooltipAt(shownAt, false);
    }

    void Element::ShowTooltipAt(FloatPoint point, bool keepOnScreen)
    {
        if (tooltip == nullptr || uiRoot == nullptr)
            return;
        UIRoot& root = *uiRoot;
        if (root.focused != nullptr)
            root.ClearFocus();
        if (root.tooltipOwner != this)
        {
            // The owner is recorded before it takes the focus, so anything that runs during the
            // focus change already finds this element as tooltipOwner. An element that already is
            // the owner skips both steps.
            root.tooltipOwner = this;
            root.SetFocus(this);
        }
        FloatSize size;
        // A layout still waiting could change the size, and both the screen limits and the cursor
        // test below depend on it.
        if (Appearance* appearance = tooltip->GetAppearance())
            appearance->UpdatePendingLayout();
        if (const auto* frame = dynamic_cast<const Standard::Frame*>(tooltip))
        {
            // A frame is measured by its client rectangle instead of its full width and height.
            // Both branches give pixels.
            const FloatRect client = frame->GetClientRect(false, false);
            const FloatPoint scale = tooltip->GetScale();
            size = {client.Width() * scale.x, client.Height() * scale.y};
        }
        else
        {
            const FloatPoint scale = tooltip->GetScale();
            size = {tooltip->GetWidth() * scale.x, tooltip->GetHeight() * scale.y};
        }
        const Renderer2D& renderer = Renderer2D::Get();
        const float screenW = float(renderer.backBufferWidth), screenH = float(renderer.backBufferHeight);
        const float cursorW = float(root.cursorWidth), cursorH = float(root.cursorHeight);
        const float mouseX = float(root.mouseX), mouseY = float(root.mouseY);
        float x = point.x, y = point.y;
        if (keepOnScreen)
        {
            // On a screen 1280 wide, a tooltip 200 wide asked for at x 1150 would end at 1350, so
            // it moves to 1280 - 200 - 1 = 1079.
            if (x < 0.0f)
                x = 0.0f;
            else if (x + size.width > screenW)
                x = screenW - size.width - 1.0f;
            if (y < 0.0f)
                y = 0.0f;
            else if (y + size.height > screenH)
                y = screenH - size.height - 1.0f;
        }
        // True when the cursor's rectangle meets the tooltip's, in which case the tooltip is moved
        // sideways so that the cursor does not cover it. Only x changes.
        if (mouseX + cursorW > x && mouseY + cursorH > y && x + size.width >= mouseX && y + size.height >= mouseY)
        {
            // Room is judged from x before the move. With a screen of 1280, a cursor 32 wide and a
            // tooltip of 200: at mouse and x 1000, 1232 fits and x becomes 1032; at mouse 1100,
            // with x already limited to 1079, 1311 does not fit and x becomes 1100 - 200 - 1 =
            // 899.
            if (keepOnScreen && !(x + size.width + cursorW < screenW))
                x = mouseX - size.width - 1.0f;
            else
                x = mouseX + cursorW;
        }
        tooltip->SetScreenPosition({x, y});
    }

    // --- Input -------------------------------------------------------------------------------

    void Element::OnMouseUp(MouseEventArgs& args)
    {
        // Listeners run first, so a handler can set, replace or remove the tooltip before it is
        // looked at below. The button value is used as a bit in the mask.
        MouseUp.Raise(this, &args);
        if (tooltip != nullptr && (std::uint32_t(args.button) & tooltipButtonMask) != 0)
            ShowTooltipAt({args.screenX, args.screenY}, true);
    }

    void Element::OnMouseMove(MouseEventArgs& args)
    {
        // Runs on every move so that the pop-up in slot 0 follows the mouse. With no pop-ups left,
        // the element gives up an ownership it may still hold from earlier.
        if (attachedCount != 0)
            ShowAttachedControls(true);
        else if (uiRoot != nullptr && uiRoot->attachedPopupOwner == this)
            uiRoot->attachedPopupOwner = nullptr;
        MouseMove.Raise(this, &args);
    }

    void Element::OnMouseEnter(MouseEventArgs& args)
    {
        if (attachedCount != 0)
            ShowAttachedControls(true);
        else if (uiRoot != nullptr && uiRoot->attachedPopupOwner == this)
            uiRoot->attachedPopupOwner = nullptr;
        MouseEnter.Raise(this, &args);
    }

    void Element::OnMouseLeave(MouseEventArgs& args)
    {
        // The pop-ups are hidden before listeners hear that the mouse has left, so they see the
        // final state.
        HideAttachedControls();
        MouseLeave.Raise(this, &args);
    }

    void Element::OnKeyUp(KeyEventArgs& args)
    {
        KeyUp.Raise(this, &args);
        constexpr std::int32_t kAppsKey = 0x5D;
        if (tooltip != nullptr && tooltipOnAppsKey && args.key == kAppsKey)
        {
            const FloatPoint scale = GetScale();
            const FloatPoint screen = GetScreenPosition();
            // The keyboard gives no point, so the element's centre is used, in pixels: at x 100
            // with width 50 and scale 2 it is (100 + 25) * 2 = 250.
            ShowTooltipAt({(screen.x + GetWidth() * 0.5f) * scale.x, (screen.y + GetHeight() * 0.5f) * scale.y}, true);
        }
    }

    // --- Placement ---------------------------------------------------------------------------

    float Element::GetFontScale() const
    {
        if (scaleMode == kScaleNone)
            return 1.0f;
        const FloatPoint scale = GetScale();
        // A mode other than kScaleNone and kScaleX follows the vertical scale.
        return scaleMode == kScaleX ? scale.x : scale.y;
    }

    void Element::SetScaleMode(std::int32_t mode)
    {
        if (mode == scaleMode)
            return;
        scaleMode = mode;
        NoteDrawChange();
        Rescale();
    }

    void Element::SetScaleFactor(float factor, bool applyToChildren, bool applyToAttached)
    {
        if (factor != scaleFactor)
        {
            scaleFactor = factor;
            NoteDrawChange();
        }
        // Rescaling and the descent run even if the factor is unchanged here, because children or
        // pop-ups may still have another one.
        Rescale();
        if (applyToChildren)
            for (std::size_t i = 0; i < children.Size(); ++i)
                children[i]->SetScaleFactor(factor, true, applyToAttached);
        if (applyToAttached)
            for (Element* popup : attachedControls)
                if (popup != nullptr)
                    popup->SetScaleFactor(factor, true, true);
    }

    FloatPoint Element::ToScreenUnits(FloatPoint p) const
    {
        // Converts units only and adds no position, so the point must already be measured from the
        // screen's origin.
        const FloatPoint scale = GetScale();
        return {p.x * scale.x, p.y * scale.y};
    }

    FloatPoint Element::FromScreenUnits(FloatPoint p) const
    {
        const FloatPoint scale = GetScale();
        // The inverse of ToScreenUnits. It divides by the scale, so neither part of it may be
        // zero.
        return {p.x / scale.x, p.y / scale.y};
    }

    FloatPoint Element::GetScreenPosition() const
    {
        // The result is in this element's own units, not in pixels; multiply by GetScale, or use
        // ToScreenUnits, for pixels. Without a parent the position is already measured from the
        // screen's origin.
        if (parent == nullptr)
            return position;
        return ScreenPositionUnder(parent->GetScreenPosition());
    }

    FloatPoint Element::ScreenPositionUnder(FloatPoint parentScreen) const
    {
        // Reads the parent without a test, so it may be called only for an element that has one.
        return ScreenPositionUnder(parentScreen, parent->GetScale(), GetScale());
    }

    float Element::GetScreenX() const
    {
        if (parent == nullptr)
            return position.x;
        const float base = parent->GetScreenX() + (followsContentOffset ? parent->contentOffset.x : 0.0f);
        // The parent's place is turned into pixels by its scale and then into this element's units
        // by its own. With the parent at 100 and scale 2, and this element at x 10 and scale 1,
        // the result is 100 * 2 / 1 + 10 = 210.
        return base * parent->GetScale().x / GetScale().x + position.x;
    }

    float Element::GetScreenY() const
    {
        if (parent == nullptr)
            return position.y;
        const float base = parent->GetScreenY() + (followsContentOffset ? parent->contentOffset.y : 0.0f);
        return base * parent->GetScale().y / GetScale().y + position.y;
    }

    void Element::SetScreenPosition(FloatPoint pixels)
    {
        const FloatPoint a = FromScreenUnits(pixels);
        FloatPoint local = a;
        if (parent != nullptr)
        {
            // Both points are brought into this element's units before they are subtracted. With
            // scale 1, a parent at 100 with scale 2 and a target of 210 pixels, the local x is 210
            // - 200 = 10.
            const FloatPoint b = FromScreenUnits(parent->ToScreenUnits(parent->GetScreenPosition()));
            local = {a.x - b.x, a.y - b.y};
        }
        if (local == position)
            return;
        // An anchor owns x, so only y is taken from the point while one is set.
        if (anchorMode == kAnchorNone)
            position.x = local.x;
        position.y = local.y;
        NoteDrawChange();
        OnPositionChanged();
    }

    FloatPoint Element::ScreenToLocal(FloatPoint pixels) const
    {
        // The pixels are converted before the subtraction because GetScreenPosition is in the
        // element's own units. LocalToScreen goes the other way: it adds first and scales last.
        const FloatPoint p = FromScreenUnits(pixels);
        const FloatPoint screen = GetScreenPosition();
        return {p.x - screen.x, p.y - screen.y};
    }

    FloatPoint Element::LocalToScreen(FloatPoint local) const
    {
        const FloatPoint scale = GetScale();
        return {(GetScreenX() + local.x) * scale.x, (GetScreenY() + local.y) * scale.y};
    }

    FloatRect Element::GetRect() const
    {
        const FloatPoint p = GetScreenPosition();
        // In the element's own units and without regard to clipping; GetScreenRect gives the same
        // rectangle in pixels.
        return {p.x, p.y, p.x + GetWidth(), p.y + GetHeight()};
    }

    FloatRect Element::GetScreenRect() const
    {
        const FloatRect r = GetRect();
        const FloatPoint scale = GetScale();
        return {r.left * scale.x, r.top * scale.y, r.right * scale.x, r.bottom * scale.y};
    }

    DrawContext Element::GetDrawContext() const { return {GetScreenPosition(), GetScale(), &Renderer2D::Get().batch}; }

    bool Element::ContainsScreenPoint(FloatPoint pixels) const
    {
        const FloatPoint local = ScreenToLocal(pixels);
        // The left and top edges belong to the element, the right and bottom ones do not, so two
        // elements side by side never both contain a point on their common edge. Visibility and
        // clipping are not considered.
        return local.x >= 0.0f && local.y >= 0.0f && GetWidth() > local.x && GetHeight() > local.y;
    }

    void Element::SetX(float x)
    {
        // An anchored element ignores the call, since the next ApplyHorizontalAnchor would
        // overwrite x anyway.
        if (x == position.x || anchorMode != kAnchorNone)
            return;
        position.x = x;
        NoteDrawChange();
        OnPositionChanged();
    }

    void Element::SetY(float y)
    {
        if (y == position.y)
            return;
        position.y = y;
        NoteDrawChange();
        OnPositionChanged();
    }

    void Element::SetPosition(float x, float y)
    {
        if (x == position.x && y == position.y)
            return;
        // With an anchor set, x is dropped but y still takes effect.
        if (anchorMode == kAnchorNone)
            position.x = x;
        position.y = y;
        NoteDrawChange();
        OnPositionChanged();
    }

    void Element::SetHorizontalAnchor(std::int32_t mode, float offset)
    {
        // Switching to kAnchorNone does not bring back an earlier x; the element stays where the
        // last anchor put it.
        anchorMode = mode;
        anchorOffset = offset;
        ApplyHorizontalAnchor();
    }

    void Element::ApplyHorizontalAnchor()
    {
        if (anchorMode == kAnchorNone)
        {
            OnAnchorApplied();
            return;
        }
        // Must run again whenever the own width, the parent's width or either scale changes, as x
        // is worked out from them and then stored.
        const float w = GetSize().width;
        float pw = float(Renderer2D::Get().referenceWidth);
        if (parent != nullptr)
            pw = parent->GetSize().width * parent->GetScale().x / GetScale().x;
        float x = position.x;
        switch (anchorMode)
        {
        case kAnchorInsideLeft:
            x = anchorOffset;
            break;
        case kAnchorOutsideLeft:
            x = -(w + anchorOffset);
            break;
        case kAnchorInsideRight:
            // With a parent width of 800, an own width of 100 and an offset of 10, x is 690: a
            // positive offset moves the element inwards from the right edge. In the centre case
            // the same numbers give 350 + 10 = 360.
            x = pw - w - anchorOffset;
            break;
        case kAnchorOutsideRight:
            x = pw + anchorOffset;
            break;
        case kAnchorCentre:
            x = (pw - w) * 0.5f + anchorOffset;
            break;
        default:
            break;
        }
        const FloatPoint before = position;
        // Both coordinates are rounded down to whole units, y as well, although the anchor does
        // not set it. OnPositionChanged is not called here; OnAnchorApplied is, on every path
        // through this method.
        position.x = Utility::Floor(x);
        position.y = Utility::Floor(position.y);
        if (!(position == before))
            NoteDrawChange();
        OnAnchorApplied();
    }

    void Element::CentreInParent()
    {
        const FloatPoint before = position;
        const bool anchored = anchorMode >= kAnchorInsideLeft && anchorMode <= kAnchorCentre;
        if (parent != nullptr)
        {
            const FloatPoint scale = GetScale(), parentScale = parent->GetScale();
            // The sizes are compared in pixels and the result is divided by the own scale. A
            // parent of 400 at scale 2 and an element of 100 at scale 1 give (800 - 100) / 2 =
            // 350.
            const float ownW = scale.x * GetWidth(), ownH = scale.y * GetHeight();
            const float parentW = parent->GetWidth() * parentScale.x, parentH = parent->GetHeight() * parentScale.y;
            if (!anchored)
                position.x = (parentW - ownW) * 0.5f / scale.x;
            position.y = (parentH - ownH) * 0.5f / scale.y;
        }
        else
        {
            const Renderer2D& renderer = Renderer2D::Get();
            // Without a parent the reference size is used, and no scale comes into it.
            if (!anchored)
                position.x = (float(renderer.referenceWidth) - GetWidth()) * 0.5f;
            position.y = (float(renderer.referenceHeight) - GetHeight()) * 0.5f;
        }
        // Moves that change nothing stay silent, so centring can be repeated without redraws or
        // calls to the parent.
        if (!(position == before))
        {
            NoteDrawChange();
            OnPositionChanged();
        }
    }

    void Element::CentreHorizontally()
    {
        // Horizontal centring is left to the anchor if there is one. CentreVertically has no such
        // test, as anchors do not choose y.
        if (anchorMode >= kAnchorInsideLeft && anchorMode <= kAnchorCentre)
            return;
        const float before = position.x;
        if (parent != nullptr)
        {
            const float sx = GetScale().x;
            position.x = (parent->GetWidth() * parent->GetScale().x - sx * GetWidth()) * 0.5f / sx;
        }
        else
            position.x = (float(Renderer2D::Get().referenceWidth) - GetWidth()) * 0.5f;
        if (position.x != before)
        {
            NoteDrawChange();
            OnPositionChanged();
        }
    }

    void Element::CentreVertically()
    {
        const float before = position.y;
        if (parent != nullptr)
        {
            const float sy = GetScale().y;
            position.y = (parent->GetHeight() * parent->GetScale().y - sy * GetHeight()) * 0.5f / sy;
        }
        else
            position.y = (float(Renderer2D::Get().referenceHeight) - GetHeight()) * 0.5f;
        if (position.y != before)
        {
            NoteDrawChange();
            OnPositionChanged();
        }
    }

    Element* Element::FindControlAt(FloatPoint point, const FloatRect* clipRect)
    {
        // A null rectangle means no clipping, while one of all zeros means that nothing is left to
        // hit. The two must not be confused by callers.
        if (clipRect != nullptr && *clipRect == FloatRect{})
            return nullptr;
        if (!IsShown())
            return nullptr;
        return FindControlAtShown(point, clipRect, nullptr);
    }

    // The hit test below an element known to be shown: a visible child of it is shown too, so the
    // walk up the tree is not repeated at every level, and each child's screen position is made
    // from its parent's instead of from the root again.
    Element* Element::FindControlAtShown(FloatPoint point, const FloatRect* clipRect, const FloatPoint* parentScreen)
    {
        if (clipRect != nullptr && *clipRect == FloatRect{})
            return nullptr;
        FloatPoint screen = position;
        // The top call has no parentScreen and works it out from the root; deeper calls get it
        // from the loop below.
        if (parent != nullptr)
            screen = ScreenPositionUnder(parentScreen != nullptr ? *parentScreen : parent->GetScreenPosition());
        const FloatPoint scale = GetScale();
        FloatRect r{screen.x * scale.x, screen.y * scale.y, (screen.x + GetWidth()) * scale.x, (screen.y + GetHeight()) * scale.y};
        if (clipRect != nullptr)
        {
            const FloatRect& c = *clipRect;
            // Keeps the part inside the clip: an element from 0 to 100 under a clip from 50 to 200
            // leaves 50 to 100. Rectangles that do not meet give the all-zero one, which the tests
            // here read as empty.
            if (r.left < c.right && r.top < c.bottom && c.right >= r.left && c.bottom >= r.top)
                r = {std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right), std::min(r.bottom, c.bottom)};
            else
                r = {};
        }
        // Only a clipping element cuts off its subtree. Without clip, children may stick out and
        // be hit even where this element itself is not.
        if (clip && r == FloatRect{})
            return nullptr;
        const FloatRect* childClip = clip ? &r : clipRect;
        // Goes from the last child to the first, so where siblings overlap the later one wins.
        // Counting down this way also ends correctly for an unsigned index and an empty list.
        for (std::size_t i = children.Size(); i-- > 0;)
        {
            Element* child = children[i];
            // A hidden or disabled child takes its whole subtree out of the search.
            if (!child->visible || !child->enabled)
                continue;
            if (Element* hit = child->FindControlAtShown(point, childClip, &screen))
                return hit;
        }
        // Tested after the children, so the deepest hit is returned. An element with mouseEnabled
        // false lets the point through to what lies behind it, though its children can still be
        // hit.
        if (mouseEnabled && enabled && point.x >= r.left && point.y >= r.top && r.right > point.x && r.bottom > point.y)
            return this;
        return nullptr;
    }
}
