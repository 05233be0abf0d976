# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Two session libvirtds of the test's own (libvirt_daemon.sh), one reached through its
# unix socket (qemu+unix://), the other through qemu+ssh:// to the loopback sshd of
# ssh_loopback.sh, which hands the connection to that daemon's socket with nc. Both are
# started and ended by their pids; everything lives in the caller's folder.
# Sourced by the tests that follow several connections at once.

# shellcheck source=libvirt_daemon.sh
source "$(dirname "${BASH_SOURCE[0]}")/libvirt_daemon.sh"
# shellcheck source=ssh_loopback.sh
source "$(dirname "${BASH_SOURCE[0]}")/ssh_loopback.sh"

# libvirt_pair_missing: prints what is missing (empty when nothing is).
libvirt_pair_missing() {
    local missing
    missing=$(libvirt_daemon_missing)
    [ -n "$missing" ] || missing=$(ssh_loopback_missing)
    echo "$missing"
}

# libvirt_pair_up FOLDER: both daemons and the sshd. Sets pair_first_uri (qemu+unix://),
# pair_second_uri (qemu+ssh://), pair_second_unix_uri (the second's own socket, for the
# test's own virsh calls) and PATH_WITH_SSH (PATH with the fixture's ssh first).
libvirt_pair_up() {
    pair_folder=$1
    chmod 755 "$pair_folder"
    mkdir -p "$pair_folder/first" "$pair_folder/second"
    libvirt_daemon_up "$pair_folder/first" || return 1
    pair_first_uri=$libvirt_uri
    libvirt_daemon_up "$pair_folder/second" || return 1
    pair_second_unix_uri=$libvirt_uri
    ssh_loopback_up "$pair_folder" || return 1
    pair_second_uri="qemu+ssh://root@127.0.0.1:$ssh_loopback_port/session?socket=$pair_folder/second/run/libvirt/libvirt-sock&proxy=netcat"
    PATH_WITH_SSH=$ssh_loopback_bin:$PATH
}

# libvirt_pair_use first|second: points libvirt_daemon.sh's functions (define, down,
# restart) at one of the two daemons.
libvirt_pair_use() {
    libvirt_work=$pair_folder/$1
    libvirt_pidfile="$libvirt_work/run/libvirtd.pid"
    libvirt_uri="qemu+unix:///session?socket=$libvirt_work/run/libvirt/libvirt-sock"
    libvirt_daemon_pid=""
    [ -s "$libvirt_pidfile" ] && libvirt_daemon_pid=$(cat "$libvirt_pidfile")
    return 0
}

# libvirt_pair_pid first|second: the daemon's pid now.
libvirt_pair_pid() {
    cat "$pair_folder/$1/run/libvirtd.pid"
}

# libvirt_pair_down [DOMAIN...]: destroys the domains on both, ends both daemons and sshd.
libvirt_pair_down() {
    [ -n "${pair_folder:-}" ] || return 0
    local which
    for which in first second; do
        if [ -d "$pair_folder/$which" ]; then
            libvirt_pair_use "$which"
            libvirt_daemon_down "$@"
        fi
    done
    ssh_loopback_down
}
