#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program in a real tray: a virtual X display, trayer as the tray host, and
# vireo-toolbar against prlctl-sim (the demo set). Clicks the tray item, expands a server
# and a group, checks the panel and the dot, a second copy, the settings window and the
# server editor, a server added and deleted there surviving SIGKILL, Quit (also while
# prlctl hangs), the tray item's right-click menu, and that the keyboard after a Stop
# never acts on another server.
# Screenshots go to $VIREO_BUILD_DIR/e2e-tray/.
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM, VIREO_BUILD_DIR (ctest sets them).
# Skips (exit 0) when Xvfb, trayer, xdotool, bwrap or ImageMagick are missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"

e2e_skip_when_missing skipped
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}"
e2e_shots_folder "${VIREO_BUILD_DIR:-$PWD}/e2e-tray"

e2e_work_dir
e2e_session_up "$work"

# --- start, the tray item and its dot ---------------------------------------------------
x11_start_with_sim program "$VIREO_TOOLBAR_BIN"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear"
read -r _ ix iy iw ih <<<"$icon"
echo "tray item at ${ix},${iy} ${iw}x${ih}"
# The start-up discovery and status pass: the default server's VM runs in the demo set.
sleep 2
shot tray
green=$(pixels count "$shots/tray.png" "$ix" "$iy" "$iw" "$ih" 52 199 89 30)
((green >= 4)) || fail "no green dot in the tray item (${green} pixels)"
# The dot sits right of the symbol, on the item's middle line.
read -r dx dy _ dh <<<"$(pixels bbox "$shots/tray.png" "$ix" "$iy" "$iw" "$ih" 52 199 89 30)"
((dx > ix + iw / 2)) || fail "the dot is not right of the symbol (x=${dx})"
mid=$((dy + dh / 2 - iy))
((mid >= ih / 2 - 2 && mid <= ih / 2 + 2)) || fail "the dot is not vertically centred (${mid} of ${ih})"

# --- a second copy ------------------------------------------------------------------------
second_err=$work/second.err
start=$SECONDS
timeout 10 "$VIREO_TOOLBAR_BIN" 2>"$second_err" || fail "the second copy did not exit with status 0"
((SECONDS - start <= 5)) || fail "the second copy took $((SECONDS - start)) s to exit"
grep -q "already running" "$second_err" || fail "the second copy said nothing on stderr"
kill -0 "$program" 2>/dev/null || fail "the first copy died when the second started"
# The first copy brings its panel forward at the second one's request; a click elsewhere
# closes it again.
wait_for 5 find_panel >/dev/null || fail "the second copy did not bring the first one's panel forward"
shot second-copy
click 200 400
wait_for 3 no_panel >/dev/null || fail "a click elsewhere did not close the panel the second copy opened"
sleep 0.6

# --- the panel ----------------------------------------------------------------------------
click $((ix + iw / 2)) $((iy + ih / 2))
panel=$(wait_for 5 find_panel) || fail "the panel did not open"
read -r _ px py pw ph <<<"$panel"
echo "panel at ${px},${py} ${pw}x${ph}"
((pw == 410)) || fail "the panel is ${pw} wide, not 410"
((py >= iy + ih - 1)) || fail "the panel is not below the tray item (y=${py})"
((px >= 0 && px + pw <= 1280 && py + ph <= 800)) || fail "the panel is off the screen"
sleep 1.5 # the panel's discovery
shot panel

# The server row: its status dot is the panel's only green, left in the servers section.
server=$(pixels bbox "$shots/panel.png" "$px" "$py" 80 "$ph" 52 199 89 30) ||
    fail "no server row with a green dot in the panel"
[[ -n $server ]] || fail "no server row with a green dot in the panel"
read -r _ sy _ sh <<<"$server"
row_y=$((sy + sh / 2))
click $((px + 20)) "$row_y"
sleep 1
shot server-expanded
read -r _ _ _ _ ph2 <<<"$(find_panel)"
changed=$(pixels diff "$shots/panel.png" "$shots/server-expanded.png" "$px" "$py" "$pw" $((ph < ph2 ? ph : ph2)))
((ph2 > ph || changed > 300)) || fail "expanding the server changed nothing (${changed} pixels)"

# The first group row: the second ink cluster in the chevron column (the first is the
# section's title).
read -r -a clusters <<<"$(pixels rows "$shots/server-expanded.png" $((px + 16)) $((py + 60)) 9 200)"
((${#clusters[@]} >= 2)) || fail "no group rows found in the panel"
click $((px + 20)) "${clusters[1]}"
sleep 1
shot group-expanded
read -r _ _ _ _ ph3 <<<"$(find_panel)"
changed=$(pixels diff "$shots/server-expanded.png" "$shots/group-expanded.png" "$px" "$py" "$pw" 400)
((changed > 300)) || fail "expanding a group changed nothing (${changed} pixels)"
((ph3 <= 800)) || fail "the panel grew off the screen"

# --- closing and opening again ------------------------------------------------------------
click $((ix + iw / 2)) $((iy + ih / 2))
wait_for 3 no_panel >/dev/null || fail "a click on the tray item did not close the panel"
sleep 0.6
click $((ix + iw / 2)) $((iy + ih / 2))
panel=$(wait_for 5 find_panel) || fail "the panel did not open again"
read -r _ px py pw ph <<<"$panel"
# Clicking elsewhere closes it.
click 200 400
wait_for 3 no_panel >/dev/null || fail "a click elsewhere did not close the panel"

# --- the right-click menu -------------------------------------------------------------------
# Any other visible window of ours that is neither tray item, panel, settings nor editor.
find_menu() { windows | awk '!($4 < 64 && $5 < 64) && $4 != 410 && $4 != 650 && $4 != 470 {print; exit}'; }
no_menu() { [[ -z $(find_menu) ]] && echo gone; }
sleep 0.6
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
menu=$(wait_for 5 find_menu) || fail "a right-click on the tray item opened no menu"
read -r _ mx my mw mh <<<"$menu"
echo "tray menu at ${mx},${my} ${mw}x${mh}"
[[ -z $(find_panel) ]] || fail "a right-click opened the panel"
sleep 0.3
shot tray-menu
# "Settings…", "Preferences…", a separator, "Quit VireoToolbar": three lines of text. "Open
# Parallels Desktop" is left out: there is no Parallels Desktop on Linux (the simulator stands
# in for prlctl alone). Inside the menu's border, which is ink on every line.
read -r -a entries <<<"$(pixels rows "$shots/tray-menu.png" $((mx + 4)) $((my + 3)) $((mw - 8)) $((mh - 6)))"
((${#entries[@]} >= 3)) || fail "the tray menu shows ${#entries[@]} entries, not 3"
xdotool key Escape
wait_for 3 no_menu >/dev/null || fail "Escape did not close the tray menu"

# --- Settings… and the server editor --------------------------------------------------------
open_settings() { # opens the panel and clicks "Settings…", above "Preferences…" and "Quit VireoToolbar"
    open_panel_footer Settings… "before-settings-$1" 120
    ((${#footer[@]} >= 3)) || fail "no Settings… button found"
    click $((px + 60)) "${footer[-3]}"
}
open_settings first
settings=$(wait_for 5 find_settings) || fail "Settings… opened no settings window"
read -r sid sx sy sw sh <<<"$settings"
echo "settings window at ${sx},${sy} ${sw}x${sh}"
((sh == 380)) || fail "the settings window is ${sw}x${sh}, not 650x380"
[[ -z $(find_panel) ]] || fail "the panel stayed open over the settings window"
sleep 0.5
shot settings
open_settings second
sleep 1
count=$(windows | awk '$4 == 650' | wc -l)
((count == 1)) || fail "a second Settings… click made ${count} settings windows"
# "Add Server…" sits at the left end of the right pane's button bar (list 190 + divider + 20).
click $((sx + 265)) $((sy + sh - 33))
editor=$(wait_for 5 find_editor) || fail "Add Server… opened no editor"
read -r eid _ _ _ _ <<<"$editor"
sleep 0.5
shot editor

# --- a change survives SIGKILL ------------------------------------------------------------
# Fill in the new server, Save, and kill the program at once: the next start has it.
# Then delete it through the settings window, kill again: the next start has it gone.
conf=$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf
editor_gone() { [[ -z $(find_editor) ]] && echo gone; }
kill_program() {
    kill -9 "$program"
    local deadline=$((SECONDS + 5))
    while kill -0 "$program" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.05; done
}
restart_program() {
    x11_start_with_sim program "$VIREO_TOOLBAR_BIN"
    icon=$(wait_for 15 find_icon) || fail "the tray item did not appear after SIGKILL"
    read -r _ ix iy iw ih <<<"$icon"
    sleep 1
}
xdotool windowfocus --sync "$eid" 2>/dev/null || true
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "Killed Server"
xdotool key Tab
xdotool type --delay 10 "vm-killed"
xdotool key Tab
xdotool type --delay 10 "192.0.2.44"
xdotool key Return
wait_for 5 editor_gone >/dev/null || fail "Return did not save and close the editor"
kill_program
grep -q "Killed Server" "$conf" || fail "the added server was lost to SIGKILL"
restart_program
grep -q "Killed Server" "$conf" || fail "the next start lost the added server"

open_settings delete
settings=$(wait_for 5 find_settings) || fail "Settings… opened no settings window after the restart"
read -r sid sx sy sw sh <<<"$settings"
sleep 0.5
shot settings-with-added
# The added server is the second row of the list (the default server is the first).
read -r -a list_rows <<<"$(pixels rows "$shots/settings-with-added.png" $((sx + 30)) "$sy" 120 120)"
((${#list_rows[@]} >= 2)) || fail "the settings list does not show the added server"
click $((sx + 60)) "${list_rows[1]}"
sleep 0.3
click $((sx + sw - 60)) $((sy + sh - 33)) # "Delete", at the right end of the button bar
sleep 0.3
shot settings-after-delete
kill_program
grep -q "Killed Server" "$conf" && fail "the deleted server came back after SIGKILL"
restart_program

# --- Quit ----------------------------------------------------------------------------------
quit_program() { # quit_program PID: opens the panel and clicks "Quit VireoToolbar"
    local p=$1 deadline
    open_panel_footer Quit "before-quit-$2" 60
    ((${#footer[@]} >= 1)) || fail "no Quit button found"
    local start=$SECONDS
    click $((px + 60)) "${footer[-1]}"
    deadline=$((SECONDS + 5))
    while kill -0 "$p" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
    kill -0 "$p" 2>/dev/null && fail "Quit did not end the program ($2)"
    echo "quit ($2) took about $((SECONDS - start)) s"
}
quit_program "$program" idle
cp "$shots/group-expanded.png" "$shots/panel-for-docs.png"

# Again while every prlctl call hangs: the panel's discovery and the status pass are stuck.
x11_start_with_sim program env PRLCTL_SIM_HANG=all "$VIREO_TOOLBAR_BIN"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear (hanging prlctl)"
read -r _ ix iy iw ih <<<"$icon"
sleep 1
quit_program "$program" hanging

# --- the keyboard after Stop ------------------------------------------------------------------
# Two running servers, both expanded. Stop on the first disables its button; Space then
# goes wherever the focus went, and must never stop the second server's VM.
sim sim-set "Ubuntu Linux Server" running >/dev/null
sim sim-set "Windows 11" running >/dev/null
python3 - "$conf" <<'EOF'
import json, sys
servers = [
    {"id": "0E1D6B70-4C55-4B8E-9D11-0A0000000001", "name": "Web A", "vmName": "Ubuntu Linux Server",
     "host": "10.211.55.3", "sshUser": "sysadmin", "sshPort": 22, "sshIdentityFile": ""},
    {"id": "0E1D6B70-4C55-4B8E-9D11-0A0000000002", "name": "Web B", "vmName": "Windows 11",
     "host": "10.211.55.4", "sshUser": "sysadmin", "sshPort": 22, "sshIdentityFile": ""},
]
text = json.dumps(servers, separators=(",", ":"))
with open(sys.argv[1], "w") as f:
    f.write('[General]\nserverDefinitions.v2="@ByteArray(%s)"\n' % text.replace("\\", "\\\\").replace('"', '\\"'))
EOF
x11_start_with_sim program env PRLCTL_SIM_DURATION_MS=2500 "$VIREO_TOOLBAR_BIN"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear (two servers)"
read -r _ ix iy iw ih <<<"$icon"
sleep 0.6
click $((ix + iw / 2)) $((iy + ih / 2))
panel=$(wait_for 5 find_panel) || fail "the panel did not open (two servers)"
read -r _ px py pw ph <<<"$panel"
two_dots() { # the two servers' green dots, once both are drawn: "top-y bottom-y"
    shot two-servers
    local box
    box=$(pixels bbox "$shots/two-servers.png" "$px" "$py" 80 "$ph" 52 199 89 30) || return 0
    [[ -n $box ]] || return 0
    read -r _ by _ bh <<<"$box"
    ((bh > 12)) && echo "$((by + 4)) $((by + bh - 5))"
    return 0
}
dots=$(wait_for 10 two_dots) || fail "the two running servers did not show"
read -r row_a row_b <<<"$dots"
top_dot() { # the upper server's green dot, its middle
    shot top-dot
    local box
    box=$(pixels bbox "$shots/top-dot.png" "$px" "$py" 80 "$ph" 52 199 89 30) || return 0
    [[ -n $box ]] || return 0
    read -r _ by _ _ <<<"$box"
    echo "$((by + 4))"
}
click $((px + 20)) "$row_b" # the lower one first
sleep 0.5
# A row that opens is scrolled into view, which moves the row above it too: found again.
row_a=$(wait_for 5 top_dot) || fail "the first server's row was not found after the second opened"
click $((px + 20)) "$row_a"
sleep 0.8
read -r _ px py pw ph <<<"$(find_panel)"
row_a=$(wait_for 5 top_dot) || fail "the first server's row was not found after it opened"
shot two-expanded
# The first server's action buttons: the ink clusters of the symbol column below its header
# (which ends about 22 pixels below the dot's middle, in a focus frame).
read -r -a actions <<<"$(pixels rows "$shots/two-expanded.png" $((px + 44)) $((row_a + 25)) 16 60)"
((${#actions[@]} >= 1)) || fail "the first server's Stop button was not found"
click $((px + 90)) "${actions[0]}" # "Stop"
working() { [[ $(sim status "Ubuntu Linux Server") == *stopping* ]] && echo yes; }
wait_for 5 working >/dev/null || fail "Stop did not stop the first server's VM"
xdotool key space
sleep 0.3
xdotool key space
stopped() { [[ $(sim status "Ubuntu Linux Server") == *stopped* ]] && echo yes; }
wait_for 10 stopped >/dev/null || fail "the first server's VM did not stop"
shot after-stop-and-space
# Past the time a second server's stop would have taken: it runs, and never was stopping.
deadline=$((SECONDS + 4))
while ((SECONDS < deadline)); do
    state=$(sim status "Windows 11")
    [[ $state == *"exist running"* ]] || fail "Space after Stop acted on the other server: $state"
    sleep 0.2
done
click 200 400
wait_for 3 no_panel >/dev/null || fail "a click elsewhere did not close the panel (two servers)"
quit_program "$program" two-servers

echo "ok: screenshots in $shots"
