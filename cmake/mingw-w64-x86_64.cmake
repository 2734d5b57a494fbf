# Cross-builds kelvor.exe for 64-bit Windows with Debian's mingw-w64.
# The posix thread model: GoogleTest needs std::thread, which the win32
# model lacks. Everything is linked statically, so kelvor.exe needs no DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELVOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELVOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELVOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# The tests run the programs through wine; building kelvor.exe alone needs
# no wine.
find_program(KELVOR_WINE wine)
if(KELVOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELVOR_WINE})
endif()
