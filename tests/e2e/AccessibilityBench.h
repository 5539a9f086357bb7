#pragma once
// An accessibility session of the test's own, as a Linux desktop has one: a
// private runtime folder and session bus, and AT-SPI's bus launcher, whose
// registry starts with the accessibility bus. Clients of the registry that
// no one here wrote (pyatspi, Orca) reach the program through it.
#include "Harness.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <string>

namespace e2e
{
    // The probe prints one JSON document on a line of its own; the client
    // library may say other things around it. Void when there is none.
    juce::var jsonFrom (const CommandResult& result);

    // The first object of a tree the probe read with this name, depth first;
    // void when there is none.
    juce::var findNamed (const juce::var& node, const juce::String& name);

    // The same, among the objects that show on the screen.
    juce::var findShowing (const juce::var& node, const juce::String& name);

    // Where the showing object of this name comes among the objects its
    // parent holds, counted from 0; -1 when none shows.
    int positionOfShowing (const juce::var& node, const juce::String& name);

    // The showing object of this role that the label of this name stands
    // before, as a form's field without a name of its own is found by the
    // words on its left; void when there is none.
    juce::var findLabelled (const juce::var& node, const juce::String& label, const juce::String& role);

    // Whether one of the probe's lists (states, actions) holds the item.
    bool lists (const juce::var& array, const juce::String& item);

    // An object's place on the screen, as the program's bridge reports it.
    juce::Rectangle<int> screenAreaOf (const juce::var& object);

    class AccessibilityBench final
    {
    public:
        explicit AccessibilityBench (const TestBench& display);
        ~AccessibilityBench();

        // What a program needs to join this session.
        std::map<std::string, std::string> environment() const;

        // tests/e2e/atspi_probe.py with these arguments, in this session.
        CommandResult probe (const std::vector<std::string>& args) const;

        // The application's tree as the registry's client reads it; void
        // while the application is not in the registry.
        juce::var tree (const std::string& application) const;

        // The tree once the condition holds of it, or the last one read
        // when the time runs out.
        template <typename Condition>
        juce::var treeWhen (const std::string& application, Condition&& condition, Milliseconds timeout = Milliseconds (30000)) const
        {
            juce::var found;
            waitUntil ([&] {
                found = tree (application);
                return condition (found);
            },
                       timeout);
            return found;
        }

        // The object of this name once it shows; void if it never does.
        juce::var waitForShowing (const std::string& application, const juce::String& name, Milliseconds timeout = Milliseconds (30000)) const;

        // Clicks the middle of the object of this name, where the program's
        // bridge says it is on the screen, with the pointer as a person
        // does. False when no object of this name shows.
        bool click (const App& app, const std::string& application, const juce::String& name) const;

        // Invokes an action of the object of this name, once it shows, as a
        // screen reader does. False when it does not show or the action fails.
        bool act (const std::string& application, const juce::String& name, const std::string& action) const;

        // A command in this session.
        CommandResult run (std::vector<std::string> args) const;

        const juce::File& folder() const noexcept { return root; }

        // Orca 43 in this session, speaking to speech-dispatcher's dummy
        // output and writing what it says into its debug log. Returns once
        // it has said that it is on.
        bool startOrca();

        // What Orca has said so far, in order: the SPEECH OUTPUT lines of
        // its log, which it writes line by line.
        juce::StringArray spoken() const;

        // Ends Orca and its speech-dispatcher, and returns all that Orca said.
        juce::StringArray stopOrca();

    private:
        const TestBench& bench;
        juce::File root;
        juce::File runtime;
        std::unique_ptr<Process> bus;
        std::unique_ptr<Process> launcher;
        std::unique_ptr<Process> orca;
    };
}
