#!/usr/bin/env bash
# Installs what the web view's browser test drives: Debian's chromium, nodejs and npm (as root) and playwright-core
# from the npm registry into <build>/web-node (kept there between runs). Never fails: without them
# the test says what is missing and is skipped.
#   scripts/web-browser.sh [build-dir]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v npm >/dev/null || missing+=(npm)
command -v node >/dev/null || missing+=(nodejs)
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
            || echo "web-browser: ${missing[*]} could not be installed: the browser test will be skipped" >&2
    else
        echo "web-browser: ${missing[*]} missing and installing needs root: the browser test will be skipped" >&2
    fi
fi
if [ ! -e "$build/web-node/node_modules/playwright-core/package.json" ]; then
    if command -v npm >/dev/null; then
        mkdir -p "$build/web-node"
        # Playwright's own browser downloads are never used: Debian's chromium is driven. Its
        # releases after 1.61 need Node.js 20; Debian 12's own is 18.
        package=playwright-core@1
        [ "$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)" -ge 20 ] || package=playwright-core@1.61
        PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$build/web-node" --cache "$build/web-node/npm-cache" \
            --no-audit --no-fund --no-save "$package" >/dev/null \
            || echo "web-browser: playwright-core could not be installed: the browser test will be skipped" >&2
    else
        echo "web-browser: npm is missing: the browser test will be skipped" >&2
    fi
fi
exit 0
