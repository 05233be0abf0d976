# SPDX-License-Identifier: MIT
# The program's translations: translations/vireo-toolbar_<language>.ts compiled with
# lrelease and embedded into `target` as resources under :/i18n (so an installed program
# needs no files beside it). lupdate is looked for too: scripts/update-translations and
# the translations test run it.
set(VIREO_QT_TOOL_HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}"
                        /usr/lib/qt6/bin)
find_program(VIREO_LRELEASE NAMES lrelease lrelease-qt6 HINTS ${VIREO_QT_TOOL_HINTS} REQUIRED)
find_program(VIREO_LUPDATE NAMES lupdate lupdate-qt6 HINTS ${VIREO_QT_TOOL_HINTS})

file(GLOB VIREO_TS_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/translations/*.ts)

function(vireo_add_translations target)
  set(qm_dir ${CMAKE_CURRENT_BINARY_DIR}/i18n)
  file(MAKE_DIRECTORY ${qm_dir})
  set(qm_files)
  foreach(ts ${VIREO_TS_FILES})
    get_filename_component(stem ${ts} NAME_WE)
    set(qm ${qm_dir}/${stem}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${VIREO_LRELEASE} -silent ${ts} -qm ${qm}
      DEPENDS ${ts}
      COMMENT "Compiling the translation ${stem}"
      VERBATIM)
    list(APPEND qm_files ${qm})
  endforeach()
  if(qm_files)
    qt_add_resources(${target} vireo_translations PREFIX /i18n BASE ${qm_dir} FILES ${qm_files})
  endif()
endfunction()
