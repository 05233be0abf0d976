#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two connections at once through the real panel, driven and read as a screen reader does
# (AT-SPI): two libvirt daemons of the test's own (libvirt_pair.sh), "This computer" reached
# through qemu+unix:// and "devbox" through qemu+ssh:// to an sshd of the test's own on
# 127.0.0.1 with a throw-away key. In a real tray (Xvfb and trayer), the program
#  - starts with "This computer" alone (the panel of one hypervisor, as ever), and takes
#    "devbox" as the user adds it in Preferences (its URI and name typed into the dialog);
#  - shows each daemon's domain in its own section, titled by the connection's name;
#  - integrates each from its section, and keeps which connection each server belongs to;
#  - starts both through their rows, and shows the second's connection name in its row;
#  - with the second daemon frozen (SIGSTOP): the first connection's row follows a change
#    made outside within a second, while the second's row turns unavailable by itself;
#  - with the frozen daemon killed and started again: the second's row recovers by itself,
#    and Force Stop through the panel stops its domain over ssh;
#  - quits at once with the second daemon frozen again and a call of its in flight.
# The accessibility trees go to $VIREO_BUILD_DIR/e2e-connections/.
#
# Environment: VIREO_BUILD_DIR, VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM (ctest sets them).
# Skips (exit 77) when the daemon, QEMU, sshd, nc, the X tools or AT-SPI are missing, or
# when not run as root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"
# shellcheck source=atspi_session.sh
source "$here/atspi_session.sh"
# shellcheck source=libvirt_pair.sh
source "$here/libvirt_pair.sh"

skip() {
    echo "skipped: $*"
    exit 77
}
for check in x11_session_missing atspi_session_missing libvirt_pair_missing; do
    missing=$($check)
    [[ -z $missing ]] || skip "missing $missing"
done
: "${VIREO_BUILD_DIR:?}" "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}"
e2e_shots_folder "$VIREO_BUILD_DIR/e2e-connections" txt log

# Short: QEMU's monitor socket lives deep inside each daemon's folder, and a socket's path
# has room for 107 bytes.
e2e_work_dir -d /tmp/vcp.XXXXXX
cleanup() {
    atspi_session_stop
    # A daemon left frozen would never end on SIGTERM.
    [[ -n ${pair_folder:-} && -s $pair_folder/second/run/libvirtd.pid ]] &&
        kill -CONT "$(cat "$pair_folder/second/run/libvirtd.pid")" 2>/dev/null
    libvirt_pair_down e2e-first e2e-second
    rm -rf "$work"
}
fail() {
    echo "FAIL: $*" >&2
    tree >"$shots/failure.txt" 2>/dev/null || true
    cp "$work"/x11/program.log "$shots/" 2>/dev/null || true
    # What the program had started and was waiting on (a remote open waits on its ssh).
    [[ -n ${program:-} ]] && ps -o pid,stat,wchan:24,args --ppid "$program" >&2 2>/dev/null
    local log
    for log in "$work"/x11/program.log "$work"/p/*/libvirtd.log "$work"/p/ssh/sshd-*.log; do
        [[ -f $log ]] && { echo "--- $log ---" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}

# The daemons run as nobody, who must reach their folders inside this one.
chmod 755 "$work"
mkdir -p "$work/p" "$work/x11"
libvirt_pair_up "$work/p" || fail "the two daemons did not come up"
libvirt_pair_use first
libvirt_define_diskless e2e-first
libvirt_pair_use second
libvirt_define_diskless e2e-second
# The test's own look at each daemon, through its socket.
domstate() { # domstate first|second DOMAIN
    local socket=$pair_folder/$1/run/libvirt/libvirt-sock
    virsh -c "qemu+unix:///session?socket=$socket" domstate "$2" 2>&1 | head -n 1
}
onfirst() { virsh -c "$pair_first_uri" "$@" >/dev/null 2>&1; }

e2e_session_up "$work/x11"
atspi_session_up "$work/x11"

# The first connection as Preferences stores it, and no server yet; the second is added
# through Preferences below.
conf=$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf
mkdir -p "$(dirname "$conf")"
list=$(python3 -c 'import json, sys
print(json.dumps([{"kind": "libvirt", "uri": sys.argv[1], "name": "This computer"}], separators=(",", ":")))' \
    "$pair_first_uri")
list=${list//\\/\\\\}
printf '[General]\nconnections.v1="@ByteArray(%s)"\n' "${list//\"/\\\"}" >"$conf"

# The program is the package build's (Release, as a user runs it) where scripts/test has
# made one. libvirt's ssh transport forks `ssh` from inside the program, among its running
# threads; in the sanitized build such a fork was seen, under load, to leave the child stuck
# before it ran ssh (this GCC's AddressSanitizer takes no lock around fork), so the open of
# the remote connection never ended. The sanitized build is the one every other test runs.
release_bin=${VIREO_PACKAGE_BUILD_DIR:-$here/../../build/package}/src/vireo-toolbar
toolbar_bin=$VIREO_TOOLBAR_BIN
[[ -x $release_bin ]] && toolbar_bin=$(cd "$(dirname "$release_bin")" && pwd)/vireo-toolbar
echo "program: $toolbar_bin"
# libvirt's ssh transport runs `ssh` from PATH: the fixture's, which reaches the loopback
# sshd and nothing else.
x11_start_with_sim program env PATH="$PATH_WITH_SSH" \
    QT_LOGGING_RULES="vireo.libvirt.debug=true;vireo.app.debug=true;vireo.store.debug=true" "$toolbar_bin"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear"
read -r _ ix iy iw ih <<<"$icon"
wait_for 15 tree >/dev/null || fail "the program is not on the accessibility bus ($(cat "$atspi_log"))"
open_panel() {
    sleep 0.6
    click $((ix + iw / 2)) $((iy + ih / 2))
    wait_for 5 find_panel >/dev/null || fail "the panel did not open ($1)"
    # Everything below reads the open panel; a click elsewhere would close it.
    xdotool mousemove 100 700
}
open_panel "at the start"

press() { # press NAME [AFTER]: the node's action, as a screen reader performs it
    atspi press "$atspi_app" "$@" || fail "could not press '$1'${2:+ after '$2'}"
}
# The first node named NAME after one named AFTER, as "ROLE<TAB>NAME<TAB>STATES".
node_after() { # node_after AFTER NAME
    tree | awk -F'\t' -v after="$1" -v name="$2" '
        seen && $3 == name {print $2 "\t" $3 "\t" $4; exit}
        $3 == after {seen = 1}'
}
now_ms() { date +%s%3N; }
# open_row SERVER: its buttons shown (a row stays open once opened). Pressed again when a
# press found a row that a status change was just drawing anew.
open_row() {
    local attempt
    for attempt in 1 2 3; do
        has_node "push button" "Collapse $1" >/dev/null && return 0
        press "Expand $1"
        wait_for 2 has_node "push button" "Collapse $1" >/dev/null && return 0
    done
    fail "the row of $1 does not open"
}

# --- the second connection added in Preferences ------------------------------------------
# With one connection, the panel of a single hypervisor, titled as ever.
wait_for 20 has_node label "LIBVIRT VIRTUAL MACHINES" >/dev/null || fail "the one connection's section is not as ever"
has_node label DEVBOX >/dev/null && fail "a DEVBOX section before devbox was added"
press "Preferences…"
wait_for 5 has_node "push button" "Add a connection" >/dev/null || fail "Preferences has no 'Add a connection'"
press "Add a connection"
wait_for 5 has_node dialog "Add Connection" >/dev/null || fail "'Add a connection' opened no dialog"
# Typed as a screen reader's user types: into the editable field of the URI's combo box
# (named by its label while it is empty), then the name.
atspi type "$atspi_app" Connection "$pair_second_uri" || fail "could not type the URI"
atspi type "$atspi_app" Name devbox || fail "could not type the name"
wait_for 5 has_node "push button" Add enabled >/dev/null || fail "Add is not enabled with a URI typed"
press Add
stored_second() { grep -F "$pair_second_uri" "$conf" | grep -q '^connections.v1=.*\\"name\\":\\"devbox' && echo yes; }
wait_for 5 stored_second >/dev/null || fail "the added connection was not stored: $(cat "$conf")"
tree >"$shots/preferences.txt"
open_panel "after adding devbox"

# --- one section per connection, titled by its name -------------------------------------
for title in "THIS COMPUTER" "DEVBOX"; do
    wait_for 20 has_node label "$title" >/dev/null || fail "no section titled $title"
done
for section in "THIS COMPUTER|e2e-first" "DEVBOX|e2e-second"; do
    title=${section%%|*} domain=${section#*|}
    wait_for 20 node_after "$title" "Expand Ubuntu" >/dev/null || fail "no Ubuntu group in the $title section"
    press "Expand Ubuntu" "$title"
    wait_for 5 has_node "check box" "$domain" >/dev/null || fail "$domain is not in the $title section"
done
tree >"$shots/sections.txt"
# Each domain in its own section and only there: the first check box after each title.
[[ $(node_after "THIS COMPUTER" e2e-first | cut -f1) == "check box" ]] || fail "e2e-first is not under THIS COMPUTER"
first_box_after_devbox=$(tree | awk -F'\t' '$3 == "DEVBOX" {seen = 1} seen && $2 == "check box" {print $3; exit}') || true
[[ $first_box_after_devbox == e2e-second ]] || fail "the DEVBOX section shows $first_box_after_devbox first"

# --- integrated from their sections -------------------------------------------------------
for section in "THIS COMPUTER|e2e-first" "DEVBOX|e2e-second"; do
    title=${section%%|*} domain=${section#*|}
    press "$domain"
    wait_for 5 has_node "check box" "$domain" checked >/dev/null || fail "ticking $domain did not tick it"
    press "Integrate Selected" "$title"
    wait_for 10 has_node "push button" "$domain, stopped" >/dev/null || fail "$domain did not become a stopped server"
done
tree >"$shots/integrated.txt"
grep -q '^serverDefinitions.v2=.*e2e-first.*e2e-second' "$conf" || fail "the servers were not stored: $(cat "$conf")"
# Which connection each server belongs to, under a key of its own beside the list.
for uri in "$pair_first_uri" "$pair_second_uri"; do
    grep -qF "=\"@ByteArray(libvirt:$uri)\"" "$conf" || fail "no server's connection key names $uri: $(cat "$conf")"
done

# --- started through their rows -----------------------------------------------------------
for domain in e2e-first e2e-second; do
    open_row "$domain"
    wait_for 5 node_after "$domain, stopped" Start >/dev/null || fail "no Start in the open row of $domain"
    press Start "$domain, stopped"
done
for domain in e2e-first e2e-second; do
    wait_for 30 has_node "push button" "$domain, running" >/dev/null ||
        fail "$domain does not show running after Start"
done
[[ $(domstate first e2e-first) == running ]] || fail "e2e-first: $(domstate first e2e-first)"
[[ $(domstate second e2e-second) == running ]] || fail "e2e-second: $(domstate second e2e-second)"
# A server of a connection other than the first names it beside its status; a screen reader
# reads it after the row's name and status.
description() { tree | awk -F'\t' -v name="$1" '$2 == "push button" && $3 == name {print $5; exit}'; }
described_devbox() { [[ $(description "e2e-second, running") == devbox ]] && echo yes; }
wait_for 5 described_devbox >/dev/null ||
    fail "devbox's server row is described as '$(description "e2e-second, running")'"
[[ -z $(description "e2e-first, running") ]] || fail "the first connection's server names its connection"
tree >"$shots/running.txt"

# --- the second daemon frozen -------------------------------------------------------------
frozen_pid=$(libvirt_pair_pid second)
kill -STOP "$frozen_pid"
frozen_at=$(now_ms)
# Past the next status pass, so a call to the frozen daemon is waiting.
sleep 6
# The first connection's row follows what is done outside, within a second: looked for in
# one reader process from the moment virsh returns, so that the reader's own start-up does
# not count.
for change in "destroy|stopped" "start|running"; do
    onfirst "${change%%|*}" e2e-first || fail "virsh ${change%%|*} e2e-first on the first daemon"
    took=$(atspi wait "$atspi_app" "push button" "e2e-first, ${change#*|}" 5) ||
        fail "e2e-first does not show ${change#*|} after virsh ${change%%|*}"
    echo "e2e-first showed ${change#*|} ${took} ms after virsh ${change%%|*}, devbox frozen"
    ((took <= 1000)) || fail "the first connection's row took $took ms with devbox frozen"
done
# The second's server turns unavailable by itself: its connection's keepalive gives the
# frozen daemon up long before the call's own bound.
until [[ $(tree | awk -F'\t' '$2 == "push button" && $3 ~ /^e2e-second, / {print $3; exit}') == "e2e-second, unavailable" ]]; do
    (($(now_ms) - frozen_at < 60000)) || fail "devbox's server is not unavailable 60 s after its daemon froze"
    sleep 0.5
done
echo "devbox's server unavailable $(($(now_ms) - frozen_at)) ms after its daemon froze"
shows() { atspi wait "$atspi_app" "$1" "$2" "${3:-5}" >/dev/null; } # shows ROLE NAME [SECONDS]
shows "push button" "e2e-first, running" || fail "the first server is not running beside the unavailable one"
tree >"$shots/frozen.txt"

# --- the frozen daemon ended and started again: recovered by itself -----------------------
# The daemon is a job of this shell (setpriv and env exec it): waited for, so that bash
# does not report its end.
kill -KILL "$frozen_pid"
wait "$frozen_pid" 2>/dev/null || true
libvirt_pair_use second
libvirt_daemon_up "$pair_folder/second" || fail "the second daemon did not start again"
restarted_at=$(now_ms)
wait_for 60 has_node "push button" "e2e-second, running" >/dev/null ||
    fail "devbox's server did not recover after its daemon came back"
echo "devbox's server running again $(($(now_ms) - restarted_at)) ms after its daemon came back"
tree >"$shots/recovered.txt"

# Force Stop, the third button of a running server, over ssh.
open_row e2e-second
wait_for 5 node_after "e2e-second, running" "Force Stop" >/dev/null || fail "no Force Stop in devbox's server row"
press "Force Stop" "e2e-second, running"
wait_for 30 has_node "push button" "e2e-second, stopped" >/dev/null || fail "Force Stop did not stop devbox's server"
[[ $(domstate second e2e-second) == "shut off" ]] || fail "e2e-second still runs: $(domstate second e2e-second)"
shows "push button" "e2e-first, running" || fail "the first server changed with devbox's"

# --- quit with a frozen connection --------------------------------------------------------
kill -STOP "$(libvirt_pair_pid second)"
sleep 6
quit_at=$(now_ms)
press "Quit VireoToolbar"
while kill -0 "$program" 2>/dev/null; do
    (($(now_ms) - quit_at < 5000)) || fail "the program did not quit within 5 s with devbox frozen"
    sleep 0.05
done
echo "quit in $(($(now_ms) - quit_at)) ms with devbox frozen"
kill -CONT "$(libvirt_pair_pid second)"
echo "PASS: two connections in one panel, each on its own"
