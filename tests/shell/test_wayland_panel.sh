#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The panel inside a real Wayland compositor: a headless weston of our own (its socket in
# a private runtime folder), and the shell test run there on Qt's wayland platform.
set -euo pipefail
build=${VIREO_BUILD_DIR:?}
bin="$build/tests/tst_toolbarapp_wayland"
for need in weston; do
  command -v "$need" >/dev/null || { echo "FAIL: $need is missing (scripts/lib/deps.sh installs it)"; exit 1; }
done
plugins=$(dirname "$(dpkg -L qt6-wayland 2>/dev/null | grep -m1 'platforms/libqwayland')" 2>/dev/null || true)
[ -n "$plugins" ] || { echo "FAIL: qt6-wayland is missing (scripts/lib/deps.sh installs it)"; exit 1; }

work=$(mktemp -d)
weston_pid=
cleanup() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 0700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

weston --backend=headless-backend.so --socket=vireo-wayland --idle-time=0 \
  --width=1280 --height=800 --log="$work/weston.log" &
weston_pid=$!
deadline=$((SECONDS + 20))
until [ -S "$XDG_RUNTIME_DIR/vireo-wayland" ]; do
  kill -0 "$weston_pid" 2>/dev/null || { echo "FAIL: weston ended"; cat "$work/weston.log"; exit 1; }
  [ $SECONDS -lt $deadline ] || { echo "FAIL: no weston socket"; cat "$work/weston.log"; exit 1; }
  sleep 0.1
done

export WAYLAND_DISPLAY=vireo-wayland QT_QPA_PLATFORM=wayland QT_WAYLAND_DISABLE_WINDOWDECORATION=1
if ! "$bin" -o "$work/result.txt,txt"; then
  cat "$work/result.txt"
  echo "FAIL: the panel under weston"
  exit 1
fi
cat "$work/result.txt"
grep -q "PASS   : TestToolbarAppWayland::panelShowsAsAToolWindow()" "$work/result.txt" \
  || { echo "FAIL: the Wayland case did not run"; exit 1; }
echo "1 passed, 0 failed"
