# The running program, for the end-to-end scripts (sourced once they have set $here, this
# folder; $program, the executable, is set before start is called): a display and a folder
# of their own, starting the program, waiting for its end, its message boxes, screenshots
# and failures.

# Runs the script again, with the arguments given, inside a display of its own; returns in
# that second run.
under_xvfb() {
    [ -n "${VELDRA_E2E_INNER:-}" ] && return 0
    export VELDRA_E2E_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
}

# $work, a folder of the script's own that holds the program's home and store. At the end
# the program ($pid) and a process writing its input ($writer) are ended when still running,
# and the folder is removed.
own_folder() {
    work=$(mktemp -d)
    pid="" writer=""
    trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$writer" ] && kill "$writer" 2>/dev/null; rm -rf "$work"' EXIT
    export HOME="$work" XDG_RUNTIME_DIR="$work" ORVANNE_REGISTRY="$work/registry.db"
}

shot() { [ -n "${VELDRA_SHOTS:-}" ] && import -window root "$VELDRA_SHOTS/$1.png" || true; }
fail() { echo "e2e: $*" >&2; shot failure; exit 1; }

# Starts the program with the arguments given and waits for its main window; $window is
# that window, $top the top of its client area (below the menu).
start() {
    "$program" "$@" > "$work/log" 2>&1 &
    pid=$!
    window=$(xdotool search --sync --onlyvisible --name '^VELDRA' | head -n 1)
    [ -n "$window" ] || fail "the main window did not appear"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    top=$((Y + HEIGHT - 349))
}

. "$here/message_boxes.sh"

# Waits for the program to end by itself, with the status given (0 when none is).
ended() {
    for _ in $(seq $((box_wait * 10))); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && fail "$1"
    local status=0
    wait "$pid" || status=$?
    pid=""
    [ "$status" = "${2:-0}" ] || fail "the program ended with status $status: $(cat "$work/log")"
}
