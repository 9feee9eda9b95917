#!/usr/bin/env python3
"""Memory and time of hostile sounds, before and after the decoder process.

usage: bench/sound/hostile_sounds.py [BUILD_DIR]

Makes the sounds below in a temporary folder and plays each once with soundbench (built in
BUILD_DIR, default build-bench/, by `cmake --build BUILD_DIR --target soundbench`):

- corrupt.mod: 21 KB of random bytes with the MOD tag "M.K." at offset 1080, whose decoding
  never ends;
- onehz.wav: a 2 KB WAV whose header says 1 Hz, 8-bit mono (2000 s once played at 44.1 kHz);
- under.wav: a 4.7 MB WAV of 595 s at 8 kHz, just under the ten-minute cap;
- short.wav: a valid 1 s WAV at 44.1 kHz stereo.

"before" decodes inside the process, as the player did (soundbench inprocess), under an
address-space limit of LIMIT_MB and a wall-time limit of TIME_LIMIT s so that the machine
survives; "after" goes through the player's sound module and its decoder process
(soundbench player). Peak memory is the maximum resident set size: of the process itself,
and of its largest decoder process; for a run that the limits stopped, GNU time's figure.
"""
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIMIT_MB = 4096
TIME_LIMIT = 30


def wav(rate, channels, bits, data):
    frame = channels * bits // 8
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * frame, frame, bits) +
            b"data" + struct.pack("<I", len(data)) + data)


def sounds(folder):
    r = random.Random(1080)
    mod = bytearray(r.getrandbits(8) for _ in range(21 * 1024))
    mod[1080:1084] = b"M.K."
    files = {
        "corrupt.mod": bytes(mod),
        "onehz.wav": wav(1, 1, 8, bytes(r.getrandbits(8) for _ in range(2000))),
        "under.wav": wav(8000, 1, 8, b"\x90" * (8000 * 595)),
        "short.wav": wav(44100, 2, 16, struct.pack("<hh", 8000, -8000) * 44100),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return list(files)


def run(soundbench, mode, path):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["SDL_AUDIODRIVER"] = "dummy"
    command = ["/usr/bin/time", "-f", "TIME %e %M", soundbench, mode, path]
    if mode == "inprocess":
        command = ["prlimit", f"--as={LIMIT_MB * 1024 * 1024}", "--"] + command
    try:
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=TIME_LIMIT)
        out, err, timed_out = done.stdout, done.stderr, False
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if expired.stdout else ""
        err = expired.stderr.decode() if expired.stderr else ""
        timed_out = True
    for line in out.splitlines():
        if line.startswith("{"):
            result = json.loads(line)
            return (f"{result['seconds']:7.2f} s  {'plays  ' if result['plays'] else 'refused'}  "
                    f"player {result['selfPeakKb'] / 1024:7.1f} MB  decoder {result['decoderPeakKb'] / 1024:6.1f} MB")
    if timed_out:
        return f"stopped after {TIME_LIMIT} s (time limit)"
    time_line = [line for line in err.splitlines() if line.startswith("TIME ")]
    if time_line:
        _, seconds, kb = time_line[-1].split()
        return f"{float(seconds):7.2f} s  died     player {int(kb) / 1024:7.1f} MB (limit {LIMIT_MB} MB)"
    return "no result: " + err[-300:]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench"))
    soundbench = os.path.join(build, "soundbench")
    if not os.path.exists(soundbench):
        sys.exit(f"no {soundbench}: cmake -S bench -B {build} && cmake --build {build} --target soundbench")
    with tempfile.TemporaryDirectory(prefix="velnor-sounds-") as folder:
        for name in sounds(folder):
            path = os.path.join(folder, name)
            for mode, label in (("inprocess", "before"), ("player", "after")):
                print(f"{name:12} {label:6} {run(soundbench, mode, path)}", flush=True)


if __name__ == "__main__":
    main()
