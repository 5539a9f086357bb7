#!/usr/bin/python3
"""Reads and drives a program through the accessibility registry, as a screen
reader does, with Debian's own AT-SPI client (pyatspi over libatspi).

  atspi_probe.py tree APP                  the application's tree, as JSON
  atspi_probe.py set-value APP NAME VALUE  sets the value of the object named NAME
  atspi_probe.py do-action APP NAME ACTION invokes an action of the object named NAME
  atspi_probe.py extremes APP NAME         asks the object named NAME about the farthest
                                           points and offsets a client can name
  atspi_probe.py forged APP NAME V1 V2     listens for NAME's value changes, sets V1, forges
                                           the registry's word that listeners left, sets V2

APP is the application's name in the registry; the probe waits for it for up
to ten seconds. It prints one JSON document and exits 0, or says what it
missed on standard error and exits 1.
"""

import json
import sys
import time

import pyatspi

WAIT_SECONDS = 10.0
POLL_SECONDS = 0.1


def find_application(name):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is not None and application.name == name and application.childCount > 0:
                return application
        time.sleep(POLL_SECONDS)
    return None


def describe(node):
    interfaces = sorted(node.get_interfaces())
    states = node.getState().getStates()
    found = {
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "states": sorted(pyatspi.stateToString(state) for state in states),
        "interfaces": interfaces,
        "children": [describe(child) for child in node if child is not None],
    }
    if "Component" in interfaces:
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        found["extents"] = [extents.x, extents.y, extents.width, extents.height]
    if "Value" in interfaces:
        value = node.queryValue()
        found["value"] = {
            "current": value.currentValue,
            "minimum": value.minimumValue,
            "maximum": value.maximumValue,
            "step": value.minimumIncrement,
        }
    if "Text" in interfaces:
        found["text"] = node.queryText().getText(0, -1)
    if "Action" in interfaces:
        action = node.queryAction()
        found["actions"] = [action.getName(index) for index in range(action.nActions)]
    return found


def find_named(node, name):
    if node.name == name:
        return node
    for child in node:
        if child is not None:
            found = find_named(child, name)
            if found is not None:
                return found
    return None


INT32_MIN = -2 ** 31
INT32_MAX = 2 ** 31 - 1


def ask_extremes(application, name):
    """The object's answers for the farthest coordinates and offsets a
    32-bit argument can carry, one question each."""
    target = find_named(application, name) if name is not None else None
    if target is None:
        sys.stderr.write("no object named %r\n" % name)
        return 1
    answers = {}
    component = target.queryComponent()
    for x, y in ((INT32_MIN, INT32_MIN), (INT32_MAX, INT32_MAX), (INT32_MIN, INT32_MAX)):
        answers["contains %d %d" % (x, y)] = bool(component.contains(x, y, pyatspi.DESKTOP_COORDS))
        at = component.getAccessibleAtPoint(x, y, pyatspi.DESKTOP_COORDS)
        answers["at %d %d" % (x, y)] = at.name if at is not None else None
    if "Text" in target.get_interfaces():
        text = target.queryText()
        for offset in (INT32_MIN, INT32_MAX):
            answers["text at %d" % offset] = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_CHAR)[0]
            answers["extents at %d" % offset] = list(text.getCharacterExtents(offset, pyatspi.DESKTOP_COORDS))
            answers["caret to %d" % offset] = bool(text.setCaretOffset(offset))
        answers["offset at the farthest point"] = text.getOffsetAtPoint(INT32_MIN, INT32_MIN, pyatspi.DESKTOP_COORDS)
    print(json.dumps(answers))
    return 0


FORGERIES = 5
LISTENED_EVENT = "object:property-change:accessible-value"


def forge_departures(application, name, first, second):
    """Listens for the object's value changes as a screen reader does, and
    sets the first and the second value by turns until a change is heard;
    then, as any client on the accessibility bus could, sends the registry's
    signal that listeners left, to everyone and to the application alone,
    several times, and changes the value again. Prints whether a change was
    heard before and after; the value is left at the second."""
    from gi.repository import Gio, GLib

    target = find_named(application, name)
    if target is None:
        sys.stderr.write("no object named %r\n" % name)
        return 1

    heard = []
    pyatspi.Registry.registerEventListener(lambda event: heard.append(event.type), LISTENED_EVENT)
    context = GLib.MainContext.default()

    def pump_until(condition, seconds=WAIT_SECONDS):
        deadline = time.monotonic() + seconds
        while not condition() and time.monotonic() < deadline:
            if not context.iteration(False):
                time.sleep(POLL_SECONDS / 10)
        return condition()

    values = (first, second)
    value = target.queryValue()

    def call(bus, destination, path, interface, method, arguments, reply_type):
        return bus.call_sync(destination, path, interface, method, arguments,
                             GLib.VariantType(reply_type) if reply_type else None,
                             Gio.DBusCallFlags.NONE, -1, None)

    # Heard at all: the application knows that a client listens once the
    # registry has told it; a change made before that goes unheard.
    sets = 0
    deadline = time.monotonic() + WAIT_SECONDS
    while not heard and time.monotonic() < deadline:
        value.currentValue = values[sets % 2]
        sets += 1
        pump_until(lambda: len(heard) > 0, POLL_SECONDS * 5)
    before = len(heard) > 0

    # What is still on its way from those changes arrives before the count.
    pump_until(lambda: False, POLL_SECONDS * 10)

    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)").unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", None, "(as)").unpack()[0]
    pid = application.get_process_id()
    owner = next(n for n in names if n.startswith(":") and call(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", GLib.Variant("(s)", (n,)), "(u)").unpack()[0] == pid)

    for _ in range(FORGERIES):
        for destination in (None, owner):
            bus.emit_signal(destination, "/org/a11y/atspi/registry", "org.a11y.atspi.Registry", "EventListenerDeregistered",
                            GLib.Variant("(ss)", (bus.get_unique_name(), LISTENED_EVENT)))

    # The application answers in order: once it has answered this, it has
    # read the forgeries.
    call(bus, owner, "/", "org.freedesktop.DBus.Peer", "Ping", None, None)

    count = len(heard)
    value.currentValue = values[sets % 2]
    after = pump_until(lambda: len(heard) > count)
    value.currentValue = second
    print(json.dumps({"heard before": before, "heard after": after}))
    return 0


def main(argv):
    if len(argv) < 3 or argv[1] not in ("tree", "set-value", "do-action", "extremes", "forged"):
        sys.stderr.write(__doc__)
        return 2

    application = find_application(argv[2])
    if application is None:
        sys.stderr.write("no application named %r in the registry\n" % argv[2])
        return 1

    if argv[1] == "tree":
        print(json.dumps({"name": application.name, "role": application.getRoleName(),
                          "children": [describe(child) for child in application]}))
        return 0

    if argv[1] == "extremes":
        return ask_extremes(application, argv[3] if len(argv) == 4 else None)

    if argv[1] == "forged" and len(argv) == 6:
        return forge_departures(application, argv[3], float(argv[4]), float(argv[5]))

    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2

    target = find_named(application, argv[3])
    if target is None:
        sys.stderr.write("no object named %r\n" % argv[3])
        return 1

    if argv[1] == "set-value":
        target.queryValue().currentValue = float(argv[4])
        print(json.dumps({"value": target.queryValue().currentValue}))
        return 0

    action = target.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    if argv[4] not in names:
        sys.stderr.write("%r has no action %r, only %r\n" % (argv[3], argv[4], names))
        return 1
    print(json.dumps({"done": bool(action.doAction(names.index(argv[4])))}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
