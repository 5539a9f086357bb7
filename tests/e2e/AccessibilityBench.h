#pragma once
// An accessibility session of the test's own, as a Linux desktop has one: a
// private runtime folder and session bus, and AT-SPI's bus launcher, whose
// registry starts with the accessibility bus. Clients of the registry that
// no one here wrote (pyatspi, Orca) reach the program through it.
#include "Harness.h"

#include <map>
#include <memory>
#include <string>

namespace e2e
{
    class AccessibilityBench final
    {
    public:
        explicit AccessibilityBench (const TestBench& display);
        ~AccessibilityBench();

        // What a program needs to join this session.
        std::map<std::string, std::string> environment() const;

        // tests/e2e/atspi_probe.py with these arguments, in this session.
        CommandResult probe (const std::vector<std::string>& args) const;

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
