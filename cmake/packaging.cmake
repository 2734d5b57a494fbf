# What a release carries beside the program: the licence, in the Debian
# package as Debian's machine-readable copyright file, and for Windows a zip.

# The years of the copyright run from the project's first to the year of
# this release's manual page.
set(KELVOR_FIRST_YEAR 2026)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KELVOR_MAN_PAGE})
file(STRINGS ${KELVOR_MAN_PAGE} KELVOR_MAN_TITLE REGEX "^\\.TH " LIMIT_COUNT 1)
string(REGEX REPLACE "^[^\"]*\"([0-9][0-9][0-9][0-9])-.*" "\\1" KELVOR_RELEASE_YEAR "${KELVOR_MAN_TITLE}")
if(NOT KELVOR_RELEASE_YEAR MATCHES "^[0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "no date in the .TH line of ${KELVOR_MAN_PAGE}")
endif()
set(KELVOR_COPYRIGHT_YEARS ${KELVOR_FIRST_YEAR})
if(KELVOR_RELEASE_YEAR GREATER KELVOR_FIRST_YEAR)
  set(KELVOR_COPYRIGHT_YEARS ${KELVOR_FIRST_YEAR}-${KELVOR_RELEASE_YEAR})
endif()

# The copyright file is made from LICENSE, so the two cannot drift apart.
# Its licence text is the part after the copyright line, each line indented
# by one blank and each empty line written as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE KELVOR_LICENSE_LINES)
set(KELVOR_COPYRIGHT_TEXT
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: kelvor\n"
  "\n"
  "Files: *\n"
  "Copyright: ${KELVOR_COPYRIGHT_YEARS} the KELVOR developers\n"
  "License: Expat\n")
set(KELVOR_IN_TERMS OFF)
foreach(line IN LISTS KELVOR_LICENSE_LINES)
  if(line MATCHES "^Permission is hereby granted")
    set(KELVOR_IN_TERMS ON)
  endif()
  if(NOT KELVOR_IN_TERMS)
    continue()
  endif()
  if(line STREQUAL "")
    list(APPEND KELVOR_COPYRIGHT_TEXT " .\n")
  else()
    list(APPEND KELVOR_COPYRIGHT_TEXT " ${line}\n")
  endif()
endforeach()
string(JOIN "" KELVOR_COPYRIGHT_TEXT ${KELVOR_COPYRIGHT_TEXT})
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT "${KELVOR_COPYRIGHT_TEXT}")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A statically linked program is an exception to Debian's rule that
# programs link the shared libraries, made on purpose (it starts in about
# half the time, bench/README.md): the package says so to lintian. The
# override is the package's alone, so CPack's staging install adds it and
# make install does not.
if(KELVOR_STATIC AND NOT KELVOR_SANITIZE AND NOT WIN32)
  file(WRITE ${PROJECT_BINARY_DIR}/lintian/kelvor
    "# Linked statically on purpose: it starts in about half the time of a\n"
    "# program that loads the C++ runtime.\n"
    "kelvor: statically-linked-binary [usr/bin/kelvor]\n")
  # CPack runs it with DESTDIR at its staging folder, which file(INSTALL)
  # puts in front of the package's own prefix.
  file(WRITE ${PROJECT_BINARY_DIR}/package_only_files.cmake
    "file(INSTALL \"${PROJECT_BINARY_DIR}/lintian/kelvor\"\n"
    "     DESTINATION \"\${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides\")\n")
  set(CPACK_INSTALL_SCRIPTS ${PROJECT_BINARY_DIR}/package_only_files.cmake)
endif()

# The Windows zip (make package, from the Windows build): the program, the
# README, the licence and the manual page as plain text, each text with CR
# LF line ends, those that are UTF-8 with a byte order mark.
if(WIN32)
  find_program(KELVOR_GROFF groff)
  set(KELVOR_ZIP_NAME kelvor-${PROJECT_VERSION}-windows-x86_64)
  set(KELVOR_ZIP_STAGE ${PROJECT_BINARY_DIR}/${KELVOR_ZIP_NAME})
  add_custom_target(windows_zip
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${KELVOR_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVOR_ZIP_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kelvor> ${KELVOR_ZIP_STAGE}
    # The text files with the line ends Windows' editors expect.
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/zip_text.sh ${PROJECT_SOURCE_DIR}/README.md ${KELVOR_ZIP_STAGE}/README.md bom
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/zip_text.sh ${PROJECT_SOURCE_DIR}/LICENSE ${KELVOR_ZIP_STAGE}/LICENSE
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/zip_manual.sh ${KELVOR_GROFF} ${KELVOR_MAN_PAGE} ${KELVOR_ZIP_STAGE}/kelvor.txt
    COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}
            ${CMAKE_COMMAND} -E tar cf ${KELVOR_ZIP_NAME}.zip --format=zip ${KELVOR_ZIP_NAME}
    DEPENDS kelvor
    COMMENT "Making ${KELVOR_ZIP_NAME}.zip"
    VERBATIM)
  if(NOT KELVOR_GROFF)
    add_custom_command(TARGET windows_zip PRE_BUILD COMMAND ${CMAKE_COMMAND} -E echo "groff is missing (Debian package groff-base)" COMMAND false)
  endif()
endif()
