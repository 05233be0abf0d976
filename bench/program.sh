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
#   show     the panel's show at SHOW_SERVERS servers (default 500), the first and then
#            REOPENS more (default 4), timed inside the program by its probe (VIREO_SHOW_PROBE,
#            src/shell/ShowProbe.h) from the tray item's activation to the first paint and
#            to "settled", the last event of the panel's widgets before a 20 ms pause; against
#            the same probe on minimal_window_tray's popup (bench/minimal_tray.cpp) shown and
#            closed the same way beside it (goal: settled within 50 ms, first show and reopen).
#   icon     start to icon on screen (bench/icon_time.py: from just before the start to the
#            tray item viewable and drawn), the program at ICON_SERVERS servers (default 0,
#            100), against minimal_tray started the same way, ICON_RUNS times each
#            interleaved (default 7), medians (goal: at most 1.1x).
#
#   bench/program.sh [build-dir] [wakeups|pass|show|icon|all]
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
bench_build "$build" vireo-toolbar minimal_tray minimal_window_tray prlctl-sim seed_servers bare_spawn_loop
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

median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# probe_field LOG SHOWS FIELD: the FIELD ("first paint", "settled") of the probe's lines
# for the shows SHOWS ("1" or "2-"), one a line.
probe_field() {
    sed -n 's/^show probe: show \([0-9]*\), first paint \([0-9.-]*\) ms, settled \([0-9.-]*\) ms.*/\1 \2 \3/p' "$1" |
        awk -v which="$2" -v field="$3" '(which == "1" && $1 == 1) || (which == "2-" && $1 > 1) {print (field == "paint" ? $2 : $3)}'
}

show() {
    local servers=${SHOW_SERVERS:-500} reopens=${REOPENS:-4}
    session_up "$servers"
    VIREO_SHOW_PROBE=1 "$build/bench/minimal_window_tray" >"$x11_work/minimal_window.log" 2>&1 &
    x11_pids+=($!)
    local vireo
    VIREO_SHOW_PROBE=1 x11_start_with_sim vireo "$program"
    wait_docked minimal_window_tray
    wait_docked vireo-toolbar
    sleep "$settle"
    local i name
    for ((i = 0; i <= reopens; i++)); do
        for name in vireo-toolbar minimal_window_tray; do
            click_tray_item "$name"
            sleep 2.5 # the probe watches for 2 s
            xdotool mousemove 200 500 click 1
            sleep 1 # past the reopen pause
        done
    done
    echo "panel show at $servers servers, the probe's figures (load $(load)):"
    local what shows label vp vs mp ms
    for shows in 1 2-; do
        label="first show"
        [[ $shows == 2- ]] && label="reopen (median of $reopens)"
        vp=$(probe_field "$x11_work/program.log" "$shows" paint | median)
        vs=$(probe_field "$x11_work/program.log" "$shows" settled | median)
        mp=$(probe_field "$x11_work/minimal_window.log" "$shows" paint | median)
        ms=$(probe_field "$x11_work/minimal_window.log" "$shows" settled | median)
        echo "  $label: vireo-toolbar first paint $vp ms, settled $vs ms; minimal popup first paint $mp ms, settled $ms ms: $(calc "%.2f" "$vs / $ms")x (goal: settled within 50 ms)"
    done
    grep '^show probe' "$x11_work/program.log" | sed 's/^/    vireo-toolbar: /'
    grep '^show probe' "$x11_work/minimal_window.log" | sed 's/^/    minimal popup: /'
    session_down
}

icon() {
    local runs=${ICON_RUNS:-7} counts=${ICON_SERVERS:-0 100} count r
    for count in $counts; do
        session_up "$count"
        mkdir -p "$x11_work/sim"
        local -a wrap=(env PRLCTL_SIM_STATE="$x11_work/sim/state.json" bwrap --dev-bind / / --tmpfs /usr/local/bin
                       --ro-bind "$VIREO_PRLCTL_SIM" /usr/local/bin/prlctl --die-with-parent)
        local vt=() mt=() t
        for ((r = 1; r <= runs; r++)); do
            t=$(ICON_TIME_LOG=$x11_work/icon.log python3 "$root/bench/icon_time.py" vireo-toolbar 15 -- "${wrap[@]}" "$program") ||
                { echo "vireo-toolbar showed no icon"; cat "$x11_work/icon.log"; return 1; }
            vt+=("$t")
            sleep 0.5
            t=$(ICON_TIME_LOG=$x11_work/icon.log python3 "$root/bench/icon_time.py" minimal_tray 15 -- "${wrap[@]}" "$build/bench/minimal_tray") ||
                { echo "minimal_tray showed no icon"; cat "$x11_work/icon.log"; return 1; }
            mt+=("$t")
            sleep 0.5
        done
        local vm mm
        vm=$(printf '%s\n' "${vt[@]}" | median)
        mm=$(printf '%s\n' "${mt[@]}" | median)
        echo "start to icon on screen, $count servers stored, median of $runs (load $(load)):"
        echo "  vireo-toolbar $vm ms (${vt[*]}), minimal tray $mm ms (${mt[*]}): $(calc "%.2f" "$vm / $mm")x (goal: at most 1.1x)"
        session_down
    done
}

case $what in
wakeups) wakeups none; wakeups 0; wakeups 100 ;;
pass) pass ;;
show) show ;;
icon) icon ;;
all) wakeups none; wakeups 0; wakeups 100; pass; show; icon ;;
*) echo "usage: bench/program.sh [build-dir] [wakeups|pass|show|icon|all]" >&2; exit 2 ;;
esac
