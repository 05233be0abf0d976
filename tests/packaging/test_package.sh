#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package as a user gets it: the package build (scripts/package's: Release, the
# distribution's hardening flags) is brought up to date, CPack packs it, lintian finds
# nothing to say about it, it unpacks into a throw-away root, the program there answers
# --version, and the desktop entry and AppStream metadata inside it pass their validators
# (desktop-file-utils, appstream). The manual page reads without warnings where man-db is
# there. Where libvirt support is built, the package carries the libvirt module where the
# unpacked program finds it: that program, with the libvirt choice and libvirt's test
# driver, loads it.
#
# Environment: VIREO_PACKAGE_BUILD_DIR (the package build, by default build/package of the
# source tree), VIREO_LIBVIRT_MODULE (ctest sets it where libvirt support is built), JOBS.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
package_build=${VIREO_PACKAGE_BUILD_DIR:-$source_dir/build/package}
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
for tool in cpack dpkg dpkg-deb dpkg-buildflags lintian desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/lib/deps.sh lists the packages)"
done

# scripts/test has built it already; by hand this builds it (as scripts/package does).
source "$source_dir/scripts/lib/build.sh"
(cd "$source_dir" && vireo_build_package_tree "$package_build" "$(vireo_jobs)") >"$work/build.log" 2>&1 ||
    fail "the package build failed: $(tail -n 40 "$work/build.log")"
if ! cpack --config "$package_build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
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

# Every error, warning and informational tag fails (the hardening and strip checks are
# informational); pedantic ones are shown.
report=$(lintian --pedantic --display-info --fail-on error,warning,info "$deb" 2>&1) || {
    rc=$?
    fail "lintian (exit status $rc): $report"
}
grep -E '^[EWI]: ' <<<"$report" && fail "lintian: $report"
[[ -n $report ]] && echo "lintian: $report"
# No maintainer scripts at all: the libvirt module is private, so no ldconfig run.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' || true)
[[ -z $scripts ]] || fail "the package has maintainer scripts: $scripts"

root=$work/root
dpkg -x "$deb" "$root"
for file in usr/bin/vireo-toolbar \
    usr/share/applications/vireo-toolbar.desktop \
    usr/share/icons/hicolor/scalable/apps/vireo-toolbar.svg \
    usr/share/icons/hicolor/scalable/apps/vireo-toolbar-symbolic.svg \
    usr/share/icons/hicolor/256x256/apps/vireo-toolbar.png \
    usr/share/metainfo/dev.vireo.VireoToolbar.metainfo.xml \
    usr/share/man/man1/vireo-toolbar.1.gz \
    usr/share/doc/vireo-toolbar/copyright \
    usr/share/doc/vireo-toolbar/changelog.gz; do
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
# Autostart keys belong to the entries in ~/.config/autostart, not to the menu's.
if grep -n '^X-GNOME-Autostart' "$root/usr/share/applications/vireo-toolbar.desktop"; then
    fail "the menu's desktop entry carries an autostart key"
fi

report=$(appstreamcli validate --no-net "$root/usr/share/metainfo/dev.vireo.VireoToolbar.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $report"
metainfo=$root/usr/share/metainfo/dev.vireo.VireoToolbar.metainfo.xml
release_date=$(sed -n 's/^set(VIREO_RELEASE_DATE \([0-9-]*\))/\1/p' "$source_dir/CMakeLists.txt")
grep -q "<release version=\"$version\" date=\"$release_date\"" "$metainfo" ||
    fail "the AppStream metadata names another release than $version of $release_date"
grep -q "<project_license>MIT</project_license>" "$metainfo" || fail "the AppStream metadata names no MIT licence"
grep -q '<url type="homepage">https://' "$metainfo" || fail "the AppStream metadata has no homepage"
# The desktop entry the component launches is the one the package installs.
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -f $root/usr/share/applications/$launchable ]] || fail "the launchable '$launchable' is not in the package"
# Each screenshot is one of the pictures in docs/.
images=$(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' "$metainfo")
[[ -n $images ]] || fail "the AppStream metadata has no screenshots"
for image in $images; do
    [[ $image == https://*/docs/*.png ]] || fail "screenshot $image is not a docs/ picture"
    [[ -f $source_dir/docs/${image##*/docs/} ]] || fail "screenshot $image: no docs/${image##*/docs/} in the repository"
done

if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/vireo-toolbar.1.gz" 2>&1 >/dev/null) || true
    [[ -z $warnings ]] || fail "the manual page: $warnings"
fi

echo "package: $(basename "$deb") passed"
