/*
 * Button captions keep one font size, whatever the button's height.
 */
#include "ui/QuorvaneLookAndFeel.h"

#include "ui/InterFonts.h"

juce::Font QuorvaneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeInterFont (buttonFontHeight, true);
}
