#!/usr/bin/env bash
# Record mode and the check read every input once: each real export gives the same output,
# the same bad file, the same report, the same check and the same exit statuses whether it
# comes as a file, on standard input from a file, through a pipe, as /dev/stdin, by process
# substitution or through a named FIFO, and whether it is converted on one thread, on two or
# on eight.
#   same_bytes_every_way.sh VELDRA_CONVERT CORPUS_DIR
set -uo pipefail
convert=$(realpath "$1")
corpus=$2
if [ ! -d "$corpus" ]; then
    echo "corpus not present: $corpus"
    exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-every-way.XXXXXX")
trap 'rm -rf "$work"' EXIT
ways=(file redirect pipe dev-stdin substitution fifo)
failed=0
files=0

# way, file, command...: runs the command with the file's bytes coming that way to the
# argument "IN".
run_by() {
    local way=$1 file=$2 in=- fd=
    shift 2
    case $way in
    file) in=$file ;;
    dev-stdin) in=/dev/stdin ;;
    substitution)
        exec {fd}< <(cat "$file")
        in=/dev/fd/$fd
        ;;
    fifo)
        mkfifo in.fifo
        in=in.fifo
        # Neither end waits for ever when the other never comes.
        timeout 60 sh -c 'cat "$1" > in.fifo' sh "$file" &
        ;;
    esac
    local args=() arg status=0
    for arg in "$@"; do
        if [ "$arg" = IN ]; then args+=("$in"); else args+=("$arg"); fi
    done
    case $way in
    redirect) "${args[@]}" < "$file" || status=$? ;;
    pipe | dev-stdin) cat "$file" | "${args[@]}" || status=$? ;;
    *) timeout 60 "${args[@]}" || status=$? ;;
    esac
    case $way in
    substitution) exec {fd}<&- ;;
    fifo)
        wait
        rm -f in.fifo
        ;;
    esac
    return "$status"
}

# way, file: both runs into $work/<way>/, their exit statuses and messages kept beside.
convert_by() {
    local way=$1 file=$2 dir="$work/$1" status=0
    rm -rf "$dir" && mkdir "$dir" && cd "$dir" || return
    # The file is converted on one thread; the other ways on eight, the export framed in
    # chunks of 300 bytes, so that the records of a pipe or a FIFO cross many joins, or on
    # two reading and converting in turns, 3 records at a time.
    local threads=8 chunk=300 batch=
    [ "$way" = file ] && threads=1 chunk=
    case $way in redirect | substitution) threads=2 batch=3 ;; esac
    VELDRA_FRAME_CHUNK=$chunk VELDRA_RECORD_BATCH=$batch \
        run_by "$way" "$file" "$convert" --records --threads "$threads" \
        --bad bad.iso --report report.json IN out.mrc 2> err || status=$?
    echo "records $status" > status
    status=0
    run_by "$way" "$file" "$convert" --check IN > check 2>&1 || status=$?
    echo "check $status" >> status
    # The report names the input; all else in it must be the same.
    if [ -f report.json ]; then
        grep -v -E '"(path|input)": ' report.json > report.counts
        rm report.json
    fi
    cd "$work" || return
}

for file in "$corpus"/isis/* "$corpus"/marc21/*; do
    [ -f "$file" ] || continue
    files=$((files + 1))
    for way in "${ways[@]}"; do
        convert_by "$way" "$file"
    done
    for way in "${ways[@]:1}"; do
        if ! diff -r -q "$work/file" "$work/$way"; then
            echo "FAIL ${file#"$corpus"/} by $way differs from the file"
            diff "$work/file/err" "$work/$way/err" | cut -c 1-300 | head -n 10
            failed=1
        fi
    done
    if [ ! -s "$work/file/out.mrc" ] && grep -q "^records 0" "$work/file/status"; then
        echo "FAIL ${file#"$corpus"/}: exit 0 without an output"
        failed=1
    fi
done
echo "$files corpus files, each by ${#ways[@]} ways"
[ "$files" -gt 0 ] || failed=1
exit "$failed"
