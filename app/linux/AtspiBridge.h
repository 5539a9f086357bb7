#pragma once

#include "app/linux/DbusConnection.h"
#include "app/linux/atspi/Events.h"
#include "app/linux/atspi/Interface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The program in the Linux accessibility tree. JUCE describes every control
// through its accessibility handlers but has no Linux back end; this bridge
// serves those handlers over AT-SPI 2, the D-Bus protocol that Orca and
// every other Linux screen reader use: the application, its windows as
// frames, each control with its role, name, states, bounds, actions, value
// and text, and the events a screen reader follows.
//
// The bridge keeps the connections and hands each call to the answerer of
// its interface (app/linux/atspi/): the objects' tree, their roles and
// states, one answerer per AT-SPI interface, and the events.
//
// It costs nothing when nobody listens: without an accessibility bus it only
// waits on the session bus for one to appear, and with one it sends no event
// until a client has asked the registry for events. Message thread only.
class AtspiBridge final
{
public:
    // Starts watching the session bus of DBUS_SESSION_BUS_ADDRESS, if any.
    AtspiBridge();
    ~AtspiBridge();

private:
    //==============================================================================
    void watchForAccessibilityBus();
    void askForBusAddress();
    void connectTo (const juce::String& address);
    void disconnect();
    void embed();

    bool handleSessionMessage (DBusMessage* message);
    bool handleMessage (DBusMessage* message);
    bool handleRegistrySignal (DBusMessage* message);
    bool answerCacheCall (DBusMessage* message, const juce::String& path);
    void answerObjectCall (DBusMessage* message, const juce::String& path);
    void askForRegisteredEvents();
    void readRegisteredEvents (DBusMessage* reply);

    //==============================================================================
    // Events, sent only while some client listens.
    static void onHandlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event);
    static void onInternalEvent (const juce::AccessibilityHandler& handler, int event);
    static void onAnnouncement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority);

    void internalEvent (const juce::AccessibilityHandler& handler, int event);
    void forget (const juce::AccessibilityHandler& handler);

    bool someoneListens() const noexcept { return connection != nullptr && embedded && registeredEvents > 0; }

    //==============================================================================
    std::unique_ptr<DbusConnection> session;
    std::unique_ptr<DbusConnection> connection;
    bool embedded = false;
    int registeredEvents = 0;
    juce::String registryName;
    bool answering = false;

    atspi::Context context;
    atspi::Events events { context, [this] (DBusMessage* signal) { connection->send (signal); } };

    static AtspiBridge* instance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtspiBridge)
};
