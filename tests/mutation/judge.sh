# shellcheck shell=bash
# The judges of a run's outputs, shared by the mutation scripts (sourced; RUN_BIN names the
# folder of veldra-convert).

# Both files are there, or neither.
both_or_neither() {
    if [ -e "$1" ]; then [ -e "$2" ]; else [ ! -e "$2" ]; fi
}
# Two outputs are the same bytes, but for the time of conversion that a profile writes in
# 005 (the same length each time).
same_output() {
    cmp -s "$1" "$2" && return 0
    [ "$(stat -c %s "$1")" = "$(stat -c %s "$2")" ] || return 1
    cmp -s <(yaz-marcdump -i marc -o line "$1" 2>&1 | grep -a -v '^005 ') \
        <(yaz-marcdump -i marc -o line "$2" 2>&1 | grep -a -v '^005 ')
}
# yaz-marcdump reads FILE (of the form FORM, "marc" unless given) with no diagnostic; else
# yaz_said says what it said.
yaz_reads() {
    yaz-marcdump -i "${2:-marc}" -o line "$1" > "$1.yaz" 2> "$1.yaz-err"
    local yrc=$?
    yaz_said="exit $yrc $(grep -a -m1 -E '^(\(|<!--)' "$1.yaz") $(head -c 200 "$1.yaz-err")"
    local ok=0
    [ $yrc = 0 ] && [ ! -s "$1.yaz-err" ] && ! grep -a -q -E '^(\(|<!--)' "$1.yaz" || ok=1
    rm -f "$1.yaz" "$1.yaz-err"
    return $ok
}
# yaz-marcdump reads the MARC 21 XML FILE with no diagnostic.
yaz_reads_xml() {
    yaz-marcdump -i marcxml -o line "$1" > "$1.yaz" 2> "$1.yaz-err"
    local yrc=$?
    yaz_said="exit $yrc $(head -c 200 "$1.yaz-err")"
    local ok=0
    [ $yrc = 0 ] && [ ! -s "$1.yaz-err" ] || ok=1
    rm -f "$1.yaz" "$1.yaz-err"
    return $ok
}
# --check of FILE, a run's output, passes; or it finds only the C1 controls that the
# run's REPORT says decoding made and kept (the wrong code page named, as --check says).
check_ok() {
    "$RUN_BIN/veldra-convert" --check "$1" > "$1.check" 2>&1 && { rm -f "$1.check"; return 0; }
    local c1
    c1=$(perl -MJSON::PP -0777 -ne 'print decode_json($_)->{c1Controls} // 0' "$2" 2> /dev/null)
    if [ "${c1:-0}" -gt 0 ] && ! tail -n +2 "$1.check" | grep -v -E \
        -e '^texts that no MARC 21 record should hold: [0-9]+ C1 controls?, in [0-9]+ fields$' \
        -e '^record [0-9]+ field [0-9]{3}: [0-9]+ C1 controls? \(C1 controls: ' \
        -e '^\.\.\. and [0-9]+ more problems$' | grep -q .; then
        rm -f "$1.check"
        return 0
    fi
    check_said=$(head -c 300 "$1.check")
    rm -f "$1.check"
    return 1
}
# The readers the judges need are there; else says which are missing and returns 1.
judges_present() {
    if ! command -v yaz-marcdump > /dev/null || ! command -v xmllint > /dev/null \
        || ! perl -MMARC::File::USMARC -MMARC::File::XML -MJSON::PP -e 1 2> /dev/null; then
        echo "$(basename "$0"): yaz-marcdump, xmllint or MARC::Record missing (scripts/bootstrap installs them)"
        return 1
    fi
}

# In the sanitizer build a finding ends the program with 86, which no run of ours returns.
sanitizer_exit_status() {
    export ASAN_OPTIONS="exitcode=86${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="halt_on_error=1:exitcode=86${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
}

# The end of a batch of seeds in the folder $1: MARC::Record reads the outputs listed in $2
# ("OUTPUT REPORT" a line), each verdict that is not ok is added to the batch's failures
# with the damages of its seed, and only the failures' folders stay.
judge_listed_and_keep_failures() {
    local batch=$1 list=$2 file verdict why dir
    perl "$RUN_HERE/check_output.pl" < "$list" > "$batch/perl"
    while read -r file verdict why; do
        [ "$verdict" = ok ] && continue
        dir=$(dirname "$file")
        touch "$dir/failed"
        echo "FAIL $(basename "$dir") $(cat "$dir/what"): $(basename "$file"): $why" >> "$batch/failures"
    done < "$batch/perl"
    for dir in "$batch"/*/; do
        [ -e "$dir/failed" ] || rm -rf "$dir"
    done
}
