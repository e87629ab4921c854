# What both Windows cross builds share; the toolchain files name the processor and the
# compilers' triple (VAROKEY_MINGW_TRIPLE) first.
# The posix thread model gives the standard library its threads and clocks; -static puts
# libstdc++, libgcc and winpthread into the program, so that it imports only Windows's own
# DLLs.
set(CMAKE_SYSTEM_NAME Windows)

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
