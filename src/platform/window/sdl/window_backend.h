#pragma once
// Chooses the window backend for a run: KESTRUNE_WINDOW=headless gives the headless window (and its
// message boxes on standard error); anything else the SDL window with real message boxes.
// KESTRUNE_CLOSE_AFTER_FRAMES=N closes the window after N passes of the main loop, as a user would.

#include "platform/window/window.h"

#include <memory>

namespace Platform
{
    bool IsHeadlessRequested();
    // Installs the message-box presenter of the chosen backend; safe before any window exists.
    void InstallMessageBoxPresenter();
    // Delivers what is posted to the queue: the process's one queue unless a window of its own is wanted.
    std::unique_ptr<Window> CreateWindowBackend(InputQueue& queue = GetInputQueue());
}
