# SPDX-License-Identifier: MIT
# macOS: Homebrew's prefix (`brew --prefix`: /opt/homebrew on Apple silicon, /usr/local on
# Intel), where libvirt's client library comes from (`brew install libvirt`, which is
# optional: without it the program drives Parallels Desktop alone). libvirt's pkg-config
# file is looked for in the formula's own folder there as well, so a pkg-config that is
# not Homebrew's finds it too, and the program looks for the library in this prefix first
# when it starts (hypervisor/LibvirtPlatform_mac.cpp). -DVIREO_HOMEBREW_PREFIX=... sets
# another prefix; elsewhere the variable stays empty.
if(APPLE AND NOT DEFINED VIREO_HOMEBREW_PREFIX)
  set(VIREO_HOMEBREW_PREFIX "")
  find_program(VIREO_BREW brew PATHS /opt/homebrew/bin /usr/local/bin)
  if(VIREO_BREW)
    execute_process(COMMAND ${VIREO_BREW} --prefix
                    OUTPUT_VARIABLE brew_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE brew_result ERROR_QUIET)
    if(brew_result EQUAL 0 AND IS_DIRECTORY "${brew_prefix}")
      set(VIREO_HOMEBREW_PREFIX "${brew_prefix}")
    endif()
  endif()
endif()
if(APPLE AND VIREO_HOMEBREW_PREFIX)
  list(APPEND CMAKE_PREFIX_PATH "${VIREO_HOMEBREW_PREFIX}/opt/libvirt")
  message(STATUS "Homebrew's prefix: ${VIREO_HOMEBREW_PREFIX}")
endif()
