#!/usr/bin/env python3
"""Writes the envelope seeds of the remote_answer fuzz target (see platform/remote/PROTOCOL.md)."""
import pathlib
import struct
import zlib

out = pathlib.Path(__file__).resolve().parent.parent / "fuzz" / "corpus" / "remote_answer"
packet = (out / "packet.xml").read_bytes()


def envelope(kind, body, deflate=False):
    sent = zlib.compress(body, 1) if deflate else body
    return b"QRMB" + bytes([1, kind, 1 if deflate else 0, 0]) + struct.pack("<II", len(sent), len(body)) + sent


def text(s):
    b = s.encode("utf-8")
    return struct.pack("<I", len(b)) + b


request = text("XO_OrvaneWebS") + text("pGetRoleRights") + text("GetRecords") + struct.pack("<H", 2)
request += text("ROLE_KEY") + bytes([1]) + struct.pack("<i", 1)
request += text("NAME") + bytes([6]) + text("华美")

(out / "answer-plain.bin").write_bytes(envelope(2, packet))
(out / "answer-deflated.bin").write_bytes(envelope(2, packet * 4, deflate=True))
(out / "fault.bin").write_bytes(envelope(3, text("EProviderError") + text("没有名为 x 的数据提供者")))
(out / "request.bin").write_bytes(envelope(1, request))
