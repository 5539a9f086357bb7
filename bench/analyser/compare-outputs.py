#!/usr/bin/python3
"""Compares what two builds of the offline analyser print, file by file.

Writes a set of test files (32-bit float WAV) of tones whose every window the
search within 55 to 1300 Hz reads from inside its range: sines from 62 to
1200 Hz, loud and just above the level gate, tones rich in harmonics, noisy
sines, vibrato, plucked notes dying away, at 22.05, 44.1,
48, 96 and 192 kHz (at 192 kHz from 100 Hz, where that range begins). Each is
analysed by both builds under several references, temperaments, tonics and
block sizes, and the outputs are compared byte for byte: a difference there is
a fault. Then tones outside that range (A0 to 52 Hz, 1320 Hz to C8), whose
readings the newer build is meant to change, and a melody with rests, whose
windows that span two notes the range does not read, are compared too, and
counted apart.

usage: compare-outputs.py OLD_ANALYSER NEW_ANALYSER [--keep DIR]
"""

import argparse
import array
import math
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

RATES = (22050, 44100, 48000, 96000, 192000)
SECONDS = 1.5
OPTIONS = (
    [],
    ["--reference", "442", "--temperament", "meantone", "--tonic", "D"],
    ["--reference", "415", "--temperament", "werckmeister-iii", "--block", "64"],
    ["--block", "4096"],
)


def write_wav(path, samples, rate):
    data = array.array("f", samples)
    if sys.byteorder != "little":
        data.byteswap()
    payload = data.tobytes()
    header = b"RIFF" + (36 + len(payload)).to_bytes(4, "little") + b"WAVE"
    header += b"fmt " + (16).to_bytes(4, "little")
    header += (3).to_bytes(2, "little") + (1).to_bytes(2, "little")
    header += rate.to_bytes(4, "little") + (rate * 4).to_bytes(4, "little")
    header += (4).to_bytes(2, "little") + (32).to_bytes(2, "little")
    header += b"data" + len(payload).to_bytes(4, "little")
    path.write_bytes(header + payload)


def partials(rate, seconds, pieces):
    """pieces: (amplitude, frequency, decay seconds or 0, start, end)."""
    n = int(rate * seconds)
    out = [0.0] * n
    for amplitude, frequency, decay, start, end in pieces:
        if frequency >= rate * 0.45:
            continue
        step = 2 * math.pi * frequency / rate
        first, last = int(start * rate), min(n, int(end * rate))
        for i in range(first, last):
            t = (i - first) / rate
            envelope = math.exp(-t / decay) if decay > 0 else 1.0
            out[i] += amplitude * envelope * math.sin(step * (i - first))
    return out


def in_range_tones(rate):
    low = 100.0 if rate >= 176400 else 62.0
    frequencies = [low * (1200.0 / low) ** (k / 11) for k in range(12)]
    noise = random.Random(rate)
    tones = {}
    for f in frequencies:
        tones[f"sine-{f:.1f}"] = partials(rate, SECONDS, [(0.5, f, 0, 0, SECONDS)])
        tones[f"harmonics-{f:.1f}"] = partials(rate, SECONDS, [(0.4 / k, f * k, 0, 0, SECONDS) for k in range(1, 9)])
    for f in frequencies[::3]:
        tones[f"quiet-{f:.1f}"] = partials(rate, SECONDS, [(0.003, f, 0, 0, SECONDS)])
        tones[f"noisy-{f:.1f}"] = [s + noise.gauss(0.0, 0.03) for s in partials(rate, SECONDS, [(0.5, f, 0, 0, SECONDS)])]
        tones[f"pluck-{f:.1f}"] = partials(rate, SECONDS, [(0.5 / k, f * k, 0.6 / k, 0, SECONDS) for k in range(1, 7)])
    for f in (110.0, 440.0, 880.0):
        n = int(rate * SECONDS)
        phase, out = 0.0, []
        for i in range(n):
            cents = 30.0 * math.sin(2 * math.pi * 5.0 * i / rate)
            phase += 2 * math.pi * f * 2 ** (cents / 1200) / rate
            out.append(0.5 * math.sin(phase))
        tones[f"vibrato-{f:.0f}"] = out
    return tones


def melody(rate):
    """Notes of 0.14 s with rests between: the windows that span two notes
    have no one period in the range, and the range reads them as nothing or
    as something between the two."""
    low = 100.0 if rate >= 176400 else 62.0
    notes = [low * 1.1, 147.0, 196.0, 247.0, 330.0, 440.0, 659.0, 988.0]
    return partials(rate, SECONDS, [(0.4, f, 0, 0.18 * k, 0.18 * k + 0.14) for k, f in enumerate(notes)])


def beyond_range_tones(rate):
    tones = {}
    for f in (27.5, 30.87, 41.2, 46.25, 51.9, 1320.0, 1568.0, 2093.0, 3520.0, 4186.0):
        tones[f"sine-{f:.2f}"] = partials(rate, SECONDS, [(0.5, f, 0, 0, SECONDS)])
    return tones


def analyse(binary, path, options):
    result = subprocess.run([binary, *options, str(path)], capture_output=True)
    return result.returncode, result.stdout


def compare(old, new, files):
    jobs = [(path, options) for path in files for options in OPTIONS]

    def one(job):
        path, options = job
        return path, options, analyse(old, path, options) == analyse(new, path, options)

    with ThreadPoolExecutor(max_workers=4) as pool:
        return list(pool.map(one, jobs))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--keep", help="write the test files here and keep them")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(args.keep or scratch)
        folder.mkdir(parents=True, exist_ok=True)
        inside, beyond, between = [], [], []
        for rate in RATES:
            path = folder / f"between-{rate}-melody.wav"
            write_wav(path, melody(rate), rate)
            between.append(path)
            for name, samples in in_range_tones(rate).items():
                path = folder / f"in-{rate}-{name}.wav"
                write_wav(path, samples, rate)
                inside.append(path)
            for name, samples in beyond_range_tones(rate).items():
                path = folder / f"beyond-{rate}-{name}.wav"
                write_wav(path, samples, rate)
                beyond.append(path)

        same = compare(args.old, args.new, inside)
        differing = [(path.name, " ".join(options)) for path, options, equal in same if not equal]
        print(f"inside the range: {len(same) - len(differing)} of {len(same)} outputs byte-identical ({len(inside)} files, {len(OPTIONS)} option sets)")
        for name, options in differing:
            print(f"  DIFFERS: {name} {options}")

        changed = compare(args.old, args.new, beyond)
        print(f"beyond the range: {sum(1 for _, _, equal in changed if not equal)} of {len(changed)} outputs changed ({len(beyond)} files)")

        changed = compare(args.old, args.new, between)
        print(f"a melody, whose windows between notes the range does not read: {sum(1 for _, _, equal in changed if not equal)} of {len(changed)} outputs changed")

    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
