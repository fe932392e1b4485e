#!/usr/bin/env bash
# The Windows packages: the zip and the installer made by
# tools/package-windows.sh in build-win64-package/, then made again in a
# scratch folder elsewhere: both must be the same byte for byte. The zip
# must hold exactly the files listed here, each with the time
# SOURCE_DATE_EPOCH, and every link of its HTML documents must resolve in
# it. The installer is run silently under wine in a fresh prefix: the
# installed files must be the zip's, the installed tqxsplit.exe must write
# the pieces the Linux build (build/, or TQX_LINUX_BIN_DIR) writes of the
# example, and tqxcheck.exe must accept them. With /ADDTOPATH it adds its
# folder to the user's PATH (of the registry type it had, found there by a
# new process), up to the longest PATH it can write whole; a longer PATH is
# left as it was, with the message on the standard output. The silent
# uninstaller must leave no installed file, no folder, no registry key and
# the PATH as it was before the install.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=$SECONDS
linux_bin=${TQX_LINUX_BIN_DIR:-$PWD/build/bin}
example=$PWD/examples/bracket.TQX
work=$(mktemp -d)
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all
cleanup() {
  [ ! -d "$WINEPREFIX" ] || wineserver -k 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "36-windows-package: $*" >&2
  exit 1
}

mapfile -t made < <(bash tools/package-windows.sh build-win64-package) || fail "tools/package-windows.sh failed"
zip=${made[0]}
setup=${made[1]}
mapfile -t again < <(bash tools/package-windows.sh "$work/again") ||
  fail "tools/package-windows.sh failed in $work/again"
for i in 0 1; do
  echo "package: $(basename "${made[i]}"), $(stat -c %s "${made[i]}") bytes, sha256 $(sha256sum < "${made[i]}" | cut -d' ' -f1)"
  cmp "${made[i]}" "${again[i]}" || fail "$(basename "${made[i]}") made again in another folder differs"
done
echo "the zip and the installer made again in another folder are the same"

# The zip: these files and their folders, in name order, each with the
# time of the last commit (as the package script takes it).
top=$(basename "$zip" .zip)
expected=(LICENSE.txt README.html THIRD-PARTY.txt docs/ docs/bracket-preview.png docs/development.html
  docs/manual.html docs/performance.html docs/report.schema.json examples/ examples/bracket.TQX
  tqxcheck.exe tqxsection.dll tqxsplit.exe)
diff <(printf "$top/%s\n" "${expected[@]}") <(unzip -Z1 "$zip") || fail "the zip does not hold the files expected (above)"
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
stamp=$(TZ=UTC0 date -d "@$epoch" +%Y%m%d.%H%M%S)
times=$(TZ=UTC0 unzip -Z -T "$zip" | awk '$1 ~ /^[-d]/ {print $7}' | sort -u)
[ "$times" = "$stamp" ] || fail "the zip's files have the times $times, not $stamp (SOURCE_DATE_EPOCH)"
unzip -q -d "$work/zip" "$zip"
files=$work/zip/$top
cmp "$files/examples/bracket.TQX" "$example" || fail "the zip's example is not examples/bracket.TQX"
cmp "$files/LICENSE.txt" LICENSE || fail "the zip's LICENSE.txt is not LICENSE"
python3 packaging/windows/check_html_links.py "$files" || fail "a link of the zip's HTML documents does not resolve"
echo "the zip holds the ${#expected[@]} entries expected, with the time $stamp, and its links resolve"

# Under wine: a fresh prefix, the installer and uninstaller run silently.
# wine returns when the installer ends; the uninstaller runs a copy of
# itself and returns at once, so wineserver -w waits until every program
# of the prefix has ended.
wine wineboot --init > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot failed"; }
wineserver -w
install_dir="$WINEPREFIX/drive_c/Program Files/tqxsplit"
windows_dir='C:\Program Files\tqxsplit'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\tqxsplit'
install() {  # install [OPTION...]: the installer's standard output in $work/install.txt
  wine "$setup" /S "$@" > "$work/install.out" || fail "the installer failed ($*)"
  tr -d '\r' < "$work/install.out" > "$work/install.txt"
}
uninstall() {  # the uninstaller's standard output in $work/uninstall.txt
  wine "$install_dir/uninstall.exe" /S > "$work/uninstall.out" || fail "the uninstaller failed"
  wineserver -w
  tr -d '\r' < "$work/uninstall.out" > "$work/uninstall.txt"
  [ ! -e "$install_dir" ] || fail "the uninstaller left $(find "$install_dir" | head -n 5)"
  wine reg query "$uninstall_key" /reg:64 > /dev/null 2>&1 && fail "the uninstaller left its registry key"
  return 0
}
set_path() {  # set_path TYPE VALUE: the user's PATH; set_path none: no PATH
  if [ "$1" = none ]; then
    wine reg delete 'HKCU\Environment' /v Path /f > /dev/null 2>&1 || true
  else
    wine reg add 'HKCU\Environment' /v Path /t "$1" /d "$2" /f > /dev/null || fail "reg add failed"
  fi
}
user_path() {  # the user's PATH as "TYPE VALUE", or "none"
  wine reg query 'HKCU\Environment' /v Path 2> /dev/null | tr -d '\r' |
    sed -n 's/^ *Path *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p' | grep . || echo none
}
expect_path() {  # expect_path WHAT "TYPE VALUE"
  local found
  found=$(user_path)
  [ "$found" = "$2" ] || fail "$1: the user's PATH is \"$found\", not \"$2\""
}

# Installed without PATH: the zip's files, which split as on Linux.
set_path none
install
[ ! -s "$work/install.txt" ] || fail "the silent install said: $(cat "$work/install.txt")"
for file in "${expected[@]}"; do
  case "$file" in */) [ -d "$install_dir/$file" ] ;; *) cmp "$files/$file" "$install_dir/$file" ;; esac ||
    fail "the installed $file is not the zip's"
done
[ "$(cd "$install_dir" && find . -type f | wc -l)" -eq $((${#expected[@]} - 2 + 1)) ] ||
  fail "the installation holds other files than the zip's and uninstall.exe: $(cd "$install_dir" && find . -type f)"
wine reg query "$uninstall_key" /reg:64 > "$work/key.txt" 2>&1 || fail "the installer wrote no uninstall key"
grep -q "UninstallString *REG_SZ *\"C:\\\\Program Files\\\\tqxsplit\\\\uninstall.exe\"" "$work/key.txt" ||
  fail "the uninstall key names no uninstaller: $(cat "$work/key.txt")"
expect_path "installed without /ADDTOPATH" none
split() {  # split FOLDER PROGRAM...: the example at 50 KB in FOLDER
  mkdir -p "$1"
  cp "$example" "$1/bracket.TQX"
  (cd "$1" && "${@:2}" --yes --quiet --size 50 bracket.TQX)
}
split "$work/linux" "$linux_bin/tqxsplit"
split "$work/installed" wine "$install_dir/tqxsplit.exe" || fail "the installed tqxsplit.exe failed"
diff -r "$work/linux" "$work/installed" > /dev/null || fail "the installed tqxsplit.exe wrote other pieces than Linux's"
(cd "$work/installed" && wine "$install_dir/tqxcheck.exe" bracket.TQX > /dev/null) || fail "the installed tqxcheck.exe refused the pieces"
echo "installed: the zip's files; tqxsplit.exe wrote Linux's $(ls "$work/installed" | grep -c 'bracket[0-9]') pieces, tqxcheck.exe accepts them"
uninstall
expect_path "uninstalled" none
echo "uninstalled: no file, no folder, no key left"

# A file the user put in the folder stays, and the folder with it.
install
echo notes > "$install_dir/notes.txt"
wine "$install_dir/uninstall.exe" /S > "$work/uninstall.out" || fail "the uninstaller failed"
wineserver -w
[ "$(cd "$install_dir" && find . | LC_ALL=C sort | tr '\n' ' ')" = ". ./notes.txt " ] ||
  fail "the uninstaller left other than notes.txt: $(cd "$install_dir" && find .)"
tr -d '\r' < "$work/uninstall.out" | grep -qxF "$windows_dir was left: it holds files that were not installed." ||
  fail "the uninstaller said \"$(cat "$work/uninstall.out")\" of the file left"
wine reg query "$uninstall_key" /reg:64 > /dev/null 2>&1 && fail "the uninstaller left its registry key"
rm -r "$install_dir"
echo "a file put in the folder is left there, with the folder, and said"

# With /ADDTOPATH: the folder added to the PATH, of the type it had, and
# found there by the next program; taken out again, the other entries as
# they were. (wine's search of the PATH stops at an empty entry, where
# Windows goes on: the PATH with empty entries is not searched.)
for type in REG_EXPAND_SZ REG_SZ; do
  before='C:\Tools;%USERPROFILE%\bin'
  set_path "$type" "$before"
  install /ADDTOPATH
  expect_path "installed with /ADDTOPATH" "$type $before;$windows_dir"
  (cd "$work" && wine cmd /c 'tqxsplit --version') > "$work/version.txt" || fail "tqxsplit is not found on the PATH"
  grep -q "^module C:\\\\Program Files\\\\tqxsplit\\\\tqxsection.dll" "$work/version.txt" ||
    fail "tqxsplit on the PATH loaded no installed module: $(cat "$work/version.txt")"
  uninstall
  expect_path "uninstalled" "$type $before"
done
before='C:\Tools;;C:\Program Files\Other;'
set_path REG_EXPAND_SZ "$before"
install /ADDTOPATH
expect_path "installed with /ADDTOPATH on a PATH with empty entries" "REG_EXPAND_SZ $before;$windows_dir"
uninstall
expect_path "uninstalled" "REG_EXPAND_SZ $before"
set_path none
install /ADDTOPATH
expect_path "installed with /ADDTOPATH on no PATH" "REG_EXPAND_SZ $windows_dir"
uninstall
expect_path "uninstalled" none
# A PATH that names the folder already (with a closing backslash) is left
# as it was, and so is it by the uninstaller.
before="C:\\Tools;$windows_dir\\"
set_path REG_SZ "$before"
install /ADDTOPATH
expect_path "installed with /ADDTOPATH on a PATH that has the folder" "REG_SZ $before"
uninstall
expect_path "uninstalled" "REG_SZ $before"
echo "/ADDTOPATH: the folder added to the PATH (REG_EXPAND_SZ, REG_SZ, empty entries, none) and found there; taken out by the uninstaller; not added twice"

# Another folder (/D=, last and unquoted, so without spaces), with a
# name in Greek: installed there, on the PATH, and all taken away again.
set_path none
wine "$setup" /S /ADDTOPATH '/D=C:\Werkzeuge\Εργαλεία' > /dev/null || fail "the installer failed (/D=)"
other_dir="$WINEPREFIX/drive_c/Werkzeuge/Εργαλεία"
cmp "$files/tqxsplit.exe" "$other_dir/tqxsplit.exe" || fail "/D=: no tqxsplit.exe installed in $other_dir"
(cd "$work" && wine cmd /c 'tqxsplit --version') > "$work/version.txt" || fail "/D=: tqxsplit is not found on the PATH"
tr -d '\r' < "$work/version.txt" | grep -qxF 'module C:\Werkzeuge\Εργαλεία\tqxsection.dll' ||
  fail "/D=: tqxsplit on the PATH loaded no module of C:\Werkzeuge\Εργαλεία: $(cat "$work/version.txt")"
wine "$other_dir/uninstall.exe" /S > /dev/null || fail "/D=: the uninstaller failed"
wineserver -w
[ ! -e "$other_dir" ] || fail "/D=: the uninstaller left $other_dir"
expect_path "/D=: uninstalled" none
echo "/D= of a folder named in Greek: installed there and on the PATH, then taken away"

# The longest PATH the installer writes is 1022 characters (NSIS's strings
# hold 1023, and one that long may have been cut); one character more, or a
# PATH too long to read whole, is left as it was, with the message.
entries() {  # entries LENGTH: a PATH of LENGTH characters
  python3 -c "import sys; n = int(sys.argv[1]); s = ';'.join('C:\\\\Tools\\\\t%03d' % i for i in range(200)); print(s[:n])" "$1"
}
longest=$((1022 - 1 - ${#windows_dir}))
set_path REG_EXPAND_SZ "$(entries "$longest")"
install /ADDTOPATH
expect_path "installed on a PATH of $longest characters" "REG_EXPAND_SZ $(entries "$longest");$windows_dir"
uninstall
expect_path "uninstalled" "REG_EXPAND_SZ $(entries "$longest")"
for length in $((longest + 1)) 1500; do
  set_path REG_EXPAND_SZ "$(entries "$length")"
  install /ADDTOPATH
  grep -q "^Your PATH is too long for this installer" "$work/install.txt" ||
    fail "a PATH of $length characters: the installer said \"$(cat "$work/install.txt")\""
  expect_path "installed on a PATH of $length characters" "REG_EXPAND_SZ $(entries "$length")"
  uninstall
  expect_path "uninstalled" "REG_EXPAND_SZ $(entries "$length")"
done
echo "a PATH of $((longest + 1)) or 1500 characters is left as it was, with the message"

# A PATH that grew too long after the install: the uninstaller leaves it
# as it was and says so.
set_path REG_EXPAND_SZ 'C:\Tools'
install /ADDTOPATH
grown="C:\\Tools;$windows_dir;$(entries 1500)"
set_path REG_EXPAND_SZ "$grown"
uninstall
grep -q "^Your PATH is too long for this uninstaller" "$work/uninstall.txt" ||
  fail "a grown PATH: the uninstaller said \"$(cat "$work/uninstall.txt")\""
expect_path "uninstalled from a PATH of ${#grown} characters" "REG_EXPAND_SZ $grown"
echo "the uninstaller leaves a PATH it cannot read whole as it was, with the message"
echo "36-windows-package: $((SECONDS - started)) s"
