#pragma once
// A PipeWire session of the test's own, as a Linux desktop has one: a private
// runtime folder, configuration and session bus; PipeWire and WirePlumber;
// two devices of ours (a microphone that plays what reaches its input, and
// speakers). Nothing of the machine's own configuration is read or changed.
#include "Harness.h"

#include <map>
#include <memory>
#include <string>

namespace e2e
{
    class PipeWireBench final
    {
    public:
        // How a program reaches PipeWire: through its ALSA plug-in as the
        // "default" device, or through its JACK library (what pw-jack does).
        enum class Route
        {
            alsa,
            jack
        };

        // The devices' ports as JACK clients see them.
        static constexpr auto microphoneInput = "Quorvane test microphone:input_MONO";
        static constexpr auto speakersName = "Quorvane test speakers";

        // The node names, as pw-link sees them.
        static constexpr auto microphoneNode = "quorvane-microphone";

        PipeWireBench();
        ~PipeWireBench();

        // PipeWire and WirePlumber end, as when a person restarts them, and
        // start again; every client's connection goes with them.
        void stopServer();
        void startServer();

        // Freezes the server, as a stalled one, and lets it go on.
        void pauseServer();
        void resumeServer();

        // What a program needs to reach this session by the route; for ALSA,
        // the person's ALSA configuration in that HOME names PipeWire's
        // plug-in as the default device.
        std::map<std::string, std::string> environmentFor (Route route, const juce::File& home) const;

        // pw-link with these arguments, in this session.
        CommandResult link (const std::vector<std::string>& args) const;

    private:
        std::map<std::string, std::string> sessionEnvironment() const;

        juce::File folder;
        juce::File runtime;
        std::unique_ptr<Process> bus;
        std::unique_ptr<Process> pipewire;
        std::unique_ptr<Process> wireplumber;
    };
}
