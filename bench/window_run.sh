#!/usr/bin/env bash
# A record-mode run of the real window on a large export, under Xvfb: how often the
# progress window repaints while the worker converts (screenshots of its bar, the bar's
# filled width each time), how long "Cancelar" takes to stop the run and hide the progress
# window, that the earlier output stays and no file is left; then a whole run, its time
# beside veldra-convert's, and its output against veldra-convert's but for 005.
#   bench/window_run.sh [SIZE_BYTES] [CANCEL_AFTER_SECONDS]
#   (defaults: 1 GiB, 1 s; after `make build`; DISPLAY is used when set, else xvfb-run;
#   the bar's screenshots are kept in $WINDOW_SHOTS when it is set)
set -euo pipefail
size=${1:-1073741824}
cancel_after=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bin"
if [ -z "${WINDOW_RUN_INNER:-}" ]; then
    export WINDOW_RUN_INNER=1
    [ -n "${DISPLAY:-}" ] && exec "$0" "$@"
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-window.XXXXXX")
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export ORVANNE_REGISTRY="$work/registry.db" HOME="$work" XDG_RUNTIME_DIR="$work"
app='\SOFTWARE\Orvanne\Apps\VELDRA'
reg="$bin/orvanne-reg"
mkdir "$work/out"
"$bin/make-export" "$size" > "$work/export.iso"
cat "$work/export.iso" > /dev/null

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l; }
start() {
    "$bin/veldra" > "$work/log" 2>&1 &
    pid=$!
    window=$(xdotool search --sync --onlyvisible --name '^VELDRA' | head -n 1)
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    top=$((Y + HEIGHT - 349))
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
fail() { echo "window_run: $*" >&2; exit 1; }
. "$root/tests/e2e/message_boxes.sh"
# "Convertir"; the output, restored from the store and not chosen in the dialog, is asked
# about before it is replaced: "Sí" (the button before the default "No").
convertir() {
    xdotool mousemove $((X + 316)) $((top + 328)) click 1
    answer shift+Tab space
}
# One request about the progress window found, so the time it takes is a few milliseconds.
bar_visible() { xwininfo -id "$bar" 2> /dev/null | grep -q 'Map State: IsViewable'; }
wait_bar() {
    for _ in $(seq 200); do
        bar=$(xdotool search --onlyvisible --name '^Progreso conversión$' 2> /dev/null | head -n 1)
        [ -n "$bar" ] && return 0
        sleep 0.05
    done
    echo "no progress window: $(cat "$work/log")" >&2
    exit 1
}
# The filled width of the progress bar, in pixels, from a screenshot of its window.
filled() {
    import -window "$bar" "$work/bar.png" 2> /dev/null || { echo "-"; return; }
    [ -n "${WINDOW_SHOTS:-}" ] && cp "$work/bar.png" "$WINDOW_SHOTS/bar-${#widths[@]}.png"
    # The filled part is the highlight colour; the rest is white.
    convert "$work/bar.png" -crop 229x1+18+56 +repage txt:- |
        awk -F'[(,]' 'NR > 1 && $3 + 0 < 128 { n++ } END { print n + 0 }'
}

start
xdotool key Escape # the family registration of the first start
wait "$pid" 2>/dev/null || true
pid=""
"$reg" set "$app" RecordMode REG_DWORD 1 > /dev/null
"$reg" set "$app" Profile REG_SZ "$root/bench/synthetic.profile" > /dev/null
"$reg" set "$app" InFile REG_SZ "$work/export.iso" > /dev/null
"$reg" set "$app" OutFile REG_SZ "$work/out/window.mrc" > /dev/null
echo "earlier output" > "$work/out/window.mrc"

echo "input: $(stat -c %s "$work/export.iso") bytes"
start
convertir
t0=$(now)
wait_bar
printf 'progress window shown after %.3f s\n' "$(since "$t0")"
widths=()
while [ "$(echo "$(since "$t0") < $cancel_after" | bc -l)" = 1 ]; do
    widths+=("$(filled)")
    sleep 0.2
done
echo "bar's filled width every 0.2 s (of 229 pixels): ${widths[*]}"
bar_visible || { echo "the run ended before Cancelar: give a larger SIZE" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$bar" | sed 's/^/BAR_/')"
xdotool mousemove $((BAR_X + 129)) $((BAR_Y + 84))
t1=$(now)
xdotool click 1
while bar_visible; do sleep 0.005; done
printf 'Cancelar to the progress window hidden: %.3f s\n' "$(since "$t1")"
[ "$(cat "$work/out/window.mrc")" = "earlier output" ] && echo "earlier output: unchanged" ||
    echo "earlier output: CHANGED"
echo "files in the output folder: $(ls "$work/out" | tr '\n' ' ')"

# A whole run, against veldra-convert's.
t0=$(now)
convertir
wait_bar
while bar_visible; do sleep 0.05; done
printf 'whole run in the window: %.2f s\n' "$(since "$t0")"
stop
t0=$(now)
"$bin/veldra-convert" --quiet --records --profile "$root/bench/synthetic.profile" \
    "$work/export.iso" "$work/cli.mrc"
printf 'veldra-convert --records:  %.2f s\n' "$(since "$t0")"
timeless() { perl -pe 's/\d{14}\.\d/yyyymmddhhmmss.f/g' "$1"; }
if cmp -s <(timeless "$work/out/window.mrc") <(timeless "$work/cli.mrc"); then
    echo "outputs equal but for 005 ($(stat -c %s "$work/cli.mrc") bytes)"
else
    echo "outputs DIFFER"
fi
