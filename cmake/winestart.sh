#!/bin/sh
# Runs a command for ctest (a test program under wine, "wine64 prog.exe
# ARGS") and tries it again when it failed before it wrote a byte to
# standard output: under load wine now and then fails to start a program
# before its main() runs, and then nothing of the program has run.  A
# program of the tests writes its first line as it starts, so a failure
# after that is the program's own and is passed on at once, as is any
# status of a run that wrote something.  Three tries at most; the status
# and the output are those of the last.
#
#   winestart.sh COMMAND ARGS...
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
try=1
while :; do
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$try" -ge 3 ]; then break; fi
  echo "winestart: $1 ended with status $status before the program wrote anything; trying again" >&2
  try=$((try + 1))
  sleep 0.2 2>/dev/null || sleep 1
done
cat "$out"
cat "$err" >&2
exit "$status"
