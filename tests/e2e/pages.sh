# The main window's notebook pages, for the end-to-end scripts (sourced after program.sh;
# the points are reckoned from the window start found: $X and $top).

# The tabs: Archivos, Parámetros, Visualización, Registros, Correspondencias, Resultado.
tab_files=33 tab_records=229 tab_mapping=310 tab_result=392

# A point of a notebook page, in page coordinates.
page_click() { xdotool mousemove $((X + 1 + $1)) $((top + 17 + $2)) click 1; sleep 0.2; }
tab() { xdotool mousemove $((X + $1)) $((top + 8)) click 1; wait_still "$window"; }
convertir() { xdotool mousemove $((X + 272 + 44)) $((top + 349 - 41 + 20)) click 1; }
type_path() { # clicks an edit, replaces its text
    page_click "$1" "$2"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 5 "$3"
}
# On "Registros": the profile whose name starts with the letter. From the organisation code's
# edit, three steps back in the tab order reach the profile list, which takes the letter.
profile() {
    page_click 200 170
    xdotool key shift+Tab shift+Tab shift+Tab "$1"
    wait_still "$window"
}
# On "Registros": the output format by its first letter (I: ISO 2709, M: MARC 21 XML,
# L: mnemonic lines), four steps back from the organisation code.
format() {
    page_click 200 170
    xdotool key shift+Tab shift+Tab shift+Tab shift+Tab "$1"
    wait_still "$window"
}
# Waits for a file to be written, not empty.
waitfor() { wait_file "$1"; }
