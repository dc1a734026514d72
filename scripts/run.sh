#!/usr/bin/env bash
# Sets up and runs the TCO attached to the stand-in game (preset "demo").
# With a display the window opens; without one an unattended check runs instead and leaves
# a screenshot of the window in tarvo-check.png.
#   scripts/run.sh [game options...]      e.g. scripts/run.sh --preset large
set -euo pipefail
cd "$(dirname "$0")/.."
# Only what runs here: the TCO, the stand-in game and its SDK library (the tests are built by
# the test command).
TARVO_BUILD_TARGETS="TarvoTco TarvoRails.exe KorvelSDK" scripts/setup.sh build
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/tarvo-runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
bin=$PWD/build/bin

game_pid=
stop_game() { [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null || true; }
trap stop_game EXIT INT TERM
if [ -x "$bin/TarvoRails.exe" ]; then
    options=("$@")
    [ ${#options[@]} -gt 0 ] || options=(--preset demo)
    "$bin/TarvoRails.exe" "${options[@]}" &
    game_pid=$!
    echo "run: stand-in game started (pid $game_pid, ${options[*]})"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$bin/TarvoTco"
else
    shot=$PWD/tarvo-check.png
    echo "run: no display found, so the window cannot be shown; running the unattended check instead"
    echo "run: TarvoTco --verify-textures --verify-map --screenshot $shot (offscreen, about 8 s)"
    set +e
    QT_QPA_PLATFORM=offscreen "$bin/TarvoTco" --verify-textures --verify-map --screenshot "$shot"
    code=$?
    set -e
    if [ $code -eq 0 ]; then
        echo "run: unattended check passed; screenshot of the window: $shot"
    else
        echo "run: unattended check FAILED with exit code $code (screenshot, if any: $shot)"
    fi
    exit $code
fi
