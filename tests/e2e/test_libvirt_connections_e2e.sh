#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Two real libvirt daemons at once, one reached through qemu+unix://, the other through
# qemu+ssh:// to an sshd of the test's own on 127.0.0.1 (libvirt_pair.sh): a domain
# defined and started on each is seen through its own URI, and only there.
#
# Then the program's libvirt backend on a qemu+ssh:// URI whose host key the client does not
# know: asked through the credential callback, never on a terminal (tst_libvirtssh).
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

# --- a host key not known yet ------------------------------------------------------------------
# The user's ssh (here: a config whose known_hosts is empty) does not know the sshd's key:
# the program's libvirt backend must not wait on a terminal prompt, and asks through the
# credential callback instead (tst_libvirtssh answers it).
checks="$VIREO_BUILD_DIR/tests/tst_libvirtssh"
if [ -x "$checks" ]; then
    mkdir -p "$work/unknown/bin"
    sed "s|UserKnownHostsFile .*|UserKnownHostsFile $work/unknown/known_hosts|" "$ssh_loopback_config" >"$work/unknown/config"
    : >"$work/unknown/known_hosts"
    printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$work/unknown/config" >"$work/unknown/bin/ssh"
    chmod 755 "$work/unknown/bin/ssh"
    : >"$work/unknown/libssh_known_hosts"
    socket=$work/second/run/libvirt/libvirt-sock
    # No terminal at all, as a program started from the desktop has none. The leak check
    # at exit is off, as for the real program in the other end-to-end tests: libvirt's
    # event thread is still running then, and LeakSanitizer was seen to deadlock with it.
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 PATH=$work/unknown/bin:$PATH \
        VIREO_SSH_E2E_URI="qemu+ssh://root@127.0.0.1:$ssh_loopback_port/session?socket=$socket&proxy=netcat&keyfile=$work/ssh/id&known_hosts=$work/unknown/libssh_known_hosts" \
        VIREO_SSH_E2E_KNOWN_HOSTS="$work/unknown/libssh_known_hosts" \
        setsid "$checks" </dev/null || fail "the ssh connection with an unknown host key"
else
    echo "skipped the host key phase: no $checks"
fi
