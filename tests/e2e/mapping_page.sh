#!/usr/bin/env bash
# The page "Correspondencias" in the real program under Xvfb, as a new user meets it: its
# survey of the input stopped by "Cancelar" in the progress window; then a
# database that no shipped profile fits (ABCD's Dublin Core example, a master file with its
# field definitions) is chosen with "Examinar"; opening the page reads it; "Proponer" fills
# the MARC columns; one cell is changed by hand; "Guardar perfil…" writes the profile into the
# user's profiles folder and chooses it; "Convertir" writes every record. The saved profile
# is the command line's proposal with the same change, and the output is what the command
# line writes with it, but for the time of the run (005).
# Needs the corpus (../shared/corpus); screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
bin=$(dirname "$program")
input="$here/../../../shared/corpus/isisdb/abcd2_Linux_dubcore_dubcore.mst"
if [ ! -f "$input" ]; then
    echo "e2e: corpus not present, skipped"
    exit 77
fi
for tool in import convert yaz-marcdump; do
    command -v "$tool" > /dev/null || { echo "e2e: no $tool, skipped"; exit 77; }
done

under_xvfb "$@"
own_folder
export XDG_DATA_HOME="$work/data"
profiles="$XDG_DATA_HOME/veldra/profiles"
saved="$profiles/abcd2_Linux_dubcore_dubcore.profile"
. "$here/pages.sh"

# Waits for a file that holds the text.
holds() { wait_until "the text \"$2\" in $1" grep -q -- "$2" "$1"; }
# Whether a rectangle of a page (left, top, width, height) shows more than one colour.
drawn() {
    local deviation
    deviation=$(import -window root -crop "$3x$4+$((X + 1 + $1))+$((top + 17 + $2))" png:- |
        convert png:- -format '%[fx:standard_deviation]' info:)
    [ "$deviation" != 0 ]
}
# Table rows: their centres in page coordinates, and the columns' centres.
row() { echo $((47 + 16 * $1)); }
col_name=130 col_marc=279

# First start: the family registration; Escape ends it.
start
escape_ends

start
# Cancelar: the input is a FIFO whose writer holds it open, so the survey waits in it; it
# stops while it waits, and the window takes input again.
mkfifo "$work/in.fifo"
type_path 200 26 "$work/in.fifo"
(cat "$input"; exec sleep 60) > "$work/in.fifo" &
writer=$!
tab $tab_mapping
wait_window '^Progreso conversión$'
wait_still "$found_window"
shot survey-progress
xdotool mousemove $((W_X + 92 + 37)) $((W_Y + 72 + 12)) click 1
wait_window_gone '^Progreso conversión$'
kill "$writer"; writer=""
wait_idle
shot survey-cancelled

# "Examinar" for the input: the master file, its field definitions beside it.
tab $tab_files
page_click 392 28
wait_dialog "the dialog of Examinar"
xdotool key ctrl+a
xdotool type --delay 5 "$input"
xdotool key Return
wait_idle
type_path 200 66 "$work/dc.mrc"

# The page reads the input when it opens: the table fills once the survey ended, and the
# window takes input again only then.
tab $tab_mapping
wait_until "the table to fill with the survey's rows" drawn 12 "$(($(row 0) - 6))" 100 12
wait_idle
shot mapping-surveyed

page_click 165 266            # "Proponer"
wait_still "$window"
# Field 4, "Description", is proposed as 520; the cataloguer makes it a general note.
page_click $col_marc "$(row 3)"
xdotool key F2 ctrl+a
xdotool type --delay 5 "500"
xdotool key Return
wait_still "$window"
shot mapping-edited

page_click 419 266            # "Guardar perfil…": the user's folder, the input's name
wait_dialog "the dialog of Guardar perfil…"
shot save-dialog
xdotool key Return
wait_idle
holds "$saved" "^name "
shot mapping-saved

"$bin/veldra-convert" --propose-profile "$input" -o "$work/cli.profile" 2> /dev/null
perl -pi -e 's/^4(\s+)520(\s)/4${1}500$2/' "$work/cli.profile"
grep -q '^4 *500 ' "$work/cli.profile" || fail "the proposal has no rule 4 520 to change"
cmp "$saved" "$work/cli.profile" ||
    fail "the saved profile is not the command line's proposal with the same change: $(diff "$saved" "$work/cli.profile" | head -5)"

# The profile is chosen on "Registros", record mode with it: "Convertir" writes every record.
convertir
holds "$work/dc.json" '"badRecords"'
wait_idle
shot summary
perl -0ne 'exit(/"badRecords": 0\b/ && /"recordsWritten": 4\b/ ? 0 : 1)' "$work/dc.json" ||
    fail "the run did not write the 4 records without a bad one: $(cat "$work/dc.json")"
[ -e "$work/dc.bad" ] && fail "a bad file for a run without bad records"
"$bin/veldra-convert" --quiet --records --profile "$work/cli.profile" "$input" "$work/cli.mrc"
timeless() { yaz-marcdump "$1" | grep -v '^005 '; }
cmp <(timeless "$work/dc.mrc") <(timeless "$work/cli.mrc") ||
    fail "the window's output differs from veldra-convert --records --profile with the same profile"
timeless "$work/dc.mrc" | grep -q '^500 .*\$a VSM' || fail "field 4 did not become a 500"

escape_ends
echo "e2e: mapping page passed"
