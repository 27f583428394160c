// Asks the top-level windows whose name holds the given text to close, as a window manager does
// (a WM_DELETE_WINDOW client message): close_window TEXT. Exits 1 when no such window is found.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    Window root = DefaultRootWindow(display), parent, *children = NULL;
    unsigned count = 0;
    int found = 0;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    if (XQueryTree(display, root, &root, &parent, &children, &count))
        for (unsigned i = 0; i < count; ++i)
        {
            char* name = NULL;
            if (XFetchName(display, children[i], &name) && name && strstr(name, argv[1]))
            {
                XEvent event;
                memset(&event, 0, sizeof event);
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = (long)deleteWindow;
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, children[i], False, NoEventMask, &event);
                found = 1;
            }
            if (name)
                XFree(name);
        }
    if (children)
        XFree(children);
    XCloseDisplay(display);
    return found ? 0 : 1;
}
