"""The inputs the figures play: generated documents and music strings."""

import random


def make_document(path, size_bytes):
    """A mixed Japanese document: kana, kanji, full-width and half-width letters, digits."""
    rng = random.Random(1)
    pieces = (list("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん")
              + list("アイウエオカキクケコサシスセソ") + list("日本語音楽文字歌曲")
              + list("ABCDEFGabcdefg0123456789 ,.") + list("ｱｲｳｴｵｶｷｸｹｺ"))
    out = bytearray()
    current = bytearray()
    while len(out) + len(current) < size_bytes - 2:
        current += rng.choice(pieces).encode("cp932")
        if len(current) > 60 or rng.random() < 0.02:
            out += current + b"\r\n"
            current = bytearray()
    out += current
    while len(out) < size_bytes - 2:
        out += b"a"
    del out[size_bytes - 2:]
    try:
        out.decode("cp932")
    except UnicodeDecodeError:
        out[-1:] = b"a"
    out += b"\r\n"
    with open(path, "wb") as f:
        f.write(out)


def make_big_document(path, small, size_bytes):
    """`small` repeated until the file holds at least size_bytes."""
    with open(small, "rb") as f:
        block = f.read()
    with open(path, "wb") as f:
        written = 0
        while written < size_bytes:
            f.write(block)
            written += len(block)


def sixteenths():
    """About 32,000 sixteenth notes at the top tempo: the longest music string there is."""
    text = "T255L16O4"
    letters = "CDEFGAB"
    while len(text) < 32767:
        text += letters[len(text) % len(letters)]
    return text
