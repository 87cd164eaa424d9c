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

# Waits for a visible window of the program whose title matches, and sets its geometry.
appeared() {
    for _ in $(seq 100); do
        local found
        found=$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -n 1) || true
        if [ -n "$found" ]; then
            eval "$(xdotool getwindowgeometry --shell --prefix W_ "$found")"
            return 0
        fi
        sleep 0.1
    done
    fail "no window titled $1 appeared"
}
# Waits until no visible window of the program has that title.
gone() {
    for _ in $(seq 100); do
        xdotool search --all --onlyvisible --pid "$pid" --name "$1" > /dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window titled $1 stayed open"
}
box() { appeared '^VELDRA$'; }

# The menu "Idiomas" ("Languages"), its item "Cambiar Idioma", then the language typed into
# the dialog's combo box and OK pressed.
open_language_dialog() {
    xdotool mousemove $((X + 80)) $((top - 9)) click 1
    sleep 0.3
    xdotool mousemove $((X + 100)) $((top + 10)) click 1
    appeared '^QUERLAN - Set Language$'
    sleep 0.3
}
type_language() {
    xdotool mousemove $((W_X + 150)) $((W_Y + 18)) click 1
    xdotool key ctrl+a
    # A character the keyboard map lacks ("ñ") is typed through a key xdotool maps for it
    # a moment: given time, the window reads it before the map is put back.
    xdotool type --delay 60 "$1"
    xdotool mousemove $((W_X + 180)) $((W_Y + 52)) click 1 # OK
}
choose_language() {
    open_language_dialog
    type_language "$1"
    gone '^QUERLAN - Set Language$'
    sleep 0.3
}
# Writes what the four windows show into the user's file VELDRA-NAME.ini (the dialog's
# spelling of the application): OK on a language
# without a file grows the dialog, "Create new language" writes the file.
dump_texts() {
    open_language_dialog
    type_language "$1"
    box # "Could not find language file (…)"
    xdotool key Return
    sleep 0.3
    appeared '^QUERLAN - Set Language$'
    xdotool mousemove $((W_X + 150)) $((W_Y + 148)) click 1 # "Create new language"
    box # "File … created with current messages."
    xdotool key Return
    sleep 0.3
    xdotool key Escape # the dialog's Cancel
    gone '^QUERLAN - Set Language$'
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
xdotool key Escape
ended "Escape did not close the program"
[ -f "$user/Veldra-Español.ini" ] || fail "no Spanish language file in the user's folder"
cmp -s "$languages/Veldra-Español.ini" "$work/usr/share/veldra/languages/Veldra-Español.ini" ||
    fail "the shipped Spanish file was changed"
[ "$(ls "$work/usr/share/veldra/languages")" = "$(ls "$languages")" ] ||
    fail "a file was written beside the shipped ones"

input_that_waits
start
choose_language English
[ "$("$reg" get "$app" Language)" = English ] || fail "English was not stored as the language"
dump_texts Shown
same_texts "$user/VELDRA-Shown.ini" "$languages/Veldra-English.ini" ||
    fail "after choosing English the windows do not show the shipped English texts"
[ ! -e "$user/Veldra-English.ini" ] || fail "choosing English wrote a file"
shot english-files
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab # "Records"
sleep 0.3
shot english-records
xdotool key Return # "Convert": the run waits for the input
appeared '^Progreso conversión$'
sleep 0.5
shot english-progress
xdotool mousemove $((W_X + 130)) $((W_Y + 84)) click 1 # Cancel
kill "$writer" 2>/dev/null || true
writer=""
gone '^Progreso conversión$'
xdotool mousemove $((X + 20)) $((top - 9)) click 1 # "About"
sleep 0.3
xdotool mousemove $((X + 40)) $((top + 10)) click 1
appeared '^Acerca de VELDRA$'
sleep 0.3
shot english-about
xdotool key Return
gone '^Acerca de VELDRA$'

choose_language Español
dump_texts Shown-again
same_texts "$user/VELDRA-Shown-again.ini" "$languages/Veldra-Español.ini" ||
    fail "after choosing Español again the windows do not show the shipped Spanish texts"
choose_language English
xdotool key Escape
ended "Escape did not close the program"

# A start with English stored: the main window shows the English texts at once. (The language
# is applied at start-up while the main window is the only window; the other three take it
# when it is chosen in the dialog.)
start
dump_texts Shown-at-start
same_texts "$user/VELDRA-Shown-at-start.ini" "$languages/Veldra-English.ini" fmVELDRA ||
    fail "a start with English stored does not show the main window in English"
shot english-start
xdotool key Escape
ended "Escape did not close the program"
echo "e2e: English and Español switch every window to the shipped texts"
