#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The application icon, drawn from the scalable picture compiled into the
// program, at the given size in pixels.
juce::Image renderAppIcon (int size);
