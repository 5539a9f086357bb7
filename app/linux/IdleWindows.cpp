// The X window system's declarations come only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/linux/IdleWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

void letWindowsRestWhenIdle()
{
    juce::XWindowSystem::getInstance()->letIdleWindowsRest();
}
