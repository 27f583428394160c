/*
 * Runs an Xvfb server as a child process and looks at the windows on it over an X connection of
 * its own. The constructor forks the server, reads the chosen display number back through a pipe
 * and connects; if any step fails the connection stays null, and the window calls then find
 * nothing. Those calls go by title through FindWindow, which lists the top-level windows afresh,
 * so no window id is kept from one call to the next. ProcessorSeconds stands apart from the class
 * and reads the Linux proc file system.
 */
#include "virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // Xlib reports protocol errors (a window that went away between the listing and the read) by
    // calling a handler that exits the process by default.
    int IgnoreXError(Display*, XErrorEvent*) { return 0; }
}

// Each early return leaves m_connection null, which is what Started() reports. A child that was
// forked by then stays in m_server, so the destructor still ends it.
VirtualDisplay::VirtualDisplay(int width, int height)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    // 800 and 600 give "800x600x24", the last part being the colour depth in bits. Both strings
    // are built before the fork, so the child makes only system calls ahead of exec.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string descriptor = std::to_string(ready[1]);
    m_server = ::fork();
    if (m_server == 0)
    {
        ::close(ready[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
        {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        // The server picks a free display number and writes it to the descriptor once it listens.
        ::execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_server < 0)
    {
        ::close(ready[0]);
        return;
    }
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos)
    {
        // Waiting in slices of 200 ms brings the loop back to its deadline even when the server
        // stays silent. An interrupted poll (-1) is simply tried again.
        if (::poll(&wait, 1, 200) <= 0)
            continue;
        char c = 0;
        // A read of 0 bytes means that the last write end is closed, so the server is gone (exit
        // code 127 when Xvfb could not be run). This shows only because the parent closed its own
        // copy of the write end after the fork.
        if (::read(ready[0], &c, 1) != 1)
            break;
        number += c;
    }
    ::close(ready[0]);
    // Digits without the newline may be the start of a longer number, so they are not used.
    if (number.empty() || number.find('\n') == std::string::npos)
        return;
    m_name = ":" + number.substr(0, number.find('\n'));
    // The handler counts for the whole process, not just for this connection.
    XSetErrorHandler(IgnoreXError);
    m_connection = XOpenDisplay(m_name.c_str());
}

VirtualDisplay::~VirtualDisplay()
{
    // The connection goes before the server does: Xlib ends the process when it finds a connection
    // broken.
    if (m_connection)
        XCloseDisplay(m_connection);
    if (m_server > 0)
    {
        ::kill(m_server, SIGTERM);
        // Waiting collects the child's exit status; without it the ended server would stay behind
        // as a zombie.
        int status = 0;
        ::waitpid(m_server, &status, 0);
    }
}

void VirtualDisplay::Kill()
{
    if (m_connection)
        XCloseDisplay(m_connection);
    // Both members are reset, so that the destructor neither closes the connection twice nor
    // signals a process id that may belong to another process by then.
    m_connection = nullptr;
    if (m_server > 0)
    {
        ::kill(m_server, SIGKILL);
        int status = 0;
        ::waitpid(m_server, &status, 0);
    }
    m_server = -1;
}

unsigned long VirtualDisplay::FindWindow(const std::string& title)
{
    if (!m_connection)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_connection, DefaultRootWindow(m_connection), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    // XQueryTree lists the children from the bottom of the stack to the top, so of two windows
    // with the same title the lower one is found.
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(m_connection, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (XFetchName(m_connection, children[i], &name) && name)
        {
            // The whole title must match, not a part of it. Either way the name is Xlib's memory
            // and goes back through XFree.
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

std::optional<VirtualDisplay::Capture> VirtualDisplay::CaptureWindow(const std::string& title)
{
    const Window window = FindWindow(title);
    if (window == 0)
        return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_connection, window, &attributes) || attributes.width <= 0 || attributes.height <= 0)
        return std::nullopt;
    // The server refuses this for a window that is no longer viewable or reaches outside the
    // screen; IgnoreXError keeps the program running and the result is null.
    XImage* image = XGetImage(m_connection, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    Capture capture;
    capture.width = attributes.width;
    capture.height = attributes.height;
    // Rows follow each other without padding: in a capture 100 wide, the pixel at x 5, y 2 has
    // index 205.
    capture.pixels.resize(std::size_t(capture.width) * std::size_t(capture.height));
    for (int y = 0; y < capture.height; ++y)
        for (int x = 0; x < capture.width; ++x)
            capture.pixels[std::size_t(y) * std::size_t(capture.width) + std::size_t(x)] = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return capture;
}

// True means that the request was sent. The window may still be open when this returns, since its
// program decides when to act on it.
bool VirtualDisplay::CloseWindow(const std::string& title)
{
    const Window window = FindWindow(title);
    if (window == 0)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(m_connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    const bool sent = XSendEvent(m_connection, window, False, NoEventMask, &event) != 0;
    XFlush(m_connection);
    return sent;
}

std::optional<VirtualDisplay::Picture> VirtualDisplay::WindowIcon(const std::string& title)
{
    const Window window = FindWindow(title);
    if (window == 0)
        return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so up to 4 MiB are read. A window without the
    // property gives Success with null data.
    if (XGetWindowProperty(m_connection, window, XInternAtom(m_connection, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success || !data)
        return std::nullopt;
    // Format 32 arrives as longs: width, height, then the pixels.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    std::optional<Picture> picture;
    // The sides are limited before they are multiplied, so the product cannot overflow. A 16 x 16
    // icon needs 2 + 256 = 258 values; with fewer the result stays empty.
    if (format == 32 && count >= 2 && values[0] > 0 && values[1] > 0 && values[0] <= 1024 && values[1] <= 1024 && count >= 2 + values[0] * values[1])
    {
        picture.emplace();
        picture->width = int(values[0]);
        picture->height = int(values[1]);
        for (unsigned long i = 0; i < values[0] * values[1]; ++i)
            picture->pixels.push_back(std::uint32_t(values[2 + i]));
    }
    XFree(data);
    return picture;
}

std::optional<VirtualDisplay::Picture> VirtualDisplay::PointerOverWindow(const std::string& title)
{
    const Window window = FindWindow(title);
    int event = 0, error = 0;
    if (window == 0 || !XFixesQueryExtension(m_connection, &event, &error))
        return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_connection, window, &attributes))
        return std::nullopt;
    XWarpPointer(m_connection, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    // Waits until the server has handled the move, so the cursor read next is the one shown over
    // the window.
    XSync(m_connection, False);
    XFixesCursorImage* image = XFixesGetCursorImage(m_connection);
    if (!image)
        return std::nullopt;
    Picture picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.hotX = image->xhot;
    picture.hotY = image->yhot;
    for (int i = 0; i < image->width * image->height; ++i)
        picture.pixels.push_back(std::uint32_t(image->pixels[i]));
    XFree(image);
    return picture;
}

double ProcessorSeconds(pid_t process)
{
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1.0;
    // The command name may hold spaces: the fields are counted from its closing parenthesis.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    // Skips the parenthesis and the space after it, so the first field read is number 3 of the
    // line.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index)
    {
        // Fields 14 and 15 are user and system time in clock ticks: 250 and 50 ticks at 100 per
        // second give 3.0 seconds.
        if (index == 14)
            user = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15)
        {
            system = std::strtoull(field.c_str(), nullptr, 10);
            return double(user + system) / double(::sysconf(_SC_CLK_TCK));
        }
    }
    return -1.0;
}
