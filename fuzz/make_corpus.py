#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/ (checked in; run again
after changing a target's input format)."""

import hashlib
import json
import os
import random
import struct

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


if __name__ == "__main__":
    configuration()
    manifest()
    installer()
    conversion()
    map_geometry()
