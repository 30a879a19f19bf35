#!/usr/bin/env python3
"""Loudness of a typical document at several --volume settings: RMS and peak in dBFS over the
whole render (pauses and rests included), and RMS over the sounding parts only.
    bench/measure_level.py RUMO_BINARY"""
import array
import math
import os
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figures import make_document  # noqa: E402


def levels(path):
    with wave.open(path, "rb") as w:
        samples = array.array("h")
        samples.frombytes(w.readframes(w.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    def db(value):
        return 20 * math.log10(max(value, 1e-12) / 32768)
    total = sum(v * v for v in samples)
    rms = math.sqrt(total / len(samples))
    # Sounding: 10 ms windows with anything above the last bit.
    window = 480
    loud = [samples[i:i + window] for i in range(0, len(samples) - window, window)]
    loud = [w for w in loud if max(abs(v) for v in w) > 1]
    sounding = math.sqrt(sum(v * v for w in loud for v in w) / max(1, window * len(loud)))
    peak = max(abs(v) for v in samples)
    return db(rms), db(sounding), db(peak)


def main():
    rumo = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        document = os.path.join(work, "DOC.TXT")
        make_document(document, 2000)
        out = os.path.join(work, "out.wav")
        for volume in (100, 50, 25):
            subprocess.run([os.path.abspath(rumo), "--render", out, "--volume", str(volume),
                            "DOC.TXT"], cwd=work, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            rms, sounding, peak = levels(out)
            print(f"--volume {volume:3}: RMS {rms:6.1f} dBFS, sounding RMS {sounding:6.1f} dBFS,"
                  f" peak {peak:6.1f} dBFS")


if __name__ == "__main__":
    main()
