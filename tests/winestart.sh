#!/usr/bin/env bash
# cmake/winestart.sh, which runs the Windows tests under wine: a start that
# failed before the program wrote anything is tried again, anything else is
# passed on as it came, once.
#
#   winestart.sh WRAPPER
set -uo pipefail
wrapper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# A program that fails silently on its first `silent` starts, then runs as
# `then` says: "ok" writes a line and ends with 0, "fails" writes a line and
# ends with 1, "quiet" writes nothing and ends with 0.
cat >"$work/fake" <<'FAKE'
#!/bin/sh
count=$1 silent=$2 then=$3
n=$(($(cat "$count" 2>/dev/null || echo 0) + 1))
echo $n >"$count"
[ $n -gt "$silent" ] || exit 5
case $then in
  ok) echo "Running main()"; exit 0 ;;
  fails) echo "[  FAILED  ] a test"; echo "why" >&2; exit 1 ;;
  quiet) exit 0 ;;
esac
FAKE
chmod +x "$work/fake"

# what silent then status starts stdout-line
cases=(
  "a start that works:0:ok:0:1:Running main()"
  "a test that fails:0:fails:1:1:[  FAILED  ] a test"
  "one failed start:1:ok:0:2:Running main()"
  "two failed starts:2:fails:1:3:[  FAILED  ] a test"
  "every start fails:9:ok:5:3:"
  "a quiet success:0:quiet:0:1:"
)
for c in "${cases[@]}"; do
  IFS=: read -r what silent then want starts line <<<"$c"
  count=$work/count.$RANDOM
  out=$("$wrapper" "$work/fake" "$count" "$silent" "$then" 2>"$work/err")
  status=$?
  [ "$status" = "$want" ] || fail "$what: status $status, not $want"
  [ "$(cat "$count")" = "$starts" ] || fail "$what: started $(cat "$count") times, not $starts"
  [ "$out" = "$line" ] || fail "$what: wrote '$out', not '$line'"
  if [ "$then" = fails ] && [ "$silent" -lt 3 ]; then
    grep -qx why "$work/err" || fail "$what: its standard error was not passed on"
  fi
done
[ $failures = 0 ] || exit 1
echo "winestart tries again only a start that failed before the program wrote anything"
