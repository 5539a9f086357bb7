#include "ui/linux/HostKeyboard.h"

#include <X11/Xlib.h>

namespace
{
    // A connection of our own: the framework keeps its display to itself.
    // The keyboard changes hands only as the typing field opens and closes.
    // Its errors (a window that went meanwhile) are the framework's error
    // handler's, which every JUCE window on the display has installed, and
    // which ignores them.
    struct Connection final
    {
        Connection()
            : display (XOpenDisplay (nullptr))
        {
        }

        ~Connection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        Display* const display;
    };

    Window windowOf (juce::Component& component)
    {
        auto* peer = component.getPeer();
        return peer != nullptr ? (Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }
}

void HostKeyboard::remember()
{
    const Connection connection;
    remembered = connection.display != nullptr;

    if (! remembered)
        return;

    Window focus = 0;
    XGetInputFocus (connection.display, &focus, &holderRevert);
    holder = focus;
}

void HostKeyboard::giveBack (juce::Component& borrower)
{
    if (! std::exchange (remembered, false))
        return;

    const auto window = windowOf (borrower);
    const Connection connection;

    if (window == 0 || connection.display == nullptr)
        return;

    Window focus = 0;
    int revert = 0;
    XGetInputFocus (connection.display, &focus, &revert);

    // It was ours already (the program's own window), or it has gone on to
    // another window since: nothing to give back.
    if (holder == window || focus != window)
        return;

    XSetInputFocus (connection.display, holder, holderRevert, CurrentTime);
    XSync (connection.display, False);
}
