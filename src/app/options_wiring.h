#pragma once
// What the options panel takes from the application: the settings object and the display device
// (the applied record, the render system's capabilities, the window's full-screen modes and its
// one adapter). Registered by start-up before the front end builds its panel.

namespace Client
{
    void RegisterOptionsPanelServices();
    void UnregisterOptionsPanelServices();
}
