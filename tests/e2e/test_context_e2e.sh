#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The row menu of the real program in a real tray: a virtual X display, trayer as the
# tray host, and vireo-toolbar against prlctl-sim (the demo set, whose default server's VM
# "Ubuntu Linux Server" runs). Opens the panel, right-clicks the server row, chooses
# Suspend, and checks that the simulator's VM is suspended, that the program sent
# `suspend`, and that the row no longer shows a running server.
# Screenshots go to $VIREO_BUILD_DIR/e2e-context/.
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM, VIREO_BUILD_DIR (ctest sets them).
# Skips (exit 0) when Xvfb, trayer, xdotool, bwrap or ImageMagick are missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"

e2e_skip_when_missing skipped
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}"
e2e_shots_folder "${VIREO_BUILD_DIR:-$PWD}/e2e-context"

e2e_work_dir
# Every child the program starts, with its arguments, goes to the program's log.
export QT_LOGGING_RULES="vireo.prlctl.debug=true"
e2e_session_up "$work"

vm="Ubuntu Linux Server"
# The row menu: a visible window of the program that is neither the tray item nor the panel.
find_menu() { windows | awk '$4 >= 64 && $4 != 410 {print; exit}'; }
no_menu() { [[ -z $(find_menu) ]] && echo gone; }
sim_state() { sim status "$vm" 2>/dev/null | awk '{print $NF}'; }
sim_is() { [[ $(sim_state) == "$1" ]] && echo "$1"; }

# The server row's green dot, in the panel's left column (nothing else there is green).
green_dot() { pixels bbox "$1" "$px" "$py" 80 "$ph" 52 199 89 30; }
shot_green_dot() { # shot_green_dot NAME: a new shot, and its green dot if there is one
    shot "$1"
    green_dot "$shots/$1.png"
}

# --- start, the panel with the running server ---------------------------------------------
x11_start_with_sim program "$VIREO_TOOLBAR_BIN"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear"
read -r _ ix iy iw ih <<<"$icon"
wait_for 10 sim_is running >/dev/null || fail "the demo VM '$vm' is not running ($(sim_state))"

click $((ix + iw / 2)) $((iy + ih / 2))
panel=$(wait_for 5 find_panel) || fail "the panel did not open"
read -r _ px py pw ph <<<"$panel"
echo "panel at ${px},${py} ${pw}x${ph}"
server=$(wait_for 10 shot_green_dot panel) || fail "no server row with a green dot in the panel"
read -r _ sy _ sh <<<"$server"
row_y=$((sy + sh / 2))
echo "server row at y=${row_y}"

# --- right-click the row, Suspend -----------------------------------------------------------
click $((px + 20)) "$row_y" 3
menu=$(wait_for 5 find_menu) || fail "a right-click on the server row opened no menu"
read -r _ mx my mw mh <<<"$menu"
echo "row menu at ${mx},${my} ${mw}x${mh}"
sleep 0.3 # drawn, for the picture
shot row-menu
# A running server's menu: Stop, Restart, Force Stop (the row's own actions), Suspend.
xdotool key Down Down Down Down Return
wait_for 5 no_menu >/dev/null || fail "choosing Suspend did not close the menu"

# While the simulator suspends (it takes 1.5 s), the row shows the server as busy.
wait_for 5 sim_is suspending >/dev/null || fail "the VM is $(sim_state), not suspending, after Suspend"
[[ -n $(find_panel) ]] && shot row-working
wait_for 15 sim_is suspended >/dev/null || fail "the VM is $(sim_state), not suspended, after Suspend"
grep -qF "\"suspend\", \"$vm\"" "$work/program.log" || fail "the program sent no 'suspend $vm'"
if grep -E "child .* started" "$work/program.log" | grep -E '"(stop|restart|start|resume)"' >/dev/null; then
    fail "the program ran another power action besides suspend"
fi

# --- the row shows it -----------------------------------------------------------------------
# The panel may have closed with the menu; open it again in that case.
if [[ -z $(find_panel) ]]; then
    sleep 0.6
    click $((ix + iw / 2)) $((iy + ih / 2))
    panel=$(wait_for 5 find_panel) || fail "the panel did not open again"
    read -r _ px py pw ph <<<"$panel"
fi
# The row's name and status line, right of its dot.
band() { pixels diff "$1" "$2" $((px + 40)) $((row_y - 12)) $((pw - 60)) 32; }
# Settled: no green dot, and the status line says neither "Running" nor "Working…".
suspended_row() {
    shot row-suspended
    [[ -z $(green_dot "$shots/row-suspended.png") ]] || return 0
    (($(band "$shots/panel.png" "$shots/row-suspended.png") > 40)) || return 0
    if [[ -f $shots/row-working.png ]]; then
        (($(band "$shots/row-working.png" "$shots/row-suspended.png") > 20)) || return 0
    fi
    echo shown
}
wait_for 10 suspended_row >/dev/null || fail "the server row does not show the suspended server"
# And it stays so: the next status pass agrees.
sleep 0.5
[[ -n $(suspended_row) ]] || fail "the server row changed again after showing the suspended server"
echo "ok: '$vm' suspended from its row menu; screenshots in $shots"
