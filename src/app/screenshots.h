#pragma once
// Screenshots: the back buffer as it stands, saved as the next numbered PNG file in the
// "Screenshots" folder beside the settings file.

#include <string>

namespace Client
{
    // Documents + "/My Games/Kestrune/Screenshots".
    std::wstring GetScreenshotFolder();
    // The folder + "/screenshot-" + the number one past the highest present (at least 4 digits) + ".png".
    std::wstring GetNextScreenshotPath();
    std::wstring GetNextScreenshotPath(const std::wstring& folder);
    // Writes the next screenshot of the framework's device. False when no picture was saved (no
    // device, the folder cannot be made, the back buffer cannot be read or the file not written);
    // a half-written file is removed.
    bool TakeScreenshot();
}
