#!/usr/bin/env bash
# A CDS/ISIS database in the real program under Xvfb, as a new user meets it with only the
# database's files: the input's "Examinar" offers master files, one is chosen; "Convertir"
# without record mode runs the byte filter, whose summary says the input is a master file and
# offers record mode; Yes turns to "Registros", the profile cds is chosen, "Convertir"
# converts the database, and the output is veldra-convert --records's byte for byte but for
# 005, its report naming the fields as the database's field definition table does.
# Needs the corpus (../shared/corpus); screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
mst="$here/../../../shared/corpus/isisdb/bireme-cisis_tests_CDS.mst"
if [ ! -f "$mst" ]; then
    echo "e2e: corpus not present, skipped"
    exit 77
fi
mst=$(cd "$(dirname "$mst")" && pwd)/$(basename "$mst")

under_xvfb "$@"
own_folder
cp "$program" "$work/veldra"
program="$work/veldra"
bin=$(dirname "$1")
. "$here/pages.sh"
timeless() { perl -pe 's/\d{14}\.\d/yyyymmddhhmmss.f/g' "$1"; }

# First start: the family registration; Escape ends it.
start
escape_ends

start
tab $tab_files
page_click 391 28             # the input's "Examinar"
wait_dialog "the input's file dialog"
# The folder first, to see what the dialog offers there, then the master file.
xdotool type --delay 5 "$(dirname "$mst")/"
xdotool key Return
wait_still "$dialog"
shot input-dialog
xdotool key ctrl+a
xdotool type --delay 5 "$mst"
xdotool key Return
wait_idle "the input's file dialog to close"
type_path 200 66 "$work/cds.mrc"
shot files

# The byte filter: its summary says what the input is and offers record mode; Yes takes it.
convertir
box
shot byte-filter-summary
answer Return
wait_idle
profile c
shot record-page
convertir
# The byte filter's output is there, typed by hand: asked about, and Yes replaces it.
answer shift+Tab space
run_wrote "$work/cds.json"
wait_still "$window"
shot summary

"$bin/veldra-convert" --quiet --records --profile cds "$mst" "$work/cli.mrc"
cmp <(timeless "$work/cds.mrc") <(timeless "$work/cli.mrc") ||
    fail "the window's record mode on the master file differs from veldra-convert --records"
grep -q '"name": "Title"' "$work/cds.json" || fail "the report does not name tag 24 Title"
grep -q '"recordsWritten": 150' "$work/cds.json" || fail "not 150 records written"
escape_ends
echo "e2e: a master file chosen with Examinar, said by the byte filter and converted in record mode as veldra-convert converts it"
