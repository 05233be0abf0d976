# SPDX-License-Identifier: MIT
# Common compile settings for every target of ours.
add_library(vireo_options INTERFACE)
target_compile_options(vireo_options INTERFACE -Wall -Wextra -Wpedantic)
if(VIREO_WERROR)
  target_compile_options(vireo_options INTERFACE -Werror)
endif()
# We build against Qt 6.4 (Debian 12). A newer Qt (Homebrew's on macOS) deprecates more
# with each release: it warns only about what 6.4 had already deprecated, and what it
# deprecates is never an error there, so a new Qt release does not break the build.
target_compile_definitions(vireo_options INTERFACE QT_WARN_DEPRECATED_UP_TO=0x060400)
if(Qt6_VERSION VERSION_GREATER_EQUAL 6.5)
  target_compile_options(vireo_options INTERFACE -Wno-error=deprecated-declarations)
endif()
if(VIREO_SANITIZE)
  target_compile_options(vireo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                 -fno-sanitize-recover=undefined)
  target_link_options(vireo_options INTERFACE -fsanitize=address,undefined)
  # Every test executable carries the debug information of the layers it links: kept
  # whole (sanitizer reports and gdb read compressed sections) but zlib-compressed, in the
  # objects and in what is linked from them.
  # The sanitizers' data for every check site holds pointers, each one a relocation of
  # its own in a position-independent executable: packed (DT_RELR), they take a few
  # bytes per page instead of 24 per pointer. And of the objects each test links from
  # the layers' libraries only what it reaches is kept (a section per function and per
  # datum, collected at link time).
  if(NOT APPLE)
    target_compile_options(vireo_options INTERFACE -gz -ffunction-sections -fdata-sections)
    target_link_options(vireo_options INTERFACE -gz -Wl,--gc-sections -Wl,-z,pack-relative-relocs)
  endif()
endif()
