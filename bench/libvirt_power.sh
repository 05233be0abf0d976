#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Click to row against a real libvirt daemon (bench_libvirt_power), on the daemon and
# disk-less domain that tests/e2e/test_libvirt_e2e.sh uses: a session libvirtd of its own
# as the user "nobody", in a temporary folder, ended by its pid. Needs root (to become
# nobody), libvirtd, virsh and qemu-system-x86_64.
#   bench/libvirt_power.sh BUILD_DIR [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/libvirt_daemon.sh
source "$here/../tests/e2e/libvirt_daemon.sh"
build=${1:?usage: bench/libvirt_power.sh BUILD_DIR [ROUNDS]}
rounds=${2:-7}
program="$build/bench/bench_libvirt_power"
[ -x "$program" ] || { echo "no $program"; exit 1; }
missing=$(libvirt_daemon_missing)
[ -z "$missing" ] || { echo "missing $missing"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vireo-libvirt-bench.XXXXXX")
cleanup() {
    libvirt_daemon_down bench-power
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM
libvirt_daemon_up "$work"
libvirt_define_diskless bench-power
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$program" "$libvirt_uri" bench-power "$rounds"
