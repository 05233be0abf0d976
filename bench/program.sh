#!/usr/bin/env bash
# What the real program costs on a desktop, each figure against a baseline measured in the
# same run, on a virtual X display with trayer as the tray host and prlctl-sim standing in
# for prlctl (tests/e2e/x11_session.sh), the program's settings seeded by seed_servers
# with "bench server N" on the VM "bench vm N":
#
#   wakeups  context switches a second of vireo-toolbar (every thread's voluntary and
#            involuntary ones, /proc/PID/task/*/status) over WINDOW seconds (default 30)
#            idling in the tray, with 0 and with 100 servers stored, against a bare Qt tray
#            program (bench/minimal_tray.cpp) idling beside it on the same display.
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

if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREO_SANITIZE=OFF -DVIREO_BUILD_TESTS=OFF >/dev/null
fi
build_log=$(mktemp)
if ! cmake --build "$build" --target vireo-toolbar minimal_tray prlctl-sim seed_servers bare_spawn_loop >"$build_log" 2>&1; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
fi
rm -f "$build_log"
program=${VIREO_BIN:-$build/src/vireo-toolbar}

source "$root/tests/e2e/x11_session.sh"
missing=$(x11_session_missing)
if [[ -n $missing ]]; then
    echo "cannot measure: missing $missing" >&2
    exit 1
fi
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
    "$build/bench/seed_servers" "$1" "$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf"
}
session_down() {
    x11_session_stop
}

docked() { # docked CLASSNAME: the window id of its tray item once docked
    local id
    for id in $(xdotool search --onlyvisible --classname "$1" 2>/dev/null); do
        read -r _ _ w h _ < <(x11_geometry "$id")
        if ((w < 64 && h < 64)); then echo "$id"; return 0; fi
    done
    return 1
}
wait_docked() {
    for _ in $(seq 150); do docked "$1" >/dev/null && return 0; sleep 0.1; done
    echo "$1 did not dock into the tray" >&2
    return 1
}

switches() { awk '/^(non)?voluntary_ctxt_switches:/ {s += $2} END {print s + 0}' /proc/"$1"/task/*/status 2>/dev/null; }
threads() { ls /proc/"$1"/task | wc -l; }
clk_tck=$(getconf CLK_TCK)
cpu_ms() { sed 's/.*) //' /proc/"$1"/stat | awk -v hz="$clk_tck" '{printf "%.0f", ($12 + $13) * 1000 / hz}'; }
calc() { awk "BEGIN {printf \"$1\", ($2)}"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr)," \
     "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "program: $program"

wakeups() { # wakeups SERVERS
    session_up "$1"
    "$build/bench/minimal_tray" >"$x11_work/minimal.log" 2>&1 &
    local minimal=$!
    x11_pids+=("$minimal")
    local vireo
    x11_start_with_sim vireo "$program"
    wait_docked minimal_tray
    wait_docked vireo-toolbar
    sleep "$settle"
    local v0 m0 v1 m1 t0 t1
    t0=$EPOCHREALTIME
    v0=$(switches "$vireo")
    m0=$(switches "$minimal")
    sleep "$window"
    v1=$(switches "$vireo")
    m1=$(switches "$minimal")
    t1=$EPOCHREALTIME
    local seconds vrate mrate
    seconds=$(calc "%.3f" "$t1 - $t0")
    vrate=$(calc "%.2f" "($v1 - $v0) / $seconds")
    mrate=$(calc "%.2f" "($m1 - $m0) / $seconds")
    echo "wake-ups, $1 servers, ${seconds} s idle in the tray (load $(load)):"
    echo "  vireo-toolbar   $((v1 - v0)) switches, $vrate /s ($(threads "$vireo") threads)"
    echo "  minimal tray    $((m1 - m0)) switches, $mrate /s ($(threads "$minimal") threads)"
    if ((m1 > m0)); then
        echo "  ratio $(calc "%.1f" "($v1 - $v0) / ($m1 - $m0)")x (goal with no servers: at most 0.2 /s)"
    else
        echo "  ratio: the baseline did not switch once; against one switch $((v1 - v0))x (goal with no servers: at most 0.2 /s)"
    fi
    session_down
}

click_icon() {
    local icon ix iy iw ih
    icon=$(docked vireo-toolbar)
    read -r ix iy iw ih _ < <(x11_geometry "$icon")
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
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
                click_icon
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
wakeups) wakeups 0; wakeups 100 ;;
pass) pass ;;
all) wakeups 0; wakeups 100; pass ;;
*) echo "usage: bench/program.sh [build-dir] [wakeups|pass|all]" >&2; exit 2 ;;
esac
