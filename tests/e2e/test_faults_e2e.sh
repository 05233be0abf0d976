#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program, end to end, against the faults it once had: a virtual X display with
# trayer as the tray host and vireo-toolbar against prlctl-sim in a mount namespace.
#
#  - A server named `x;touch M1;`, opened with "Open SSH in Terminal" in a real xterm
#    while the runtime folder is a noexec tmpfs: ssh (a recorder mounted over
#    /usr/bin/ssh) gets its arguments and the name never runs as a command.
#  - Quit from the panel, and SIGTERM, while a `prlctl status` hangs: no child of the
#    program is left 2 s later.
#  - On a private session bus whose StatusNotifierWatcher (a fake one) is stopped with
#    SIGSTOP: the program's tray item and its second-copy channel still answer at once.
# Screenshots go to $VIREO_BUILD_DIR/e2e-faults/.
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM, VIREO_BUILD_DIR (ctest sets them).
# Skips (exit 0) when a tool it needs is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"

e2e_skip_when_missing skipped xterm zsh dbus-daemon dbus-send pgrep
if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: mounting a noexec runtime folder inside the namespace needs root"
    exit 0
fi
if [[ ! -f /usr/bin/ssh ]]; then
    echo "skipped: no /usr/bin/ssh to mount the recorder over"
    exit 0
fi
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}" "${VIREO_BUILD_DIR:?}"
watcher_bin=$VIREO_BUILD_DIR/tests/fake-tray-watcher
[[ -x $watcher_bin ]] || { echo "FAIL: $watcher_bin is not built" >&2; exit 1; }
e2e_shots_folder "$VIREO_BUILD_DIR/e2e-faults" log

started_in=$PWD
program=
bus_pid=
watcher_pid=
cleanup() {
    [[ -n $watcher_pid ]] && { kill -CONT "$watcher_pid" 2>/dev/null; kill "$watcher_pid" 2>/dev/null; }
    x11_session_stop
    [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
e2e_work_dir

e2e_session_up "$work"
# The program (and so the terminal) starts in the home folder; the shell's own folder is
# one more place a name run as a command could leave its mark.
mkdir -p "$work/cwd"
cd "$work/cwd"

now_ms() { date +%s%3N; }

conf=$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf
mkdir -p "$x11_work/sim" "$(dirname "$conf")"

# The VMs of this run: the demo set's default server and one VM (running) per name given, uuids made up.
# Names carry this run's folder, so processes of parallel runs are never mistaken for ours.
run_tag=$(basename "$work")
hostile='x;touch M1;'
hang_vm="hang-$run_tag"
sim sim-reset >/dev/null
python3 - "$x11_work/sim/state.json" "$hostile" "$hang_vm" <<'EOF'
import json, sys
path = sys.argv[1]
with open(path) as f:
    state = json.load(f)
# Few VMs, so the discovery section stays short and an expanded server fits in the panel.
vms = state["vms"] = [vm for vm in state["vms"] if vm["name"] == "Ubuntu Linux Server"]
for i, name in enumerate(sys.argv[2:]):
    vms.append({"uuid": "7e57fa17-0000-4000-8000-%012d" % (i + 1), "name": name,
                "state": "running", "ip": "10.211.55.%d" % (90 + i)})
with open(path, "w") as f:
    json.dump(state, f)
EOF
[[ $(sim status "$hostile") == *"exist running"* ]] || fail "the simulator does not know the VM '$hostile'"

# seed_servers NAME VMNAME HOST: the settings file holds that one server.
seed_servers() {
    python3 - "$conf" "$@" <<'EOF'
import json, sys
path, name, vm, host = sys.argv[1:5]
servers = [{"id": "7E57FA17-0000-4000-8000-0000000000A1", "name": name, "vmName": vm,
            "host": host, "sshUser": "sysadmin", "sshPort": 22, "sshIdentityFile": ""}]
text = json.dumps(servers, separators=(",", ":"))
with open(path, "w") as f:
    f.write('[General]\nserverDefinitions.v2="@ByteArray(%s)"\n' % text.replace("\\", "\\\\").replace('"', '\\"'))
EOF
}

wait_program_gone() { # wait_program_gone PID SECONDS
    local deadline=$((SECONDS + $2))
    while kill -0 "$1" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
    ! kill -0 "$1" 2>/dev/null
}

# =========================================================================================
# A server name never runs as a command: xterm, a noexec runtime folder, a recording ssh.
# =========================================================================================
cat >"$work/ssh-recorder" <<'SH'
#!/bin/sh
cat "/proc/$PPID/comm" >"$VIREO_E2E_SSH_RECORD.parent"
for a in "$@"; do printf '%s\0' "$a"; done >"$VIREO_E2E_SSH_RECORD"
SH
chmod 755 "$work/ssh-recorder"
record=$work/ssh-arguments
# Inside the namespace: the runtime folder becomes a fresh noexec tmpfs and /usr/bin/ssh the
# recorder; then the command given runs (as the same process).
# shellcheck disable=SC2016 # expanded inside the namespace
noexec_runtime=(--ro-bind "$work/ssh-recorder" /usr/bin/ssh --cap-add CAP_SYS_ADMIN
    /bin/bash -c 'mount -t tmpfs -o noexec,nosuid,nodev,mode=0700 tmpfs "$XDG_RUNTIME_DIR" && exec "$@"' _)

# Control: here, xterm given the script as its one argument hands it to a shell, which runs
# the name. So the check below can see the fault.
mkdir -p "$work/control"
control_pid=
# shellcheck disable=SC2016 # expanded inside the namespace
x11_start_with_sim control_pid "${noexec_runtime[@]}" /bin/bash -c '
    mkdir -p "$XDG_RUNTIME_DIR/control"
    script="$XDG_RUNTIME_DIR/control/SSH-$1.command"
    printf "#!/bin/zsh\nexit 0\n" >"$script"
    chmod 700 "$script"
    cd "$2" && timeout 20 xterm -e "$script"' _ "$hostile" "$work/control"
wait_program_gone "$control_pid" 25 || fail "the control xterm did not end"
[[ -e $work/control/M1 ]] ||
    fail "control: xterm did not run the one-argument script through a shell; this setting cannot show the fault"
echo "control: the one-argument form ran the name here (M1 was made)"

seed_servers "$hostile" "$hostile" 10.211.55.90
VIREO_E2E_SSH_RECORD=$record TERMINAL=xterm \
    x11_start_with_sim program "${noexec_runtime[@]}" "$VIREO_TOOLBAR_BIN" --verbose
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear"
awk -v d="$XDG_RUNTIME_DIR" '$5 == d && $6 ~ /noexec/' "/proc/$program/mountinfo" | grep -q . ||
    fail "the program's runtime folder is not mounted noexec"
read -r _ ix iy iw ih <<<"$icon"
sleep 0.6
click $((ix + iw / 2)) $((iy + ih / 2))
panel=$(wait_for 5 find_panel) || fail "the panel did not open"
read -r _ px py _ ph <<<"$panel"
server_dot() { # the running server's green dot, once drawn: its middle line
    shot panel-hostile
    local box
    box=$(pixels bbox "$shots/panel-hostile.png" "$px" "$py" 80 "$ph" 52 199 89 30) || return 0
    [[ -n $box ]] || return 0
    read -r _ by _ bh <<<"$box"
    echo $((by + bh / 2))
}
row_y=$(wait_for 10 server_dot) || fail "the server '$hostile' did not show as running"
click $((px + 20)) "$row_y"
sleep 0.8
read -r _ px py _ ph <<<"$(find_panel)"
shot hostile-expanded
# Stop, Restart, Force Stop, Open SSH in Terminal: the ink clusters of the symbol column
# below the row's header.
read -r -a actions <<<"$(pixels rows "$shots/hostile-expanded.png" $((px + 44)) $((row_y + 25)) 16 140)"
((${#actions[@]} >= 4)) || fail "the server's four first actions were not found (${#actions[@]} clusters)"
click $((px + 90)) "${actions[3]}"
recorded() { [[ -s $record ]] && echo yes; }
wait_for 20 recorded >/dev/null || fail "\"Open SSH in Terminal\" never reached ssh"
shot after-ssh
mapfile -d '' ssh_args <"$record"
echo "ssh got: ${ssh_args[*]}"
[[ ${ssh_args[*]} == "-p 22 sysadmin@10.211.55.90" ]] || fail "ssh got the arguments '${ssh_args[*]}'"
# The script ends in `exec ssh`, so ssh's parent is the terminal itself.
[[ $(cat "$record.parent") == xterm ]] || fail "ssh ran under $(cat "$record.parent"), not xterm"
found=$(find "$work" "$started_in" -name M1 -not -path "$work/control/*" -print 2>/dev/null || true)
[[ -z $found ]] || fail "the server name ran as a command: $found"
kill "$program"
wait_program_gone "$program" 5 || fail "SIGTERM did not end the program (noexec run)"

# =========================================================================================
# No child outlives Quit or SIGTERM while `prlctl status` hangs.
# =========================================================================================
# Our hanging status call: its command line names this run's VM.
hanging() { pgrep -f "/usr/local/bin/prlctl status $hang_vm" || true; }
seed_servers "Hanging Server" "$hang_vm" 10.211.55.91
start_hanging() {
    x11_start_with_sim program env PRLCTL_SIM_HANG=status "$VIREO_TOOLBAR_BIN"
    wait_for 15 hanging >/dev/null || fail "no hanging prlctl status ($1)"
    local child
    for child in $(hanging); do
        [[ $(ps -o ppid= -p "$child" | tr -d ' ') == "$program" ]] ||
            fail "the hanging prlctl $child is not the program's child ($1)"
    done
}
no_child_after_2s() { # the hanging children are gone within 2 s of the program's end
    local deadline=$(($(now_ms) + 2000)) left
    while left=$(hanging) && [[ -n $left ]]; do
        (($(now_ms) < deadline)) || fail "prlctl children still alive 2 s after $1: $left"
        sleep 0.1
    done
    echo "$1: no child left"
}

start_hanging quit
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear (hanging prlctl)"
read -r _ ix iy iw ih <<<"$icon"
open_panel_footer Quit before-quit-hanging 60
((${#footer[@]} >= 1)) || fail "no Quit button found"
[[ -n $(hanging) ]] || fail "the hanging prlctl went away before Quit"
click $((px + 60)) "${footer[-1]}" # "Quit VireoToolbar", the footer's last item
wait_program_gone "$program" 5 || fail "Quit did not end the program while prlctl hangs"
no_child_after_2s Quit

start_hanging SIGTERM
kill -TERM "$program"
wait_program_gone "$program" 5 || fail "SIGTERM did not end the program while prlctl hangs"
no_child_after_2s SIGTERM

# Control: a program that cannot end its children (SIGKILL gives it no say) leaves the
# hanging prlctl behind, and the check above would see it.
start_hanging SIGKILL
read -r -a orphans <<<"$(hanging | tr '\n' ' ')"
kill -KILL "$program"
wait_program_gone "$program" 5 || fail "SIGKILL did not end the program"
sleep 2
[[ -n $(hanging) ]] || fail "control: the hanging prlctl died with a SIGKILLed program; the check cannot show the fault"
echo "control: after SIGKILL the hanging prlctl outlived the program, as expected"
kill -KILL "${orphans[@]}" 2>/dev/null || true
gone() { [[ -z $(hanging) ]] && echo yes; }
wait_for 5 gone >/dev/null || fail "the left-over prlctl of the control did not end"

# =========================================================================================
# A stopped StatusNotifierWatcher never freezes the program.
# =========================================================================================
exec {fd}<> <(:)
dbus-daemon --session --nofork --address="unix:path=$work/bus" --print-address="$fd" \
    >"$work/dbus.log" 2>&1 &
bus_pid=$!
bus=
read -r -t 10 bus <&"$fd" || true
exec {fd}<&-
[[ -n $bus ]] || fail "the private session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=$bus
"$watcher_bin" >"$work/watcher.log" 2>&1 &
watcher_pid=$!
ready() { grep -q ready "$work/watcher.log" && echo yes; }
wait_for 10 ready >/dev/null || fail "the fake tray watcher did not take its name"

seed_servers "Idle Server" "Ubuntu Linux Server" 10.211.55.3
x11_start_with_sim program "$VIREO_TOOLBAR_BIN" --verbose
bus_names() {
    dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.ListNames 2>&1 | sed -n 's/.*string "\(.*\)"/\1/p' | tr '\n' ' '
}
# Qt serves the item on one of the program's own connections (a unique name, no
# well-known one): the name whose process is the program and that has /StatusNotifierItem.
item_name() {
    local name pid
    for name in $(bus_names); do
        [[ $name == :* ]] || continue
        pid=$(dbus-send --session --print-reply --reply-timeout=2000 --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
            sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
        [[ $pid == "$program" ]] || continue
        if dbus-send --session --print-reply --reply-timeout=2000 --dest="$name" /StatusNotifierItem \
            org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:Id >/dev/null 2>&1; then
            echo "$name"
            return 0
        fi
    done
}
item=$(wait_for 15 item_name) || fail "the program registered no StatusNotifier item on the bus (names: $(bus_names))"
echo "tray item on the bus: $item"
sleep 1.5 # the start-up status pass and some tray checks while the watcher answers

# call_item SECONDS METHOD ARGS…: our tray item's StatusNotifierItem method, within SECONDS.
call_item() {
    local seconds=$1
    shift
    timeout "$seconds" dbus-send --session --print-reply --reply-timeout=$((seconds * 1000)) --dest="$item" \
        /StatusNotifierItem "$@" >/dev/null 2>&1
}
call_item 2 org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:Title ||
    fail "the tray item does not answer even with the watcher running"

kill -STOP "$watcher_pid"
# Control: the watcher really answers nothing now.
if timeout 3 dbus-send --session --print-reply --reply-timeout=1000 --dest=org.kde.StatusNotifierWatcher \
    /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered >/dev/null 2>&1; then
    fail "control: the stopped watcher still answered"
fi
# Control: a program whose main thread answers nothing fails the 1 s check below.
kill -STOP "$program"
if call_item 1 org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:Title; then
    kill -CONT "$program"
    fail "control: a stopped program still answered as its tray item"
fi
kill -CONT "$program"
# Time for the program's once-a-second tray check to go to the stopped watcher.
sleep 1.2
for round in 1 2; do
    start=$(now_ms)
    call_item 1 org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem string:Title ||
        fail "the tray item did not answer within 1 s while the watcher is stopped (round $round)"
    echo "round $round: the tray item answered in $(($(now_ms) - start)) ms"
    # A click on the tray item, as a StatusNotifier host sends it: the panel opens.
    call_item 1 org.kde.StatusNotifierItem.Activate int32:0 int32:0 ||
        fail "Activate on the tray item did not return within 1 s (round $round)"
    panel=$(wait_for 2 find_panel) || fail "a click on the tray item opened no panel while the watcher is stopped"
    shot "sni-panel-$round"
    click 1000 700
    wait_for 3 no_panel >/dev/null || fail "a click elsewhere did not close the panel (round $round)"
    sleep 0.6
    # The second-copy channel.
    asked_before=$(grep -c "another copy asked for the panel" "$work/program.log" || true)
    start=$(now_ms)
    timeout 10 "$VIREO_TOOLBAR_BIN" >"$work/second.out" 2>&1 || fail "the second copy did not exit with status 0"
    grep -q "VireoToolbar is already running." "$work/second.out" || fail "the second copy did not say it was running"
    asked() {
        (($(grep -c "another copy asked for the panel" "$work/program.log" || true) > asked_before)) && echo yes
    }
    wait_for 2 asked >/dev/null || fail "the first copy did not hear the second one within 2 s (round $round)"
    echo "round $round: second copy handled in $(($(now_ms) - start)) ms"
    wait_for 2 find_panel >/dev/null || fail "the second copy did not bring the panel forward (round $round)"
    shot "second-copy-$round"
    click 1000 700
    wait_for 3 no_panel >/dev/null || fail "a click elsewhere did not close the panel (second copy, round $round)"
    sleep 1
done
kill -CONT "$watcher_pid"
kill -TERM "$program"
wait_program_gone "$program" 5 || fail "SIGTERM did not end the program (private bus)"
kill "$watcher_pid" 2>/dev/null || true
wait "$watcher_pid" 2>/dev/null || true
watcher_pid=

echo "ok: screenshots in $shots"
