#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How long vireo-toolbar takes to quit with its panel open, at many servers against few,
# in the same run: the real program on a virtual X display with trayer as the tray host,
# against prlctl-sim, COUNTS servers (default "0 500 10000") seeded into the
# session's own settings file by `seed_servers`.
#
#   bench/quit.sh [build-dir]     (default: build/bench, the Release build without
#                                  sanitizers, configured and built if needed)
#
# For each count, REPEATS times (default 5): start the program, open the panel from the
# tray item, wait until the panel is on the screen and built (at 10,000 servers that keeps
# the main thread busy for about 10 s: the first half-second in which the main thread
# used less than 70 % of a CPU), SETTLE seconds more (default 2), then ask it to quit with SIGTERM (the handler calls the same quit as "Quit
# VireoToolbar") and time the moment of the signal to the end of the process (a pidfd).
# PRLCTL=fast uses bench/fast_prlctl.cpp (every VM running) instead of the simulator
# (which knows none of the seeded VMs, so every row shows its error).
# Prints the median and the range per count, and each count's median against the first's.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
counts=${COUNTS:-"0 500 10000"}
repeats=${REPEATS:-5}
settle=${SETTLE:-2}

# shellcheck source-path=SCRIPTDIR source=bench_common.sh
source "$root/bench/bench_common.sh"
bench_build "$build" vireo-toolbar prlctl-sim fast_prlctl seed_servers
bench_need_session
if [[ ${PRLCTL:-} == fast ]]; then
    export VIREO_PRLCTL_SIM=$build/bench/fast_prlctl
else
    export VIREO_PRLCTL_SIM=$build/tools/prlctl-sim/prlctl-sim
fi

e2e_work_dir
x11_session_start "$work"
x11_wait_tray

# CPU ticks (1/100 s) the main thread of PID has used.
main_ticks() { awk '{print $14 + $15}' "/proc/$1/task/$1/stat"; }
# Until the main thread of PID has had a half-second at less than 70 % (at most 120 s).
until_calm() {
    local before after
    before=$(main_ticks "$1")
    for _ in $(seq 240); do
        sleep 0.5
        after=$(main_ticks "$1")
        ((after - before < 35)) && return 0
        before=$after
    done
    return 1
}

# SIGTERM to PID and the milliseconds until it has ended, from a pidfd.
quit_ms() {
    python3 - "$1" <<'EOF'
import os, select, signal, sys, time
pid = int(sys.argv[1])
fd = os.pidfd_open(pid)
start = time.monotonic()
os.kill(pid, signal.SIGTERM)
select.select([fd], [], [], 30)
print("%.1f" % ((time.monotonic() - start) * 1000))
EOF
}

declare -A medians
echo "machine: $(bench_machine), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "prlctl: $(basename "$VIREO_PRLCTL_SIM"); panel open; SIGTERM to the end of the process"
first=
for count in $counts; do
    times=()
    for _ in $(seq "$repeats"); do
        rm -rf "$XDG_CONFIG_HOME/VireoToolbar" "$x11_work/sim"
        "$build/bench/seed_servers" "$count" "$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf"
        x11_start_with_sim vireo "$build/src/vireo-toolbar"
        icon=$(wait_for 30 find_icon) || { echo "no tray item" >&2; exit 1; }
        read -r _ ix iy iw ih <<<"$icon"
        sleep 1
        xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
        wait_for 120 find_panel >/dev/null || { echo "the panel did not open ($count servers)" >&2; exit 1; }
        until_calm "$vireo" || { echo "the panel never settled ($count servers)" >&2; exit 1; }
        sleep "$settle"
        times+=("$(quit_ms "$vireo")")
    done
    read -r median low high < <(printf '%s\n' "${times[@]}" | sort -n |
        awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR]}')
    medians[$count]=$median
    [[ -z $first ]] && first=$count
    ratio=$(awk -v a="$median" -v b="${medians[$first]}" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
    printf '%6d servers: quit %7.1f ms median (%.1f–%.1f ms over %d), %s× the %d-server quit\n' \
        "$count" "$median" "$low" "$high" "$repeats" "$ratio" "$first"
done
