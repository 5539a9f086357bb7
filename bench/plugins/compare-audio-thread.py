#!/usr/bin/python3
"""Compares what two builds of the tuner cost, per thread, in each host, in one run.

For the LV2 plug-in in jalv (no editor) and in jalv.gtk3 (its editor open),
the VST3 plug-in in our test host's small workstation (its editor open, and
closed again) and the program itself, both builds play a steady tone from a
JACK server with a dummy sound card (48 kHz, 256-sample periods unless told
otherwise), alternately. While each runs, the CPU time and the wakeups (context
switches) of every thread of the host are read from /proc. The audio thread
is told by how often it wakes (once a period) and what it costs; the others
by their names (the analysis is "pitch analysis"; JUCE's plug-in message
thread has a name too long for Linux to keep, so it counts among the host's
unnamed threads). Printed for each: the median CPU in % of one core
and wakeups per second of each thread and of the whole host, of each build,
the ratio new/old, and the audio thread's CPU per block in microseconds. The
machine's noise hits both builds alike, so the ratios are what to read.

usage: compare-audio-thread.py OLD_BUILD_DIR NEW_BUILD_DIR [--rounds N] [--seconds S] [--period P]
                               [--formats LV2,LV2-editor,VST3,VST3-closed,program]

Each build folder is one that `make build` made (build/ of a checkout).
"""

import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections import defaultdict
from pathlib import Path

HERE = Path(__file__).resolve().parent
found = importlib.util.spec_from_file_location("compare_builds", HERE.parent / "app" / "compare-builds.py")
compare_builds = importlib.util.module_from_spec(found)
found.loader.exec_module(compare_builds)

LV2_URI = "urn:uuid:76447d7a-5765-439c-bec5-05ad3a73e8f4"
SETTLE_SECONDS = 3.0
FORMATS = ("LV2", "LV2-editor", "VST3", "VST3-closed", "program")
TITLES = {
    "LV2": "LV2 plug-in in jalv, no editor",
    "LV2-editor": "LV2 plug-in in jalv.gtk3, its editor open",
    "VST3": "VST3 plug-in in our workstation, its editor open",
    "VST3-closed": "VST3 plug-in in our workstation, its editor closed again",
    "program": "the program",
}

# The audio thread wakes once a period, give or take.
AUDIO_WAKE_TOLERANCE = 0.25
AUDIO_THREAD = "audio thread"
UNNAMED = "unnamed threads"
WHOLE = "whole host"


def program_settings(period):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioInputDeviceName="tone" audioOutputDeviceName="system" audioDeviceRate="{compare_builds.RATE}" audioDeviceBufferSize="{period}" audioDeviceInChans="1" audioDeviceOutChans="1"/></VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
"""


def per_thread(before, after, seconds, blocks_per_second):
    """CPU % of one core and wakeups per second of each thread, by name; the
    audio thread is the busiest of those that wake about once a block."""
    usage = {}
    for tid, (name, ns, switches) in after.items():
        _, ns0, switches0 = before.get(tid, (name, 0, 0))
        usage[tid] = (name, (ns - ns0) / 1e9 / seconds * 100.0, (switches - switches0) / seconds)
    audio = [tid for tid, (_, _, wakes) in usage.items()
             if abs(wakes - blocks_per_second) <= AUDIO_WAKE_TOLERANCE * blocks_per_second]
    audio_tid = max(audio, key=lambda tid: usage[tid][1]) if audio else None

    cpu, wakeups = defaultdict(float), defaultdict(float)
    for tid, (name, share, wakes) in usage.items():
        # A host's threads that nobody named carry its name: in jalv and in
        # our workstation, JUCE's plug-in message thread is among them.
        label = AUDIO_THREAD if tid == audio_tid else UNNAMED if name == "unnamed (audio)" else name
        cpu[label] += share
        wakeups[label] += wakes
        cpu[WHOLE] += share
        wakeups[WHOLE] += wakes
    return {"cpu": dict(cpu), "wakeups": dict(wakeups)}


class AudioBench(compare_builds.Bench):
    def host(self, which_format, build, period):
        """Starts the host of one format with the build's plug-in, and its input's port."""
        home = tempfile.mkdtemp(prefix="quorvane-bench-")
        env = dict(self.env, HOME=home)
        if which_format.startswith("LV2"):
            env["LV2_PATH"] = str(build / "Quorvane_artefacts" / "Release" / "LV2")
            program = "jalv.gtk3" if which_format == "LV2-editor" else "jalv"
            args, port = [program, "-n", "bench-lv2", LV2_URI], "bench-lv2:audio_in_1"
        elif which_format.startswith("VST3"):
            args, port = [str(build / "bin" / "quorvane-host-tests"), "--workstation", "VST3"], "quorvane-host:in_1"
        else:
            (Path(home) / ".Quorvane").mkdir()
            (Path(home) / ".Quorvane" / "Quorvane.settings").write_text(program_settings(period))
            args, port = [str(build / "bin" / "Quorvane")], None
        process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.processes.append(process)
        if which_format == "VST3-closed":
            process.stdin.write(b"close-editor\n")
            process.stdin.flush()
        return process, home, port

    def connect(self, port):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if subprocess.run(["jack_connect", "tone:out", port], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.2)
        sys.exit(f"could not connect the tone to {port}")

    def measure_format(self, which_format, build, seconds, period):
        process, home, port = self.host(which_format, build, period)
        if port is not None:
            self.connect(port)
        time.sleep(SETTLE_SECONDS)
        before = compare_builds.thread_usage(process.pid)
        time.sleep(seconds)
        after = compare_builds.thread_usage(process.pid)
        self.stop(process)
        shutil.rmtree(home, ignore_errors=True)
        return per_thread(before, after, seconds, compare_builds.RATE / period)


def main():
    sys.stdout.reconfigure(line_buffering=True)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old_build")
    parser.add_argument("new_build")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each build per format")
    parser.add_argument("--seconds", type=int, default=15, help="length of each measured run")
    parser.add_argument("--period", type=int, default=256, help="JACK's period in samples")
    parser.add_argument("--formats", default=",".join(FORMATS), help="which hosts, of " + ",".join(FORMATS))
    args = parser.parse_args()

    builds = {"old": Path(args.old_build).resolve(), "new": Path(args.new_build).resolve()}
    tools = builds["new"] / "bin"
    blocks_per_second = compare_builds.RATE / args.period

    with AudioBench(tools, period=args.period) as bench:
        player = bench.start([str(tools / "quorvane-bench-tone"), "steady"])
        print(f"Two builds, alternately; {args.rounds} runs of {args.seconds} s per format; "
              f"{compare_builds.RATE} Hz, {args.period}-sample blocks; CPU in % of one core.\n")
        for which_format in [name for name in args.formats.split(",") if name]:
            runs = {"old": [], "new": []}
            for round_index in range(args.rounds):
                for which in (("old", "new") if round_index % 2 == 0 else ("new", "old")):
                    runs[which].append(bench.measure_format(which_format, builds[which], args.seconds, args.period))

            def median(which, kind, name):
                return statistics.median(run[kind].get(name, 0.0) for run in runs[which])

            names = sorted({name for which in runs for run in runs[which] for name in run["cpu"]} - {AUDIO_THREAD, WHOLE},
                           key=lambda name: -median("old", "cpu", name))
            print(f"== {TITLES.get(which_format, which_format)}")
            print(f"{'':24} {'CPU %':>8} {'':8} {'':8}   {'wakeups/s':>9}")
            print(f"{'thread':24} {'old':>8} {'new':>8} {'new/old':>8}   {'old':>9} {'new':>9} {'new/old':>8}")
            for name in [AUDIO_THREAD] + names + [WHOLE]:
                old, new = median("old", "cpu", name), median("new", "cpu", name)
                old_wakes, new_wakes = median("old", "wakeups", name), median("new", "wakeups", name)
                if name in (AUDIO_THREAD, WHOLE) or max(old, new) >= 0.05 or max(old_wakes, new_wakes) >= 1.0:
                    print(f"{name:24} {old:8.2f} {new:8.2f} {compare_builds.ratio(new, old):>8}"
                          f"   {old_wakes:9.1f} {new_wakes:9.1f} {compare_builds.ratio(new_wakes, old_wakes):>8}")
            old, new = (median(which, "cpu", AUDIO_THREAD) / 100.0 / blocks_per_second * 1e6 for which in ("old", "new"))
            print(f"{'audio thread, us/block':24} {old:8.1f} {new:8.1f} {compare_builds.ratio(new, old):>8}\n")
        bench.stop(player)


if __name__ == "__main__":
    main()
