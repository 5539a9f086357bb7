// Watches the tuner's window on an X display for the whole-app benchmark.
//   quorvane-bench-window started: waits for a top-level window named
//     "Quorvane" to be mapped and painted (its centre no longer black) and
//     prints the milliseconds since the given start time (CLOCK_MONOTONIC, ns).
//   quorvane-bench-window frames SECONDS: counts the frames the window is
//     sent during that time (bursts of damage) and prints frames per second.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace
{
    constexpr auto windowName = "Quorvane";
    constexpr int pollMicroseconds = 1000;
    constexpr long giveUpSeconds = 30;

    // Damage events closer together than this belong to one frame.
    constexpr long frameGapMs = 4;

    double nowMs()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    Window findWindow (Display* display, Window parent)
    {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
            return 0;

        Window found = 0;

        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            XTextProperty name {};

            // The name may be a UTF-8 string: compared as bytes.
            if (XGetWMName (display, children[i], &name) != 0 && name.value != nullptr)
            {
                XWindowAttributes attributes {};

                if (name.nitems == std::strlen (windowName) && std::memcmp (name.value, windowName, name.nitems) == 0
                    && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    found = children[i];

                XFree (name.value);
            }

            if (found == 0)
                found = findWindow (display, children[i]);
        }

        if (children != nullptr)
            XFree (children);

        return found;
    }

    bool isPainted (Display* display, Window window)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return false;

        auto* image = XGetImage (display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);

        if (image == nullptr)
            return false;

        const auto pixel = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        return (pixel & 0xffffff) != 0;
    }

    Window waitForWindow (Display* display, double giveUpAt)
    {
        while (nowMs() < giveUpAt)
        {
            if (const auto window = findWindow (display, DefaultRootWindow (display)); window != 0 && isPainted (display, window))
                return window;

            std::this_thread::sleep_for (std::chrono::microseconds (pollMicroseconds));
        }

        return 0;
    }

    int errorHandler (Display*, XErrorEvent*) { return 0; }
}

int main (int argc, char** argv)
{
    const std::string mode = argc > 2 ? argv[1] : "";

    if (mode != "started" && mode != "frames")
    {
        std::fprintf (stderr, "usage: quorvane-bench-window started START_NS | frames SECONDS\n");
        return 2;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return 1;

    // Windows may vanish while they are looked at.
    XSetErrorHandler (errorHandler);

    if (mode == "started")
    {
        const auto startMs = std::strtod (argv[2], nullptr) / 1.0e6;
        const auto window = waitForWindow (display, nowMs() + giveUpSeconds * 1000.0);

        if (window == 0)
            return 1;

        std::printf ("%.1f\n", nowMs() - startMs);
        return 0;
    }

    const auto seconds = std::strtod (argv[2], nullptr);
    const auto window = waitForWindow (display, nowMs() + giveUpSeconds * 1000.0);
    int eventBase = 0, errorBase = 0;

    if (window == 0 || XDamageQueryExtension (display, &eventBase, &errorBase) == 0)
        return 1;

    XDamageCreate (display, window, XDamageReportRawRectangles);
    XSync (display, False);

    const auto endMs = nowMs() + seconds * 1000.0;
    auto frames = 0;
    auto lastDamageMs = -1.0e9;

    while (nowMs() < endMs)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == eventBase + XDamageNotify)
            {
                const auto t = nowMs();

                if (t - lastDamageMs > (double) frameGapMs)
                    ++frames;

                lastDamageMs = t;
            }
        }

        std::this_thread::sleep_for (std::chrono::microseconds (pollMicroseconds));
    }

    std::printf ("%.2f\n", (double) frames / seconds);
    XCloseDisplay (display);
    return 0;
}
