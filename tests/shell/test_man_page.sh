#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page against the program: the options --help lists are the ones the manual
# page's SYNOPSIS and OPTIONS name, neither more nor fewer; every environment variable the
# sources read has its entry under ENVIRONMENT; and the page built is dated with the
# release and names the version.
#
# Environment: VIREO_TOOLBAR_BIN (ctest sets it), VIREO_MAN_PAGE (the configured page, where
# the build makes one; otherwise the template in packaging/ is read).
set -euo pipefail
: "${VIREO_TOOLBAR_BIN:?}"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"
export ASAN_OPTIONS=detect_leaks=0 LSAN_OPTIONS=detect_leaks=0

page=${VIREO_MAN_PAGE:-$source_dir/packaging/vireo-toolbar.1.in}
[[ -f $page ]] || fail "no manual page at $page"

# The option words of a text, one per line, sorted: -x and --word.
option_words() { grep -oE -- '(^|[^-A-Za-z0-9])--?[A-Za-z][-A-Za-z]*' | sed -E 's/^[^-]//' | sort -u; }
# The lines of one section (.SH NAME) of the page, with roff's minus signs made plain.
section() { awk -v name="$1" '/^\.SH /{on = ($2 == name)} on && !/^\.SH /' "$page" | sed 's/\\-/-/g'; }

help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$VIREO_TOOLBAR_BIN" --help) || fail "--help exited $?"
# The option column of --help: the lines that start with two spaces and a dash.
help_options=$(grep -E '^  -' <<<"$help" | sed -E 's/^  //; s/  .*//' | option_words)
[[ -n $help_options ]] || fail "no options found in --help: $help"

# OPTIONS: the tag line after each .TP names the option (the text after the list names
# Qt's own, -platform, and is not part of it).
man_options=$(section OPTIONS | awk 'tag {print; tag = 0} /^\.TP/ {tag = 1}' | option_words)
synopsis_options=$(section SYNOPSIS | option_words)

compare() {
    local what=$1 theirs=$2
    local missing extra
    missing=$(comm -23 <(echo "$help_options") <(echo "$theirs") | tr '\n' ' ')
    extra=$(comm -13 <(echo "$help_options") <(echo "$theirs") | tr '\n' ' ')
    [[ -z $missing ]] || fail "--help lists ${missing}but the manual page's $what does not"
    [[ -z $extra ]] || fail "the manual page's $what names ${extra}which --help does not list"
}
compare OPTIONS "$man_options"
compare SYNOPSIS "$synopsis_options"

# Every variable the sources read by name is described.
read_vars=$(grep -rhoE '(qEnvironmentVariable[A-Za-z]*|qgetenv|getenv|isSet)\("[A-Z][A-Z0-9_]*"' "$source_dir/src" |
    sed -E 's/.*"([A-Z0-9_]+)"/\1/' | sort -u)
[[ -n $read_vars ]] || fail "found no environment variable read in src/"
environment=$(section ENVIRONMENT | awk 'tag {print; tag = 0} /^\.TP/ {tag = 1}')
for var in $read_vars; do
    grep -qwF "$var" <<<"$environment" || fail "the sources read $var, the manual page's ENVIRONMENT does not name it"
done

# The built page: dated with the release, the version named, no placeholder left.
if [[ -n ${VIREO_MAN_PAGE:-} ]]; then
    version=$(sed -n 's/^project(VireoToolbar VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
    date=$(sed -n 's/^set(VIREO_RELEASE_DATE \([0-9-]*\))/\1/p' "$source_dir/CMakeLists.txt")
    th=$(grep -m1 '^\.TH ' "$page")
    [[ $th == ".TH VIREO-TOOLBAR 1 \"$date\" \"VireoToolbar $version\" \"User Commands\"" ]] ||
        fail "the page's header is '$th', wanted the date $date and the version $version"
    if grep -n '@[A-Z_]*@' "$page"; then fail "placeholders left in $page"; fi
fi

echo "manual page: $(wc -w <<<"$help_options") options and $(wc -w <<<"$read_vars") environment variables match"
