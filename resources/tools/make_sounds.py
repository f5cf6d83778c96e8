#!/usr/bin/env python3
"""Synthesises the application's short sounds as WAV files under resources/sounds/.

    python3 resources/tools/make_sounds.py

"success" rises, "fail" falls, "apple_push" is a single soft ping for a received item. Each is a
sequence of sine tones with short fades (no clicks), 16-bit mono at 22050 Hz. Standard library only.
"""

import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "sounds"))
RATE = 22050
VOLUME = 0.45

# name -> list of (frequency in Hz, seconds, decay per second: 0 keeps the level)
SOUNDS = {
    "success": [(880.0, 0.09, 0.0), (1318.5, 0.16, 8.0)],
    "fail": [(440.0, 0.14, 0.0), (311.1, 0.24, 6.0)],
    "apple_push": [(1046.5, 0.30, 12.0)],
}


def samples(tones):
    fade = int(RATE * 0.008)
    for frequency, seconds, decay in tones:
        count = int(RATE * seconds)
        for i in range(count):
            t = i / RATE
            level = VOLUME * math.exp(-decay * t) * min(1.0, i / fade, (count - 1 - i) / fade)
            yield int(32767 * level * math.sin(2 * math.pi * frequency * t))


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, tones in SOUNDS.items():
        path = os.path.join(OUT, name + ".wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", s) for s in samples(tones)))
        print(os.path.join("resources", "sounds", name + ".wav"))


if __name__ == "__main__":
    main()
