# The tests of the Windows build, run through wine (the toolchain file's
# emulator) in a wine prefix of the build folder's own.

# Debian's googletest package installs the sources; they are built here with
# the cross compiler.
set(KELVOR_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KELVOR_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The unit tests but those that need POSIX itself: FIFOs, sockets, fork,
# umask, owners and modes, the POSIX platform classes, the file-layer
# fixture over the POSIX file system. A test is left out when it includes a
# POSIX header or that fixture, so a new one needs no edit here. The file
# layer is tested on Windows by platform/windows_*_test.cpp and tests/windows/.
file(GLOB_RECURSE KELVOR_ALL_UNIT_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*_test.cpp)
set(KELVOR_UNIT_TESTS "")
foreach(test ${KELVOR_ALL_UNIT_TESTS})
  file(READ ${test} text)
  if(NOT text MATCHES "#include [<\"](unistd\\.h|fcntl\\.h|termios\\.h|signal\\.h|poll\\.h|dirent\\.h|pty\\.h|sys/|platform/posix_|testing/files_fixture\\.h)")
    list(APPEND KELVOR_UNIT_TESTS ${test})
  endif()
endforeach()
file(GLOB KELVOR_WINDOWS_TESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/windows/*_test.cpp)
add_executable(kelvor_unit_tests EXCLUDE_FROM_ALL ${KELVOR_UNIT_TESTS} ${KELVOR_WINDOWS_TESTS})
target_link_libraries(kelvor_unit_tests PRIVATE kelvor_testing gmock gtest gtest_main)

# wine's first start makes the prefix (a few seconds); its background
# processes would hold ctest's output pipe open, so the server is started
# here once, persistent, and every test meets it running.
set(KELVOR_WINE_PREFIX ${PROJECT_BINARY_DIR}/wineprefix)
set(KELVOR_WINE_ENV WINEPREFIX=${KELVOR_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
add_test(NAME wine_start
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/start_wine.sh)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)

# One test each: every wine start costs time, and gtest names the failures.
# The read-only tests run below, as a user the attribute stops.
add_test(NAME unit_tests COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kelvor_unit_tests>
                                 --gtest_filter=-*ReadOnly*:*DataSafety*)
set_tests_properties(unit_tests PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
# Hundreds of whole runs: beside the others rather than after them.
add_test(NAME data_safety COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                                  ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:kelvor_unit_tests>
                                  --gtest_filter=*DataSafety*)
set_tests_properties(data_safety PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# The read-only attribute only stops writes for a user who cannot override
# it, so those tests run again as an unprivileged one.
add_test(NAME read_only_unprivileged
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/run_unprivileged.sh
                 wine $<TARGET_FILE:kelvor_unit_tests> --gtest_filter=*ReadOnly*)
set_tests_properties(read_only_unprivileged PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# kelvor.exe end to end, with output redirected, against the Linux program
# when the build was told where it is (make test-windows does).
set(KELVOR_HOST_PROGRAM "" CACHE FILEPATH "The Linux kelvor, to compare the Windows one with")
add_test(NAME wine_end_to_end
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/end_to_end.sh $<TARGET_FILE:kelvor> "${KELVOR_HOST_PROGRAM}")
set_tests_properties(wine_end_to_end PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

add_test(NAME read_only_run_unprivileged
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/run_unprivileged.sh
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/read_only_run.sh $<TARGET_FILE:kelvor>
                 "${KELVOR_HOST_PROGRAM}" ${PROJECT_SOURCE_DIR}/samples)
set_tests_properties(read_only_run_unprivileged PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

add_executable(hold_lock EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/windows/hold_lock.cpp)
target_link_libraries(hold_lock PRIVATE kelvor_core)
add_test(NAME wine_folder_lock
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/lock.sh $<TARGET_FILE:kelvor> $<TARGET_FILE:hold_lock>)
set_tests_properties(wine_folder_lock PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

add_test(NAME wine_console
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/console.sh $<TARGET_FILE:kelvor> "${KELVOR_HOST_PROGRAM}"
                 $<TARGET_FILE:hold_lock> $<TARGET_FILE:hold_file>)
set_tests_properties(wine_console PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# Another program holding a file open with given sharing.
add_executable(hold_file EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/windows/hold_file.cpp)
target_link_options(hold_file PRIVATE -municode)
add_test(NAME wine_sharing
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/sharing.sh $<TARGET_FILE:kelvor> $<TARGET_FILE:hold_file>)
set_tests_properties(wine_sharing PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

add_test(NAME wine_case_sensitive_folder
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/names.sh $<TARGET_FILE:kelvor>)
set_tests_properties(wine_case_sensitive_folder PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

add_test(NAME lock_unprivileged
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/run_unprivileged.sh
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/lock_unprivileged.sh $<TARGET_FILE:kelvor>)
set_tests_properties(lock_unprivileged PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

add_executable(console_modes EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/windows/console_modes.cpp)
target_link_libraries(console_modes PRIVATE kelvor_core)
add_test(NAME wine_console_input
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/console_input.sh $<TARGET_FILE:console_modes>)
set_tests_properties(wine_console_input PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

# Ctrl-C on the console stops a batch between two screens.
add_test(NAME wine_interrupt
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/interrupt.sh $<TARGET_FILE:kelvor> $<TARGET_FILE:hold_lock>)
set_tests_properties(wine_interrupt PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

# The manifest that makes kelvor.exe long-path aware is in the program.
add_test(NAME long_path_manifest COMMAND grep -q longPathAware $<TARGET_FILE:kelvor>)

add_test(NAME wine_patterns
         COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                 bash ${PROJECT_SOURCE_DIR}/tests/windows/patterns.sh $<TARGET_FILE:kelvor>)
set_tests_properties(wine_patterns PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# The zip a Windows user opens, and the version resource of its program.
add_executable(version_info EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/windows/version_info.cpp)
target_link_options(version_info PRIVATE -municode)
target_link_libraries(version_info PRIVATE version)
find_program(KELVOR_TEST_GROFF groff)
if(KELVOR_TEST_GROFF)
  add_test(NAME wine_zip
           COMMAND ${CMAKE_COMMAND} -E env ${KELVOR_WINE_ENV}
                   bash ${PROJECT_SOURCE_DIR}/tests/windows/zip.sh
                   ${PROJECT_BINARY_DIR}/kelvor-${PROJECT_VERSION}-windows-x86_64.zip $<TARGET_FILE:version_info>)
  set_tests_properties(wine_zip PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
  add_dependencies(kelvor_tests windows_zip)
endif()

# Built on demand, as on Linux: make test-windows builds kelvor_tests.
add_dependencies(kelvor_tests kelvor kelvor_unit_tests hold_lock hold_file console_modes version_info)
