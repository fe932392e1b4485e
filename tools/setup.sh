#!/usr/bin/env bash
# Installs what building and testing tqxsplit needs (Debian packages).
# Safe to run again: only missing packages are installed.
set -euo pipefail

packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev python3)
# Extra packages that later stages of the test run add for themselves.
for list in "$(dirname "$0")"/test.d/*.packages; do
  [ -e "$list" ] || continue
  while read -r package; do
    case "$package" in ''|'#'*) ;; *) packages+=("$package") ;; esac
  done < "$list"
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Packages of another architecture (name:arch) need it added first.
  for package in "${missing[@]}"; do
    case "$package" in
      *:i386) dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386 ;;
    esac
  done
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
