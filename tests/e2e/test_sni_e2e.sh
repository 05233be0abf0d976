#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tray item on a real StatusNotifier bar: a virtual X display with no XEmbed tray, a
# private session bus with the real status-notifier-watcher, gtk-sni-tray-standalone as
# the bar (once dark, once light) and dunst, and vireo-toolbar against prlctl-sim.
#
# Checked on each bar: the item registers with the watcher and carries the symbolic
# themed icon (found where IconThemePath says), the dot as an overlay and its status
# Active; on the screenshot of the bar the glyph stands out from the bar (light strokes on
# the dark bar, dark ones on the light bar: this host shows our pixmap as it is) and the
# dot has its colour. On the dark bar also: a click on the item opens the panel, the
# exported menu lists the tray menu's entries and its "Settings…" opens the settings
# window, and a change of the server's state reaches dunst with the server's name as
# summary while the item's status stays Active and the dot turns red.
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_PRLCTL_SIM, VIREO_BUILD_DIR (ctest sets them).
# Skips (exit 0) when a tool is missing (Debian: haskell-status-notifier-item-utils,
# haskell-gtk-sni-tray-utils, dunst, dbus-daemon, xvfb, …).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=e2e_common.sh
source "$here/e2e_common.sh"

e2e_skip_when_missing skipped dbus-daemon dbus-send dunst dunstctl status-notifier-watcher \
    gtk-sni-tray-standalone
: "${VIREO_TOOLBAR_BIN:?}" "${VIREO_PRLCTL_SIM:?}" "${VIREO_BUILD_DIR:?}"
e2e_shots_folder "$VIREO_BUILD_DIR/e2e-sni"
e2e_work_dir

# --- the display (no XEmbed tray), the bus, dunst and the watcher -----------------------------
export ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0
x11_work=$work
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/state" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache \
    XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
x11_start_xvfb "$work/xvfb.log" 1280x800x24 || fail "Xvfb did not start"
x11_pids+=("$x11_xvfb_pid")
export DISPLAY=:$x11_display
e2e_private_bus "$work"
e2e_dunst "$work"
status-notifier-watcher >"$work/watcher.log" 2>&1 &
x11_pids+=($!)
wait_for 10 has_owner org.kde.StatusNotifierWatcher >/dev/null || fail "status-notifier-watcher did not start"

watcher_get() {
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher "string:$1" 2>/dev/null
}
# The item's bus name as the watcher lists it (only ours is ever registered here).
registered_item() { watcher_get RegisteredStatusNotifierItems | sed -n 's/.*string "\([^"/]*\).*/\1/p' | tail -n 1; }
# A property of the item: the text of a string, or the dbus-send dump of anything else.
item_props() {
    dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
        org.freedesktop.DBus.Properties.GetAll string:org.kde.StatusNotifierItem
}
string_prop() { grep -A1 -F "string \"$2\"" <<<"$1" | sed -n 's/.*variant *string "\(.*\)".*/\1/p'; }
# How many pixmaps a property of type a(iiay) holds (the "int32 W int32 H" pairs after it).
pixmap_count() {
    awk -v name="$2" '
        $0 ~ "string \"" name "\"" {inside = 1; next}
        inside && /string "/ && /^      dict entry|^         string/ {inside = 0}
        inside && /int32/ {ints++}
        END {print int(ints / 2)}' <<<"$1"
}

# The glyph's pixels on the bar: how many gray ones (the dot's colour left out) in the bar's
# 32 rows are lighter ("above") or darker ("below") than LIMIT.
bar_ink() { # bar_ink SHOT above|below LIMIT
    convert "$1" -crop 1280x32+0+0 +repage -depth 8 rgb:- | python3 -c '
import sys
d = sys.stdin.buffer.read()
above, limit = sys.argv[1] == "above", int(sys.argv[2])
n = 0
for i in range(0, len(d), 3):
    p = d[i:i + 3]
    lum = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]
    if max(p) - min(p) < 40 and (lum > limit if above else lum < limit):
        n += 1
print(n)' "$2" "$3"
}

program=
bar_pid=
vm="Ubuntu Linux Server"

# bar_phase NAME GTK_THEME COLOUR INK(above|below) LIMIT
bar_phase() {
    local phase=$1 theme=$2 colour=$3 ink=$4 limit=$5
    GTK_THEME=$theme gtk-sni-tray-standalone --top --beginning --size 32 --color "$colour" --overlay-scale '1 % 2' \
        >"$work/bar-$phase.log" 2>&1 &
    bar_pid=$!
    x11_pids+=("$bar_pid")
    sleep 1
    x11_start_with_sim program "$VIREO_TOOLBAR_BIN" --verbose
    item=$(wait_for 15 registered_item) || fail "$phase: the program registered no item with the watcher"
    local props
    props=$(item_props) || fail "$phase: the item $item does not answer"
    echo "$phase: item $item, IconName '$(string_prop "$props" IconName)'," \
        "IconThemePath '$(string_prop "$props" IconThemePath)', Status '$(string_prop "$props" Status)'"
    [[ $(string_prop "$props" IconName) == vireo-toolbar-symbolic ]] || fail "$phase: IconName is not the symbolic glyph"
    [[ -f $(string_prop "$props" IconThemePath)/hicolor/scalable/apps/vireo-toolbar-symbolic.svg ]] ||
        fail "$phase: the symbolic glyph is not where IconThemePath says"
    [[ $(string_prop "$props" Status) == Active ]] || fail "$phase: the status is not Active"
    (($(pixmap_count "$props" OverlayIconPixmap) > 0)) || fail "$phase: no dot as an overlay"
    (($(pixmap_count "$props" IconPixmap) > 0)) || fail "$phase: no pixmap for hosts without the theme's glyph"

    sleep 2 # the start-up status pass: the server runs, the dot is green
    shot "$phase"
    local strokes green
    strokes=$(bar_ink "$shots/$phase.png" "$ink" "$limit")
    green=$(pixels count "$shots/$phase.png" 0 0 200 32 52 199 89 40)
    echo "$phase: $strokes pixels of ink $ink $limit, $green of the green dot"
    ((strokes >= 60)) || fail "$phase: the glyph does not stand out from the bar ($strokes pixels)"
    ((green >= 20)) || fail "$phase: no green dot on the bar ($green pixels)"
}

stop_program() {
    kill "$program" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
}

# --- a dark bar ----------------------------------------------------------------------------------
bar_phase dark Adwaita:dark '#202020' above 150

# A click on the item: the host calls Activate, the panel opens; a click elsewhere closes it.
read -r gx gy gw gh < <(pixels bbox "$shots/dark.png" 0 0 200 32 52 199 89 40)
click $((gx + gw / 2)) $((gy + gh / 2))
wait_for 5 find_panel >/dev/null || fail "a click on the item opened no panel"
shot dark-panel
click 700 500
wait_for 3 no_panel >/dev/null || fail "a click elsewhere did not close the panel"

# The exported menu: the tray menu's entries, and a click on one runs it.
layout=$(dbus-send --session --print-reply --dest="$item" /MenuBar com.canonical.dbusmenu.GetLayout \
    int32:0 int32:-1 array:string:) || fail "the item's menu does not answer"
grep -qF 'string "Settings…"' <<<"$layout" || fail "the exported menu has no Settings…"
grep -qF 'string "Quit VireoToolbar"' <<<"$layout" || fail "the exported menu has no Quit VireoToolbar"
settings_id=$(grep -B12 -F 'string "Settings…"' <<<"$layout" | sed -n 's/^ *int32 \([0-9]*\)$/\1/p' | tail -n 1)
[[ -n $settings_id ]] || fail "no id for Settings… in the exported menu"
dbus-send --session --print-reply --dest="$item" /MenuBar com.canonical.dbusmenu.Event "int32:$settings_id" \
    string:clicked variant:int32:0 uint32:0 >/dev/null || fail "the menu did not take the click"
settings=$(wait_for 5 find_settings) || fail "Settings… of the exported menu opened no settings window"
shot dark-settings
xdotool windowmove "${settings%% *}" 300 200 # with no window manager it sits over the bar

# A change made elsewhere: dunst shows it with the server's name as summary, the item stays
# Active and its dot turns red.
sim stop "$vm" --kill >/dev/null 2>&1 || fail "the simulator did not stop the VM"
stopped_arrived() { dunst_history | grep -F "$(printf 'VireoToolbar\tVireo\tVireo stopped')"; }
found=$(wait_for 20 stopped_arrived) || {
    dunst_history >&2
    fail "no notification 'Vireo' / 'Vireo stopped' reached dunst"
}
echo "dark: $found"
props=$(item_props)
[[ $(string_prop "$props" Status) == Active ]] || fail "the item's status is '$(string_prop "$props" Status)' after a notification"
dunstctl close-all # dunst's window sits over the bar
sleep 1
shot dark-stopped
red=$(pixels count "$shots/dark-stopped.png" 0 0 200 32 255 59 48 40)
echo "dark: $red pixels of the red dot"
((red >= 20)) || fail "the dot did not turn red"
stop_program
kill "$bar_pid" 2>/dev/null || true
sim start "$vm" >/dev/null 2>&1 || fail "the simulator did not start the VM again"
gone() { [[ -z $(registered_item) ]] && echo gone; }
wait_for 10 gone >/dev/null || fail "the watcher kept the item of a program that ended"

# --- a light bar ---------------------------------------------------------------------------------
bar_phase light Adwaita '#f0f0f0' below 100
stop_program
echo "PASS"
