#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Notifications of the real program reaching a real notification server: a virtual X
# display with trayer as an XEmbed tray, a private session bus (a dbus-daemon of this
# test's own, with nothing to activate) and dunst with its own configuration on it, and
# vireo-toolbar against prlctl-sim. A change of the default server "Vireo" made outside
# the program (the simulator's own stop, then start) must arrive in dunst's history with
# the server's name as its summary and the program as its sender, once with the XEmbed
# tray and once with a StatusNotifier watcher on the bus (fake-tray-watcher, the tests'
# own), and never as a window of the program's own (Qt's balloon) over the tray, nor as
# the StatusNotifier item asking for attention (its status, attention icon, tooltip).
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM, VIREO_BUILD_DIR (ctest sets them).
# Skips (exit 0) when Xvfb, trayer, xdotool, bwrap, dbus-daemon or dunst are missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"

e2e_skip_when_missing skipped dbus-daemon dbus-send dunst dunstctl
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}" "${VIREO_BUILD_DIR:?}"
watcher_bin=$VIREO_BUILD_DIR/tests/fake-tray-watcher
[[ -x $watcher_bin ]] || { echo "skipped: no $watcher_bin"; exit 0; }
e2e_shots_folder "$VIREO_BUILD_DIR/e2e-notify"

e2e_work_dir
e2e_session_up "$work"

# --- the private bus and dunst ---------------------------------------------------------------
e2e_private_bus "$work"
e2e_dunst "$work"

# A line of the history with this summary and body (and the sender and category we send).
arrived() { dunst_history | grep -Fx "$(printf 'VireoToolbar\t%s\t%s\tx-vireo.state.changed' "$1" "$2")"; }

vm="Ubuntu Linux Server"
program= # the running program's pid (x11_start_with_sim sets it)
sim_state() { sim status "$vm" 2>/dev/null | awk '{print $NF}'; }

# run_phase NAME WORD SIM-ARGS…: the program started, the VM changed by the simulator once
# the program has seen it, and "Vireo WORD" expected in dunst; the program quits after.
run_phase() {
    local phase=$1 word=$2
    shift 2
    x11_start_with_sim program "$VIREO_TOOLBAR_BIN"
    sleep 2 # the start-up pass sees the VM as it is
    sim "$@" >/dev/null 2>&1 || fail "$phase: the simulator did not $*"
    local found
    found=$(wait_for 20 arrived "Vireo" "Vireo $word") || {
        echo "--- dunst's history ---" >&2
        dunst_history >&2
        fail "$phase: no notification 'Vireo' / 'Vireo $word' from VireoToolbar reached dunst"
    }
    echo "$phase: $found"
    if [[ $phase == sni ]]; then
        # The item stays as it was: no status, attention icon or tooltip of the message's.
        local item props
        item=$(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
            org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
            string:RegisteredStatusNotifierItems | sed -n 's/.*string "\([^"/]*\).*/\1/p' | tail -n 1)
        [[ -n $item ]] || fail "$phase: no item registered with the watcher"
        props=$(dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
            org.freedesktop.DBus.Properties.GetAll string:org.kde.StatusNotifierItem)
        property() { grep -A1 -F "string \"$1\"" <<<"$props" | sed -n 's/.*variant *string "\(.*\)".*/\1/p'; }
        echo "$phase: item status '$(property Status)', attention icon '$(property AttentionIconName)'"
        [[ $(property Status) == Active ]] || fail "$phase: the item's status is '$(property Status)', not Active"
        [[ -z $(property AttentionIconName) ]] || fail "$phase: the item asks for attention with an icon"
        if grep -qF "Vireo $word" <<<"$props"; then fail "$phase: the item's tooltip shows the message"; fi
    fi
    sleep 1
    shot "$phase"
    # The program's visible windows: the tray item at most, no balloon of its own.
    local shown
    shown=$(windows | awk '!($4 < 64 && $5 < 64)')
    [[ -z $shown ]] || fail "$phase: the program shows a window besides the tray item: $shown"
    kill "$program" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
}

# --- XEmbed: trayer hosts the item -----------------------------------------------------------
run_phase xembed stopped stop "$vm" --kill
[[ $(sim_state) == stopped ]] || fail "the VM is $(sim_state), not stopped"

# --- StatusNotifier: a watcher on the bus that says a host is there --------------------------
"$watcher_bin" >"$work/watcher.log" 2>&1 &
x11_pids+=($!)
wait_for 10 has_owner org.kde.StatusNotifierWatcher >/dev/null || fail "the StatusNotifier watcher did not start"
PRLCTL_SIM_DURATION_MS=0 run_phase sni started start "$vm"
echo "PASS"
