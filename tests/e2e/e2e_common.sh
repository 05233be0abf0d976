# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the end-to-end tests of the real program in a real tray have in common (source it
# after `set -euo pipefail`, bash only). Brings in x11_session.sh and adds:
#
#   e2e_skip_when_missing WHAT [TOOL…]  # exit 0 with "WHAT: missing …" unless all are there
#   e2e_shots_folder DIR [EXT…]         # sets shots, makes DIR, clears its *.png (and *.EXT)
#   e2e_work_dir [MKTEMP ARGS…]         # sets work, and the EXIT/INT/TERM traps to cleanup
#   e2e_session_up DIR                  # the X session and the tray host, or fail
#   fail, shot, pixels, sim             # a failure with the logs, a screenshot, pixels.py,
#                                       # the simulator on the session's state
#   windows, find_icon, find_panel, find_settings, find_editor, no_panel, wait_for, click
#   open_panel_footer FOR SHOT HEIGHT   # the panel opened from the tray item, its footer's items
#   e2e_private_bus DIR                 # a dbus-daemon of our own (nothing to activate) as
#                                       # the session bus; sets DBUS_SESSION_BUS_ADDRESS
#   has_owner NAME                      # "yes" when NAME has an owner on that bus
#   e2e_dunst DIR                       # dunst on that bus, keeping its history
#   dunst_history                       # its history, "appname<TAB>summary<TAB>body<TAB>category"
#
# A script that needs more on exit defines its own cleanup() after sourcing this.

e2e_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=x11_session.sh
source "$e2e_here/x11_session.sh"

pixels() { python3 "$e2e_here/pixels.py" "$@"; }

# WHAT is the start of the message ("skipped", "panel phase skipped"); the tools the X
# session needs are always asked for, the ones given here on top.
e2e_skip_when_missing() {
    local what=$1 missing tool
    shift
    missing=$(x11_session_missing)
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || missing+=" $tool"
    done
    missing=${missing# }
    if [[ -n $missing ]]; then
        echo "$what: missing $missing"
        exit 0
    fi
}

e2e_shots_folder() {
    shots=$1
    shift
    mkdir -p "$shots"
    local ext
    rm -f "$shots"/*.png
    for ext in "$@"; do
        rm -f "$shots"/*."$ext"
    done
}

cleanup() {
    x11_session_stop
    rm -rf "$work"
}

e2e_work_dir() {
    work=$(mktemp -d "$@")
    trap cleanup EXIT
    trap "exit 143" INT TERM
}

# The logs of the work folder (and of the X session's, where that is a folder of its own)
# go next to the screenshots.
fail() {
    echo "FAIL: $*" >&2
    local session=${x11_work:-$work}
    local logs=("$work"/*.log)
    [[ $session != "$work" ]] && logs+=("$session"/*.log)
    cp "${logs[@]}" "$shots/" 2>/dev/null || true
    echo "--- program output ---" >&2
    tail -n 40 "$session/program.log" >&2 2>/dev/null || true
    exit 1
}
shot() { import -window root "$shots/$1.png"; }

# A sanitizer build: the system libraries keep memory at exit, and the program ends with
# _Exit anyway.
e2e_session_up() {
    export ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0
    x11_session_start "$1" || fail "no X display"
    x11_wait_tray || fail "no tray host"
}

sim() { PRLCTL_SIM_STATE=$x11_work/sim/state.json "$VIREO_PRLCTL_SIM" "$@"; }

# The program's visible windows as "id x y w h" lines.
windows() {
    local id
    for id in $(xdotool search --onlyvisible --classname vireo-toolbar 2>/dev/null); do
        read -r x y w h _ < <(x11_geometry "$id")
        [[ -n ${w:-} ]] && echo "$id $x $y $w $h"
    done
}
# The tray item: the program's small visible window (inside the tray host).
find_icon() { windows | awk '$4 < 64 && $5 < 64 {print; exit}'; }
find_panel() { windows | awk '$4 == 410 {print; exit}'; }
find_settings() { windows | awk '$4 == 650 {print; exit}'; }
find_editor() { windows | awk '$4 == 470 {print; exit}'; }
no_panel() { [[ -z $(find_panel) ]] && echo gone; }
wait_for() { # wait_for SECONDS COMMAND...: until the command prints something
    local deadline=$((SECONDS + $1)) out
    shift
    while ((SECONDS < deadline)); do
        out=$("$@") && [[ -n $out ]] && { echo "$out"; return 0; }
        sleep 0.1
    done
    return 1
}
click() { xdotool mousemove "$1" "$2" click "${3:-1}"; }

# open_panel_footer FOR SHOT HEIGHT: clicks the tray item (ix iy iw ih, as find_icon gives
# them), waits for the panel (sets px py pw ph) and takes screenshot SHOT. Sets footer to
# the middle lines of the items in the panel's lowest HEIGHT pixels, top to bottom: the ink
# of their symbols near the left edge. FOR says in a failure what the panel was opened for.
# shellcheck disable=SC2034,SC2154 # the tray item's box comes in, the rest goes out
open_panel_footer() {
    local panel
    sleep 0.6
    click $((ix + iw / 2)) $((iy + ih / 2))
    panel=$(wait_for 5 find_panel) || fail "the panel did not open for $1"
    read -r _ px py pw ph <<<"$panel"
    shot "$2"
    read -r -a footer <<<"$(pixels rows "$shots/$2.png" $((px + 14)) $((py + ph - $3)) 24 "$3")"
}

# e2e_private_bus DIR: the session bus of this test alone, its socket and configuration in
# DIR; no service folders, so nothing on the machine is started in a fake's place.
e2e_private_bus() {
    cat >"$1/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$1/bus.conf" --nofork --print-address=3 3>"$1/bus.address" \
        >"$1/dbus.log" 2>&1 &
    x11_pids+=($!)
    for _ in $(seq 100); do [[ -s $1/bus.address ]] && break; sleep 0.05; done
    [[ -s $1/bus.address ]] || fail "the private bus did not start"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$1/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
}

has_owner() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true" && echo yes
}

e2e_dunst() {
    cat >"$1/dunstrc" <<'CONF'
[global]
    history_length = 50
    sticky_history = yes
CONF
    dunst -config "$1/dunstrc" >"$1/dunst.log" 2>&1 &
    x11_pids+=($!)
    wait_for 10 has_owner org.freedesktop.Notifications >/dev/null || fail "dunst did not take the notification name"
}

# dunst's history as "appname<TAB>summary<TAB>body<TAB>category" lines, newest first.
dunst_history() {
    dunstctl history | python3 -c '
import json, sys
for n in json.load(sys.stdin)["data"][0]:
    f = lambda k: n.get(k, {}).get("data", "")
    print("\t".join([f("appname"), f("summary"), f("body").replace("\n", "\\n"), f("category")]))
'
}
