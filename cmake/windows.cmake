# The Windows build (mingw-w64 cross build): what it leaves out, where GoogleTest comes from,
# and how its programs run on this machine (wine64, with a Wine prefix inside the build tree).

# The window on Windows is the Win32 one; the Qt window is Linux's.
set(VAROKEY_BUILD_GUI OFF CACHE BOOL "" FORCE)

# Programs and DLLs carry no "lib" prefix on Windows; the stand-in DLLs are named as the
# real ones are.
set(CMAKE_SHARED_MODULE_PREFIX "")
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# Wine runs the programs of this build: its own prefix in the build tree, quiet, without
# asking for Mono or Gecko. The prefix is made once, on first use, under a lock, so that
# tests started together do not each make it.
find_program(VAROKEY_WINE64 NAMES wine64 wine PATHS /usr/lib/wine)
if(VAROKEY_WINE64)
    set(VAROKEY_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")
else()
    message(STATUS "wine64 not found (Debian: wine64): the Windows tests cannot run here")
endif()

# GoogleTest from Debian's googletest source package, built by the cross compiler.
if(VAROKEY_BUILD_TESTS)
    set(VAROKEY_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's sources")
    if(NOT EXISTS "${VAROKEY_GTEST_SOURCE}/CMakeLists.txt")
        message(FATAL_ERROR "GoogleTest's sources are not at ${VAROKEY_GTEST_SOURCE} "
            "(Debian: googletest); name them with -DVAROKEY_GTEST_SOURCE=PATH")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${VAROKEY_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    # GoogleTest's own code is not held to our warnings; it makes GTest::gtest_main itself.
    set_property(TARGET gtest gtest_main PROPERTY COMPILE_WARNING_AS_ERROR OFF)
endif()

set(VAROKEY_WINDOWS_SUBSYSTEMS firmware i18n platform report transfer serial stick stick/host flow sim frontend cli ui_win32 bench tests packaging)
