#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A server whose name is a shell command, opened in a real xterm while the launcher folder
# is mounted noexec (as hardened systems mount runtime folders). xterm cannot execute a
# script there; given the script as its one argument it would hand that to a shell, which
# would run the name. Given the interpreter and the script apart, it runs zsh on the script.
#
# Everything happens in a private mount namespace: a noexec tmpfs as XDG_RUNTIME_DIR and a
# recorder mounted over /usr/bin/ssh, so no connection is ever tried. A control run first
# shows that the one-argument form does run the name here, so the check below means
# something.
set -euo pipefail

# shellcheck source=../e2e/x11_session.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../e2e/x11_session.sh"

skip() { echo "SKIP: $*"; exit 0; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || skip "mounting a noexec folder needs root"
for tool in xterm Xvfb unshare mount zsh; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
[[ -f /usr/bin/ssh ]] || skip "/usr/bin/ssh is not there to stand in for"
driver=${VIREO_BUILD_DIR:?}/tests/tst_xtermnoexec
[[ -x $driver ]] || fail "the driver $driver is not built"

work=$(mktemp -d)
cleanup() {
    [[ -n $x11_xvfb_pid ]] && kill "$x11_xvfb_pid" 2>/dev/null && wait "$x11_xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/control-home" "$work/runtime" "$work/bin" "$work/cache"
chmod 700 "$work/runtime"
ln -s "$(command -v xterm)" "$work/bin/xterm"
ln -s "$(command -v clear)" "$work/bin/clear"
cat >"$work/ssh-recorder" <<'SH'
#!/bin/sh
for a in "$@"; do printf '%s\0' "$a"; done >"$VIREO_XTERM_NOEXEC_RECORD"
SH
chmod 755 "$work/ssh-recorder"

x11_start_xvfb "$work/xvfb.log" 800x600x24 || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }

export DISPLAY=:$x11_display HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/cache
export VIREO_XTERM_NOEXEC_RECORD=$work/ssh-arguments SHELL=/bin/sh
unset TERMINAL

unshare -m --propagation private /bin/bash -euo pipefail -c '
    work=$1 driver=$2
    /bin/mount -t tmpfs -o noexec,nosuid,nodev,mode=0700 tmpfs "$work/runtime"
    /bin/mount --bind "$work/ssh-recorder" /usr/bin/ssh

    # Control: the script as the only argument, the way it used to be handed over.
    /bin/mkdir -p "$work/runtime/control"
    control="$work/runtime/control/SSH-x;touch M1;.command"
    /usr/bin/printf "#!/bin/zsh\nexit 0" >"$control"
    /bin/chmod 700 "$control"
    (cd "$work/control-home" && /usr/bin/timeout 30 "$work/bin/xterm" -e "$control") || true
    if [[ ! -e $work/control-home/M1 ]]; then
        echo "FAIL: control: xterm did not run the name through a shell; this test cannot show the fault here" >&2
        exit 1
    fi
    echo "control: the one-argument form ran the name (M1 was made), as expected"

    # The program itself, finding xterm (and nothing else) on its PATH.
    PATH=$work/bin "$driver"
' _ "$work" "$driver"

[[ -f $work/ssh-arguments ]] || fail "the script did not reach ssh"
found=$(find "$work" -name M1 -not -path "$work/control-home/*" -print)
[[ -z $found ]] || fail "the server name ran as a command: $found"
echo "PASS: xterm ran /bin/zsh on the script in a noexec folder; the name was not run"
