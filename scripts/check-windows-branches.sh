#!/usr/bin/env bash
# Compiles the sources' Windows branches (Q_OS_WIN) with mingw-w64 against Qt's own headers,
# syntax only. Nothing here is built for Windows, so this keeps those branches compiling.
#   scripts/check-windows-branches.sh [sources...]   (default: every tracked source with such a branch)
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=${TARVO_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
qt_headers=${TARVO_QT_HEADERS:-$(qmake6 -query QT_INSTALL_HEADERS)}
# Qt's Linux headers declare some friends without their Windows import attribute: -Wno-attributes.
flags=(-fsyntax-only -std=c++20 -Wall -Wextra -Werror -Wno-attributes -I. -I"$qt_headers")
for folder in app images qml map reader sdk backend updater; do flags+=(-I"$folder"); done
for module in QtCore QtGui QtNetwork QtQml QtQmlIntegration QtQuick QtQuickControls2; do flags+=(-I"$qt_headers/$module"); done

if ! command -v "$compiler" >/dev/null; then
    echo "windows branches: $compiler is missing (scripts/setup.sh installs it)" >&2
    exit 1
fi
# Worth nothing unless Qt's headers, as included here, take the Windows branches.
printf '#include <QtGlobal>\n#ifndef Q_OS_WIN\n#error Q_OS_WIN is not defined\n#endif\n' \
    | "$compiler" "${flags[@]}" -x c++ -

if [ $# -gt 0 ]; then
    sources=("$@")
else
    mapfile -t sources < <(git ls-files -- '*.cpp' | xargs grep -l 'Q_OS_WIN')
fi
failed=0
for source in "${sources[@]}"; do
    if ! "$compiler" "${flags[@]}" "$source"; then
        echo "windows branches: $source does not compile" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "windows branches: ${#sources[@]} sources compile"
exit "$failed"
