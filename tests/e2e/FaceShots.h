#pragma once
// What a screenshot of the program's window shows of the tuner's face.
#include "Harness.h"

#include "analysis/EditorSize.h"
#include "ui/TunerFace.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace e2e
{
    // The editor sits below JUCE's own 1-pixel border and 26-pixel title bar.
    juce::Point<int> inWindow (float editorX, float editorY);

    // Where the meter's bead is for a reading of so many cents.
    juce::Point<int> beadAt (float cents);

    juce::Colour pixelOf (const juce::File& screenshot, juce::Point<int> p);
    int distance (juce::Colour a, juce::Colour b);
    bool regionsDiffer (const juce::File& a, const juce::File& b, juce::Rectangle<int> region);

    extern const juce::Colour green;

    // A green bead over the centre: a tone in tune.
    bool showsInTune (const juce::File& screenshot);

    // True when the meter's screen in the window shows exactly what the face
    // paints without a reading: no bead, no texts, grey track and ring.
    bool showsTheIdleScreen (const juce::File& screenshot);

    // A photograph of the window, as a file and as pixels.
    juce::Image photograph (const std::string& window, const juce::File& file);

    // The face in a screenshot of the program's window.
    juce::Image faceIn (const juce::File& screenshot);

    // The reference control as the editor draws it for this reference:
    // where it lies in the face, its pixels, and where its value's box lies
    // in it.
    struct DrawnControl
    {
        juce::Rectangle<int> bounds;
        juce::Image pixels;
        juce::Rectangle<int> box;
    };

    DrawnControl referenceControlAt (float hz);

    // Whether the face's reference control shows this reference: the inside
    // of its box as the editor draws it, give or take the rounding of their
    // blending, with or without the keyboard's ring around it.
    bool showsReference (const juce::Image& face, const DrawnControl& expected);

    // Whether the field for typing the reference is open over its box (its
    // outline teal, or amber when it refused what was typed).
    bool showsReferenceField (const juce::Image& face);

    // Whether the field is open and refuses what was typed (its outline amber).
    bool showsReferenceRefused (const juce::Image& face);

    // Whether the face names this note (as the instrument writes it) in the
    // colour of a reading so many cents off, give or take the blending.
    bool showsNote (const juce::Image& face, int writtenNote, float cents);

    // Whether the top of the face's screen says this of the tuning.
    bool showsCaption (const juce::Image& face, const TunerFace::Caption& caption);

    // Whether the photograph of a plug-in's face is the face its editor
    // draws at this size with no reading: of that size, and fewer than 1 in
    // 200 of its pixels further from the drawing than the blending goes.
    bool showsThePluginsFaceAt (const juce::Image& photograph, EditorSize size);

    // The editor's MUTE button: where the editor lays it out, and its colours.
    struct ButtonLook
    {
        juce::Rectangle<int> bounds;
        juce::Colour on, off;
    };

    ButtonLook muteButtonLook();

    // Whether the button's fill, beside its text, shows it as on: nearer
    // its colour when on than when off (the look and feel shades both, as
    // the button has the keyboard focus or not).
    bool showsAsOn (const juce::Image& face, const ButtonLook& button);

    // Takes screenshots of the window until the condition holds on one of them,
    // or the time runs out; returns the last one.
    juce::File waitForFace (App& app, const std::string& name, std::function<bool (const juce::File&)> condition, Milliseconds timeout = Milliseconds (20000));
}
