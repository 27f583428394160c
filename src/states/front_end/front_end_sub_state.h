#pragma once
// What the pre-game state and the account screens need of each other: a front-end screen lays its
// layout out in an area of the pre-game state's UI root, the login screen lets the account screens
// fill its user-name box and clear its password, and a screen that closes through a done flag pops
// itself at its next frame.

#include <string>

namespace UI::Controls
{
    class Element;
    class UIRoot;
}

namespace States
{
    class StateStack;

    class FrontEndSubState
    {
    public:
        virtual ~FrontEndSubState() = default;
        // The pre-game state's UI root and the frame the screen loads its layout into; neither is
        // owned, and both stay valid while the pre-game state is entered.
        virtual void SetUIArea(UI::Controls::UIRoot* root, UI::Controls::Element* area) = 0;
    };

    // The login screen as the account screens reach it (found by the name "LoginState").
    class LoginScreenAccess
    {
    public:
        virtual ~LoginScreenAccess() = default;
        // True while the login screen is entered and has its controls.
        virtual bool HasControls() const = 0;
        virtual void SetUserNameText(const std::wstring& text) = 0;
        virtual void ClearPassword() = 0;
        virtual void RefreshPasswordHint() = 0;
    };

    // The selection screen as the deletion screen reaches it (found by the name
    // "SelectCharacterState"): the name of the selected character, empty when none is selected.
    class SelectedCharacterAccess
    {
    public:
        virtual ~SelectedCharacterAccess() = default;
        virtual std::wstring GetSelectedCharacterName() const = 0;
    };

    // The frame step of the screens that close through a done flag: when the flag is set the top
    // state leaves the stack (Exit) and the new top, if any, is uncovered. The flag stays set until
    // the screen's next Enter clears it.
    void PopWhenDone(StateStack& stack, bool done);
}
