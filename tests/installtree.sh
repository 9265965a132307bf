#!/usr/bin/env bash
# What `cmake --install BUILD` puts in place without dpkg, as the README
# says: the four programs, their manual pages and the documentation under
# the prefix, the systemd units where systemd looks under it, and the files
# for /etc in /etc; and the installed programs work on a sample board.
# Installed into a fresh root through DESTDIR, so that nothing outside it
# changes.
#
#   installtree.sh BUILDDIR MKSAMPLE
set -uo pipefail

build=$1 mksample=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

if ! DESTDIR=$root cmake --install "$build" >"$root.out" 2>&1; then
  fail "cmake --install $build failed:"
  cat "$root.out"
fi
rm -f "$root.out"
prefix=$root$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
for f in bin/qpst bin/qpstcfg bin/qpstin bin/qpstdump \
         share/man/man1/qpst.1.gz share/man/man1/qpstcfg.1.gz share/man/man1/qpstin.1.gz share/man/man1/qpstdump.1.gz \
         share/doc/quillpost/crashmail.prefs.example share/doc/quillpost/qpst.areas \
         share/doc/quillpost/changelog.gz share/doc/quillpost/copyright \
         lib/systemd/system/quillpost.service lib/systemd/system/quillpost.timer; do
  [ -f "$prefix/$f" ] || fail "${prefix#"$root"}/$f is not installed"
done
for f in /etc/default/quillpost /etc/logrotate.d/quillpost; do
  [ -f "$root$f" ] || fail "$f is not installed"
done
for p in qpst qpstcfg qpstin qpstdump; do
  [ -x "$prefix/bin/$p" ] && "$prefix/bin/$p" --version | grep -q "^$p (Quillpost) " ||
    fail "the installed $p does not say its version"
done

board=$root/board
if "$mksample" "$board" >/dev/null &&
   printf '%s\n' netmail/ mail/ | (cd "$board" && "$prefix/bin/qpstcfg" >/dev/null); then
  out=$(cd "$board" && "$prefix/bin/qpst" 3:4600/17 2>&1) ||
    fail "the installed qpst fails on the sample board: $out"
  grep -q '^Exported 2 netmail messages' <<<"$out" || fail "the installed qpst exported nothing: $out"
  out=$(cd "$board" && "$prefix/bin/qpstin" 3:4600/17 2>&1) ||
    fail "the installed qpstin fails on the sample board: $out"
else
  fail "the installed qpstcfg could not set up a sample board in $board"
fi
[ $failures = 0 ] || exit 1
echo "cmake --install puts every file in place, and the installed programs work"
