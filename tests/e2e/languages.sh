#!/usr/bin/env bash
# The installed program's languages in the real window under Xvfb: "Languages" > "Change
# Language" > English puts the shipped English texts into all four windows, Español brings
# the Spanish ones back, and a start with English stored shows the main window in English.
# What the windows hold is read back as a translator would: "Create new language" writes the
# texts on the screen into a file of its own, which is compared with the shipped file.
# Screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
languages="$here/../../data/languages"
. "$here/program.sh"

under_xvfb "$@"
own_folder
# As installed: the program in usr/bin, the shipped files in usr/share/veldra/languages, and
# what it writes in the user's folder.
mkdir -p "$work/usr/bin" "$work/usr/share/veldra" "$work/home"
cp "$program" "$work/usr/bin/veldra"
cp -r "$languages" "$work/usr/share/veldra/"
program="$work/usr/bin/veldra"
export HOME="$work/home"
unset XDG_DATA_HOME
user="$HOME/.local/share/veldra"
reg="$(dirname "$1")/orvanne-reg"
app='\SOFTWARE\Orvanne\Apps\VELDRA'

# The dialog that sets the language; the others take their title from the language files.
dialog_title='^QUERLAN - Set Language$'

# The menu "Idiomas" ("Languages"), its item "Cambiar Idioma", then the language typed into
# the dialog's combo box and OK pressed.
open_language_dialog() {
    open_menu $((X + 80)) $((top - 9))
    xdotool mousemove $((X + 100)) $((top + 10)) click 1
    wait_window "$dialog_title"
    wait_focus "$found_window"
}
# A letter the keyboard map lacks ("ñ") is typed through a key that xdotool maps for it a
# moment, and a loaded machine reads the key after the map is put back: so the name is typed
# up to such a letter, and the combo box completes it from its list.
type_language() {
    xdotool mousemove $((W_X + 150)) $((W_Y + 18)) click 1
    xdotool key ctrl+a
    xdotool type --delay 5 "${1%%[!A-Za-z0-9-]*}"
    xdotool mousemove $((W_X + 180)) $((W_Y + 52)) click 1 # OK
}
choose_language() {
    open_language_dialog
    type_language "$1"
    wait_window_gone "$dialog_title"
    wait_idle "the main window back, with the keyboard focus, after choosing $1"
    [ "$("$reg" get "$app" Language)" = "$1" ] || fail "$1 was not stored as the language"
}
# Writes what the four windows show into the user's file VELDRA-NAME.ini (the dialog's
# spelling of the application): OK on a language
# without a file grows the dialog, "Create new language" writes the file.
dump_texts() {
    open_language_dialog
    type_language "$1"
    answer Return # "Could not find language file (…)"
    wait_window "$dialog_title"
    wait_focus "$found_window"
    xdotool mousemove $((W_X + 150)) $((W_Y + 148)) click 1 # "Create new language"
    answer Return # "File … created with current messages."
    wait_window "$dialog_title"
    wait_focus "$found_window"
    xdotool key Escape # the dialog's Cancel
    wait_window_gone "$dialog_title"
    wait_idle "the main window back, with the keyboard focus, after writing the texts"
    [ -f "$user/VELDRA-$1.ini" ] || fail "\"Create new language\" wrote no file for $1"
}
# The texts of the sections named (all when none) against the shipped file's: every text the
# shipped file holds is shown, and every text shown is in the shipped file. Left out: what
# the program writes there itself (the separator characters, the file names on the page
# "Visualización", the percentage of the progress window, what the About window shows of the
# program).
same_texts() {
    local shown=$1 shipped=$2
    shift 2
    texts "$shipped" "$@" > "$work/shipped.txt"
    texts "$shown" "$@" > "$work/shown.txt"
    [ -s "$work/shipped.txt" ] || fail "no texts in $shipped"
    diff "$work/shipped.txt" "$work/shown.txt" >&2
}
# "section/key=value" for every text of the sections named (all when none), sorted.
texts() {
    LC_ALL=C awk -v sections=" ${*:2} " '
        /^;/ || /^[[:space:]]*$/ { next }
        { sub(/\r$/, "") }
        /^\[/ { section = substr($0, 2, index($0, "]") - 2); next }
        {
            key = substr($0, 1, index($0, "=") - 1)
            if (sections != "  " && index(sections, " " section " ") == 0) next
            if (key ~ /^TStaticText-st/ || key ~ /^TLabel-lbFile[IO]$/) next
            if (section == "fmBar" && key == "TLabel-Label1") next
            if (section == "fmAbout" && key ~ /^TLabel-lb(App|Ver|Exp)/) next
            print section "/" $0
        }' "$1" | LC_ALL=C sort
}

# A progress window on the screen, held open by an input that sends nothing yet; "Cancelar"
# ends the run.
input_that_waits() {
    mkfifo "$work/input.iso"
    sleep 60 > "$work/input.iso" &
    writer=$!
    "$reg" set "$app" InFile REG_SZ "$work/input.iso"
    "$reg" set "$app" OutFile REG_SZ "$work/output.mrc"
    "$reg" set "$app" RecordMode REG_DWORD 1
}

# First start: the user's Spanish file is made in the user's folder; nothing is written beside
# the shipped files.
start
escape_ends
[ -f "$user/Veldra-Español.ini" ] || fail "no Spanish language file in the user's folder"
cmp -s "$languages/Veldra-Español.ini" "$work/usr/share/veldra/languages/Veldra-Español.ini" ||
    fail "the shipped Spanish file was changed"
[ "$(ls "$work/usr/share/veldra/languages")" = "$(ls "$languages")" ] ||
    fail "a file was written beside the shipped ones"

input_that_waits
start
choose_language English
dump_texts Shown
same_texts "$user/VELDRA-Shown.ini" "$languages/Veldra-English.ini" ||
    fail "after choosing English the windows do not show the shipped English texts"
[ ! -e "$user/Veldra-English.ini" ] || fail "choosing English wrote a file"
shot english-files
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab # "Records"
wait_still "$window"
shot english-records
xdotool key Return # "Convert": the run waits for the input
wait_window '^Progreso conversión$'
wait_still "$found_window"
shot english-progress
xdotool mousemove $((W_X + 130)) $((W_Y + 84)) click 1 # Cancel
kill "$writer" 2>/dev/null || true
writer=""
wait_window_gone '^Progreso conversión$'
wait_idle "the main window back, with the keyboard focus, after Cancel"
open_menu $((X + 20)) $((top - 9)) # "About"
xdotool mousemove $((X + 40)) $((top + 10)) click 1
wait_window '^Acerca de VELDRA$'
wait_focus "$found_window"
wait_still "$found_window"
shot english-about
xdotool key Return
wait_window_gone '^Acerca de VELDRA$'
wait_idle "the main window back, with the keyboard focus, after the About window"

choose_language Español
dump_texts Shown-again
same_texts "$user/VELDRA-Shown-again.ini" "$languages/Veldra-Español.ini" ||
    fail "after choosing Español again the windows do not show the shipped Spanish texts"
choose_language English
escape_ends

# A start with English stored: the main window shows the English texts at once. (The language
# is applied at start-up while the main window is the only window; the other three take it
# when it is chosen in the dialog.)
start
dump_texts Shown-at-start
same_texts "$user/VELDRA-Shown-at-start.ini" "$languages/Veldra-English.ini" fmVELDRA ||
    fail "a start with English stored does not show the main window in English"
shot english-start
escape_ends
echo "e2e: English and Español switch every window to the shipped texts"
