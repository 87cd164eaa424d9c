#!/usr/bin/env bash
# Record mode against damaged profiles: each seed damages one of the shipped profiles or the
# bench's (mutate_profile.pl: random bytes in prefixes, added subfields, code tables and
# articles, a byte order mark, CR or CR LF line ends, Latin-1, control bytes, very long
# lines) and converts an export it fits with it, over an earlier output, bad file and report.
# A run exits 0 or 1. Exit 1 names the profile and its line (a file too large: the profile)
# and leaves the earlier files as they were and nothing beside them; or, the profile taken,
# no record could be converted: the earlier output stays, the report says so. A profile
# that is not UTF-8 or holds a control character (tabs and line ends aside) is refused.
# Exit 0: the output read by yaz-marcdump with no diagnostic, our --check and MARC::Record
# (each record written back with as_usmarc and read again), with the number of records the
# report says; for a third of the seeds also written as MARC 21 XML, which xmllint,
# yaz-marcdump and MARC::File::XML read as the same records. Failures are listed with their
# seed and damages; KEEP=DIR keeps their files.
#   tests/mutation/profiles.sh BIN_DIR COUNT [FIRST_SEED] [JOBS]
# BIN_DIR holds veldra-convert (build/bin, build-asan/bin), and make-export when the bench is
# built. Exits 77 when yaz-marcdump, xmllint or MARC::Record is missing.
set -uo pipefail

if [ "${1:-}" = --cases ]; then
    shift
    . "$RUN_HERE/judge.sh"
    mapfile -t profiles <<< "$RUN_PROFILES_LIST"
    mapfile -t inputs <<< "$RUN_INPUTS_LIST"
    batch=$(mktemp -d "$RUN_WORK/batch.XXXXXX")
    list="$batch/list"
    : > "$list"
    # An input the profile was written for, when there is one.
    input_for() {
        local pattern fitting=()
        case $(basename "$1") in
            cds.profile) pattern='cds' ;;
            lilacs.profile) pattern='lilacs' ;;
            marc.profile) pattern='marc' ;;
            synthetic.profile) pattern='synthetic' ;;
            *) pattern='.' ;;
        esac
        for input in "${inputs[@]}"; do
            basename "$input" | grep -q -i -e "$pattern" && fitting+=("$input")
        done
        [ ${#fitting[@]} = 0 ] && fitting=("${inputs[@]}")
        echo "${fitting[$(($2 % ${#fitting[@]}))]}"
    }
    # The earlier files, which a refused profile must leave as they are.
    earlier=("output" "bad records" "report")
    names=(out.mrc bad.iso r.json)
    is_earlier() { [ "$(cat "$dir/${names[$1]}" 2> /dev/null)" = "earlier ${earlier[$1]}" ]; }
    for seed in "$@"; do
        dir="$batch/$seed"
        mkdir "$dir"
        fail() {
            echo "FAIL $seed $(cat "$dir/what" 2> /dev/null): $*" >> "$batch/failures"
            touch "$dir/failed"
        }
        base=${profiles[$((seed % ${#profiles[@]}))]}
        input=$(input_for "$base" $((seed / ${#profiles[@]})))
        profile="$dir/p.profile"
        damages=$(perl "$RUN_HERE/mutate_profile.pl" "$seed" "$base" "$profile") || {
            fail "mutate_profile.pl failed"
            continue
        }
        echo "$(basename "$base") $(basename "$input") $damages" > "$dir/what"
        for k in 0 1 2; do echo "earlier ${earlier[$k]}" > "$dir/${names[$k]}"; done
        "$RUN_BIN/veldra-convert" --records --quiet --profile "$profile" --bad "$dir/bad.iso" \
            --report "$dir/r.json" "$input" "$dir/out.mrc" 2> "$dir/err"
        rc=$?
        if [ $rc != 0 ] && [ $rc != 1 ]; then
            fail "exit $rc: $(head -c 300 "$dir/err")"
            continue
        fi
        if grep -a -q -e 'runtime error' -e 'Sanitizer' "$dir/err"; then
            fail "sanitizer: $(grep -a -m1 -e 'runtime error' -e 'Sanitizer' "$dir/err")"
            continue
        fi
        left=$(cd "$dir" && ls -A | grep -v -x -e p.profile -e what -e err -e out.mrc \
            -e bad.iso -e r.json)
        if [ -n "$left" ]; then
            fail "left behind: $left"
            continue
        fi
        # What the profile holds that it must not: bytes that are not UTF-8, or a control
        # character other than a tab or a line end (a byte order mark at the start aside).
        unfit=$(perl -0777 -ne 's/^\xEF\xBB\xBF//; print utf8::decode($_) && !/[\x00-\x08\x0B\x0C\x0E-\x1F\x7F-\x9F]/ ? 0 : 1' "$profile")
        if [ $rc = 1 ] && grep -a -q -F -e "$profile line " "$dir/err"; then
            echo "$seed" >> "$batch/refused"
            for k in 0 1 2; do
                is_earlier $k || { fail "profile refused, but ${names[$k]} was replaced"; continue 2; }
            done
            continue
        fi
        if [ $rc = 1 ] && [ "$(stat -c %s "$profile")" -gt $((4 << 20)) ] \
            && grep -a -q -F -e "$profile" "$dir/err"; then
            echo "$seed" >> "$batch/refused"
            for k in 0 1 2; do
                is_earlier $k || { fail "profile refused, but ${names[$k]} was replaced"; continue 2; }
            done
            continue
        fi
        if [ "$unfit" = 1 ]; then
            fail "exit $rc, a profile that is not UTF-8 or holds a control taken: $(head -c 300 "$dir/err")"
            continue
        fi
        if is_earlier 2; then
            fail "exit $rc, no line of the profile named and no report written: $(head -c 300 "$dir/err")"
            continue
        fi
        if [ $rc = 1 ]; then
            # The profile taken, no record converted: the earlier output stays.
            is_earlier 0 || { fail "exit 1, but the output was replaced"; continue; }
            echo "$seed" >> "$batch/nothing"
            echo "- $dir/r.json" >> "$list"
            continue
        fi
        echo "$seed" >> "$batch/written"
        if is_earlier 0; then
            fail "exit 0, but the output is the earlier one"
            continue
        fi
        # The bad file is written when there are bad records, else the earlier one stays.
        bad=$(perl -MJSON::PP -0777 -ne 'print decode_json($_)->{badRecords}' "$dir/r.json")
        kept=0
        is_earlier 1 && kept=1
        if { [ "${bad:-0}" = 0 ] && [ $kept = 0 ]; } || { [ "${bad:-0}" != 0 ] && [ $kept = 1 ]; }; then
            fail "exit 0 with $bad bad records, and the bad file is $([ $kept = 1 ] || echo "not ")the earlier one"
            continue
        fi
        if ! yaz_reads "$dir/out.mrc"; then
            fail "yaz-marcdump: $yaz_said"
            continue
        fi
        if ! check_ok "$dir/out.mrc" "$dir/r.json"; then
            fail "--check of the output: $check_said"
            continue
        fi
        echo "$dir/out.mrc $dir/r.json" >> "$list"
        [ $((seed % 3)) = 1 ] || continue
        "$RUN_BIN/veldra-convert" --records --quiet --profile "$profile" --format marcxml \
            "$input" "$dir/out.xml" 2> "$dir/xml-err"
        xml=$?
        if [ $xml != 0 ]; then
            fail "exit 0 as ISO 2709, $xml as MARC 21 XML: $(head -c 300 "$dir/xml-err")"
            continue
        fi
        if ! xmllint --noout "$dir/out.xml" > "$dir/xmllint" 2>&1; then
            fail "xmllint: $(head -c 300 "$dir/xmllint")"
            continue
        fi
        if ! yaz_reads_xml "$dir/out.xml"; then
            fail "yaz-marcdump on the MARC 21 XML: $yaz_said"
            continue
        fi
        if ! perl "$RUN_HERE/same_records.pl" "$dir/out.mrc" "$dir/out.xml" > "$dir/same" 2>&1; then
            fail "the MARC 21 XML holds other records: $(head -c 300 "$dir/same")"
            continue
        fi
        echo "$seed" >> "$batch/xml"
        echo "$dir/out.xml $dir/r.json" >> "$list"
    done
    judge_listed_and_keep_failures "$batch" "$list"
    exit 0
fi

bin=$(cd "${1:?BIN_DIR}" && pwd)
count=${2:?COUNT}
first=${3:-1}
jobs=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)
top="$here/../.."
. "$here/judge.sh"
judges_present || exit 77
sanitizer_exit_status
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-profiles.XXXXXX")
trap 'rm -rf "$work"' EXIT
profiles=("$top"/profiles/*.profile "$top"/bench/synthetic.profile)
inputs=("$top"/tests/data/mutation/*.iso)
corpus="$top/../shared/corpus"
if [ -d "$corpus" ]; then
    inputs+=("$corpus"/isis/*)
else
    echo "profiles.sh: no folder $corpus of real exports; the sample files in tests/data/mutation alone"
fi
# The export the bench's profile was written for, small.
if [ -x "$bin/make-export" ]; then
    "$bin/make-export" 200000 > "$work/synthetic.iso" && inputs+=("$work/synthetic.iso")
fi
export RUN_BIN="$bin" RUN_WORK="$work" RUN_HERE="$here"
RUN_PROFILES_LIST=$(printf '%s\n' "${profiles[@]}")
RUN_INPUTS_LIST=$(printf '%s\n' "${inputs[@]}")
export RUN_PROFILES_LIST RUN_INPUTS_LIST
start=$(date +%s)
seq "$first" $((first + count - 1)) | xargs -P "$jobs" -n 25 bash "$0" --cases
seconds=$(($(date +%s) - start))
failures=$(cat "$work"/batch.*/failures 2> /dev/null)
written=$(cat "$work"/batch.*/written 2> /dev/null | wc -l)
xml=$(cat "$work"/batch.*/xml 2> /dev/null | wc -l)
refused=$(cat "$work"/batch.*/refused 2> /dev/null | wc -l)
nothing=$(cat "$work"/batch.*/nothing 2> /dev/null | wc -l)
nfail=$(printf '%s' "$failures" | grep -c '^FAIL' || true)
if [ -n "${KEEP:-}" ] && [ "$nfail" != 0 ]; then
    mkdir -p "$KEEP"
    for d in "$work"/batch.*/*/; do [ -d "$d" ] && cp -r "$d" "$KEEP/"; done
fi
echo "profiles.sh: seeds $first-$((first + count - 1)) in $seconds s: $written profiles taken and their outputs read clean or failed below ($xml also as MARC 21 XML), $refused refused with their line and the earlier files kept, $nothing taken with no record converted; $nfail failures"
[ -n "$failures" ] && printf '%s\n' "$failures" | head -50
[ "$nfail" = 0 ]
