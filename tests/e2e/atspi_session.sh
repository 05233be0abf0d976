# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The real program read and driven as a screen reader does, through AT-SPI. Source it after
# e2e_common.sh (it adds to that file's session):
#
#   atspi_session_missing          # prints what is missing (empty when nothing is)
#   atspi_session_up DIR           # a session bus of our own with the accessibility bus on it
#                                  # (the bus launcher, which starts the registry on demand);
#                                  # sets DBUS_SESSION_BUS_ADDRESS and the variables that
#                                  # make Qt announce itself; ends with x11_session_stop
#   atspi ARGS…                    # atspi_tree.py with the Python that has the bindings
#   tree                           # the program's tree now (atspi_tree.py dump, asked
#                                  # again when a busy program missed the reader)
#   has_node ROLE NAME [STATE]     # the node's line, when the tree has one (else it fails)
#
# Nothing on this bus watches for StatusNotifier items, so the tray item stays an XEmbed icon.
# atspi_app names the application (VireoToolbar).

atspi_app=VireoToolbar
atspi_python=
atspi_launcher=

atspi_session_missing() {
    command -v dbus-daemon >/dev/null 2>&1 || { echo "dbus-daemon"; return; }
    local candidate registryd=
    for candidate in /usr/libexec/at-spi2-registryd /usr/lib/at-spi2-core/at-spi2-registryd; do
        [[ -x $candidate ]] && registryd=$candidate && break
    done
    [[ -n $registryd ]] || { echo "at-spi2-registryd (at-spi2-core)"; return; }
    atspi_launcher=
    for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
        [[ -x $candidate ]] && atspi_launcher=$candidate && break
    done
    [[ -n $atspi_launcher ]] || { echo "at-spi-bus-launcher (at-spi2-core)"; return; }
    # The bindings are Debian's: the system's Python has them where another python3 on the
    # PATH may not.
    atspi_python=
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" "$e2e_here/atspi_tree.py" check >/dev/null 2>&1; then
            atspi_python=$candidate
            break
        fi
    done
    [[ -n $atspi_python ]] || echo "Python's Atspi (python3-gi, gir1.2-atspi-2.0)"
}

atspi_session_up() {
    local dir=$1 address= bus_fd launcher_pid
    [[ -n $atspi_launcher && -n $atspi_python ]] || atspi_session_missing >/dev/null
    [[ -n $atspi_launcher ]] || fail "no at-spi-bus-launcher"
    exec {bus_fd}<> <(:)
    dbus-daemon --session --nofork --nopidfile --print-address="$bus_fd" >"$dir/session-bus.log" 2>&1 &
    x11_pids+=($!)
    read -r -t 10 address <&"$bus_fd" || true
    exec {bus_fd}<&-
    [[ -n $address ]] || fail "the session bus did not start"
    export DBUS_SESSION_BUS_ADDRESS=$address
    "$atspi_launcher" --launch-immediately >"$dir/bus-launcher.log" 2>&1 &
    launcher_pid=$!
    x11_pids+=("$launcher_pid")
    atspi_launcher_pid=$launcher_pid
    atspi_log=$dir/atspi.log
    # The program announces itself to the registry (Qt does once it finds the bus).
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
}

# The launcher's accessibility bus and the registry that bus started: ended after the rest
# of the session (call it from the script's cleanup, before x11_session_stop).
atspi_session_children() {
    local child
    [[ -n ${atspi_launcher_pid:-} ]] || return 0
    for child in $(pgrep -P "$atspi_launcher_pid" 2>/dev/null || true); do
        echo "$child"
        pgrep -P "$child" 2>/dev/null || true
    done
}
atspi_session_stop() {
    local extra child
    extra=$(atspi_session_children)
    x11_session_stop
    for child in $extra; do
        kill "$child" 2>/dev/null || true
    done
}

atspi() { "$atspi_python" "$e2e_here/atspi_tree.py" "$@" 2>>"$atspi_log"; }
# A busy program can miss the reader's calls now and then: the dump is asked again.
tree() {
    local attempt
    for attempt in 1 2 3; do
        atspi dump "$atspi_app" && return 0
        sleep 0.3
    done
    return 1
}
has_node() {
    tree | awk -F'\t' -v role="$1" -v name="$2" -v state="${3:-}" \
        '$2 == role && $3 == name && (state == "" || ("," $4 ",") ~ ("," state ",")) {print; found = 1; exit}
        END {exit !found}'
}
