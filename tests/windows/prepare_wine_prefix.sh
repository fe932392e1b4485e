#!/usr/bin/env bash
# Makes a fresh wine prefix at $WINEPREFIX for the tests that run under wine.
# With --keep-server, its wine server and services stay running until
# `wineserver -k`: every program run under wine then starts in a tenth of a
# second, where the first run of a server starts them (seconds), and they
# would hold its output open until they end.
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
if [ "${1:-}" = --keep-server ]; then
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >/dev/null 2>&1
fi
