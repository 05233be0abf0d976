#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program takes its language from the locale it starts in: German under a German
# LANG, LC_ALL, LC_MESSAGES or LANGUAGE, its own English otherwise (an English entry ahead
# of German in LANGUAGE included). Run offscreen with --verbose, which logs the translation
# it loaded, with a private home, settings (Parallels chosen, so nothing is probed) and
# runtime folder, and no session bus; each copy is ended by its pid.
# Environment: VIREO_TOOLBAR_BIN (ctest sets it).
set -euo pipefail
: "${VIREO_TOOLBAR_BIN:?}"
source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"
export ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0

# run NAME EXPECTED VAR=VALUE…: starts the program with exactly these locale variables and
# checks the translation it reports.
run() {
    local name=$1 expected=$2
    shift 2
    local root=$work/$name
    mkdir -p "$root"/{home,config/VireoToolbar,data,cache,state,runtime}
    chmod 700 "$root/runtime"
    printf '[General]\nhypervisorBackend=@ByteArray(parallels)\n' >"$root/config/VireoToolbar/VireoToolbar.conf"
    env -u LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES "$@" QT_QPA_PLATFORM=offscreen \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent HOME="$root/home" XDG_CONFIG_HOME="$root/config" \
        XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" \
        XDG_RUNTIME_DIR="$root/runtime" "$VIREO_TOOLBAR_BIN" --verbose >"$work/$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    local i
    # The translation is logged before the quit signals are taken; the single-instance
    # channel, after them: a SIGTERM before that would end the program the default way.
    for ((i = 0; i < 300; i++)); do
        grep -q 'vireo.app: translation for' "$work/$name.log" &&
            grep -q 'vireo.tray: listening for other copies' "$work/$name.log" && break
        kill -0 "$pid" 2>/dev/null || fail "$name: the program ended early"
        sleep 0.1
    done
    local line
    line=$(grep 'vireo.app: translation for' "$work/$name.log") || fail "$name: no translation line in its log"
    [[ $line == *"$expected"* ]] || fail "$name: expected '$expected' in: $line"
    kill -TERM "$pid"
    wait "$pid" || fail "$name: SIGTERM did not end it with status 0"
    echo "$name: ${line#*translation for }"
}

german=':/i18n/vireo-toolbar_de.qm'
english='none (the program'
run lang-de "$german" LANG=de_DE.UTF-8
run lc-all-de "$german" LANG=C.UTF-8 LC_ALL=de_AT.UTF-8
run lc-messages-de "$german" LANG=C.UTF-8 LC_MESSAGES=de_DE.UTF-8
run language-list "$german" LANG=en_US.UTF-8 LANGUAGE=fr:de
run english-first "$english" LANG=de_DE.UTF-8 LANGUAGE=en:de
run lc-all-c "$english" LANG=de_DE.UTF-8 LC_ALL=C.UTF-8
run lang-c "$english" LANG=C.UTF-8
