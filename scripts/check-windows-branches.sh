#!/usr/bin/env bash
# Compiles the sources' Windows branches (Q_OS_WIN) with mingw-w64 against Qt's own headers,
# syntax only. Nothing here is built for Windows, so this keeps those branches compiling.
#   scripts/check-windows-branches.sh [sources...]   (default: every tracked source with such a branch)
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=${TARVO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
# The include paths and definitions of each source are those of the Linux build (its
# compile_commands.json), so that a new folder or Qt module needs no change here.
compile_commands=${TARVO_COMPILE_COMMANDS:-build/compile_commands.json}
qt_headers=${TARVO_QT_HEADERS:-$(qmake6 -query QT_INSTALL_HEADERS)}
# Qt's Linux headers declare some friends without their Windows import attribute: -Wno-attributes.
flags=(-fsyntax-only -std=c++20 -Wall -Wextra -Werror -Wno-attributes)

if [ ! -f "$compile_commands" ]; then
    echo "windows branches: $compile_commands is missing (configure the build first)" >&2
    exit 1
fi
# Prints, one per line, the -I, -isystem and -D arguments the build gives to a source.
build_flags() {
    python3 - "$compile_commands" "$1" <<'PYTHON'
import json, os, shlex, sys
commands, source = sys.argv[1], os.path.realpath(sys.argv[2])
for entry in json.load(open(commands)):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if path != source:
        continue
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    wanted = iter(arguments)
    for argument in wanted:
        if argument in ("-I", "-isystem", "-D"):
            print(argument); print(next(wanted, ""))
        elif argument.startswith(("-I", "-isystem", "-D")):
            print(argument)
    sys.exit(0)
sys.exit(3)
PYTHON
}

if ! command -v "$compiler" >/dev/null; then
    echo "windows branches: $compiler is missing (scripts/setup.sh installs it)" >&2
    exit 1
fi
# Worth nothing unless Qt's headers, as included here, take the Windows branches.
printf '#include <QtGlobal>\n#ifndef Q_OS_WIN\n#error Q_OS_WIN is not defined\n#endif\n' \
    | "$compiler" "${flags[@]}" -I"$qt_headers" -I"$qt_headers/QtCore" -x c++ -

if [ $# -gt 0 ]; then
    sources=("$@")
else
    mapfile -t sources < <(git ls-files -- '*.cpp' | xargs grep -l 'Q_OS_WIN')
fi
failed=0
for source in "${sources[@]}"; do
    mapfile -t source_flags < <(build_flags "$source")
    if [ ${#source_flags[@]} -eq 0 ]; then
        echo "windows branches: $source is not in $compile_commands" >&2
        failed=1
        continue
    fi
    if ! "$compiler" "${flags[@]}" "${source_flags[@]}" "$source"; then
        echo "windows branches: $source does not compile" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "windows branches: ${#sources[@]} sources compile"
exit "$failed"
