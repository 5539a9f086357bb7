#include "analysis/VelkaroAudioProcessor.h"
#include "app/MainContentComponent.h"
#include "app/MainWindow.h"
#include "app/PluginHolder.h"
#include "app/SettingsComponent.h"
#include "support/DispatchUntil.h"

#include <gtest/gtest.h>

namespace
{
    constexpr int editorWidth = 440;
    constexpr int editorHeight = 350;

    juce::Colour pixelAt (juce::Component& component, int x, int y)
    {
        return component.createComponentSnapshot (component.getLocalBounds()).getPixelAt (x, y);
    }

    VelkaroAudioProcessor& tunerOf (PluginHolder& holder)
    {
        return *dynamic_cast<VelkaroAudioProcessor*> (holder.getProcessor());
    }

    // Lets the message thread deliver pending Value notifications.
    void dispatchPendingMessages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

TEST (OptionsMenu, OffersExactlyAudioSettingsAndReset)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto menu = MainWindow::createOptionsMenu();

    juce::StringArray entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.add (item.isSeparator ? juce::String ("---") : juce::String (item.itemID) + " " + item.text);
    }

    EXPECT_EQ (entries, juce::StringArray ({ "1 Audio Settings...", "---", "4 Reset to default state" }));
}

TEST (NotificationBar, PaintsTheNoticeWithTheButtonAtTheRight)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto clicked = 0;
    NotificationBar bar ([&clicked] { ++clicked; });
    bar.setSize (editorWidth, NotificationBar::height);

    EXPECT_EQ (pixelAt (bar, 2, 2), juce::Colour (0xfffafad2));
    EXPECT_EQ (pixelAt (bar, 2, NotificationBar::height - 1), juce::Colour (0xffb8860b));
    EXPECT_EQ (bar.getSettingsButton().getBounds(), juce::Rectangle<int> (365, 5, 70, 20));
    EXPECT_EQ (bar.getSettingsButton().getButtonText(), "Settings...");

    const auto& label = bar.getNotificationLabel();
    EXPECT_EQ (label.getName(), "notification");
    EXPECT_EQ (label.getText(), "Audio input is muted to avoid feedback loop");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (5, 5, 360, 20));

    bar.getSettingsButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (clicked, 1);

    bar.setSize (50, NotificationBar::height);
    EXPECT_EQ (bar.getSettingsButton().getWidth(), 40) << "the button gets what is left of a narrow bar";
}

TEST (PluginHolder, StartsMutedWithTheNoticeAndFollowsTheMuteSwitch)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    PluginHolder holder (settings);

    EXPECT_TRUE ((bool) holder.getMuteInputValue().getValue());
    EXPECT_TRUE (holder.getProcessorHasPotentialFeedbackLoop());
    EXPECT_EQ (tunerOf (holder).referenceFrequency.load(), 440.0f);

    MainContentComponent content (holder);
    EXPECT_TRUE (content.isNotificationVisible());
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, editorWidth, editorHeight + NotificationBar::height));
    ASSERT_NE (content.getEditor(), nullptr);
    EXPECT_EQ (content.getEditor()->getBounds(), juce::Rectangle<int> (0, NotificationBar::height, editorWidth, editorHeight));
    EXPECT_EQ (content.getNotificationBar().getBounds(), juce::Rectangle<int> (0, 0, editorWidth, NotificationBar::height));

    holder.getMuteInputValue() = false;
    dispatchPendingMessages();

    EXPECT_FALSE (content.isNotificationVisible());
    EXPECT_FALSE (content.getNotificationBar().isVisible());
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, editorWidth, editorHeight));
    EXPECT_EQ (content.getEditor()->getPosition(), juce::Point<int> (0, 0));
}

TEST (PluginHolder, RestoresAndSavesTheStoredState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    const juce::uint8 stored[] = { 0x00, 0x00, 0xd8, 0x43, 0x01 };
    settings.setValue (PluginHolder::pluginStateKey, juce::MemoryBlock (stored, sizeof (stored)).toBase64Encoding());
    settings.setValue (PluginHolder::muteInputKey, false);

    {
        PluginHolder holder (settings);
        holder.openAudioDevice();
        EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue());
        EXPECT_EQ (tunerOf (holder).referenceFrequency.load(), 432.0f);
        EXPECT_TRUE (tunerOf (holder).muteOutput.load());

        tunerOf (holder).referenceFrequency = 445.0f;
        holder.savePluginState();
    }

    juce::MemoryBlock saved;
    ASSERT_TRUE (saved.fromBase64Encoding (settings.getValue (PluginHolder::pluginStateKey)));
    const juce::uint8 expected[] = { 0x00, 0x80, 0xde, 0x43, 0x01 };
    EXPECT_EQ (saved, juce::MemoryBlock (expected, sizeof (expected)));

    EXPECT_TRUE (settings.containsKey (PluginHolder::audioSetupKey)) << "written when the holder goes";
    EXPECT_EQ (settings.getValue (PluginHolder::muteInputKey), "0");
}

TEST (SettingsComponent, PutsTheMuteToggleAboveTheDeviceSelector)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    PluginHolder holder (settings);
    SettingsComponent component (holder, 1, 1);

    const auto itemHeight = component.getDeviceSelector().getItemHeight();
    const auto band = itemHeight + itemHeight / 2;

    EXPECT_EQ (component.getWidth(), SettingsComponent::initialWidth);
    EXPECT_EQ (component.getMuteInputToggle().getBounds(), juce::Rectangle<int> (175, itemHeight / 2, 300, itemHeight));
    EXPECT_EQ (component.getMuteInputToggle().getButtonText(), "Mute audio input");
    EXPECT_EQ (component.getDeviceSelector().getY(), band);
    EXPECT_EQ (component.getHeight(), component.getDeviceSelector().getHeight() + band);
    EXPECT_TRUE (component.getMuteInputToggle().getToggleState());

    component.getMuteInputToggle().setToggleState (false, juce::sendNotificationSync);
    dispatchPendingMessages();
    EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue()) << "the toggle is the holder's mute switch";
}

// The device is opened once the window is on the screen. A tuner closed
// before that keeps the stored set-up as it was, instead of writing the empty
// one of a device manager that never started.
TEST (PluginHolder, ClosedBeforeTheDeviceOpensKeepsTheStoredSetUp)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    const juce::String setup = "<DEVICESETUP deviceType=\"JACK\" audioInputDeviceName=\"tone\" audioOutputDeviceName=\"system\"/>";
    settings.setValue (PluginHolder::audioSetupKey, setup);
    settings.setValue (PluginHolder::muteInputKey, false);

    {
        PluginHolder holder (settings);
        EXPECT_FALSE (holder.isStoredSetupLoaded());
        EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue()) << "the mute is read at once";
        holder.getMuteInputValue() = true;
        holder.saveAudioDeviceState();
    }

    const auto stored = settings.getXmlValue (PluginHolder::audioSetupKey);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "tone");
    EXPECT_EQ (settings.getValue (PluginHolder::muteInputKey), "1");

    // With nothing stored, the key is written empty, as for a default device.
    juce::PropertySet fresh;

    {
        PluginHolder holder (fresh);
        holder.saveAudioDeviceState();
    }

    EXPECT_TRUE (fresh.containsKey (PluginHolder::audioSetupKey));
    EXPECT_EQ (fresh.getValue (PluginHolder::audioSetupKey), "");
}

// Without a window to ask for it, the device watch opens the stored set-up.
TEST (PluginHolder, TheDeviceWatchOpensTheStoredSetUpWhenNothingElseHas)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    PluginHolder holder (settings);

    EXPECT_FALSE (holder.isStoredSetupLoaded());
    EXPECT_TRUE (dispatchUntil ([&] { return holder.isStoredSetupLoaded(); }));
}
