# Message boxes of the running program, for the end-to-end scripts (sourced; they define
# $pid, the program's process, and fail). A box's title is the program's name alone.
#
# A box is mapped a moment before it has the keyboard focus, and a key pressed in between
# goes to no window: so a key is pressed only once the box has the focus, and again as long
# as the same box is still shown, within a bounded time.

box_wait=30 # seconds

# Whether the window is still shown. Asked of that window alone: a search over all windows
# can miss one while another window is being destroyed.
box_shown() {
    xwininfo -id "$1" 2> /dev/null | grep -q 'Map State: IsViewable'
}

# Waits for a message box and gives it the keyboard focus; its window is then in $box_id.
# "--all": without it xdotool takes the program's windows or those of that title, and the
# main window would count as a box.
box() {
    local deadline=$((SECONDS + box_wait))
    box_id=""
    while [ "$SECONDS" -lt "$deadline" ]; do
        box_id=$(xdotool search --all --onlyvisible --pid "$pid" --name '^VELDRA$' 2> /dev/null |
            head -n 1) || true
        if [ -n "$box_id" ] && timeout 10 xdotool windowfocus --sync "$box_id" 2> /dev/null; then
            return 0
        fi
        sleep 0.1
    done
    fail "no message box appeared"
}

# Answers the message box with the keys ("Return", or "shift+Tab space" for the button
# before the default one): presses them in the box until that box is gone.
answer() {
    local deadline=$((SECONDS + box_wait))
    box
    while box_shown "$box_id"; do
        [ "$SECONDS" -lt "$deadline" ] || fail "the message box did not take the keys $*"
        if timeout 10 xdotool windowfocus --sync "$box_id" 2> /dev/null; then
            xdotool key "$@"
        fi
        for _ in $(seq 20); do
            box_shown "$box_id" || return 0
            sleep 0.1
        done
    done
}
