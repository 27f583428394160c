#pragma once
// The in-game escape menu: log out, leave the game, open the options or go back to playing. The
// game keeps running and drawing below it; it closes itself at the next frame move after a choice.

#include <cstdint>
#include <functional>
#include <memory>

#include "state_stack/state_stack.h"

namespace UI::Controls
{
    class Element;
    class UIRoot;
    struct KeyEventArgs;
}

namespace States
{
    class EscapeState : public State
    {
    public:
        // closeWindow: sends WM_CLOSE to the main window (the window layer's, registered by main).
        EscapeState(StateStack& stack, std::function<void()> closeWindow = {});
        ~EscapeState() override;

        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void FrameRender(Platform::GraphicsDevice& device, double time, double elapsed) override;
        Platform::HResult OnDeviceReset(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& surface) override;
        bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam, Platform::LParam lParam) override;
        void Enter() override;
        void Exit() override;

        UI::Controls::UIRoot& GetUIRoot() const { return *uiRoot_; }
        UI::Controls::Element* GetMenu() const { return menu_; }
        bool IsClosing() const { return closing_; }

    private:
        void OnKey(UI::Controls::KeyEventArgs* args);
        void OnButton(UI::Controls::Element* button);

        StateStack& stack_;
        std::function<void()> closeWindow_;
        std::unique_ptr<UI::Controls::UIRoot> uiRoot_;
        UI::Controls::Element* menu_ = nullptr;
        UI::Controls::Element* exitToLogIn_ = nullptr;
        UI::Controls::Element* exitGame_ = nullptr;
        UI::Controls::Element* options_ = nullptr;
        UI::Controls::Element* resume_ = nullptr;
        bool closing_ = false;
        float clock_ = 0.0f;
    };
}
