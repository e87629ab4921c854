# cmake -DOBJDUMP=... -DPROGRAMS=a.exe;b.exe -P check_imports.cmake
# Fails when a program is not of the build's format (pei-i386: PE32, pei-x86-64: PE32+) or
# imports a DLL that is not part of Windows.
cmake_policy(VERSION 3.25)
set(system_dlls
    advapi32.dll kernel32.dll msvcrt.dll setupapi.dll user32.dll gdi32.dll shell32.dll
    ole32.dll oleaut32.dll comctl32.dll comdlg32.dll ws2_32.dll version.dll ntdll.dll
    cfgmgr32.dll)
foreach(program ${PROGRAMS})
    execute_process(COMMAND "${OBJDUMP}" -p "${program}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${OBJDUMP} could not read ${program}")
    endif()
    if(NOT dump MATCHES "file format ${FORMAT}")
        message(FATAL_ERROR "${program} is not of the format ${FORMAT}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
    if(NOT names)
        message(FATAL_ERROR "${program} lists no imports at all; the check would prove nothing")
    endif()
    set(found)
    foreach(line ${names})
        string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
        string(STRIP "${dll}" dll)
        string(TOLOWER "${dll}" lower)
        list(APPEND found "${dll}")
        if(NOT lower IN_LIST system_dlls)
            message(FATAL_ERROR "${program} imports ${dll}, which is not a Windows system DLL")
        endif()
    endforeach()
    message(STATUS "${program}: ${found}")
endforeach()
