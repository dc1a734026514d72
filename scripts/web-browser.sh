#!/usr/bin/env bash
# Installs what the web view's browser test drives: Debian's chromium and nodejs (as root; nothing
# to do when both are there). The test drives Chromium over its DevTools pipe with Node.js alone
# (tests/web/cdp_driver.mjs), no package registry. Never fails: without them the test says which
# is missing and is skipped.
#   scripts/web-browser.sh
set -uo pipefail
missing=()
command -v chromium >/dev/null || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "web-browser: ${missing[*]} missing and installing needs root: the browser test will be skipped" >&2
    exit 0
fi
install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }
# A fresh root may not have read the package lists yet.
install 2>/dev/null || { apt-get update -qq >/dev/null && install; } \
    || echo "web-browser: ${missing[*]} could not be installed: the browser test will be skipped" >&2
exit 0
