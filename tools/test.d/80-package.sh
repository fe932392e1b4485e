#!/usr/bin/env bash
# The Debian package: made as it is shipped, by tools/package.sh in
# build-package/, then made again in a scratch folder elsewhere: the two
# must be the same byte for byte. lintian must find no error and no warning
# in it. Its dependencies are checked, then it is installed (with dpkg -i
# when CI runs as root and no tqxsplit package is installed; otherwise
# unpacked into a scratch root). The installed README and the documents
# beside it must be those of the checkout, and every relative link in them
# must resolve in the installation. The installed tqxsplit splits the
# example; its pieces must equal those of the test build's tqxsplit
# (build/). The package is removed again.
set -euo pipefail
cd "$(dirname "$0")/../.."
example=$PWD/examples/bracket.TQX
work=$(mktemp -d)
installed_by_dpkg=false
cleanup() {
  if $installed_by_dpkg; then dpkg --purge tqxsplit > /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "80-package: $*" >&2
  exit 1
}

deb=$(bash tools/package.sh build-package) || fail "tools/package.sh failed"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, sha256 $(sha256sum < "$deb" | cut -d' ' -f1)"
again=$(bash tools/package.sh "$work/again") || fail "tools/package.sh failed in $work/again"
cmp "$deb" "$again" || fail "the package made again in another folder differs from $deb"
echo "the package made again in another folder is the same"

lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian found errors or warnings"; }
echo "lintian: no error, no warning"

# Every dependency dpkg-shlibdeps found must be installed here, at the version asked.
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
case "$depends" in *libc6*) ;; *) fail "no dependency on libc6: were the shared libraries looked at?" ;; esac
IFS=',' read -ra entries <<< "$depends"
for entry in "${entries[@]}"; do
  read -r name relation version <<< "$(echo "$entry" | tr -d '()')"
  have=$(dpkg-query -W -f='${Version}' "$name" 2> /dev/null) || fail "$name is not installed"
  if [ -n "${relation:-}" ]; then
    dpkg --compare-versions "$have" "$relation" "$version" || fail "$name $have, the package needs $relation $version"
  fi
done

if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ] && ! dpkg-query -W tqxsplit > /dev/null 2>&1; then
  dpkg -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
  installed_by_dpkg=true
  prefix=/usr
else
  dpkg-deb -x "$deb" "$work/root"
  prefix=$work/root/usr
fi
for file in bin/tqxsplit bin/tqxcheck lib/tqxsplit/libtqxsection.so share/man/man1/tqxsplit.1.gz \
            share/man/man1/tqxcheck.1.gz share/bash-completion/completions/tqxsplit \
            share/doc/tqxsplit/LICENSE share/doc/tqxsplit/README.md \
            share/doc/tqxsplit/copyright share/doc/tqxsplit/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "the package has no $prefix/$file"
done

doc=$prefix/share/doc/tqxsplit
for file in README.md docs/*.md docs/*.json docs/*.png; do
  cmp -s "$file" "$doc/$file" || fail "the package's $doc/$file is not the checkout's $file"
done
python3 tools/check_doc_links.py "$doc" || fail "a link of the installed documents does not resolve"

version=$("$prefix/bin/tqxsplit" --version)
echo "$version"
module=$(readlink -f "$prefix/lib/tqxsplit/libtqxsection.so")
[ "$(echo "$version" | tail -n 1)" = "module $module" ] || fail "the installed tqxsplit did not load $module"

split() {  # split PROGRAM FOLDER: the example at 50 KB in FOLDER
  mkdir -p "$2"
  cp "$example" "$2/bracket.TQX"
  (cd "$2" && "$1" --yes --quiet --size 50 bracket.TQX)
}
split "$PWD/build/bin/tqxsplit" "$work/built"
split "$prefix/bin/tqxsplit" "$work/installed"
diff -r "$work/built" "$work/installed" > /dev/null || fail "the installed tqxsplit wrote other pieces"
(cd "$work/installed" && "$prefix/bin/tqxcheck" bracket.TQX) || fail "tqxcheck refused the pieces"
echo "the installed tqxsplit wrote the build tree's $(ls "$work/installed" | grep -c 'bracket[0-9]') pieces"
if $installed_by_dpkg; then
  dpkg --purge tqxsplit > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
  installed_by_dpkg=false
  [ ! -e /usr/bin/tqxsplit ] || fail "dpkg --purge left /usr/bin/tqxsplit"
fi
