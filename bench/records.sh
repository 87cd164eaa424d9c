#!/usr/bin/env bash
# Record mode on a synthetic CDS/ISIS-like export: CP850 to UTF-8 MARC 21, with the encoding
# given and found from the data, to a new file; the same as MARC 21 XML and as mnemonic lines,
# and the XML's speed as a share of ISO 2709's; with mapping profiles, and their speed as a
# share of record mode's without one, on all threads and on one; MB/s and peak resident
# memory. With the corpus beside the repository, the cds profile on its CDS sample too, and
# the CDS sample written as a CDS/ISIS database in each layout (make-master), read against
# its ISO export (at most 400 MB: the packed layout's pointers reach 512 MiB).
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
        "$bin/veldra-convert" --records --quiet "$@" "${input:-$work/export.iso}" "$work/out.mrc"
        t1=$(date +%s.%N)
        t=$(echo "$t1 - $t0" | bc -l)
        if [ -z "$fastest" ] || (( $(echo "$t < $fastest" | bc -l) )); then fastest=$t; fi
    done
    printf '%-24s %7.2f s %7.0f MB/s\n' "$label" "$fastest" "$(echo "$size / 1000000 / $fastest" | bc -l)"
    last=$fastest
}
best "--encoding cp850" --encoding cp850
iso=$last
best "--encoding auto" --encoding auto
best "--format marcxml" --encoding cp850 --format marcxml
xml=$last
best "--format mrk" --encoding cp850 --format mrk
printf 'MARC 21 XML at %.0f %% of the ISO 2709 speed\n' "$(echo "100 * $iso / $xml" | bc -l)"
# With a profile: the built-in marc one (every tag kept, indicators from the text) and one
# that maps every tag of the synthetic export with every kind of rule. The aim is at least
# 80 % of the speed without a profile.
for profile in marc "$top/bench/synthetic.profile"; do
    best "--profile $(basename "$profile")" --encoding cp850 --profile "$profile"
    printf '%-24s %7.0f %%\n' "  of --encoding cp850" "$(echo "100 * $iso / $last" | bc -l)"
done
# The same on one thread: the workers overlap the mapping with reading and writing, so the
# shares above can hide what the mapping costs; one thread shows it.
best "--threads 1" --encoding cp850 --threads 1
one=$last
for profile in marc "$top/bench/synthetic.profile"; do
    best "  --profile $(basename "$profile")" --encoding cp850 --threads 1 --profile "$profile"
    printf '%-24s %7.0f %%\n' "  of --threads 1" "$(echo "100 * $one / $last" | bc -l)"
done
for format in marc marcxml; do
    rss=$(/usr/bin/time -f %M "$bin/veldra-convert" --records --quiet --encoding cp850 \
        --format $format "$work/export.iso" "$work/out.mrc" 2>&1)
    echo "peak resident memory, $format: ${rss} KiB"
done
# The cds profile on the sample CDS export, repeated to the size asked, when the corpus is
# beside the repository: real records, small and many.
cds="$top/../shared/corpus/isis/bireme-isis2json_cds.iso"
if [ -f "$cds" ]; then
    while [ "$(stat -c %s "$work/export.iso")" -gt "$(stat -c %s "$work/cds.iso" 2>/dev/null || echo 0)" ]; do
        cat "$cds" "$cds" "$cds" "$cds" "$cds" "$cds" "$cds" "$cds" >> "$work/cds.iso"
    done
    mv "$work/cds.iso" "$work/export.iso"
    size=$(stat -c %s "$work/export.iso")
    best "CDS sample, no profile" --encoding cp850
    plain=$last
    best "  --profile cds" --encoding cp850 --profile cds
    printf '%-24s %7.0f %%\n' "  of no profile" "$(echo "100 * $plain / $last" | bc -l)"
    best "  one thread" --encoding cp850 --threads 1
    plain=$last
    best "  --profile cds" --encoding cp850 --threads 1 --profile cds
    printf '%-24s %7.0f %%\n' "  of one thread" "$(echo "100 * $plain / $last" | bc -l)"
    # The same records as a database: each layout with the pointer shift its programs use.
    copies=$(( (size < 400000000 ? size : 400000000) / $(stat -c %s "$cds") ))
    rm -f "$work/export.iso"
    for _ in $(seq "$copies"); do cat "$cds"; done > "$work/same.iso"
    size=$(stat -c %s "$work/same.iso")
    for on in all 1; do
        threads=()
        [ $on = 1 ] && threads=(--threads 1)
        input="$work/same.iso" best "export, threads $on" --encoding cp850 "${threads[@]}"
        export=$last
        for layout in L18:0 L20:6 FFI24:3 FFI22:3; do
            "$bin/make-master" "$cds" "$copies" "${layout%:*}" "${layout#*:}" "$work/db"
            cat "$work/db.mst" "$work/db.xrf" > /dev/null
            input="$work/db.mst" best "  ${layout%:*}, shift ${layout#*:}" --encoding cp850 "${threads[@]}"
            printf '%-24s %7.0f %%\n' "    of the export's speed" "$(echo "100 * $export / $last" | bc -l)"
        done
        rm -f "$work/db.mst" "$work/db.xrf"
    done
fi
