#pragma once
// STAND-IN for the pre-game state, the bottom of the front end, which is not built yet: only its
// name and flags and the message queue that other states hand their reasons to. The front end's
// first work replaces it with the real state.

#include <string>
#include <vector>

#include "state_stack/state.h"

namespace States
{
    class PreGameState : public State
    {
    public:
        PreGameState() : State(L"PreGameState", true, true, true) {}
        // Shown prefixed "> " in the front end's message list.
        void QueueMessage(const std::wstring& text) { queuedMessages.push_back(text); }
        std::vector<std::wstring> queuedMessages;
    };
}
