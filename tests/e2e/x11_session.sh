# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by the end-to-end tests and the memory benchmark (source it, bash only):
# a private virtual X display with a tray host, a private home, and the program started
# against prlctl-sim inside a mount namespace where the simulator is /usr/local/bin/prlctl.
#
#   x11_start_xvfb LOG SCREEN   # Xvfb alone; sets x11_xvfb_pid and x11_display
#   x11_session_start WORK      # Xvfb + trayer, private HOME/XDG_*; sets DISPLAY
#   x11_wait_tray               # until _NET_SYSTEM_TRAY_S0 has an owner
#   x11_start_with_sim VAR BIN  # starts BIN (bwrap) in the background; VAR gets its pid
#   x11_session_stop            # ends everything started here (also on EXIT via trap)
#
# Needs Xvfb, trayer, xdotool, xprop, bwrap (and import for screenshots); callers check
# x11_session_missing first.

x11_pids=()

x11_session_missing() {
    local tool missing=()
    for tool in Xvfb trayer xdotool xwininfo bwrap import python3; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    echo "${missing[*]}"
}

# x11_start_xvfb LOG SCREEN: Xvfb on a display it picks itself (SCREEN as "1280x800x24"),
# its output in LOG. Sets x11_xvfb_pid and x11_display (the number, empty when the server
# never said it was ready, which also makes this fail). DISPLAY is left to the caller.
x11_xvfb_pid=
x11_display=
# Two servers started at the same moment can pick the same free number; the loser says
# "server already running" and either exits or, now and then, stays without ever saying it
# is ready. A server that ended, or said nothing within 10 s, is ended and started again (a
# few times, after a short random pause).
x11_start_xvfb() {
    local fd attempt
    x11_display=
    for attempt in 1 2 3 4 5; do
        exec {fd}<> <(:)
        Xvfb -displayfd "$fd" -screen 0 "$2" -nolisten tcp >"$1" 2>&1 &
        x11_xvfb_pid=$!
        for _ in $(seq 100); do
            if read -r -t 0.1 x11_display <&"$fd" && [[ -n $x11_display ]]; then break; fi
            kill -0 "$x11_xvfb_pid" 2>/dev/null || break
        done
        exec {fd}<&-
        [[ -n $x11_display ]] && return 0
        kill "$x11_xvfb_pid" 2>/dev/null || true
        wait "$x11_xvfb_pid" 2>/dev/null || true
        sleep "0.$((RANDOM % 5 + 1))"
    done
    return 1
}

x11_session_start() {
    x11_work=$1
    mkdir -p "$x11_work/home" "$x11_work/config" "$x11_work/data" "$x11_work/cache" "$x11_work/state" \
             "$x11_work/runtime"
    chmod 700 "$x11_work/runtime"
    export HOME=$x11_work/home XDG_CONFIG_HOME=$x11_work/config XDG_DATA_HOME=$x11_work/data \
           XDG_CACHE_HOME=$x11_work/cache XDG_STATE_HOME=$x11_work/state XDG_RUNTIME_DIR=$x11_work/runtime
    # With a session bus Qt registers a StatusNotifierItem instead of an XEmbed icon, and
    # the icon's geometry stays unknown.
    unset DBUS_SESSION_BUS_ADDRESS
    export QT_QPA_PLATFORM=xcb

    local started=0
    x11_start_xvfb "$x11_work/xvfb.log" 1280x800x24 || started=$?
    x11_pids+=("$x11_xvfb_pid")
    if ((started != 0)); then
        echo "Xvfb did not start:" >&2
        cat "$x11_work/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=:$x11_display

    trayer --edge top --align right --widthtype request --height 32 --transparent false \
        >"$x11_work/trayer.log" 2>&1 &
    x11_pids+=($!)
}

# The owner of a selection, as a window id (0: none), by asking the X server directly.
x11_selection_owner() {
    python3 - "$1" <<'EOF'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(None)
if not d:
    print(0)
    sys.exit(0)
print(x.XGetSelectionOwner(d, x.XInternAtom(d, sys.argv[1].encode(), 0)))
x.XCloseDisplay(d)
EOF
}

x11_wait_tray() {
    for _ in $(seq 100); do
        if [[ $(x11_selection_owner _NET_SYSTEM_TRAY_S0) != 0 ]]; then return 0; fi
        sleep 0.1
    done
    echo "no tray host came up" >&2
    cat "$x11_work/trayer.log" >&2
    return 1
}

# x11_start_with_sim PIDVAR BINARY [ARGS…]: the program sees the simulator (and only it)
# at /usr/local/bin/prlctl, with its state in the work folder. PIDVAR receives the pid of
# the program itself (not of bwrap).
x11_start_with_sim() {
    local -n pid_out=$1
    shift
    mkdir -p "$x11_work/sim"
    local info=$x11_work/bwrap-info.$RANDOM
    PRLCTL_SIM_STATE=$x11_work/sim/state.json \
    bwrap --dev-bind / / --tmpfs /usr/local/bin --ro-bind "$VIREO_PRLCTL_SIM" /usr/local/bin/prlctl \
        --die-with-parent --info-fd 3 "$@" 3>"$info" >>"$x11_work/program.log" 2>&1 &
    x11_pids+=($!)
    local child=
    for _ in $(seq 100); do
        child=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$info" 2>/dev/null)
        [[ -n $child ]] && break
        sleep 0.05
    done
    if [[ -z $child ]]; then
        echo "bwrap did not start the program" >&2
        return 1
    fi
    x11_pids+=("$child")
    pid_out=$child
}

# Geometry of a window as "X Y W H" (absolute).
x11_geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} /Map State/ {m=$NF}
        END {print x, y, w, h, m}'
}

# Simulator runs left behind by the program (a hung command outlives a program that
# quit): found by the state file in their environment, which only ours carry.
x11_kill_sim_leftovers() {
    [[ -n ${x11_work:-} ]] || return 0
    local marker="PRLCTL_SIM_STATE=$x11_work/sim/state.json" environ pid
    for environ in /proc/[0-9]*/environ; do
        pid=${environ#/proc/}
        pid=${pid%/environ}
        [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
        if grep -qsaF "$marker" "$environ"; then
            kill -9 "$pid" 2>/dev/null || true
        fi
    done
}

x11_session_stop() {
    local i
    for ((i = ${#x11_pids[@]} - 1; i >= 0; i--)); do
        kill "${x11_pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#x11_pids[@]} - 1; i >= 0; i--)); do
        wait "${x11_pids[i]}" 2>/dev/null || true
    done
    x11_pids=()
    x11_kill_sim_leftovers
}
