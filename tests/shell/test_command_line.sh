#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program's command line: --help, -h and --version answer without any display,
# --help-all is not offered, an unknown option or an argument is an error (also while a
# copy runs, which then hears nothing), a start without a display says what is missing,
# and a second copy hands over to the first one (which logs the request under --verbose,
# one line per event with its time) and exits 0.
#
# Environment: VIREO_TOOLBAR_BIN (ctest sets it).
set -euo pipefail
: "${VIREO_TOOLBAR_BIN:?}"
bin=$VIREO_TOOLBAR_BIN
version=$(sed -n 's/^project(VireoToolbar VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")

source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"

# A sanitizer build: the system libraries keep memory at exit.
export ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0

# Private folders for one "user": the lock and the socket go to its runtime folder.
fresh_user() {
    local root=$work/$1
    mkdir -p "$root"/{home,config,data,cache,state,runtime}
    chmod 700 "$root/runtime"
    echo "HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_DATA_HOME=$root/data XDG_CACHE_HOME=$root/cache XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/runtime"
}
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

# --- options that answer without a display --------------------------------------------
# shellcheck disable=SC2046
for option in --help -h; do
    out=$("${no_display[@]}" $(fresh_user help) "$bin" "$option" 2>"$work/help.log") || fail "$option exited $?"
    grep -q "^Usage: .*vireo-toolbar \[options\]" <<<"$out" || fail "$option printed no usage: $out"
    for listed in --verbose --version --help; do
        grep -q -- "$listed" <<<"$out" || fail "$option does not list $listed"
    done
    # Said before any hypervisor is chosen: both are named, neither alone.
    grep -qxF "Tray utility that starts, stops and reaches development servers in Parallels Desktop or libvirt virtual machines." <<<"$out" \
        || fail "$option does not describe the program for both hypervisors: $out"
done
grep -q -- "--help-all" <<<"$out" && fail "--help offers --help-all: $out"
out=$("${no_display[@]}" "$bin" --version 2>"$work/version.log") || fail "--version exited $?"
[[ $out == "VireoToolbar $version" ]] || fail "--version printed '$out', wanted 'VireoToolbar $version'"

# An option nobody knows ends the program (once Qt has taken its own, such as -platform).
rc=0
# shellcheck disable=SC2046
env QT_QPA_PLATFORM=offscreen $(fresh_user unknown) "$bin" -platform offscreen --bogus >"$work/unknown.log" 2>&1 || rc=$?
[[ $rc -eq 1 ]] || fail "an unknown option exited $rc"
grep -qF "Unknown option 'bogus'." "$work/unknown.log" || fail "unknown option: $(cat "$work/unknown.log")"

# A wrong command line: status 1 and the reason, before anything else happens.
# usage_error EXPECTED_TEXT ARGUMENTS…
usage_error() {
    local expected=$1
    shift
    local rc=0 bound=()
    command -v timeout >/dev/null && bound=(timeout 20)
    # shellcheck disable=SC2046
    ${bound[@]+"${bound[@]}"} env QT_QPA_PLATFORM=offscreen $(fresh_user user) "$bin" "$@" >"$work/usage.log" 2>&1 || rc=$?
    [[ $rc -eq 1 ]] || fail "'$*' exited $rc (124: it did not end): $(cat "$work/usage.log")"
    grep -qF "$expected" "$work/usage.log" || fail "'$*' printed: $(cat "$work/usage.log")"
    grep -q "already running" "$work/usage.log" && fail "'$*' handed over to a running copy"
    return 0
}
usage_error "Unknown option 'help-all'." --help-all
usage_error "unexpected argument 'servers.json'" servers.json
usage_error "unexpected argument 'extra'" --verbose -platform offscreen extra

# --- no display at all (Linux: macOS always has its window server) ------------------------
if [[ $(uname -s) == Linux ]]; then
    # shellcheck disable=SC2046
    check_no_display() {
        local expected=$1
        shift
        local rc=0
        "$@" "$bin" >"$work/nodisplay.log" 2>&1 || rc=$?
        [[ $rc -ne 0 ]] || fail "started without a display ($*) and exited 0"
        grep -qxF "$expected" "$work/nodisplay.log" || fail "without a display ($*): $(cat "$work/nodisplay.log")"
        if grep -q "Reinstalling" "$work/nodisplay.log"; then
            fail "Qt's platform plugin got there first"
        fi
    }
    # shellcheck disable=SC2046
    check_no_display "VireoToolbar needs a graphical desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set." \
        "${no_display[@]}" $(fresh_user nodisplay)
    # shellcheck disable=SC2046
    check_no_display "VireoToolbar needs a graphical desktop session: DISPLAY is not set (QT_QPA_PLATFORM is xcb)." \
        "${no_display[@]}" QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-0 $(fresh_user nodisplay)
    # Qt's own -platform option counts as much as QT_QPA_PLATFORM.
    rc=0
    # shellcheck disable=SC2046
    "${no_display[@]}" DISPLAY=:0 $(fresh_user nodisplay) "$bin" -platform wayland >"$work/platform.log" 2>&1 || rc=$?
    [[ $rc -ne 0 ]] || fail "-platform wayland without WAYLAND_DISPLAY exited 0"
    grep -qxF "VireoToolbar needs a graphical desktop session: WAYLAND_DISPLAY is not set (QT_QPA_PLATFORM is wayland)." \
        "$work/platform.log" || fail "-platform wayland: $(cat "$work/platform.log")"
fi

# --- a second copy ------------------------------------------------------------------------
# shellcheck disable=SC2046
start_first() {
    rm -f "$work/first.log"
    : >"$work/first.log"
    env QT_QPA_PLATFORM=offscreen $(fresh_user user) "$bin" "$@" >"$work/first.log" 2>&1 &
    pids+=("$!")
    local i
    for ((i = 0; i < 300; i++)); do
        grep -q "vireo.tray: listening for other copies at" "$work/first.log" && return 0
        kill -0 "${pids[-1]}" 2>/dev/null || fail "the first copy ended early"
        sleep 0.1
    done
    fail "the first copy never listened for other copies"
}
second_copy() {
    local rc=0
    local bound=()
    command -v timeout >/dev/null && bound=(timeout 60)
    # shellcheck disable=SC2046
    ${bound[@]+"${bound[@]}"} env QT_QPA_PLATFORM=offscreen $(fresh_user user) "$bin" >"$work/second.log" 2>&1 || rc=$?
    [[ $rc -eq 0 ]] || fail "the second copy exited $rc (124: it did not end)"
    grep -qxF "VireoToolbar is already running." "$work/second.log" || fail "second copy: $(cat "$work/second.log")"
}
wait_for_requests() {
    local want=$1 i
    for ((i = 0; i < 100; i++)); do
        [[ $(grep -c "vireo.tray: another copy asked for the panel" "$work/first.log") -ge $want ]] && return 0
        sleep 0.1
    done
    fail "the first copy got $(grep -c "another copy asked" "$work/first.log") requests, wanted $want"
}

start_first --verbose
second_copy
wait_for_requests 1
second_copy
wait_for_requests 2
kill -0 "${pids[-1]}" || fail "the first copy ended after being asked for its panel"
# With a copy running, a wrong command line is still an error, and the running copy is
# not asked for its panel.
usage_error "Unknown option 'bogus'." --bogus
usage_error "unexpected argument 'now'" now
sleep 0.5
[[ $(grep -c "vireo.tray: another copy asked for the panel" "$work/first.log") -eq 2 ]] ||
    fail "a wrong command line asked the running copy for its panel"
# --verbose: every line is one event, with its time and category.
stamped='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} '
unstamped=$(grep -vE "$stamped" "$work/first.log" || true)
[[ -z $unstamped ]] || fail "log lines without a time stamp: $unstamped"
grep -qE "${stamped}vireo\.tray: listening for other copies at" "$work/first.log" ||
    fail "no stamped vireo.tray line"

# A first copy that died leaves its lock and socket file behind; the next one takes both
# over and answers later copies again.
kill -KILL "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true
[[ -S $work/user/runtime/VireoToolbar.socket ]] || fail "no socket file left by the killed copy"
# QT_LOGGING_RULES alone turns the categories on, as --verbose does.
QT_LOGGING_RULES="vireo.tray.debug=true"
export QT_LOGGING_RULES
start_first
second_copy
wait_for_requests 1

echo "command line: all passed"
