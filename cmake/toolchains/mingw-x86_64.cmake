# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
# The posix thread model gives the standard library its threads and clocks; -static puts
# libstdc++, libgcc and winpthread into the program, so that it imports only Windows's own
# DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(VAROKEY_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VAROKEY_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VAROKEY_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VAROKEY_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${VAROKEY_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VAROKEY_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
