#!/usr/bin/env bash
# The Debian package as a user gets it: CPack builds it from this build directory, it
# unpacks into a throw-away root, the program there answers --version, and the desktop
# entry and AppStream metadata inside it pass their validators (desktop-file-utils,
# appstream). The manual page reads without warnings where man-db is there.
#
# Environment: VIREO_BUILD_DIR (ctest sets it).
set -euo pipefail
: "${VIREO_BUILD_DIR:?}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
version=$(sed -n 's/^project(VireoToolbar VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
