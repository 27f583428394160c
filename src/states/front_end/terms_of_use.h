#pragma once
// The login screen's open-beta countdown and terms-of-use window. The countdown shows days, hours,
// minutes and seconds until the open beta starts and hides itself at zero. The terms window holds
// the agreement in a scrolling frame whose "I Agree" and "I Disagree" enable only once the reader
// scrolled to its end; its close button counts as disagreeing. TermsOverlay is the login screen's
// full-screen dimming frame that holds the window and hides on either answer.

#include <cstdint>
#include <functional>
#include <string>

#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/in_game_window.h"
#include "utility/event.h"

namespace UI::Controls
{
    namespace Layout
    {
        class LayoutFrame;
    }
    namespace Standard
    {
        class AdvancedLabel;
        class ScrollableFrame;
    }
    namespace InGame
    {
        class AcceptDeclineControl;
    }
}

namespace UI::Controls::PreGame
{
    // Seconds since 1970 UTC.
    using WallClock = std::function<std::int64_t()>;
    std::int64_t SystemUtcNow();

    // When the open beta opens (2013-01-23 21:00:00 UTC) and the last moment the countdown is put
    // on the login screen (2013-01-03 21:00:00 UTC).
    std::int64_t OpenBetaStart();
    std::int64_t OpenBetaCountdownCutoff();

    class OpenBetaTimer : public Standard::Frame
    {
    public:
        static constexpr const wchar_t* kImage = L"Art/2DArt/UIImages/openbetatimer";

        explicit OpenBetaTimer(WallClock now = {});
        OpenBetaTimer(const OpenBetaTimer&) = delete;
        Element* Clone() const override { return nullptr; }

        void Update(float totalTime, float elapsed) override;

        // Days, hours, minutes, seconds.
        Standard::AdvancedLabel* GetLabel(std::size_t index) const { return labels_[index]; }

    private:
        WallClock now_;
        Standard::AdvancedLabel* labels_[4] = {};
    };

    class TermsOfUseFrame : public Standard::Frame
    {
    public:
        TermsOfUseFrame();
        TermsOfUseFrame(const TermsOfUseFrame&) = delete;
        Element* Clone() const override { return nullptr; }

        // New agreement text: the buttons are disabled until it is read to its end.
        void SetText(const std::wstring& text);
        void Update(float totalTime, float elapsed) override;

        Standard::ScrollableFrame* GetScrollFrame() const { return scroll_; }
        Standard::AdvancedLabel* GetAgreementLabel() const { return agreement_; }
        InGame::AcceptDeclineControl* GetButtons() const { return buttons_; }

        Utility::Event<> Agreed;
        Utility::Event<> Declined;

    private:
        void OnAccept() { Agreed.Raise(); }
        void OnDecline() { Declined.Raise(); }
        void SetButtonsEnabled(bool enabled);

        Layout::LayoutFrame* stack_ = nullptr;
        Standard::ScrollableFrame* scroll_ = nullptr;
        Standard::AdvancedLabel* agreement_ = nullptr;
        InGame::AcceptDeclineControl* buttons_ = nullptr;
        bool enabled_ = false;
    };

    class TermsOfUseWindow : public InGame::Window
    {
    public:
        static constexpr const wchar_t* kIntro =
            L"You must agree to the terms of use before you can play Kestrune. Please read them carefully.\nWhen you have read all the "
            L"way to the bottom of the agreement, the agree and disagree options will enable.";

        TermsOfUseWindow();
        ~TermsOfUseWindow() override;
        TermsOfUseWindow(const TermsOfUseWindow&) = delete;

        TermsOfUseFrame* GetTermsFrame() const { return frame_; }

        Utility::Event<> Agreed;
        Utility::Event<> Declined;

        // Nothing under the window receives the pointer or keys that reach it.
        void OnMouseDoubleClick(MouseEventArgs& args) override { args.handled = true; }
        void OnMouseDown(MouseEventArgs& args) override { args.handled = true; }
        void OnMouseUp(MouseEventArgs& args) override { args.handled = true; }
        void OnMouseMove(MouseEventArgs& args) override { args.handled = true; }
        void OnMouseEnter(MouseEventArgs& args) override { args.handled = true; }
        void OnMouseLeave(MouseEventArgs& args) override { args.handled = true; }
        void OnMouseWheel(MouseEventArgs& args) override { args.handled = true; }
        void OnKeyDown(KeyEventArgs& args) override { args.handled = true; }
        void OnKeyUp(KeyEventArgs& args) override { args.handled = true; }

    private:
        void OnAgreed() { Agreed.Raise(); }
        void OnDeclined() { Declined.Raise(); }
        void OnCloseClicked(Element*) { Declined.Raise(); }

        TermsOfUseFrame* frame_ = nullptr;
    };
}

namespace States
{
    // The countdown made for the login screen: named "ob_timer", centred, 14 units below the logo,
    // shown only when the screen is entered no later than the countdown cut-off.
    UI::Controls::PreGame::OpenBetaTimer* AddOpenBetaTimer(UI::Controls::Element& area, const UI::Controls::Element* logo,
                                                           UI::Controls::PreGame::WallClock now = {});

    // The login screen's terms overlay: a hidden full-screen dimming frame in the area that catches
    // the pointer, holding the terms window centred. Either answer hides it. The area owns both.
    class TermsOverlay
    {
    public:
        explicit TermsOverlay(UI::Controls::Element& area);
        ~TermsOverlay();
        TermsOverlay(const TermsOverlay&) = delete;
        TermsOverlay& operator=(const TermsOverlay&) = delete;

        // Null once the area's children went.
        UI::Controls::Standard::Frame* GetOverlay() const;
        UI::Controls::PreGame::TermsOfUseWindow* GetWindow() const;
        bool IsShown() const;
        void Show();
        void Hide();

    private:
        UI::Controls::Standard::Frame* overlay_ = nullptr;
        UI::Controls::PreGame::TermsOfUseWindow* window_ = nullptr;
        UI::Controls::ElementRef alive_;
    };
}
