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
# The manual pages name the examples where this installation put them, and
# only there.
pagenames() {  # ROOT PREFIX
  local page named path
  for page in qpst qpstcfg qpstin qpstdump; do
    [ -f "$1$2/share/man/man1/$page.1.gz" ] || continue
    named=$(gzip -dc "$1$2/share/man/man1/$page.1.gz" | grep -oE '/[^ ]*/share/doc/[^ ]*' | sed 's/[ .,]*$//' | sort -u)
    for path in $named; do
      [[ $path == "$2/share/doc/quillpost/"* ]] || fail "$page(1) installed under $2 names $path, outside its prefix"
      [ -f "$1$path" ] || fail "$page(1) installed under $2 names $path, which is not installed"
    done
  done
  gzip -dc "$1$2/share/man/man1/qpst.1.gz" | grep -q "$2/share/doc/quillpost/qpst.areas" ||
    fail "qpst(1) installed under $2 does not name $2/share/doc/quillpost/qpst.areas"
}
pagenames "$root" "${prefix#"$root"}"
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

# Installed with another prefix, the service and its defaults name the
# programs where they are now, and only there; the service runs the whole
# cycle in its order, and what it runs works (without a tosser here: the
# defaults' QPST_CRASHMAIL left empty).
other=$root/other
if ! DESTDIR=$other cmake --install "$build" --prefix /opt/quillpost >"$root.out" 2>&1; then
  fail "cmake --install $build --prefix /opt/quillpost failed:"
  cat "$root.out"
fi
rm -f "$root.out"
pagenames "$other" /opt/quillpost
unit=$other/opt/quillpost/lib/systemd/system/quillpost.service defaults=$other/etc/default/quillpost
for f in "$unit" "$defaults"; do
  [ -f "$f" ] || { fail "${f#"$other"} is not installed"; continue; }
  for p in qpstin qpst; do
    grep -qE "/opt/quillpost/bin/$p([ ,]|$)" "$f" || fail "${f#"$other"} does not name /opt/quillpost/bin/$p"
  done
  named=$(grep -oE "/[^ \"';]*/(qpst|qpstin|qpstcfg|qpstdump)([ ,]|$)" "$f" | tr -d ' ,' | sort -u)
  for path in $named; do
    [[ $path == /opt/quillpost/bin/* ]] || fail "${f#"$other"} names $path, outside the prefix /opt/quillpost"
    [ -x "$other$path" ] || fail "${f#"$other"} names $path, which is not installed"
  done
done
command=$(sed -n 's/^ExecStart=\/bin\/sh -c //p' "$unit")
command=${command#\'} command=${command%\'} command=${command//\$\$/\$}
order=$(grep -oE 'crashmail SETTINGS "\$QPST_CRASHMAIL" (TOSS|SCAN)|/qpstin |/qpst ' <<<"$command" | tr '\n' '|')
[ "$order" = 'crashmail SETTINGS "$QPST_CRASHMAIL" TOSS|/qpstin |/qpst |crashmail SETTINGS "$QPST_CRASHMAIL" SCAN|' ] ||
  fail "the service does not run TOSS, qpstin, qpst and SCAN in that order: $order"
if [ -d "$board" ]; then
  logs=$root/logs
  mkdir -p "$logs"
  "$mksample" "$root/unitboard" >/dev/null &&
    printf '%s\n' netmail/ mail/ | (cd "$root/unitboard" && "$other/opt/quillpost/bin/qpstcfg" >/dev/null)
  command=${command//\/var\/log\/ftn/$logs} command=${command//\/opt\/quillpost/$other/opt/quillpost}
  out=$(env -i PATH=/usr/bin:/bin QPST_BOARD="$root/unitboard" QPST_ADDRESS=3:4600/17 QPST_CRASHMAIL= \
        /bin/sh -c "$command" 2>&1) || fail "the service's command failed: $out"
  count=$(ls "$root/unitboard/netmail" | grep -c '\.msg$')
  [ "$count" = 2 ] || fail "the service's command wrote $count netmail files, not 2"
  grep -q . "$logs/qpstin.log" && grep -q . "$logs/qpst.log" || fail "the service's command kept no logs in $logs"
fi
[ $failures = 0 ] || exit 1
echo "cmake --install puts every file in place, naming the programs under its prefix, and the installed programs work"
