/*
 * Checks the tuner's window parts against exact expectations: menu entries, pixel colours, bounds
 * and stored values. An in-memory property set stands in for the saved settings, so a test can
 * seed it, let a holder read it and then inspect what the holder wrote back. Each test creates the
 * JUCE initialiser first, so that it outlives the components and holders declared after it. Value
 * changes and simulated clicks arrive through the message queue, so the tests run the dispatch
 * loop before looking at the result. The last test drives a fake device from shared flags to
 * follow a stall, a reopening and a deliberate choice of no device.
 */
#include "analysis/VelkaroAudioProcessor.h"
#include "app/MainContentComponent.h"
#include "app/MainWindow.h"
#include "app/PluginHolder.h"
#include "app/SettingsComponent.h"
#include "support/DispatchUntil.h"
#include "support/FakeAudioDevice.h"
#include "ui/VelkaroAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The content is expected to be exactly this wide, and this high plus the notice bar while the
    // notice shows.
    constexpr int editorWidth = 440;
    constexpr int editorHeight = 350;

    // Renders the whole component to an image on each call, so the colour read is what paint
    // produces at that moment. The position is relative to the component's own top left.
    juce::Colour pixelAt (juce::Component& component, int x, int y)
    {
        return component.createComponentSnapshot (component.getLocalBounds()).getPixelAt (x, y);
    }

    VelkaroAudioProcessor& tunerOf (PluginHolder& holder)
    {
        return holder.getProcessor();
    }

    // Lets the message thread deliver pending Value notifications.
    void dispatchPendingMessages()
    {
        // Runs for the full 50 ms whether or not anything is pending; tests that wait for a
        // condition use dispatchUntil instead.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
}

TEST (OptionsMenu, OffersAudioSettingsResetTheTuningAndFullScreen)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelkaroAudioProcessor tuner;
    // Key 10 is the one expected to appear as "Bb" among the ticked items at the end.
    tuner.chooseInstrumentKey (10);
    juce::Component owner;
    const auto menu = MainWindow::createOptionsMenu (tuner, owner, [] {});

    juce::StringArray entries;

    // Without the recursive flag the iterator stays on the top level, so a submenu counts as one
    // entry.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators are tested first, then submenus, which are marked with " >". Plain items
        // carry their ID: ID 1 with "Audio Settings..." becomes "1 Audio Settings...".
        entries.add (item.isSeparator ? juce::String ("---") : item.subMenu != nullptr ? item.text + " >"
                                                                                       : juce::String (item.itemID) + " " + item.text);
    }

    // The IDs are part of the expectation, so renumbering an item fails here even if its text and
    // position stay the same.
    EXPECT_EQ (entries, juce::StringArray ({ "1 Audio Settings...", "---", "4 Reset to default state", "---", "Instrument >", "Temperament >", "Tonic >", "---", "5 Full Screen" }));

    // Full screen is ticked while it is on, and says its key.
    for (const auto fullScreen : { false, true })
    {
        // The tick is fixed when the menu is built, so each state needs a menu of its own.
        const auto withFullScreen = MainWindow::createOptionsMenu (
            tuner,
            owner,
            [] {},
            fullScreen);
        juce::PopupMenu::MenuItemIterator it (withFullScreen);

        // The empty body is deliberate: the loop stops with the iterator on the full screen item,
        // which the expectations then read.
        while (it.next() && it.getItem().itemID != MainWindow::fullScreenItem)
        {
        }

        EXPECT_EQ (it.getItem().isTicked, fullScreen);
        EXPECT_EQ (it.getItem().shortcutKeyDescription, "F11");
    }

    // Each submenu ticks where the tuner stands, and its items are the tuning's own.
    juce::StringArray ticked;

    // The true makes the iterator descend into submenus, so the ticks come out in menu order:
    // instrument, temperament, tonic.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);

    EXPECT_EQ (ticked, juce::StringArray ({ "Bb", "Equal temperament", "C" }));
}

TEST (NotificationBar, PaintsTheNoticeWithTheButtonAtTheRight)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto clicked = 0;
    NotificationBar bar ([&clicked] { ++clicked; });
    bar.setSize (editorWidth, NotificationBar::height);

    EXPECT_EQ (pixelAt (bar, 2, 2), juce::Colour (0xfffafad2));
    // The bottom row of pixels has a darker colour than the background checked above.
    EXPECT_EQ (pixelAt (bar, 2, NotificationBar::height - 1), juce::Colour (0xffb8860b));
    // With a 5 pixel margin at the right, 440 - 5 - 70 gives x = 365. The label below starts at 5
    // and is 360 wide, so it ends exactly where the button begins.
    EXPECT_EQ (bar.getSettingsButton().getBounds(), juce::Rectangle<int> (365, 5, 70, 20));
    EXPECT_EQ (bar.getSettingsButton().getButtonText(), "Settings...");

    const auto& label = bar.getNotificationLabel();
    EXPECT_EQ (label.getName(), "notification");
    EXPECT_EQ (label.getText(), "Audio input is muted to avoid feedback loop");
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (5, 5, 360, 20));

    // triggerClick only posts the click; the callback runs once messages are dispatched.
    bar.getSettingsButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (clicked, 1);

    bar.setSize (50, NotificationBar::height);
    // 50 less a margin of 5 on both sides leaves 40, below the usual 70.
    EXPECT_EQ (bar.getSettingsButton().getWidth(), 40) << "the button gets what is left of a narrow bar";
}

TEST (PluginHolder, StartsMutedWithTheNoticeAndFollowsTheMuteSwitch)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    PluginHolder holder (settings);

    // The settings are empty, so these are the defaults: input muted, feedback possible, reference
    // at 440 Hz.
    EXPECT_TRUE ((bool) holder.getMuteInputValue().getValue());
    EXPECT_TRUE (holder.getProcessorHasPotentialFeedbackLoop());
    EXPECT_EQ (tunerOf (holder).getReferenceHz(), 440.0f);

    auto settingsAsked = 0;
    // Declared after the holder it refers to, so it is destroyed first.
    MainContentComponent content (holder, [&settingsAsked] { ++settingsAsked; });
    EXPECT_TRUE (content.isNotificationVisible());
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, editorWidth, editorHeight + NotificationBar::height));
    ASSERT_NE (content.getEditor(), nullptr);
    EXPECT_EQ (content.getEditor()->getBounds(), juce::Rectangle<int> (0, NotificationBar::height, editorWidth, editorHeight));
    EXPECT_EQ (content.getNotificationBar().getBounds(), juce::Rectangle<int> (0, 0, editorWidth, NotificationBar::height));

    content.getNotificationBar().getSettingsButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ (settingsAsked, 1) << "the bar's button opens the audio settings";

    // The content learns of the change through a Value notification, which is asynchronous;
    // checked before the dispatch, the notice would still be showing.
    holder.getMuteInputValue() = false;
    dispatchPendingMessages();

    EXPECT_FALSE (content.isNotificationVisible());
    EXPECT_FALSE (content.getNotificationBar().isVisible());
    // The content gives up the bar's height and the editor moves to the top, rather than leaving a
    // gap.
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, editorWidth, editorHeight));
    EXPECT_EQ (content.getEditor()->getPosition(), juce::Point<int> (0, 0));
}

TEST (PluginHolder, RestoresAndSavesTheStoredState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    // These bytes must restore a 432 Hz reference with the output muted. The expected array
    // further down is the same state after the reference changes to 445 Hz; its last byte is
    // unchanged, as the output mute is not touched.
    const juce::uint8 stored[] = { 0x00, 0x00, 0xd8, 0x43, 0x01 };
    settings.setValue (PluginHolder::pluginStateKey, juce::MemoryBlock (stored, sizeof (stored)).toBase64Encoding());
    settings.setValue (PluginHolder::muteInputKey, false);

    {
        // The inner scope destroys the holder before the settings are examined, so the checks see
        // only what was written to them.
        PluginHolder holder (settings);
        holder.openAudioDevice();
        EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue());
        EXPECT_EQ (tunerOf (holder).getReferenceHz(), 432.0f);
        EXPECT_TRUE (tunerOf (holder).isOutputMuted());

        tunerOf (holder).changeReference (445.0f);
        // Both stores are explicit because the holder writes nothing when it is destroyed.
        holder.storePluginState();
        holder.storeAudioDeviceState();
    }

    juce::MemoryBlock saved;
    // Asserted, since a failed decode would leave nothing meaningful to compare.
    ASSERT_TRUE (saved.fromBase64Encoding (settings.getValue (PluginHolder::pluginStateKey)));
    const juce::uint8 expected[] = { 0x00, 0x80, 0xde, 0x43, 0x01 };
    EXPECT_EQ (saved, juce::MemoryBlock (expected, sizeof (expected)));

    EXPECT_TRUE (settings.containsKey (PluginHolder::audioSetupKey));
    // A false value is kept as the text "0".
    EXPECT_EQ (settings.getValue (PluginHolder::muteInputKey), "0");
}

TEST (SettingsComponent, PutsTheMuteToggleAboveTheDeviceSelector)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    PluginHolder holder (settings);
    SettingsComponent component (holder.getDeviceManager(), 1, 1, holder.getMuteInputValue(), true);

    const auto itemHeight = component.getDeviceSelector().getItemHeight();
    // One and a half rows: half a row of space, then the toggle. With a row of 24 the toggle
    // starts at 12 and ends at 36, which is where the selector begins.
    const auto band = itemHeight + itemHeight / 2;

    EXPECT_EQ (component.getWidth(), SettingsComponent::initialWidth);
    EXPECT_EQ (component.getMuteInputToggle().getBounds(), juce::Rectangle<int> (175, itemHeight / 2, 300, itemHeight));
    EXPECT_EQ (component.getMuteInputToggle().getButtonText(), "Mute audio input");
    EXPECT_EQ (component.getDeviceSelector().getY(), band);
    EXPECT_EQ (component.getHeight(), component.getDeviceSelector().getHeight() + band);
    EXPECT_TRUE (component.getMuteInputToggle().getToggleState());

    // The toggle itself notifies synchronously, but the dispatch also lets any queued Value
    // notification through before the holder is checked.
    component.getMuteInputToggle().setToggleState (false, juce::sendNotificationSync);
    dispatchPendingMessages();
    EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue()) << "the toggle is the holder's mute switch";

    // Without a feedback loop to guard against, the selector is all there is.
    SettingsComponent withoutToggle (holder.getDeviceManager(), 1, 1, holder.getMuteInputValue(), false);
    EXPECT_FALSE (withoutToggle.getMuteInputToggle().isVisible());
    // The hidden toggle reserves no band, so the selector starts at the very top.
    EXPECT_EQ (withoutToggle.getDeviceSelector().getY(), 0);
    EXPECT_EQ (withoutToggle.getHeight(), withoutToggle.getDeviceSelector().getHeight());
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
        // No message loop runs in this scope, so the device watch gets no chance to open the
        // set-up either.
        EXPECT_FALSE (holder.isStoredSetupLoaded());
        EXPECT_FALSE ((bool) holder.getMuteInputValue().getValue()) << "the mute is read at once";
        // Changed from the stored false, to show that the mute is saved even though the device
        // set-up is left alone.
        holder.getMuteInputValue() = true;
        holder.storeAudioDeviceState();
    }

    const auto stored = settings.getXmlValue (PluginHolder::audioSetupKey);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "tone");
    EXPECT_EQ (settings.getValue (PluginHolder::muteInputKey), "1");

    // With nothing stored, the key is written empty, as for a default device.
    // The holder stores only when asked: the application writes the settings.
    juce::PropertySet fresh;

    {
        PluginHolder holder (fresh);
    }

    EXPECT_TRUE (fresh.getAllProperties().getAllKeys().isEmpty()) << "nothing stored on the holder's way out";

    {
        PluginHolder holder (fresh);
        holder.storeAudioDeviceState();
    }

    // Needed beside the next check, because getValue also returns an empty string for a missing
    // key.
    EXPECT_TRUE (fresh.containsKey (PluginHolder::audioSetupKey));
    EXPECT_EQ (fresh.getValue (PluginHolder::audioSetupKey), "");
}

// Without a window to ask for it, the device watch opens the stored set-up.
TEST (PluginHolder, TheDeviceWatchOpensTheStoredSetUpWhenNothingElseHas)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::PropertySet settings;
    PluginHolder holder (settings);

    // Checked before any messages are dispatched, so that the opening seen next is the watch's
    // doing.
    EXPECT_FALSE (holder.isStoredSetupLoaded());
    EXPECT_TRUE (dispatchUntil ([&] { return holder.isStoredSetupLoaded(); }));
}

//==============================================================================
namespace
{
    // A device whose thread delivers blocks until it stalls: then it stops
    // delivering but still says it plays, as an ALSA device whose thread ended
    // on a read error does.
    class StallingDevice final : public FakeAudioDevice
    {
    public:
        // The flag belongs to the caller and must outlive the device. Devices made by one system
        // share it, so one opened while it is set stops delivering at once.
        explicit StallingDevice (std::atomic<bool>& stalledToUse)
            : FakeAudioDevice ("Stalling", "stalling device")
            , stalled (stalledToUse)
        {
        }

        // Closes while this class's part still exists: run() is overridden here and reads the
        // flag, so leaving it to the base destructor would be too late.
        ~StallingDevice() override { close(); }

    private:
        void run() override
        {
            // It hears an A4, which the tuner shows while the device delivers.
            static constexpr double toneHz = 440.0;
            static constexpr float toneLevel = 0.5f;
            // Kept across blocks, so the sine continues without a jump at block boundaries.
            auto phase = 0.0;

            while (! threadShouldExit() && ! stalled.load())
            {
                // The phase advances by one sample's share of a cycle. At a sample rate of 48000,
                // for example, that is about 0.0576 radians, or some 109 samples per cycle.
                for (int n = 0; n < blockSize; ++n, phase += juce::MathConstants<double>::twoPi * toneHz / sampleRate)
                    heard().setSample (0, n, toneLevel * (float) std::sin (phase));

                deliverBlock();
                wait (blockMs);
            }
        }

        std::atomic<bool>& stalled;
    };

    // One interface, while it is there, whose devices stall on request.
    struct StallingSystem
    {
        // Atomic because the test sets it while the device's thread reads it.
        std::atomic<bool> stalled { false };
        std::atomic<bool> present { true };
        int devicesMade { 0 };

        // The lambdas capture this, so the system must outlive the device type and whatever holds
        // it; the test declares it before the holder.
        juce::AudioIODeviceType* makeType()
        {
            const FakeDeviceType::Listed interface {
                "interface", [this] { return present.load(); }
            };

            return new FakeDeviceType ("Stalling", interface, interface, [this] {
                // Counting creations lets the test tell a reopened device from one that was never
                // closed.
                ++devicesMade;
                return new StallingDevice (stalled);
            });
        }
    };
}

// A device that stops delivering without going away or saying so is closed,
// which clears the reading, and opened again once it can be; while the
// interface is away the watch keeps trying, and the user's own choice of a
// set-up ends the attempts.
TEST (PluginHolder, TheDeviceWatchReopensADeviceThatStallsOrGoesAway)
{
    juce::ScopedJuceInitialiser_GUI gui;
    StallingSystem system;
    juce::PropertySet settings;
    settings.setValue (PluginHolder::audioSetupKey, "<DEVICESETUP deviceType=\"Stalling\" audioInputDeviceName=\"interface\" audioOutputDeviceName=\"interface\"/>");
    // A holder starts muted by default, and this test needs the tone to be heard.
    settings.setValue (PluginHolder::muteInputKey, false);

    PluginHolder holder (settings, [&system] (auto& types) { types.add (system.makeType()); });
    holder.openAudioDevice();
    auto& devices = holder.getDeviceManager();
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (system.devicesMade, 1);

    auto* processor = &holder.getProcessor();
    // Establishes a reading first; otherwise its absence after the stall would prove nothing.
    ASSERT_TRUE (dispatchUntil ([&] { return processor->getReading().pitchDetected; })) << "the tone is heard";

    // It stalls, and the interface goes away for a while.
    system.present = false;
    // Set after the interface is gone. The other way round, the watch could close the device and
    // reopen it before the check saw it missing.
    system.stalled = true;
    EXPECT_TRUE (dispatchUntil ([&] { return devices.getCurrentAudioDevice() == nullptr; })) << "the stalled device is closed";
    // The analysis may still be working through earlier audio, so the reading is checked only once
    // that has finished.
    processor->waitUntilAnalysed();
    EXPECT_FALSE (processor->getReading().pitchDetected) << "and the reading with it";

    juce::MessageManager::getInstance()->runDispatchLoopUntil (2 * DeviceWatch::reopenIntervalMs + 500);
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr) << "nothing to open while the interface is away";

    // Cleared before the interface returns, or a reopened device would stall at once and have to
    // be closed and made again, upsetting the count below.
    system.stalled = false;
    system.present = true;
    EXPECT_TRUE (dispatchUntil ([&] { return devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDevice()->isPlaying(); }))
        << "the same device, back";
    // One device from the first opening and one from the reopening: the attempts made while the
    // interface was away created none.
    EXPECT_EQ (system.devicesMade, 2);
    EXPECT_EQ (devices.getAudioDeviceSetup().inputDeviceName, "interface");

    // Lost again; this time the user chooses no device meanwhile: that stands.
    system.present = false;
    system.stalled = true;
    EXPECT_TRUE (dispatchUntil ([&] { return devices.getCurrentAudioDevice() == nullptr; }));

    auto none = devices.getAudioDeviceSetup();
    none.inputDeviceName = none.outputDeviceName = {};
    // The true marks this set-up as chosen by the user, which is what must end the watch's
    // attempts.
    devices.setAudioDeviceSetup (none, true);
    system.stalled = false;
    system.present = true;
    // The interface is present and working again, so nothing but the user's choice keeps the
    // device closed during these three intervals.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3 * DeviceWatch::reopenIntervalMs);
    EXPECT_EQ (devices.getCurrentAudioDevice(), nullptr) << "the user's choice is kept";
    EXPECT_EQ (system.devicesMade, 2);
}
