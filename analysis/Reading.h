#pragma once

#include "analysis/ReferenceRange.h"
#include "analysis/Tuning.h"

// One reading of the pitch analysis, as it publishes it and every reader
// takes it: whole, so that the note, its cents and its frequency always
// belong to the same analysis, made under the reference and the tuning it
// carries.
struct Reading final
{
    // The last analysis found a pitch.
    bool pitchDetected = false;

    // The nearest note of the tuning, as a MIDI note number of the sounding
    // pitch; -1 when there is no pitch.
    int noteNumber = -1;

    // The pitch's distance from that note, -50..+50; kept from the last
    // pitched reading when the pitch is lost.
    float centsOffset = 0.0f;

    // The frequency in hertz of the smoothed pitch; 0 when there is none.
    float detectedFrequency = 0.0f;

    // A4 in hertz and the tuning the analysis measured against.
    float referenceHz = ReferenceRange::defaultHz;
    Tuning::Setting tuning;
};
