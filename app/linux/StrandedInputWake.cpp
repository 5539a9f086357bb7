// The X display and JUCE's bindings of Xlib are declared only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/linux/StrandedInputWake.h"

namespace
{
    constexpr auto wakeAtomName = "QUORVANE_WAKE";
}

StrandedInputWake::StrandedInputWake (juce::Component& windowToWatch)
    : window (windowToWatch)
    , vBlank (&windowToWatch, [this] { checkQueue(); })
{
}

StrandedInputWake::~StrandedInputWake() = default;

void StrandedInputWake::checkQueue()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = window.getPeer();

    if (windowSystem == nullptr || peer == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;

    // Our message may itself be read into the queue the same way: then the
    // next vertical blank sends another.
    if (x11->xEventsQueued (display, QueuedAlready) == 0)
        return;

    if (wakeAtom == 0)
        wakeAtom = x11->xInternAtom (display, wakeAtomName, False);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) peer->getNativeHandle();
    event.xclient.message_type = wakeAtom;
    event.xclient.format = 32;

    x11->xSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    x11->xFlush (display);
}
