#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it from this build directory, it
# unpacks into a throw-away root, the program there answers --version, and the desktop
# entry and AppStream metadata inside it pass their validators (desktop-file-utils,
# appstream). The manual page reads without warnings where man-db is there. Where libvirt
# support is built, the package carries the libvirt module where the unpacked program
# finds it: that program, with the libvirt choice and libvirt's test driver, loads it.
#
# Environment: VIREO_BUILD_DIR, VIREO_LIBVIRT_MODULE (ctest sets them; the second only
# where libvirt support is built).
set -euo pipefail
: "${VIREO_BUILD_DIR:?}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(VireoToolbar VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

work=$(mktemp -d)
program=""
cleanup() {
    if [[ -n $program ]]; then
        kill -KILL "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
if [[ $(uname -s) != Linux ]]; then
    echo "skipped: the Debian package is made on Linux"
    exit 0
fi
for tool in cpack dpkg dpkg-deb desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/lib/deps.sh lists the packages)"
done

# A sanitizer build: the system libraries keep memory at exit.
export ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0

if ! cpack --config "$VIREO_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack could not build the package"
fi
shopt -s nullglob
debs=("$work"/out/vireo-toolbar_"$version"_*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one vireo-toolbar_${version}_*.deb, got: $(ls "$work/out")"
deb=${debs[0]}

[[ $(dpkg-deb -f "$deb" Package) == vireo-toolbar ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6network6 libqcoro6core0; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/vireo-toolbar \
    usr/share/applications/vireo-toolbar.desktop \
    usr/share/icons/hicolor/scalable/apps/vireo-toolbar.svg \
    usr/share/icons/hicolor/256x256/apps/vireo-toolbar.png \
    usr/share/metainfo/dev.vireo.VireoToolbar.metainfo.xml \
    usr/share/man/man1/vireo-toolbar.1; do
    [[ -f $root/$file ]] || fail "the package lacks /$file"
done

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/vireo-toolbar" --version) ||
    fail "the packaged program's --version exited $?"
[[ $out == "VireoToolbar $version" ]] || fail "the packaged program printed '$out'"

# The libvirt module: in a private folder of the package, its libraries all found, and
# loaded by the packaged program when libvirt is chosen.
if [[ -n ${VIREO_LIBVIRT_MODULE:-} ]]; then
    module_file=$(basename "$VIREO_LIBVIRT_MODULE")
    modules=()
    while IFS= read -r found; do modules+=("$found"); done < <(cd "$root" && find . -name "$module_file" | sed 's|^\./||')
    [[ ${#modules[@]} -eq 1 ]] || fail "expected one $module_file in the package, got: ${modules[*]-none}"
    [[ ${modules[0]} =~ ^usr/lib(/[^/]+)?/vireo-toolbar/$module_file$ ]] ||
        fail "the module is at /${modules[0]}, not in a private folder under /usr/lib"
    module=$root/${modules[0]}
    unresolved=$(ldd "$module" | grep "not found" || true)
    [[ -z $unresolved ]] || fail "the packaged module's libraries are not all found: $unresolved"
    grep -q "libvirt0" <<<"$depends" || fail "Depends lacks libvirt0 (the module's library): $depends"

    user=$work/user
    mkdir -p "$user"/{home,config/VireoToolbar,data,cache,state,runtime}
    chmod 700 "$user/runtime"
    printf '[General]\nhypervisorBackend=@ByteArray(libvirt)\nlibvirtURI=@ByteArray(test:///default)\n' \
        >"$user/config/VireoToolbar/VireoToolbar.conf"
    : >"$work/program.log"
    env QT_QPA_PLATFORM=offscreen HOME="$user/home" XDG_CONFIG_HOME="$user/config" XDG_DATA_HOME="$user/data" \
        XDG_CACHE_HOME="$user/cache" XDG_STATE_HOME="$user/state" XDG_RUNTIME_DIR="$user/runtime" \
        "$root/usr/bin/vireo-toolbar" --verbose >"$work/program.log" 2>&1 &
    program=$!
    for _ in $(seq 300); do
        grep -q '"list of domains" done' "$work/program.log" && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    grep -qF "vireo.libvirt: module \"$module\" loaded" "$work/program.log" &&
        grep -qF 'vireo.libvirt: opened "test:///default"' "$work/program.log" &&
        grep -qF '"list of domains" done' "$work/program.log" ||
        fail "the packaged program did not use the packaged module: $(cat "$work/program.log")"
    kill -TERM "$program"
    for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$program" 2>/dev/null && fail "the packaged program did not quit on SIGTERM"
    rc=0
    wait "$program" || rc=$?
    program=""
    [[ $rc -eq 0 ]] || fail "the packaged program exited $rc on SIGTERM: $(cat "$work/program.log")"
    echo "libvirt module: /${modules[0]}, loaded by the packaged program"
fi

# desktop-file-validate prints hints and warnings with exit status 0: any output fails.
report=$(desktop-file-validate "$root/usr/share/applications/vireo-toolbar.desktop" 2>&1) ||
    fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate: $report"
grep -qx "Exec=vireo-toolbar" "$root/usr/share/applications/vireo-toolbar.desktop" ||
    fail "the desktop entry does not start vireo-toolbar by name (needed in ~/.config/autostart)"

report=$(appstreamcli validate --no-net "$root/usr/share/metainfo/dev.vireo.VireoToolbar.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $report"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/dev.vireo.VireoToolbar.metainfo.xml" ||
    fail "the AppStream metadata names another release than $version"

if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/vireo-toolbar.1" 2>&1 >/dev/null) || true
    [[ -z $warnings ]] || fail "the manual page: $warnings"
fi

echo "package: $(basename "$deb") passed"
