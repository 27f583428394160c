#pragma once
// The common frame of the in-game dialog windows: a tiled background, an eight-piece border drawn
// outside the window's rectangle, a title bar whose ornamental centrepiece rises above the window
// and carries an optional icon and the title, and a close button in the top right corner. Each
// part is optional. The close button only looks and clicks like one: each window subscribes its
// own handler. The frame's one behaviour is that Escape hides the window.

#include <string>

#include "utility/log.h"

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/picture.h"

namespace UI::Controls::InGame
{
    class Window : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kBackgroundImage = L"Art/2DArt/UIImages/Background1";
        static constexpr float kCentrepieceRise = 64.0f;
        static constexpr float kTitleX = 29.0f, kTitleY = 74.0f, kTitleWidth = 243.0f, kTitleHeight = 42.0f;
        static constexpr float kIconX = 92.0f, kIconY = 10.0f;
        static constexpr float kCloseButtonY = 11.0f, kCloseButtonInset = 15.0f;
        static constexpr std::uint16_t kSmallestTitleSize = 10;

        Window(const std::wstring& title, const std::wstring& iconPath, bool titleBar, bool closeButton, bool border, bool background);
        ~Window() override;
        Window(const Window&) = delete;
        Element* Clone() const override { return nullptr; }

        // The title in the button face at 88 % of the large theme size, shrunk (never below 10
        // points) until it fits the label. Only for a window made with a title bar.
        void SetTitle(const std::wstring& title);
        // Raises the key-down event; Escape then hides the window and is handled, other keys pass.
        void OnKeyDown(KeyEventArgs& args) override;

        // Null when the window was made without that part.
        Standard::Picture* GetCentrepiece() const { return centrepiece_; }
        Standard::Picture* GetIcon() const { return icon_; }
        Standard::AdvancedLabel* GetTitleLabel() const { return titleLabel_; }
        Standard::Frame* GetTitleBar() const { return titleBar_; }
        Standard::ImageButton* GetCloseButton() const { return closeButton_; }

    protected:
        // For a box whose controls all come from a dialog's layout file: sizes the window to what
        // the layout holds, reads the layout in (LoadDialogLayout) and returns its frame of that
        // name, found or stood in, where the box finds the rest of its controls.
        Standard::Frame* LoadLayoutFrame(const std::wstring& path, const wchar_t* frameName, const wchar_t* dialogName);

    private:
        Standard::Picture* centrepiece_ = nullptr;
        Standard::Picture* icon_ = nullptr;
        Standard::AdvancedLabel* titleLabel_ = nullptr;
        Standard::Frame* titleBar_ = nullptr;
        Standard::ImageButton* closeButton_ = nullptr;
    };

    // Reads a dialog's layout file into the window; a missing or unreadable file leaves it empty
    // with a warning naming the dialog, so its controls come from FindOrStandIn.
    void LoadDialogLayout(Element& window, const std::wstring& path, const wchar_t* dialogName);

    // A named control of a dialog's layout, or an empty one of that name in its place (with a
    // warning) when the layout lacks it or holds something else under that name: a broken layout
    // costs the dialog its looks, never the client.
    template <typename T>
    T* FindOrStandIn(Element& parent, const wchar_t* name, const wchar_t* dialogName)
    {
        if (auto* found = dynamic_cast<T*>(parent.children.FindByPath(name)))
            return found;
        LOG_WARN(L"The " << dialogName << L"'s layout has no \"" << name << L"\"; an empty one stands in for it");
        auto* made = new T();
        made->SetName(name);
        parent.children.Append(made);
        return made;
    }

    // A delegate for a click or visibility event that hides one window.
    class HideOnEvent
    {
    public:
        explicit HideOnEvent(Element& window) : window_(&window) {}
        void operator()(Element*) const { window_->SetVisible(false); }

    private:
        Element* window_;
    };
}
