#pragma once

#include "analysis/EditorSize.h"
#include "analysis/Reading.h"
#include "analysis/Tuning.h"

// What the face, the menus, the analyser and the tests know of the tuner:
// the latest reading, the reference, the mute and the tuning as values, and
// the person's changes, each one as the host sees a person's change (a
// gesture of its parameter); and the size of a plug-in's editor, which the
// session keeps. The processor is the one that holds them.
class TunerModel
{
public:
    virtual ~TunerModel() = default;

    // The latest reading, whole. Any thread.
    virtual Reading getReading() const noexcept = 0;

    // As they stand, whoever set them (the person, the host's automation, a
    // restored session). Any thread.
    virtual float getReferenceHz() const noexcept = 0;
    virtual bool isOutputMuted() const noexcept = 0;
    virtual Tuning::Setting getTuning() const noexcept = 0;

    // The size a plug-in's editor was last given, by the host or the person,
    // or that a restored session brought; none before either. Any thread.
    virtual std::optional<EditorSize> getEditorSize() const noexcept = 0;

    //==============================================================================
    // The person's changes. Message thread.

    // A drag or a held key is one gesture from its first change to its end;
    // every change is limited and rounded as the reference always is.
    virtual void beginReferenceGesture() = 0;
    virtual void changeReference (float hz) = 0;
    virtual void endReferenceGesture() = 0;

    virtual void setOutputMuted (bool shouldBeMuted) = 0;

    // A key or tonic 0..11, a Tuning::Choice; the file's temperament only once
    // one is loaded. Each is one gesture.
    virtual void chooseInstrumentKey (int key) = 0;
    virtual void chooseTemperament (int choice) = 0;
    virtual void chooseTonic (int tonic) = 0;

    // Keeps a temperament read from a file as the one Tuning::fromFile names,
    // without choosing it; false, and nothing changed, when it is refused.
    virtual bool setFileTemperament (const Tuning::Temperament& temperament) = 0;

    // A plug-in's editor has been resized, by the host or the person: the
    // session keeps the size. The program's editor never says so (its window
    // keeps its size in the program's settings). A size outside the editor's
    // limits is not kept, and the one kept before stays.
    virtual void setEditorSize (EditorSize size) = 0;
};
