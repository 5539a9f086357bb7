#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE reads X events when the X connection's socket becomes readable, and
// then handles every event Xlib holds. But while a painted frame is waiting
// for the server's completion event, JUCE's repaint looks for that event
// with a call that first reads everything the socket holds into Xlib's
// queue. Input that arrived just then (a click while the message thread was
// busy, say opening the audio device) is read but not handled, and the
// socket is empty: the click waits for the next X event. A tuner whose face
// does not change sends and receives nothing, so it could wait for ever.
//
// On each vertical blank of the window, this looks whether events are
// waiting in Xlib's queue; if so it sends the window a message of its own,
// and its arrival makes JUCE handle everything queued.
class StrandedInputWake final
{
public:
    // Message thread. The window must outlive this.
    explicit StrandedInputWake (juce::Component& windowToWatch);
    ~StrandedInputWake();

private:
    void checkQueue();

    juce::Component& window;
    juce::VBlankAttachment vBlank;
    unsigned long wakeAtom { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StrandedInputWake)
};
