# SPDX-License-Identifier: MIT
# Shared by scripts/run and scripts/test: make sure the Debian packages we build and
# test with are present. As root they are installed; as anyone else we say what is
# missing and stop.
# libxkbcommon-dev: Qt's Gui package looks for XKB while cmake configures and reports
# "Could NOT find XKB" without it (harmless for us, but it reads like an error).
# libtirpc-dev: the sanitizer build links libtirpc into the program (src/shell/CMakeLists.txt).
# libxcb1-dev: the tray shell follows the X11 tray host through Qt's xcb connection.
# qt6-l10n-tools: lrelease compiles translations/*.ts, lupdate checks them (tests, scripts/update-translations).
VIREO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qcoro-qt6-dev libgl-dev libxkbcommon-dev bubblewrap libvirt-dev
  libtirpc-dev libxcb1-dev qt6-l10n-tools)
# What the program hands off to at run time: xdg-open for "Open Mailpit" and "Open Parallels Desktop".
# qt6-translations-l10n: Qt's own texts (the standard dialog buttons) in the user's language.
VIREO_RUN_PACKAGES=(xdg-utils qt6-translations-l10n)
# gir1.2-atspi-2.0, at-spi2-core, dbus-x11: test_a11y_e2e.sh reads the program through AT-SPI.
# haskell-status-notifier-item-utils (status-notifier-watcher), haskell-gtk-sni-tray-utils
# (gtk-sni-tray-standalone): test_sni_e2e.sh puts the tray item on a real StatusNotifier bar.
# openssh-server, netcat-openbsd: a loopback sshd of the tests' own hands qemu+ssh:// to a test daemon
# (installing it starts no daemon where policy-rc.d forbids it; the tests start their own).
# clang-format, clang-tidy: scripts/test checks the layout (scripts/format) and the changed files (scripts/tidy).
VIREO_TEST_PACKAGES=(clang-format clang-tidy zsh xvfb trayer xdotool imagemagick x11-utils clang libclang-rt-14-dev xauth openssh-client python3
  xterm dbus-daemon dbus-bin procps libvirt-clients libvirt-daemon libvirt-daemon-driver-qemu qemu-system-x86
  dpkg-dev file lintian desktop-file-utils python3-gi appstream man-db weston qt6-wayland
  gir1.2-atspi-2.0 at-spi2-core dbus-x11 dunst libnotify-bin haskell-status-notifier-item-utils
  haskell-gtk-sni-tray-utils openssh-server netcat-openbsd)

vireo_missing_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

vireo_ensure_packages() {
  local missing
  missing=$(vireo_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: $missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
  else
    echo "These Debian packages are missing: $missing" >&2
    echo "Install them with: sudo apt-get install $missing" >&2
    exit 1
  fi
}
