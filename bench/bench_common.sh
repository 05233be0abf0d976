# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the benchmarks of the real program on a virtual X display have in common (source it
# after `set -euo pipefail`, bash only). Brings in tests/e2e/e2e_common.sh (the X session,
# e2e_work_dir, windows, find_icon, find_panel, find_settings, wait_for, shot, pixels) and
# adds:
#
#   bench_build BUILD TARGET…   # configures BUILD (Release, no sanitizers, no tests) when it
#                               # has no cache yet, builds the targets; its log only on failure
#   bench_need_session          # exit 1 with "cannot measure: missing …" unless the X
#                               # session's tools are all there
#   bench_machine               # "N CPUs, M GiB, kernel, CPU model" of this machine
#   docked CLASSNAME            # the window id of CLASSNAME's tray item once docked
#   wait_docked CLASSNAME       # until it is docked (15 s), or fail with a message
#   click_tray_item CLASSNAME   # a click in the middle of its docked tray item

bench_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/e2e_common.sh
source "$bench_here/../tests/e2e/e2e_common.sh"

bench_build() {
    local build=$1 log
    shift
    if [[ ! -f $build/CMakeCache.txt ]]; then
        cmake -S "$bench_here/.." -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVIREO_SANITIZE=OFF -DVIREO_BUILD_TESTS=OFF >/dev/null
    fi
    log=$(mktemp)
    if ! cmake --build "$build" --target "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
}

bench_need_session() {
    local missing
    missing=$(x11_session_missing)
    if [[ -n $missing ]]; then
        echo "cannot measure: missing $missing" >&2
        exit 1
    fi
}

bench_machine() {
    echo "$(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(uname -sr)," \
         "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
}

docked() {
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
click_tray_item() {
    local icon ix iy iw ih
    icon=$(docked "$1")
    read -r ix iy iw ih _ < <(x11_geometry "$icon")
    xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
}
