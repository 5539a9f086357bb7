// A JACK client named "tone" that plays what a tuner hears at a rehearsal:
// a steady 440 Hz, the same with ±20 cents of vibrato at 1 Hz, silence, or
// the ends of the instruments' range: a five-string bass's low B (30.87 Hz)
// and a piano's top C (4186 Hz). Runs until it is stopped.
// Usage: quorvane-bench-tone steady|vibrato|silent|low-b|top-c

#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
    constexpr double toneHz = 440.0;
    constexpr double lowBHz = 30.87;
    constexpr double topCHz = 4186.0;
    constexpr double vibratoCents = 20.0;
    constexpr double vibratoHz = 1.0;
    constexpr float amplitude = 0.5f;
    constexpr double twoPi = 6.283185307179586;

    // Shared by main and the JACK callback without a lock: main fills it in before activation and
    // leaves it alone afterwards. The phase is in radians, the time in seconds.
    struct Tone
    {
        jack_port_t* port = nullptr;
        double sampleRate = 48000.0;
        double phase = 0.0;
        double time = 0.0;
        double hz = toneHz;
        bool vibrato = false;
        bool silent = false;
    };

    // Atomic because a signal handler sets it while main polls it.
    std::atomic<bool> stopRequested { false };

    // Runs on JACK's real-time thread, so it only computes and neither allocates nor waits.
    int process (jack_nframes_t frames, void* arg)
    {
        auto& tone = *static_cast<Tone*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (tone.port, frames));

        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            // A quarter of a second in, the sine is 1 and the offset +20 cents: 440 * 2^(20/1200)
            // is about 445.11 Hz. At three quarters it is about 434.95 Hz.
            const auto cents = tone.vibrato ? vibratoCents * std::sin (twoPi * vibratoHz * tone.time) : 0.0;
            const auto hz = tone.hz * std::pow (2.0, cents / 1200.0);
            out[i] = tone.silent ? 0.0f : amplitude * (float) std::sin (tone.phase);
            // Adding up phase steps keeps the wave continuous while the vibrato moves hz; the wrap
            // at 2π stops the sum growing and losing precision.
            tone.phase = std::fmod (tone.phase + twoPi * hz / tone.sampleRate, twoPi);
            tone.time += 1.0 / tone.sampleRate;
        }

        // Anything but zero would make JACK drop the client.
        return 0;
    }
}

int main (int argc, char** argv)
{
    const std::string kind = argc > 1 ? argv[1] : "";

    if (kind != "steady" && kind != "vibrato" && kind != "silent" && kind != "low-b" && kind != "top-c")
    {
        std::fprintf (stderr, "usage: quorvane-bench-tone steady|vibrato|silent|low-b|top-c\n");
        return 2;
    }

    Tone tone;
    tone.hz = kind == "low-b" ? lowBHz : kind == "top-c" ? topCHz
                                                         : toneHz;
    tone.vibrato = kind == "vibrato";
    tone.silent = kind == "silent";

    // With JackNoStartServer this fails when no server is running, instead of launching one.
    auto* client = jack_client_open ("tone", JackNoStartServer, nullptr);

    if (client == nullptr)
    {
        std::fprintf (stderr, "quorvane-bench-tone: no JACK server\n");
        return 1;
    }

    // The rate, port and callback must be in place before jack_activate, after which process may
    // run at any moment.
    tone.sampleRate = (double) jack_get_sample_rate (client);
    tone.port = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, &tone);

    std::signal (SIGTERM, [] (int) { stopRequested = true; });
    std::signal (SIGINT, [] (int) { stopRequested = true; });

    if (tone.port == nullptr || jack_activate (client) != 0)
        return 1;

    while (! stopRequested)
        usleep (50000);

    // Closed before main returns, since the callback reads tone on main's stack.
    jack_client_close (client);
    return 0;
}
