#!/usr/bin/env bash
# Checks the configurations README.md shows, with the real programs.
#
#   readmeblocks.sh README.md [SOURCEDIR]
#
# A block is marked by an HTML comment on the line before its fence:
#
#   <!-- checked: KIND NODE -->          the fenced block that follows
#   <!-- checked: KIND NODE FILE -->     FILE of the tree (relative to SOURCEDIR)
#
# KIND says how it is checked (a function checkKIND below), NODE which
# system it belongs to (a mkdir block may serve several: "board,uplink").
# A block inside a list item is read without the indentation of its fence.
# Each configuration is checked in a fresh root of its own: first the
# node's "mkdir" blocks run there, then the configuration is tried.  Every absolute path under /etc, /run, /srv or
# /var in a block is taken as ROOT/etc/..., ROOT/var/... and so on, so that
# the blocks run as written but touch nothing outside the root.  Run as root
# where the user ftn exists, the blocks' chown lines run too and CrashMail
# runs as ftn, as the README says; otherwise the chown lines are left out.
# The kinds that run Quillpost's programs (shell, qpstareas) find them
# through the environment: QPST, QPSTIN, QPSTCFG, QPSTDUMP and MKSAMPLE name
# the programs as built.  A "shell" block runs after the node's mkdir
# blocks: on node "board" with the programs on PATH, as installed, beside a
# sample board made in /srv/tidewell and set up with qpstcfg, with the
# example CrashMail configuration in /etc/crashmail; on node "sample", which
# has no mkdir blocks, from a directory holding the build tree as build/,
# as right after the build.  Paths under /tmp move into the root too.
# Ends with 77 (skipped) when binkd or CrashMail II is not installed.
set -uo pipefail

readme=$1
sourcedir=${2:-$(dirname "$readme")}

binkd=$(command -v binkd || ls /usr/sbin/binkd 2>/dev/null || true)
crashmail=$(command -v crashmail || true)
if [ -z "$binkd" ] || [ -z "$crashmail" ]; then
  echo "skipped: the README's configurations are checked with binkd and CrashMail II (apt-get install binkd crashmail)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
asftn=""
if [ "$(id -u)" = 0 ] && getent passwd ftn >/dev/null; then asftn=yes; fi

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Takes the marked blocks out of the README: $work/blocks/N holds the text,
# kinds[N], nodes[N] and wheres[N] what it is and where it stood.
kinds=() nodes=() wheres=()
extract() {
  mkdir -p "$work/blocks"
  local n=0 lineno=0 line state=text kind node file indent=""
  while IFS= read -r line || [ -n "$line" ]; do
    lineno=$((lineno + 1))
    case $state in
      text)
        if [[ $line =~ ^\ *\<!--\ checked:\ ([a-z]+)\ ([a-z,]+)(\ ([^ ]+))?\ --\>$ ]]; then
          kind=${BASH_REMATCH[1]} node=${BASH_REMATCH[2]} file=${BASH_REMATCH[4]}
          kinds[n]=$kind nodes[n]=$node
          if [ -n "$file" ]; then
            wheres[n]="$file (named at README.md:$lineno)"
            cp "$sourcedir/$file" "$work/blocks/$n" || fail "README.md:$lineno names $file, which is not there"
            n=$((n + 1))
          else
            wheres[n]="the block after README.md:$lineno"
            state=before
          fi
        fi
        ;;
      before)
        if [[ $line =~ ^(\ *)\`\`\` ]]; then
          indent=${BASH_REMATCH[1]}
          : >"$work/blocks/$n"
          state=inside
        elif [ -n "$line" ]; then
          fail "README.md:$lineno: a mark is not followed by a fenced block"
          state=text
        fi
        ;;
      inside)
        if [[ $line =~ ^\ *\`\`\` ]]; then
          n=$((n + 1))
          state=text
        else
          printf '%s\n' "${line#"$indent"}" >>"$work/blocks/$n"
        fi
        ;;
    esac
  done <"$readme"
  [ $state = text ] || fail "README.md: the last marked block has no closing fence"
}

# The text of a block with its paths moved under a root.
underroot() {
  sed -E "s#(^|[[:space:]\"'=:])/(etc|run|srv|tmp|var)/#\1$2/\2/#g" "$1"
}

# Makes a fresh root and runs there every mkdir block of the node.
makeroot() {
  local node=$1 root=$2 i made=0
  mkdir -p "$root"
  for i in "${!kinds[@]}"; do
    [ "${kinds[i]}" = mkdir ] && [[ ,${nodes[i]}, == *,$node,* ]] || continue
    made=1
    local script="$root.mkdir$i.sh"
    underroot "$work/blocks/$i" "$root" >"$script"
    [ -n "$asftn" ] || sed -i -E '/^[[:space:]]*chown /d' "$script"
    if ! (cd "$root" && sh -e "$script") >"$root.mkdir$i.out" 2>&1; then
      fail "${wheres[i]}: the commands failed:"
      cat "$root.mkdir$i.out"
    fi
  done
  [ $made = 1 ] || [ "$node" = sample ] || fail "no mkdir block makes the directories of node $node"
}

checkmkdir() { :; }  # run by makeroot for every configuration of its node

# binkd reads the whole configuration and refuses it when a setting it needs
# is missing or a directory it names is not there.
checkbinkd() {
  local config=$1 root=$2 where=$3
  if ! "$binkd" -d "$config" >"$root.binkd.out" 2>&1; then
    fail "$where: binkd -d refuses it:"
    grep -E '[?!] ' "$root.binkd.out" | tail -5
  fi
}

# CrashMail II makes a missing area directory itself and ends with status 0
# when another is missing, so the directories it names are looked at first;
# then it must start and scan its empty netmail area cleanly.  It stands
# where the README puts it, as CrashMail makes its lock file beside it.
checkcrashmail() {
  local config=$root/etc/crashmail/crashmail.prefs root=$2 where=$3 line dir
  if ! cp "$1" "$config" 2>/dev/null; then
    fail "$where: nothing makes /etc/crashmail, where it goes"
    return
  fi
  while IFS= read -r line; do
    dir=""
    if [[ $line =~ ^(INBOUND|OUTBOUND|TEMPDIR|CREATEPKTDIR|PACKETDIR)\ +\"([^\"]+)\" ]]; then
      dir=${BASH_REMATCH[2]}
    elif [[ $line =~ ^(LOGFILE|DUPEFILE|STATSFILE)\ +\"([^\"]+)\" ]]; then
      dir=$(dirname "${BASH_REMATCH[2]}")
    elif [[ $line =~ ^(NETMAIL|AREA)\ .*\"([^\"]+)\"[[:space:]]*$ ]]; then
      dir=${BASH_REMATCH[2]}
    fi
    [ -z "$dir" ] || [ -d "$dir" ] || fail "$where: nothing makes ${dir#"$root"}, which it names"
  done <"$config"
  local run=("$crashmail")
  [ -z "$asftn" ] || run=(runuser -u ftn -- "$crashmail")
  if ! (cd "$root" && "${run[@]}" SETTINGS "$config" SCAN) >"$root.crashmail.out" 2>&1; then
    fail "$where: CrashMail II refuses it:"
    cat "$root.crashmail.out"
  elif grep -qE 'Failed|Error|Creating directory' "$root.crashmail.out" ||
       ! grep -q 'No messages exported' "$root.crashmail.out"; then
    fail "$where: CrashMail II's scan of the empty area did not go cleanly:"
    cat "$root.crashmail.out"
  fi
}

# Quillpost's own programs, as built, for the kinds that run them.
programs() {
  local name var
  mkdir -p "$work/bin"
  for name in qpst qpstin qpstcfg qpstdump mksample; do
    var=${name^^}
    if [ -z "${!var:-}" ] || [ ! -x "${!var}" ]; then
      fail "\$$var does not name the $name program as built"
      continue
    fi
    # A copy, not a link: user ftn runs them, and the build tree may stand
    # where ftn cannot reach (a clone under a private directory).
    install -m 755 "${!var}" "$work/bin/$name"
  done
  ln -sf "$crashmail" "$work/bin/crashmail"
  # "mksample --help says what it makes": the mail, netmail and area of the board.
  local help
  help=$("$work/bin/mksample" --help 2>&1) && grep -q 'DIR/mail' <<<"$help" && grep -q 'DIR/netmail' <<<"$help" &&
    grep -q 'DIR/qpst.areas' <<<"$help" || fail "mksample --help does not say what it makes: $help"
}

# A sample board in ROOT/srv/tidewell, set up with qpstcfg for the tosser's
# netmail directory, and the example CrashMail configuration where the
# README puts it, with the README's lines for the board's areas added: the
# board's directory of the README, ready for a run.
makeboard() {
  local root=$1 board=$1/srv/tidewell i
  mkdir -p "$root/srv" "$root/etc/crashmail"
  "$work/bin/mksample" "$board" >/dev/null || fail "mksample could not make a sample board in $board"
  printf '%s\n' "$root/var/spool/ftn/netmail/" "$board/mail/" | (cd "$board" && "$work/bin/qpstcfg" >/dev/null) ||
    fail "qpstcfg could not set up the sample board in $board"
  underroot "$sourcedir/docs/crashmail.prefs.example" "$root" >"$root/etc/crashmail/crashmail.prefs"
  for i in "${!kinds[@]}"; do
    [ "${kinds[i]}" = crashmailareas ] && [[ ,${nodes[i]}, == *,board,* ]] || continue
    underroot "$work/blocks/$i" "$root" >>"$root/etc/crashmail/crashmail.prefs"
  done
  [ -z "$asftn" ] || chown -R ftn:ftn "$root/srv" "$root/etc/crashmail"
}

# Runs a script as the README's user would: as ftn where the README says
# "runuser -u ftn --" (which is left out where this does not run as root
# beside a user ftn).  On node "sample" it runs from a directory that holds
# the build tree as "build/", with nothing of it on PATH, as right after the
# build; elsewhere the programs are installed, on PATH.
runscript() {
  local script=$1 root=$2 node=$3 built
  [ -n "$asftn" ] || sed -i -E 's/runuser -u ftn -- //g' "$script"
  mkdir -p "$root.cwd"
  if [ "$node" = sample ]; then
    built=$(dirname "$(realpath "$QPST")")
    ln -s "$built" "$root.cwd/build"
    (cd "$root.cwd" && sh -e "$script")
  else
    (cd "$root.cwd" && PATH="$work/bin:$PATH" sh -e "$script")
  fi
}

# Commands a user types: they run as written and end with status 0.  Every
# program they name is the real one, CrashMail II included.
checkshell() {
  local script=$1 root=$2 where=$3 node=$4
  [ "$node" != board ] || makeboard "$root"
  if ! runscript "$script" "$root" "$node" >"$root.shell.out" 2>&1; then
    fail "$where: the commands failed:"
    cat "$root.shell.out"
  fi
  # Run as root, the commands leave nothing in ftn's directories that ftn
  # does not own: binkd, CrashMail and the next run as ftn could not write
  # it, as when a command the README runs as root left out runuser.
  [ "$node" = board ] && [ -n "$asftn" ] || return 0
  local left
  left=$(find "$root/var/spool/ftn" "$root/var/log/ftn" "$root/var/log/binkd" "$root/srv/tidewell" \
              "$root/etc/crashmail" ! -user ftn 2>/dev/null | sed "s#^$root##")
  [ -z "$left" ] || { fail "$where: it leaves files that ftn does not own:"; echo "$left"; }
}

# A qpst.areas put into the board's directory: both programs read it and
# carry its areas, a dry run of qpst names the file it would write in the
# area, and a dry run of qpstin reads the area after a real qpst posted there.
checkqpstareas() {
  local areas=$1 root=$2 where=$3 board=$2/srv/tidewell area out dir aka
  local addresses=()
  makeboard "$root"
  cp "$areas" "$board/qpst.areas"
  area=$(sed -n -E 's#^[0-9]+[[:space:]]+##p' "$areas" | head -1)
  [ -n "$area" ] || { fail "$where: it lists no area"; return; }
  while IFS= read -r dir; do
    [ -d "$dir" ] || fail "$where: nothing makes ${dir#"$root"}, the directory of its area"
  done < <(sed -n -E 's#^[0-9]+[[:space:]]+##p' "$areas")
  # The addresses its aka lines name are given to both programs with --aka.
  while IFS= read -r aka; do
    addresses+=(--aka "$aka")
  done < <(sed -n -E 's#^aka[[:space:]]+[0-9]+[[:space:]]+([^[:space:]]+)[[:space:]]*$#\1#p' "$areas")
  addresses+=(3:4600/17)
  if ! out=$(cd "$board" && "$work/bin/qpst" -n -v "${addresses[@]}" 2>&1); then
    fail "$where: qpst -n refuses it:"; echo "$out"
  elif ! grep -qF "Would be written as ${area%/}/2.msg" <<<"$out"; then
    fail "$where: qpst -n would write nothing into its area:"; echo "$out"
  fi
  if ! out=$(cd "$board" && "$work/bin/qpst" -q "${addresses[@]}" 2>&1); then
    fail "$where: qpst refuses it:"; echo "$out"
  fi
  if ! out=$(cd "$board" && "$work/bin/qpstin" -n -v "${addresses[@]}" 2>&1); then
    fail "$where: qpstin -n refuses it:"; echo "$out"
  elif ! grep -qF "${area%/}/2.msg" <<<"$out"; then
    fail "$where: qpstin -n does not read its area:"; echo "$out"
  fi
  # Netmail boards: a letter to the main address comes into the first of
  # them that has no aka line (or the first), and the viewer, reading the
  # same file, shows it there.
  local nets=() into="" n
  mapfile -t nets < <(sed -n -E 's#^netmail[[:space:]]+([0-9]+)[[:space:]]*$#\1#p' "$areas")
  [ "${#nets[@]}" -gt 0 ] || return 0
  for n in "${nets[@]}"; do
    grep -qE "^aka[[:space:]]+0*$n[[:space:]]" "$areas" || { into=$n; break; }
  done
  into=$((10#${into:-${nets[0]}}))
  netmailfile >"$root/var/spool/ftn/netmail/100.msg"
  if ! out=$(cd "$board" && "$work/bin/qpstin" -q "${addresses[@]}" 2>&1); then
    fail "$where: qpstin refuses it:"; echo "$out"
  elif ! out=$(cd "$board" && "$work/bin/qpstdump" --base mail --board "$into" 2>&1) ||
       ! grep -qF "Bob Uplink -> Sysop: Routing [received, private]" <<<"$out"; then
    fail "$where: the letter to 3:4600/17 did not come into its netmail board $into:"; echo "$out"
  fi
}

# A letter from 2:250/1 to 3:4600/17 as the tosser leaves it in the netmail
# directory: the 190-byte header, INTL and MSGID, the text and its zero.
netmailfile() {
  field() { printf '%s' "$1"; head -c $(($2 - ${#1})) /dev/zero; }
  word() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))"; }
  field "Bob Uplink" 36; field "Sysop" 36; field "Routing" 72; field "22 Dec 26  14:05:00" 20
  word 0; word 17; word 1; word 0; word 250; word 4600   # times read, nodes, cost, nets
  head -c 10 /dev/zero; word 1; word 0                   # fill, reply, Private, next reply
  printf '\001INTL 3:4600/17 2:250/1\r\001MSGID: 2:250/1 6a3f0c21\rThe route is fixed.\r\0'
}

# Lines to add to the board's CrashMail configuration: the example with them
# must start and scan as the example alone does.
checkcrashmailareas() {
  local lines=$1 root=$2 where=$3
  { underroot "$sourcedir/docs/crashmail.prefs.example" "$root"; cat "$lines"; } >"$root.prefs"
  checkcrashmail "$root.prefs" "$root" "$where"
}

# systemctl lines: systemd cannot be asked here, so the units they name
# (and every quillpost unit the README names elsewhere) are looked at
# instead: each is a file of dist/, which the package installs, systemd's
# own checker takes it where it is installed, and a unit to be enabled says
# what wants it.
checksystemd() {
  local block=$1 root=$2 where=$3 unit file out
  local units
  units=$( { grep -oE '\bquillpost\.(service|timer)\b' "$block" "$readme" | sed 's/.*://'; } | sort -u)
  [ -n "$units" ] || fail "$where: it names no quillpost unit"
  for unit in $units; do
    file=$sourcedir/dist/$unit
    # A unit that names the programs is written at installation, with their
    # directory: as the package installs it.
    if [ ! -f "$file" ] && [ -f "$file.in" ]; then
      file=$root.$unit
      sed 's#@QPST_BINDIR@#/usr/bin#g' "$sourcedir/dist/$unit.in" >"$file"
    fi
    if [ ! -f "$file" ]; then
      fail "$where: the README names $unit, which is not in dist/"
      continue
    fi
    if command -v systemd-analyze >/dev/null && ! out=$(systemd-analyze verify --man=no "$file" 2>&1); then
      fail "$where: systemd refuses $unit:"; echo "$out"
    fi
    if grep -qE "systemctl enable .*\b$unit\b" "$block" && ! grep -qE '^WantedBy=.+' "$file"; then
      fail "$where: $unit is enabled, but has no WantedBy= that would start it"
    fi
  done
}

# Settings of /etc/default/quillpost: each is one the package's file has,
# and the service's command, as dist/quillpost.service.in gives it with the
# programs installed, runs with them as systemd gives them (a KEY=VALUE line
# one variable, the quotes around a value taken off) on the board, as ftn
# where this runs as root: CrashMail's TOSS, qpstin, qpst and CrashMail's
# SCAN.  The board is in two networks: qpst.areas carries board 3 from the
# first --aka of QPST_OPTIONS, as "A board in two networks" has it.  Both
# programs' logs name that address, and the netmail goes out for the uplink.
checkservicedefaults() {
  local settings=$1 root=$2 where=$3 board=$2/srv/tidewell line key value aka command out
  local env=()
  makeboard "$root"
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line =~ ^[[:space:]]*([#\;]|$) ]] && continue
    key=${line%%=*} value=${line#*=}
    grep -q "^$key=" "$sourcedir/dist/quillpost.default.in" ||
      fail "$where: $key is none of the settings of /etc/default/quillpost"
    if [[ $value =~ ^\"(.*)\"$ ]] || [[ $value =~ ^\'(.*)\'$ ]]; then value=${BASH_REMATCH[1]}; fi
    env+=("$key=$value")
  done <"$settings"
  aka=$(grep -oE -- '--aka[= ][^ "]+' "$settings" | head -1 | sed -E 's/^--aka[= ]//')
  [ -n "$aka" ] || { fail "$where: its QPST_OPTIONS gives no --aka"; return; }
  printf '3 %s\naka 3 %s\n' "$root/var/spool/ftn/echo/othernet.chat" "$aka" >>"$board/qpst.areas"
  command=$(sed -n 's/^ExecStart=\/bin\/sh -c //p' "$sourcedir/dist/quillpost.service.in")
  command=${command#\'} command=${command%\'} command=${command//\$\$/\$}
  command=${command//@QPST_BINDIR@/$work/bin}
  command=${command//\/var\/log\/ftn/$root/var/log/ftn}
  local run=(env -i "PATH=$work/bin:/usr/bin:/bin" "${env[@]}" /bin/sh -c "$command")
  [ -z "$asftn" ] || run=("$(command -v runuser)" -u ftn -- "${run[@]}")
  mkdir -p "$root.cwd"
  if ! out=$(cd "$root.cwd" && "${run[@]}" 2>&1); then
    fail "$where: the service's command fails with them:"; echo "$out"
  fi
  for name in qpstin qpst; do
    grep -qE "run started with address 3:4600/17, also known as $aka(;|\$)" "$root/var/log/ftn/$name.log" 2>/dev/null ||
      fail "$where: the service did not run $name with --aka $aka"
  done
  [ -s "$root/var/spool/ftn/outb.002/00fa0001.out" ] || fail "$where: the service's run packed nothing for the uplink"
}

# A crontab line: the command after its five time fields runs as cron runs
# it, by sh from the home directory, on the board (as ftn where this runs as
# root): the sample's netmail goes out and CrashMail packs it for the
# uplink, and a second
# run, with nothing to do, prints nothing at all, so that cron mails nothing.
checkcron() {
  local line=$1 root=$2 where=$3 board=$2/srv/tidewell command out
  makeboard "$root"
  command=$(sed -E 's/^([^ ]+ +){5}//' "$line")
  [ -n "$command" ] || { fail "$where: no command after the time fields"; return; }
  local run=(sh -c "$command")
  [ -z "$asftn" ] || run=("$(command -v runuser)" -u ftn -- sh -c "$command")
  mkdir -p "$root.cwd"
  if ! out=$(cd "$root.cwd" && PATH="$work/bin:/usr/bin:/bin" "${run[@]}" 2>&1); then
    fail "$where: the line failed:"; echo "$out"
  fi
  grep -q '^Exported 2 netmail messages' <<<"$out" || { fail "$where: the board's netmail did not go out:"; echo "$out"; }
  # The example configuration routes everything through the uplink: the
  # sample's letter to 3:4600/20 too, of normal flavour, is in its packet.
  [ -s "$root/var/spool/ftn/outb.002/00fa0001.out" ] || fail "$where: CrashMail packed nothing for the uplink"
  [ -z "$(find "$root/var/spool/ftn/outb" -type f 2>/dev/null)" ] ||
    fail "$where: CrashMail did not route all the netmail through the uplink: $(find "$root/var/spool/ftn/outb" -type f)"
  [ -s "$root/var/log/ftn/qpst.log" ] && [ -s "$root/var/log/ftn/qpstin.log" ] || fail "$where: qpstin and qpst kept no log"
  out=$(cd "$root.cwd" && PATH="$work/bin:/usr/bin:/bin" "${run[@]}" 2>&1) || fail "$where: the second run failed"
  [ -z "$out" ] || { fail "$where: with nothing to do the line prints (cron would mail it):"; echo "$out"; }
}

extract
programs
for kind in mkdir binkd crashmail crashmailareas qpstareas shell systemd servicedefaults cron; do
  printf '%s\n' "${kinds[@]}" | grep -qx "$kind" || fail "README.md marks no $kind block"
done
for i in "${!kinds[@]}"; do
  kind=${kinds[i]}
  [ "$kind" != mkdir ] || continue
  if ! declare -F "check$kind" >/dev/null; then
    fail "${wheres[i]}: no check for blocks of kind $kind"
    continue
  fi
  root="$work/root$i"
  makeroot "${nodes[i]}" "$root"
  underroot "$work/blocks/$i" "$root" >"$root.config"
  chmod 644 "$root.config"
  "check$kind" "$root.config" "$root" "${wheres[i]} ($kind, node ${nodes[i]})" "${nodes[i]}"
  echo "checked ${wheres[i]}: $kind of node ${nodes[i]}"
done
# The packages the README's apt-get lines name are packages apt knows
# (where its lists are there to ask).
# Asked in one call, as each call reads apt's lists anew: a package apt
# knows has its own "Package:" entry in the answer.
if command -v apt-cache >/dev/null && apt-cache show --no-all-versions cmake >/dev/null 2>&1; then
  packages=$(tr '\n' ' ' <"$readme" | grep -oE 'apt-get install [^`]*' | sed 's/^apt-get install //')
  # shellcheck disable=SC2086  # one word a package
  known=$(apt-cache show --no-all-versions $packages 2>/dev/null | sed -n 's/^Package: //p')
  for package in $packages; do
    grep -qxF "$package" <<<"$known" || fail "README.md: apt-get install names $package, which apt does not know"
  done
fi
[ $failures = 0 ] || { echo "$failures of the README's blocks failed"; exit 1; }
echo "every marked block of the README works"
