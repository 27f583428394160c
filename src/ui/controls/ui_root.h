#pragma once
// The state a screen's UI root keeps about interaction: the root element, the focused, captured,
// hovered and topmost controls, the owners of the open attached pop-ups and the tooltip, the
// pointer position and the argument records input is delivered with. None of the control pointers
// owns; a control leaving the tree is forgotten.

#include "utility/event.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace UI::Controls
{
    class Element;

    struct MouseEventArgs
    {
        bool handled = false;
        float localX = 0.0f, localY = 0.0f;
        float screenX = 0.0f, screenY = 0.0f;
        std::int32_t button = 32;
        std::int32_t wheelSteps = 0;
        std::int32_t wheelLines = 0;
    };

    struct KeyEventArgs
    {
        bool handled = false;
        std::int32_t key = 0;
        std::uint16_t character = 0;
        bool repeat = false;
        bool shift = false, control = false, alt = false;
    };

    // A record for notifications that only carry the handled flag.
    struct EventArgs
    {
        bool handled = false;
    };

    struct InputEvents
    {
        Utility::Event<MouseEventArgs*> mouseDoubleClick, mouseDown, mouseUp, mouseMove, mouseEnter, mouseLeave, mouseWheel;
        Utility::Event<KeyEventArgs*> keyDown, keyUp;
    };

    class UIRoot
    {
    public:
        UIRoot();
        ~UIRoot();
        UIRoot(const UIRoot&) = delete;
        UIRoot& operator=(const UIRoot&) = delete;

        // The root element: owned, and given this root (a fresh frame of scale mode 3 by default).
        Element& GetRootControl() const { return *m_root; }
        void SetRootControl(std::unique_ptr<Element> root);

        void SetFocus(Element* control);
        void ClearFocus();
        void SetMouseCapture(Element* control);
        void ReleaseMouseCapture();
        void HideTooltip();
        // Drops every reference to exactly this control; a capture it holds is released.
        void ForgetControl(Element* control);
        // The hit test at the mouse position becomes the hovered control (enter and leave are the
        // input routing's, not wired yet).
        void FindControlUnderCursor();

        Element* GetFocusedControl() const { return focused; }
        Element* GetCapturedControl() const { return captured; }

        static bool IsShiftDown();
        static bool IsControlDown();
        static bool IsAltDown();
        static bool IsMouseButtonDown(std::uint32_t flag);
        static std::uint32_t GetWheelScrollLines() { return 3; }

        InputEvents previewInput;
        InputEvents unhandledInput;
        std::unordered_set<std::wstring> loadedLayouts;
        Element* captured = nullptr;
        Element* focused = nullptr;
        Element* savedFocus = nullptr;
        Element* topmost = nullptr;
        Element* hovered = nullptr;
        Element* attachedPopupOwner = nullptr;
        Element* tooltipOwner = nullptr;
        std::int32_t mouseX = 0, mouseY = 0;
        MouseEventArgs mouseArgs;
        std::int32_t currentButton = 32;
        KeyEventArgs keyArgs;
        float totalTime = 0.0f;
        // The system's cursor size in pixels, which pop-ups keep clear of (the standard cursor's).
        std::int32_t cursorWidth = 32, cursorHeight = 32;
        // The window's mouse capture, taken and released with the control's (a test may watch it).
        std::function<void(bool capture)> windowCapture;

    private:
        std::unique_ptr<Element> m_root;
    };
}
