# The running program, for the end-to-end scripts (sourced once they have set $here, this
# folder; $program, the executable, is set before start is called): a display and a folder
# of their own, starting the program, waiting for its end, its message boxes, screenshots
# and failures.

. "$here/waiting.sh"

# Starts a display of the script's own ($xvfb, its server) and points DISPLAY at it. Scripts
# started together, as ctest starts them, pick their numbers one at a time (under a lock
# of their own) and each waits for its server before the next picks: two that picked the
# same free-looking number would share a display, or one would take the other's socket.
under_xvfb() {
    local number=0 ready
    ready=$(mktemp)
    trap end_of_script EXIT
    exec {display_lock}> "${TMPDIR:-/tmp}/veldra-e2e-display.lock"
    flock "$display_lock"
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
        number=$((number + 1))
    done
    # -noreset: the server stays as it is when the program, its only client, ends.
    xvfb_log=$(mktemp)
    Xvfb ":$number" -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3> "$ready" 2> "$xvfb_log" &
    xvfb=$!
    wait_until "Xvfb to start on display :$number" xvfb_ready "$ready"
    flock -u "$display_lock"
    exec {display_lock}>&-
    rm -f "$ready"
    export DISPLAY=":$number"
}
xvfb_ready() { kill -0 "$xvfb" 2> /dev/null || fail "Xvfb did not start"; [ -s "$1" ]; }

# $work, a folder of the script's own that holds the program's home and store.
own_folder() {
    work=$(mktemp -d)
    pid="" writer=""
    trap end_of_script EXIT
    export HOME="$work" XDG_RUNTIME_DIR="$work" ORVANNE_REGISTRY="$work/registry.db"
}
# At the end the program ($pid) and a process writing its input ($writer) are ended when still
# running, the folder is removed and the display ended.
end_of_script() {
    if [ -n "${pid:-}" ]; then kill "$pid" 2> /dev/null || true; fi
    if [ -n "${writer:-}" ]; then kill "$writer" 2> /dev/null || true; fi
    if [ -n "${work:-}" ]; then rm -rf "$work"; fi
    if [ -n "${xvfb:-}" ]; then kill "$xvfb" 2> /dev/null || true; fi
    if [ -n "${xvfb_log:-}" ]; then rm -f "$xvfb_log"; fi
}

shot() { [ -n "${VELDRA_SHOTS:-}" ] && import -window root "$VELDRA_SHOTS/$1.png" || true; }
# Says what failed, at which line of the script, and what the program wrote and showed.
fail() {
    local depth=$((${#BASH_LINENO[@]} - 2))
    echo "e2e: ${BASH_SOURCE[depth + 1]##*/}, line ${BASH_LINENO[depth]}: $*" >&2
    [ -s "${work:-}/log" ] && sed 's/^/e2e: the program wrote: /' "$work/log" >&2
    if [ -n "${xvfb:-}" ] && ! kill -0 "$xvfb" 2> /dev/null; then
        sed 's/^/e2e: Xvfb wrote: /' "$xvfb_log" >&2
    elif [ -n "${pid:-}" ]; then
        for w in $(xdotool search --onlyvisible --pid "$pid" 2> /dev/null); do
            echo "e2e: a window of the program: $w \"$(xdotool getwindowname "$w")\"" >&2
        done
    fi
    shot failure
    exit 1
}

# Starts the program with the arguments given and waits for its main window to be shown where
# it stays, with the keyboard focus; $window is that window, $top the top of its client area
# (below the menu). (A batch run's first window is its question, which has the focus.)
start() {
    "$program" "$@" > "$work/log" 2>&1 &
    pid=$!
    wait_window '^VELDRA'
    window=$found_window
    unset X Y WIDTH HEIGHT
    wait_until "the main window to stay where it is" window_placed
    [ "${1:-}" = RUN ] || wait_focus "$window"
    top=$((Y + HEIGHT - 349))
}
# Whether the main window is where it was when last looked at; X, Y, WIDTH, HEIGHT are
# where it is.
window_placed() {
    local before="${X:-}:${Y:-}:${WIDTH:-}:${HEIGHT:-}"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$before" = "$X:$Y:$WIDTH:$HEIGHT" ] || { sleep 0.2; return 1; }
}

. "$here/message_boxes.sh"

# Waits for the program to end by itself (the message says what was awaited), with the status
# given (0 when none is).
ended() {
    wait_program_end "$1"
    [ "$status" = "${2:-0}" ] || fail "the program ended with status $status: $(cat "$work/log")"
}
# Escape in the window that has the focus ends the program (the main window, or the first
# start's registration).
escape_ends() {
    xdotool key Escape
    ended "Escape did not close the program"
}
