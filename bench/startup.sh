#!/usr/bin/env bash
# Time from the start of the program to its main window on the screen, under Xvfb, with a
# fresh store (first run) and then with the same store (later runs).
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
    xdotool search --sync --onlyvisible --name '^VELDRA' > /dev/null
    t1=$(date +%s.%N)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$t1 - $t0" | bc -l
}
printf 'first run (fresh store): %.3f s\n' "$(measure)"
for i in $(seq "$runs"); do printf 'later run %d:             %.3f s\n' "$i" "$(measure)"; done
