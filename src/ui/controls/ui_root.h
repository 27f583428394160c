#pragma once
// The state a screen's UI root keeps about interaction: the root element, the focused, captured,
// hovered and topmost controls, the owners of the open attached pop-ups and the tooltip, the
// pointer position and the argument records input is delivered with. None of the control pointers
// owns; a control leaving the tree is forgotten.

#include "utility/event.h"

#include "platform/input/window_messages.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace UI
{
    struct DrawContext;
}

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

    // A point in client-area pixels.
    struct CursorPoint
    {
        std::int32_t x = 0, y = 0;
        friend bool operator==(const CursorPoint&, const CursorPoint&) = default;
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

    // A key binding for one phase of a key: armed until it runs, re-armed by the other phase, so
    // that a press binding runs once per physical press and a release binding once per release.
    enum KeyBindingPhase : std::int32_t
    {
        kKeyPress = 0,
        kKeyRelease = 1,
    };
    struct KeyBinding
    {
        bool armed = true;
        std::function<void()> callback;
    };

    class UIRoot
    {
    public:
        UIRoot();
        ~UIRoot();
        // A handler may tear the whole UI down, deleting the root that dispatches to it: the root
        // then finishes the message, walk or drawing at hand and is destroyed when its outermost
        // dispatch returns. A root not made with new cannot wait: destroying one during its own
        // dispatch is a programming error that ends the program with a message saying so.
        void operator delete(UIRoot* root, std::destroying_delete_t);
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
        // (previous, current) hovered control: a capture keeps the hovered control; otherwise the
        // focused subtree, the shown tooltip and the root are hit-tested in that order.
        std::pair<Element*, Element*> FindControlUnderCursor();

        // Layouts, once per root lifetime or until Reset; paths compare with separators normalised.
        bool LoadLayoutOnce(const std::wstring& path);
        bool IsLayoutLoaded(const std::wstring& path) const;
        // A fresh root frame: the tree and every reference into it go; saved focus, mouse position
        // and key bindings stay.
        void Reset();
        void CreateRootFrame();

        // Per frame.
        void Update(std::uint32_t elapsedMilliseconds);
        void UpdateControl(Element& control, float total, float elapsed);
        void Render();
        void DrawTopLevelControl(Element& control);
        void DrawControl(Element& control, const FloatRect& clip, float opacity, float brightness, float saturation);
        std::int32_t OnResetDevice();

        // Input: true when the UI consumed the message.
        bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
        Element* FindNextTabStop(Element* from, bool forward) const;
        static Element* FindFirstTabStop(Element* control, bool forward);

        bool FireKeyBinding(std::int32_t phase, std::int32_t key);
        void ArmKeyBinding(std::int32_t phase, std::int32_t key);
        void ReleaseHeldKeyBindings();

        Element* GetFocusedControl() const { return focused; }
        Element* GetCapturedControl() const { return captured; }

        // The pointer now, from the window layer (client pixels); when the window knows it, it also
        // becomes the mouse position. Returns the mouse position.
        CursorPoint GetCursorPosition();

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
        // Key code to its bindings by phase; filled and cleared by the code that binds actions.
        std::unordered_map<std::int32_t, std::map<std::int32_t, KeyBinding>> keyBindings;
        // The key code of the last key message, which a following character's bindings use.
        std::int32_t lastKey = 0;
        // Set by a consumed key-down: the character it typed (both units of a surrogate pair)
        // is swallowed, and nothing after it. Any other message clears it, so that characters
        // with no key-down of their own (an input method's commit) always arrive.
        bool swallowCharacter = false;

    private:
        bool RaiseMouseInputEvent(InputEvents& block, std::uint32_t message, Platform::WParam wParam);
        bool RaiseKeyInputEvent(InputEvents& block, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
        bool RouteMouseMessage(Element* leaving, Element* receiving, std::uint32_t message, Platform::WParam wParam);
        bool RouteKeyMessage(Element* control, std::uint32_t message, Platform::WParam value);
        bool HandleMouseMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
        bool HandleKeyMessage(std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam);
        Element* ShownTooltip() const;
        void UpdateSubtree(Element& control, float total, float elapsed);
        // A child, pop-up or tooltip of the control, walked into when it has work.
        void UpdateChild(Element& control, Element& child, float total, float elapsed);
        // Kept apart from UpdateSubtree, whose every call stays small.
        void UpdateChildren(Element& control, float total, float elapsed);
        void UpdateAttached(Element& control, float total, float elapsed);
        static void MarkWorkEverywhere(Element& control);
        // Every resting element whose class now says it has update work is updated from the next
        // walk on: for work that waited on something outside the tree (a font to load).
        static void AskForWorkEverywhere(Element& control);
        // Where and how a control is drawn in this frame.
        struct DrawPlace;
        // The drawing walk: each child placed from its parent's screen position (null: the
        // control's own, walked up once for a top-level control).
        // parentScale is read with parentScreen only. True when every element it drew caches its
        // drawing (Element::CachesDrawing).
        bool DrawSubtree(Element& control, const FloatPoint* parentScreen, FloatPoint parentScale, const FloatRect& clip, float opacity, float brightness,
                         float saturation);
        // The control and its children, each visited.
        bool DrawWalked(Element& control, const DrawPlace& place);
        // The same, kept as one recording and replayed while nothing in it changed.
        bool DrawKept(Element& control, const DrawPlace& place);
        static bool Caches(Element& control);
        // Marks what holds the topmost and focused controls (Render).
        void NoteHiddenForDraw() const;
        // The control's background and body: replayed from its last draw when its class caches
        // drawing and nothing it was drawn from has changed (true), else drawn and recorded.
        bool DrawOwn(Element& control, const DrawContext& context, FloatSize size);

        // Held by every entry point that runs handlers (messages, the update walk, drawing, the
        // device reset): a deletion of the root waits for the outermost one.
        class Dispatching
        {
        public:
            explicit Dispatching(UIRoot& root) : m_root(root) { ++root.m_dispatchDepth; }
            ~Dispatching();
            Dispatching(const Dispatching&) = delete;
            Dispatching& operator=(const Dispatching&) = delete;

        private:
            UIRoot& m_root;
        };
        int m_dispatchDepth = 0;
        bool m_deletePending = false;

        std::unique_ptr<Element> m_root;
        // The update walk's snapshots of child lists (see UpdateChildren).
        std::vector<Element*> m_walk;
        // The fonts' load count at the last walk (see AskForWorkEverywhere).
        std::uint32_t m_fontLoadsSeen = 0;
    };
}
