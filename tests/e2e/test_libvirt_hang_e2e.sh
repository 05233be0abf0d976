#!/usr/bin/env bash
# The real program in a real tray (Xvfb and trayer, as test_tray_e2e.sh runs it) with
# libvirt as the stored choice, the URI left empty, and libvirt's default connection
# (LIBVIRT_DEFAULT_URI) on a unix socket that accepts and never answers: the program's
# worker sits inside virConnectOpen for as long as it runs. While it does, a click on the
# tray item opens the panel, and the program ends within 2 s of
#  - "Quit VireoToolbar" in the tray item's right-click menu,
#  - "Quit VireoToolbar" in the panel's footer,
#  - SIGTERM, after the panel was opened and without a click at all.
# Screenshots go to $VIREO_BUILD_DIR/e2e-libvirt-hang/.
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM, VIREO_BUILD_DIR, VIREO_LIBVIRT_MODULE
# (ctest sets them; the last only where libvirt support is built). Skips (exit 0) without
# libvirt support or when a tool it needs is missing.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"

if [[ -z ${VIREO_LIBVIRT_MODULE:-} ]]; then
    echo "skipped: this build has no libvirt support"
    exit 0
fi
e2e_skip_when_missing skipped
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}" "${VIREO_BUILD_DIR:?}"
e2e_shots_folder "$VIREO_BUILD_DIR/e2e-libvirt-hang" log

e2e_work_dir
e2e_session_up "$work"

now_ms() { date +%s%3N; }
program=

# The daemon that hangs: it takes every connection and never reads or writes a byte. Each
# one it took is counted in a file, so a run can wait until the program is inside the open.
socket=$work/hung/libvirt-sock
accepted=$work/hung/accepted
mkdir -p "$work/hung"
python3 - "$socket" "$accepted" >"$work/listener.log" 2>&1 <<'EOF' &
import os, socket, sys
path, counter = sys.argv[1:3]
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
server.listen(16)
held = []
with open(counter, "w") as f:
    f.write("0\n")
while True:
    connection, _ = server.accept()
    held.append(connection)
    with open(counter + ".new", "w") as f:
        f.write("%d\n" % len(held))
    os.replace(counter + ".new", counter)
EOF
x11_pids+=($!)
accepted_count() { cat "$accepted" 2>/dev/null || echo 0; }
listening() { [[ -S $socket && -s $accepted ]] && echo yes; }
wait_for 10 listening >/dev/null || fail "the silent listener did not come up"

# The stored choice as the settings window stores it: libvirt, and no URI (libvirt's default).
conf=$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf
mkdir -p "$(dirname "$conf")"
printf '[General]\nhypervisorBackend=@ByteArray(libvirt)\nlibvirtURI=@ByteArray()\n' >"$conf"

# start_hung NAME: the program, its tray item found (ix iy iw ih), and its worker inside
# virConnectOpen on the silent socket.
start_hung() {
    local before icon
    before=$(accepted_count)
    x11_start_with_sim program env LIBVIRT_DEFAULT_URI="qemu+unix:///session?socket=$socket" \
        QT_LOGGING_RULES="vireo.libvirt.debug=true;vireo.app.debug=true" "$VIREO_TOOLBAR_BIN"
    icon=$(wait_for 15 find_icon) || fail "the tray item did not appear ($1)"
    read -r _ ix iy iw ih <<<"$icon"
    reached() { (($(accepted_count) > before)) && echo yes; }
    wait_for 15 reached >/dev/null || fail "the program never connected to the default connection's socket ($1)"
    # Past the start-up's first changes, which read the backend's texts.
    sleep 1
    kill -0 "$program" 2>/dev/null || fail "the program ended on its own ($1)"
}
# open_panel NAME: the first click on the tray item, the one that froze the program.
open_panel() {
    sleep 0.6
    click $((ix + iw / 2)) $((iy + ih / 2))
    wait_for 5 find_panel >/dev/null || fail "a click on the tray item opened no panel while the open hangs ($1)"
    sleep 0.5
    shot "panel-$1"
}
close_panel() {
    click 200 400
    wait_for 3 no_panel >/dev/null || fail "a click elsewhere did not close the panel ($1)"
}
# ends_within_2s NAME START: the program is gone within 2 s of START (ms).
ends_within_2s() {
    local deadline=$(($2 + 2000))
    while kill -0 "$program" 2>/dev/null; do
        (($(now_ms) < deadline)) || fail "the program was still running 2 s after $1"
        sleep 0.05
    done
    echo "$1: ended in $(($(now_ms) - $2)) ms"
    grep -qE "AddressSanitizer|runtime error:" "$x11_work/program.log" && fail "a sanitizer complained ($1)"
    return 0
}

# --- the tray item's menu -------------------------------------------------------------------
find_menu() { windows | awk '!($4 < 64 && $5 < 64) && $4 != 410 && $4 != 650 && $4 != 470 {print; exit}'; }
start_hung "tray menu"
open_panel "tray-menu"
close_panel "tray menu"
sleep 0.6
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
menu=$(wait_for 5 find_menu) || fail "a right-click on the tray item opened no menu while the open hangs"
read -r _ mx my mw mh <<<"$menu"
sleep 0.3
shot tray-menu
# "Settings…", a separator, "Quit VireoToolbar" (no application entry: none is installed).
read -r -a entries <<<"$(pixels rows "$shots/tray-menu.png" $((mx + 4)) $((my + 3)) $((mw - 8)) $((mh - 6)))"
((${#entries[@]} >= 2)) || fail "the tray menu shows ${#entries[@]} entries"
start=$(now_ms)
click $((mx + mw / 2)) "${entries[-1]}"
ends_within_2s "the tray menu's Quit" "$start"

# --- the panel's Quit -----------------------------------------------------------------------
start_hung "panel"
open_panel_footer Quit panel-quit 60
((${#footer[@]} >= 1)) || fail "no Quit button found in the panel"
start=$(now_ms)
click $((px + 60)) "${footer[-1]}" # "Quit VireoToolbar", the footer's last item
ends_within_2s "the panel's Quit" "$start"

# --- SIGTERM --------------------------------------------------------------------------------
start_hung "SIGTERM after the panel"
open_panel "sigterm"
start=$(now_ms)
kill -TERM "$program"
ends_within_2s "SIGTERM after the panel" "$start"

start_hung "SIGTERM"
start=$(now_ms)
kill -TERM "$program"
ends_within_2s "SIGTERM" "$start"

echo "ok: screenshots in $shots"
