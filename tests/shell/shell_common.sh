# SPDX-License-Identifier: MIT
# Shared by the shell tests of the real program in this folder: a work folder removed at
# exit, the children they start (in pids) killed at exit, and fail, which prints the
# reason and the end of every log in the work folder, then exits 1.
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in ${pids[@]+"${pids[@]}"}; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$work"/*.log; do
        [[ -f $log ]] && { echo "--- $log ---" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}
