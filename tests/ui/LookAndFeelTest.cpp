/*
 * Checks that fonts from makeInterFont share one typeface per weight, whatever their height and
 * whichever thread asks first. Typefaces are compared by pointer, so two equal but separately
 * loaded copies would fail. The look-and-feel test then uses makeInterFont as its yardstick for
 * button captions, with a plain LookAndFeel_V4 as the contrast.
 */
#include "ui/InterFonts.h"
#include "ui/QuorvaneLookAndFeel.h"

#include <gtest/gtest.h>

#include <thread>

TEST (InterFonts, EveryFontSharesOneTypefacePerWeight)
{
    // Two threads asking at the same moment for the very first font.
    juce::Font fromA, fromB;
    std::thread a ([&fromA] { fromA = makeInterFont (17.0f, true); });
    std::thread b ([&fromB] { fromB = makeInterFont (9.0f, false); });
    // Both joins must come before the fonts are read below: each thread writes its font through a
    // captured reference.
    a.join();
    b.join();

    const auto extraBold = makeInterFont (52.0f, true);
    const auto regular = makeInterFont (13.0f, false);

    EXPECT_EQ (fromA.getTypefacePtr(), extraBold.getTypefacePtr());
    EXPECT_EQ (fromB.getTypefacePtr(), regular.getTypefacePtr());
    EXPECT_NE (extraBold.getTypefacePtr(), regular.getTypefacePtr());

    EXPECT_EQ (extraBold.getHeight(), 52.0f);
    EXPECT_EQ (regular.getHeight(), 13.0f);
#if JUCE_WINDOWS
    // There the framework names a font loaded from memory by its full name.
    EXPECT_EQ (regular.getTypefacePtr()->getName(), "Inter Regular");
    EXPECT_EQ (extraBold.getTypefacePtr()->getName(), "Inter ExtraBold");
#else
    EXPECT_EQ (regular.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ (regular.getTypefacePtr()->getStyle(), "Regular");
    EXPECT_EQ (extraBold.getTypefacePtr()->getName(), "Inter");
    EXPECT_EQ (extraBold.getTypefacePtr()->getStyle(), "ExtraBold");
#endif
}

TEST (QuorvaneLookAndFeel, ButtonCaptionsAreThirteenPixelInterExtraBold)
{
    juce::ScopedJuceInitialiser_GUI gui;
    QuorvaneLookAndFeel lookAndFeel;
    juce::TextButton button ("MUTE");

    // Heights far apart show that the caption size does not follow the button: 10 and 80 both give
    // 13.
    for (const auto buttonHeight : { 10, 29, 80 })
    {
        const auto font = lookAndFeel.getTextButtonFont (button, buttonHeight);
        EXPECT_EQ (font.getHeight(), 13.0f);
        EXPECT_EQ (font.getTypefacePtr(), makeInterFont (13.0f, true).getTypefacePtr());
    }

    juce::LookAndFeel_V4 plain;
    EXPECT_NE (plain.getTextButtonFont (button, 29).getTypefacePtr(), makeInterFont (13.0f, true).getTypefacePtr())
        << "other controls keep the framework's font";
    // Only the caption font differs; the button's background colour is still the one a plain
    // LookAndFeel_V4 returns.
    EXPECT_EQ (lookAndFeel.findColour (juce::TextButton::buttonColourId), plain.findColour (juce::TextButton::buttonColourId));
}
