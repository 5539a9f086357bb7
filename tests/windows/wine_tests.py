#!/usr/bin/python3
"""The Windows program's own tests, run on Linux under Wine.

    wine_tests.py prefix PREFIX
        makes a Wine prefix for the tests (once), headless and without the
        Mono and Gecko downloads, with unmanaged windows and PulseAudio.
    wine_tests.py resources --app EXE --analyzer EXE --vst3 DLL
        reads the version, the icon and the manifest back from the .exe files,
        checks that they and the VST3 plug-in need no DLL beside them, and
        that the plug-in exports its entry points only.
    wine_tests.py analyzer --windows EXE --linux EXE --work DIR
        the Windows analyser prints the same bytes as the Linux one (in equal
        temperament, in two others and in a Scala file's) for a
        table of tones and rates, and for sampled instruments (timidity).
    wine_tests.py math --windows EXE --linux EXE --work DIR
        the Windows build computes log2 and 2^y of the sample of inputs to
        the same bytes as the Linux one.
    wine_tests.py app --app EXE --unit-tests EXE --work DIR --screenshots DIR
        a person's first hour with the Windows tuner, on a fresh prefix.
    wine_tests.py installer --setup EXE --work DIR
        the installer installs and uninstalls silently, leaving nothing.
"""

import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave
from pathlib import Path

VERSION = "1.0.1"
WINE_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
FACE_IN_WINDOW = (1, 27)  # the editor below the window's border and title bar
NOTE_BOX = (108, 190, 88, 58)  # in the editor
READOUT_BOX = (210, 206, 112, 30)
BEAD_AT_CENTRE = (220, 135)
GREEN = (0x56, 0xE5, 0x6A)
TEAL = (0x58, 0xD8, 0xD0)
AMBER = (0xFF, 0xB1, 0x3B)
REFERENCE_CONTROL = (328, 296)  # in the editor; its value's box lies at (10, 3, 72, 22) in it
REFERENCE_INSIDE = (12, 5, 68, 18)  # the box inside its outline, in the control
REFERENCE_BOX_EDGE = (338, 310)  # the box's left edge: the field's outline when it is open


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)
    print("ok:", message)


def wait_until(condition, timeout, step=0.2):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(step)
    return condition()


# ---------------------------------------------------------------------------
def wine_env(prefix, **extra):
    env = dict(os.environ, WINEPREFIX=str(prefix), **WINE_ENV)
    env.update(extra)
    return env


def make_prefix(prefix):
    prefix = Path(prefix)
    if (prefix / ".quorvane-ready").exists():
        return
    prefix.mkdir(parents=True, exist_ok=True)
    env = wine_env(prefix)
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for key, name, value in ((r"HKCU\Software\Wine\X11 Driver", "Managed", "N"),
                             (r"HKCU\Software\Wine\Drivers", "Audio", "pulse")):
        subprocess.run(["wine", "reg", "add", key, "/v", name, "/d", value, "/f"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=env)
    (prefix / ".quorvane-ready").touch()


def roaming_folder(prefix):
    users = [p for p in (Path(prefix) / "drive_c" / "users").iterdir() if p.name != "Public"]
    return users[0] / "AppData" / "Roaming"


# ---------------------------------------------------------------------------
def command_prefix(args):
    make_prefix(args.prefix)


# ---------------------------------------------------------------------------
def command_resources(args):
    import pefile

    for exe in (args.app, args.analyzer, args.vst3):
        imports = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True).stdout
        dlls = sorted({name.lower() for name in re.findall(r"DLL Name: (\S+)", imports)})
        foreign = [d for d in dlls if d in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll", "zlib1.dll",
                                            "libpng16.dll", "libjpeg-62.dll")]
        check(not foreign, f"{Path(exe).name} needs no DLL beside it (imports {', '.join(dlls)})")

    plugin = pefile.PE(args.vst3)
    exported = sorted(symbol.name.decode() for symbol in plugin.DIRECTORY_ENTRY_EXPORT.symbols)
    check(exported == ["ExitDll", "GetPluginFactory", "InitDll"], f"the VST3 plug-in exports its entry points only ({exported})")

    pe = pefile.PE(args.app)
    info = {}
    for file_info in getattr(pe, "FileInfo", []):
        for entry in file_info:
            for table in getattr(entry, "StringTable", []):
                info.update({k.decode(): v.decode() for k, v in table.entries.items()})
    check(info.get("FileVersion") == VERSION and info.get("ProductVersion") == VERSION,
          f"version information says {VERSION} ({info.get('FileVersion')}, {info.get('ProductVersion')})")
    check(info.get("ProductName") == "Quorvane", "the product is Quorvane")
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16) == (1, 0, 1),
          "the fixed file version is 1.0.1")

    manifests = []
    for resource_type in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if resource_type.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]:
            for name in resource_type.directory.entries:
                for language in name.directory.entries:
                    data = language.data.struct
                    manifests.append(pe.get_data(data.OffsetToData, data.Size).decode("utf-8"))
    check(len(manifests) == 1, "one manifest is embedded")
    check('level="asInvoker"' in manifests[0], "the manifest asks for no elevation")
    check("Microsoft.Windows.Common-Controls" in manifests[0] and 'version="6.0.0.0"' in manifests[0],
          "the manifest asks for common controls 6.0.0.0")

    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["wrestool", "-x", "-t", "14", "-o", folder, args.app], check=True)
        icons = list(Path(folder).glob("*.ico"))
        check(len(icons) >= 1, "an icon group is embedded")
        listing = subprocess.run(["icotool", "-l", str(icons[0])], capture_output=True, text=True, check=True).stdout
        sizes = sorted({int(w) for w in re.findall(r"--width=(\d+)", listing)})
        check({16, 32, 48, 256} <= set(sizes), f"the icon holds 16, 32, 48 and 256 pixels ({sizes})")


# ---------------------------------------------------------------------------
def write_wav(path, rate, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def tone(rate, hz, seconds, vibrato_cents=0.0):
    phase, out = 0.0, []
    for n in range(int(rate * seconds)):
        cents = vibrato_cents * math.sin(2 * math.pi * 5.0 * n / rate)
        phase += 2 * math.pi * hz * 2 ** (cents / 1200) / rate
        out.append(0.5 * math.sin(phase))
    return out


def write_midi(path, program, notes, seconds_per_note=1.5):
    """A one-track MIDI file: the instrument plays each note in turn."""
    ticks = 480
    events = bytes([0x00, 0xC0, program])
    for note in notes:
        events += bytes([0x00, 0x90, note, 100])
        length = int(ticks * seconds_per_note * 2)  # 120 beats a minute
        delta = []
        while True:
            delta.insert(0, (length & 0x7F) | (0x80 if delta else 0))
            length >>= 7
            if not length:
                break
        events += bytes(delta) + bytes([0x80, note, 0])
    events += bytes([0x00, 0xFF, 0x2F, 0x00])
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks)
    Path(path).write_bytes(header + b"MTrk" + struct.pack(">I", len(events)) + events)


def recordings(work):
    work.mkdir(parents=True, exist_ok=True)
    files = []
    for rate in (44100, 48000, 96000, 192000):
        for hz, vibrato in ((30.87, 0.0), (41.2, 0.0), (82.41, 0.0), (440.0, 0.0), (446.0, 25.0), (1318.5, 0.0), (2093.0, 0.0), (4186.0, 0.0)):
            path = work / f"tone-{rate}-{hz}-{vibrato}.wav"
            write_wav(path, rate, tone(rate, hz, 1.5, vibrato))
            files.append(path)

    # Sampled instruments, rendered by timidity from Debian's freepats.
    for name, program, notes in (("guitar", 25, [40, 45, 50, 55, 59, 64]),
                                 ("bass", 33, [23, 28, 33, 38]),
                                 ("piano", 0, [21, 96, 108]),
                                 ("violin", 40, [55, 62, 69, 76]),
                                 ("cello", 42, [36, 43, 50, 57]),
                                 ("trumpet", 56, [58, 65, 70]),
                                 ("voice", 53, [57, 60, 64])):
        midi, path = work / f"{name}.mid", work / f"{name}.wav"
        write_midi(midi, program, notes)
        subprocess.run(["timidity", "-c", "/etc/timidity/freepats.cfg", "-Ow", "--output-mono", "-s", "48000", "-o", str(path), str(midi)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        files.append(path)
    return files


# Names beyond any ANSI code page, for files and for the folders above them.
UNICODE_NAMES = ("C\u00e9line.wav", "Gitarre-\u00c4.wav", "\u0413\u0438\u0442\u0430\u0440\u0430/a.wav",
                 "\u30ae\u30bf\u30fc/\u97f3.wav")


def command_analyzer(args):
    work = Path(args.work)
    env = wine_env(os.environ.get("WINEPREFIX", work / "prefix"))
    make_prefix(env["WINEPREFIX"])
    files = recordings(work / "recordings")
    # A scale of our own: ratios and cents, as scale files mix them.
    scale = work / "mixed.scl"
    scale.write_text("! mixed.scl\nRatios and cents\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n590.224\n3/2\n8/5\n5/3\n1017.596\n15/8\n2/1\n")
    tunings = ([["--temperament", "meantone", "--tonic", "Eb"], ["--temperament", "werckmeister-iii", "--tonic", "D"],
                ["--scala", str(scale), "--tonic", "G"]])
    # Every file in equal temperament; the other tunings on the tones at 48 kHz
    # and the instruments, which is enough to see their arithmetic.
    for path in files:
        others = tunings if not any(f"tone-{rate}" in path.name for rate in (44100, 96000, 192000)) else []
        for tuning in [[], *others]:
            linux = subprocess.run([args.linux, *tuning, str(path)], capture_output=True)
            windows = subprocess.run(["wine", args.windows, *tuning, str(path)], capture_output=True, env=env)
            named = " ".join([path.name, *tuning[:2]])
            check(linux.returncode == 0 and windows.returncode == 0, f"{named}: both analysers succeed")
            lines = linux.stdout.count(b"\n")
            check(windows.stdout == linux.stdout and lines > 10,
                  f"{named}: the same {lines} lines, byte for byte")

    expected = subprocess.run([args.linux, str(files[0])], capture_output=True).stdout
    for name in UNICODE_NAMES:
        copy = work / "names" / name
        copy.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(files[0], copy)
        windows = subprocess.run(["wine", args.windows, str(copy)], capture_output=True, env=env)
        check(windows.returncode == 0 and windows.stdout == expected,
              f"{name}: the Windows analyser reads it ({windows.stderr.decode(errors='replace').strip()})")


def command_math(args):
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    env = wine_env(os.environ.get("WINEPREFIX", work / "prefix"))
    make_prefix(env["WINEPREFIX"])
    linux, windows = work / "linux.bin", work / "windows.bin"
    subprocess.run([args.linux, str(linux)], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["wine", args.windows, str(windows)], check=True, stdout=subprocess.DEVNULL, env=env)
    results = linux.stat().st_size // 8
    check(results > 4_000_000 and windows.read_bytes() == linux.read_bytes(),
          f"log2 and 2^y of {results} inputs: the same bytes")


# ---------------------------------------------------------------------------
class Display:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.name = ":" + f.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


class PulseAudio:
    """A headless sound server: the tone plays into one null sink, whose
    monitor is the default source; Wine's output goes to another."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        socket = self.folder / "native"
        script = self.folder / "default.pa"
        script.write_text(f"load-module module-native-protocol-unix socket={socket} auth-anonymous=1\n"
                          "load-module module-null-sink sink_name=tone\n"
                          "load-module module-null-sink sink_name=speakers\n"
                          "set-default-sink speakers\n"
                          "set-default-source tone.monitor\n")
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{socket}", XDG_RUNTIME_DIR=str(self.folder),
                        PULSE_RUNTIME_PATH=str(self.folder), HOME=str(self.folder))
        self.server = subprocess.Popen(["pulseaudio", "-n", "-F", str(script), "--daemonize=no", "--exit-idle-time=-1",
                                        "--disallow-exit", "--log-target=stderr"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_until(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0, 20):
            fail("PulseAudio did not start")
        self.player = None

    def play(self, hz):
        self.stop_tone()
        self.player = subprocess.Popen(["pacat", "--playback", "--device=tone", "--format=float32le", "--rate=48000",
                                        "--channels=1", "--latency-msec=50"], stdin=subprocess.PIPE, env=self.env)
        self.playing = True

        def feed(player):
            n, block = 0, 4800
            try:
                while self.playing:
                    samples = [0.5 * math.sin(2 * math.pi * hz * (n + i) / 48000) for i in range(block)]
                    player.stdin.write(struct.pack(f"<{block}f", *samples))
                    n += block
            except (BrokenPipeError, ValueError):
                pass

        self.feeder = threading.Thread(target=feed, args=(self.player,), daemon=True)
        self.feeder.start()

    def stop_tone(self):
        if self.player is not None:
            self.playing = False
            self.player.kill()
            self.player.wait()
            self.player = None

    def close(self):
        self.stop_tone()
        self.server.terminate()
        self.server.wait()


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True).stdout


def find_window(display):
    found = xdotool(display, "search", "--onlyvisible", "--name", "^Quorvane$").split()
    return found[0] if found else None


def window_geometry(display, window):
    values = dict(line.split("=", 1) for line in xdotool(display, "getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(display, window, path):
    subprocess.run(["import", "-window", window, str(path)], env=dict(os.environ, DISPLAY=display), check=True)
    return path


def pixels(png, box):
    x, y, w, h = box
    raw = subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def distance(a, b):
    return sum(abs(p - q) for p, q in zip(a, b))


def lit(image_pixels, idle_pixels):
    return [distance(p, q) > 90 for p, q in zip(image_pixels, idle_pixels)]


def in_window(box):
    x, y, w, h = box
    return (x + FACE_IN_WINDOW[0], y + FACE_IN_WINDOW[1], w, h)


def start_app(args, env):
    return subprocess.Popen(["wine", args.app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def click_close(display, window):
    x, y, w, h = window_geometry(display, window)
    xdotool(display, "mousemove", "--window", window, str(w - 17), "13")
    time.sleep(0.3)
    xdotool(display, "click", "1")


def shows_reference(display, window, shot, reference_dir, hz):
    """The window's reference control shows this value: the inside of its box
    as the build's own picture of it, give or take the blending."""
    x, y, w, h = REFERENCE_INSIDE
    expected = pixels(reference_dir / f"reference-{hz}.png", REFERENCE_INSIDE)
    screenshot(display, window, shot)
    shown = pixels(shot, in_window((REFERENCE_CONTROL[0] + x, REFERENCE_CONTROL[1] + y, w, h)))
    same = sum(1 for p, q in zip(shown, expected) if distance(p, q) < 24) / len(expected)
    return same > 0.97


def field_outline(display, window, shot):
    screenshot(display, window, shot)
    return pixels(shot, in_window(REFERENCE_BOX_EDGE + (1, 1)))[0]


def field_open(display, window, shot):
    edge = field_outline(display, window, shot)
    return distance(edge, TEAL) < 60 or distance(edge, AMBER) < 60


def keyboard_and_typing(display, window, shots, reference_dir):
    """The reference without the mouse, as on Linux: Tab to it, the keys,
    typed values taken or refused, Escape."""
    def keys(*names):
        for name in names:
            xdotool(display, "windowfocus", window)
            xdotool(display, "key", name)
            time.sleep(0.15)

    def shows(hz, name):
        return wait_until(lambda: shows_reference(display, window, shots / f"windows-{name}.png", reference_dir, hz), 10, 0.3)

    def opened(name):
        return wait_until(lambda: field_open(display, window, shots / f"windows-{name}.png"), 5, 0.3)

    def closed(name):
        return wait_until(lambda: not field_open(display, window, shots / f"windows-{name}.png"), 5, 0.3)

    check(shows(440, "reference-440"), "the reference starts at 440 Hz")
    keys("Tab", "Up", "Up")
    check(shows(442, "keyboard-up-twice"), "Tab, then Up twice: 442 Hz")
    keys("Next", "Next", "Next")
    check(shows(412, "keyboard-page-down"), "Page Down three times: 412 Hz")
    keys("End")
    check(shows(480, "keyboard-end"), "End: 480 Hz")
    keys("Home")
    check(shows(410, "keyboard-home"), "Home: 410 Hz")
    keys("Delete")
    check(shows(440, "keyboard-reset"), "Delete: back to 440 Hz")

    keys("Return")
    check(opened("reference-field"), "Enter opens the field")
    xdotool(display, "type", "--delay", "50", "443,4")
    keys("Return")
    check(closed("reference-typed") and shows(443, "reference-typed"), "typed 443,4: 443 Hz")

    for typed, enter in (("abc", True), ("500", True), ("", True), ("470", False)):
        keys("Return")
        check(opened(f"reference-field-{typed or 'empty'}"), "the field opens again")
        if typed:
            xdotool(display, "type", "--delay", "50", typed)
        else:
            keys("BackSpace")
        if enter:
            keys("Return")
        if enter and typed:
            refused = lambda: distance(field_outline(display, window, shots / f"windows-reference-refused-{typed}.png"), AMBER) < 60
            check(wait_until(refused, 5, 0.3), f"{typed!r} is refused: the field stays open, outlined in amber")
        if typed:
            keys("Escape")
        check(closed(f"reference-after-{typed or 'empty'}") and shows(443, f"reference-after-{typed or 'empty'}"),
              f"{typed or 'an empty field'!r}{'' if enter else ' and Escape'} changes nothing")


def close_and_wait(display, window, app, message):
    click_close(display, window)
    try:
        check(app.wait(timeout=30) == 0, message)
    except subprocess.TimeoutExpired:
        app.kill()
        fail("the tuner did not close")


def command_app(args):
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    shots = Path(args.screenshots)
    shots.mkdir(parents=True, exist_ok=True)

    display = Display()
    pulse = PulseAudio(work / "pulse")
    prefix = work / "prefix"
    try:
        make_prefix(prefix)
        env = wine_env(prefix, DISPLAY=display.name, PULSE_SERVER=pulse.env["PULSE_SERVER"])

        # References drawn by the Windows build itself, with Windows' own text:
        # the unit tests leave them among the screenshots.
        subprocess.run(["wine", args.unit_tests,
                        "--gtest_filter=TunerFace.SaveReferencePicturesForPeople:Editor.SaveReferenceControlPicturesForPeople"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        reference_dir = shots

        # A first start on a fresh prefix: the window opens, and closing it
        # leaves the settings in the roaming application data.
        started = time.monotonic()
        app = start_app(args, env)
        window = wait_until(lambda: find_window(display.name), 60)
        check(window is not None, f"the window opens ({time.monotonic() - started:.1f} s)")
        screenshot(display.name, window, shots / "windows-first-start.png")
        close_and_wait(display.name, window, app, "closing exits with status 0")

        settings_file = roaming_folder(prefix) / "Quorvane" / "Quorvane.settings"
        check(settings_file.exists(), f"the settings are in {settings_file.relative_to(prefix)}")
        text = settings_file.read_text()
        keys = set(re.findall(r'<VALUE name="([^"]+)"', text))
        check(keys == {"audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY", "faceSize"},
              f"the six keys are stored ({sorted(keys)})")
        check('<VALUE name="faceSize" val="440x350"/>' in text, "the face's first size is stored")

        # Listening: the input unmuted, a 440 Hz tone through Wine's audio.
        settings_file.write_text(re.sub(r'(<VALUE name="shouldMuteInput" val=")1(")', r"\g<1>0\2", text))
        pulse.play(440.0)
        app = start_app(args, env)
        window = wait_until(lambda: find_window(display.name), 60)
        check(window is not None, "the window opens again")

        idle_note = pixels(reference_dir / "face-idle.png", NOTE_BOX)
        a_note = lit(pixels(reference_dir / "face-in-tune.png", NOTE_BOX), idle_note)
        idle_readout = pixels(reference_dir / "face-idle.png", READOUT_BOX)
        shot = shots / "windows-tuner-a440.png"

        def shows_a():
            screenshot(display.name, window, shot)
            bead = pixels(shot, in_window(BEAD_AT_CENTRE + (1, 1)))[0]
            note = lit(pixels(shot, in_window(NOTE_BOX)), idle_note)
            same = sum(1 for p, q in zip(note, a_note) if p == q) / len(note)
            return distance(bead, GREEN) < 40 and same > 0.97

        check(wait_until(shows_a, 20, 0.5), "the face shows a green A for the 440 Hz tone")
        readout = lit(pixels(shot, in_window(READOUT_BOX)), idle_readout)
        check(sum(readout) > 40, "and the cents beside it")

        # A second launch brings the first window forward and ends at once:
        # another client's window covers it and holds the keyboard focus.
        cover = subprocess.Popen(["xmessage", "-geometry", "800x600+200+100", "cover"],
                                 env=dict(os.environ, DISPLAY=display.name))
        cover_window = wait_until(lambda: (xdotool(display.name, "search", "--onlyvisible", "--name", "^xmessage$")
                                           .split() or [None])[0], 10)
        xdotool(display.name, "windowfocus", cover_window)
        focused = lambda: xdotool(display.name, "getwindowfocus").strip()
        check(focused() == cover_window, "another window has the focus")

        started = time.monotonic()
        second = subprocess.run(["wine", args.app], env=env, timeout=30,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.monotonic() - started
        check(second.returncode == 0 and elapsed < 10, f"a second launch exits 0 after {elapsed:.1f} s")
        def stacked_above():
            stacking = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=display.name),
                                      capture_output=True, text=True).stdout
            # Listed from the top of the stack down.
            order = [int(line.split()[0], 16) for line in stacking.splitlines() if line.strip().startswith("0x")]
            return order.index(int(window)) < order.index(int(cover_window))

        check(wait_until(stacked_above, 10), "the running tuner comes to the front, above the other window")
        print("focus is now on", "the tuner" if focused() == window else "the other window")
        check(len(xdotool(display.name, "search", "--onlyvisible", "--name", "^Quorvane$").split()) == 1,
              "and no second tuner window opened")
        screenshot(display.name, window, shots / "windows-after-second-launch.png")
        cover.terminate()

        keyboard_and_typing(display.name, window, shots, reference_dir)

        close_and_wait(display.name, window, app, "the tuner closes with status 0")

        # What was set by the keyboard is kept for the next start.
        app = start_app(args, env)
        window = wait_until(lambda: find_window(display.name), 60)
        check(window is not None, "the window opens once more")
        check(wait_until(lambda: shows_reference(display.name, window, shots / "windows-reference-after-restart.png",
                                                 reference_dir, 443), 20, 0.5),
              "the typed reference, 443 Hz, is back after a restart")
        close_and_wait(display.name, window, app, "and the tuner closes with status 0")
    finally:
        subprocess.run(["wineserver", "-k"], env=wine_env(prefix))
        pulse.close()
        display.close()


# ---------------------------------------------------------------------------
def files_below(folder):
    return {str(p.relative_to(folder)) for p in Path(folder).rglob("*")}


def shortcut_working_folder(lnk):
    """The working folder a Windows shortcut (.lnk) starts its program in, or None."""
    data = Path(lnk).read_bytes()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    has_id_list, has_link_info, has_working_dir, unicode = 0x1, 0x2, 0x10, 0x80
    offset = 0x4C
    if flags & has_id_list:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & has_link_info:
        offset += struct.unpack_from("<I", data, offset)[0]
    width = 2 if flags & unicode else 1
    # The strings that may come before it: the description and the relative path.
    for present in (flags & 0x4, flags & 0x8):
        if present:
            offset += 2 + width * struct.unpack_from("<H", data, offset)[0]
    if not flags & has_working_dir:
        return None
    count = struct.unpack_from("<H", data, offset)[0]
    raw = data[offset + 2:offset + 2 + width * count]
    # Wine counts the string's terminating character too.
    return raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\x00").strip()


def command_installer(args):
    work = Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    prefix = work / "prefix"
    make_prefix(prefix)
    display = Display()
    env = wine_env(prefix, DISPLAY=display.name)
    try:
        drive = prefix / "drive_c"
        before = files_below(drive)
        installed = subprocess.run(["wine", args.setup, "/S"], env=env, timeout=120)
        subprocess.run(["wineserver", "-w"], env=env)
        folder = drive / "Program Files" / "Quorvane"
        check(installed.returncode == 0, "the installer ends with status 0")
        check({p.name for p in folder.iterdir()} >= {"Quorvane.exe", "quorvane-analyze.exe", "Uninstall.exe"},
              "the program, the analyser and the uninstaller are installed")
        plugin = drive / "Program Files" / "Common Files" / "VST3" / "Quorvane.vst3" / "Contents" / "x86_64-win" / "Quorvane.vst3"
        check(plugin.is_file(), "the VST3 plug-in is installed in the common VST3 folder")
        bundled = plugin.parent.parent / "Resources" / "THIRD-PARTY-NOTICES.txt"
        check(bundled.is_file() and "Quorvane.vst3" in bundled.read_text(encoding="utf-8", errors="replace"),
              "the plug-in's bundle carries the notices of what it links, which name it")
        shortcuts = [p for p in drive.rglob("Quorvane.lnk") if "Start Menu" in str(p)]
        check(shortcuts, "a Start-menu entry is made")
        working = shortcut_working_folder(shortcuts[0])
        check(working is not None and working.rstrip("\\").lower() == "c:\\program files\\quorvane",
              f"the Start-menu entry starts the tuner in its own folder ({working})")
        notices = (folder / "THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8", errors="replace")
        named = ("libpng", "libjpeg-turbo", "Independent JPEG Group", "zlib", "winpthreads", "GCC RUNTIME LIBRARY EXCEPTION")
        check(all(name in notices for name in named) and (folder / "LICENSE.txt").exists() and (folder / "fonts-OFL.txt").exists(),
              "the licence, the fonts' licence and the notices of every linked library are installed")
        analyzer = subprocess.run(["wine", str(folder / "quorvane-analyze.exe"), "--help"], env=env,
                                  capture_output=True, text=True)
        check(analyzer.returncode == 0 and "quorvane-analyze" in analyzer.stdout, "the installed analyser runs")

        # The uninstaller copies itself away and returns at once: wait for Wine to settle.
        subprocess.run(["wine", str(folder / "Uninstall.exe"), "/S"], env=env, timeout=120)
        subprocess.run(["wineserver", "-w"], env=env)
        wait_until(lambda: not folder.exists(), 30)
        left = sorted(p for p in files_below(drive) - before if "Quorvane" in p or "quorvane" in p)
        check(not folder.exists() and not left, f"uninstalling leaves nothing behind ({left})")
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
        display.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    prefix = commands.add_parser("prefix")
    prefix.add_argument("prefix")
    resources = commands.add_parser("resources")
    resources.add_argument("--app", required=True)
    resources.add_argument("--analyzer", required=True)
    resources.add_argument("--vst3", required=True)
    analyzer = commands.add_parser("analyzer")
    analyzer.add_argument("--windows", required=True)
    analyzer.add_argument("--linux", required=True)
    analyzer.add_argument("--work", required=True)
    math = commands.add_parser("math")
    math.add_argument("--windows", required=True)
    math.add_argument("--linux", required=True)
    math.add_argument("--work", required=True)
    app = commands.add_parser("app")
    app.add_argument("--app", required=True)
    app.add_argument("--unit-tests", required=True)
    app.add_argument("--work", required=True)
    app.add_argument("--screenshots", required=True)
    installer = commands.add_parser("installer")
    installer.add_argument("--setup", required=True)
    installer.add_argument("--work", required=True)
    args = parser.parse_args()
    for name in ("prefix", "app", "analyzer", "vst3", "unit_tests", "work", "screenshots", "setup", "windows", "linux"):
        if getattr(args, name, None):
            setattr(args, name, str(Path(getattr(args, name)).resolve()))
    sys.stdout.reconfigure(line_buffering=True)
    {"prefix": command_prefix, "resources": command_resources, "analyzer": command_analyzer,
     "math": command_math, "app": command_app, "installer": command_installer}[args.command](args)


if __name__ == "__main__":
    main()
