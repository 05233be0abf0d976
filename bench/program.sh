#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the real program costs on a desktop, each figure against a baseline measured in the
# same run, on a virtual X display with trayer as the tray host and prlctl-sim standing in
# for prlctl (tests/e2e/x11_session.sh), the program's settings seeded by seed_servers
# with "bench server N" on the VM "bench vm N":
#
#   wakeups  context switches a second of vireo-toolbar (every thread's voluntary and
#            involuntary ones, /proc/PID/task/*/status) over WINDOW seconds (default 30)
#            idling in the tray, with no server (the built-in one, which an empty stored
#            list starts with, deleted through the settings window first), with that one
#            built-in server, and with 100 servers stored, against a bare Qt tray program
#            (bench/minimal_tray.cpp) idling beside it on the same display.
#   pass     the program's own CPU (utime + stime of /proc/PID/stat: every thread, the
#            children not counted) per 5-second poll period at 100 servers over PERIODS
#            periods (default 6), with the panel closed and open, ROUNDS times each
#            (default 2), against bare_spawn_loop asking the same prlctl-sim, with the same
#            state file, about the same 100 VM names once in every one of those periods
#            (its own CPU for the loop, the children not counted either).
#
#   bench/program.sh [build-dir] [wakeups|pass|all]
#
# build-dir defaults to build/bench (the Release build without sanitizers, configured and
# built if needed). VIREO_BIN=/path/to/vireo-toolbar measures another build of the program
# (an earlier commit's, say) against the same simulator and baselines.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
what=${2:-all}
window=${WINDOW:-30}
periods=${PERIODS:-6}
rounds=${ROUNDS:-2}
settle=${SETTLE:-12}

# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$root/bench/bench_common.sh"
bench_build "$build" vireo-toolbar minimal_tray prlctl-sim seed_servers bare_spawn_loop
program=${VIREO_BIN:-$build/src/vireo-toolbar}

bench_need_session
export VIREO_PRLCTL_SIM=$build/tools/prlctl-sim/prlctl-sim

works=()
trap 'x11_session_stop; rm -rf "${works[@]}"' EXIT
trap 'exit 143' INT TERM

# A fresh display, tray host, home and simulator for each scenario, SERVERS in the store.
session_up() {
    local work
    work=$(mktemp -d)
    works+=("$work")
    x11_session_start "$work"
    x11_wait_tray
    shots=$work
    "$build/bench/seed_servers" "$1" "$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf"
}
session_down() {
    x11_session_stop
}

# Context switches by thread, "TID COUNT" a line. A window's figure is the sum over threads
# of what each did in it; a thread that ended inside the window (an idle pool thread expires
# after 30 s) took its last switches with it, and is counted apart.
switches() {
    local f tid
    for f in /proc/"$1"/task/*/status; do
        tid=${f#/proc/"$1"/task/}
        echo "${tid%/status} $(awk '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print s + 0}' "$f" 2>/dev/null)"
    done
}
# switched BEFORE AFTER: "SWITCHES ENDED_THREADS" between two readings of switches.
switched() {
    awk 'NR == FNR {before[$1] = $2; next}
         {d += $2 - (($1 in before) ? before[$1] : 0); seen[$1] = 1}
         END {for (t in before) if (!(t in seen)) gone++; print d + 0, gone + 0}' <(echo "$1") <(echo "$2")
}
threads() { ls /proc/"$1"/task | wc -l; }
clk_tck=$(getconf CLK_TCK)
cpu_ms() { sed 's/.*) //' /proc/"$1"/stat | awk -v hz="$clk_tck" '{printf "%.0f", ($12 + $13) * 1000 / hz}'; }
calc() { awk "BEGIN {printf \"$1\", ($2)}"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(bench_machine)"
echo "program: $program"

# --- taking the built-in server away through the settings window, as a user would -----
# (an empty stored list starts with the built-in server; tests/e2e/test_libvirt_e2e.sh
# deletes it the same way)
settings_gone() { [[ -z $(find_settings) ]] && echo gone; }
store_empty() { grep -qE '^serverDefinitions.v2="?@ByteArray\(\[\]\)"?$' "$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf" && echo empty; }
# Asks a window to close as a window manager would (WM_DELETE_WINDOW).
close_window() {
    python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
e = Event(type=33, window=int(sys.argv[1]), message_type=x.XInternAtom(d, b"WM_PROTOCOLS", 0), format=32)
e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e))
x.XFlush(d)
PY
}
delete_builtin_server() {
    local panel settings px py pw ph sx sy sw sh id
    click_tray_item vireo-toolbar
    panel=$(wait_for 5 find_panel) || { echo "the panel did not open" >&2; return 1; }
    read -r _ px py pw ph <<<"$panel"
    sleep 1
    shot panel
    local -a footer rows
    read -r -a footer <<<"$(pixels rows "$shots/panel.png" $((px + 14)) $((py + ph - 90)) 24 90)"
    ((${#footer[@]} >= 2)) || { echo "no Settings… button in the panel" >&2; return 1; }
    xdotool mousemove $((px + 60)) "${footer[-2]}" click 1
    settings=$(wait_for 5 find_settings) || { echo "Settings… opened no window" >&2; return 1; }
    read -r id sx sy sw sh <<<"$settings"
    sleep 0.5
    shot settings
    read -r -a rows <<<"$(pixels rows "$shots/settings.png" $((sx + 30)) "$sy" 120 120)"
    ((${#rows[@]} >= 1)) || { echo "the settings list shows no server" >&2; return 1; }
    xdotool mousemove $((sx + 60)) "${rows[0]}" click 1
    sleep 0.3
    xdotool mousemove $((sx + sw - 60)) $((sy + sh - 33)) click 1 # "Delete"
    sleep 0.5
    wait_for 5 store_empty >/dev/null || { echo "the server was not deleted" >&2; return 1; }
    close_window "$id"
    wait_for 5 settings_gone >/dev/null || { echo "the settings window did not close" >&2; return 1; }
    xdotool mousemove 200 500
}

wakeups() { # wakeups SERVERS (none: the built-in server deleted through the settings window)
    local stored=$1
    [[ $stored == none ]] && stored=0
    session_up "$stored"
    "$build/bench/minimal_tray" >"$x11_work/minimal.log" 2>&1 &
    local minimal=$!
    x11_pids+=("$minimal")
    local vireo
    x11_start_with_sim vireo "$program"
    wait_docked minimal_tray
    wait_docked vireo-toolbar
    sleep "$settle"
    if [[ $1 == none ]]; then
        delete_builtin_server
        sleep "$settle"
    fi
    local v0 m0 v1 m1 t0 t1 vn vgone mn mgone
    t0=$EPOCHREALTIME
    v0=$(switches "$vireo")
    m0=$(switches "$minimal")
    sleep "$window"
    v1=$(switches "$vireo")
    m1=$(switches "$minimal")
    t1=$EPOCHREALTIME
    read -r vn vgone <<<"$(switched "$v0" "$v1")"
    read -r mn mgone <<<"$(switched "$m0" "$m1")"
    local seconds vrate mrate
    seconds=$(calc "%.3f" "$t1 - $t0")
    vrate=$(calc "%.2f" "$vn / $seconds")
    mrate=$(calc "%.2f" "$mn / $seconds")
    local label="$1 servers"
    [[ $1 == 0 ]] && label="an empty stored list (the built-in server alone)"
    [[ $1 == none ]] && label="no server (the built-in one deleted in the settings window)"
    echo "wake-ups, $label, ${seconds} s idle in the tray (load $(load)):"
    echo "  vireo-toolbar   $vn switches, $vrate /s ($(threads "$vireo") threads, $vgone ended in the window)"
    echo "  minimal tray    $mn switches, $mrate /s ($(threads "$minimal") threads, $mgone ended in the window)"
    if ((mn > 0)); then
        echo "  ratio $(calc "%.1f" "$vn / $mn")x (goal with no servers: at most 0.2 /s)"
    else
        echo "  ratio: the baseline did not switch once; against one switch ${vn}x (goal with no servers: at most 0.2 /s)"
    fi
    session_down
}

pass() {
    session_up 100
    local vireo
    x11_start_with_sim vireo "$program"
    wait_docked vireo-toolbar
    sleep "$settle"
    local state=$x11_work/sim/state.json
    echo "pass at 100 servers: the program's CPU per 5 s period against one bare loop over the same names, $periods periods a window"
    local round panel
    for ((round = 1; round <= rounds; round++)); do
        for panel in closed open; do
            if [[ $panel == open ]]; then
                click_tray_item vireo-toolbar
                sleep 3 # the discovery that opening starts, and the first layout
            fi
            local c0 c1 bare=0 start next p us
            c0=$(cpu_ms "$vireo")
            start=$EPOCHREALTIME
            for ((p = 1; p <= periods; p++)); do
                next=$(calc "%.6f" "$start + $p * 5")
                sleep "$(calc "%.3f" "($next - 2.5) - $EPOCHREALTIME > 0 ? ($next - 2.5) - $EPOCHREALTIME : 0")"
                us=$(PRLCTL_SIM_STATE=$state "$build/bench/bare_spawn_loop" "$VIREO_PRLCTL_SIM" 100)
                bare=$((bare + us))
                sleep "$(calc "%.3f" "$next - $EPOCHREALTIME > 0 ? $next - $EPOCHREALTIME : 0")"
            done
            c1=$(cpu_ms "$vireo")
            local mine base
            mine=$(calc "%.1f" "($c1 - $c0) / $periods")
            base=$(calc "%.1f" "$bare / 1000 / $periods")
            echo "  round $round, panel $panel: vireo-toolbar $mine ms a period, bare loop $base ms: $(calc "%.2f" "$mine / $base")x (goal: at most 1.3x; load $(load))"
            if [[ $panel == open ]]; then
                xdotool mousemove 200 500 click 1
                sleep 2
            fi
        done
    done
    session_down
}

case $what in
wakeups) wakeups none; wakeups 0; wakeups 100 ;;
pass) pass ;;
all) wakeups none; wakeups 0; wakeups 100; pass ;;
*) echo "usage: bench/program.sh [build-dir] [wakeups|pass|all]" >&2; exit 2 ;;
esac
