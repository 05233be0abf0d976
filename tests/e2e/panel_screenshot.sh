#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Photographs the real program's panel for the README: vireo-toolbar in a tray on a
# virtual X display, against prlctl-sim (the demo set) with three servers, the panel
# opened from the tray item and one group of discovered VMs expanded. Stores the panel
# window alone as docs/panel.png (the whole screen stays in the build folder).
#
#   tests/e2e/panel_screenshot.sh [build-dir]
#
# The build dir defaults to $VIREO_BUILD_DIR or build/screenshots; the program and the
# simulator are built there when missing. Needs Xvfb, trayer, xdotool, bwrap, ImageMagick.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-${VIREO_BUILD_DIR:-$root/build/screenshots}}
build=$(cd "$root" && mkdir -p "$build" && cd "$build" && pwd)
export VIREO_TOOLBAR_BIN=$build/src/vireo-toolbar
export VIREO_PRLCTL_SIM=$build/tools/prlctl-sim/prlctl-sim

if [[ ! -x $VIREO_TOOLBAR_BIN || ! -x $VIREO_PRLCTL_SIM ]]; then
    [[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target vireo-toolbar prlctl-sim
fi

# shellcheck source=e2e_common.sh
source "$root/tests/e2e/e2e_common.sh"

missing=$(x11_session_missing)
[[ -z $missing ]] || { echo "cannot take the picture: missing $missing" >&2; exit 1; }
e2e_shots_folder "$build/screenshots/panel"
e2e_work_dir
e2e_session_up "$work"

# Four VMs of the demo set (with more the panel scrolls the servers out of sight), three
# of them under servers: two running, one suspended. Every VM shows up among the discovered
# ones, grouped by operating system.
mkdir -p "$work/sim"
python3 - "$work/sim/state.json" <<'EOF'
import json, sys
vms = [
    ("3b8f2c1e-6d4a-4f5b-9a7e-1c2d3e4f5a01", "Ubuntu Linux Server", "running", "10.211.55.3"),
    ("7a1e9d42-3c5b-4e8f-a6d1-2b3c4d5e6f02", "Windows 11", "running", "10.211.55.4"),
    ("c4d2a9b7-8e1f-4a3c-b5d6-3c4d5e6f7a03", "Debian 12 Mail", "suspended", "10.211.55.5"),
    ("2d3e4f5a-6b7c-4d8e-9f0a-6f7a8b9c0d06", "Ubuntu 24.04 Build", "stopped", "10.211.55.8"),
]
with open(sys.argv[1], "w") as f:
    json.dump({"version": 1, "vms": [dict(uuid=u, name=n, state=s, ip=i) for u, n, s, i in vms]}, f)
EOF
conf_dir=$XDG_CONFIG_HOME/VireoToolbar
mkdir -p "$conf_dir"
python3 - "$conf_dir/VireoToolbar.conf" <<'EOF'
import json, sys
servers = [
    {"id": "0E1D6B70-4C55-4B8E-9D11-0A0000000001", "name": "Web Server", "vmName": "Ubuntu Linux Server",
     "host": "10.211.55.3", "sshUser": "sysadmin", "sshPort": 22, "sshIdentityFile": ""},
    {"id": "0E1D6B70-4C55-4B8E-9D11-0A0000000002", "name": "Build Agent", "vmName": "Windows 11",
     "host": "10.211.55.4", "sshUser": "builder", "sshPort": 22, "sshIdentityFile": ""},
    {"id": "0E1D6B70-4C55-4B8E-9D11-0A0000000003", "name": "Mail", "vmName": "Debian 12 Mail",
     "host": "10.211.55.5", "sshUser": "sysadmin", "sshPort": 2222, "sshIdentityFile": ""},
]
text = json.dumps(servers, separators=(",", ":"))
with open(sys.argv[1], "w") as f:
    f.write('[General]\nserverDefinitions.v2="@ByteArray(%s)"\n' % text.replace("\\", "\\\\").replace('"', '\\"'))
EOF

x11_start_with_sim program "$VIREO_TOOLBAR_BIN"
icon=$(wait_for 15 find_icon) || fail "the tray item did not appear"
read -r _ ix iy iw ih <<<"$icon"
sleep 2 # the start-up discovery and status pass

click $((ix + iw / 2)) $((iy + ih / 2))
panel=$(wait_for 5 find_panel) || fail "the panel did not open"
read -r pid px py pw ph <<<"$panel"
sleep 1.5 # the panel's discovery
shot panel-closed

# Group rows of the discovered VMs: ink clusters in the chevron column below the header,
# the section's title first. A chevron's two strokes can come out as two clusters a few
# pixels apart: those count once. The second group (Ubuntu, two VMs) is opened.
read -r -a ink <<<"$(pixels rows "$shots/panel-closed.png" $((px + 16)) $((py + 60)) 9 $((ph - 160)))"
clusters=()
for y in "${ink[@]}"; do
    if ((${#clusters[@]} == 0 || y - last > 10)); then clusters+=("$y"); fi
    last=$y
done
echo "rows in the chevron column: ${clusters[*]:-none}"
((${#clusters[@]} >= 3)) || fail "no group rows found in the panel"
click $((px + 20)) "${clusters[2]}"
sleep 1.2
xdotool mousemove 100 700 # away from the panel: no hover highlight in the picture
sleep 0.4
read -r pid px py pw ph <<<"$(find_panel)"
[[ -n ${pid:-} ]] || fail "the panel closed"
shot screen
import -window "$pid" "$shots/panel.png"

mkdir -p "$root/docs"
cp "$shots/panel.png" "$root/docs/panel.png"
echo "wrote $root/docs/panel.png (${pw}x${ph}; the screen in $shots)"
