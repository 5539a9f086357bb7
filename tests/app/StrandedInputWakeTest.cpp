// Xlib's macros (None, Bool, ...) clash with names in GoogleTest's headers,
// so those come first.
#include <gtest/gtest.h>

// The X display and JUCE's bindings of Xlib are declared only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/linux/StrandedInputWake.h"
#include "e2e/Harness.h"
#include "support/DispatchUntil.h"

namespace
{
    constexpr int windowSize = 200;
    constexpr int clickAt = 50;
    constexpr int settleMs = 300;

    class ClickTarget final : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
        void mouseDown (const juce::MouseEvent&) override { ++downs; }
        void mouseUp (const juce::MouseEvent&) override { ++ups; }

        int downs { 0 };
        int ups { 0 };
    };

    void runMessageLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}

// A click arrives while JUCE is busy, and a round trip to the X server then
// reads it into Xlib's queue before JUCE's handler looks at the socket (as
// JUCE's repaint does while a frame waits for its completion). Nothing else
// arrives afterwards: the click must still be handled.
TEST (StrandedInputWake, AClickReadButNotHandledIsHandledAtTheNextFrame)
{
    e2e::TestBench bench;
    juce::ScopedJuceInitialiser_GUI gui;

    ClickTarget target;
    target.setBounds (0, 0, windowSize, windowSize);
    target.addToDesktop (0);
    target.setVisible (true);
    runMessageLoop (settleMs);

    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto window = std::to_string ((juce::pointer_sized_uint) peer->getNativeHandle());

    StrandedInputWake wake (target);

    e2e::runCommand ({ "xdotool", "mousemove", "--window", window, std::to_string (clickAt), std::to_string (clickAt) });
    e2e::runCommand ({ "xdotool", "click", "1" });

    {
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xSync (display, False);
        ASSERT_GT (juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready), 0);
    }

    EXPECT_TRUE (dispatchUntil ([&] { return target.downs > 0 && target.ups > 0; }));
    EXPECT_EQ (target.downs, 1);
    EXPECT_EQ (target.ups, 1);
}
