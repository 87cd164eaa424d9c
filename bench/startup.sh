#!/usr/bin/env bash
# Time from the start of the program to its main window on the screen, under Xvfb, with a
# fresh store (first run) and then with the same store (later runs), and the later runs'
# median.
#   bench/startup.sh [RUNS]          (after `make build`)
set -euo pipefail
runs=${1:-5}
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${STARTUP_INNER:-}" ]; then
    export STARTUP_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/build/bin/veldra" "$work/veldra"
export ORVANNE_REGISTRY="$work/registry.db" HOME="$work" XDG_RUNTIME_DIR="$work"

measure() {
    local t0 t1 pid
    t0=$(date +%s.%N)
    "$work/veldra" > /dev/null 2>&1 &
    pid=$!
    # xdotool's own --sync looks only every half second, coarser than the figure: look
    # every 5 ms instead.
    until xdotool search --onlyvisible --name '^VELDRA' > /dev/null 2>&1; do sleep 0.005; done
    t1=$(date +%s.%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$t1 - $t0" | bc -l
}
printf 'first run (fresh store): %.3f s\n' "$(measure)"
later=()
for i in $(seq "$runs"); do
    later+=("$(measure)")
    printf 'later run %d:             %.3f s\n' "$i" "${later[-1]}"
done
median=$(printf '%s\n' "${later[@]}" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
printf 'median of later runs:    %.3f s\n' "$median"
