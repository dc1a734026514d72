#!/usr/bin/env python3
"""Long run with faults: the real TarvoTco, attached to the stand-in game, while faults hit it.

    scripts/soak.py [--minutes 30] [--preset huge] [--bin build/bin] [--report soak.json]

TarvoTco runs on the offscreen platform with build/bin/libtarvo_soak_hook.so preloaded: the hook
types into the window's PID field, presses "Connecter" / "Déconnecter" and reports every change of
the connection (see soak/SoakHook.cpp). The games are a private copy of TarvoRails.exe under
another name, attached by PID only, so that nothing else on the machine that looks for
TarvoRails.exe by name ever sees them.

Every --interval seconds one fault from this cycle:
  stall         the game is frozen (SIGSTOP) past the library's stall limit, then resumed
  kill          the game is killed (SIGKILL) and a new one started; its PID is typed in
  second_game   a second game appears, the TCO is switched to it and back by PID, it leaves
  disconnect    "Déconnecter", then "Connecter" again
  typed_pid     a bad PID is typed (letters, sign, hex, too large, 0, not a game, dead), then
                the right one
  term          the game is stopped (SIGTERM) and a new one started
and all along, capture failures injected into the TCO's own library (KORVEL_FAULT): failed and
lost captures, failed table copies, a table too small, a table missing for one capture.

Records faults survived, time to live again after each (from the moment the game is back or the
command is given), crashes, warnings and the TCO's resident memory after the warm-up and at the
end (growth: median of the first minute of samples after the warm-up against the last). Exit 0 when there was no crash, every fault was survived, no bad PID went live, every
recovery took at most --max-recovery seconds and memory grew by less than --max-rss-growth %.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The game's own name: with a game shown, the window tries only a PID that names a running game.
# The soak runs under the lock that holds the other game tests off.
GAME_NAME = "TarvoRails.exe"
HISTORY_BUDGET_MB = 16  # the smallest the settings accept (history/Timeline.cpp)


def now_ms():
    return time.monotonic() * 1000.0


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Tco:
    """The TarvoTco process and the STATE lines its hook prints."""

    def __init__(self, binary_dir, environment):
        self.process = subprocess.Popen(
            [os.path.join(binary_dir, "TarvoTco")], cwd=binary_dir, env=environment,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, encoding="utf-8", errors="replace", bufsize=1)
        self.changed = threading.Condition()
        self.states = []      # (ms, live, status)
        self.replies = []     # DONE / ERROR lines
        self.ready = False
        self.warnings = []
        self.output_ended = False
        threading.Thread(target=self._read_output, daemon=True).start()
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read_output(self):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            with self.changed:
                if line.startswith("STATE "):
                    _, stamp, live, status = line.split(" ", 3)
                    self.states.append((float(stamp), live == "1", status))
                elif line.startswith("READY "):
                    self.ready = True
                elif line.startswith(("DONE ", "ERROR ")):
                    self.replies.append(line)
                self.changed.notify_all()
        with self.changed:
            self.output_ended = True
            self.changed.notify_all()

    def _read_errors(self):
        # QT_MESSAGE_PATTERN puts the message type first.
        for line in self.process.stderr:
            line = line.rstrip("\n")
            if line.split(" ", 1)[0] in ("warning", "critical", "fatal"):
                with self.changed:
                    self.warnings.append(line)

    def send(self, command):
        expected = len(self.replies) + 1
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        with self.changed:
            self.changed.wait_for(lambda: len(self.replies) >= expected or self.output_ended, 5)
            reply = self.replies[expected - 1] if len(self.replies) >= expected else "no reply"
        if not reply.startswith("DONE "):
            raise RuntimeError(f"hook: {command!r}: {reply}")

    def wait(self, predicate, since_ms, timeout_s):
        """First state at or after since_ms for which predicate holds, or None."""
        deadline = time.monotonic() + timeout_s
        position = 0
        with self.changed:
            while True:
                while position < len(self.states):
                    state = self.states[position]
                    position += 1
                    if state[0] >= since_ms and predicate(state):
                        return state
                left = deadline - time.monotonic()
                if left <= 0 or self.output_ended:
                    return None
                self.changed.wait(min(left, 0.5))

    def wait_live(self, pid, since_ms, timeout_s):
        wanted = f"Connecté · PID {pid}"
        return self.wait(lambda s: s[1] and s[2] == wanted, since_ms, timeout_s)

    def wait_down(self, since_ms, timeout_s):
        return self.wait(lambda s: not s[1] and s[2] != "Connexion…", since_ms, timeout_s)

    def connect(self, text):
        self.send(f"type {text}")
        clicked = now_ms()
        self.send("click connectButton")
        return clicked


class Game:
    def __init__(self, executable, preset, texture_dir, seed):
        self.process = subprocess.Popen(
            [executable, "--preset", preset, "--seed", str(seed), "--texture-dir", texture_dir,
             "--exit-with-parent"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.pid = self.process.pid
        self.ready_ms = None
        line = self.process.stdout.readline()  # the game prints its ready line once published
        if " ready pid=" not in line:
            self.process.kill()
            raise RuntimeError(f"game did not start: {line!r}")
        self.ready_ms = now_ms()
        threading.Thread(target=lambda: self.process.stdout.read(), daemon=True).start()

    def stop(self, sig=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def fault_plan(minutes):
    """Capture faults for the TCO's library, spread over the calls of the whole run."""
    kinds = ["CaptureSnapshot:{n}:1", "CopyTrains:{m}:1", "CaptureSnapshot:{n}:6", "CopySignalStates:{f}:5",
             "CopyTrackReservations:{m}:8", "GetSnapshotInfo:{n}:1"]
    entries = []
    captures = int(minutes * 60 * 4) + 400
    for index, n in enumerate(range(60, captures, 41)):
        entries.append(kinds[index % len(kinds)].format(n=n, m=2 * n - 1, f=2 * n))
    return ",".join(entries)


class Soak:
    def __init__(self, options):
        self.options = options
        self.work = tempfile.mkdtemp(prefix="tarvo-soak-")
        self.executable = os.path.join(self.work, GAME_NAME)
        shutil.copy2(os.path.join(options.bin, "TarvoRails.exe"), self.executable)
        self.textures = os.path.join(self.work, "textures")
        self.seed = 1
        self.faults = []           # one dict per active fault
        self.active_windows = []   # (start ms, end ms) of active faults
        self.crashes = 0
        self.crash_notes = []
        self.game_exit_problems = []
        self.rss = []              # (ms, KiB)
        self.game = None
        self.tco = None
        self.bad_pid_index = 0

    # -- processes ------------------------------------------------------------------------
    def start_game(self, preset=None):
        self.seed += 1
        return Game(self.executable, preset or self.options.preset, self.textures, self.seed)

    def start_tco(self):
        environment = dict(os.environ)
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        # Settings of its own, with a small history: the history fills its budget (256 MB by
        # default) over the first minutes by design, which the memory-growth check would read as
        # a leak.
        config = os.path.join(self.work, "config")
        os.makedirs(os.path.join(config, "TarvoTools"), exist_ok=True)
        with open(os.path.join(config, "TarvoTools", "Tarvo TCO.conf"), "w", encoding="utf-8") as settings:
            settings.write(f"[history]\nbudgetMB={HISTORY_BUDGET_MB}\n")
        environment.update({
            "QT_QPA_PLATFORM": "offscreen",
            "XDG_CONFIG_HOME": config,
            "XDG_RUNTIME_DIR": runtime,
            "LD_PRELOAD": os.path.join(os.path.abspath(self.options.bin), "libtarvo_soak_hook.so"),
            "QT_MESSAGE_PATTERN": "%{type} %{message}",
            "KORVEL_FAULT": fault_plan(self.options.minutes),
        })
        self.tco = Tco(os.path.abspath(self.options.bin), environment)
        deadline = time.monotonic() + 30
        while not self.tco.ready and time.monotonic() < deadline and self.tco.process.poll() is None:
            time.sleep(0.05)
        if not self.tco.ready:
            raise RuntimeError("TarvoTco did not show its window")

    def check_tco_alive(self):
        code = self.tco.process.poll()
        if code is None:
            return True
        self.crashes += 1
        self.crash_notes.append(f"TarvoTco ended with {code} at {self.elapsed():.0f} s")
        self.start_tco()
        self.tco.connect(self.game.pid)
        return False

    def elapsed(self):
        return (now_ms() - self.started_ms) / 1000.0

    def record(self, name, detail, back_ms, live_state, give_up=False):
        fault = {"fault": name, "detail": detail, "at_s": round(self.elapsed(), 1)}
        if live_state is None:
            fault["survived"] = False
            fault["note"] = "not live again within the time limit" if not give_up else detail
        else:
            fault["survived"] = True
            fault["recovery_s"] = round((live_state[0] - back_ms) / 1000.0, 3)
        self.faults.append(fault)
        return fault

    def replace_game(self, sig, name):
        old = self.game
        start = now_ms()
        code = old.stop(sig)
        expected = 0 if sig == signal.SIGTERM else -sig
        if code != expected:
            self.game_exit_problems.append(f"game {old.pid} ended with {code} after {sig.name}")
        down = self.tco.wait_down(start, 10)
        self.game = self.start_game()
        clicked = self.tco.connect(self.game.pid)
        live = self.tco.wait_live(self.game.pid, clicked, self.options.give_up)
        fault = self.record(name, f"{sig.name}, new game {self.game.pid}", self.game.ready_ms, live)
        fault["shown_while_gone"] = down[2] if down else None
        if down is None:
            fault["survived"] = False
            fault["note"] = "the loss of the game was never shown"

    # -- faults ---------------------------------------------------------------------------
    def fault_stall(self):
        self.game.process.send_signal(signal.SIGSTOP)
        stopped = now_ms()
        # The status row shows the SDK's "exited or stopped updating" status in French, with its code.
        down = self.tco.wait(lambda s: not s[1] and "(CaptureSnapshot, code 6)" in s[2], stopped, 10)
        time.sleep(max(0.0, 3.5 - (now_ms() - stopped) / 1000.0))
        self.game.process.send_signal(signal.SIGCONT)
        back = now_ms()
        live = self.tco.wait_live(self.game.pid, back, self.options.give_up)
        fault = self.record("stall", f"game frozen {(back - stopped) / 1000:.1f} s", back, live)
        fault["shown_while_frozen"] = down[2] if down else None
        if down is None:
            fault["survived"] = False
            fault["note"] = "the frozen game was never shown"

    def fault_kill(self):
        self.replace_game(signal.SIGKILL, "kill")

    def fault_term(self):
        self.replace_game(signal.SIGTERM, "term")

    def fault_second_game(self):
        second = self.start_game("demo")
        # The first game must stay live while the second one runs.
        undisturbed = self.tco.wait_live(self.game.pid, second.ready_ms + 1, 5)
        clicked = self.tco.connect(second.pid)
        live_second = self.tco.wait_live(second.pid, clicked, self.options.give_up)
        fault = self.record("second_game", f"switch to {second.pid}", clicked, live_second)
        clicked = self.tco.connect(self.game.pid)
        live_back = self.tco.wait_live(self.game.pid, clicked, self.options.give_up)
        self.record("second_game", f"switch back to {self.game.pid}", clicked, live_back)
        left = now_ms()
        code = second.stop(signal.SIGTERM)
        if code != 0:
            self.game_exit_problems.append(f"second game {second.pid} ended with {code} after SIGTERM")
        after = self.tco.wait_live(self.game.pid, left + 1, 5)
        if undisturbed is None or after is None:
            fault["survived"] = False
            fault["note"] = "the first game stopped being live while the second one came or went"

    def fault_disconnect(self):
        start = now_ms()
        self.tco.send("click disconnectButton")
        down = self.tco.wait(lambda s: s[2] == "Déconnecté", start, 5)
        time.sleep(1.0)
        stray = self.tco.wait(lambda s: s[1], (down[0] + 1) if down else start, 0)
        clicked = now_ms()
        self.tco.send("click connectButton")
        live = self.tco.wait_live(self.game.pid, clicked, self.options.give_up)
        fault = self.record("disconnect", "Déconnecter, 1 s, Connecter", clicked, live)
        if down is None or (stray is not None and stray[0] < clicked):
            fault["survived"] = False
            fault["note"] = "still live after Déconnecter"

    def bad_pids(self):
        dead = subprocess.Popen(["true"])
        dead.wait()
        pid = self.game.pid
        return [("letters", "abc"), ("sign", f"-{pid}"), ("hex", f"0x{pid:x}"), ("too large", "4294967297"),
                ("zero", "0"), ("exponent", "1e3"), ("plus sign", f"+{pid}"),
                ("not a game", str(os.getpid())), ("dead process", str(dead.pid))]

    def fault_typed_pid(self):
        cases = self.bad_pids()
        label, text = cases[self.bad_pid_index % len(cases)]
        self.bad_pid_index += 1
        clicked = self.tco.connect(text)
        # A bad PID is refused beside the status row: the connection to the game shown is kept (a
        # capture fault of the plan may still come meanwhile, and passes).
        dropped = self.tco.wait(lambda s: s[2] in ("Connexion…", "Déconnecté") or s[2].startswith("PID invalide"),
                                clicked, 2)
        clicked = self.tco.connect(f" {self.game.pid} ")  # spaces around it, as typed by hand
        live = self.tco.wait_live(self.game.pid, clicked, self.options.give_up)
        fault = self.record("typed_pid", f"{label} {text!r}, then the right PID", clicked, live)
        fault["shown"] = dropped[2] if dropped else None
        if dropped is not None:
            fault["survived"] = False
            fault["note"] = "the bad PID dropped the game shown"

    # -- run ------------------------------------------------------------------------------
    def sample_rss(self, stop):
        while not stop.wait(1):
            value = rss_kib(self.tco.process.pid)
            if value:
                self.rss.append((now_ms(), value))

    def run(self):
        self.game = self.start_game()
        self.start_tco()
        self.started_ms = now_ms()
        clicked = self.tco.connect(self.game.pid)
        first = self.tco.wait_live(self.game.pid, clicked, 30)
        if first is None:
            raise RuntimeError("TarvoTco never went live")
        self.first_live_s = round((first[0] - clicked) / 1000.0, 3)
        self.first_live_ms = first[0]

        stop = threading.Event()
        sampler = threading.Thread(target=self.sample_rss, args=(stop,), daemon=True)
        sampler.start()
        time.sleep(self.options.warmup)
        self.rss_start = rss_kib(self.tco.process.pid)
        self.rss_start_at = now_ms()

        cycle = [self.fault_stall, self.fault_kill, self.fault_second_game, self.fault_disconnect,
                 self.fault_typed_pid, self.fault_term]
        end = self.started_ms + self.options.minutes * 60000.0
        index = 0
        while now_ms() < end:
            time.sleep(self.options.interval)
            if not self.check_tco_alive():
                continue
            window_start = now_ms()
            try:
                cycle[index % len(cycle)]()
            except RuntimeError as failure:
                self.faults.append({"fault": cycle[index % len(cycle)].__name__[6:], "survived": False,
                                    "note": str(failure), "at_s": round(self.elapsed(), 1)})
            self.active_windows.append((window_start, now_ms()))
            index += 1
            self.check_tco_alive()

        self.rss_end = rss_kib(self.tco.process.pid)
        stop.set()
        sampler.join()
        self.finish()

    def finish(self):
        self.tco.process.stdin.write("quit\n")
        self.tco.process.stdin.flush()
        try:
            code = self.tco.process.wait(15)
        except subprocess.TimeoutExpired:
            self.tco.process.kill()
            code = "hung at exit"
        if code != 0:
            self.crashes += 1
            self.crash_notes.append(f"TarvoTco ended with {code} when asked to quit")
        self.game.stop(signal.SIGTERM)
        shutil.rmtree(self.work, ignore_errors=True)

    def capture_faults(self):
        """Live→not live while no active fault ran: the injected capture failures."""
        episodes = []
        states = [s for s in self.tco.states if s[0] >= self.first_live_ms]
        def in_window(ms):
            return any(start <= ms <= end for start, end in self.active_windows)
        for i in range(1, len(states)):
            if states[i - 1][1] and not states[i][1] and not in_window(states[i][0]):
                again = next((s for s in states[i:] if s[1]), None)
                episodes.append({"shown": states[i][2], "at_s": round((states[i][0] - self.started_ms) / 1000.0, 1),
                                 "survived": again is not None,
                                 "recovery_s": round((again[0] - states[i][0]) / 1000.0, 3) if again else None})
        return episodes

    def gaps(self):
        """Longest time between two live updates outside the faults."""
        longest = 0.0
        previous = None
        for stamp, live, _ in (s for s in self.tco.states if s[0] >= self.first_live_ms):
            if not live:
                previous = None
                continue
            if previous is not None and not any(s <= stamp and previous <= e for s, e in self.active_windows):
                longest = max(longest, stamp - previous)
            previous = stamp
        return round(longest / 1000.0, 3)

    def report(self):
        capture = self.capture_faults()
        all_faults = self.faults + [dict(fault="capture", **c) for c in capture]
        recoveries = [f["recovery_s"] for f in all_faults if f.get("recovery_s") is not None]
        survived = sum(1 for f in all_faults if f["survived"])
        # Single readings swing by a fifth with each network map the program holds: compare the
        # medians of the first and the last minute of samples (one a second) after the warm-up.
        after = [(t, v) for t, v in self.rss if t >= self.rss_start_at]
        window = min(60000.0, (after[-1][0] - after[0][0]) / 3) if len(after) > 2 else 0
        early = [v for t, v in after if t <= after[0][0] + window] if window else []
        late = [v for t, v in after if t >= after[-1][0] - window] if window else []
        early_median = statistics.median(early) if early else None
        late_median = statistics.median(late) if late else None
        growth = (late_median - early_median) * 100.0 / early_median if early_median and late_median else None
        by_kind = {}
        for f in all_faults:
            entry = by_kind.setdefault(f["fault"], {"count": 0, "survived": 0, "recoveries": []})
            entry["count"] += 1
            entry["survived"] += 1 if f["survived"] else 0
            if f.get("recovery_s") is not None:
                entry["recoveries"].append(f["recovery_s"])
        summary = {
            "minutes": self.options.minutes, "preset": self.options.preset, "interval_s": self.options.interval,
            "first_live_s": self.first_live_s,
            "faults": len(all_faults), "survived": survived,
            "recovery_median_s": round(statistics.median(recoveries), 3) if recoveries else None,
            "recovery_max_s": max(recoveries) if recoveries else None,
            "recoveries_over_2s": sum(1 for r in recoveries if r > 2.0),
            "longest_gap_between_live_updates_s": self.gaps(),
            "live_updates": sum(1 for s in self.tco.states if s[1]),
            "crashes": self.crashes, "crash_notes": self.crash_notes,
            "game_exit_problems": self.game_exit_problems,
            "warnings": len(self.tco.warnings), "warning_samples": sorted(set(self.tco.warnings))[:10],
            "rss_start_kib": self.rss_start, "rss_end_kib": self.rss_end,
            "rss_max_kib": max((v for _, v in self.rss), default=None),
            "rss_early_median_kib": round(early_median) if early_median else None,
            "rss_late_median_kib": round(late_median) if late_median else None,
            "rss_window_s": round(window / 1000.0),
            "rss_growth_percent": round(growth, 2) if growth is not None else None,
            "by_kind": {k: {"count": v["count"], "survived": v["survived"],
                            "recovery_median_s": round(statistics.median(v["recoveries"]), 3) if v["recoveries"] else None,
                            "recovery_max_s": max(v["recoveries"]) if v["recoveries"] else None}
                        for k, v in by_kind.items()},
            "shown_texts": sorted({f.get("shown") or f.get("shown_while_gone") or f.get("shown_while_frozen")
                                   for f in all_faults} - {None}),
        }
        failures = []
        if self.crashes:
            failures.append(f"{self.crashes} crash(es)")
        if survived != len(all_faults):
            failures.append(f"{len(all_faults) - survived} fault(s) not survived")
        if recoveries and max(recoveries) > self.options.max_recovery:
            failures.append(f"a recovery took {max(recoveries)} s (limit {self.options.max_recovery} s)")
        if growth is not None and growth >= self.options.max_rss_growth:
            failures.append(f"resident memory grew by {growth:.1f} %")
        if self.game_exit_problems:
            failures.append("a game did not stop cleanly")
        summary["failures"] = failures
        return summary, all_faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--preset", default="huge")
    parser.add_argument("--bin", default="build/bin")
    parser.add_argument("--interval", type=float, default=5, help="seconds between two faults")
    parser.add_argument("--warmup", type=float, default=60, help="seconds before the first memory figure")
    parser.add_argument("--give-up", type=float, default=15, help="seconds after which a fault counts as not survived")
    parser.add_argument("--max-recovery", type=float, default=2.0)
    parser.add_argument("--max-rss-growth", type=float, default=5.0)
    parser.add_argument("--report", help="JSON file for the summary and every fault")
    options = parser.parse_args()

    soak = Soak(options)
    try:
        soak.run()
    except Exception:
        if soak.tco and soak.tco.process.poll() is None:
            soak.tco.process.kill()
        if soak.game:
            soak.game.stop(signal.SIGKILL)
        shutil.rmtree(soak.work, ignore_errors=True)
        raise
    summary, faults = soak.report()
    if options.report:
        with open(options.report, "w") as out:
            json.dump({"summary": summary, "faults": faults}, out, indent=1, ensure_ascii=False)
    print(json.dumps(summary, indent=1, ensure_ascii=False))
    if summary["failures"]:
        print("soak: FAILED: " + "; ".join(summary["failures"]), file=sys.stderr)
        return 1
    print("soak: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
