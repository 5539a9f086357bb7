#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class PluginHolder;
class VelkaroAudioProcessorEditor;

// The bar across the top of the window that says the audio input is muted,
// with a button that opens the audio settings.
class NotificationBar final : public juce::Component
{
public:
    // Also added to the window's frame by MainWindow's constrainer, so both stay in step through
    // this one constant.
    static constexpr int height = 30;

    explicit NotificationBar (std::function<void()> onSettingsClicked);
    ~NotificationBar() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label& getNotificationLabel() noexcept { return notification; }
    juce::TextButton& getSettingsButton() noexcept { return settingsButton; }

private:
    //==============================================================================
    juce::Label notification { "notification", "Audio input is muted to avoid feedback loop" };
    juce::TextButton settingsButton { "Settings..." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationBar)
};

//==============================================================================
// The main window's content: the processor's editor below the notification bar,
// which shows while the input is muted against feedback. The bar's button
// calls the given function, which opens the audio settings.
class MainContentComponent final : public juce::Component
    , private juce::Value::Listener
    , private juce::ComponentListener
{
public:
    MainContentComponent (PluginHolder& holder, std::function<void()> showAudioSettings);
    ~MainContentComponent() override;

    //==============================================================================
    void resized() override;

    VelkaroAudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    bool isNotificationVisible() const noexcept { return showsNotification; }
    NotificationBar& getNotificationBar() noexcept { return notificationBar; }

private:
    //==============================================================================
    void valueChanged (juce::Value& value) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    // A request, not an order: the bar stays hidden if the processor has no potential feedback
    // loop.
    void setNotificationVisible (bool shouldShow);
    void fitToEditor();

    PluginHolder& owner;
    NotificationBar notificationBar;
    std::unique_ptr<VelkaroAudioProcessorEditor> editor;
    // Refers to the holder's value, so a change made in the settings dialog arrives here too.
    juce::Value muteInput;
    bool showsNotification { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainContentComponent)
};
