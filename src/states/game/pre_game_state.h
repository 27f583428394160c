#pragma once
// The bottom of the front end as the game's states see it: its name and flags and the message queue
// that the in-game state hands its reasons to when it falls back to the front end. The front end's
// host (States::PreGameHost) derives from it and shows the queued lines in its message list.

#include <string>
#include <vector>

#include "state_stack/state.h"

namespace States
{
    class PreGameState : public State
    {
    public:
        PreGameState() : State(L"PreGameState", true, true, true) {}
        // Empty texts are dropped; the rest appear prefixed "> " in the front end's message list at
        // its next frame.
        void QueueMessage(const std::wstring& text)
        {
            if (!text.empty())
                queuedMessages.push_back(text);
        }
        std::vector<std::wstring> queuedMessages;
    };
}
