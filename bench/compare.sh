#!/usr/bin/env bash
# Times veldra-convert (defaults), `cat IN > OUT` and `tr '^#' '\037 ' < IN > OUT` side by side
# on one synthetic CDS/ISIS-like export, alternating, and reports MB/s and the ratios.
#
#   bench/compare.sh [SIZE_BYTES] [ROUNDS]      (defaults: 1 GiB, 5 rounds; after `make build`)
set -euo pipefail

size=${1:-1073741824}
rounds=${2:-5}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

in="$work/export.iso"
out="$work/out.mrc"
"$bin/make-export" "$size" > "$in"
cat "$in" > /dev/null # page-cache hot

now() { date +%s.%N; }
declare -A best
run() { # name, command...
    local name=$1; shift
    # Each command writes a new file, and starts with no dirty pages of the last one.
    rm -f "$out"
    sync
    local t0 t1
    t0=$(now); "$@"; t1=$(now)
    [ -n "${VERBOSE:-}" ] && echo "$name $(echo "$t1 - $t0" | bc -l)" >&2
    local t; t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "${best[$name]:-}" ] || (( $(echo "$t < ${best[$name]}" | bc -l) )); then
        best[$name]=$t
    fi
}
veldra() { "$bin/veldra-convert" --quiet "$in" "$out"; }
copy() { cat "$in" > "$out"; }
translate() { tr '^#' '\037 ' < "$in" > "$out"; }

# The order turns every round: what ran before a command (a large write being freed)
# changes its time on these machines, so each command gets every place.
order=(veldra cat tr)
for round in $(seq "$rounds"); do
    for k in 0 1 2; do
        case ${order[$(( (round + k) % 3 ))]} in
            veldra) run veldra veldra ;;
            cat) run cat copy ;;
            tr) run tr translate ;;
        esac
    done
done

mb=$(echo "$size / 1000000" | bc -l)
printf '%-16s %8s %10s\n' "command" "best s" "MB/s"
for name in veldra cat tr; do
    printf '%-16s %8.3f %10.0f\n' "$name" "${best[$name]}" "$(echo "$mb / ${best[$name]}" | bc -l)"
done
printf 'veldra-convert is %.2f x the throughput of tr, and takes %.2f x the time of cat\n' \
    "$(echo "${best[tr]} / ${best[veldra]}" | bc -l)" \
    "$(echo "${best[veldra]} / ${best[cat]}" | bc -l)"

if command -v /usr/bin/time > /dev/null; then
    rss=$(/usr/bin/time -f %M "$bin/veldra-convert" --quiet "$in" "$out" 2>&1 >/dev/null)
    pipe=$( { /usr/bin/time -f %M "$bin/veldra-convert" --quiet - - < "$in" > /dev/null; } 2>&1)
    echo "peak resident memory: file to file ${rss} KiB, pipe to pipe ${pipe} KiB"
fi
