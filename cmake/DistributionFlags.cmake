# SPDX-License-Identifier: MIT
# The compiler and linker flags a Debian package of the distribution is built with, as
# dpkg-buildflags gives them, with every hardening feature on (bindnow included, which
# is off by default): stack protector, _FORTIFY_SOURCE, format checks, relro and -z now.
# We compile C++ only, so CFLAGS are not asked for; CPPFLAGS go to the C++ compiler.
find_program(VIREO_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${VIREO_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(vireo_dpkg_${kind} "${flags}")
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${vireo_dpkg_CPPFLAGS} ${vireo_dpkg_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${vireo_dpkg_LDFLAGS}")
endforeach()
message(STATUS "dpkg-buildflags: ${CMAKE_CXX_FLAGS} / ${vireo_dpkg_LDFLAGS}")
