#pragma once
// A virtual X server of the test's own (Xvfb, on a display number it picks itself) and what a user
// would see of a window on it: its pixels as the server holds them, and a close as a window
// manager sends it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

class VirtualDisplay
{
public:
    // Starts Xvfb with one screen of the given size; Started() tells whether it came up.
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Started() const { return m_connection != nullptr; }
    // Ends the server at once (SIGKILL), as a display that goes away under its programs; this
    // object's own connection is closed first.
    void Kill();
    // ":N", for the DISPLAY of the programs shown on it.
    const std::string& Name() const { return m_name; }

    struct Capture
    {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows from the top
        std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    };
    // The client area of the first viewable top-level window with this title, as it shows now.
    std::optional<Capture> CaptureWindow(const std::string& title);
    // Asks the window to close as a window manager would (WM_DELETE_WINDOW); false when there is
    // no such window.
    bool CloseWindow(const std::string& title);

    // A picture as the server holds it: 0xAARRGGBB, rows from the top; the hot spot for a pointer.
    struct Picture
    {
        int width = 0;
        int height = 0;
        int hotX = 0;
        int hotY = 0;
        std::vector<std::uint32_t> pixels;
    };
    // The window's icon as a window manager reads it (its _NET_WM_ICON property, first size).
    std::optional<Picture> WindowIcon(const std::string& title);
    // The pointer shown over the middle of the window (the pointer is moved there first), read
    // through the XFixes extension.
    std::optional<Picture> PointerOverWindow(const std::string& title);

private:
    unsigned long FindWindow(const std::string& title);

    pid_t m_server = -1;
    std::string m_name;
    _XDisplay* m_connection = nullptr;
};

// Seconds of processor time (user and system, all threads) the process has used so far; a
// negative value when it cannot be read.
double ProcessorSeconds(pid_t process);
