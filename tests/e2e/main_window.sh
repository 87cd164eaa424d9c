#!/usr/bin/env bash
# Drives the real program under Xvfb as a person would: types the two paths, presses Enter,
# checks the output byte for byte, looks at the preview page, and closes with Escape.
# Screenshots go to $VELDRA_SHOTS when it is set.
set -euo pipefail

program=$1
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data"

if [ -z "${VELDRA_E2E_INNER:-}" ]; then
    export VELDRA_E2E_INNER=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work"
cp "$data/two-records.iso" "$work/in.iso"

shot() { [ -n "${VELDRA_SHOTS:-}" ] && import -window root "$VELDRA_SHOTS/$1.png" || true; }
fail() { echo "e2e: $*" >&2; shot failure; exit 1; }

"$program" > "$work/log" 2>&1 &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^VELDRA' | head -n 1)
[ -n "$window" ] || fail "the main window did not appear"
sleep 0.5

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" = 217 ] && [ "$Y" = 118 ] || fail "main window at $X,$Y instead of 217,118"
[ "$WIDTH" = 492 ] || fail "main window $WIDTH pixels wide instead of 492"

# The input edit, on the page "Archivos": 72..353 by 16..37 inside the page.
xdotool mousemove $((X + 200)) $((Y + HEIGHT - 349 + 45)) click 1
xdotool type --delay 5 "$work/in.iso"
xdotool key Tab
xdotool type --delay 5 "$work/out.mrc"
shot files
xdotool key Return

for _ in $(seq 50); do [ -s "$work/out.mrc" ] && break; sleep 0.1; done
cmp "$work/out.mrc" "$data/two-records.expected" || fail "the output differs from the expected bytes"

# The preview page (its memo takes Enter), then "Convertir" fills the two memos.
xdotool key ctrl+Tab ctrl+Tab
sleep 0.3
rm "$work/out.mrc"
xdotool mousemove $((X + 272 + 44)) $((Y + HEIGHT - 41 + 20)) click 1
for _ in $(seq 50); do [ -s "$work/out.mrc" ] && break; sleep 0.1; done
cmp "$work/out.mrc" "$data/two-records.expected" || fail "the second output differs"
sleep 0.3
shot preview

xdotool key ctrl+Tab ctrl+Tab
sleep 0.3
shot parameters

xdotool key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not close the program"
wait "$pid" || fail "the program ended with an error: $(cat "$work/log")"
echo "e2e: main window converted, previewed and closed"
