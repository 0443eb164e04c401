#!/usr/bin/env bash
# A person plays the instrument's main view in qvhost's window: drags the BRIGHTNESS knob up, picks
# "4" of the voices selector, turns the wheel over the buffer's LENGTH fader and over the HARMONICS
# knob. The host's gestures printed must be exactly what those controls do: one gesture of rising
# brightness values, one whole gesture setting four voices (normalised 1), none for the fader (a value
# by name, not a host parameter), and one wheel gesture on the harmonics knob (0.02 a notch) closed after its notches.
# Usage: qvhost_main_view_test.sh QVHOST INSTRUMENT_BUNDLE OUT_DIR
set -euo pipefail
source "$(dirname "$0")/view_shown.sh"
qvhost="$1" instrument="$2" out="$3"
rm -rf "$out"
mkdir -p "$out/home"
export HOME="$out/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
command -v xdotool > /dev/null || { echo "xdotool is not installed (bash scripts/setup)" >&2; exit 1; }

# The host stays up until the gestures are in, then is closed; every wait has a generous limit, so a
# loaded machine only makes the test slower.
"$qvhost" editor "$instrument" --seconds 120 --screenshot "$out/played.png" > "$out/gestures" &
host=$!
trap 'kill "$host" 2> /dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --name "qvhost editor" | head -1)
wait_for_view "$window"
# No window manager: the window goes to the screen's corner, so view and screen coordinates agree.
xdotool windowmove --sync "$window" 0 0
xdotool mousemove 136 150 sleep 0.1 mousedown 1 sleep 0.1 mousemove 136 140 sleep 0.05 mousemove 136 120 \
    sleep 0.05 mouseup 1 sleep 0.3                          # BRIGHTNESS, 30 units up
xdotool mousemove 145 376 sleep 0.1 click 1 sleep 0.3       # VOICES "4"
# Two notches close together: a notch more than the wheel gesture's 0.2 s after the last one starts a new
# gesture, and a loaded machine can hold xdotool back that long.
xdotool mousemove 150 612 sleep 0.1 click --repeat 2 --delay 20 4 sleep 0.4 # the LENGTH fader
xdotool mousemove 60 132 sleep 0.1 click --repeat 2 --delay 20 4 sleep 0.6  # HARMONICS
# The wheel gesture closes a while after its last notch: wait for its end, then a moment for strays.
for _ in $(seq 600); do
    [ "$(grep -c '"gesture":"end"' "$out/gestures" || true)" -ge 3 ] && break
    sleep 0.1
done
sleep 1
kill -TERM "$host"
wait "$host"
trap - EXIT

# Each gesture as begin, its last value and end (a loaded X server may merge pointer motions).
expected='begin 2
value 2 0.620000
end 2
begin 5
value 5 1.000000
end 5
begin 1
value 1 0.340000
end 1'
got=$(sed -E 's/\{"gesture":"([a-z]+)","id":([0-9]+)(,"value":([0-9.]+))?\}/\1 \2 \4/; s/ $//' "$out/gestures" |
    awk '/^value/ { last = $0; next } { if (last != "") print last; last = ""; print }')
if [ "$got" != "$expected" ]; then
    printf 'the gestures differ from what the controls do:\n%s\n--- expected ---\n%s\n' "$got" "$expected" >&2
    exit 1
fi
echo "the main view's knob, selector and wheel gestures are the controls' own"
