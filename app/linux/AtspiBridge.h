#pragma once

#include "app/linux/DbusConnection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

// The program in the Linux accessibility tree. JUCE describes every control
// through its accessibility handlers but has no Linux back end; this bridge
// serves those handlers over AT-SPI 2, the D-Bus protocol that Orca and
// every other Linux screen reader use: the application, its windows as
// frames, each control with its role, name, states, bounds, actions, value
// and text, and the events a screen reader follows.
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

    // For tests: whether the program is embedded in a registry's desktop.
    bool isEmbedded() const noexcept { return embedded; }

private:
    //==============================================================================
    void watchForAccessibilityBus();
    void askForBusAddress();
    void connectTo (const juce::String& address);
    void disconnect();
    void embed();

    bool handleSessionMessage (DBusMessage* message);
    bool handleMessage (DBusMessage* message);
    void askForRegisteredEvents();
    void readRegisteredEvents (DBusMessage* reply);

    //==============================================================================
    // The objects: the application at the root, and one path per handler.
    juce::String pathFor (const juce::AccessibilityHandler* handler);
    juce::AccessibilityHandler* handlerAt (const juce::String& path) const;
    juce::AccessibilityHandler* parentOf (const juce::AccessibilityHandler& handler) const;
    juce::Array<juce::AccessibilityHandler*> childrenOf (const juce::AccessibilityHandler* handler) const;
    static juce::Array<juce::AccessibilityHandler*> topLevelHandlers();
    juce::AccessibilityHandler* activeTopLevel() const;

    DBusMessage* answer (DBusMessage* call, juce::AccessibilityHandler* handler);
    DBusMessage* answerAccessible (DBusMessage* call, const char* member, juce::AccessibilityHandler* handler);
    DBusMessage* answerProperty (DBusMessage* call, juce::AccessibilityHandler* handler);
    DBusMessage* answerComponent (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler);
    DBusMessage* answerAction (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler);
    DBusMessage* answerText (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler);
    DBusMessage* answerEditableText (DBusMessage* call, const char* member, juce::AccessibilityHandler& handler);

    //==============================================================================
    // Events, sent only while some client listens.
    static void onHandlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event);
    static void onInternalEvent (const juce::AccessibilityHandler& handler, int event);
    static void onAnnouncement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority);

    void handlerEvent (const juce::AccessibilityHandler& handler, juce::AccessibilityEvent event);
    void internalEvent (const juce::AccessibilityHandler& handler, int event);
    void announcement (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority);
    void focusMoved (const juce::AccessibilityHandler& handler);
    void textChanged (const juce::AccessibilityHandler& handler);
    void describeAs (const juce::String& path, const juce::String& words);
    void forget (const juce::AccessibilityHandler& handler);

    bool someoneListens() const noexcept { return connection != nullptr && embedded && registeredEvents > 0; }

    struct EventData;
    void emit (const juce::String& path, const char* interfaceName, const char* member, const EventData& data);

    //==============================================================================
    std::unique_ptr<DbusConnection> session;
    std::unique_ptr<DbusConnection> connection;
    bool embedded = false;
    int registeredEvents = 0;
    juce::String registryName;
    juce::String desktopName, desktopPath;
    int applicationId = 0;

    struct Known
    {
        juce::AccessibilityHandler* handler = nullptr;
        juce::String parentPath;
        juce::String title;
    };

    std::map<const juce::AccessibilityHandler*, int> ids;
    std::map<int, Known> known;
    int nextId = 1;
    std::map<int, juce::String> lastText;
    juce::String focusedPath, activeWindowPath;
    bool answering = false;

    static AtspiBridge* instance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AtspiBridge)
};
