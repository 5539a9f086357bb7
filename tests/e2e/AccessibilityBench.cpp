/*
 * Runs a private desktop session out of child processes (a session bus, the AT-SPI launcher and,
 * on request, Orca) and reads and drives a program through it. Commands go through one place that
 * sets the session's variables; the probe's output becomes a JSON tree, which the free functions
 * search by name, label and visibility. Waiting, clicking and invoking actions build on those
 * searches. A single temporary folder holds the bus socket, Orca's home and the logs, so the
 * processes have to end before it is deleted.
 */
#include "AccessibilityBench.h"

#include <csignal>

#include <sys/stat.h>

namespace e2e
{
    namespace
    {
        // Holds for each of the constructor's two waits on its own, so a slow start may take twice
        // this.
        constexpr auto startTimeout = Milliseconds (30000);
        constexpr auto launcherPath = "/usr/libexec/at-spi-bus-launcher";
    }

    AccessibilityBench::AccessibilityBench (const TestBench& display)
        : bench (display)
    {
        // createTempFile only picks an unused name; creating the runtime folder below it makes
        // both folders.
        root = juce::File::createTempFile ("accessibility");
        runtime = root.getChildFile ("runtime");
        runtime.createDirectory();
        // The XDG specification wants the runtime folder open to its owner alone.
        chmod (runtime.getFullPathName().toRawUTF8(), 0700);

        const auto log = [this] (const char* name) { return root.getChildFile (name).getFullPathName().toStdString(); };
        const auto busSocket = runtime.getChildFile ("bus");

        // With --nofork the daemon stays the very process held here, so ending that ends the bus.
        // The socket's path must be the one environment() gives, or no client finds it.
        bus = std::make_unique<Process> (std::vector<std::string> { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + busSocket.getFullPathName().toStdString() },
                                         environment(),
                                         log ("dbus.log"));
        // The launcher connects as it starts, so the socket has to be there first.
        waitUntil ([&] { return busSocket.exists(); }, startTimeout);

        // Without --launch-immediately the accessibility bus would start only when a client first
        // asks for it.
        launcher = std::make_unique<Process> (std::vector<std::string> { launcherPath, "--launch-immediately" }, environment(), log ("launcher.log"));

        // Ready when the launcher owns its name and has its bus.
        waitUntil ([this] {
            // dbus-send fails on an error reply, so the wait goes on until the launcher answers
            // with an address.
            return run ({ "dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress" }).exitCode == 0;
        },
                   startTimeout);
    }

    AccessibilityBench::~AccessibilityBench()
    {
        // Orca is a client of both buses, and its log has to be copied out before the folder goes.
        stopOrca();

        // The launcher ends its bus and registry with it; the session bus last.
        launcher = nullptr;
        bus = nullptr;
        root.deleteRecursively();
    }

    // Uses only the folder and the display, so the constructor can call it before any process
    // runs.
    std::map<std::string, std::string> AccessibilityBench::environment() const
    {
        return { { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() },
                 { "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime.getChildFile ("bus").getFullPathName().toStdString() },
                 { "DISPLAY", bench.display() } };
    }

    CommandResult AccessibilityBench::run (std::vector<std::string> args) const
    {
        // env adds the variables for this one command and leaves the test's own environment alone.
        std::vector<std::string> command { "env" };

        for (const auto& [name, value] : environment())
            command.push_back (name + "=" + value);

        command.insert (command.end(), args.begin(), args.end());
        return runCommandWithStatus (command);
    }

    CommandResult AccessibilityBench::probe (const std::vector<std::string>& args) const
    {
        // The full path keeps another python3 that comes first on PATH from being picked.
        std::vector<std::string> command { "/usr/bin/python3", QUORVANE_TESTS_DIR "/e2e/atspi_probe.py" };
        command.insert (command.end(), args.begin(), args.end());
        return run (command);
    }
}

namespace e2e
{
    namespace
    {
        bool showsOnScreen (const juce::var& object)
        {
            return lists (object["states"], "showing");
        }

        // The first object, depth first, that the test takes, with the
        // object that holds it (void for the root).
        template <typename Test>
        std::pair<juce::var, juce::var> findFirst (const juce::var& node, const juce::var& parent, Test&& test)
        {
            // The node comes before its children, so an outer object wins over an inner one of the
            // same name. A void node has neither properties nor children, so a tree that could not
            // be read ends as a void result.
            if (test (node))
                return { node, parent };

            if (auto* children = node["children"].getArray())
                for (const auto& child : *children)
                    if (auto found = findFirst (child, node, test); found.first.isObject())
                        return found;

            return {};
        }

        auto namedAndShowing (const juce::String& name)
        {
            // The name is captured by value because the returned lambda outlives this call's
            // argument.
            return [name] (const juce::var& object) { return object["name"].toString() == name && showsOnScreen (object); };
        }
    }

    juce::var jsonFrom (const CommandResult& result)
    {
        juce::StringArray lines;
        lines.addLines (juce::String (result.output));

        // Goes from the end, so the last line that opens with a brace counts. Text that does not
        // parse gives void as well.
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("{"))
                return juce::JSON::parse (lines[i]);

        return {};
    }

    juce::var findNamed (const juce::var& node, const juce::String& name)
    {
        return findFirst (node, {}, [&name] (const juce::var& object) { return object["name"].toString() == name; }).first;
    }

    juce::var findShowing (const juce::var& node, const juce::String& name)
    {
        return findFirst (node, {}, namedAndShowing (name)).first;
    }

    int positionOfShowing (const juce::var& node, const juce::String& name)
    {
        const auto [object, parent] = findFirst (node, {}, namedAndShowing (name));
        auto* siblings = parent["children"].getArray();

        if (siblings == nullptr)
            return -1;

        // Compares the objects themselves, not their names: if a hidden "A" stands at 0 and the
        // showing "A" at 1, a comparison by name would answer 0.
        for (int i = 0; i < siblings->size(); ++i)
            if (siblings->getReference (i).getDynamicObject() == object.getDynamicObject())
                return i;

        return -1;
    }

    juce::var findLabelled (const juce::var& node, const juce::String& label, const juce::String& role)
    {
        const auto labelObject = findShowing (node, label);

        if (! labelObject.isObject())
            return {};

        const auto labelArea = screenAreaOf (labelObject);
        // A rectangle's right edge lies just outside it. A label at x 20, y 100, 60 wide and 16
        // high gives the point (80, 108); a field at x 80, y 96, 120 by 24 holds it, one that
        // begins at x 81 does not.
        const juce::Point<int> justAfter { labelArea.getRight(), labelArea.getCentreY() };

        return findFirst (node, {}, [&] (const juce::var& object) {
                   return object["role"].toString() == role && showsOnScreen (object) && screenAreaOf (object).contains (justAfter);
               })
            .first;
    }

    bool lists (const juce::var& array, const juce::String& item)
    {
        // A missing property is no array, and counts as a list without the item.
        auto* items = array.getArray();
        return items != nullptr && items->contains (item);
    }

    juce::Rectangle<int> screenAreaOf (const juce::var& object)
    {
        // The order is x, y, width, height. The object must have all four, as var does not check
        // an index; callers make sure first that the object was found.
        const auto& extents = object["extents"];
        return { (int) extents[0], (int) extents[1], (int) extents[2], (int) extents[3] };
    }

    juce::var AccessibilityBench::tree (const std::string& application) const
    {
        return jsonFrom (probe ({ "tree", application }));
    }

    juce::var AccessibilityBench::waitForShowing (const std::string& application, const juce::String& name, Milliseconds timeout) const
    {
        // Searches again in the tree that comes back, since after a timeout it is merely the last
        // one read and the result must then be void.
        return findShowing (treeWhen (
                                application,
                                [&name] (const juce::var& found) { return findShowing (found, name).isObject(); },
                                timeout),
                            name);
    }

    bool AccessibilityBench::click (const App& app, const std::string& application, const juce::String& name) const
    {
        const auto object = waitForShowing (application, name);

        if (! object.isObject())
            return false;

        // The place is that of the tree just read. True means that the click was sent, not that
        // the object reacted.
        const auto middle = screenAreaOf (object).getCentre();
        app.clickOnScreen (middle.x, middle.y);
        return true;
    }

    bool AccessibilityBench::act (const std::string& application, const juce::String& name, const std::string& action) const
    {
        if (! waitForShowing (application, name).isObject())
            return false;

        // Both must hold: the probe ran through, and its answer says "done". An answer without
        // that property counts as false.
        const auto done = probe ({ "do-action", application, name.toStdString(), action });
        return done.exitCode == 0 && (bool) jsonFrom (done)["done"];
    }
}

namespace e2e
{
    namespace
    {
        constexpr auto orcaStartTimeout = Milliseconds (60000);
        constexpr auto speechDispatcherConfig = "AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n";
        // Takes in the opening quote, so what follows it begins with the first spoken letter.
        constexpr auto spokenPrefix = "SPEECH OUTPUT: '";
        constexpr auto orcaIsOn = "Screen reader on.";
    }

    bool AccessibilityBench::startOrca()
    {
        // A home of its own keeps a user's Orca and speech settings from being read or changed. It
        // is filled before Orca starts, as the configuration is read at the start.
        const auto home = root.getChildFile ("orca-home");
        home.getChildFile (".config/speech-dispatcher").createDirectory();
        home.getChildFile (".config/speech-dispatcher/speechd.conf").replaceWithText (speechDispatcherConfig);
        home.getChildFile ("orca").createDirectory();

        auto environmentForOrca = environment();
        environmentForOrca["HOME"] = home.getFullPathName().toStdString();
        environmentForOrca["XDG_CONFIG_HOME"] = home.getChildFile (".config").getFullPathName().toStdString();

        const auto log = root.getChildFile ("orca-debug.log");
        // The debug file must be the one spoken() reads, since the wait below depends on it.
        orca = std::make_unique<Process> (std::vector<std::string> { "/usr/bin/python3", QUORVANE_TESTS_DIR "/e2e/orca_line_by_line.py", "--replace", "-u", home.getChildFile ("orca").getFullPathName().toStdString(), "--debug-file=" + log.getFullPathName().toStdString() },
                                          environmentForOrca,
                                          root.getChildFile ("orca.out").getFullPathName().toStdString());

        // On once it has said so, and has told the bus that a screen reader listens.
        return waitUntil ([&] { return spoken().contains (orcaIsOn)
                                       && run ({ "dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled" }).output.find ("true") != std::string::npos; },
                          orcaStartTimeout);
    }

    juce::StringArray AccessibilityBench::stopOrca()
    {
        // Lets the destructor call this again after a test has; that second call returns an empty
        // list, not the words.
        if (orca == nullptr)
            return {};

        // Ended before the log is read, so that the returned list is complete.
        orca = nullptr;

        // Orca's speech-dispatcher outlives it.
        const auto pidFile = runtime.getChildFile ("speech-dispatcher/pid/speech-dispatcher.pid");

        // A missing file reads as 0. The check matters, because kill with 0 or a negative number
        // signals whole process groups.
        if (const auto pid = pidFile.loadFileAsString().trim().getIntValue(); pid > 0)
            kill (pid, SIGTERM);

        // Kept beside the screenshots, for a person to read.
        root.getChildFile ("orca-debug.log").copyFileTo (screenshotFolder().getChildFile ("orca-debug.log"));
        return spoken();
    }

    juce::StringArray AccessibilityBench::spoken() const
    {
        juce::StringArray lines, said;
        // Reads the whole log anew at each call; no log yet means no lines. From SPEECH OUTPUT:
        // 'A, in tune'{'established': False} the prefix goes first, then all from the last brace,
        // which leaves A, in tune' and, less its closing quote, A, in tune.
        lines.addLines (root.getChildFile ("orca-debug.log").loadFileAsString());

        // SPEECH OUTPUT: 'words'{'established': False}
        for (const auto& line : lines)
            if (line.contains (spokenPrefix))
                said.add (line.fromFirstOccurrenceOf (spokenPrefix, false, false).upToLastOccurrenceOf ("{", false, false).trimEnd().dropLastCharacters (1));

        return said;
    }
}
