#!/usr/bin/env bash
# Record mode against damaged exports: each seed makes one mutated export (veldra-mutate) from
# the sample exports in tests/data/mutation and the real exports in ../shared/corpus
# (when that folder is there), and veldra-convert turns it into MARC 21 with a bad file and a
# report, with options that change with the seed (indicators in the text, input and output
# encodings, profiles, leader cells kept, another delimiter). Every run must exit 0 or 1 and
# leave no temporary file; in every report records read must be written + bad; every output of
# a run that exited 0 must be read by yaz-marcdump with no diagnostic, pass our own --check,
# and be read by MARC::Record, every field's text decoded, with the number of records the
# report says were written and no warning; the same run on eight threads, the export framed
# in chunks of a few hundred bytes (or, for a third of the seeds, on two threads that read
# and convert in turns a few records at a time), must give the same output, bad file, report
# and messages as on one. A quarter of the seeds also go through a pipe,
# which must give the same bytes. Each damaged export is also given to --check: one it calls
# clean must be read the same way, with as many records as it counted. A seventh of the seeds
# also write MARC 21 XML (xmllint, yaz-marcdump and MARC::File::XML judge it, and it must read
# as the ISO 2709 output does) and mnemonic lines (read back, the ISO 2709 output again; saved
# in Latin-1 with more bytes beyond ASCII put in, and read back in UTF-8 and in Latin-1,
# records that the readers take as they are). A third of the seeds also damage mnemonic lines
# (veldra-mutate --lines, from the line form of every input and the hand-edited lines among
# the sample files) and read them with --from mrk: the output judged as above, the bad file
# the input's bytes, as many records read again as the report counts bad. Every ISO 2709
# record MARC::Record reads is also written back with as_usmarc and read again. Failures
# are listed with their seed and damages; KEEP=DIR keeps their files.
#   tests/mutation/run.sh BIN_DIR COUNT [FIRST_SEED] [JOBS]
# BIN_DIR holds veldra-convert and veldra-mutate (build/bin, build-asan/bin). Exits 77 when
# yaz-marcdump, xmllint or MARC::Record is missing.
set -uo pipefail

if [ "${1:-}" = --cases ]; then
    # One batch of seeds, in a folder of its own: RUN_* come from the caller.
    shift
    mapfile -t RUN_INPUTS <<< "$RUN_INPUTS_LIST"
    mapfile -t RUN_LINES <<< "$RUN_LINES_LIST"
    batch=$(mktemp -d "$RUN_WORK/batch.XXXXXX")
    list="$batch/list"
    : > "$list"
    . "$RUN_HERE/judge.sh"
    # Mnemonic lines made from the line form of the seeds and damaged, read with --from mrk:
    # exit 0 or 1, the output read by yaz-marcdump, our --check and MARC::Record (and for some
    # seeds written as MARC 21 XML and lines too, judged as the exports' are), and the bad
    # file the input's bytes: read again, it holds as many records as the report counts bad.
    lines_case() {
        "$RUN_BIN/veldra-mutate" --lines "$seed" "$dir/in.mrk" "${RUN_LINES[@]}" \
            > "$dir/what-lines" || {
            fail "veldra-mutate --lines failed"
            return
        }
        echo "lines:$(cat "$dir/what-lines")" >> "$dir/what"
        local lopts=(--records --quiet --from mrk) lrc
        case $((seed / 3 % 4)) in
            1) lopts+=(--encoding iso-8859-1) ;;
            2) lopts+=(--encoding cp850) ;;
            3) lopts+=(--encoding utf-8) ;;
        esac
        "$RUN_BIN/veldra-convert" "${lopts[@]}" --bad "$dir/lines-bad.mrk" \
            --report "$dir/lines.json" "$dir/in.mrk" "$dir/lines.mrc" 2> "$dir/lines-err"
        lrc=$?
        if [ $lrc != 0 ] && [ $lrc != 1 ]; then
            fail "lines: exit $lrc: $(head -c 300 "$dir/lines-err")"
            return
        fi
        if grep -q -e 'runtime error' -e 'Sanitizer' "$dir/lines-err"; then
            fail "lines: sanitizer: $(grep -m1 -e 'runtime error' -e 'Sanitizer' "$dir/lines-err")"
            return
        fi
        if [ $lrc = 0 ] && [ ! -f "$dir/lines.mrc" ]; then
            fail "lines: exit 0 with no output written"
            return
        fi
        if [ $lrc = 1 ] && [ -e "$dir/lines.mrc" ]; then
            fail "lines: exit 1 with an output written"
            return
        fi
        local bad
        bad=$(perl -MJSON::PP -0777 -ne 'print decode_json($_)->{badRecords}' "$dir/lines.json")
        if [ -f "$dir/lines-bad.mrk" ]; then
            "$RUN_BIN/veldra-convert" "${lopts[@]}" --report "$dir/again.json" \
                "$dir/lines-bad.mrk" "$dir/again.mrc" 2> /dev/null
            local again
            again=$(perl -MJSON::PP -0777 -ne 'print decode_json($_)->{recordsRead}' "$dir/again.json")
            if [ "$again" != "$bad" ] || [ "$(stat -c %s "$dir/lines-bad.mrk")" -gt "$(stat -c %s "$dir/in.mrk")" ]; then
                fail "lines: the bad file reads as $again records, the report counts $bad bad"
                return
            fi
            rm -f "$dir/again.json" "$dir/again.mrc"
        elif [ "$bad" != 0 ]; then
            fail "lines: $bad bad records and no bad file"
            return
        fi
        echo "$seed" >> "$batch/lines"
        if [ $lrc = 1 ]; then
            echo "- $dir/lines.json" >> "$list"
            return
        fi
        if ! yaz_reads "$dir/lines.mrc"; then
            fail "lines: yaz-marcdump: $yaz_said"
            return
        fi
        if ! check_ok "$dir/lines.mrc" "$dir/lines.json"; then
            fail "lines: --check of the output: $check_said"
            return
        fi
        echo "$dir/lines.mrc $dir/lines.json" >> "$list"
        echo "$seed" >> "$batch/lines-written"
        [ $((seed % 7)) = 1 ] || return
        "$RUN_BIN/veldra-convert" "${lopts[@]}" --format marcxml "$dir/in.mrk" "$dir/lines.xml" \
            2> /dev/null
        local xml=$?
        "$RUN_BIN/veldra-convert" "${lopts[@]}" --format mrk "$dir/in.mrk" "$dir/lines.out.mrk" \
            2> /dev/null
        local mrk=$?
        if [ $xml != 0 ] || [ $mrk != 0 ]; then
            fail "lines: exit 0 as ISO 2709, $xml as MARC 21 XML, $mrk as mnemonic lines"
            return
        fi
        if ! xmllint --noout "$dir/lines.xml" > "$dir/xmllint" 2>&1; then
            fail "lines: xmllint: $(head -c 300 "$dir/xmllint")"
            return
        fi
        if ! yaz_reads_xml "$dir/lines.xml"; then
            fail "lines: yaz-marcdump on the MARC 21 XML: $yaz_said"
            return
        fi
        if ! perl "$RUN_HERE/same_records.pl" "$dir/lines.mrc" "$dir/lines.xml" > "$dir/same" 2>&1; then
            fail "lines: the MARC 21 XML holds other records: $(head -c 300 "$dir/same")"
            return
        fi
        "$RUN_BIN/veldra-convert" --records --quiet --leader-keep-all --from mrk \
            "$dir/lines.out.mrk" "$dir/lines.back.mrc" 2> /dev/null
        if ! same_output "$dir/lines.mrc" "$dir/lines.back.mrc"; then
            fail "lines: the lines written read back otherwise"
            return
        fi
        rm -f "$dir/xmllint" "$dir/same" "$dir/lines.back.mrc" "$dir/lines.out.mrk"
        echo "$dir/lines.xml $dir/lines.json" >> "$list"
        echo "$seed" >> "$batch/lines-forms"
    }
    for seed in "$@"; do
        dir="$batch/$seed"
        mkdir "$dir"
        fail() {
            echo "FAIL $seed $(cat "$dir/what" 2> /dev/null): $*" >> "$batch/failures"
            touch "$dir/failed"
        }
        [ $((seed % 3)) = 1 ] && [ ${#RUN_LINES[@]} -gt 0 ] && lines_case
        "$RUN_BIN/veldra-mutate" "$seed" "$dir/in.iso" "${RUN_INPUTS[@]}" > "$dir/what" || {
            fail "veldra-mutate failed"
            continue
        }
        options=(--records --quiet)
        [ $((seed % 2)) = 1 ] && options+=(--indicators-in-text)
        case $((seed / 2 % 4)) in
            1) options+=(--encoding cp850) ;;
            2) options+=(--encoding utf-8) ;;
            3) options+=(--encoding iso-8859-1) ;;
        esac
        [ $((seed % 11)) = 0 ] && options+=(--output-encoding same)
        case $((seed / 8 % 6)) in
            1) options+=(--profile cds --organization BR1.1) ;;
            2) options+=(--profile lilacs) ;;
            3) options+=(--profile marc --unmapped drop) ;;
        esac
        [ $((seed % 13)) = 0 ] && options+=(--leader-keep-all)
        [ $((seed % 17)) = 0 ] && options+=(--subfield-in 36)
        "$RUN_BIN/veldra-convert" "${options[@]}" --threads 1 --bad "$dir/bad.iso" \
            --report "$dir/report.json" "$dir/in.iso" "$dir/out.mrc" 2> "$dir/err"
        rc=$?
        if [ $rc != 0 ] && [ $rc != 1 ]; then
            fail "exit $rc: $(head -c 300 "$dir/err")"
            continue
        fi
        # On eight threads, the export framed in chunks of a few hundred bytes so that the
        # damage falls across their joins, the run gives the same bytes as on one; and on
        # two (a third of the seeds), reading and converting in turns a few records at a time.
        mkdir "$dir/threads"
        threads=8 records_per_batch=
        [ $((seed % 3)) = 0 ] && threads=2 records_per_batch=$((1 + seed % 9))
        VELDRA_FRAME_CHUNK=$((64 + seed * 37 % 2000)) VELDRA_RECORD_BATCH=$records_per_batch \
            "$RUN_BIN/veldra-convert" "${options[@]}" \
            --threads $threads --bad "$dir/threads/bad.iso" --report "$dir/threads/report.json" \
            "$dir/in.iso" "$dir/threads/out.mrc" 2> "$dir/threads/err"
        threaded=$?
        if [ $threaded != $rc ]; then
            fail "exit $rc on one thread, $threaded on $threads"
            continue
        fi
        if ! both_or_neither "$dir/out.mrc" "$dir/threads/out.mrc" \
            || { [ -e "$dir/out.mrc" ] && ! same_output "$dir/out.mrc" "$dir/threads/out.mrc"; } \
            || ! cmp -s <(grep -v '"output"' "$dir/report.json") \
                <(grep -v '"output"' "$dir/threads/report.json") \
            || ! both_or_neither "$dir/bad.iso" "$dir/threads/bad.iso" \
            || { [ -e "$dir/bad.iso" ] && ! cmp -s "$dir/bad.iso" "$dir/threads/bad.iso"; } \
            || ! cmp -s "$dir/err" <(sed "s|$dir/threads/|$dir/|g" "$dir/threads/err"); then
            fail "$threads threads give other bytes than one"
            continue
        fi
        rm -rf "$dir/threads"
        if grep -q -e 'runtime error' -e 'Sanitizer' "$dir/err"; then
            fail "sanitizer: $(grep -m1 -e 'runtime error' -e 'Sanitizer' "$dir/err")"
            continue
        fi
        [ $rc = 0 ] && echo "$seed" >> "$batch/written" || echo "$seed" >> "$batch/refused"
        if [ $rc = 0 ] && [ ! -f "$dir/out.mrc" ]; then
            fail "exit 0 with no output written"
            continue
        fi
        if [ $rc = 1 ] && [ -e "$dir/out.mrc" ]; then
            fail "exit 1 with an output written"
            continue
        fi
        if [ $((seed % 4)) = 3 ]; then
            "$RUN_BIN/veldra-convert" "${options[@]}" - "$dir/piped.mrc" < "$dir/in.iso" 2> /dev/null
            piped=$?
            if [ $piped != $rc ]; then
                fail "exit $rc from the file, $piped from a pipe"
                continue
            fi
            if [ $rc = 0 ] && ! same_output "$dir/out.mrc" "$dir/piped.mrc"; then
                fail "a pipe gives other bytes than the file"
                continue
            fi
            rm -f "$dir/piped.mrc"
        fi
        # A seventh of the seeds also write MARC 21 XML and mnemonic lines (not with the
        # input's own bytes kept, which only ISO 2709 can carry): the same exit status, XML
        # that xmllint and yaz-marcdump take and MARC::Record reads into the records of the
        # ISO 2709 output, and lines that read back into that output.
        if [ $((seed % 7)) = 5 ] && [ $((seed % 11)) != 0 ]; then
            "$RUN_BIN/veldra-convert" "${options[@]}" --format marcxml "$dir/in.iso" \
                "$dir/out.xml" 2> /dev/null
            xml=$?
            "$RUN_BIN/veldra-convert" "${options[@]}" --format mrk "$dir/in.iso" \
                "$dir/out.mrk" 2> /dev/null
            mrk=$?
            if [ $xml != $rc ] || [ $mrk != $rc ]; then
                fail "exit $rc as ISO 2709, $xml as MARC 21 XML, $mrk as mnemonic lines"
                continue
            fi
            if [ $rc = 0 ]; then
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
                "$RUN_BIN/veldra-convert" --records --quiet --leader-keep-all --from mrk \
                    "$dir/out.mrk" "$dir/back.mrc" 2> "$dir/back-err"
                if ! same_output "$dir/out.mrc" "$dir/back.mrc"; then
                    fail "the mnemonic lines read back otherwise: $(head -c 200 "$dir/back-err")"
                    continue
                fi
                rm -f "$dir/xmllint" "$dir/same" "$dir/back.mrc" "$dir/back-err"
                # The lines as an editor that saves in Latin-1 leaves them, with a byte
                # beyond ASCII put in each data field: read in UTF-8 (the default) or in the
                # encoding named, their records still say rightly what their texts are.
                perl -MEncode -pe '$_ = encode("iso-8859-1", decode("UTF-8", $_), sub { "?" });
                    s/^(=[1-9][0-9][0-9]  ..\$.)/$1\xE9/' "$dir/out.mrk" > "$dir/latin.mrk"
                for named in utf8 latin; do
                    encoding=()
                    [ $named = latin ] && encoding=(--encoding iso-8859-1)
                    if ! "$RUN_BIN/veldra-convert" --records --quiet --from mrk "${encoding[@]}" \
                        --report "$dir/$named.json" "$dir/latin.mrk" "$dir/$named.mrc" \
                        2> "$dir/$named-err"; then
                        fail "Latin-1 lines read as $named: $(head -c 200 "$dir/$named-err")"
                        continue 2
                    fi
                    if ! yaz_reads "$dir/$named.mrc"; then
                        fail "yaz-marcdump on Latin-1 lines read as $named: $yaz_said"
                        continue 2
                    fi
                    if ! check_ok "$dir/$named.mrc" "$dir/$named.json"; then
                        fail "--check of Latin-1 lines read as $named: $check_said"
                        continue 2
                    fi
                    rm -f "$dir/$named-err" "$dir/check"
                    echo "$dir/$named.mrc $dir/$named.json" >> "$list"
                done
                echo "$seed" >> "$batch/forms"
                echo "$dir/out.xml $dir/report.json" >> "$list"
            fi
        fi
        left=$(cd "$dir" && ls -A | grep -v -x -e in.iso -e out.mrc -e bad.iso -e report.json \
            -e err -e what -e out.xml -e out.mrk -e latin.mrk -e utf8.mrc -e utf8.json \
            -e latin.mrc -e latin.json -e in.mrk -e what-lines -e lines.mrc -e lines.json \
            -e lines-bad.mrk -e lines-err -e lines.xml)
        if [ -n "$left" ]; then
            fail "left behind: $left"
            continue
        fi
        # The check reads anything and answers 0 or 1; what it calls clean, the readers of
        # MARC 21 read as it stands, with as many records as it counted.
        "$RUN_BIN/veldra-convert" --check "$dir/in.iso" > "$dir/check-in" 2> "$dir/check-err"
        rc2=$?
        if [ $rc2 != 0 ] && [ $rc2 != 1 ]; then
            fail "--check of the input: exit $rc2: $(head -c 300 "$dir/check-err")"
            continue
        fi
        if [ $rc2 = 0 ]; then
            echo "$seed" >> "$batch/clean-inputs"
            if ! yaz_reads "$dir/in.iso"; then
                fail "--check calls the input clean, but yaz-marcdump: $yaz_said"
                continue
            fi
            echo "$dir/in.iso =$(head -1 "$dir/check-in" | cut -d' ' -f1)" >> "$list"
        fi
        if [ $rc = 1 ]; then
            echo "- $dir/report.json" >> "$list"
            continue
        fi
        if ! yaz_reads "$dir/out.mrc"; then
            fail "yaz-marcdump: $yaz_said"
            continue
        fi
        # Our check agrees (but not on the encoding of an output that keeps the input's
        # bytes: when told the wrong encoding, leader/09 cannot say what the texts are).
        if [ $((seed % 11)) != 0 ] && ! check_ok "$dir/out.mrc" "$dir/report.json"; then
            fail "--check of the output: $check_said"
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
inputs=("$top"/tests/data/mutation/*.iso)
corpus="$top/../shared/corpus"
if [ -d "$corpus" ]; then
    inputs+=("$corpus"/isis/* "$corpus"/marc21/*)
else
    echo "run.sh: no folder $corpus of real exports; the sample files in tests/data/mutation alone"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-mutation.XXXXXX")
trap 'rm -rf "$work"' EXIT
export RUN_BIN="$bin" RUN_WORK="$work" RUN_HERE="$here"
# A sanitizer's finding in the check or the pipe run fails as surely as one in the conversion.
sanitizer_exit_status
# The line form of every input that record mode reads, and the hand-edited lines among the
# sample files, for the mnemonic-line cases.
mkdir "$work/lines"
lines=("$top"/tests/data/mutation/*.mrk)
for input in "${inputs[@]}"; do
    form="$work/lines/$(basename "$input").mrk"
    "$bin/veldra-convert" --records --quiet --format mrk "$input" "$form" 2> /dev/null \
        && lines+=("$form")
done
# An array does not cross into child processes: the inputs go as lines of one variable.
RUN_INPUTS_LIST=$(printf '%s\n' "${inputs[@]}")
RUN_LINES_LIST=$(printf '%s\n' "${lines[@]}")
export RUN_INPUTS_LIST RUN_LINES_LIST
start=$(date +%s)
seq "$first" $((first + count - 1)) \
    | xargs -P "$jobs" -n 25 bash "$0" --cases
seconds=$(($(date +%s) - start))
failures=$(cat "$work"/batch.*/failures 2> /dev/null)
written=$(cat "$work"/batch.*/written 2> /dev/null | wc -l)
refused=$(cat "$work"/batch.*/refused 2> /dev/null | wc -l)
clean=$(cat "$work"/batch.*/clean-inputs 2> /dev/null | wc -l)
forms=$(cat "$work"/batch.*/forms 2> /dev/null | wc -l)
lines_runs=$(cat "$work"/batch.*/lines 2> /dev/null | wc -l)
lines_forms=$(cat "$work"/batch.*/lines-forms 2> /dev/null | wc -l)
lines_written=$(cat "$work"/batch.*/lines-written 2> /dev/null | wc -l)
nfail=$(printf '%s' "$failures" | grep -c '^FAIL' || true)
if [ -n "${KEEP:-}" ] && [ "$nfail" != 0 ]; then
    mkdir -p "$KEEP"
    for d in "$work"/batch.*/*/; do [ -d "$d" ] && cp -r "$d" "$KEEP/"; done
fi
echo "run.sh: seeds $first-$((first + count - 1)) in $seconds s: $written exited 0 and were read clean or failed below ($forms of them also written as MARC 21 XML and mnemonic lines), $refused exited 1 (nothing converted), $clean inputs the check called clean were read clean or failed below; $lines_runs damaged mnemonic-line files read (${#lines[@]} sample files; $lines_written exited 0 and were read clean or failed below, $lines_forms also written as MARC 21 XML and lines); $nfail failures"
[ -n "$failures" ] && printf '%s\n' "$failures" | head -50
# Every seed ends written, refused or failed: fewer means seeds were lost unjudged.
if [ $((written + refused + nfail)) -lt "$count" ]; then
    echo "run.sh: only $((written + refused + nfail)) of $count seeds were judged"
    exit 1
fi
[ "$nfail" = 0 ]
