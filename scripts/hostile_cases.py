#!/usr/bin/env python3
"""Figures of the real TarvoTco against a hostile stand-in library, case by case.

For each case: starts the demo game, runs TarvoTco with one diagnostic switch and KORVEL_HOSTILE
set, and prints the exit code (the verdict), the time from start to exit, the frames reported, the
peak resident memory of TarvoTco and whether the status the case should show was seen.

The diagnostic switches find the game by its name, so run it where no other TarvoRails.exe runs,
e.g. in a process namespace of its own:
    unshare -p -f --mount-proc python3 scripts/hostile_cases.py --bin build-release/bin
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

# name, switches, KORVEL_HOSTILE, KORVEL_FAULT, text the error output must hold (or None)
CASES = [
    ("texture: named pipe", ["--verify-textures"], "texture={fifo}", "", "Texture decode failed"),
    ("texture: 1 GiB declaring 1e9 bytes of text", ["--verify-textures"], "texture={bomb}", "",
     "Texture decode failed"),
    ("1,000,000 nodes of one track id", ["--verify-live"], "count=CopyTrackNodes:1000000:oneid", "", None),
    ("300,000 nodes of one track id", ["--verify-live"], "count=CopyTrackNodes:300000:oneid", "", None),
    ("2,000,000 signals", ["--verify-live"], "count=CopySignals:2000000", "",
     "Capture refusée : table des signaux trop grande"),
    ("1,000,000 trains on one track", ["--verify-live"], "count=CopyTrains:1000000:onetrack", "",
     "Capture refusée : table des trains trop grande"),
    ("3,000,000 texture records", ["--verify-live"], "count=CopySignalTextures:3000000", "",
     "Capture refusée : table des images des signaux trop grande"),
    ("1,000,000 reservations and occupations", ["--verify-live"],
     "count=CopyTrackReservations:1000000,count=CopyTrackOccupations:1000000", "",
     "Capture refusée : table des réservations trop grande"),
    ("60,000 signals on one track", ["--verify-live"], "count=CopySignals:60000:onetrack", "", None),
    ("50,000 trains on one track", ["--verify-live"], "count=CopyTrains:50000:onetrack", "", None),
    ("hung capture, quit at the smoke test's end", ["--smoke"], "hang=CaptureSnapshot@3", "", "left to the system"),
    ("texts: combining, override, infinite speed", ["--verify-live"], "text=combining,statustext=rlo,speed=inf",
     "CaptureSnapshot:2:6", "Le jeu s’est fermé (CaptureSnapshot, code 6)"),
    ("texts: control bytes, NaN speed", ["--verify-live"], "text=controls,speed=nan", "", None),
    ("null status text", ["--verify-live"], "statustext=empty", "CaptureSnapshot:2:42",
     "Erreur inconnue du SDK (CaptureSnapshot, code 42)"),
]


def make_files(folder):
    fifo = os.path.join(folder, "fifo.png")
    os.mkfifo(fifo)
    bomb = os.path.join(folder, "bomb.png")
    # A PNG signature and header, then a text chunk declaring 1e9 bytes, in a sparse gigabyte.
    header = b"\x89PNG\r\n\x1a\n" + (13).to_bytes(4, "big") + b"IHDR" + (64).to_bytes(4, "big") * 2
    header += bytes([8, 6, 0, 0, 0]) + b"\0\0\0\0"
    header += (1000000000).to_bytes(4, "big") + b"tEXt"
    with open(bomb, "wb") as out:
        out.write(header)
        out.truncate(1 << 30)
    return {"fifo": fifo, "bomb": bomb}


def start_game(binary_dir, texture_dir):
    game = subprocess.Popen([os.path.join(binary_dir, "TarvoRails.exe"), "--preset", "demo", "--exit-with-parent",
                             "--texture-dir", texture_dir], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    line = game.stdout.readline()
    if " ready pid=" not in line:
        game.kill()
        raise RuntimeError("the game did not start: " + line)
    return game


def run_case(binary_dir, files, case, timeout_s):
    name, switches, hostile, faults, expected = case
    with tempfile.TemporaryDirectory() as scratch:
        game = start_game(binary_dir, os.path.join(scratch, "textures"))
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_LOGGING_RULES="*.info=true",
                           KORVEL_HOSTILE=hostile.format(**files), XDG_CONFIG_HOME=scratch)
        if faults:
            environment["KORVEL_FAULT"] = faults
        output = os.path.join(scratch, "out.txt")
        errors = os.path.join(scratch, "err.txt")
        started = time.monotonic()
        with open(output, "w") as out, open(errors, "w") as err:
            tco = subprocess.Popen([os.path.join(binary_dir, "TarvoTco")] + switches, stdout=out, stderr=err,
                                   env=environment)
            status = None
            while time.monotonic() - started < timeout_s:
                pid, status, usage = os.wait4(tco.pid, os.WNOHANG)
                if pid:
                    break
                time.sleep(0.05)
            else:
                tco.kill()
                pid, status, usage = os.wait4(tco.pid, 0)
                status = None
        seconds = time.monotonic() - started
        game.kill()
        game.wait()
        text = open(output, errors="replace").read()
        said = open(errors, errors="replace").read()
        frames = re.search(r"(?:^|[ \n])frames=(\d+)", text)
        if status is None:
            verdict = "hung (killed)"
        elif os.WIFSIGNALED(status):
            verdict = "signal %d" % os.WTERMSIG(status)
        else:
            verdict = "exit %d" % os.WEXITSTATUS(status)
        seen = "-" if expected is None else ("yes" if expected in said else "NO")
        print("%-44s %-14s %7.1f s %6s frames %7.0f MB  status seen: %s" % (
            name, verdict, seconds, frames.group(1) if frames else "?", usage.ru_maxrss / 1024, seen), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default="build/bin", help="folder of TarvoTco, TarvoRails.exe and the library")
    parser.add_argument("--timeout", type=float, default=120, help="seconds before a run counts as hung")
    parser.add_argument("--only", default="", help="run the cases whose name holds this text")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder)
        for case in CASES:
            if options.only in case[0]:
                run_case(os.path.abspath(options.bin), files, case, options.timeout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
