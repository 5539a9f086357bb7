// The X window system's declarations come only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/linux/Idling.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool idleOnTheMessageLoop()
{
    juce::XWindowSystem::getInstance()->letIdleWindowsRest();
    return juce::Timer::keepTimeOnTheMessageLoop();
}
