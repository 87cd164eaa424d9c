#!/usr/bin/env bash
# Drives the real program under Xvfb as a person would: types the two paths, presses Enter,
# checks the output byte for byte, looks at the preview page, and closes with Escape.
# Screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data"
. "$here/program.sh"

under_xvfb "$@"
own_folder
cp "$data/two-records.iso" "$work/in.iso"
# The language files go beside the program: a copy of its own keeps them out of the build.
cp "$program" "$work/veldra"
program="$work/veldra"
reg="$(dirname "$1")/orvanne-reg"

# First start: the family registration and the first-run language file; Escape ends it.
start
escape_ends
[ -f "$work/Veldra-Español.ini" ] || fail "no Spanish language file beside the program"
grep -q $'Par\xe1metros' "$work/Veldra-Español.ini" || fail "the language file is not Windows-1252"
for name in InDir OutDir InFile OutFile; do
    "$reg" get '\SOFTWARE\Orvanne\Apps\VELDRA' "$name" > /dev/null || fail "$name was not stored"
done
[ "$("$reg" list '\SOFTWARE\Orvanne\Messages\IsisDS\English' | wc -l)" = 16 ] ||
    fail "the message catalogue is incomplete"

start

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" = 217 ] && [ "$Y" = 118 ] || fail "main window at $X,$Y instead of 217,118"
[ "$WIDTH" = 492 ] || fail "main window $WIDTH pixels wide instead of 492"
# Where the notebook's pages start inside the client area (below the tabs).
page_left=1 page_top=17

# "Examinar" of the input: the file dialog takes a typed name, then Enter.
xdotool mousemove $((X + 392)) $((Y + HEIGHT - 349 + 51)) click 1
wait_dialog "the input's file dialog"
xdotool type --delay 5 "$work/in.iso"
xdotool key Return
wait_idle "the input's file dialog to close"
# The output edit, on the page "Archivos": 72..353 by 56..77 inside the page.
xdotool mousemove $((X + 200)) $((Y + HEIGHT - 349 + 85)) click 1
xdotool type --delay 5 "$work/out.mrc"
shot files
xdotool key Return

run_wrote "$work/out.mrc"
cmp "$work/out.mrc" "$data/two-records.expected" || fail "the output differs from the expected bytes"

# A focused check box: Enter converts, Space toggles. The click on "Ignorar saltos de línea"
# clears it and gives it the focus; Enter then converts keeping the line breaks.
"$(dirname "$1")/veldra-convert" --quiet --keep-line-breaks "$work/in.iso" "$work/kept.mrc"
xdotool key ctrl+Tab   # "Parámetros"
wait_still "$window"
rm "$work/out.mrc"
xdotool mousemove $((X + page_left + 60)) $((Y + HEIGHT - 349 + page_top + 248)) click 1
xdotool key Return
run_wrote "$work/out.mrc"
cmp "$work/out.mrc" "$work/kept.mrc" || fail "Enter on the cleared check box did not convert"
rm "$work/out.mrc"
xdotool key space Return
run_wrote "$work/out.mrc"
cmp "$work/out.mrc" "$data/two-records.expected" || fail "Space did not set the check box again"
shot parameters

# The preview page (its memo takes Enter), then "Convertir" fills the two memos.
xdotool key ctrl+Tab
wait_still "$window"
rm "$work/out.mrc"
xdotool mousemove $((X + 272 + 44)) $((Y + HEIGHT - 41 + 20)) click 1
run_wrote "$work/out.mrc"
cmp "$work/out.mrc" "$data/two-records.expected" || fail "the second output differs"
wait_still "$window"
shot preview

# The language dialog from the menu "Idiomas"; then every window's title is its caption,
# with nothing added (the progress window has been shown by now, so it has one too).
open_menu $((X + 80)) $((Y + HEIGHT - 349 - 9))
xdotool mousemove $((X + 100)) $((Y + HEIGHT - 349 + 10)) click 1
wait_window '^QUERLAN - Set Language$'
titles=$(for w in $(xdotool search --pid "$pid" --name .); do xdotool getwindowname "$w"; done)
for title in "VELDRA - Conversor ISIS a MARC - Orvanne 2026" "Progreso conversión" \
    "QUERLAN - Set Language"; do
    grep -qxF "$title" <<< "$titles" || fail "no window titled \"$title\"; the titles: $titles"
done
wait_focus "$found_window"
xdotool key Escape   # the language dialog's "Cancel"
wait_idle "the language dialog to close"

escape_ends
[ "$("$reg" get '\SOFTWARE\Orvanne\Apps\VELDRA' InFile)" = "$work/in.iso" ] ||
    fail "the chosen input file was not remembered"

# Batch mode converts the remembered input (the output was typed, so none is remembered:
# point it somewhere first) and ends after its message. A batch end stores nothing: a value
# missing before stays missing, and one that another program changes meanwhile keeps that
# program's text.
app='\SOFTWARE\Orvanne\Apps\VELDRA'
"$reg" set "$app" OutFile REG_SZ "$work/batch.mrc"
"$reg" delete "$app" OutDir
start RUN
box
wait_still "$box_id"
shot batch-question
"$reg" set "$app" InDir REG_SZ "$work/set-by-another-program"
"$reg" list "$app" > "$work/store-before"
answer Return        # Yes
wait_file "$work/batch.mrc"
box
wait_still "$box_id"
shot batch-end
answer Return        # the end message
ended "the batch run did not end the program"
cmp "$work/batch.mrc" "$data/two-records.expected" || fail "the batch output differs"
"$reg" list "$app" > "$work/store-after"
diff "$work/store-before" "$work/store-after" >&2 || fail "the batch run changed the store"

# Answered No: nothing converted, nothing stored, the program ends.
rm "$work/batch.mrc"
start RUN
box
"$reg" set "$app" InFile REG_SZ "$work/none.iso"
"$reg" list "$app" > "$work/store-before"
answer Escape        # No
ended "the batch run answered No did not end the program"
[ ! -e "$work/batch.mrc" ] || fail "the batch run answered No converted"
"$reg" list "$app" > "$work/store-after"
diff "$work/store-before" "$work/store-after" >&2 || fail "the batch run answered No changed the store"
echo "e2e: first run, conversion, preview, remembered files and batch mode as expected"
