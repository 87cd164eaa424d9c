# Waiting for the running program, for the end-to-end scripts (sourced by program.sh; they
# define $pid, the program's process, and fail). On a loaded machine the program and the
# display answer late: a step waits for what it needs (a window, a file, the program's end)
# by looking again and again, for up to $wait_limit seconds, and when it gives up it says
# what it waited for. A fixed pause is no such wait.

wait_limit=${VELDRA_E2E_WAIT:-60} # seconds

# wait_until WHAT COMMAND [ARGUMENT...]: runs the command until it succeeds; fails with
# "waited … for WHAT" when it has not within the limit.
wait_until() {
    local what=$1
    shift
    local deadline=$((SECONDS + wait_limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "waited ${wait_limit}s for $what"
        sleep 0.1
    done
}

# The program's visible windows whose title matches the pattern (every titled one when none
# is given), one id a line. "--all": without it xdotool takes the program's windows or those
# of that title.
program_windows() {
    xdotool search --all --onlyvisible --pid "$pid" --name "${1:-.}" 2> /dev/null || true
}
window_count() { program_windows "${1:-}" | wc -l; }
windows_at_least() { [ "$(window_count "${2:-}")" -ge "$1" ]; }
windows_at_most() { [ "$(window_count "${2:-}")" -le "$1" ]; }

# Waits until the program shows at least N windows (whose title matches the pattern, when
# given): a dialog or a message box on top of the main window.
wait_windows() { wait_until "${3:-$1 windows of the program}" windows_at_least "$1" "${2:-}"; }
# Waits until it shows at most N windows: a dialog or box gone.
wait_windows_at_most() {
    wait_until "${3:-at most $1 windows of the program}" windows_at_most "$1" "${2:-}"
}

# Waits for a visible window of the program whose title matches the pattern; $found_window is
# that window and W_X, W_Y, W_WIDTH, W_HEIGHT its geometry.
wait_window() {
    found_window=""
    wait_until "a window titled $1" window_found "$1"
    eval "$(xdotool getwindowgeometry --shell --prefix W_ "$found_window")"
}
window_found() {
    found_window=$(program_windows "$1" | head -n 1)
    [ -n "$found_window" ]
}
# Waits until no visible window of the program has a title that matches the pattern.
wait_window_gone() { wait_until "the window titled $1 to close" windows_at_most 0 "$1"; }

# Gives the window the keyboard focus and waits until it has it, so that the keys pressed
# next go to it.
wait_focus() { wait_until "the keyboard focus in window $1" focus_in "$1"; }
focus_in() { timeout 10 xdotool windowfocus --sync "$1" 2> /dev/null; }

# Waits until the file is there and not empty: the program writes its outputs and reports
# under another name and renames them when whole, so a file there is complete.
wait_file() { wait_until "the file $1 to be written" test -s "$1"; }
# Waits until the file is gone.
wait_file_gone() { wait_until "the file $1 to be removed" test ! -e "$1"; }
# Waits until the file's bytes differ from those of the other file (a copy taken before).
wait_file_changed() { wait_until "the file $1 to change" files_differ "$1" "$2"; }
files_differ() { ! cmp -s "$1" "$2"; }

# Waits until the program has ended; $pid is then empty and $status its exit status.
wait_program_end() {
    wait_until "$1" program_gone
    status=0
    wait "$pid" || status=$?
    pid=""
}
program_gone() { ! kill -0 "$pid" 2> /dev/null; }

# Waits until the window looks the same in two screenshots a moment apart: what it was
# asked to show is painted.
wait_still() {
    still_look=""
    wait_until "window $1 to be painted" window_still "$1"
}
window_still() {
    local look
    look=$(import -window "$1" rgb:- 2> /dev/null | md5sum)
    [ "$look" = "$still_look" ] && return 0
    still_look=$look
    sleep 0.2
    return 1
}

# Waits until the main window ($window) is the only window the program shows and has the
# keyboard focus: a run's progress window, a dialog or a message box is gone; and until the
# main window has painted what that window's end changed (a path chosen, a summary), after
# which it takes clicks and keys again.
wait_idle() {
    wait_until "${1:-the main window alone, with the keyboard focus}" main_window_alone
    wait_still "$window"
}
# Asked of every window shown, titled or not: a popup (a file name's completions, a menu)
# left open holds the pointer and the keyboard, and the next click or key only closes it.
main_window_alone() {
    [ "$(xdotool search --onlyvisible --pid "$pid" 2> /dev/null)" = "$window" ] &&
        focus_in "$window"
}

# Waits for a window of the program besides the main window (a dialog, a box) and gives it
# the keyboard focus; $dialog is that window.
wait_dialog() {
    dialog=""
    wait_until "${1:-a dialog over the main window}, with the keyboard focus" dialog_focused
}
dialog_focused() {
    dialog=$(program_windows | grep -vx "$window" | head -n 1) || true
    [ -n "$dialog" ] && focus_in "$dialog"
}

# Clicks the point of the screen given (a menu's title) and waits for the menu that opens
# there. A menu is a window of the program that a search by title does not find.
open_menu() {
    local before
    before=$(shown_count)
    xdotool mousemove "$1" "$2" click 1
    wait_until "a menu to open at $1,$2" shown_more_than "$before"
}
shown_count() { xdotool search --onlyvisible --pid "$pid" 2> /dev/null | wc -l; }
shown_more_than() { [ "$(shown_count)" -gt "$1" ]; }

# Waits for the end of a run that writes the file: the file written, and the main window
# alone again with the keyboard focus.
run_wrote() {
    wait_file "$1"
    wait_idle "the end of the run that wrote $1 (the main window alone, with the keyboard focus)"
}
# The same for a run that replaces the file: its bytes differ from the copy given.
run_replaced() {
    wait_file_changed "$1" "$2"
    wait_idle "the end of the run that replaced $1 (the main window alone, with the keyboard focus)"
}
