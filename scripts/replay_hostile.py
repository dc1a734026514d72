#!/usr/bin/env python3
"""Figures of the real TarvoTco replaying hostile recordings, case by case.

Writes the recordings with write_hostile_recordings (full size: gigabyte bombs, a 100 GB sparse
file, millions of moments and versions) plus named pipes, runs
`TarvoTco --replay <file> --verify-live` on the offscreen platform for each, and prints: the
time to the verdict (the VERIFY line), the time from the verdict to the end of the process, the
exit code or signal, the peak resident memory, and the first refusal the program gave.

    python3 scripts/replay_hostile.py --bin build/bin [--folder /tmp/hostile] [--limit-mb 4096] [case…]

--limit-mb caps the address space of each run, so that a program that would take gigabytes stops
at the cap (it aborts there) instead of pushing the machine into swap.
"""
import argparse
import os
import resource
import select
import subprocess
import sys
import tempfile
import threading
import time

PIPE_CASES = ["fifo-no-writer", "fifo-stalled-writer", "fifo-endless-writer"]
DEADLINE_S = 60


def run_case(program, path, limit_mb, env):
    def limit():
        if limit_mb:
            resource.setrlimit(resource.RLIMIT_AS, (limit_mb << 20, limit_mb << 20))

    start = time.monotonic()
    process = subprocess.Popen([program, "--replay", path, "--verify-live"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, preexec_fn=limit)
    verdict_at = None
    errors = []

    def read_errors():
        for line in process.stderr:
            errors.append(line.decode("utf-8", "replace").rstrip())

    reader = threading.Thread(target=read_errors, daemon=True)
    reader.start()
    out = b""
    while True:
        left = DEADLINE_S - (time.monotonic() - start)
        if left <= 0:
            process.kill()
            break
        ready, _, _ = select.select([process.stdout], [], [], min(left, 0.05))
        if ready:
            piece = os.read(process.stdout.fileno(), 65536)
            if not piece:
                break
            out += piece
            if verdict_at is None and b"VERIFY " in out:
                verdict_at = time.monotonic()
    _, status, usage = os.wait4(process.pid, 0)
    end = time.monotonic()
    reader.join(1)
    if os.WIFSIGNALED(status):
        how = "signal %d" % os.WTERMSIG(status)
    else:
        how = "exit %d" % os.WEXITSTATUS(status)
    if end - start >= DEADLINE_S:
        how += " (killed at %d s)" % DEADLINE_S
    said = next((e for e in errors if "Enregistrement" in e or "Impossible" in e or "Ce fichier" in e
                 or "illisible" in e or "terminate" in e or "bad_alloc" in e), "")
    return {
        "verdict_s": None if verdict_at is None else verdict_at - start,
        "after_verdict_s": None if verdict_at is None else end - verdict_at,
        "how": how,
        "peak_mb": usage.ru_maxrss / 1024,
        "said": said[:150],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--program", help="TarvoTco to run (default: the one in --bin)")
    parser.add_argument("--folder", default=None)
    parser.add_argument("--limit-mb", type=int, default=4096)
    parser.add_argument("--keep", action="store_true", help="reuse recordings already in --folder")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    program = args.program or os.path.join(args.bin, "TarvoTco")
    folder = args.folder or tempfile.mkdtemp(prefix="hostile-recordings-")
    os.makedirs(folder, exist_ok=True)
    file_cases = [c for c in args.cases if c not in PIPE_CASES]
    pipe_cases = [c for c in args.cases if c in PIPE_CASES] if args.cases else PIPE_CASES
    if not args.keep or file_cases:
        missing = [c for c in file_cases if not os.path.exists(os.path.join(folder, c + ".tvrec"))]
        if not args.keep or missing:
            subprocess.run([os.path.join(args.bin, "write_hostile_recordings"), folder] + (missing if args.keep else file_cases),
                           check=True, stdout=subprocess.DEVNULL)
    if not file_cases and not args.cases:
        file_cases = sorted(f[:-6] for f in os.listdir(folder) if f.endswith(".tvrec"))

    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["QT_QUICK_BACKEND"] = "software"
    env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp(prefix="xdg-runtime-"))
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="xdg-config-")

    print("%-22s %9s %13s %-24s %8s  %s" % ("case", "verdict", "end after it", "end", "peak MB", "said"))
    for case in file_cases + pipe_cases:
        writer = None
        if case in PIPE_CASES:
            path = os.path.join(folder, case)
            if os.path.exists(path):
                os.unlink(path)
            os.mkfifo(path)
            if case == "fifo-stalled-writer":
                writer = subprocess.Popen(["sh", "-c", "exec 3>\"$0\"; printf TARVOREC >&3; sleep 120", path])
            elif case == "fifo-endless-writer":
                # Sound moments for as long as the reader reads.
                writer = subprocess.Popen(["sh", "-c", "exec 3>\"$0\"; while cat \"$1\" >&3; do :; done", path,
                                           os.path.join(folder, "moments-3M.tvrec")])
        else:
            path = os.path.join(folder, case + ".tvrec")
        figures = run_case(program, path, args.limit_mb, env)
        if writer:
            writer.kill()
            writer.wait()
        if case in PIPE_CASES:
            os.unlink(path)
        fmt = lambda v: "-" if v is None else "%.1f s" % v
        print("%-22s %9s %13s %-24s %8.0f  %s" % (case, fmt(figures["verdict_s"]), fmt(figures["after_verdict_s"]),
                                                  figures["how"], figures["peak_mb"], figures["said"]), flush=True)


if __name__ == "__main__":
    sys.exit(main())
