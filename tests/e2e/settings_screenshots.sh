#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the settings window (both pages) and the server editor on a virtual X display
# and stores the pictures as docs/settings.png, docs/preferences.png and docs/editor.png
# (plus a few extra views in the build folder for a look by eye).
#
#   tests/e2e/settings_screenshots.sh [build-dir]
#
# The build dir defaults to $VIREO_BUILD_DIR or build/screenshots; the snapshot program
# is built there when it is missing. Falls back to the offscreen platform without Xvfb.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-${VIREO_BUILD_DIR:-$root/build/screenshots}}
program=$build/tests/tst_settings_snapshot

if [[ ! -x $program ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build "$build" --target tst_settings_snapshot
fi

# shellcheck source=x11_session.sh
source "$root/tests/e2e/x11_session.sh"

work=$(mktemp -d)
cleanup() {
    if [[ -n $x11_xvfb_pid ]]; then
        kill "$x11_xvfb_pid" 2>/dev/null || true
        wait "$x11_xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Nothing of the user's: own home and XDG folders, no session bus.
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime" "$work/shots"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
       XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
unset DBUS_SESSION_BUS_ADDRESS
# A sanitizer build reports what the system libraries keep; the test suite's list applies.
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0

platform=offscreen
if command -v Xvfb >/dev/null; then
    if x11_start_xvfb "$work/xvfb.log" 1280x800x24; then
        export DISPLAY=:$x11_display
        platform=xcb
    fi
fi
echo "rendering on the $platform platform${DISPLAY:+ (display $DISPLAY)}"

QT_QPA_PLATFORM=$platform VIREO_SNAPSHOT_DIR=$work/shots "$program"

mkdir -p "$root/docs" "$build/screenshots"
cp "$work/shots/settings.png" "$root/docs/settings.png"
cp "$work/shots/preferences.png" "$root/docs/preferences.png"
cp "$work/shots/editor.png" "$root/docs/editor.png"
cp "$work/shots/"*.png "$build/screenshots/"
echo "wrote $root/docs/settings.png, $root/docs/preferences.png and $root/docs/editor.png (all views in $build/screenshots)"
