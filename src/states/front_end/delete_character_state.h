#pragma once
// The character-deletion screen ("DeleteCharacterState"): asks whether to delete the character
// selected on the selection screen, sends the delete request over the shared login session when
// the player confirms, and closes when the server accepts or the player cancels. A refusal shows
// the server's text and lets the player try again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "state_stack/state.h"
#include "states/front_end/front_end_sub_state.h"
#include "states/front_end/pre_game_host.h"

namespace UI::Controls
{
    class Element;
    class UIRoot;
    struct KeyEventArgs;
    namespace Standard
    {
        class Button;
    }
}

namespace States
{
    class DeleteCharacterState : public State, public FrontEndScreen, public FrontEndSubState
    {
    public:
        static constexpr const wchar_t* kLayoutPath = L"Metadata/UI/PreGameState/DeleteCharacterScreen.ui";

        struct Services
        {
            // The text of a refusal code; none: the backend-errors table.
            std::function<std::wstring(std::uint8_t)> errorText;
            // The name of the character to delete; none: the selection screen's selected name.
            std::function<std::wstring()> selectedName;
        };

        explicit DeleteCharacterState(StateStack& stack, Services services = {});
        ~DeleteCharacterState() override;

        void FrameMove(std::uint64_t now, std::uint32_t elapsed) override;
        void Enter() override;
        void Exit() override;

        void SetLoginSession(std::shared_ptr<Sessions::LoginSession> session) override;
        void SetUIArea(UI::Controls::UIRoot* root, UI::Controls::Element* area) override;
        void SetScreenArea(PreGameHost* host, UI::Controls::Element* area) override;

        // The question for a name: "Delete character", a line break, the name in double quotes, "?".
        static std::wstring Warning(const std::wstring& name);

        // Null while the screen is not entered.
        UI::Controls::Element* GetMainFrame() const { return mainFrame_; }
        UI::Controls::Standard::Button* GetDeleteButton() const { return deleteButton_; }
        UI::Controls::Standard::Button* GetCancelButton() const { return cancelButton_; }
        UI::Controls::Element* GetWarning() const { return warning_; }
        UI::Controls::Element* GetMessage() const { return message_; }

    private:
        void OnKeyPressed(UI::Controls::KeyEventArgs* args);
        void OnButton(UI::Controls::Element* button);
        void OnDeleteResult(std::uint8_t result);
        std::wstring SelectedName() const;
        void ForgetControls();

        StateStack& stack_;
        Services services_;
        UI::Controls::UIRoot* uiRoot_ = nullptr;
        UI::Controls::Element* area_ = nullptr;
        std::shared_ptr<Sessions::LoginSession> session_;
        bool cancelRequested_ = false;
        // Between Enter and Exit: a result after Exit finds no controls and is dropped.
        bool entered_ = false;
        UI::Controls::UIRoot* keysRoot_ = nullptr;
        UI::Controls::Element* mainFrame_ = nullptr;
        UI::Controls::Standard::Button* cancelButton_ = nullptr;
        UI::Controls::Standard::Button* deleteButton_ = nullptr;
        UI::Controls::Element* warning_ = nullptr;
        UI::Controls::Element* message_ = nullptr;
    };
}
