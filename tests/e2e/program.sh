# The running program, for the end-to-end scripts (sourced after they have set $program,
# the executable, $work, a folder of their own, and $here, this folder): starting it,
# waiting for its end, its message boxes, screenshots and failures.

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
