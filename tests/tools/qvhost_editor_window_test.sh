#!/usr/bin/env bash
# Both bundles' views open in qvhost's window under an X server, draw, take a screenshot of the
# editor's size and close with exit 0; a key press typed into the window with xdotool reaches the
# editor (Ctrl+Shift+F maximises the visual, so the screenshot changes).
# Usage: qvhost_editor_window_test.sh QVHOST INSTRUMENT_BUNDLE EFFECT_BUNDLE OUT_DIR
set -euo pipefail
source "$(dirname "$0")/view_shown.sh"
qvhost="$1" instrument="$2" effect="$3" out="$4"
mkdir -p "$out"
# The editor stores the maximised view with the plug-in's settings: keep them out of the user's.
rm -rf "$out/home"
mkdir -p "$out/home"
export HOME="$out/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME
command -v xdotool > /dev/null || { echo "xdotool is not installed (bash scripts/setup)" >&2; exit 1; }

png_size() { # width x height from the PNG header
    local w h
    w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    echo "${w}x${h}"
}

for bundle in "$instrument" "$effect"; do
    name=$(basename "$bundle" .vst3)
    "$qvhost" editor "$bundle" --seconds 2 --screenshot "$out/$name.png" > "$out/$name.gestures"
    [ "$(png_size "$out/$name.png")" = "1280x760" ] || { echo "$name: screenshot is $(png_size "$out/$name.png")" >&2; exit 1; }
done

"$qvhost" editor "$instrument" --size 1100x700 --seconds 2 --screenshot "$out/untyped.png" > /dev/null
"$qvhost" editor "$instrument" --size 1100x700 --seconds 120 --screenshot "$out/typed.png" > /dev/null &
host=$!
trap 'kill "$host" 2> /dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --name "qvhost editor" | head -1)
wait_for_view "$window"
# No window manager: the keyboard follows the pointer, which XTEST moves over the editor.
xdotool windowmove --sync "$window" 0 0 mousemove 400 300 sleep 0.2 key ctrl+shift+f
# The editor keeps the maximised view with its settings: once written, the key was handled.
settings="$HOME/.config/Hollowmere/Quorvel/preset-settings.json"
for _ in $(seq 300); do
    grep -qs '"__vizMaximized":1' "$settings" && break
    sleep 0.1
done
sleep 0.5 # the maximised frame drawn
kill -TERM "$host"
wait "$host"
trap - EXIT
[ "$(png_size "$out/typed.png")" = "1100x700" ] || { echo "typed: screenshot is $(png_size "$out/typed.png")" >&2; exit 1; }
if cmp -s "$out/typed.png" "$out/untyped.png"; then
    echo "the key press did not change what the editor drew" >&2
    exit 1
fi
echo "editor windows open, draw and take keys"
