#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/ (checked in; run again
after changing a target's input format)."""

import hashlib
import json
import os
import random
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, content):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(content, str):
        content = content.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(content)


def configuration():
    write("update_configuration", "valid", json.dumps({"feed": "https://updates.tarvo.test/tco/manifest.json"}))
    write("update_configuration", "http", json.dumps({"feed": "http://updates.tarvo.test/manifest.json"}))
    write("update_configuration", "credentials", json.dumps({"feed": "https://user:pw@updates.tarvo.test/m.json"}))
    write("update_configuration", "no_host", json.dumps({"feed": "https:///manifest.json"}))
    write("update_configuration", "not_text", json.dumps({"feed": 42, "other": [1, 2]}))
    write("update_configuration", "array", json.dumps([{"feed": "https://updates.tarvo.test/"}]))
    write("update_configuration", "truncated", '{"feed": "https://updates.tarvo.test/man')
    write("update_configuration", "escapes", '{"feed": "https://upd\\u0061tes.t\\u00e9st/%2e%2e/\\u0000x"}')


def manifest():
    payload = b"installer bytes"
    valid = {"schema": 1, "product": "TarvoTco", "platform": "windows-x64", "version": "0.6.0",
             "url": "https://updates.tarvo.test/TarvoTco-0.6.0-setup.exe",
             "sha256": hashlib.sha256(payload).hexdigest(), "size": len(payload)}
    write("update_manifest", "valid", json.dumps(valid))
    variants = {
        "older": {"version": "0.5.0"}, "same": {"version": "0.5.1"}, "long_part": {"version": "0.10000.0"},
        "newline": {"version": "0.6.0\n"}, "upper_digest": {"sha256": valid["sha256"].upper()},
        "short_digest": {"sha256": valid["sha256"][:63]}, "size_zero": {"size": 0}, "size_fraction": {"size": 1.5},
        "size_huge": {"size": 536870913}, "size_text": {"size": "15"}, "schema_two": {"schema": 2},
        "http": {"url": "http://updates.tarvo.test/setup.exe"}, "credentials": {"url": "https://a:b@updates.tarvo.test/s"},
        "platform": {"platform": "linux-x64"}, "product": {"product": "Tarvo"},
    }
    for name, change in variants.items():
        write("update_manifest", name, json.dumps(dict(valid, **change)))
    write("update_manifest", "not_object", "[1, 2, 3]")


def installer():
    # The provider takes its numbers from the end (the announcement byte last, the size offset
    # before it, 3 meaning none) and the digest and the chunks from the front. Announcement bit 0:
    # the payload's own size is announced, bit 1: its true digest.
    rng = random.Random(7)
    for name, flags, length in [("exact", 3, 40), ("wrong_digest", 1, 40), ("small_size", 2, 300),
                                ("empty", 3, 0), ("large", 3, 3000)]:
        body = bytes(rng.randrange(256) for _ in range(length))
        write("installer_download", name, b"0" * 64 + body + bytes([3, flags]))


def conversion():
    # The provider reads numbers from the end and bytes from the front: a uniform file gives
    # every table the same mode, count and pattern.
    unscaled = bytes(4)  # see the scaled seeds below
    write("snapshot_conversion", "empty_tables", unscaled + bytes(256))
    write("snapshot_conversion", "small_ids", unscaled + bytes([0x05]) * 3000)
    write("snapshot_conversion", "wide_ids", unscaled + bytes([0x21]) * 3000)
    write("snapshot_conversion", "absent_tables", unscaled + bytes([0x0e]) * 512)
    rng = random.Random(11)
    write("snapshot_conversion", "mixed", unscaled + bytes(rng.randrange(256) for _ in range(4096)))
    # The first four bytes scale tables up: how many, which two (Trains 0, Signals 6,
    # TrackNodes 7, SignalTextures 9, Reservations 10, Occupations 11, LineStops 12), and how
    # (two bits each: 0 one over the budget, 1 four billion, 2 twenty thousand, 3 4,999).
    # The last byte's low bit asks for small ids: 0 to 6, so that thousands of records share one.
    small = bytes([0x05]) * 3000
    write("snapshot_conversion", "scale_signals_over_budget", bytes([1, 6, 0, 0]) + small)
    write("snapshot_conversion", "scale_textures_four_billion", bytes([1, 9, 0, 1]) + small)
    write("snapshot_conversion", "scale_nodes_one_id", bytes([1, 7, 0, 2]) + small)
    write("snapshot_conversion", "scale_trains_and_signals_few_tracks", bytes([2, 0, 6, 2 | 2 << 2]) + small)
    write("snapshot_conversion", "scale_usage", bytes([2, 10, 11, 3 | 3 << 2]) + small)
    write("snapshot_conversion", "scale_line_stops_over_budget", bytes([2, 12, 0, 0 | 3 << 2]) + small)


def map_geometry():
    # Node records (id, linkA, linkB, x, y) from the front, the item's size, gestures and flags
    # from the 48 bytes at the end.
    def node(ident, a, b, x, y):
        return struct.pack("<QQQdd", ident, a, b, x, y)
    control = bytes([0x40, 0x90, 0x21, 0x07] * 12)
    chain = b"".join(node(i, i - 1 if i > 1 else 0, i + 1 if i < 8 else 0, i * 250.0, (i % 3) * 120.0)
                     for i in range(1, 9))
    write("map_ingestion", "chain", chain + control)
    write("map_ingestion", "loop_and_duplicates", node(1, 2, 3, 0, 0) + node(2, 3, 1, 10, 0) + node(3, 1, 2, 5, 9)
          + node(2, 1, 1, -4, -4) + control)
    write("map_ingestion", "nan_coordinates", node(1, 2, 0, float("nan"), 0) + node(2, 1, 0, float("inf"), 3) + control)
    write("map_ingestion", "partial_record", chain[:100] + control)
    write("map_ingestion", "empty", control)
    # Recipes of large degenerate networks (see shapedGeometry), read from the front: tag, shape,
    # node count, extent, then bytes that vary the positions.
    def shaped(shape, count, extent, jitter=bytes(range(0, 256, 17))):
        return b"TARVOGEN" + bytes([shape]) + struct.pack("<Id", count, extent) + jitter
    for name, shape, count, extent in [("zigzag", 0, 50000, 100000.0), ("star", 1, 40000, 1e6),
                                       ("one_id", 2, 50000, 50000.0), ("range_ends", 3, 20000, 1e308),
                                       ("nan_and_infinite", 4, 30000, 5000.0)]:
        write("map_ingestion", name, shaped(shape, count, extent) + control)
    # nan_endpoint_inside_bounds is kept as found: a node with NaN coordinates linked to itself
    # beside finite ones (the segment index cast NaN to int).


def recording():
    # Recordings in format 1 of history/RecordingFormat.h, compressed with zlib as Qt writes it
    # (a big-endian size, then the zlib stream) so that no other module is needed here. The seeds
    # of the current format (v3_*) are written by the history and the recording writer themselves
    # (v2_* are of the format before, kept as they were written):
    # build/bin/write_recording_seeds fuzz/corpus/recording_reader
    tables = 15
    sizes = {0: 112, 1: 304, 4: 24, 7: 32, 13: 32, 14: 32}  # record sizes by table number

    def crc_chunk(kind, payload):
        return struct.pack("<III", kind, len(payload), zlib.crc32(payload) & 0xffffffff) + payload

    def qcompress(data):
        return struct.pack(">I", len(data)) + zlib.compress(data)

    def version(ident, table, kind, data=b"", base=0, table_size=None, record=None):
        record = record or sizes.get(table, 1)
        if kind == 0:
            packed, payload_size, table_size = b"", 0, 0
        else:
            packed, payload_size = qcompress(data), len(data)
            table_size = len(data) if table_size is None else table_size
        head = struct.pack("<QBBBBIQQQ", ident, table, kind, 2, 0, record, table_size, base, payload_size)
        return crc_chunk(1, head + packed)

    def frame(sequence, wall, ids, updated=b"14:32:05.250"):
        head = struct.pack("<QqqII", sequence, wall, 12, 4242, len(updated)) + updated
        return crc_chunk(2, head + b"".join(struct.pack("<Q", i) for i in ids))

    def train(ident, track, fraction, name):
        return struct.pack("<QQddiI", ident, track, 12.5, fraction, 1, 0x6) + name.ljust(264, b"\0")

    header = b"TARVOREC" + struct.pack("<II", 1, 0)
    body = b""
    ids = []
    for table in range(tables):
        ident = table + 1
        if table == 0:
            body += version(ident, 0, 1, bytes([112, 0, 0, 0]) + bytes(108))
        elif table == 1:
            body += version(ident, 1, 1, train(7, 0x1000, 0.25, b"Train 1") + train(8, 0x1001, 0.5, b"Train 2"))
        elif table == 4:
            body += version(ident, 4, 1, struct.pack("<QQd", 0x1000, 0, 80.0) + struct.pack("<QQd", 0x1001, 0, 60.0))
        elif table == 14:
            body += version(ident, 14, 1, struct.pack("<QQdd", 7, 0x1000, 0.2, 0.3))
        elif table == 13:
            body += version(ident, 13, 0)
        else:
            body += version(ident, table, 1, b"", record=sizes.get(table, 1))
        ids.append(ident)
    first = frame(1, 1765000000000, ids)
    # The second moment: train 8 moved (a delta of one record), reservations appeared.
    delta = struct.pack("<II", 1, 1) + train(8, 0x1001, 0.75, b"Train 2")
    second_ids = list(ids)
    second_ids[1] = 100
    second_ids[13] = 101
    second = (version(100, 1, 2, delta, base=2, table_size=2 * 304)
              + version(101, 13, 1, struct.pack("<QQdd", 8, 0x1001, 0.5, 1.0))
              + frame(2, 1765000000250, second_ids))
    valid = header + body + first + second
    write("recording_reader", "valid", valid)
    write("recording_reader", "truncated", valid[: len(valid) - 40])
    flipped = bytearray(valid)
    flipped[len(header) + 30] ^= 0x04
    write("recording_reader", "flipped_byte", bytes(flipped))
    write("recording_reader", "wrong_version", b"TARVOREC" + struct.pack("<II", 9, 0) + body + first)
    absurd = bytearray(valid)
    absurd[len(header) + len(body) + 4:len(header) + len(body) + 8] = struct.pack("<I", 0xfffffff0)
    write("recording_reader", "absurd_size", bytes(absurd))
    write("recording_reader", "not_a_recording", b"\x89PNG\r\n\x1a\n" + bytes(64))
    write("recording_reader", "header_only", header)
    # A delta whose runs point past the table, with a sound checksum.
    bad_delta = struct.pack("<II", 5, 3) + bytes(3 * 304)
    write("recording_reader", "delta_out_of_table",
          header + body + first + version(100, 1, 2, bad_delta, base=2, table_size=2 * 304)
          + frame(2, 1765000000250, ids[:1] + [100] + ids[2:]))


def web_request():
    # The token's bytes, the head (FuzzedDataProvider's random length string: a backslash doubles,
    # one followed by another byte ends it), the frames, and last the token's length (integers are
    # taken from the end).
    def seed(name, token, head, frames=b""):
        escaped = head.replace(b"\\", b"\\\\") + b"\\x"
        write("web_request", name, token + escaped + frames + bytes([len(token)]))

    token = b"0123456789abcdef0123456789abcdef"
    mask = b"\x12\x34\x56\x78"
    ping = b"\x89\x82" + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(b"hi"))
    seed("page", token, b"GET /?t=" + token + b" HTTP/1.1\r\nHost: 127.0.0.1:48080\r\n\r\n")
    seed("upgrade", token, b"GET /ws?t=" + token + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
         b"Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         b"Sec-WebSocket-Version: 13\r\n\r\n", ping + b"\x88\x82" + mask + b"\x11\xdc")
    seed("body", b"", b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc")
    seed("traversal", b"", b"GET /%2e%2e/../etc/passwd?t=%41%4 HTTP/1.1\r\nHost: x\r\n\r\n")
    seed("long_header", b"", b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"a" * 9000 + b"\r\n\r\n")
    seed("huge_frame", b"", b"GET /ws HTTP/1.1\r\nHost: x\r\n\r\n", b"\x82\xff\x7f\xff\xff\xff\xff\xff\xff\xff" + mask)


if __name__ == "__main__":
    configuration()
    manifest()
    installer()
    conversion()
    map_geometry()
    recording()
    web_request()
