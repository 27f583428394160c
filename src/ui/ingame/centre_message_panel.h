#pragma once
// STAND-IN for the centre message panel, which is not built yet: it keeps each message it is asked
// to show with its sound and value, in order. The work that builds the centre message panel
// replaces this file.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/ingame/window_stand_in.h"

namespace UI::Controls::InGame
{
    class CentreMessagePanel : public InGameWindow
    {
    public:
        struct Message
        {
            std::wstring text;
            std::wstring sound;
            std::int32_t value = 0;
        };
        void ShowMessage(const std::wstring& text, const std::wstring& sound, std::int32_t value) { messages.push_back({text, sound, value}); }
        std::vector<Message> messages;
    };
}
