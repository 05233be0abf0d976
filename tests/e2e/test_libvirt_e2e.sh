#!/usr/bin/env bash
# A real libvirt daemon and a real QEMU process under the controller: the daemon is a
# session libvirtd of our own, run as the unprivileged user "nobody" with its home and
# runtime folder in a temporary folder, started with a pid file and ended by that pid.
# Nothing on the machine is changed: no /etc file, no user, no system daemon. The domain
# is disk-less (32 MiB, machine pc, no graphics) and runs without KVM.
# The checks themselves are in tst_libvirtdaemon, run here with the connection's URI.
#
# Environment: VIREO_BUILD_DIR (ctest sets it). Skips (exit 0) when the daemon, QEMU or
# the libvirt build are missing, or when not run as root (needed to become "nobody").
set -euo pipefail

: "${VIREO_BUILD_DIR:?}"
checks="$VIREO_BUILD_DIR/tests/tst_libvirtdaemon"
for need in libvirtd virsh qemu-system-x86_64 setpriv; do
    if ! command -v "$need" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$need" ]; then
        echo "skipped: missing $need"
        exit 0
    fi
done
[ -x "$checks" ] || { echo "skipped: no $checks"; exit 0; }
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to run the daemon as nobody"; exit 0; }
id nobody >/dev/null 2>&1 || { echo "skipped: no user nobody"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vireo-libvirt-e2e.XXXXXX")
chmod 755 "$work"
mkdir -p "$work/home" "$work/run"
chown nobody:"$(id -gn nobody)" "$work/home" "$work/run"
chmod 700 "$work/run"
pidfile="$work/run/libvirtd.pid"
uri="qemu+unix:///session?socket=$work/run/libvirt/libvirt-sock"

daemon_pid=""
cleanup() {
    if [ -z "$daemon_pid" ] && [ -s "$pidfile" ]; then
        daemon_pid=$(cat "$pidfile")
    fi
    if [ -n "$daemon_pid" ]; then
        # QEMU runs on its own once started; destroying the domain ends it.
        virsh -c "$uri" destroy e2e-ubuntu >/dev/null 2>&1 || true
        kill "$daemon_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$daemon_pid" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
    libvirtd --pid-file="$pidfile" >"$work/libvirtd.log" 2>&1 &
for _ in $(seq 100); do
    [ -S "$work/run/libvirt/libvirt-sock" ] && virsh -c "$uri" version >/dev/null 2>&1 && break
    sleep 0.1
done
virsh -c "$uri" version >/dev/null || { cat "$work/libvirtd.log"; echo "the daemon did not come up"; exit 1; }
daemon_pid=$(cat "$pidfile")

cat >"$work/domain.xml" <<'XML'
<domain type='qemu'>
  <name>e2e-ubuntu</name>
  <memory unit='MiB'>32</memory>
  <metadata>
    <libosinfo:libosinfo xmlns:libosinfo="http://libosinfo.org/xmlns/libvirt/domain/1.0">
      <libosinfo:os id="http://ubuntu.com/ubuntu/22.04"/>
    </libosinfo:libosinfo>
  </metadata>
  <os><type arch='x86_64' machine='pc'>hvm</type></os>
  <devices><emulator>/usr/bin/qemu-system-x86_64</emulator></devices>
</domain>
XML
chmod 644 "$work/domain.xml"
virsh -c "$uri" define "$work/domain.xml" >/dev/null

VIREO_LIBVIRT_E2E_URI="$uri" "$checks"
