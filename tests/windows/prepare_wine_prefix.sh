#!/usr/bin/env bash
# Makes a fresh wine prefix at $WINEPREFIX for the tests that run under wine.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the prefix to make}"
export WINEDEBUG=-all
# A wine server left running on an earlier prefix of this name goes first.
if [ -d "$WINEPREFIX" ]; then
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
if ! log=$(wineboot --init 2>&1); then
  echo "$log" >&2
  exit 1
fi
wineserver -w
