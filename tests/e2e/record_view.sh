#!/usr/bin/env bash
# The record view and the log of the runs in the real program under Xvfb, as a new user meets
# them: an export with bad records converted in record mode; "Origen y resultado…" on the page
# "Resultado" opens a window of its own, which grows when it is made larger while the main
# window keeps its size; the bad records are there as mnemonic lines beside the bad file; the
# menu "Ver" > "Historial de conversiones" shows the run, kept in the user's data folder.
# Screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program.sh"
under_xvfb "$@"
own_folder
export XDG_DATA_HOME="$work/data"
cp "$program" "$work/veldra"
program="$work/veldra"
. "$here/pages.sh"

# An export of "#"-separated records, the second one's lengths lying by a byte, the third
# without the title the profile cds requires.
perl -e '
    sub record { my @f = @_; my ($dir, $data) = ("", "");
        while (my ($tag, $text) = splice(@f, 0, 2)) {
            $dir .= sprintf("%03d%04d%05d", $tag, length($text) + 1, length($data));
            $data .= "$text#"; }
        my $base = 24 + length($dir) + 1;
        return sprintf("%05d0000000%05d0004500", $base + length($data) + 1, $base) . "$dir#$data#"; }
    my $lying = record(24, "^aTitles of the source", 70, "Author, An");
    $lying =~ s/Titles/Title/;
    print record(24, "^aA good record"), $lying, record(70, "Nobody, Nemo");
' > "$work/in.iso"

appeared() { # waits for the program's window of that title, painted; its id in $view
    wait_window "^$1\$"
    view=$found_window
    wait_still "$view"
}
# Waits until the window has at least that size: the size asked for is taken.
grown() {
    eval "$(xdotool getwindowgeometry --shell "$view" | sed 's/^/VIEW_/')"
    [ "$VIEW_WIDTH" -ge "$1" ] && [ "$VIEW_HEIGHT" -ge "$2" ]
}

# First start: the family registration; Escape ends it.
start
escape_ends

start
tab $tab_files
type_path 200 26 "$work/in.iso"
type_path 200 66 "$work/out.mrc"
tab $tab_records
page_click 14 20              # "Convertir por registros (MARC 21)"
profile c
convertir
run_wrote "$work/out.json"
shot record-view-summary
[ -s "$work/out-bad.mrk" ] || fail "no bad records' lines beside the bad file"
grep -q 'Nobody, Nemo' "$work/out-bad.mrk" || fail "the record without a title is not in the lines"

page_click 409 135            # "Origen y resultado…"
appeared 'Origen y resultado de un registro'
shot record-view
xdotool windowsize "$view" 1000 620
wait_until "the record view to grow to 1000x620" grown 990 600
wait_still "$view"
shot record-view-large
# "Siguiente erróneo": the record whose lengths lie, what its bytes still hold and why.
before_bad=$(import -window "$view" rgb:- 2> /dev/null | md5sum)
xdotool mousemove $((VIEW_X + 447)) $((VIEW_Y + 19)) click 1
view_changed() { [ "$(import -window "$view" rgb:- 2> /dev/null | md5sum)" != "$before_bad" ]; }
wait_until "the record view to show the bad record" view_changed
wait_still "$view"
shot record-view-bad

moved_aside() { [ "$(xdotool getwindowgeometry --shell "$view" | sed -n 's/^Y=//p')" -ge 700 ]; }

# The main window keeps its size: the window manager is told its least and greatest sizes
# are one; the record view's greatest is far beyond the screen.
largest() { xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*program specified maximum size: \([0-9]*\) by.*/\1/p'; }
main_largest=$(largest "$window")
[ "$main_largest" = 492 ] || fail "the main window's greatest width is ${main_largest:-none}"
view_largest=$(largest "$view")
[ -z "$view_largest" ] || [ "$view_largest" -gt 4000 ] ||
    fail "the record view's greatest width is $view_largest"

# The menu "Ver", after "Acerca" and "Idiomas", and its second item; the record view, which
# no window manager here puts aside, moved out of the way first.
xdotool windowmove "$view" 0 740
wait_until "the record view to move aside" moved_aside
open_menu $((X + 122)) $((top - 9))
shot view-menu
xdotool mousemove $((X + 150)) $((top + 32)) click 1
appeared 'Historial de conversiones'
shot run-log
grep -q "Entrada: $work/in.iso · Perfil: cds · Salida: $work/out.mrc" "$work/data/veldra/conversions.log" ||
    fail "the log does not hold the run: $(cat "$work/data/veldra/conversions.log" 2>&1)"

# Closing the main window ("Cancelar") ends the program, the other windows open or not.
xdotool windowmove "$view" 0 740
wait_until "the run log to move aside" moved_aside
xdotool mousemove $((X + 104 + 44)) $((top + 349 - 41 + 20)) click 1
ended "closing the main window did not end the program with the record view and the log open"
echo "e2e: the record view in a window of its own that grows, the bad records as lines, the log of the runs"
