#!/usr/bin/env bash
# The output formats of record mode against each other. First the writers alone
# (bench_formats); then record mode on a synthetic CP850 export, written as ISO 2709, MARC 21
# XML and mnemonic lines to /dev/null (the program, not the disk), at one thread and at all,
# rounds taking turns and the fastest round counting; then the peak resident memory of each
# format, and of reading the lines back, on the export and on one a sixteenth its size: a
# streamed run needs the same on both.
#   bench/formats.sh [SIZE_BYTES] [ROUNDS]      (defaults: 256 MiB, 5 rounds; after `make build`)
set -euo pipefail
size=${1:-268435456}
rounds=${2:-5}
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/make-export" "$size" > "$work/export.iso"
"$bin/make-export" $((size / 16)) > "$work/small.iso"
cat "$work/export.iso" > /dev/null

echo "The writers alone:"
"$bin/bench_formats"

formats=(marc marcxml mrk)
declare -A rss
for threads in 1 "$(nproc)"; do
    declare -A best=()
    for _ in $(seq "$rounds"); do
        for format in "${formats[@]}"; do
            t=$( { /usr/bin/time -f %e "$bin/veldra-convert" --records --quiet --threads "$threads" \
                --encoding cp850 --format "$format" "$work/export.iso" /dev/null; } 2>&1)
            if [ -z "${best[$format]:-}" ] || (( $(echo "$t < ${best[$format]}" | bc -l) )); then
                best[$format]=$t
            fi
        done
    done
    echo "Record mode, $threads thread(s), $((size / 1048576)) MiB export to /dev/null:"
    for format in "${formats[@]}"; do
        printf '  %-8s %7.2f s %7.0f MB/s of input\n' "$format" "${best[$format]}" \
            "$(echo "$size / 1000000 / ${best[$format]}" | bc -l)"
    done
    printf '  MARC 21 XML at %.0f %% of the ISO 2709 speed, mnemonic lines at %.0f %%\n' \
        "$(echo "100 * ${best[marc]} / ${best[marcxml]}" | bc -l)" \
        "$(echo "100 * ${best[marc]} / ${best[mrk]}" | bc -l)"
    unset best
done

echo "Peak resident memory (KiB), export of $((size / 1048576)) MiB and of $((size / 16 / 1048576)) MiB:"
for format in "${formats[@]}"; do
    for input in export small; do
        rss[$input]=$( { /usr/bin/time -f %M "$bin/veldra-convert" --records --quiet --encoding cp850 \
            --format "$format" "$work/$input.iso" -o "$work/$input.$format"; } 2>&1)
    done
    printf '  %-12s %8s %8s\n' "$format" "${rss[export]}" "${rss[small]}"
done
for input in export small; do
    rss[$input]=$( { /usr/bin/time -f %M "$bin/veldra-convert" --records --quiet --from mrk \
        "$work/$input.mrk" -o "$work/$input.back.mrc"; } 2>&1)
done
printf '  %-12s %8s %8s\n' "--from mrk" "${rss[export]}" "${rss[small]}"
