#pragma once
// STAND-IN for the chat window, which is not built yet: it keeps the lines printed to it, whether
// its input is open and on which channel, and raises its fade events when told to, so that the
// in-game UI's rules can be checked. The work that builds the chat window replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"
#include "utility/event.h"

namespace UI::Controls::InGame
{
    class ChatWindow : public InGameWindow
    {
    public:
        struct Line
        {
            std::int32_t channel = 0;
            std::wstring sender;
            std::wstring text;
        };

        ChatWindow() { SetVisible(true); }
        void AddMessage(std::int32_t channel, const std::wstring& sender, const std::wstring& text) { lines.push_back({channel, sender, text}); }
        void ActivateInput() { inputOpen = true; }
        // 1 global, 2 party, 3 whisper.
        void ActivateInputOnChannel(std::int32_t channel)
        {
            inputOpen = true;
            this->channel = channel;
        }
        void CloseInput() { inputOpen = false; }
        // Sends the typed line and closes the input.
        void SubmitInput()
        {
            Record(L"SubmitInput");
            inputOpen = false;
        }
        bool IsInputOpen() const { return inputOpen; }

        // Raised by the window when it starts to fade in and when it has faded out.
        Utility::Event<Element*> FadeInStarted;
        Utility::Event<Element*> FadedOut;

        std::vector<Line> lines;
        bool inputOpen = false;
        std::int32_t channel = 0;
    };
}
