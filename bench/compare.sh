#!/usr/bin/env bash
# Times veldra-convert (defaults) beside `cat IN > OUT`, `dd bs=2M` and `tr '^#' '\037 '` on
# one synthetic CDS/ISIS-like export, alternating and with a new output each round, on the
# disk of $TMPDIR and on tmpfs (/dev/shm) when there is one; then the filter to /dev/null.
# Prints the best time of each, MB/s and the ratios to the copy.
#
#   bench/compare.sh [SIZE_BYTES] [ROUNDS]      (defaults: 1 GiB, 5 rounds; after `make build`)
set -euo pipefail

size=${1:-1073741824}
rounds=${2:-5}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-bench.XXXXXX")
places=("$work")
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    shm=$(mktemp -d /dev/shm/veldra-bench.XXXXXX)
    places+=("$shm")
fi
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT

in="$work/export.iso"
"$bin/make-export" "$size" > "$in"
cat "$in" > /dev/null # page-cache hot
mb=$(echo "$size / 1000000" | bc -l)

now() { date +%s.%N; }
declare -A best
run() { # name, command...
    local name=$1; shift
    # Each command writes a new file, and starts with no dirty pages of the last one.
    rm -f "$out"
    sync
    local t0 t1 t
    t0=$(now); "$@"; t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    [ -n "${VERBOSE:-}" ] && echo "$name $t" >&2
    if [ -z "${best[$name]:-}" ] || (( $(echo "$t < ${best[$name]}" | bc -l) )); then
        best[$name]=$t
    fi
}
veldra() { "$bin/veldra-convert" --quiet "$in" "$out"; }
copy() { cat "$in" > "$out"; }
blocks() { dd if="$in" of="$out" bs=2M status=none; }
translate() { tr '^#' '\037 ' < "$in" > "$out"; }

report() { # place
    printf '\n%s (%s)\n' "$1" "$(df --output=fstype "$1" | tail -n 1)"
    printf '%-16s %8s %10s %10s\n' "command" "best s" "MB/s" "x cat"
    for name in veldra cat dd tr; do
        printf '%-16s %8.3f %10.0f %10.2f\n' "$name" "${best[$name]}" \
            "$(echo "$mb / ${best[$name]}" | bc -l)" "$(echo "${best[$name]} / ${best[cat]}" | bc -l)"
    done
}

for place in "${places[@]}"; do
    out="$place/out.mrc"
    best=()
    # The order turns every round: what ran before a command (a large write being freed)
    # changes its time on these machines, so each command gets every place.
    order=(veldra cat dd tr)
    for round in $(seq "$rounds"); do
        for k in 0 1 2 3; do
            case ${order[$(( (round + k) % 4 ))]} in
                veldra) run veldra veldra ;;
                cat) run cat copy ;;
                dd) run dd blocks ;;
                tr) run tr translate ;;
            esac
        done
    done
    report "$place"
    rm -f "$out"
done

fastest=""
for _ in $(seq "$rounds"); do
    t0=$(now); "$bin/veldra-convert" --quiet "$in" /dev/null; t1=$(now)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$fastest" ] || (( $(echo "$t < $fastest" | bc -l) )); then fastest=$t; fi
done
printf '\nto /dev/null: %.3f s, %.0f MB/s\n' "$fastest" "$(echo "$mb / $fastest" | bc -l)"

if command -v /usr/bin/time > /dev/null; then
    out="$work/out.mrc"
    rss=$(/usr/bin/time -f %M "$bin/veldra-convert" --quiet "$in" "$out" 2>&1 >/dev/null)
    pipe=$( { /usr/bin/time -f %M "$bin/veldra-convert" --quiet - - < "$in" > /dev/null; } 2>&1)
    echo "peak resident memory: file to file ${rss} KiB, pipe to pipe ${pipe} KiB"
fi
