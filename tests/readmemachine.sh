#!/usr/bin/env bash
# The suite on a machine set up as README.md says: its directories made by
# its own mkdir blocks and owned by ftn, the board's directory
# /srv/tidewell/mail and the sample board /tmp/board there.  No test may
# depend on what is or is not outside its own temporary directories, so
# the tests pass there as on a bare machine.
#
#   readmemachine.sh README.md TESTS MKSAMPLE [GTEST FILTER]
#
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX, where set, pick the part of the
# suite that this machine runs, as GoogleTest reads them.
#
# The machine is made in a private mount namespace, over fresh file systems
# for /tmp, /srv, /var/spool and /var/log and a layer over /etc, so that
# nothing outside it sees the directories: it needs root, unshare and the
# user ftn, and ends with 77 (skipped) where one is missing.
set -uo pipefail

readme=$1 tests=$2 mksample=$3 filter=${4:-*}

if [ "${QPST_README_MACHINE:-}" != inside ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: the README's machine is made in a mount namespace of its own, which needs root"
    exit 77
  fi
  if ! getent passwd ftn >/dev/null; then
    echo "skipped: the README's directories belong to the user ftn, who is missing (apt-get install binkd makes it)"
    exit 77
  fi
  if ! unshare -m true 2>/dev/null; then
    echo "skipped: unshare -m cannot make a mount namespace here"
    exit 77
  fi
  QPST_README_MACHINE=inside exec unshare -m --propagation private "$BASH" "$0" "$@"
fi

fail() {
  echo "FAILED: $*"
  exit 1
}
# The source and the build may stand under one of the directories made
# fresh (a clone in /tmp, say): the top entry that holds each is held open
# and bound back over the fresh file system (through its descriptor, which
# mount must take as it is: its path now names the fresh directory), so that
# the suite still finds its programs and the README.
needed=()
for p in "$readme" "$tests" "$mksample"; do needed+=("$(realpath "$p")"); done
for dir in /tmp /srv /var/spool /var/log; do
  mkdir -p "$dir" 2>/dev/null
  tops=()
  for p in "${needed[@]}"; do
    case $p in
      "$dir"/*) rest=${p#"$dir"/}; top=${rest%%/*}
                [[ " ${tops[*]} " == *" $top "* ]] || tops+=("$top") ;;
    esac
  done
  held=()
  for top in "${tops[@]}"; do
    exec {fd}<"$dir/$top" || fail "cannot open $dir/$top"
    held+=("$fd:$top")
  done
  mount -t tmpfs none "$dir" || fail "cannot mount a tmpfs on $dir in the namespace"
  for entry in "${held[@]}"; do
    fd=${entry%%:*} top=${entry#*:}
    mkdir -p "$dir/$top" && mount --no-canonicalize --bind "/proc/self/fd/$fd" "$dir/$top" ||
      fail "cannot bind $dir/$top back into the namespace"
    exec {fd}<&-
  done
done
mkdir -p /tmp/etc.layer/upper /tmp/etc.layer/work
if ! mount -t overlay overlay -o lowerdir=/etc,upperdir=/tmp/etc.layer/upper,workdir=/tmp/etc.layer/work /etc; then
  echo "skipped: no overlay file system to lay over /etc"
  exit 77
fi

# The README's mkdir blocks, as written.
blocks=/tmp/readme.mkdir.sh
awk '/<!-- checked: mkdir / { mark = 1; next }
     mark && /^ *```/ { if (inside) { inside = 0; mark = 0 } else inside = 1; next }
     inside { sub(/^ +/, ""); print }' "$readme" >"$blocks"
grep -q 'mkdir -p /var/spool/ftn/netmail' "$blocks" || fail "no mkdir block of README.md makes /var/spool/ftn/netmail"
(cd / && sh -e "$blocks") || fail "the README's mkdir blocks failed: $(cat "$blocks")"
# The board's directory of "Setting up" and the sample board of "Try it".
mkdir -p /srv/tidewell/mail && chown -R ftn:ftn /srv/tidewell || fail "cannot make /srv/tidewell/mail"
"$mksample" /tmp/board >/dev/null || fail "mksample /tmp/board failed"

"$tests" --gtest_filter="$filter" --gtest_brief=1
