# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# An sshd of the test's own on 127.0.0.1 (and nowhere else), and an ssh client set up to
# reach it and nothing else: a throw-away host key and user key, an authorized_keys file
# and a known_hosts file of their own, all inside a folder of the caller's. The daemon
# runs as root in a private mount namespace whose /run is a fresh tmpfs (sshd needs its
# privilege separation folder /run/sshd, which the machine's /run does not get), started
# and ended by its pid. The client is a wrapper named `ssh` in ssh_loopback_bin that runs
# /usr/bin/ssh with the fixture's config, so libvirt's ssh transport (which runs `ssh`
# from PATH) uses it when that folder comes first on PATH. Nothing under /etc, ~/.ssh or
# the machine's /run is written. Sourced by the tests that reach libvirt over qemu+ssh.

# ssh_loopback_missing: prints what is missing (empty when nothing is).
ssh_loopback_missing() {
    local need
    for need in /usr/sbin/sshd /usr/bin/ssh /usr/bin/ssh-keygen unshare nc; do
        if [[ $need == /* ]]; then
            [ -x "$need" ] || { echo "$need"; return; }
        else
            command -v "$need" >/dev/null 2>&1 || { echo "$need"; return; }
        fi
    done
    [ "$(id -u)" -eq 0 ] || echo "root (for sshd's privilege separation)"
}

# ssh_loopback_up FOLDER: starts the daemon; sets ssh_loopback_port, ssh_loopback_pid,
# ssh_loopback_bin (the wrapper's folder) and ssh_loopback_config.
ssh_loopback_up() {
    local dir=$1/ssh port attempt
    mkdir -p "$dir/bin"
    chmod 700 "$dir"
    ssh-keygen -q -t ed25519 -N '' -C vireo-e2e-host -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -C vireo-e2e-user -f "$dir/id"
    cp "$dir/id.pub" "$dir/authorized_keys"
    ssh_loopback_bin=$dir/bin
    ssh_loopback_config=$dir/config
    ssh_loopback_pid=""
    for attempt in $(seq 20); do
        port=$((20000 + (RANDOM % 30000)))
        cat >"$dir/sshd_config" <<CFG
ListenAddress 127.0.0.1:$port
HostKey $dir/host_key
AuthorizedKeysFile $dir/authorized_keys
PidFile $dir/sshd.pid
StrictModes no
PermitRootLogin prohibit-password
AllowUsers root
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PrintMotd no
AcceptEnv none
Subsystem sftp internal-sftp
CFG
        # The pid of unshare is the pid of sh and then of sshd: each one execs the next.
        unshare --mount --propagation private sh -c \
            'mount -t tmpfs -o mode=755 vireo-e2e-run /run && mkdir -m 755 /run/sshd && exec /usr/sbin/sshd -D -e -f "$1"' \
            sh "$dir/sshd_config" >"$dir/sshd-$attempt.log" 2>&1 &
        ssh_loopback_pid=$!
        local ready=""
        for _ in $(seq 50); do
            kill -0 "$ssh_loopback_pid" 2>/dev/null || break
            if grep -q "Server listening on 127.0.0.1 port $port" "$dir/sshd-$attempt.log"; then
                ready=yes
                break
            fi
            sleep 0.1
        done
        [ -n "$ready" ] && break
        kill "$ssh_loopback_pid" 2>/dev/null || true
        wait "$ssh_loopback_pid" 2>/dev/null || true
        ssh_loopback_pid=""
    done
    [ -n "$ssh_loopback_pid" ] || {
        cat "$dir"/sshd-*.log
        echo "sshd did not come up"
        return 1
    }
    ssh_loopback_port=$port
    printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/known_hosts"
    cat >"$ssh_loopback_config" <<CFG
Host 127.0.0.1
  Port $port
  User root
  IdentityFile $dir/id
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 5
  ProxyCommand none
Host *
  # Anything else is refused: the fixture reaches the loopback daemon alone.
  ProxyCommand false
CFG
    cat >"$ssh_loopback_bin/ssh" <<SH
#!/bin/sh
exec /usr/bin/ssh -F '$ssh_loopback_config' "\$@"
SH
    chmod 755 "$ssh_loopback_bin/ssh"
    "$ssh_loopback_bin/ssh" 127.0.0.1 true || {
        cat "$dir"/sshd-*.log
        echo "the loopback sshd does not let us in"
        return 1
    }
}

# ssh_loopback_down: ends the daemon by its pid (its sessions end with it).
ssh_loopback_down() {
    [ -n "${ssh_loopback_pid:-}" ] || return 0
    kill "$ssh_loopback_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$ssh_loopback_pid" 2>/dev/null || break; sleep 0.1; done
    ssh_loopback_pid=""
}
