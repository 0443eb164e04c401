# Sourced by the window tests: waits until the host has mapped the plug-in's view inside its window
# (a press or key lands on the view only then). Usage: wait_for_view WINDOW_ID
view_shown() {
    local child
    for child in $(xwininfo -children -id "$1" | awk '/^ +0x/ { print $1 }'); do
        xwininfo -id "$child" | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
wait_for_view() {
    local _
    for _ in $(seq 300); do
        view_shown "$1" && return 0
        sleep 0.1
    done
    echo "the view was not shown in its window within 30 s" >&2
    return 1
}
