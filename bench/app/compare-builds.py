#!/usr/bin/python3
"""Compares two builds of the tuner as a musician runs it, in one run.

Starts a virtual display (Xvfb) and a JACK server with a dummy sound card, and
a tone client of our own playing a steady 440 Hz, the same with vibrato,
silence, a bass's low B (30.87 Hz) or a piano's top C (4186 Hz). For each
tone the two builds run alternately, each from a fresh home
folder whose settings make it listen to the tone; while a build runs, the CPU
time of each of its threads, of the X server, and the frames its window is
sent are measured, and the wakeups of each thread (its context switches).
Then each build is started several times, alternately, and
the time from launch to a mapped, painted window is taken. Everything is
printed as figures of each build and the ratio new/old; the machine's noise
hits both builds alike, so the ratios are what to read.

The display is 1920 by 1080. Each build's window runs at the face's first
size, or full screen (F11, as a person presses it) with --old-size full or
--new-size full: one build against itself at the two sizes is
`compare-builds.py APP APP --new-size full`.

usage: compare-builds.py OLD_APP NEW_APP [--rounds N] [--seconds S] [--starts N] [--tones T,...]
                         [--old-size first|full] [--new-size first|full]
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from collections import defaultdict
from pathlib import Path

SERVER = "quorvane-bench"
RATE = 48000
PERIOD = 512
SETTLE_SECONDS = 3.0
TONES = ("steady", "vibrato", "silent", "low-b", "top-c")
SIZES = ("first", "full")
SCREEN = (1920, 1080)

SETTINGS = f"""<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioInputDeviceName="tone" audioOutputDeviceName="system" audioDeviceRate="{RATE}" audioDeviceBufferSize="{PERIOD}" audioDeviceInChans="1" audioDeviceOutChans="1"/></VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
"""


def cpu_ns(pid):
    """CPU time of a whole process, in nanoseconds."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def thread_usage(pid):
    """CPU time and wakeups of each thread of a process, by thread id: (name,
    ns, switches). Threads nobody named carry the program's name; the first
    is the main (message) thread, the others are the audio server's client
    threads. A thread's wakeups are its context switches, voluntary (it
    slept and was woken) and not."""
    threads = {}
    program = Path(f"/proc/{pid}/comm").read_text().strip()
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            if name == program:
                name = "main (message)" if task.name == str(pid) else "unnamed (audio)"
            ns = int((task / "schedstat").read_text().split()[0])
            switches = sum(int(line.split()[1]) for line in (task / "status").read_text().splitlines()
                           if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        except (FileNotFoundError, ProcessLookupError):
            continue
        threads[task.name] = (name, ns, switches)
    return threads


class Bench:
    def __init__(self, tools, period=PERIOD):
        self.tools = tools
        self.period = period
        self.processes = []
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=SERVER, JACK_NO_AUDIO_RESERVATION="1")

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env, **kwargs)
        self.processes.append(process)
        return process

    def stop(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process in self.processes:
            self.processes.remove(process)

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.env["DISPLAY"] = ":" + f.readline().strip()
        self.processes.append(self.xvfb)

        self.jackd = self.start(["jackd", "--no-realtime", "-n", SERVER, "-d", "dummy", "-r", str(RATE),
                                 "-p", str(self.period), "-C", "2", "-P", "2"])
        for _ in range(100):
            if subprocess.run(["jack_lsp"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        else:
            sys.exit("jackd did not start")
        return self

    def __exit__(self, *exc):
        for process in reversed(list(self.processes)):
            self.stop(process)

    def launch(self, app):
        home = tempfile.mkdtemp(prefix="quorvane-bench-")
        (Path(home) / ".Quorvane").mkdir()
        (Path(home) / ".Quorvane" / "Quorvane.settings").write_text(SETTINGS)
        env = dict(self.env, HOME=home)
        started_ns = time.monotonic_ns()
        process = subprocess.Popen([app], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.processes.append(process)
        shown = subprocess.run([str(self.tools / "quorvane-bench-window"), "started", str(started_ns)],
                               env=self.env, capture_output=True, text=True)
        if shown.returncode != 0:
            self.stop(process)
            sys.exit(f"{app}: no window")
        return process, home, float(shown.stdout)

    def close(self, process, home):
        self.stop(process)
        shutil.rmtree(home, ignore_errors=True)

    def go_full_screen(self):
        """Presses F11 in the program's window and waits until it covers the screen."""
        subprocess.run(["xdotool", "search", "--name", "^Quorvane$", "windowfocus", "--sync", "key", "F11"],
                       env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(200):
            shown = subprocess.run(["xdotool", "search", "--name", "^Quorvane$", "getwindowgeometry", "--shell"],
                                   env=self.env, capture_output=True, text=True).stdout
            geometry = dict(line.split("=", 1) for line in shown.splitlines() if "=" in line)
            if (geometry.get("WIDTH"), geometry.get("HEIGHT")) == (str(SCREEN[0]), str(SCREEN[1])):
                return
            time.sleep(0.05)
        sys.exit("the window did not go full screen")

    def measure(self, app, seconds, size="first"):
        """CPU per thread, X server CPU and frames per second while the app runs."""
        process, home, _ = self.launch(app)
        if size == "full":
            self.go_full_screen()
        time.sleep(SETTLE_SECONDS)

        counter = subprocess.Popen([str(self.tools / "quorvane-bench-window"), "frames", str(seconds)],
                                   env=self.env, stdout=subprocess.PIPE, text=True)
        before, x_before = thread_usage(process.pid), cpu_ns(self.xvfb.pid)
        counted, _ = counter.communicate()
        after, x_after = thread_usage(process.pid), cpu_ns(self.xvfb.pid)
        elapsed = float(seconds)

        self.close(process, home)

        per_thread = defaultdict(float)
        wakeups = defaultdict(float)
        for tid, (name, ns, switches) in after.items():
            _, ns_before, switches_before = before.get(tid, (name, 0, 0))
            per_thread[name] += (ns - ns_before) / 1e9 / elapsed * 100.0
            wakeups[name] += (switches - switches_before) / elapsed
        return {
            "threads": dict(per_thread),
            "wakeups": dict(wakeups),
            "app": sum(per_thread.values()),
            "app wakeups": sum(wakeups.values()),
            "xserver": (x_after - x_before) / 1e9 / elapsed * 100.0,
            "fps": float(counted or 0.0),
        }


def ratio(new, old):
    return f"{new / old:5.2f}" if old > 0 else "    -"


def main():
    sys.stdout.reconfigure(line_buffering=True)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old_app")
    parser.add_argument("new_app")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each build per tone")
    parser.add_argument("--seconds", type=int, default=20, help="length of each measured run")
    parser.add_argument("--starts", type=int, default=7, help="launches of each build for the start-up time")
    parser.add_argument("--tones", default=",".join(TONES), help="which tones to play, of " + ",".join(TONES))
    parser.add_argument("--old-size", choices=SIZES, default="first", help="the old build's window: first size or full screen")
    parser.add_argument("--new-size", choices=SIZES, default="first", help="the new build's window: first size or full screen")
    parser.add_argument("--tools", default=str(Path(__file__).resolve().parents[2] / "build" / "bin"),
                        help="folder of quorvane-bench-tone and quorvane-bench-window")
    args = parser.parse_args()

    tools = Path(args.tools)
    builds = {"old": os.path.abspath(args.old_app), "new": os.path.abspath(args.new_app)}
    sizes = {"old": args.old_size, "new": args.new_size}

    with Bench(tools) as bench:
        shown = {"first": "at the face's first size", "full": "full screen"}
        print(f"Two builds, alternately; {args.rounds} runs of {args.seconds} s per tone; CPU in % of one core;"
              f" old {shown[sizes['old']]}, new {shown[sizes['new']]}.\n")
        for tone in [tone for tone in args.tones.split(",") if tone]:
            player = bench.start([str(tools / "quorvane-bench-tone"), tone])
            runs = {"old": [], "new": []}
            for round_index in range(args.rounds):
                order = ("old", "new") if round_index % 2 == 0 else ("new", "old")
                for which in order:
                    runs[which].append(bench.measure(builds[which], args.seconds, sizes[which]))
            bench.stop(player)

            def median(which, key):
                return statistics.median(run[key] for run in runs[which])

            def median_thread(which, name, key="threads"):
                return statistics.median(run[key].get(name, 0.0) for run in runs[which])

            print(f"== {tone} tone")
            print(f"{'':28} {'old':>8} {'new':>8} {'new/old':>8}")
            for key, label in (("app", "whole app, CPU %"), ("app wakeups", "whole app, wakeups/s"),
                               ("xserver", "X server, CPU %"), ("fps", "frames per second")):
                old, new = median("old", key), median("new", key)
                print(f"{label:28} {old:8.2f} {new:8.2f} {ratio(new, old):>8}")
            names = sorted({name for which in runs for run in runs[which] for name in run["threads"]},
                           key=lambda name: -median_thread("old", name))
            for name in names:
                old, new = median_thread("old", name), median_thread("new", name)
                old_wakeups, new_wakeups = median_thread("old", name, "wakeups"), median_thread("new", name, "wakeups")
                if max(old, new) >= 0.05 or max(old_wakeups, new_wakeups) >= 1.0:
                    print(f"  thread {name:19} {old:8.2f} {new:8.2f} {ratio(new, old):>8}"
                          f"   wakeups/s {old_wakeups:7.1f} {new_wakeups:7.1f}")
            print()

        if args.starts <= 0:
            return
        player = bench.start([str(tools / "quorvane-bench-tone"), "steady"])
        starts = {"old": [], "new": []}
        for index in range(args.starts):
            for which in (("old", "new") if index % 2 == 0 else ("new", "old")):
                process, home, ms = bench.launch(builds[which])
                starts[which].append(ms)
                bench.close(process, home)
        bench.stop(player)

        old, new = statistics.median(starts["old"]), statistics.median(starts["new"])
        print("== start-up to a mapped, painted window (median of", args.starts, "launches)")
        print(f"{'milliseconds':28} {old:8.1f} {new:8.1f} {ratio(new, old):>8}")


if __name__ == "__main__":
    main()
