# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared by scripts/run and scripts/test: the number of build jobs, a quiet configure and
# build, and the check for a graphical session.

# JOBS limits the parallel jobs of the build and of ctest; every core by default.
vireo_jobs() {
  local jobs=${JOBS:-}
  if [ -z "$jobs" ]; then
    jobs=$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
  fi
  case $jobs in
    '' | *[!0-9]* | 0)
      echo "JOBS must be a positive number, not '$jobs'." >&2
      exit 1
      ;;
  esac
  echo "$jobs"
}

# vireo_build BUILD_DIR LABEL JOBS PRESET [cmake --build arguments…]
# Configures with the configure preset PRESET of CMakePresets.json (its options; the folder
# is BUILD_DIR) and builds with one line of progress; cmake's and ninja's output go to
# BUILD_DIR/build.log and are shown only when something fails. Run from the source folder.
vireo_build() {
  local build=$1 label=$2 jobs=$3 preset=$4
  shift 4
  mkdir -p "$build"
  local log=$build/build.log
  echo "Building $label in $build with $jobs jobs (output in $log)…"
  if ! { cmake --preset "$preset" -B "$build" && cmake --build "$build" --parallel "$jobs" "$@"; } >"$log" 2>&1; then
    echo "The build failed; the end of $log:" >&2
    tail -n 60 "$log" >&2
    exit 1
  fi
}

# The program's own check, made before building: Qt's xcb and wayland platforms need a
# display to connect to. Prints the reason and fails when there is none.
vireo_check_display() {
  [ "$(uname -s)" = Linux ] || return 0
  [ -n "${DISPLAY:-}" ] && return 0
  [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
  case ${QT_QPA_PLATFORM:-} in
    '' | xcb* | wayland*) ;;
    *) return 0 ;; # offscreen, minimal, vnc, …: no display needed
  esac
  echo "VireoToolbar needs a graphical desktop session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2
  echo "Run scripts/run from a terminal inside your desktop session (or over ssh -X)." >&2
  return 1
}

# vireo_build_package_tree BUILD_DIR JOBS
# The build the Debian package is made from (scripts/package, and the package test that
# scripts/test runs): Release, the distribution's hardening flags (dpkg-buildflags),
# installed under /usr, without tests and benchmarks.
vireo_build_package_tree() {
  vireo_build "$1" "the package build (Release, dpkg-buildflags)" "$2" package
}
