#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program read as a screen reader reads it: a virtual X display with trayer, a
# private accessibility bus with the AT-SPI registry, and vireo-toolbar against prlctl-sim
# (the demo set: the default server "Vireo" runs, its VM "Ubuntu Linux Server" is in the
# "Ubuntu" group). Through AT-SPI it checks that
#  - the panel is under the application while it is open (a window), and gone when closed;
#  - its controls are named in words ("Refresh", "Vireo, running", "Expand Vireo"), never
#    by the names of our symbols ("arrow.clockwise", "server.rack", "chevron.right", …);
#  - a group row reports collapsed, and expanded once its expand control is pressed.
# The trees go to $VIREO_BUILD_DIR/e2e-a11y/.
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM, VIREO_BUILD_DIR (ctest sets them).
# Skips (exit 77) without Xvfb, trayer, xdotool, bwrap, ImageMagick, dbus-daemon, AT-SPI
# (at-spi2-core) or Python's Atspi bindings (python3-gi, gir1.2-atspi-2.0).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"
# shellcheck source=atspi_session.sh
source "$here/atspi_session.sh"

skip() {
    echo "skipped: $*"
    exit 77
}
missing=$(x11_session_missing)
[[ -z $missing ]] || skip "missing $missing"
missing=$(atspi_session_missing)
[[ -z $missing ]] || skip "missing $missing"
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}"
e2e_shots_folder "${VIREO_BUILD_DIR:-$PWD}/e2e-a11y" txt

e2e_work_dir
e2e_session_up "$work"

# --- a session bus of our own, with the accessibility bus on it ---------------------------
# The program and the reader find it through the session bus's org.a11y.Bus, as on a desktop.
atspi_session_up "$work"
cleanup() {
    atspi_session_stop
    rm -rf "$work"
}
app=$atspi_app
# The nodes of the open panel: everything under the application's window whose first
# level holds the "Refresh" button somewhere below it.
panel_tree() {
    tree | awk -F'\t' '$1 == 1 {window = $0; block = ""} $1 >= 1 {block = block $0 "\n"}
        $1 >= 1 && $3 == "Refresh" {found = 1} END {if (found) printf "%s", block}'
}

x11_start_with_sim program "$VIREO_TOOLBAR_BIN"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear"
read -r _ ix iy iw ih <<<"$icon"
wait_for 15 tree >/dev/null || fail "the program is not on the accessibility bus ($(cat "$work/atspi.log"))"
tree >"$shots/closed.txt"
grep -qF "Refresh" "$shots/closed.txt" && fail "the panel's content is in the tree before it opened"

# --- open: the panel is a window of the application ------------------------------------------
sleep 0.6
click $((ix + iw / 2)) $((iy + ih / 2))
wait_for 5 find_panel >/dev/null || fail "the panel did not open"
wait_for 10 has_node "push button" "Vireo, running" >/dev/null ||
    { tree >"$shots/open.txt"; fail "no 'Vireo, running' row in the open panel's tree (see open.txt)"; }
tree >"$shots/open.txt"
window=$(awk -F'\t' '$1 == 1' "$shots/open.txt")
echo "application's windows:"
echo "$window"
panel_tree >"$shots/panel.txt"
[[ -s $shots/panel.txt ]] || fail "the panel is not under the application while it is open"
# Qt hands a window to AT-SPI as a frame.
head -n 1 "$shots/panel.txt" | awk -F'\t' '$2 == "frame" || $2 == "window" {ok = 1} END {exit !ok}' ||
    fail "the panel is not a window: $(head -n 1 "$shots/panel.txt")"

# --- names are words ----------------------------------------------------------------------------
symbols='^(server\.rack|chevron\.down|chevron\.right|play\.fill|stop\.fill|arrow\.clockwise|exclamationmark\.triangle|terminal|envelope|desktopcomputer|plus\.circle\.fill|macwindow|gearshape|xmark|plus|power|pause\.circle|arrow\.triangle\.2\.circlepath|vmIcon)$'
named_as_symbol=$(awk -F'\t' -v re="$symbols" '$3 ~ re' "$shots/panel.txt")
[[ -z $named_as_symbol ]] || fail "nodes named by symbol, not in words:"$'\n'"$named_as_symbol"
for expected in "push button|Refresh" "push button|Vireo, running" "push button|Expand Vireo" \
                "push button|Ubuntu" "push button|Expand Ubuntu"; do
    role=${expected%%|*} name=${expected#*|}
    awk -F'\t' -v role="$role" -v name="$name" '$2 == role && $3 == name {ok = 1} END {exit !ok}' \
        "$shots/panel.txt" || fail "no $role named '$name' in the panel (see panel.txt)"
done
has_node "push button" "Vireo, running" collapsed >/dev/null || fail "the server row does not report collapsed"

# --- a group row's state follows it -------------------------------------------------------------
has_node "push button" "Ubuntu" collapsed | grep -q expandable || fail "the Ubuntu group is not expandable and collapsed"
atspi press "$app" "Expand Ubuntu" || fail "pressing 'Expand Ubuntu' through AT-SPI failed"
wait_for 5 has_node "push button" "Ubuntu" expanded >/dev/null ||
    { tree >"$shots/expanded.txt"; fail "the Ubuntu group does not report expanded after its control was pressed"; }
tree >"$shots/expanded.txt"
wait_for 5 has_node "push button" "Collapse Ubuntu" >/dev/null ||
    { tree >"$shots/expanded.txt"; fail "the open group's control is not 'Collapse Ubuntu' (see expanded.txt)"; }
atspi press "$app" "Collapse Ubuntu" || fail "pressing 'Collapse Ubuntu' through AT-SPI failed"
wait_for 5 has_node "push button" "Ubuntu" collapsed >/dev/null || fail "the Ubuntu group does not report collapsed again"

# --- closed: gone from the tree ----------------------------------------------------------------
click 640 600
wait_for 5 no_panel >/dev/null || fail "a click outside did not close the panel"
gone() { tree | grep -qF "Refresh" || echo gone; }
wait_for 5 gone >/dev/null || fail "the closed panel is still under the application"
echo "PASS: the panel is in the accessibility tree while open, named in words; a group's state follows it"
