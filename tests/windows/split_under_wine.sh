#!/usr/bin/env bash
# Runs the Windows build under wine beside the Linux build of the module.
#   split_under_wine.sh split LINUX_BIN WINDOWS_BIN INPUT SIZE_KB
#     splits INPUT twice with each (the second run overwrites every piece)
#     and checks that both leave the same pieces, byte for byte, print the
#     same messages, and leave nothing else behind.
#   split_under_wine.sh missing LINUX_BIN WINDOWS_BIN
#     checks the message and exit status for an input that doesn't exist.
# WINEPREFIX names a prepared wine prefix.
set -euo pipefail
mode=$1 linux_bin=$2 windows_bin=$3
: "${WINEPREFIX:?WINEPREFIX must name a wine prefix}"
export WINEDEBUG=-all

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The same folder as the Windows program sees it (wine's drive Z: is /).
windows_path() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

run_linux() { "$linux_bin/tqx_module_host" "$linux_bin/libtqxsection.so" "$work/linux/$1" "${@:2}"; }
run_windows() { wine "$windows_bin/Brindolux.exe" "$(windows_path "$work/windows/$1")" "${@:2}" | tr -d '\r'; }

# The two transcripts, each with its own folder written as DIR/.
same_transcripts() {
  local linux windows
  linux=$(<"$1")
  windows=$(<"$2")
  linux=${linux//"$work/linux/"/DIR/}
  windows=${windows//"$(windows_path "$work/windows/")"/DIR/}
  [ "$linux" == "$windows" ] || { diff <(echo "$linux") <(echo "$windows") >&2 || true; return 1; }
}

case "$mode" in
  split)
    input=$4 size=$5
    # Inputs from the shared corpus are there only when it is beside the checkout.
    [ -f "$input" ] || { echo "skipped: no shared corpus file $input"; exit 77; }
    cp "$input" "$work/linux/part.TQX"
    cp "$input" "$work/windows/part.TQX"
    for run in 1 2; do
      run_linux part.TQX "$size" > "$work/linux-$run.out" || fail "the Linux run $run failed"
      run_windows part.TQX "$size" > "$work/windows-$run.out" || fail "the Windows run $run failed"
      same_transcripts "$work/linux-$run.out" "$work/windows-$run.out" ||
        fail "run $run: the messages differ"
      (cd "$work/linux" && ls -A) > "$work/linux.files"
      (cd "$work/windows" && ls -A) > "$work/windows.files"
      cmp -s "$work/linux.files" "$work/windows.files" ||
        fail "run $run: different files: $(tr '\n' ' ' < "$work/windows.files")"
      pieces=$(grep -c '^part[0-9][0-9]*\.TQX$' "$work/windows.files" || true)
      [ "$(wc -l < "$work/windows.files")" -eq $((pieces + 1)) ] ||
        fail "run $run: more than the input and its pieces: $(tr '\n' ' ' < "$work/windows.files")"
      [ "$pieces" -ge 2 ] || fail "run $run: only $pieces piece(s); the input was not split"
      for piece in $(seq 1 "$pieces"); do
        cmp "$work/linux/part$piece.TQX" "$work/windows/part$piece.TQX" ||
          fail "run $run: part$piece.TQX differs"
      done
      [ "$(tail -n 1 "$work/windows-$run.out")" == "Sectioning completed ...  $pieces files written" ] ||
        fail "run $run: no completion message for $pieces pieces"
    done
    [ "$(grep -c 'exists. OK to overwrite? yes$' "$work/windows-2.out")" -eq "$pieces" ] ||
      fail "the second run did not overwrite every piece"
    echo "$pieces pieces, the same from both builds"
    ;;
  missing)
    status=0
    run_windows missing.TQX > "$work/windows.out" || status=$?
    [ "$status" -eq 1 ] || fail "exit status $status for a missing input, expected 1"
    expected="Error - cannot open input file $(windows_path "$work/windows/missing.TQX")"
    [ "$(cat "$work/windows.out")" == "$expected" ] ||
      fail "message: '$(cat "$work/windows.out")', expected '$expected'"
    [ -z "$(ls -A "$work/windows")" ] || fail "files were left: $(ls -A "$work/windows")"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
