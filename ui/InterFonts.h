#pragma once

#include <juce_graphics/juce_graphics.h>

// The display's one font factory: a font of the given height in the compiled-in
// Inter Extra Bold (extraBold) or Inter Regular. Both typefaces are parsed once,
// on the first call, and shared by every font afterwards. Safe on any thread.
juce::Font makeInterFont (float height, bool extraBold);
