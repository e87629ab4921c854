# The Windows build (mingw-w64 cross build): what it leaves out, where GoogleTest comes from,
# and how its programs run on this machine (wine64, with a Wine prefix inside the build tree).

# The window on Windows is the Win32 one; the Qt window is Linux's.
set(VAROKEY_BUILD_GUI OFF CACHE BOOL "" FORCE)

# Programs and DLLs carry no "lib" prefix on Windows; the stand-in DLLs are named as the
# real ones are.
set(CMAKE_SHARED_MODULE_PREFIX "")
set(CMAKE_SHARED_LIBRARY_PREFIX "")

# Every resource is German with code page 1252, as the programs' version record says (the
# resource compiler's default is US English), also in a .rc file that names no language.
string(APPEND CMAKE_RC_FLAGS " --language=0x0407 --codepage=1252")

# The time the download's programs and zip carry (PE time stamp, zip entries), so that
# two builds of one commit are byte for byte the same and anyone can check a download by
# building it again: SOURCE_DATE_EPOCH when the environment sets it (as a package build
# does), else the time of the commit being built, else the modification time of the top
# CMakeLists.txt (a tree made by "git archive" has the commit's time on every file).
set(VAROKEY_SOURCE_DATE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a number "
            "of seconds since 1970")
    endif()
    set(VAROKEY_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
    set(VAROKEY_SOURCE_DATE_FROM "the environment's SOURCE_DATE_EPOCH")
endif()
find_package(Git QUIET)
if(NOT VAROKEY_SOURCE_DATE_EPOCH AND GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
        WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE commit_time
        RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed AND commit_time MATCHES "^[0-9]+$")
        set(VAROKEY_SOURCE_DATE_EPOCH "${commit_time}")
        set(VAROKEY_SOURCE_DATE_FROM "the commit's time")
        # A new commit or checkout runs CMake again, so that the download carries its time.
        execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --path-format=absolute
                --git-path logs/HEAD
            WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE head_log
            RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(NOT failed AND EXISTS "${head_log}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
        endif()
    endif()
endif()
if(NOT VAROKEY_SOURCE_DATE_EPOCH)
    file(TIMESTAMP "${CMAKE_SOURCE_DIR}/CMakeLists.txt" VAROKEY_SOURCE_DATE_EPOCH "%s" UTC)
    set(VAROKEY_SOURCE_DATE_FROM "the modification time of CMakeLists.txt")
endif()
# Kept in the cache for the check that two builds agree (tests/windows).
set(VAROKEY_SOURCE_DATE_EPOCH "${VAROKEY_SOURCE_DATE_EPOCH}" CACHE INTERNAL "")
set(VAROKEY_SOURCE_DATE_FROM "${VAROKEY_SOURCE_DATE_FROM}" CACHE INTERNAL "")
message(STATUS "The download's time: ${VAROKEY_SOURCE_DATE_EPOCH} (${VAROKEY_SOURCE_DATE_FROM})")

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
