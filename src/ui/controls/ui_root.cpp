/*
 * Keeps the state that a tree of elements shares: the root element, the focus, the mouse capture,
 * the tooltip owner and the last cursor position. The element references are plain pointers that
 * own nothing, so ForgetControl has to clear them before an element goes away. Focus and capture
 * changes update the field first and call the element's handler afterwards, because a handler may
 * call back into the root. Deleting a root during its own dispatch is put off until the outermost
 * Dispatching guard ends.
 */
#include "ui/controls/ui_root.h"

#include "platform/input/input_queue.h"
#include "platform/input/window_messages.h"
#include "ui/controls/element.h"
#include "ui/controls/standard/frame.h"

#include <cstdio>
#include <cstdlib>

namespace UI::Controls
{
    UIRoot::UIRoot()
    {
        // With at most one entry per bucket, the 8 buckets asked for take eight layouts before the
        // table has to grow.
        loadedLayouts.max_load_factor(1.0f);
        loadedLayouts.rehash(8);
        CreateRootFrame();
    }

    // A destroying delete runs while the object is still whole, which is what lets it return
    // without destroying anything. It must then call the destructor and free the memory itself.
    void UIRoot::operator delete(UIRoot* root, std::destroying_delete_t)
    {
        if (root->m_dispatchDepth > 0)
        {
            root->m_deletePending = true;
            return;
        }
        root->~UIRoot();
        ::operator delete(root);
    }

    UIRoot::Dispatching::~Dispatching()
    {
        // Guards nest: going from depth 2 to 1 does nothing, and only the step to 0 carries out a
        // waiting delete. After that the root is gone, so code following the outermost guard must
        // not touch it.
        if (--m_root.m_dispatchDepth == 0 && m_root.m_deletePending)
        {
            m_root.m_deletePending = false;
            delete &m_root;
        }
    }

    UIRoot::~UIRoot()
    {
        // A root that is a local or a member does not pass through operator delete, so its
        // destruction cannot be put off.
        if (m_dispatchDepth > 0)
        {
            std::fputs("UIRoot destroyed by a handler of its own dispatch; delete a root made with new instead, which waits for the dispatch to end\n", stderr);
            std::abort();
        }
        // The tree goes first, while the references it clears still point into it.
        if (m_root)
            m_root->SetUIRoot(nullptr);
        m_root.reset();
    }

    void UIRoot::SetRootControl(std::unique_ptr<Element> root)
    {
        // The old tree is detached while it still exists; the assignment below destroys it.
        if (m_root)
            m_root->SetUIRoot(nullptr);
        m_root = std::move(root);
        if (m_root)
            m_root->SetUIRoot(this);
    }

    void UIRoot::SetFocus(Element* control)
    {
        if (control == focused)
            return;
        // A control that cannot take the focus counts as null, so asking for it takes the focus
        // from the present holder.
        if (control != nullptr && !(control->IsEnabled() && control->acceptsFocus && control->IsShown()))
            control = nullptr;
        Element* old = focused;
        focused = control;
        if (old != nullptr)
            old->OnFocusLost();
        // Read again because OnFocusLost may have moved or cleared the focus. If it gave the focus
        // back to old, that inner call has already told old, and the test skips a second notice.
        if (focused != nullptr && focused != old)
            focused->OnFocusGained();
    }

    void UIRoot::ClearFocus()
    {
        if (focused == nullptr)
            return;
        Element* old = focused;
        focused = nullptr;
        old->OnFocusLost();
        if (focused != nullptr)
            focused->OnFocusGained();
    }

    void UIRoot::SetMouseCapture(Element* control)
    {
        // An element that has left this root (deleted by a handler, say) cannot hold its capture.
        if (control != nullptr && control->GetUIRoot() != this)
            return;
        if (windowCapture)
            windowCapture(true);
        captured = control;
    }

    void UIRoot::ReleaseMouseCapture()
    {
        if (windowCapture)
            windowCapture(false);
        Element* old = captured;
        // Cleared before the call, so the handler finds the capture free and may take it again.
        captured = nullptr;
        if (old != nullptr)
            old->OnMouseCaptureLost();
    }

    void UIRoot::HideTooltip()
    {
        // Focus inside the tooltip is given up while the owner is still known, since the tip is
        // reached through it.
        if (focused != nullptr && tooltipOwner != nullptr)
            if (Element* tip = tooltipOwner->GetTooltip(); tip != nullptr && focused->IsSelfOrDescendantOf(tip))
                ClearFocus();
        tooltipOwner = nullptr;
    }

    // Focus and hover are dropped silently; only a lost capture is reported. The control must
    // still be alive here, as its OnMouseCaptureLost is called.
    void UIRoot::ForgetControl(Element* control)
    {
        if (control == nullptr)
            return;
        if (hovered == control)
            hovered = nullptr;
        if (focused == control)
            focused = nullptr;
        if (savedFocus == control)
            savedFocus = nullptr;
        if (topmost == control)
            topmost = nullptr;
        if (attachedPopupOwner == control)
            attachedPopupOwner = nullptr;
        if (tooltipOwner == control)
            tooltipOwner = nullptr;
        if (captured == control)
        {
            if (windowCapture)
                windowCapture(false);
            captured = nullptr;
            control->OnMouseCaptureLost();
        }
    }


    CursorPoint UIRoot::GetCursorPosition()
    {
        std::int32_t x = 0, y = 0;
        // When the position cannot be read, the last known one is returned.
        if (Platform::GetCursorState().Get(x, y))
        {
            mouseX = x;
            mouseY = y;
        }
        return {mouseX, mouseY};
    }

    bool UIRoot::IsShiftDown() { return Platform::GetKeyboardState().IsPressed(Platform::Key::kShift); }
    bool UIRoot::IsControlDown() { return Platform::GetKeyboardState().IsPressed(Platform::Key::kControl); }
    bool UIRoot::IsAltDown() { return Platform::GetKeyboardState().IsPressed(Platform::Key::kMenu); }

    // Takes exactly one button bit. The key codes skip 0x03, so they are listed, not computed: 4
    // gives 0x04 but 8 gives 0x05. A combination such as 3 matches no case and returns false.
    bool UIRoot::IsMouseButtonDown(std::uint32_t flag)
    {
        std::uint32_t key = 0;
        switch (flag)
        {
        case 1: key = 0x01; break;
        case 2: key = 0x02; break;
        case 4: key = 0x04; break;
        case 8: key = 0x05; break;
        case 16: key = 0x06; break;
        default: return false;
        }
        return Platform::GetKeyboardState().IsPressed(key);
    }
}
