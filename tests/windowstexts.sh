#!/usr/bin/env bash
# The manual pages as the Windows package renders them as text (through
# groff where it is there, and by the plain reading without it): the words
# of that system, the Task Scheduler and not cron; and the pages as man
# shows them here keep cron; the examples where the Windows package has
# them.
#
#   windowstexts.sh SOURCEDIR
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
groff=$(command -v groff || true)
for page in qpst qpstin; do
  for how in groff plain; do
    [ "$how" = plain ] || [ -n "$groff" ] || continue
    with=$([ "$how" = groff ] && echo "$groff" || echo "")
    out=$work/$page.$how.txt
    if ! cmake -DPAGE="$source/docs/$page.1" -DOUT="$out" "-DGROFF=$with" -P "$source/cmake/mantext.cmake" >"$work/log" 2>&1; then
      fail "$page.1 ($how): not rendered:"; cat "$work/log"; continue
    fi
    ! grep -qi 'cron' "$out" || fail "$page.1 ($how) names cron for Windows: $(grep -i cron "$out" | head -2)"
    tr -s ' \r\n' '  ' <"$out" | grep -q 'Task Scheduler' || fail "$page.1 ($how) does not name the Task Scheduler for Windows"
    ! grep -qE '^\.|\\[{}]' "$out" || fail "$page.1 ($how) shows macros: $(grep -E '^\.|\\[{}]' "$out" | head -2)"
  done
  if [ -n "$groff" ]; then
    shown=$("$groff" -man -Tascii -P-cbou "$source/docs/$page.1" 2>&1)
    grep -q 'cron' <<<"$shown" || fail "$page.1 as man shows it here does not name cron"
    ! tr -s ' \n' '  ' <<<"$shown" | grep -q 'Task Scheduler' || fail "$page.1 as man shows it here names the Task Scheduler"
  fi
done
# The examples come in the Windows package's folder: no page sends its
# reader to the documentation directory of this system's package.
for page in qpst qpstcfg qpstin qpstdump; do
  out=$work/$page.windows.txt
  if cmake -DPAGE="$source/docs/$page.1" -DOUT="$out" "-DGROFF=$groff" -P "$source/cmake/mantext.cmake" >"$work/log" 2>&1; then
    ! grep -q '/usr/share/doc' "$out" || fail "$page.1 sends Windows users to /usr/share/doc: $(grep '/usr/share/doc' "$out" | head -2)"
  else
    fail "$page.1: not rendered:"; cat "$work/log"
  fi
done
[ $failures = 0 ] || exit 1
echo "the manual pages speak of the Task Scheduler on Windows and of cron here, and of the package's examples where each has them"
