#include "ui/CachedFace.h"
#include "support/Pixels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    constexpr int width = 440;
    constexpr int height = 350;

    struct Look
    {
        TunerReading reading;
        float fade = 0.0f;
        bool hertz = false;
    };

    TunerReading pitched (int note, float cents)
    {
        const auto frequency = 440.0 * std::pow (2.0, (note - 69 + cents / 100.0) / 12.0);
        return { (float) frequency, cents, note, true };
    }

    // What a rehearsal shows, one poll at a time: silence, a string settling
    // onto its note and staying there, vibrato, a melody of random jumps
    // (some beyond the meter's ends), tiny steps across every colour limit,
    // sounds that stop and come back while fading, the read-out in hertz, a
    // reading with no note, and silence again.
    std::vector<Look> rehearsal()
    {
        std::vector<Look> looks;
        const auto add = [&looks] (const TunerReading& reading, float fade = 1.0f, bool hertz = false) { looks.push_back ({ reading, fade, hertz }); };

        for (int i = 0; i < 5; ++i)
            add ({}, 0.0f);

        for (int i = 0; i < 60; ++i)
            add (pitched (64, 30.0f * std::exp (-0.1f * (float) i) + 0.3f));

        for (int i = 0; i < 10; ++i)
            add (looks.back().reading);

        for (int i = 0; i < 90; ++i)
            add (pitched (69, 20.0f * std::sin (2.0f * juce::MathConstants<float>::pi * (float) i * 0.033f)), 1.0f, i >= 60);

        juce::Random random (20261216);

        for (int i = 0; i < 200; ++i)
            add (pitched (28 + random.nextInt (80), random.nextFloat() * 140.0f - 70.0f), 1.0f, i % 50 >= 40);

        for (const auto limit : { 10.0f, 12.0f, 50.0f })
            for (const auto sign : { 1.0f, -1.0f })
                for (int step = -12; step <= 12; ++step)
                    add (pitched (57, sign * (limit + 0.01f * (float) step)));

        for (const auto hertz : { false, true })
        {
            const auto held = pitched (50, -8.5f);

            for (int step = 0; step <= 8; ++step)
                add (held, std::max (0.0f, 1.0f - 0.12f * (float) step), hertz);

            add (held, 0.0f, hertz);
            add ({}, 0.0f, hertz);

            for (int step = 0; step < 4; ++step)
                add (held, 1.0f - 0.12f * (float) step, hertz);

            add (pitched (50, 1.0f), 1.0f, hertz);
        }

        add ({ 61.7f, 4.0f, -1, true });
        add ({ 61.7f, 4.0f, -1, true }, 0.64f);

        for (int i = 0; i < 5; ++i)
            add ({}, 0.0f);

        return looks;
    }

    // The face in points, drawn at a number of pixels to the point.
    juce::Image paintWhole (const Look& look, float pixelScale = 1.0f)
    {
        const auto pixels = (juce::Rectangle<float> ((float) width, (float) height) * pixelScale).getSmallestIntegerContainer();
        juce::Image image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (pixelScale));
        TunerFace::paint (g, width, height, look.reading, look.fade, look.hertz);
        return image;
    }

    // Every poll of the rehearsal, or every so many of them.
    void expectWindowMatchesFullPaints (juce::Image::PixelFormat format, float pixelScale = 1.0f, size_t pollsApart = 1)
    {
        const juce::Point<int> origin { 13, 29 };
        const auto whole = paintWhole ({}, pixelScale);
        juce::Image window (format, whole.getWidth() + 2 * origin.x, whole.getHeight() + 2 * origin.y, true);

        CachedFace face;
        face.setSize (width, height, pixelScale);
        ASSERT_EQ (face.getImage().getBounds(), whole.getBounds());

        // The window repaints every pixel an area touches.
        const auto send = [&] (const juce::RectangleList<int>& areas) {
            juce::RectangleList<int> pixels;

            for (const auto& area : areas)
                pixels.add ((area.toFloat() * pixelScale).getSmallestIntegerContainer());

            for (const auto& area : pixels)
                window.clear (area + origin);

            juce::Graphics g (window);
            g.setOrigin (origin);
            g.reduceClipRegion (pixels);
            g.drawImageAt (face.getImage(), 0, 0);
        };

        send (juce::RectangleList<int> ({ 0, 0, width, height }));
        ASSERT_EQ (differingPixels (window, origin, whole), 0);

        const auto looks = rehearsal();
        auto framesDiffering = 0;

        for (size_t i = 0; i < looks.size(); i += pollsApart)
        {
            const auto& look = looks[i];
            const auto changed = face.update (look.reading, look.fade, look.hertz);
            send (changed);

            const auto expected = paintWhole (look, pixelScale);
            const auto wrong = differingPixels (window, origin, expected);
            framesDiffering += wrong > 0 ? 1 : 0;
            EXPECT_EQ (wrong, 0) << "poll " << i;

            // Nothing is sent for a poll that changes nothing.
            if (i > 0 && pollsApart == 1 && look.hertz == looks[i - 1].hertz && TunerFace::drawsAlike (look.reading, look.fade, looks[i - 1].reading, looks[i - 1].fade))
            {
                EXPECT_TRUE (changed.isEmpty()) << "poll " << i;
            }
        }

        EXPECT_EQ (framesDiffering, 0) << "of " << looks.size() << " polls";
    }
}

// A window that is sent only the areas the cached face reports shows, after
// every poll, exactly the pixels of a full paint of the face in its original
// order, also where the face does not sit at the window's origin. A window's
// image may have an alpha channel or not; the area sent is cleared first, as
// the window does before it paints.
TEST (CachedFace, WindowSentOnlyTheChangesMatchesAFullPaintPixelForPixel)
{
    juce::ScopedJuceInitialiser_GUI gui;

    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
    {
        SCOPED_TRACE (format == juce::Image::RGB ? "window without alpha" : "window with alpha");
        expectWindowMatchesFullPaints (format);
    }
}

// The face drawn for a larger window, or a scaled display, keeps its
// promise at every scale: two pixels to a point, a display's one and a
// half, and the face at full screen on 1920 by 1080 (1080 / 350 of a pixel
// to a point). Every fourth poll of the rehearsal, for time.
TEST (CachedFace, AtAnyPixelScaleTheChangesSentMatchAFullPaintAtThatScale)
{
    juce::ScopedJuceInitialiser_GUI gui;
    constexpr size_t pollsApart = 4;

    for (const auto pixelScale : { 2.0f, 1.5f, 1080.0f / 350.0f })
    {
        SCOPED_TRACE (pixelScale);
        expectWindowMatchesFullPaints (juce::Image::RGB, pixelScale, pollsApart);
    }
}

// A new size draws the whole face again, for that size.
TEST (CachedFace, ANewSizeDrawsTheFaceForThatSize)
{
    juce::ScopedJuceInitialiser_GUI gui;
    CachedFace face;
    face.setSize (width, height);
    face.update (pitched (69, 3.0f), 1.0f, false);

    constexpr int widerWidth = 520;
    face.setSize (widerWidth, height);
    face.update (pitched (69, 3.0f), 1.0f, false);

    juce::Image expected (juce::Image::ARGB, widerWidth, height, true);
    {
        juce::Graphics g (expected);
        TunerFace::paint (g, widerWidth, height, pitched (69, 3.0f), 1.0f, false);
    }

    ASSERT_EQ (face.getImage().getBounds(), expected.getBounds());
    EXPECT_EQ (differingPixels (face.getImage(), {}, expected), 0);
}

// A caption draws the face anew with it, exactly as a full paint with the
// caption does, and a caption taken away leaves the face as it always was.
TEST (CachedFace, ACaptionIsDrawnAsAFullPaintDrawsIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto reading = pitched (69, 3.0f);
    const TunerFace::Caption caption { "Bb instrument", "Quarter-comma meantone on an uncommonly long tonic" };

    const auto paintWith = [&] (const TunerFace::Caption& shown) {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        TunerFace::paint (g, width, height, reading, 1.0f, false, shown);
        return image;
    };

    CachedFace face;
    face.setSize (width, height);
    face.update (reading, 1.0f, false);
    EXPECT_FALSE (face.setCaption ({})) << "no caption is the one drawn";

    EXPECT_TRUE (face.setCaption (caption));
    face.update (reading, 1.0f, false);
    EXPECT_EQ (differingPixels (face.getImage(), {}, paintWith (caption)), 0);
    EXPECT_FALSE (face.setCaption (caption));

    EXPECT_TRUE (face.setCaption ({}));
    face.update (reading, 1.0f, false);
    EXPECT_EQ (differingPixels (face.getImage(), {}, paintWhole ({ reading, 1.0f, false })), 0);
}
