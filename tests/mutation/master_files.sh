#!/usr/bin/env bash
# Record mode against damaged CDS/ISIS databases: each seed makes one damaged database
# (veldra-mutate-master) from the databases in ../shared/corpus/isisdb (when that folder is
# there) or one it writes itself, and veldra-convert turns it into MARC 21 with a bad file and
# a report, with options that change with the seed (profiles, encodings, deleted records
# included, one thread, a walk from the front; without a cross-reference file, always a
# walk). Every run must end within a minute with exit 0 or 1, keep its peak resident memory
# under 64 MiB (MEMORY_KIB to change it: a sanitizer build needs about twice as much for its
# shadow memory) and leave no temporary file; the same run on eight threads (or on one when it
# was on eight), read in small batches, must give the same bytes; in every report records
# read must be written + bad; every output of a run that exited 0 must be read by
# yaz-marcdump with no diagnostic and by MARC::Record, every field's text decoded, with the
# number of records the report says were written and no warning; a seventh of the seeds
# also write MARC 21 XML, which xmllint and MARC::File::XML judge. Each damaged database is
# also given to --check, under the same limits: with deleted records included, the records
# the conversion read are the ones the check counts (active, deleted, bad), and it finds
# at least the bad records the check finds; the check exits 1 exactly when it counts a bad
# record. Failures are listed with their seed and damages;
# KEEP=DIR keeps their files.
#   tests/mutation/master_files.sh BIN_DIR COUNT [FIRST_SEED] [JOBS]
# BIN_DIR holds veldra-convert and veldra-mutate-master (build/bin, build-asan/bin). Exits 77
# when yaz-marcdump, xmllint or MARC::Record is missing.
set -uo pipefail

if [ "${1:-}" = --cases ]; then
    # One batch of seeds, in a folder of its own: RUN_* come from the caller.
    shift
    mapfile -t RUN_INPUTS <<< "$RUN_INPUTS_LIST"
    [ -n "${RUN_INPUTS[0]}" ] || RUN_INPUTS=()
    batch=$(mktemp -d "$RUN_WORK/batch.XXXXXX")
    list="$batch/list"
    : > "$list"
    . "$RUN_HERE/judge.sh"
    # Runs a command with a time and memory limit: exit status in rc, peak memory in rss.
    limited() { # name, command...
        local name=$1
        shift
        timeout 60 /usr/bin/time -f %M -o "$dir/$name.rss" "$@" 2> "$dir/$name.err"
        rc=$?
        rss=$(tail -n 1 "$dir/$name.rss" 2> /dev/null)
        rm -f "$dir/$name.rss"
        echo "${rss:-0}" >> "$batch/rss"
        if [ $rc = 124 ]; then
            fail "$name: no end within 60 s"
            return 1
        fi
        if [ $rc != 0 ] && [ $rc != 1 ]; then
            fail "$name: exit $rc: $(grep -a -v '^Command ' "$dir/$name.err" | head -c 300)"
            return 1
        fi
        if grep -q -e 'runtime error' -e 'Sanitizer' "$dir/$name.err"; then
            fail "$name: sanitizer: $(grep -m1 -e 'runtime error' -e 'Sanitizer' "$dir/$name.err")"
            return 1
        fi
        if [ -z "$rss" ] || [ "$rss" -gt "$RUN_MEMORY_KIB" ]; then
            fail "$name: peak resident memory ${rss:-unknown} KiB, more than $RUN_MEMORY_KIB"
            return 1
        fi
        return 0
    }
    # A number from the JSON report.
    reported() { grep -o "\"$1\": [0-9]*" "$dir/report.json" | head -n 1 | grep -o '[0-9]*$'; }
    for seed in "$@"; do
        dir="$batch/$seed"
        mkdir "$dir"
        fail() {
            echo "FAIL $seed $(cat "$dir/what" 2> /dev/null): $*" >> "$batch/failures"
            touch "$dir/failed"
        }
        "$RUN_BIN/veldra-mutate-master" "$seed" "$dir/db" "${RUN_INPUTS[@]}" > "$dir/what" || {
            fail "veldra-mutate-master failed"
            continue
        }
        options=(--records --quiet)
        case $((seed % 4)) in
            1) options+=(--encoding cp850) ;;
            2) options+=(--encoding utf-8) ;;
            3) options+=(--encoding iso-8859-1) ;;
        esac
        case $((seed / 4 % 5)) in
            1) options+=(--profile cds --organization BR1.1) ;;
            2) options+=(--profile marc --indicators-in-text) ;;
            3) options+=(--profile lilacs --unmapped drop) ;;
        esac
        [ $((seed % 3)) = 0 ] && options+=(--deleted include)
        [ $((seed % 5)) = 2 ] && options+=(--threads 1)
        # A walk reads every byte: not the sparse files that reach past 4 GiB.
        walk=()
        size=$(stat -c %s "$dir/db.mst")
        if [ ! -e "$dir/db.xrf" ] || { [ $((seed % 6)) = 1 ] && [ "$size" -lt 67108864 ]; }; then
            walk=(--walk)
        fi
        [ "$size" -ge 67108864 ] && [ ${#walk[@]} != 0 ] && walk=()
        limited convert "$RUN_BIN/veldra-convert" "${options[@]}" "${walk[@]}" \
            --bad "$dir/bad.iso" --report "$dir/report.json" "$dir/db.mst" "$dir/out.mrc" || continue
        converted=$rc
        # The other way round, on eight threads (two for a third of the seeds, reading and
        # converting in turns a few records at a time) or on one, read in batches of a few
        # MFNs or a few hundred bytes so that the damage falls across their joins: the same
        # bytes.
        mkdir "$dir/threads"
        other=(--threads 8)
        [ $((seed % 3)) = 0 ] && other=(--threads 2)
        [[ " ${options[*]} " == *" --threads 1 "* ]] || other=(--threads 1)
        VELDRA_MASTER_BATCH=$((1 + seed % 40)),$((64 + seed * 37 % 3000)) \
            VELDRA_RECORD_BATCH=$((1 + seed % 9)) \
            limited threads "$RUN_BIN/veldra-convert" "${options[@]}" "${other[@]}" "${walk[@]}" \
            --bad "$dir/threads/bad.iso" --report "$dir/threads/report.json" "$dir/db.mst" \
            "$dir/threads/out.mrc" || continue
        if [ $rc != $converted ]; then
            fail "exit $converted as first run, $rc with ${other[*]}"
            continue
        fi
        if ! both_or_neither "$dir/out.mrc" "$dir/threads/out.mrc" \
            || { [ -e "$dir/out.mrc" ] && ! same_output "$dir/out.mrc" "$dir/threads/out.mrc"; } \
            || ! both_or_neither "$dir/report.json" "$dir/threads/report.json" \
            || { [ -e "$dir/report.json" ] && ! cmp -s <(grep -v '"output"' "$dir/report.json") \
                <(grep -v '"output"' "$dir/threads/report.json"); } \
            || ! both_or_neither "$dir/bad.iso" "$dir/threads/bad.iso" \
            || { [ -e "$dir/bad.iso" ] && ! cmp -s "$dir/bad.iso" "$dir/threads/bad.iso"; } \
            || ! cmp -s "$dir/convert.err" <(sed "s|$dir/threads/|$dir/|g" "$dir/threads.err"); then
            fail "${other[*]} gives other bytes than the first run"
            continue
        fi
        rm -rf "$dir/threads" "$dir/threads.err"
        rc=$converted
        [ $rc = 0 ] && echo "$seed" >> "$batch/written" || echo "$seed" >> "$batch/refused"
        if [ $rc = 0 ] && [ ! -f "$dir/out.mrc" ]; then
            fail "exit 0 with no output written"
            continue
        fi
        if [ $rc = 1 ] && [ -e "$dir/out.mrc" ]; then
            fail "exit 1 with an output written"
            continue
        fi
        if [ $rc = 1 ] && [ ! -e "$dir/report.json" ] && [ ! -s "$dir/convert.err" ]; then
            fail "exit 1 with neither a report nor a message"
            continue
        fi
        if [ $((seed % 7)) = 5 ]; then
            limited xml "$RUN_BIN/veldra-convert" "${options[@]}" "${walk[@]}" --format marcxml \
                "$dir/db.mst" "$dir/out.xml" || continue
            if [ $rc != $converted ]; then
                fail "exit $converted as ISO 2709, $rc as MARC 21 XML"
                continue
            fi
            if [ $rc = 0 ]; then
                if ! xmllint --noout "$dir/out.xml" > "$dir/xmllint" 2>&1; then
                    fail "xmllint: $(head -c 300 "$dir/xmllint")"
                    continue
                fi
                rm -f "$dir/xmllint"
                echo "$seed" >> "$batch/forms"
                echo "$dir/out.xml $dir/report.json" >> "$list"
            fi
        fi
        left=$(cd "$dir" && ls -A | grep -v -x -e db.mst -e db.xrf -e out.mrc -e out.xml \
            -e bad.iso -e report.json -e what -e convert.err -e xml.err)
        if [ -n "$left" ]; then
            fail "left behind: $left"
            continue
        fi
        # The check reads the same records, deleted ones too, and answers 0 or 1.
        limited check "$RUN_BIN/veldra-convert" "${walk[@]}" --check "$dir/db.mst" \
            > "$dir/check" || continue
        if [ -s "$dir/check" ]; then
            echo "$seed" >> "$batch/checked"
            counts=$(sed -n 2p "$dir/check")
            number() { sed -E -n "s/.*(^|[ ,])([0-9]+) $1.*/\\2/p" <<< "$counts"; }
            active=$(number active)
            deleted=$(number 'logically deleted')
            bad=$(number 'bad')
            if [ -z "$bad" ] || { [ $rc = 0 ] && [ "$bad" != 0 ]; } || { [ $rc = 1 ] && [ "$bad" = 0 ]; }; then
                fail "--check exits $rc and counts '$counts'"
                continue
            fi
            if [ -e "$dir/report.json" ] && [[ " ${options[*]} " == *" --deleted include "* ]]; then
                read=$(reported recordsRead)
                badReported=$(reported badRecords)
                if [ "$read" != $((active + deleted + bad)) ] || [ "$badReported" -lt "$bad" ]; then
                    fail "the conversion read $read records, $badReported bad; the check counts $active active, $deleted deleted, $bad bad"
                    continue
                fi
            fi
        elif [ $rc = 0 ]; then
            fail "--check exits 0 and says nothing"
            continue
        fi
        if [ $converted = 1 ]; then
            [ -e "$dir/report.json" ] && echo "- $dir/report.json" >> "$list"
            continue
        fi
        if ! yaz_reads "$dir/out.mrc" marc; then
            fail "yaz-marcdump: $yaz_said"
            continue
        fi
        echo "$dir/out.mrc $dir/report.json" >> "$list"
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
inputs=()
corpus="$top/../shared/corpus/isisdb"
if [ -d "$corpus" ]; then
    for xrf in "$corpus"/*.xrf; do inputs+=("${xrf%.xrf}"); done
else
    echo "master_files.sh: no folder $corpus of real databases; databases written here alone"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-mutation-mst.XXXXXX")
trap 'rm -rf "$work"' EXIT
export RUN_BIN="$bin" RUN_WORK="$work" RUN_HERE="$here" RUN_MEMORY_KIB="${MEMORY_KIB:-65536}"
sanitizer_exit_status
RUN_INPUTS_LIST=$(printf '%s\n' "${inputs[@]}")
export RUN_INPUTS_LIST
start=$(date +%s)
seq "$first" $((first + count - 1)) \
    | xargs -P "$jobs" -n 25 bash "$0" --cases
seconds=$(($(date +%s) - start))
failures=$(cat "$work"/batch.*/failures 2> /dev/null)
written=$(cat "$work"/batch.*/written 2> /dev/null | wc -l)
refused=$(cat "$work"/batch.*/refused 2> /dev/null | wc -l)
checked=$(cat "$work"/batch.*/checked 2> /dev/null | wc -l)
forms=$(cat "$work"/batch.*/forms 2> /dev/null | wc -l)
peak=$(sort -n "$work"/batch.*/rss 2> /dev/null | tail -n 1)
nfail=$(printf '%s' "$failures" | grep -c '^FAIL' || true)
if [ -n "${KEEP:-}" ] && [ "$nfail" != 0 ]; then
    mkdir -p "$KEEP"
    for d in "$work"/batch.*/*/; do [ -d "$d" ] && cp -r "$d" "$KEEP/"; done
fi
echo "master_files.sh: seeds $first-$((first + count - 1)) in $seconds s: $written exited 0 and were read clean or failed below ($forms of them also written as MARC 21 XML), $refused exited 1 (nothing converted), $checked databases checked, peak resident memory ${peak:-0} KiB, $nfail failures"
[ -n "$failures" ] && printf '%s\n' "$failures" | head -50
# Every seed ends written, refused or failed: fewer means seeds were lost unjudged.
if [ $((written + refused + nfail)) -lt "$count" ]; then
    echo "master_files.sh: only $((written + refused + nfail)) of $count seeds were judged"
    exit 1
fi
[ "$nfail" = 0 ]
