#!/usr/bin/env bash
# Record mode in the real program under Xvfb, as a librarian uses it: the page "Registros"
# (record mode on, profile cds, an organisation code), "Convertir", the output against
# veldra-convert --records byte for byte but for 005, the seven choices in the store at the
# end and on the page at the next start; "Cancelar" during a run; the window closed, SIGTERM
# and SIGHUP during a run; a batch run converting in record mode that stores nothing, and one
# that fails with status 1.
# Needs the corpus (../shared/corpus); screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
corpus="$here/../../../shared/corpus/isis"
if [ ! -f "$corpus/scieloorg-pyisis_db_cds.iso" ]; then
    echo "e2e: corpus not present, skipped"
    exit 77
fi

under_xvfb "$@"
own_folder
cp "$program" "$work/veldra"
program="$work/veldra"
bin=$(dirname "$1")
reg="$bin/orvanne-reg"
app='\SOFTWARE\Orvanne\Apps\VELDRA'
cds="$corpus/scieloorg-pyisis_db_cds.iso"

. "$here/pages.sh"
# Scrolls the record view to the line of the output holding the text (the view's lines are
# those of yaz-marcdump) and takes a screenshot.
show_line() {
    local n
    yaz-marcdump "$work/out.mrc" > "$work/lines" 2> /dev/null || true
    n=$(grep -n -m 1 -F "$2" "$work/lines" | cut -d: -f1)
    [ -n "$n" ] || fail "no \"$2\" in the output"
    page_click 200 200
    xdotool key ctrl+Home
    xdotool key --repeat $((n + 2)) --delay 5 Down
    wait_still "$window"
    shot "$1"
}
# ISO 2709 or lines with the time of the run (005) blanked.
timeless() { perl -pe 's/\d{14}\.\d/yyyymmddhhmmss.f/g' "$1"; }
same_but_time() { cmp <(timeless "$1") <(timeless "$2"); }
# Whether the work folder holds N temporary files of a run into run.mrc.
temporaries() { [ "$(find "$work" -maxdepth 1 -name '.run.*' | wc -l)" = "$1" ]; }
not_earlier() { [ "$(head -c 7 "$1")" != earlier ]; }

# First start: the family registration; Escape ends it.
start
escape_ends

# Record mode with the profile cds, from the window.
start
tab $tab_files
type_path 200 26 "$cds"
type_path 200 66 "$work/out.mrc"
tab $tab_records
page_click 14 20              # "Convertir por registros (MARC 21)"
profile c                     # "cds"
page_click 200 170            # the organisation code
xdotool type --delay 5 "AR-BaUNL"
page_click 14 144             # "Indicadores en el texto del campo", then cleared again
page_click 14 144
shot record-page
convertir
run_wrote "$work/out.mrc"
wait_still "$window"
shot summary
"$bin/veldra-convert" --quiet --records --profile cds --organization AR-BaUNL "$cds" "$work/cli.mrc"
same_but_time "$work/out.mrc" "$work/cli.mrc" ||
    fail "the window's record mode differs from veldra-convert --records --profile cds"
[ -s "$work/out.bad" ] && fail "a bad file for an export without bad records"
escape_ends

# The seven choices in the store, with their types.
expect() {
    local got
    got=$("$reg" get "$app" "$1") || fail "$1 was not stored"
    [ "$got" = "$2" ] || fail "$1 is \"$got\", not \"$2\""
}
expect RecordMode 1
expect Profile cds
expect Encoding auto
expect IndicatorsInText 0
expect Organization AR-BaUNL
expect BadFile ""
expect ReportFile ""
"$reg" list "$app" > "$work/store-first"
grep -q 'RecordMode.*REG_DWORD' "$work/store-first" || fail "RecordMode is not a REG_DWORD"

# The next start shows them: with the paths typed again (typed paths are not remembered),
# Convertir converts in record mode with cds and the organisation code again.
rm "$work/out.mrc"
start
type_path 200 26 "$cds"
type_path 200 66 "$work/out.mrc"
tab $tab_records
shot record-page-restored
convertir
run_wrote "$work/out.mrc"
same_but_time "$work/out.mrc" "$work/cli.mrc" || fail "the second start did not restore the choices"

# The record view shows every script: Latin accents, Arabic, Ethiopic (profile marc, UTF-8).
tab $tab_files
type_path 200 26 "$corpus/abcd2_marcuni_marcutf8.iso"
tab $tab_records
profile m                       # "marc"
cp "$work/out.mrc" "$work/previous.mrc"
convertir
run_replaced "$work/out.mrc" "$work/previous.mrc"
show_line record-view-amharic "This is a test Amharic title"
show_line record-view-arabic "تصبح/ تصبحين على خير"
# A line whose text is Arabic reads from its tag on the left all the same (profile none).
tab $tab_files
type_path 200 26 "$corpus/abcd2_unicode.iso"
tab $tab_records
profile n                       # "none"
cp "$work/out.mrc" "$work/previous.mrc"
convertir
run_replaced "$work/out.mrc" "$work/previous.mrc"
show_line record-view-arabic-004 "004 سلام"
# "São Paulo" near the start of its line, where the view shows it (profile lilacs, ISO 8859-1 found).
tab $tab_files
type_path 200 26 "$corpus/bireme-isis2json_lilacs30.iso"
tab $tab_records
profile l                       # "lilacs"
cp "$work/out.mrc" "$work/previous.mrc"
convertir
run_replaced "$work/out.mrc" "$work/previous.mrc"
show_line record-view-sao-paulo "Universidade de São Paulo"
# And "Problèmes", some records into the cds export.
tab $tab_files
type_path 200 26 "$cds"
tab $tab_records
profile c
cp "$work/out.mrc" "$work/previous.mrc"
convertir
run_replaced "$work/out.mrc" "$work/previous.mrc"
show_line record-view-problemes "Problèmes de sédimentation"

# Cancelar: the input is a FIFO whose writer holds it open, so the run waits in it; the run
# stops while it waits.
cp "$work/out.mrc" "$work/before.mrc"
mkfifo "$work/in.fifo"
tab $tab_files
type_path 200 26 "$work/in.fifo"
(cat "$cds"; sleep 60) > "$work/in.fifo" &
writer=$!
convertir
wait_window '^Progreso conversión$'
wait_still "$found_window"
shot cancel
xdotool mousemove $((W_X + 92 + 37)) $((W_Y + 72 + 12)) click 1
wait_window_gone '^Progreso conversión$'
kill "$writer"; writer=""
wait_idle "the main window back, with the keyboard focus, after Cancelar"
cmp "$work/out.mrc" "$work/before.mrc" || fail "a cancelled run changed the output"
leftovers=$(find "$work" -maxdepth 1 -newer "$work/before.mrc" -type f ! -name log ! -name 'registry.db*')
[ -z "$leftovers" ] || fail "a cancelled run left files: $leftovers"
shot cancelled
escape_ends

# The window closed during a run, or the program ended by SIGTERM or SIGHUP: the input is a
# FIFO fed the export and then an endless damaged stream, in which no record ever ends; or
# nothing more while the FIFO stays open; or a FIFO whose writer never comes. The run stops,
# the program ends, the earlier output and bad file stay, no temporary file is left.
# (SIGINT is not tried: a job in the background of a script starts with it ignored.)
"$reg" set "$app" BadFile REG_SZ "$work/run.bad"
for ending in close close-waiting close-no-writer TERM HUP; do
    echo earlier > "$work/run.mrc"
    echo earlier > "$work/run.bad"
    start
    tab $tab_files
    type_path 200 26 "$work/in.fifo"
    type_path 200 66 "$work/run.mrc"
    case $ending in
    close-waiting) (cat "$cds"; exec sleep 60) > "$work/in.fifo" & writer=$! ;;
    close-no-writer) writer="" ;;
    *) (cat "$cds"; exec tr '\0' 1 < /dev/zero) > "$work/in.fifo" & writer=$! ;;
    esac
    convertir
    # The output typed by hand is there already: the window asks, and Yes starts the run.
    answer shift+Tab space
    wait_window '^Progreso conversión$'
    wait_until "a temporary output and bad file during the run" temporaries 2
    [ "$ending" = TERM ] && shot run-before-ending
    if [ "${ending#close}" != "$ending" ]; then
        python3 "$here/close_window.py" "$window"
        ended "closing the window during a run ($ending) did not end the program"
    else
        kill -s "$ending" "$pid"
        status=0
        wait "$pid" || status=$?
        pid=""
        [ "$status" = $((128 + $(kill -l "$ending"))) ] || fail "SIG$ending ended it with $status"
    fi
    if [ -n "$writer" ]; then
        kill "$writer" 2>/dev/null || true
        wait "$writer" 2>/dev/null || true
        writer=""
    fi
    leftovers=$(find "$work" -maxdepth 1 -name '.run.*')
    [ -z "$leftovers" ] || fail "ended by $ending during a run, it left $leftovers"
    [ "$(cat "$work/run.mrc" "$work/run.bad")" = "$(printf 'earlier\nearlier')" ] ||
        fail "ended by $ending during a run, it changed the earlier output or bad file"
done
"$reg" set "$app" BadFile REG_SZ ""

# A batch run with RecordMode=1 converts in record mode and stores nothing.
"$reg" set "$app" InFile REG_SZ "$cds"
"$reg" set "$app" OutFile REG_SZ "$work/batch.mrc"
"$reg" list "$app" > "$work/store-before"
echo earlier > "$work/batch.mrc"   # replaced without a question: a batch run never asks
start RUN
answer Return        # Yes
wait_until "the batch run to replace $work/batch.mrc" not_earlier "$work/batch.mrc"
box
shot batch-end
answer Return        # "Conversión ISO-MARC finalizada"
ended "the batch run did not end the program"
same_but_time "$work/batch.mrc" "$work/cli.mrc" || fail "the batch run did not convert in record mode"
grep -q "Registros leídos: 150; escritos: 150; erróneos: 0" "$work/log" ||
    fail "no summary on standard error: $(cat "$work/log")"
"$reg" list "$app" > "$work/store-after"
diff "$work/store-before" "$work/store-after" >&2 || fail "the batch run changed the store"

# A batch run whose input is missing is not "finalizada" and ends with status 1.
"$reg" set "$app" InFile REG_SZ "$work/none.iso"
start RUN
answer Return        # Yes
answer Return        # "No existe archivo de entrada"
ended "the failed batch run did not end the program" 1
echo "e2e: record mode, its remembered choices, the record view, Cancelar, ending during a run and batch mode as expected"
