# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A session libvirtd of our own, run as the unprivileged user "nobody" with its home and
# runtime folder inside a folder of the caller's, started with a pid file and ended by
# that pid; and the disk-less QEMU domain (32 MiB, machine pc, no graphics, no KVM
# needed, libosinfo Ubuntu metadata) the tests and benchmarks drive. Nothing on the
# machine is changed: no /etc file, no user, no system daemon.
# Sourced by tests/e2e/test_libvirt_e2e.sh and bench/libvirt_power.sh.

# libvirt_daemon_missing: prints what is missing (empty when nothing is).
libvirt_daemon_missing() {
    local need
    for need in libvirtd virsh qemu-system-x86_64 setpriv; do
        if ! command -v "$need" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$need" ]; then
            echo "$need"
            return
        fi
    done
    [ "$(id -u)" -eq 0 ] || { echo "root (to run the daemon as nobody)"; return; }
    id nobody >/dev/null 2>&1 || echo "a user nobody"
}

# libvirt_daemon_up FOLDER: starts the daemon; sets libvirt_uri, libvirt_daemon_pid.
libvirt_daemon_up() {
    libvirt_work=$1
    chmod 755 "$libvirt_work"
    mkdir -p "$libvirt_work/home" "$libvirt_work/run"
    chown nobody:"$(id -gn nobody)" "$libvirt_work/home" "$libvirt_work/run"
    chmod 700 "$libvirt_work/run"
    libvirt_pidfile="$libvirt_work/run/libvirtd.pid"
    libvirt_uri="qemu+unix:///session?socket=$libvirt_work/run/libvirt/libvirt-sock"
    libvirt_daemon_pid=""
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$libvirt_work/home" XDG_RUNTIME_DIR="$libvirt_work/run" \
        libvirtd --pid-file="$libvirt_pidfile" >"$libvirt_work/libvirtd.log" 2>&1 &
    for _ in $(seq 100); do
        [ -S "$libvirt_work/run/libvirt/libvirt-sock" ] && virsh -c "$libvirt_uri" version >/dev/null 2>&1 && break
        sleep 0.1
    done
    virsh -c "$libvirt_uri" version >/dev/null || {
        cat "$libvirt_work/libvirtd.log"
        echo "the daemon did not come up"
        return 1
    }
    libvirt_daemon_pid=$(cat "$libvirt_pidfile")
}

# libvirt_daemon_down [DOMAIN...]: destroys the domains (QEMU runs on its own once started)
# and ends the daemon by its pid.
# shellcheck disable=SC2120 # the domains are optional
libvirt_daemon_down() {
    # The pid file names the daemon running now (libvirt_daemon_restart, run by a child
    # process, starts another one).
    if [ -n "${libvirt_pidfile:-}" ] && [ -s "$libvirt_pidfile" ]; then
        libvirt_daemon_pid=$(cat "$libvirt_pidfile")
    fi
    [ -n "${libvirt_daemon_pid:-}" ] || return 0
    local domain
    for domain in "$@"; do
        virsh -c "$libvirt_uri" destroy "$domain" >/dev/null 2>&1 || true
    done
    kill "$libvirt_daemon_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$libvirt_daemon_pid" 2>/dev/null || break; sleep 0.1; done
    libvirt_daemon_pid=""
}

# libvirt_define_diskless NAME: defines the disk-less domain under NAME.
libvirt_define_diskless() {
    cat >"$libvirt_work/$1.xml" <<XML
<domain type='qemu'>
  <name>$1</name>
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
    chmod 644 "$libvirt_work/$1.xml"
    virsh -c "$libvirt_uri" define "$libvirt_work/$1.xml" >/dev/null
}

# libvirt_daemon_restart FOLDER: ends the daemon of FOLDER and starts it again, on the same
# socket (a daemon restart, as a package upgrade makes one); its domains stay defined.
libvirt_daemon_restart() {
    libvirt_work=$1
    libvirt_pidfile="$libvirt_work/run/libvirtd.pid"
    libvirt_uri="qemu+unix:///session?socket=$libvirt_work/run/libvirt/libvirt-sock"
    libvirt_daemon_down # no domain: they stay as they are (shut off)
    rm -f "$libvirt_pidfile"
    libvirt_daemon_up "$libvirt_work"
}
