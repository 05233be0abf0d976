#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A real libvirt daemon and a real QEMU process under the controller: the daemon is a
# session libvirtd of our own, run as the unprivileged user "nobody" with its home and
# runtime folder in a temporary folder, started with a pid file and ended by that pid.
# Nothing on the machine is changed: no /etc file, no user, no system daemon. The domain
# is disk-less (32 MiB, machine pc, no graphics) and runs without KVM.
# Two phases on the same daemon and domain:
#  1. tst_libvirtdaemon drives the controller with the connection's URI;
#  2. the real vireo-toolbar in a real tray (Xvfb and trayer, as test_tray_e2e.sh runs it),
#     its store seeded with the libvirt choice and this URI, driven by clicks: the domain
#     shows in its group, ticking it and "Integrate Selected" make it a server, Start turns
#     the tray dot green, Force Stop red, and a `virsh destroy` from outside turns it red
#     within a second. The program runs as root and reaches nobody's daemon through the
#     socket. Screenshots go to $VIREO_BUILD_DIR/e2e-libvirt/.
#
# Environment: VIREO_BUILD_DIR, VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM (ctest sets them).
# Skips (exit 0) when the daemon, QEMU or the libvirt build are missing, or when not run
# as root (needed to become "nobody"); skips the second phase alone when the X tools are.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"
# shellcheck source=libvirt_daemon.sh
source "$here/libvirt_daemon.sh"
: "${VIREO_BUILD_DIR:?}"
checks="$VIREO_BUILD_DIR/tests/tst_libvirtdaemon"
missing=$(libvirt_daemon_missing)
[ -z "$missing" ] || { echo "skipped: missing $missing"; exit 0; }
[ -x "$checks" ] || { echo "skipped: no $checks"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vireo-libvirt-e2e.XXXXXX")
cleanup() {
    x11_session_stop
    libvirt_daemon_down e2e-ubuntu e2e-second
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM

libvirt_daemon_up "$work" || exit 1
uri=$libvirt_uri
libvirt_define_diskless e2e-ubuntu

# What tst_libvirtdaemon runs to restart the daemon under the controller.
cat >"$work/restart-daemon" <<SH
#!/usr/bin/env bash
set -euo pipefail
source "$here/libvirt_daemon.sh"
libvirt_daemon_restart "$work" >/dev/null
SH
chmod 755 "$work/restart-daemon"

VIREO_LIBVIRT_E2E_URI="$uri" VIREO_LIBVIRT_E2E_RESTART="$work/restart-daemon" "$checks"
# The state as a whole answer: a `grep -q` on the pipe could end virsh early (SIGPIPE),
# which pipefail counts as a failure.
domstate() { virsh -c "$uri" domstate e2e-ubuntu 2>&1 | head -n 1; }
[[ $(domstate) == "shut off" ]] || { echo "the domain was left running: $(domstate)"; exit 1; }

# --- the real program in a real tray --------------------------------------------------------
e2e_skip_when_missing "panel phase skipped"
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}"
e2e_shots_folder "$VIREO_BUILD_DIR/e2e-libvirt" log

e2e_session_up "$work/x11"
# The choice as the settings window stores it (byte values), and one server whose VM is no
# libvirt domain (a list kept from Parallels; libvirt has no built-in server of its own).
mkdir -p "$XDG_CONFIG_HOME/VireoToolbar"
conf=$XDG_CONFIG_HOME/VireoToolbar/VireoToolbar.conf
printf '[General]\nhypervisorBackend=@ByteArray(libvirt)\nlibvirtURI=@ByteArray(%s)\n' "$uri" >"$conf"
printf '%s\n' 'serverDefinitions.v2="@ByteArray([{\"id\":\"7E57FA17-0000-4000-8000-0000000000B1\",\"name\":\"Vireo\",\"vmName\":\"Ubuntu Linux Server\",\"host\":\"10.211.55.3\",\"sshUser\":\"sysadmin\",\"sshPort\":22,\"sshIdentityFile\":\"\"}])"' >>"$conf"

# The pointer leaves after each click, so that no hover frame shows in the next picture.
click() { xdotool mousemove "$1" "$2" click 1 mousemove 100 700; }

x11_start_with_sim program env QT_LOGGING_RULES="vireo.libvirt.debug=true;vireo.app.debug=true;vireo.store.debug=true" \
    "$VIREO_TOOLBAR_BIN"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear"
read -r _ ix iy iw ih <<<"$icon"
echo "tray item at ${ix},${iy} ${iw}x${ih}"
sleep 2
shot start
open_panel() {
    sleep 0.6
    click $((ix + iw / 2)) $((iy + ih / 2))
    panel=$(wait_for 5 find_panel) || fail "the panel did not open ($1)"
    read -r _ px py pw ph <<<"$panel"
    sleep 1.5
    shot "panel-$1"
}
# The tray item's dot: pixels of one indicator colour inside the item's rectangle.
dot_pixels() { # dot_pixels NAME R G B
    local file=$work/x11/dot.png
    import -window root "$file" 2>/dev/null
    pixels count "$file" "$ix" "$iy" "$iw" "$ih" "$2" "$3" "$4" 30
}
green_dot() { (($(dot_pixels "$1" 52 199 89) >= 4)) && echo green; }
red_dot() { (($(dot_pixels "$1" 255 59 48) >= 4)) && echo red; }
gray_dot() { (($(dot_pixels "$1" 142 142 147) >= 4)) && echo gray; }
# The footer's height at the panel's foot ("Settings…", "Preferences…", "Quit VireoToolbar";
# no application of the hypervisor's here): what lies above it is the panel's content.
footer_h=104
# Ink clusters (their centre lines) in a column of the panel, between two heights inside it.
column_rows() { # column_rows SHOT X W FROM TO (X, FROM, TO relative to the panel)
    pixels rows "$shots/$1.png" $((px + $2)) $((py + $4)) "$3" $(($5 - $4))
}

# The stored server is not a libvirt domain: it shows as unavailable, and the dot is red.
wait_for 30 red_dot start >/dev/null || fail "the tray dot is not red with only the unavailable stored server"

# --- the stored server goes, through the settings window ------------------------------------
open_panel settings
# "Settings…" is the footer's third-last item, above "Preferences…" and "Quit VireoToolbar".
read -r -a footer <<<"$(column_rows panel-settings 14 24 $((ph - 120)) "$ph")"
((${#footer[@]} >= 3)) || fail "no Settings… button found"
click $((px + 60)) "${footer[-3]}"
settings=$(wait_for 5 find_settings) || fail "Settings… opened no settings window"
read -r _ sx sy sw sh <<<"$settings"
sleep 0.5
shot settings
read -r -a list_rows <<<"$(pixels rows "$shots/settings.png" $((sx + 30)) "$sy" 120 120)"
((${#list_rows[@]} >= 1)) || fail "the settings list shows no server"
click $((sx + 60)) "${list_rows[0]}"
sleep 0.3
click $((sx + sw - 60)) $((sy + sh - 33)) # "Delete", at the right end of the button bar
sleep 0.5
shot settings-after-delete
wait_for 5 gray_dot deleted >/dev/null || fail "the tray dot is not gray with no servers"

# --- the domain in its group, ticked and integrated ----------------------------------------
open_panel discovery
# The chevron column: the section's title, then the group row.
read -r -a chevrons <<<"$(column_rows panel-discovery 16 9 60 $((ph - footer_h)))"
((${#chevrons[@]} >= 2)) || fail "no group row in the discovery section"
group_y=${chevrons[1]}
click $((px + 60)) "$group_y"
sleep 1
shot group-expanded
# The domain's row under the group: its tick box is the first ink below the group row (and
# below the focus frame the clicked row keeps) in the column where the group's symbol sits.
read -r -a ticks <<<"$(column_rows group-expanded 38 10 $((group_y - py + 22)) $((group_y - py + 70)))"
((${#ticks[@]} >= 1)) || fail "the group shows no domain row"
click $((px + 43)) "${ticks[0]}"
sleep 0.5
shot ticked
# "Integrate Selected": the prominent button, in the style's strong highlight colour once
# something is ticked (pale while disabled); looked for below the domain's row.
button=$(pixels bbox "$shots/ticked.png" "$px" $((ticks[0] + 10)) "$pw" $((py + ph - ticks[0] - 90)) 48 140 198 30) ||
    fail "no Integrate Selected button"
[[ -n $button ]] || fail "the Integrate Selected button is not enabled after ticking the domain"
read -r bx by bw bh <<<"$button"
click $((bx + bw / 2)) $((by + bh / 2))
sleep 1
read -r _ px py pw ph <<<"$(find_panel)"
shot integrated
grep -q "e2e-ubuntu" "$conf" || fail "the integrated server was not stored"
wait_for 10 red_dot integrated >/dev/null || fail "the tray dot is not red with the stopped domain as the only server"

# --- power through the server row ----------------------------------------------------------
# The server row: the last ink in the chevron column above the footer.
read -r -a chevrons <<<"$(column_rows integrated 16 9 60 $((ph - footer_h)))"
((${#chevrons[@]} >= 3)) || fail "no server row in the panel"
server_y=${chevrons[-1]}
click $((px + 80)) "$server_y"
sleep 1
# action_button SHOT N: the centre line of the row's N-th action button (from 0); the
# buttons' symbols sit in a column of their own, indented under the row (and below the
# focus frame of the row's header).
action_button() {
    read -r _ px py pw ph <<<"$(find_panel)"
    shot "$1"
    local -a buttons
    read -r -a buttons <<<"$(column_rows "$1" 42 12 $((server_y - py + 28)) $((ph - footer_h)))"
    ((${#buttons[@]} > $2)) || fail "the server row shows no action button $2 ($1)"
    echo "${buttons[$2]}"
}
panel_open() { [[ -n $(find_panel) ]] && echo open; }
ensure_panel() { [[ -n $(find_panel) ]] || open_panel "$1"; }

# Start (the only power button of a stopped server): a QEMU process, and the dot is green.
start_y=$(action_button server-stopped 0)
click $((px + 90)) "$start_y"
wait_for 30 green_dot started >/dev/null || { shot start-failed; fail "Start did not turn the tray dot green"; }
shot started
[[ $(domstate) == running ]] || fail "the domain does not run after Start: $(domstate)"

# Force Stop, the third button of a running server: red again.
ensure_panel running
force_y=$(action_button server-running 2)
click $((px + 90)) "$force_y"
wait_for 30 red_dot force-stopped >/dev/null || { shot force-stop-failed; fail "Force Stop did not turn the tray dot red"; }
shot force-stopped
[[ $(domstate) == "shut off" ]] || fail "the domain still runs after Force Stop: $(domstate)"

# Started again, then destroyed from outside: the lifecycle event shows it within a second
# (the status poll is five seconds away at best).
ensure_panel again
start_y=$(action_button server-stopped-again 0)
click $((px + 90)) "$start_y"
wait_for 30 green_dot started-again >/dev/null || fail "the second Start did not turn the tray dot green"
sleep 0.5
virsh -c "$uri" destroy e2e-ubuntu >/dev/null || fail "virsh destroy failed"
destroyed=$(date +%s%N)
wait_for 5 red_dot destroyed >/dev/null || fail "virsh destroy never showed in the tray dot"
took=$((($(date +%s%N) - destroyed) / 1000000))
shot destroyed
echo "a virsh destroy showed in the tray dot after ${took} ms"
((took <= 1000)) || fail "virsh destroy took ${took} ms to show (more than a second)"

echo "ok: screenshots in $shots"

