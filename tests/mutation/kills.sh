#!/usr/bin/env bash
# Record mode ended by a signal: each seed starts a conversion (an export of a few records,
# of some hundreds or of some thousands; ISO 2709, MARC 21 XML or mnemonic lines; one or
# more threads) over an earlier output, bad file and report, or where there were none, and
# sends it SIGKILL, SIGTERM, SIGINT or SIGHUP at a random time, or stops it before one of
# its renames (VELDRA_STOP_BEFORE_RENAME) and sends the signal there. The files it leaves
# are held against the same run left to finish (the new set) and against veldra-convert(1),
# SIGNALS:
# - each of the three is the earlier file (or stays absent) or the new one, nothing else;
#   the new ones are the first of output, bad file, report, in that order, so that a report
#   never describes an output that is not there;
# - exit 0 (the run finished, or the signal came once the renames had begun): the new set,
#   no temporary file; after the renames had begun, standard error says the signal came;
# - ended by SIGTERM, SIGINT or SIGHUP: the earlier set, or the new one when the signal came
#   after the run had finished its files; no temporary file;
# - ended by SIGKILL: temporary files (.NAME.XXXXXX) only of files not renamed yet, at most
#   one each; once one file is renamed, each of the others has its new version in its own.
# Failures are listed with their seed and what was done; KEEP=DIR keeps their files.
#   tests/mutation/kills.sh BIN_DIR COUNT [FIRST_SEED] [JOBS]
# BIN_DIR holds veldra-convert (build/bin, build-asan/bin).
set -uo pipefail

files=(output bad report)

# The bytes of FILE with the time of conversion that a profile writes in 005 made one.
timeless() { perl -0777 -pe 's/\d{14}\.\d/T/g' "$1"; }
same_file() {
    cmp -s "$1" "$2" && return 0
    [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] && cmp -s <(timeless "$1") <(timeless "$2")
}

if [ "${1:-}" = --cases ]; then
    shift
    mapfile -t combos <<< "$RUN_COMBOS_LIST"
    batch=$(mktemp -d "$RUN_WORK/batch.XXXXXX")
    # The shell's word on each child a signal ended is no finding.
    exec 2>> "$batch/shell"
    for seed in "$@"; do
        dir="$batch/$seed"
        mkdir "$dir"
        fail() {
            echo "FAIL $seed $what: $*" >> "$batch/failures"
            touch "$dir/failed"
        }
        # The run: options, and where its set left to finish is (RUN_WORK/ref/N).
        c=$((seed % ${#combos[@]}))
        ref="$RUN_WORK/ref/$c"
        read -r -a options <<< "${combos[$c]}"
        out=$(cat "$ref/output-name")
        names=("$out" bad.iso r.json)
        signals=(KILL TERM INT KILL HUP TERM KILL INT)
        signal=${signals[$((seed / ${#combos[@]} % ${#signals[@]}))]}
        # Most seeds start over earlier files, some where there were none.
        with_earlier=$((seed % 5 != 0))
        if [ $with_earlier = 1 ]; then
            for k in 0 1 2; do echo "earlier ${files[$k]}" > "$dir/${names[$k]}"; done
        fi
        renames=$(cat "$ref/renames")
        if [ $((seed % 2)) = 0 ] && [ "$renames" -gt 0 ]; then
            at=$((seed / 2 % renames))
            mode=rename
            what="${options[*]}: SIG$signal before rename $((at + 1)) of $renames"
            (cd "$dir" && VELDRA_STOP_BEFORE_RENAME=1 exec "$RUN_BIN/veldra-convert" \
                "${options[@]}" --bad bad.iso --report r.json "$out" 2> err) &
            pid=$!
            stops=0
            while :; do
                state=$(sed 's/.*) \(.\).*/\1/' "/proc/$pid/stat" 2> /dev/null) || break
                case $state in
                    T)
                        if [ $stops = "$at" ]; then
                            kill -s "$signal" $pid
                            [ "$signal" != KILL ] && kill -s CONT $pid
                        else
                            kill -s CONT $pid
                        fi
                        stops=$((stops + 1))
                        ;;
                    Z) break ;;
                    *) sleep 0.002 ;;
                esac
            done
        else
            # A time over the whole run, or near its end, where the files are finished.
            mode="time"
            ms=$(cat "$ref/ms")
            delay=$(perl -e 'srand($ARGV[0]); my $ms = $ARGV[1] + 2;
                printf "%.4f", (rand() < 0.5 ? rand(1.1 * $ms) : $ms * (0.8 + rand(0.3))) / 1000' \
                "$seed" "$ms")
            what="${options[*]}: SIG$signal after $delay s (a run of $ms ms)"
            (cd "$dir" && exec "$RUN_BIN/veldra-convert" "${options[@]}" --bad bad.iso \
                --report r.json "$out" 2> err) &
            pid=$!
            sleep "$delay"
            kill -s "$signal" $pid 2> /dev/null
        fi
        wait $pid 2> /dev/null
        rc=$?
        if grep -a -q -e 'runtime error' -e 'Sanitizer' "$dir/err"; then
            fail "sanitizer: $(grep -a -m1 -e 'runtime error' -e 'Sanitizer' "$dir/err")"
            continue
        fi
        # Each file: new (n), earlier (e) or absent as before (-); else it fails.
        state=""
        for k in 0 1 2; do
            name=${names[$k]}
            if [ -f "$ref/$name.replaced" ] && [ -f "$dir/$name" ] \
                && same_file "$dir/$name" "$ref/$name"; then
                state+=n
            elif [ $with_earlier = 1 ] && [ "$(cat "$dir/$name" 2> /dev/null)" = "earlier ${files[$k]}" ]; then
                state+=e
            elif [ $with_earlier = 0 ] && [ ! -e "$dir/$name" ]; then
                state+=-
            else
                fail "exit $rc: the ${files[$k]} $name is neither the earlier one nor the new one"
                continue 2
            fi
        done
        # What the finished run replaces, in its order: all new, or none, or the first ones.
        complete=$(cat "$ref/state-$with_earlier")
        before=$(tr n "$([ $with_earlier = 1 ] && echo e || echo -)" <<< "$complete")
        order=$(tr -d -c n <<< "$state")
        prefix_ok=0
        for k in 0 1 2 3; do
            [ "$state" = "${complete:0:$k}${before:$k}" ] && prefix_ok=1
        done
        if [ $prefix_ok = 0 ]; then
            fail "exit $rc: a split set: $state (output, bad file, report; n new, e earlier, - absent; finished: $complete)"
            continue
        fi
        temporaries=$(cd "$dir" && ls -A | grep -v -x -e "$out" -e bad.iso -e r.json -e err)
        odd=$(grep -v -E -x "\.($(sed 's/\./\\./g' <<< "$out")|bad\.iso|r\.json)\.[A-Za-z0-9]{6}" \
            <<< "$temporaries" | grep .)
        if [ -n "$odd" ]; then
            fail "exit $rc: files that are no temporary files of the three: $odd"
            continue
        fi
        for k in 0 1 2; do
            name=${names[$k]}
            count=$(grep -c -E -x "\.$(sed 's/\./\\./g' <<< "$name")\.[A-Za-z0-9]{6}" <<< "$temporaries")
            if [ "$count" -gt 1 ]; then
                fail "exit $rc: $count temporary files of $name"
                continue 2
            fi
            if [ "$count" = 1 ] && [ "${state:$k:1}" = n ]; then
                fail "exit $rc: $name renamed, and its temporary file left too"
                continue 2
            fi
            # Once the renames have begun, each file not renamed yet waits whole in its own.
            if [ -n "$order" ] && [ "${state:$k:1}" != n ] && [ "${complete:$k:1}" = n ]; then
                tmp=$(cd "$dir" && ls -A | grep -E -x "\.$(sed 's/\./\\./g' <<< "$name")\.[A-Za-z0-9]{6}")
                if [ -z "$tmp" ] || ! same_file "$dir/$tmp" "$ref/$name"; then
                    fail "exit $rc: set $state, and the new $name is not whole in its temporary file"
                    continue 2
                fi
            fi
        done
        if [ "$rc" -lt 128 ]; then
            if [ "$rc" != "$(cat "$ref/rc")" ] || [ "$state" != "$complete" ] || [ -n "$temporaries" ]; then
                fail "exit $rc (finished: $(cat "$ref/rc")), set $state (finished: $complete), temporary files: $temporaries"
                continue
            fi
            if [ "$signal" != KILL ] && [ "$(cat "$ref/renames")" -gt 0 ] && [ $((seed % 2)) = 0 ] \
                && ! grep -a -q "SIG$signal came while the files were put in place" "$dir/err"; then
                fail "exit $rc after SIG$signal during the renames, and standard error does not say so: $(head -c 200 "$dir/err")"
                continue
            fi
            echo "$seed $mode" >> "$batch/finished"
        elif [ "$rc" = 137 ]; then
            [ "$signal" = KILL ] || { fail "ended by SIGKILL, sent SIG$signal"; continue; }
            [ -n "$order" ] && [ "$state" != "$complete" ] && echo "$seed $mode" >> "$batch/split-by-kill"
            echo "$seed $mode" >> "$batch/killed"
        else
            if [ "$rc" != $((128 + $(kill -l "$signal"))) ]; then
                fail "exit $rc after SIG$signal"
                continue
            fi
            if [ -n "$temporaries" ] || { [ "$state" != "$complete" ] && [ -n "$order" ]; }; then
                fail "ended by SIG$signal with the set $state (finished: $complete), temporary files: $temporaries"
                continue
            fi
            echo "$seed $mode" >> "$batch/ended"
        fi
        rm -rf "$dir"
    done
    exit 0
fi

bin=$(cd "${1:?BIN_DIR}" && pwd)
count=${2:?COUNT}
first=${3:-1}
jobs=${4:-4}
here=$(cd "$(dirname "$0")" && pwd)
top="$here/../.."
. "$here/judge.sh"
sanitizer_exit_status
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-kills.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Exports of a few records, of some hundreds and of some thousands, from the sample exports and
# the corpus, some records of them bad.
small="$top/tests/data/mutation/cds-hash-lf.iso"
cat "$top"/tests/data/mutation/*.iso > "$work/medium.iso"
corpus="$top/../shared/corpus"
[ -d "$corpus" ] && cat "$corpus"/isis/*.iso >> "$work/medium.iso"
for _ in $(seq 20); do cat "$work/medium.iso"; done > "$work/large.iso"
combos=(
    "--records --quiet $small"
    "--records --quiet --profile cds --format marcxml $small"
    "--records --quiet $work/medium.iso"
    "--records --quiet --profile cds --format mrk --threads 2 $work/medium.iso"
    "--records --quiet --threads 1 $work/large.iso"
    "--records --quiet --profile cds --format marcxml $work/large.iso"
    "--records --quiet --format mrk --threads 4 $work/large.iso"
    "--records --quiet --profile lilacs --threads 1 --format marcxml $work/large.iso"
)
# Each left to finish, over earlier files and where there were none: its exit status, its
# files (NAME.replaced for those it replaces), how long it takes.
for c in "${!combos[@]}"; do
    ref="$work/ref/$c"
    mkdir -p "$ref"
    read -r -a options <<< "${combos[$c]}"
    case " ${options[*]} " in
        *" marcxml "*) out=out.xml ;;
        *" mrk "*) out=out.mrk ;;
        *) out=out.mrc ;;
    esac
    echo "$out" > "$ref/output-name"
    names=("$out" bad.iso r.json)
    for with_earlier in 0 1; do
        run="$ref/run-$with_earlier"
        mkdir "$run"
        if [ $with_earlier = 1 ]; then
            for k in 0 1 2; do echo "earlier ${files[$k]}" > "$run/${names[$k]}"; done
        fi
        start=$(date +%s%N)
        (cd "$run" && exec "$bin/veldra-convert" "${options[@]}" --bad bad.iso --report r.json \
            "$out" 2> /dev/null)
        echo $? > "$ref/rc"
        echo $((($(date +%s%N) - start) / 1000000)) > "$ref/ms"
        state=""
        for k in 0 1 2; do
            if [ -f "$run/${names[$k]}" ] && [ "$(cat "$run/${names[$k]}")" != "earlier ${files[$k]}" ]; then
                state+=n
                cp "$run/${names[$k]}" "$ref/${names[$k]}"
                touch "$ref/${names[$k]}.replaced"
            else
                state+=$([ $with_earlier = 1 ] && echo e || echo -)
            fi
        done
        echo "$state" > "$ref/state-$with_earlier"
        tr -d -c n <<< "$state" | wc -c > "$ref/renames"
    done
done
export RUN_BIN="$bin" RUN_WORK="$work"
RUN_COMBOS_LIST=$(printf '%s\n' "${combos[@]}")
export RUN_COMBOS_LIST
start=$(date +%s)
seq "$first" $((first + count - 1)) | xargs -P "$jobs" -n 25 bash "$0" --cases
seconds=$(($(date +%s) - start))
failures=$(cat "$work"/batch.*/failures 2> /dev/null)
finished=$(cat "$work"/batch.*/finished 2> /dev/null | wc -l)
ended=$(cat "$work"/batch.*/ended 2> /dev/null | wc -l)
killed=$(cat "$work"/batch.*/killed 2> /dev/null | wc -l)
split=$(cat "$work"/batch.*/split-by-kill 2> /dev/null | wc -l)
split_in_time=$(cat "$work"/batch.*/split-by-kill 2> /dev/null | grep -c ' time$')
at_rename=$(cat "$work"/batch.*/{finished,ended,killed} 2> /dev/null | grep -c ' rename$')
in_time=$(cat "$work"/batch.*/{ended,killed} 2> /dev/null | grep -c ' time$')
nfail=$(printf '%s' "$failures" | grep -c '^FAIL' || true)
if [ -n "${KEEP:-}" ] && [ "$nfail" != 0 ]; then
    mkdir -p "$KEEP"
    for d in "$work"/batch.*/*/; do [ -d "$d" ] && cp -r "$d" "$KEEP/"; done
fi
echo "kills.sh: seeds $first-$((first + count - 1)) in $seconds s: $at_rename signals before a rename, the others at a random time ($in_time of them ended the run); $finished ran to the end (the signal too late, or during the renames), $ended ended by SIGTERM, SIGINT or SIGHUP, $killed by SIGKILL ($split of them between two renames, $split_in_time of those at a random time); $nfail failures"
[ -n "$failures" ] && printf '%s\n' "$failures" | head -50
[ "$nfail" = 0 ]
