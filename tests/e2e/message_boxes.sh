# Message boxes of the running program, for the end-to-end scripts (sourced by program.sh,
# after waiting.sh). A box's title is the program's name alone.
#
# A box is mapped a moment before it has the keyboard focus, and a key pressed in between
# goes to no window: so a key is pressed only once the box has the focus, and again as long
# as the same box is still shown after a while (a loaded machine takes seconds to close it),
# within a bounded time.

# Whether the window is still shown. Asked of that window alone: a search over all windows
# can miss one while another window is being destroyed.
box_shown() {
    xwininfo -id "$1" 2> /dev/null | grep -q 'Map State: IsViewable'
}

# Waits for a message box and gives it the keyboard focus; its window is then in $box_id.
box() {
    box_id=""
    wait_until "a message box (a window titled VELDRA) with the keyboard focus" box_focused
}
box_focused() {
    box_id=$(program_windows '^VELDRA$' | head -n 1)
    [ -n "$box_id" ] && focus_in "$box_id"
}

# Answers the message box with the keys ("Return", or "shift+Tab space" for the button
# before the default one): presses them in the box until that box is gone.
answer() {
    local deadline=$((SECONDS + wait_limit))
    box
    while box_shown "$box_id"; do
        [ "$SECONDS" -lt "$deadline" ] ||
            fail "waited ${wait_limit}s for the message box to take the keys $* and close"
        if focus_in "$box_id"; then
            xdotool key "$@"
        fi
        local again=$((SECONDS + 5))
        while [ "$SECONDS" -lt "$again" ]; do
            box_shown "$box_id" || return 0
            sleep 0.1
        done
    done
}
