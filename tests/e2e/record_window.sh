#!/usr/bin/env bash
# Record mode's files in the real program under Xvfb, as a new user meets them: a name typed
# in the output dialog without an extension gets the format's; an output named for another
# format is asked about before anything is written; a run without bad records writes no bad
# file and removes none, one with bad records names them in the summary; "Otro…" opens
# where the profiles are; a batch run whose input is missing says so on standard error and
# ends with status 1.
# Needs the corpus (../shared/corpus); screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
corpus="$here/../../../shared/corpus/isis"
cds="$corpus/scieloorg-pyisis_db_cds.iso"
wxis="$corpus/bireme-cisis_wxis_cds.iso"
if [ ! -f "$cds" ] || [ ! -f "$wxis" ]; then
    echo "e2e: corpus not present, skipped"
    exit 77
fi

under_xvfb "$@"
own_folder
export XDG_DATA_HOME="$work/data"
reg="$(dirname "$program")/orvanne-reg"
# The language files go beside the program: a copy of its own keeps them out of the build.
cp "$program" "$work/veldra"
program="$work/veldra"
app='\SOFTWARE\Orvanne\Apps\VELDRA'

# A second window of the program (a box or a file dialog) come, with the keyboard focus, or
# gone.
dialog_up() { wait_dialog; }
dialog_gone() { wait_idle "the dialog to close"; }
. "$here/pages.sh"

# First start: the family registration; Escape ends it.
start
escape_ends

# Format "Líneas mnemónicas", Examinar, a name typed without an extension and Enter: the
# output gets ".mrk"; the export has no bad record, so no bad file is written, and a file of
# that name stays as it was.
echo "a file of the user's" > "$work/gui_lil.bad"
start
tab $tab_files
type_path 200 26 "$cds"
tab $tab_records
page_click 14 20              # "Convertir por registros (MARC 21)"
format L
profile c
tab $tab_files
page_click 392 48             # the output's "Examinar"
dialog_up
shot output-dialog
xdotool key ctrl+a
xdotool type --delay 5 "$work/gui_lil"
xdotool key Return
dialog_gone
shot output-named
convertir
run_wrote "$work/gui_lil.mrk"
[ -e "$work/gui_lil" ] && fail "the output was written without its extension"
head -c 5 "$work/gui_lil.mrk" | grep -q '^=LDR ' || fail "gui_lil.mrk holds no mnemonic lines"
[ "$(cat "$work/gui_lil.bad")" = "a file of the user's" ] ||
    fail "a run without bad records removed or replaced gui_lil.bad"
shot summary-no-bad

# A name typed with a dot and no extension gets the format's extension without a second dot.
tab $tab_files
page_click 392 48             # the output's "Examinar"
dialog_up
xdotool key ctrl+a
xdotool type --delay 5 "$work/cat."
xdotool key Return
dialog_gone
shot output-named-with-dot
convertir
run_wrote "$work/cat.mrk"
[ -e "$work/cat..mrk" ] && fail "cat. became cat..mrk"

# Format MARC 21 XML into an output named ".mrc": asked first; No writes nothing and goes
# back to "Registros"; Yes writes the XML.
tab $tab_records
format M
tab $tab_files
type_path 200 66 "$work/gui_x.mrc"
convertir
dialog_up
shot extension-question
xdotool key Escape            # No
dialog_gone
[ -e "$work/gui_x.mrc" ] && fail "the output was written though the question was answered No"
shot extension-answered-no
# Enter presses the default button, No: the file keeps a name that says what it holds.
convertir
dialog_up
xdotool key Return            # No
dialog_gone
[ -e "$work/gui_x.mrc" ] && fail "Enter wrote XML into gui_x.mrc: Yes was the default button"
convertir
dialog_up
xdotool key shift+Tab space   # from No to "Sí", pressed
run_wrote "$work/gui_x.mrc"
xmllint --noout "$work/gui_x.mrc" || fail "gui_x.mrc holds no XML after Yes"

# An export with bad records: the summary names them with their reasons.
tab $tab_records
format I
tab $tab_files
type_path 200 26 "$wxis"
type_path 200 66 "$work/wxis.mrc"
convertir
run_wrote "$work/wxis.mrc"
wait_still "$window"
shot summary-bad-reasons
[ -s "$work/wxis.bad" ] || fail "no bad file for an export with bad records"

# "Otro…" with no profile file chosen and no folder of the user's: the shipped profiles.
tab $tab_records
profile O
dialog_up
shot otro-shipped
xdotool key Escape
dialog_gone
mkdir -p "$work/data/veldra/profiles"
cp "$here/../../profiles/cds.profile" "$work/data/veldra/profiles/mine.profile"
profile O
dialog_up
shot otro-user-folder
# A profile file chosen shows in the list by its name.
xdotool key ctrl+a
xdotool type --delay 5 "$work/data/veldra/profiles/mine.profile"
xdotool key Return
dialog_gone
shot profile-file-chosen
escape_ends

# A batch run whose input is missing: the box, the same words on standard error, status 1.
"$reg" set "$app" InFile REG_SZ "$work/none.iso"
"$reg" set "$app" OutFile REG_SZ "$work/batch.mrc"
start RUN
answer Return                 # Yes
box
shot batch-missing-input
answer Return                 # "No existe archivo de entrada"
ended "the failed batch run did not end the program" 1
grep -qF "veldra: No existe archivo de entrada: $work/none.iso" "$work/log" ||
    fail "the missing input is not on standard error: $(cat "$work/log")"
echo "e2e: the output's extension, the bad file, the reasons, Otro… and the batch run's error as expected"
