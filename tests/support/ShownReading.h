#pragma once

#include "analysis/VelkaroAudioProcessor.h"

// The processor's model with the reading a test sets in place of the
// analysis's: a face built on it shows exactly the reading the test asks for,
// while everything else it reads and every change it makes are the
// processor's. Message thread, as the face's poll.
class ShownReading final : public TunerModel
{
public:
    explicit ShownReading (VelkaroAudioProcessor& processorToUse)
        : processor (processorToUse)
    {
    }

    void show (int note, float cents, float hz)
    {
        reading.pitchDetected = true;
        reading.noteNumber = note;
        reading.centsOffset = cents;
        reading.detectedFrequency = hz;
        reading.referenceHz = processor.getReferenceHz();
        reading.tuning = processor.getTuning();
    }

    // The pitch lost: the cents stay, as the analysis leaves them.
    void showNoPitch()
    {
        reading.pitchDetected = false;
        reading.noteNumber = -1;
        reading.detectedFrequency = 0.0f;
    }

    Reading reading;

    // The changes the face has made through the model.
    int changes = 0;

    //==============================================================================
    Reading getReading() const noexcept override { return reading; }
    float getReferenceHz() const noexcept override { return processor.getReferenceHz(); }
    bool isOutputMuted() const noexcept override { return processor.isOutputMuted(); }
    Tuning::Setting getTuning() const noexcept override { return processor.getTuning(); }
    std::optional<EditorSize> getEditorSize() const noexcept override { return processor.getEditorSize(); }

    void beginReferenceGesture() override
    {
        ++changes;
        processor.beginReferenceGesture();
    }
    void changeReference (float hz) override
    {
        ++changes;
        processor.changeReference (hz);
    }
    void endReferenceGesture() override
    {
        ++changes;
        processor.endReferenceGesture();
    }
    void setOutputMuted (bool shouldBeMuted) override
    {
        ++changes;
        processor.setOutputMuted (shouldBeMuted);
    }
    void chooseInstrumentKey (int key) override
    {
        ++changes;
        processor.chooseInstrumentKey (key);
    }
    void chooseTemperament (int choice) override
    {
        ++changes;
        processor.chooseTemperament (choice);
    }
    void chooseTonic (int tonic) override
    {
        ++changes;
        processor.chooseTonic (tonic);
    }
    bool setFileTemperament (const Tuning::Temperament& temperament) override
    {
        ++changes;
        return processor.setFileTemperament (temperament);
    }

    void setEditorSize (EditorSize size) override
    {
        ++changes;
        processor.setEditorSize (size);
    }

private:
    VelkaroAudioProcessor& processor;
};
