#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Resident memory of vireo-toolbar idling in the tray (panel closed), against a bare Qt
# tray program (bench/minimal_tray.cpp), both in the same run on a virtual X display
# with trayer as the tray host. vireo-toolbar runs against prlctl-sim (the demo set) with
# SERVERS servers (default 500) in its settings file.
#
#   bench/memory.sh [build-dir]     (default: build/bench, the Release build
#                                    without sanitizers, configured and built if needed)
#
# VIREO_BIN=/path/to/vireo-toolbar measures another build of the program (an earlier
# commit's, say) against the same baselines.
#
# Prints VmRSS and PSS of both after IDLE_SECONDS (default 12: the start-up discovery,
# two status passes), then again for vireo-toolbar after its panel was opened once and
# closed. Goal: vireo-toolbar at most 1.3 times the bare tray program, also after the
# panel was shown once.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
idle=${IDLE_SECONDS:-12}
servers=${SERVERS:-500}

# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$root/bench/bench_common.sh"
bench_build "$build" vireo-toolbar minimal_tray minimal_window_tray prlctl-sim seed_servers
bench_need_session
export VIREO_PRLCTL_SIM=$build/tools/prlctl-sim/prlctl-sim

e2e_work_dir
x11_session_start "$work"
x11_wait_tray
# The program's own store inside the session's private config folder.
"$build/bench/seed_servers" "$servers" "$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf"

"$build/bench/minimal_tray" >"$work/minimal.log" 2>&1 &
minimal=$!
x11_pids+=("$minimal")
"$build/bench/minimal_window_tray" >"$work/minimal_window.log" 2>&1 &
minimal_window=$!
x11_pids+=("$minimal_window")
x11_start_with_sim vireo "${VIREO_BIN:-$build/src/vireo-toolbar}"

for name in minimal_tray minimal_window_tray vireo-toolbar; do
    wait_docked "$name" || exit 1
done

sleep "$idle"

kib() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/${3:-status}"; }
report() { # report LABEL PID
    local rss pss
    rss=$(kib "$2" VmRSS)
    pss=$(kib "$2" Pss smaps_rollup)
    awk -v l="$1" -v r="$rss" -v p="$pss" 'BEGIN {printf "%-34s VmRSS %6.1f MiB   PSS %6.1f MiB\n", l, r / 1024, p / 1024}'
    eval "rss_$3=$rss"
}
echo "machine: $(bench_machine)"
echo "servers in the store: $servers"
echo "after ${idle} s idle:"
report "minimal Qt tray program" "$minimal" minimal
report "vireo-toolbar (panel never shown)" "$vireo" vireo
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "ratio vireo-toolbar / minimal: $(ratio "$rss_vireo" "$rss_minimal") (goal: at most 1.30)"
# The libvirt backend is a module loaded only when libvirt is used; on Parallels: none.
echo "libvirt libraries mapped: $(awk '$6 ~ /libvirt/ {print $6}' "/proc/$vireo/maps" | sort -u | wc -l)"

# Open the panel once and close it again; what stays is what an idle program carries
# after its first use.
click_tray_item vireo-toolbar
sleep "${OPEN_SECONDS:-5}"
report "vireo-toolbar (panel open)" "$vireo" vireo_open
xdotool mousemove 200 500 click 1
# The second baseline shows its popup once too, and closes it the same way.
click_tray_item minimal_window_tray
sleep 2
xdotool mousemove 200 500 click 1
sleep "$idle"
report "vireo-toolbar (panel shown once)" "$vireo" vireo_used
echo "ratio after first use: $(ratio "$rss_vireo_used" "$rss_minimal") (goal: at most 1.30)"
# Not the goal's baseline: what any Qt tray program carries once it has shown one window.
report "minimal tray, popup shown once" "$minimal_window" minimal_window
echo "ratio after first use against it: $(ratio "$rss_vireo_used" "$rss_minimal_window") (goal: at most 1.20)"

# SMAPS=1: where the difference is, by mapping (resident KiB of each file, heap, stacks,
# anonymous memory), the program after first use against the minimal tray after its popup.
if [[ -n ${SMAPS:-} ]]; then
    by_mapping() {
        awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6) ? $6 : "[anonymous]"; sub(/.*\//, "", name)}
             /^Rss:/ {rss[name] += $2}
             END {for (n in rss) print n, rss[n]}' "/proc/$1/smaps"
    }
    echo "resident KiB by mapping: vireo-toolbar after first use, minimal tray after its popup, difference (largest first):"
    join -a1 -a2 -e0 -o 0,1.2,2.2 <(by_mapping "$vireo" | sort) <(by_mapping "$minimal_window" | sort) |
        awk '{printf "  %-40s %8d %8d %8d\n", $1, $2, $3, $2 - $3}' | sort -k4,4nr | head -n "${SMAPS_LINES:-25}"
fi
