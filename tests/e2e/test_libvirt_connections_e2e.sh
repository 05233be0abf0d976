#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two real libvirt daemons at once, one reached through qemu+unix://, the other through
# qemu+ssh:// to an sshd of the test's own on 127.0.0.1 (libvirt_pair.sh): a domain
# defined and started on each is seen through its own URI, and only there.
#
# Environment: VIREO_BUILD_DIR (ctest sets it).
# Skips (exit 0) when the daemon, QEMU, sshd or nc are missing, or when not run as root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=libvirt_pair.sh
source "$here/libvirt_pair.sh"
missing=$(libvirt_pair_missing)
[ -z "$missing" ] || { echo "skipped: missing $missing"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vireo-connections-e2e.XXXXXX")
cleanup() {
    libvirt_pair_down e2e-first e2e-second
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" INT TERM
fail() {
    echo "FAIL: $*" >&2
    cat "$work"/*/libvirtd.log "$work"/ssh/sshd-*.log >&2 2>/dev/null || true
    exit 1
}

libvirt_pair_up "$work" || fail "the two daemons did not come up"
libvirt_pair_use first
libvirt_define_diskless e2e-first
libvirt_pair_use second
libvirt_define_diskless e2e-second

# Each URI is asked through the client as the program's libvirt reaches it: the ssh one
# through the fixture's ssh, first on PATH.
onfirst() { virsh -c "$pair_first_uri" "$@" 2>&1; }
onsecond() { PATH=$PATH_WITH_SSH virsh -c "$pair_second_uri" "$@" 2>&1; }
listed() { "$1" list --all --name | sed '/^$/d' | tr '\n' ' '; }

[[ $(listed onfirst) == "e2e-first " ]] || fail "the first daemon lists: $(listed onfirst)"
[[ $(listed onsecond) == "e2e-second " ]] || fail "the second daemon, over ssh, lists: $(listed onsecond)"
onfirst start e2e-first >/dev/null || fail "start on the first: $(onfirst start e2e-first)"
onsecond start e2e-second >/dev/null || fail "start over ssh: $(onsecond start e2e-second)"
[[ $(onfirst domstate e2e-first | head -n 1) == running ]] || fail "e2e-first: $(onfirst domstate e2e-first)"
[[ $(onsecond domstate e2e-second | head -n 1) == running ]] || fail "e2e-second: $(onsecond domstate e2e-second)"
# The same daemon through its socket sees what the ssh connection did.
[[ $(virsh -c "$pair_second_unix_uri" domstate e2e-second 2>&1 | head -n 1) == running ]] || fail "the second's socket disagrees"

onfirst destroy e2e-first >/dev/null
onsecond destroy e2e-second >/dev/null
echo "both connections answer: $pair_first_uri and $pair_second_uri"
