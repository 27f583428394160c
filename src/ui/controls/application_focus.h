#pragma once
// Whether the application's window is the one in the foreground, as the last activation message
// the UI root handled said. The process has one window, so this is one flag.

namespace UI::Controls
{
    bool IsApplicationActive();
    void SetApplicationActive(bool active);
}
