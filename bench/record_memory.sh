#!/usr/bin/env bash
# Peak resident memory and time of veldra-convert on inputs that could make record mode grow
# with its input; each must stay within 64 MiB, and time must grow with the size alone:
#   - SIZE bytes of one byte value: "1" (which looks like a leader everywhere), from a file,
#     and at a quarter of SIZE to show the time is linear; NUL bytes through a pipe
#   - one "record" of 100 MB: a leader, then data with no separator
#   - mnemonic lines (--from mrk): one line of SIZE bytes and of a quarter of it, SIZE bytes of
#     lines without a blank line, and an export of SIZE bytes read as lines
#   - /dev/urandom for SECONDS, stopped with SIGINT: the earlier output and bad file stay,
#     no temporary file is left
#   - --check and --records of a healthy synthetic export of SIZE bytes, and --records on 16
#     threads of one where 2 % of the records are large (about 90 KB), and of those records
#     (at most 400 MB) as a CDS/ISIS database, in ISO 2709 and MARC 21 XML
#   - many threads: the export in MARC 21 XML on 8 and 16 threads, and one whose records
#     all hold 5,500 short fields (99 KB each once converted, six times that in XML) on 16
#     threads in each output form
# The bad file must hold the input bytes exactly.
#   bench/record_memory.sh [SIZE_BYTES] [SECONDS]   (defaults 2 GB and 30 s; after `make build`)
set -euo pipefail
size=${1:-2000000000}
seconds=${2:-30}
limit_kib=$((64 * 1024))
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/bin"
convert="$bin/veldra-convert"
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-memory.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# label, bytes (0: not known), command...: runs it under /usr/bin/time; prints peak RSS,
# seconds, MB/s and the exit status.
measure() {
    local label=$1 bytes=$2
    shift 2
    local status=0 rss elapsed rate=""
    /usr/bin/time -f '%M %e' -o "$work/time" "$@" > /dev/null 2> "$work/err" || status=$?
    read -r rss elapsed < <(tail -n 1 "$work/time")
    if (( bytes > 0 )); then
        rate=$(echo "$bytes / 1000000 / ($elapsed + 0.005)" | bc -l)
        rate=$(printf '%6.0f MB/s' "$rate")
    fi
    local verdict=ok
    if (( rss > limit_kib )); then verdict="OVER 64 MiB"; failed=1; fi
    printf '%-32s %7d KiB %7.1f s %11s  exit %-3d %s\n' "$label" "$rss" "$elapsed" "$rate" \
        "$status" "$verdict"
}

# file, bad file: the bad file must be the input, byte for byte.
same_bytes() {
    if ! cmp -s "$1" "$2"; then
        echo "  the bad file is not the input"
        failed=1
    fi
}

for n in $((size / 4)) "$size"; do
    head -c "$n" /dev/zero | tr '\0' '1' > "$work/ones.iso"
    measure "$((n / 1000000)) MB of \"1\"" "$n" "$convert" --records --quiet \
        --bad "$work/bad.iso" "$work/ones.iso" "$work/out.mrc"
    same_bytes "$work/ones.iso" "$work/bad.iso"
    rm -f "$work/ones.iso" "$work/bad.iso"
done

measure "$((size / 1000000)) MB of NUL, piped" "$size" sh -c \
    "head -c $size /dev/zero | exec \"$convert\" --records --quiet - \"$work/out.mrc\""

{ printf '99999nam  2200037   4500'; head -c 100000000 /dev/zero | tr '\0' 'a'; } > "$work/one.iso"
measure "one 100 MB record" 100000024 "$convert" --records --quiet --bad "$work/bad.iso" \
    "$work/one.iso" "$work/out.mrc"
same_bytes "$work/one.iso" "$work/bad.iso"
rm -f "$work/one.iso" "$work/bad.iso"

# The line form read with --from mrk: one line with no line end, at a quarter of SIZE and at
# SIZE (the time linear: a line end is searched for once in each byte); lines with no blank
# line between them, as an export given to --from mrk by mistake reads; every record is bad
# and the bad file the input.
for n in $((size / 4)) "$size"; do
    head -c "$n" /dev/zero | tr '\0' 'x' > "$work/line.mrk"
    measure "lines: one line of $((n / 1000000)) MB" "$n" "$convert" --records --quiet \
        --from mrk --bad "$work/bad.mrk" "$work/line.mrk" "$work/out.mrc"
    same_bytes "$work/line.mrk" "$work/bad.mrk"
    rm -f "$work/line.mrk" "$work/bad.mrk"
done
# (yes through a process substitution: the SIGPIPE that ends it is no failure of a pipeline)
head -c "$size" \
    < <(yes '=500  \\$aA line of a record that never ends, as long as the lines of an export are') \
    > "$work/lines.mrk"
measure "lines: $((size / 1000000)) MB without a blank line" "$size" "$convert" --records \
    --quiet --from mrk --bad "$work/bad.mrk" "$work/lines.mrk" "$work/out.mrc"
same_bytes "$work/lines.mrk" "$work/bad.mrk"
rm -f "$work/lines.mrk" "$work/bad.mrk"

echo earlier > "$work/out.mrc"
echo earlier > "$work/bad.iso"
measure "/dev/urandom ${seconds} s, SIGINT" 0 timeout -s INT "$seconds" "$convert" --records \
    --quiet --bad "$work/bad.iso" /dev/urandom "$work/out.mrc"
if [ "$(cat "$work/out.mrc" "$work/bad.iso")" != "$(printf 'earlier\nearlier')" ]; then
    echo "  the earlier output or bad file was replaced"
    failed=1
fi
if ls -A "$work" | grep -q '^\.'; then
    echo "  a temporary file was left"
    failed=1
fi

"$bin/make-export" "$size" > "$work/export.iso"
measure "lines: an export, $((size / 1000000)) MB" "$size" "$convert" --records --quiet \
    --from mrk --bad "$work/bad.mrk" "$work/export.iso" "$work/out.mrc"
same_bytes "$work/export.iso" "$work/bad.mrk"
rm -f "$work/bad.mrk"
measure "--check, $((size / 1000000)) MB export" "$size" "$convert" --check "$work/export.iso"
measure "--records, $((size / 1000000)) MB export" "$size" "$convert" --records --quiet \
    "$work/export.iso" "$work/out.mrc"
# Large records among small ones, on the most threads: the storage kept for records read
# into again must stay bounded, however the large ones fall.
"$bin/make-export" "$size" 2 > "$work/export.iso"
measure "--records, 2 % of records 90 KB" "$size" "$convert" --records --quiet --threads 16 \
    "$work/export.iso" "$work/out.mrc"
# The same records as a CDS/ISIS database (FFI, the layout of the largest records), at most
# 400 MB of them, read through its cross-reference file on threads of their own.
"$bin/make-export" "$((size < 400000000 ? size : 400000000))" 2 > "$work/export.iso"
"$bin/make-master" "$work/export.iso" 1 FFI24 3 "$work/db"
rm -f "$work/export.iso"
db=$(stat -c %s "$work/db.mst")
for format in marc marcxml; do
    measure "database, 2 % 90 KB, $format" "$db" "$convert" --records --quiet --threads 16 \
        --format "$format" "$work/db.mst" "$work/out.$format"
    rm -f "$work/out.$format"
done
rm -f "$work/db.mst" "$work/db.xrf"
# Many threads: what the batches in flight and the output's blocks hold is bounded by bytes,
# also where a record grows sixfold on its way out.
"$bin/make-export" "$size" > "$work/export.iso"
for threads in 8 16; do
    measure "--format marcxml, $threads threads" "$size" "$convert" --records --quiet \
        --threads "$threads" --format marcxml "$work/export.iso" "$work/out.xml"
    rm -f "$work/out.xml"
done
"$bin/make-export" "$size" 100 5500 > "$work/export.iso"
for format in marc marcxml mrk; do
    measure "5500 fields, $format, 16 thr." "$size" "$convert" --records --quiet \
        --threads 16 --format "$format" "$work/export.iso" "$work/out.$format"
    rm -f "$work/out.$format"
done
exit "$failed"
