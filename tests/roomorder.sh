#!/usr/bin/env bash
# The rooms of the source tree use only the rooms before them in this order,
# and the programs use the rooms but never each other: an include that
# points back fails here, naming the file and what it includes.
set -u
root=$1
order=(platform ftn frame hudson ownfiles run)
programs=(exporter importer config viewer)
rank() {
    local i
    for i in "${!order[@]}"; do [[ ${order[$i]} == "$1" ]] && { echo "$i"; return; }; done
    echo -1
}
bad=0
for room in "${order[@]}" "${programs[@]}"; do
    mine=$(rank "$room")
    for file in "$root/$room"/*.h "$root/$room"/*.cpp; do
        [[ -e $file ]] || continue
        while read -r target; do
            [[ $target == "$room" ]] && continue
            theirs=$(rank "$target")
            if ((mine >= 0 && (theirs < 0 || theirs > mine))) ||
               ((mine < 0 && theirs < 0)); then
                echo "${file#"$root"/} includes $target/, which $room/ may not use"
                bad=1
            fi
        done < <(sed -n 's|^#include "\([a-z]*\)/.*|\1|p' "$file" | sort -u)
    done
done
exit $bad
