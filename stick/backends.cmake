# Serial backends beyond the kernel tty one.

# FTDI's own library is loaded at run time when the user has it, so this backend needs
# nothing at build time.
if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/backend_d2xx.cpp")
    target_sources(varokey_core PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/backend_d2xx.cpp")
    target_compile_definitions(varokey_core PUBLIC VAROKEY_HAVE_D2XX_BACKEND)
endif()

# libftdi talks to the converter over USB directly; the build works without it. 1.5 is the
# first release with the tcflush-like purges the backend uses.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(LIBFTDI1 QUIET IMPORTED_TARGET "libftdi1>=1.5")
endif()
if(LIBFTDI1_FOUND AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/backend_libftdi.cpp")
    target_sources(varokey_core PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/backend_libftdi.cpp")
    target_link_libraries(varokey_core PUBLIC PkgConfig::LIBFTDI1)
    target_compile_definitions(varokey_core PUBLIC VAROKEY_HAVE_LIBFTDI)
    message(STATUS "libftdi1 ${LIBFTDI1_VERSION} found: the libftdi backend is built")
else()
    message(STATUS "libftdi1 1.5 or later not found (Debian: libftdi1-dev): the libftdi backend is left out")
endif()
