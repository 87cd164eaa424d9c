#!/usr/bin/env bash
# The survey --propose-profile makes of an export, against record mode on the same file: a
# synthetic CDS/ISIS-like export (make-export), the encoding found from the data and given,
# best of ROUNDS; MB/s, the survey's time as a share of record mode's, peak resident memory
# and the machine's load before and after (the machine may be shared).
#   bench/survey.sh [SIZE_BYTES] [ROUNDS]      (defaults: 1 GiB, 3 rounds; after `make build`)
set -euo pipefail
size=${1:-1073741824}
rounds=${2:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-survey.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/make-export" "$size" > "$work/export.iso"
cat "$work/export.iso" > /dev/null
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"

best() { # label, arguments...
    local label=$1; shift
    local fastest="" t0 t1 t
    for _ in $(seq "$rounds"); do
        rm -f "$work/out"; sync
        t0=$(date +%s.%N)
        "$bin/veldra-convert" "$@" "$work/export.iso" -o "$work/out" 2>/dev/null
        t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$fastest" ] || (( $(echo "$t < $fastest" | bc -l) )); then fastest=$t; fi
    done
    printf '%-32s %7.2f s %7.0f MB/s\n' "$label" "$fastest" "$(echo "$size / 1000000 / $fastest" | bc -l)"
    last=$fastest
}
for encoding in auto cp850; do
    best "--records --encoding $encoding" --records --quiet --encoding "$encoding"
    records=$last
    best "--propose-profile --encoding $encoding" --propose-profile --encoding "$encoding"
    printf '%-32s %7.0f %%\n' "  survey's time of record mode's" "$(echo "100 * $last / $records" | bc -l)"
done
for mode in --records --propose-profile; do
    rss=$(/usr/bin/time -f %M "$bin/veldra-convert" $mode --encoding cp850 "$work/export.iso" \
        -o "$work/out" 2>&1 >/dev/null | tail -1)
    echo "peak resident memory, $mode: ${rss} KiB"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
