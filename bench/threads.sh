#!/usr/bin/env bash
# Record mode on every core: a synthetic CP850 export to UTF-8 MARC 21 at 1, 2, 4, 8 and all
# threads and with the threads record mode chooses itself, on 2 cores only (taskset) at 1 and
# 2 threads, against a copy of the export (cat), the bound, and against yaz-marcdump
# converting the same records, already clean ISO 2709 in CP850, to UTF-8. Rounds alternate
# between the runs, each writes a new output, the fastest round counts; peak resident memory
# at 16 threads; the machine's load before and after.
#   bench/threads.sh [SIZE_BYTES] [ROUNDS]      (defaults: 1 GiB, 3 rounds; after `make build`)
set -euo pipefail
size=${1:-1073741824}
rounds=${2:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
all=$(nproc)
"$bin/make-export" "$size" > "$work/export.iso"
# The same records as clean ISO 2709, texts left in CP850: what yaz-marcdump can read.
"$bin/veldra-convert" --records --quiet --encoding cp850 --output-encoding same \
    "$work/export.iso" "$work/clean.mrc"
cat "$work/export.iso" "$work/clean.mrc" > /dev/null

declare -A best
labels=()
run() { # label, command...
    local label=$1; shift
    [[ -v best[$label] ]] || labels+=("$label")
    rm -f "$work/out"; sync
    local t0 t1 t
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [[ ! -v best[$label] ]] || (( $(echo "$t < ${best[$label]}" | bc -l) )); then
        best[$label]=$t
    fi
}
convert() { "$bin/veldra-convert" --records --quiet --encoding cp850 "$@" "$work/export.iso" "$work/out"; }
counts=$(printf '%s\n' 1 2 4 8 "$all" | awk '!seen[$0]++' | tr '\n' ' ')
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$rounds"); do
    run "cat" sh -c "cat '$work/export.iso' > '$work/out'"
    for n in $counts; do run "threads $n" convert --threads "$n"; done
    run "threads by default" convert
    run "2 cores, threads 1" taskset -c 0,1 "$bin/veldra-convert" --records --quiet \
        --encoding cp850 --threads 1 "$work/export.iso" "$work/out"
    run "2 cores, threads 2" taskset -c 0,1 "$bin/veldra-convert" --records --quiet \
        --encoding cp850 --threads 2 "$work/export.iso" "$work/out"
    run "veldra, clean MARC" "$bin/veldra-convert" --records --quiet --encoding cp850 \
        "$work/clean.mrc" "$work/out"
    if command -v yaz-marcdump > /dev/null; then
        run "yaz, clean MARC" sh -c "yaz-marcdump -i marc -o marc -f CP850 -t UTF-8 \
            '$work/clean.mrc' > '$work/out'"
    fi
done
for label in "${labels[@]}"; do
    printf '%-22s %7.2f s %7.0f MB/s\n' "$label" "${best[$label]}" \
        "$(echo "$size / 1000000 / ${best[$label]}" | bc -l)"
done
ratio() { printf '%-44s %6.2f\n' "$1" "$(echo "${best[$2]} / ${best[$3]}" | bc -l)"; }
ratio "speed-up, $all threads over 1:" "threads 1" "threads $all"
ratio "speed-up, 4 threads over 1:" "threads 1" "threads 4"
[[ -v best["threads 8"] ]] && ratio "speed-up, 8 threads over 4:" "threads 4" "threads 8"
ratio "speed-up on 2 cores, 2 threads over 1:" "2 cores, threads 1" "2 cores, threads 2"
[[ -v best["yaz, clean MARC"] ]] && ratio "veldra over yaz-marcdump, clean MARC:" \
    "yaz, clean MARC" "veldra, clean MARC"
rss=$(/usr/bin/time -f %M "$bin/veldra-convert" --records --quiet --encoding cp850 --threads 16 \
    "$work/export.iso" "$work/out" 2>&1)
echo "peak resident memory at 16 threads: ${rss} KiB"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
