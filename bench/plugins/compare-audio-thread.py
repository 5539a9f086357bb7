#!/usr/bin/python3
"""Compares what two builds of the tuner cost on the audio thread, per format, in one run.

For the LV2 plug-in in jalv, the VST3 plug-in in our test host's small
workstation and the program itself, both builds play a steady tone from a
JACK server with a dummy sound card (48 kHz, 256-sample periods unless told
otherwise), alternately. While each runs, the CPU time of every thread of the
host is read from /proc, and the threads are told apart by how often they
wake: the audio thread once a period; polling threads more than 600 times a
second (in a plug-in on Linux, the framework's own message thread, which
polls every millisecond); the analysis by its name. Printed for each: the median CPU in
% of one core (and, for the audio thread, per block in microseconds) of each
build, and the ratio new/old. The machine's noise hits both builds alike, so
the ratios are what to read.

usage: compare-audio-thread.py OLD_BUILD_DIR NEW_BUILD_DIR [--rounds N] [--seconds S] [--period P] [--formats LV2,VST3,program]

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
FORMATS = ("LV2", "VST3", "program")

# How often a thread wakes tells what it is.
AUDIO_WAKE_TOLERANCE = 0.25
MESSAGE_THREAD_WAKES_PER_SECOND = 600


def program_settings(period):
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioInputDeviceName="tone" audioOutputDeviceName="system" audioDeviceRate="{compare_builds.RATE}" audioDeviceBufferSize="{period}" audioDeviceInChans="1" audioDeviceOutChans="1"/></VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
"""


def tasks(pid):
    """Each thread of a process: (name, CPU ns, times it went to sleep)."""
    found = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            ns = int((task / "schedstat").read_text().split()[0])
            status = (task / "status").read_text()
        except (FileNotFoundError, ProcessLookupError):
            continue
        switches = sum(int(line.split()[1]) for line in status.splitlines() if line.startswith("voluntary_ctxt_switches:"))
        found[task.name] = (name, ns, switches)
    return found


def classify(before, after, seconds, blocks_per_second):
    """CPU % of one core by kind of thread."""
    shares = defaultdict(float)
    candidates = []
    for tid, (name, ns, switches) in after.items():
        _, ns0, switches0 = before.get(tid, (name, 0, 0))
        cpu = (ns - ns0) / 1e9 / seconds * 100.0
        wakes = (switches - switches0) / seconds
        if name == "pitch analysis":
            shares["analysis"] += cpu
        elif wakes > MESSAGE_THREAD_WAKES_PER_SECOND:
            shares["polling threads"] += cpu
        elif abs(wakes - blocks_per_second) <= AUDIO_WAKE_TOLERANCE * blocks_per_second:
            candidates.append(cpu)
        else:
            shares["other threads"] += cpu
    if candidates:
        candidates.sort()
        shares["audio thread"] = candidates.pop()
        shares["other threads"] += sum(candidates)
    shares["whole host"] = sum(value for key, value in shares.items())
    return dict(shares)


class AudioBench(compare_builds.Bench):
    def host(self, which_format, build, period):
        """Starts the host of one format with the build's plug-in, and its input's port."""
        home = tempfile.mkdtemp(prefix="quorvane-bench-")
        env = dict(self.env, HOME=home)
        if which_format == "LV2":
            env["LV2_PATH"] = str(build / "Quorvane_artefacts" / "Release" / "LV2")
            args, port = ["jalv", "-n", "bench-lv2", LV2_URI], "bench-lv2:audio_in_1"
        elif which_format == "VST3":
            args, port = [str(build / "bin" / "quorvane-host-tests"), "--workstation", "VST3"], "quorvane-host:in_1"
        else:
            (Path(home) / ".Quorvane").mkdir()
            (Path(home) / ".Quorvane" / "Quorvane.settings").write_text(program_settings(period))
            args, port = [str(build / "bin" / "Quorvane")], None
        process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        self.processes.append(process)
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
        before = tasks(process.pid)
        time.sleep(seconds)
        after = tasks(process.pid)
        self.stop(process)
        shutil.rmtree(home, ignore_errors=True)
        return classify(before, after, seconds, compare_builds.RATE / period)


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

            def median(which, key):
                return statistics.median(run.get(key, 0.0) for run in runs[which])

            print(f"== {which_format}")
            print(f"{'':30} {'old':>8} {'new':>8} {'new/old':>8}")
            for key in ("audio thread", "polling threads", "analysis", "other threads", "whole host"):
                old, new = median("old", key), median("new", key)
                print(f"{key + ', CPU %':30} {old:8.2f} {new:8.2f} {compare_builds.ratio(new, old):>8}")
            old, new = (median(which, "audio thread") / 100.0 / blocks_per_second * 1e6 for which in ("old", "new"))
            print(f"{'audio thread, us per block':30} {old:8.1f} {new:8.1f} {compare_builds.ratio(new, old):>8}\n")
        bench.stop(player)


if __name__ == "__main__":
    main()
