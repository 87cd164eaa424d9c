#!/usr/bin/env bash
# Record mode on a synthetic CDS/ISIS-like export: CP850 to UTF-8 MARC 21, with the encoding
# given and found from the data, to a new file; MB/s and peak resident memory.
#   bench/records.sh [SIZE_BYTES] [ROUNDS]      (defaults: 1 GiB, 3 rounds; after `make build`)
set -euo pipefail
size=${1:-1073741824}
rounds=${2:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-records.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/make-export" "$size" > "$work/export.iso"
cat "$work/export.iso" > /dev/null

best() { # label, arguments...
    local label=$1; shift
    local fastest="" t0 t1 t
    for _ in $(seq "$rounds"); do
        rm -f "$work/out.mrc"; sync
        t0=$(date +%s.%N)
        "$bin/veldra-convert" --records --quiet "$@" "$work/export.iso" "$work/out.mrc"
        t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$fastest" ] || (( $(echo "$t < $fastest" | bc -l) )); then fastest=$t; fi
    done
    printf '%-24s %7.2f s %7.0f MB/s\n' "$label" "$fastest" "$(echo "$size / 1000000 / $fastest" | bc -l)"
}
best "--encoding cp850" --encoding cp850
best "--encoding auto" --encoding auto
rss=$(/usr/bin/time -f %M "$bin/veldra-convert" --records --quiet --encoding cp850 \
    "$work/export.iso" "$work/out.mrc" 2>&1)
echo "peak resident memory: ${rss} KiB"
