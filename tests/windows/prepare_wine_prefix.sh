#!/usr/bin/env bash
# Makes a fresh wine prefix at $WINEPREFIX for the tests that run under wine.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix to make}"
rm -rf "$WINEPREFIX"
WINEDEBUG=-all wineboot --init >/dev/null 2>&1
wineserver -w
