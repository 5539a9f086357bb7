#pragma once

#include <juce_core/juce_core.h>

// Decodes the processor state kept in the settings file, in the framework's
// "<size>.<base-64>" form. Anything else (any byte outside ASCII included), or
// a size prefix that claims more bytes than the text can hold, gives an empty
// block, so a damaged or hostile settings file can neither crash the program
// nor make it allocate gigabytes.
juce::MemoryBlock decodeStoredState (const juce::String& text);
