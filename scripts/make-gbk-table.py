#!/usr/bin/env python3
"""Writes platform/rtl/GbkTable.inc, the GBK (code page 936) table the run-time layer decodes and encodes
with on every platform.

The mapping is glibc's CP936 converter, asked code by code through iconv(3), completed the way code
page 936 completes it: the two-byte codes glibc leaves out (the three user-defined areas, then every
other unassigned code in code order) map both ways onto the private-use area from U+E000. Run it on a
glibc system after changing the completion; the output is committed, so builds never need iconv.
"""
import ctypes
import ctypes.util
import pathlib
import sys

OUT = pathlib.Path(__file__).resolve().parent.parent / "platform" / "rtl" / "GbkTable.inc"

PUA_FIRST = 0xE000
PUA_COUNT = 2149
# Ranges of two-byte codes for the private-use completion, in the order they take their characters.
# Within a range, every row (lead byte) takes the trail bytes between the range's first and last trail
# byte, so the user-defined areas stay within rows A1-FE or 40-A0 as code page 936 has them.
PUA_RANGES = [
    # user-defined areas: AAA1-AFFE, F8A1-FEFE, A140-A7A0
    (0xAAA1, 0xAFFE), (0xF8A1, 0xFEFE), (0xA140, 0xA7A0),
    # unassigned codes
    (0xA2AB, 0xA2B0), (0xA2E3, 0xA2E4), (0xA2EF, 0xA2F0), (0xA2FD, 0xA2FE), (0xA4F4, 0xA4FE),
    (0xA5F7, 0xA5FE), (0xA6B9, 0xA6C0), (0xA6D9, 0xA6DF), (0xA6EC, 0xA6ED), (0xA6F3, 0xA6F3),
    (0xA6F6, 0xA6FE), (0xA7C2, 0xA7D0), (0xA7F2, 0xA7FE), (0xA896, 0xA8A0), (0xA8BC, 0xA8BC),
    (0xA8BF, 0xA8BF), (0xA8C1, 0xA8C4), (0xA8EA, 0xA8FE), (0xA958, 0xA958), (0xA95B, 0xA95B),
    (0xA95D, 0xA95F), (0xA989, 0xA995), (0xA997, 0xA9A3), (0xA9F0, 0xA9FE), (0xD7FA, 0xD7FE),
    (0xFE50, 0xFEA0),
]

LEAD_FIRST, LEAD_LAST = 0x81, 0xFE
TRAIL_FIRST, TRAIL_LAST = 0x40, 0xFE
COLUMNS = TRAIL_LAST - TRAIL_FIRST + 1


def is_trail(b):
    return TRAIL_FIRST <= b <= TRAIL_LAST and b != 0x7F


class Iconv:
    def __init__(self, to, frm):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self._open = libc.iconv_open
        self._open.restype = ctypes.c_void_p
        self._open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._iconv = libc.iconv
        self._iconv.restype = ctypes.c_size_t
        self._iconv.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_char_p),
                                                    ctypes.POINTER(ctypes.c_size_t)] * 2
        self._cd = self._open(to.encode(), frm.encode())
        if self._cd in (None, ctypes.c_void_p(-1).value):
            sys.exit(f"iconv cannot convert from {frm} to {to}")

    def __call__(self, data):
        """The whole output for data, or None when iconv refuses any of it."""
        self._iconv(self._cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        r = self._iconv(self._cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                        ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        return outbuf.raw[:64 - outleft.value]


def pua_codes():
    codes = []
    for first, last in PUA_RANGES:
        for lead in range(first >> 8, (last >> 8) + 1):
            for trail in range(first & 0xFF, (last & 0xFF) + 1):
                if is_trail(trail) and len(codes) < PUA_COUNT:
                    codes.append(lead << 8 | trail)
    assert len(codes) == PUA_COUNT, len(codes)
    return codes


def main():
    dec = Iconv("UTF-32LE", "CP936")
    enc = Iconv("CP936", "UTF-32LE")

    def decode(data):
        out = dec(data)
        if out is None:
            return None
        chars = [int.from_bytes(out[i:i + 4], "little") for i in range(0, len(out), 4)]
        assert len(chars) == 1, (data, chars)
        return chars[0]

    single = {b: decode(bytes([b])) for b in range(0x80, 0x100)}
    for b, c in single.items():
        assert c is None or not LEAD_FIRST <= b <= LEAD_LAST, hex(b)

    pua = {code: PUA_FIRST + i for i, code in enumerate(pua_codes())}
    two = {}
    for lead in range(LEAD_FIRST, LEAD_LAST + 1):
        for trail in range(0x100):
            c = decode(bytes([lead, trail]))
            code = lead << 8 | trail
            if c is None:
                c = pua.get(code)
            elif code in pua:
                sys.exit(f"glibc maps {code:04X}, which the completion also takes")
            if c is not None:
                assert is_trail(trail), f"{code:04X} decodes but its trail byte is not one"
                two[code] = c

    # The run-time layer inverts the table, so no two codes may share a character.
    decoded = [c for c in single.values() if c is not None] + list(two.values())
    assert len(decoded) == len(set(decoded)), "two codes decode to the same character"
    inverse = {}
    for b in sorted(single):
        if single[b] is not None:
            inverse.setdefault(single[b], bytes([b]))
    for code in sorted(two):
        inverse.setdefault(two[code], bytes([code >> 8, code & 0xFF]))

    # What encoding must give: glibc's answer, else the private-use completion.
    pua_back = {c: bytes([code >> 8, code & 0xFF]) for code, c in pua.items()}
    extra = []
    dropped = []
    for c in range(0x80, 0x110000):
        if 0xD800 <= c <= 0xDFFF:
            continue
        got = enc(c.to_bytes(4, "little"))
        if got is None:
            got = pua_back.get(c)
        if got == b"":
            dropped.append(c)
            continue
        assert got is None or c <= 0xFFFF, f"U+{c:X} has a GBK form"
        if got != inverse.get(c):
            extra.append((c, 0 if got is None else int.from_bytes(got, "big")))

    assert dropped and dropped == list(range(dropped[0], dropped[-1] + 1)), "dropped characters not one block"
    pages = {c >> 8 for c in inverse}

    lines = [
        "// Generated by scripts/make-gbk-table.py from glibc's CP936 converter and code page 936's",
        "// private-use completion. Do not edit.",
        "",
        "// Characters of the single bytes 0x80-0xFF that stand alone; 0 where a byte has none.",
        "constexpr char16_t kGbkSingleByte[0x80] = {",
    ]

    def rows(values, per_line=12):
        for i in range(0, len(values), per_line):
            lines.append("    " + " ".join(f"0x{v:04X}," for v in values[i:i + per_line]))

    rows([single[b] or 0 for b in range(0x80, 0x100)])
    lines += [
        "};",
        "",
        f"constexpr unsigned kGbkTrailFirst = 0x{TRAIL_FIRST:02X};",
        f"constexpr unsigned kGbkColumns = {COLUMNS};",
        "// The character of every two-byte code, row by lead byte 0x81-0xFE, column by trail byte 0x40-0xFE;",
        "// 0 where the code has none.",
        f"constexpr char16_t kGbkTwoByte[{LEAD_LAST - LEAD_FIRST + 1} * {COLUMNS}] = {{",
    ]
    for lead in range(LEAD_FIRST, LEAD_LAST + 1):
        lines.append(f"    // {lead:02X}")
        rows([two.get(lead << 8 | t, 0) for t in range(TRAIL_FIRST, TRAIL_LAST + 1)])
    lines += [
        "};",
        "",
        "// Characters encoding leaves out altogether (glibc drops the tag characters).",
        f"constexpr char32_t kGbkDroppedFirst = 0x{dropped[0]:X};",
        f"constexpr char32_t kGbkDroppedLast = 0x{dropped[-1]:X};",
        "",
        "// Pages of 256 characters that hold at least one character with a GBK form.",
        f"constexpr unsigned kGbkEncodePages = {len(pages)};",
        "",
    ]
    if extra:
        # The run-time layer encodes with the inverse of the decoding table; anything else needs support there.
        sys.exit("encoding differs from the inverse of decoding for " +
                 ", ".join(f"U+{c:04X}" for c, _ in extra[:20]))
    OUT.write_text("\n".join(lines))
    print(f"{OUT}: {len(two)} two-byte codes, {sum(1 for v in single.values() if v)} single bytes, "
          f"{len(pages)} pages")


if __name__ == "__main__":
    main()
