#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The libvirt backend as a module of its own, loaded by the real program only when libvirt
# is used:
#  - vireo-toolbar does not link libvirt; the module does, and exports nothing of ours but
#    its entry point (the rest of our code it takes from the executable);
#  - with the libvirt choice and libvirt's test driver, the program loads the module from
#    next to itself, opens the connection and gets answers;
#  - a copy of the program without the module (and one with a broken module, and one cut
#    short) says why libvirt cannot work, keeps running and quits normally;
#  - with the Parallels choice, the running program has neither the module nor libvirt
#    mapped, although the module is right next to it.
#
# Environment: VIREO_TOOLBAR_BIN, VIREO_LIBVIRT_MODULE (ctest sets them; the second only
# where libvirt support is built, skipped otherwise).
set -euo pipefail
: "${VIREO_TOOLBAR_BIN:?}"
if [[ -z ${VIREO_LIBVIRT_MODULE:-} ]]; then
    echo "skipped: this build has no libvirt support"
    exit 0
fi
if [[ $(uname -s) != Linux ]]; then
    echo "skipped: reads ELF dynamic sections and /proc"
    exit 0
fi
bin=$VIREO_TOOLBAR_BIN
module=$VIREO_LIBVIRT_MODULE
module_file=$(basename "$module")

source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"
for tool in readelf nm c++filt; do
    command -v "$tool" >/dev/null || fail "$tool is missing (binutils)"
done

# A sanitizer build: the system libraries keep memory at exit.
export ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0

# --- what links what ----------------------------------------------------------------------
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
if needed "$bin" | grep -q '^libvirt'; then
    fail "vireo-toolbar links libvirt: $(needed "$bin" | tr '\n' ' ')"
fi
needed "$module" | grep -q '^libvirt\.so' || fail "the module does not link libvirt: $(needed "$module" | tr '\n' ' ')"
# The module's exported definitions, less the C++ runtime's and Qt's template code and the
# linker's own markers: the entry point alone. A copy of our base class, workers or logging
# categories would show here (and would be a second one in the process).
ours=$(nm -D --defined-only "$module" | awk '{print $3}' | c++filt |
    sed -E 's/^(typeinfo name for|typeinfo for|vtable for|guard variable for|VTT for) //' |
    grep -vE '^(std::|__gnu_cxx::|__cxxabiv1::|Q|q|_edata$|_end$|__bss_start$|_init$|_fini$)' || true)
[[ $ours == vireo_libvirt_module ]] || fail "the module exports more than its entry point: $ours"
# And it does use ours, from the executable (which exports it). (Whole lists first: a
# `grep -q` on the pipe could end it early, which pipefail counts as a failure.)
taken=$(nm -D --undefined-only "$module" | awk '{print $2}' | c++filt)
exported=$(nm -D --defined-only "$bin" | awk '{print $3}' | c++filt)
for symbol in 'lcLibvirt()' 'runDetached(' 'HypervisorBackend::staticMetaObject'; do
    grep -qF "$symbol" <<<"$taken" || fail "the module does not take $symbol from the program"
    grep -qF "$symbol" <<<"$exported" || fail "the program does not export $symbol"
done

# --- the real program ---------------------------------------------------------------------
# Private folders for one run, the choice stored as the settings window stores it.
user_env() { # user_env NAME KIND [URI]
    local root=$work/$1
    mkdir -p "$root"/{home,config/VireoToolbar,data,cache,state,runtime}
    chmod 700 "$root/runtime"
    if [[ $2 == libvirt ]]; then
        # With one server whose domain the test driver does not have: libvirt starts
        # with no server of its own.
        printf '[General]\nhypervisorBackend=@ByteArray(libvirt)\nlibvirtURI=@ByteArray(%s)\n' "$3"
        printf '%s\n' 'serverDefinitions.v2="@ByteArray([{\"id\":\"7E57FA17-0000-4000-8000-0000000000B1\",\"name\":\"Vireo\",\"vmName\":\"Ubuntu Linux Server\",\"host\":\"10.211.55.3\",\"sshUser\":\"sysadmin\",\"sshPort\":22,\"sshIdentityFile\":\"\"}])"'
    elif [[ $2 == parallels ]]; then
        printf '[General]\nhypervisorBackend=@ByteArray(parallels)\n'
    fi >"$root/config/VireoToolbar/VireoToolbar.conf" # "none": nothing chosen yet
    echo "HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime"
}
# start NAME PROGRAM KIND [URI]: the program, offscreen and verbose, its log in NAME.log.
start() {
    local name=$1 program=$2
    shift 2
    : >"$work/$name.log"
    # shellcheck disable=SC2046
    env QT_QPA_PLATFORM=offscreen $(user_env "$name" "$@") "$program" --verbose >"$work/$name.log" 2>&1 &
    pids+=("$!")
    pid=$!
}
wait_log() { # wait_log NAME TEXT [COUNT]: until the log has COUNT lines with TEXT (fixed string), at most 30 s
    local i
    for ((i = 0; i < 300; i++)); do
        (($(grep -cF -- "$2" "$work/$1.log") >= ${3:-1})) && return 0
        kill -0 "$pid" 2>/dev/null || fail "$1: the program ended early"
        sleep 0.1
    done
    fail "$1: no '$2' in its log"
}
mapped() { grep -E "$1" "/proc/$pid/maps" | awk '{print $6}' | sort -u; }
# A mapped file whose own name (not its folder's: a checkout may be called anything) says libvirt.
libvirt_file='/[^/]*libvirt[^/]*$'
# quit NAME: SIGTERM ends it normally (exit status 0), within 10 s.
quit() {
    kill -TERM "$pid"
    local i rc=0
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "$1: the program did not quit on SIGTERM"
    wait "$pid" || rc=$?
    [[ $rc -eq 0 ]] || fail "$1: the program exited $rc"
    grep -qE "AddressSanitizer|runtime error:" "$work/$1.log" && fail "$1: a sanitizer complained"
    return 0
}

# The libvirt choice against the test driver: the module from next to the program.
start loaded "$bin" libvirt test:///default
wait_log loaded "vireo.libvirt: module \"$module\" loaded"
wait_log loaded 'vireo.libvirt: opened "test:///default"'
wait_log loaded 'vireo.libvirt: "list of domains" done'
# The stored server has no domain there: libvirt's own answer.
wait_log loaded "failed in"
grep -qF 'Domain not found' "$work/loaded.log" || fail "loaded: the status did not come from libvirt"
[[ -n $(mapped "/$module_file\$") ]] || fail "loaded: the module is not mapped"
[[ -n $(mapped '/libvirt\.so') ]] || fail "loaded: libvirt is not mapped"
quit loaded

# A copy of the program with no module anywhere it looks, then with a file that is no
# library: the choice fails with the reason, the program goes on.
mkdir -p "$work/alone/bin"
cp "$bin" "$work/alone/bin/vireo-toolbar"
start missing "$work/alone/bin/vireo-toolbar" libvirt test:///default
wait_log missing "vireo.libvirt: module \"$module_file\" not found in"
wait_log missing "unavailable: \"libvirt support is not installed ($module_file was not found).\""
wait_log missing "list of VMs failed: \"libvirt support is not installed ($module_file was not found).\""
[[ -z $(mapped "$libvirt_file") ]] || fail "missing: libvirt is mapped: $(mapped "$libvirt_file")"
quit missing

# A first start (nothing chosen) without prlctl and without the module: on Linux, where
# Parallels cannot be installed later, no hypervisor at all, said once; prlctl is not run.
if [[ ! -e /usr/local/bin/prlctl ]]; then
    start first "$work/alone/bin/vireo-toolbar" none
    wait_log first "no libvirt backend to look with: \"libvirt support is not installed ($module_file was not found).\""
    wait_log first 'first start: No hypervisor found.'
    grep -qF 'vireo.prlctl: ' "$work/first.log" && fail "first: Parallels was taken where it cannot exist"
    quit first
    (($(grep -cF 'No hypervisor found.' "$work/first.log") == 1)) || fail "first: the missing hypervisor was said more than once"
fi

echo "not a library" >"$work/alone/bin/$module_file"
start broken "$work/alone/bin/vireo-toolbar" libvirt test:///default
wait_log broken "vireo.libvirt: module \"$work/alone/bin/$module_file\" did not load:"
wait_log broken 'unavailable: "libvirt support could not be loaded ('
quit broken

# The module cut short half way (an upgrade interrupted, a full disk): refused with the
# reason before it is mapped, where mapping it would end the program with SIGBUS.
head -c "$(($(stat -c %s "$module") / 2))" "$module" >"$work/alone/bin/$module_file"
start cut "$work/alone/bin/vireo-toolbar" libvirt test:///default
wait_log cut "vireo.libvirt: module \"$work/alone/bin/$module_file\" refused:"
wait_log cut "unavailable: \"libvirt support could not be loaded ($work/alone/bin/$module_file is damaged: "
quit cut

# The Parallels choice, module at hand: once the first discovery and status pass have
# been to prlctl (or found it missing), nothing of libvirt is mapped.
start parallels "$bin" parallels
wait_log parallels 'vireo.app: hypervisor backend "parallels"'
wait_log parallels 'vireo.prlctl: ' 2
grep -qF "vireo.libvirt:" "$work/parallels.log" && fail "parallels: the libvirt backend was touched"
[[ -z $(mapped "$libvirt_file") ]] || fail "parallels: libvirt is mapped: $(mapped "$libvirt_file")"
quit parallels

echo "ok"
