#!/usr/bin/env bash
# Installs what building tqxsplit and its module needs (Debian packages),
# and the packages of each list file given (tools/test.d/*.packages: one
# package a line, # comments). Safe to run again: only missing packages are
# installed. apt's output goes to out/setup.log, named if something fails.
#
# Usage: tools/setup.sh [LIST.packages ...]
set -euo pipefail
cd "$(dirname "$0")/.."

# The program and its module: compiler and build tools, the command line and
# JSON libraries (header only), libedit for the terminal's line editing,
# scdoc for the man pages.
packages=(build-essential cmake ninja-build pkg-config libcli11-dev nlohmann-json3-dev libedit-dev scdoc)
for list in "$@"; do
  while read -r package; do
    case "$package" in ''|'#'*) ;; *) packages+=("$package") ;; esac
  done < "$list"
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

mkdir -p out
log=$PWD/out/setup.log
echo "setup: installing ${missing[*]} (apt's output: $log)" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
fail() {
  echo "setup: $1 failed; see $log" >&2
  exit 1
}
: > "$log"
# Packages of another architecture (name:arch) need it added first.
for package in "${missing[@]}"; do
  case "$package" in
    *:i386)
      dpkg --print-foreign-architectures | grep -qx i386 ||
        "${sudo[@]}" dpkg --add-architecture i386 >> "$log" 2>&1 ||
        fail "dpkg --add-architecture i386" ;;
  esac
done
"${sudo[@]}" apt-get update -q >> "$log" 2>&1 || fail "apt-get update"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}" >> "$log" 2>&1 ||
  fail "apt-get install"
