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

    // The desktop's display (the X server) can go away under a running window. Its loss is met on
    // the thread that next talks to it: the handler set here is called once there, and the process
    // ends with DisplayLostExitCode as soon as it returns. Nothing is torn down: nothing could be
    // shown or released on a display that is gone, and every resource report would try to show a
    // message box on it. From the loss on, message boxes go to standard error.
    constexpr int DisplayLostExitCode = 4;
    void SetDisplayLostHandler(void (*handler)());
    bool IsDisplayLost();
}
