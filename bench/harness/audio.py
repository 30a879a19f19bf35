"""Recorded and rendered sound: 16-bit mono samples at the program's rate, and the lag of a
recording behind the render of the same music."""

import array
import sys
import wave

RATE_HZ = 48000
SILENT = 64  # a sample above this magnitude is sound


def samples(raw):
    """Signed 16-bit little-endian samples from raw bytes (a trailing odd byte is dropped)."""
    values = array.array("h")
    values.frombytes(bytes(raw[: len(raw) // 2 * 2]))
    if sys.byteorder == "big":
        values.byteswap()
    return values


def wav_samples(path, seconds=None):
    """The samples of a WAV file, or of its first `seconds`."""
    with wave.open(path, "rb") as w:
        frames = w.getnframes() if seconds is None else int(w.getframerate() * seconds)
        return samples(w.readframes(frames))


def wav_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate()


def onset(values, threshold=SILENT):
    """The index of the first sample louder than the threshold."""
    return next(i for i, v in enumerate(values) if abs(v) > threshold)


def align(recorded, rendered, guess, reach=300, threshold=SILENT):
    """The lag of the recording behind the render: the signed cross-correlation over a window
    from the render's onset, maximised within `reach` frames of the guess. The lag is negative
    when the recording started after the sound."""
    start = onset(rendered, threshold)
    window = rendered[start:start + 4096]

    def correlation(lag):
        return sum(a * recorded[start + lag + i] for i, a in enumerate(window)
                   if 0 <= start + lag + i < len(recorded))
    return max(range(guess - reach, guess + reach + 1), key=correlation)
