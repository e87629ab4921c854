# cmake -DPROGRAMS=a.exe;b.exe -DREADME=... -DLICENSE=... -DSTRIP=... -DSTAGE=dir -DOUTPUT=x.zip
#       -P make_download.cmake
# Puts the programs (without their symbols), the read-me and the licence (with Windows line
# ends, the read-me in UTF-8 with a byte-order mark, so that Notepad of every Windows shows
# its umlauts) and their SHA-256 sums into one folder and packs it as a zip file.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}")
get_filename_component(folder "${STAGE}" NAME)

set(files)
foreach(program ${PROGRAMS})
    get_filename_component(name "${program}" NAME)
    file(COPY_FILE "${program}" "${STAGE}/${name}")
    if(STRIP)
        execute_process(COMMAND "${STRIP}" --strip-unneeded "${STAGE}/${name}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "${STRIP} failed on ${name}")
        endif()
    endif()
    list(APPEND files "${name}")
endforeach()

foreach(pair "README-Windows.txt=${README}" "LICENSE.txt=${LICENSE}")
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    file(READ "${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    if(name STREQUAL "README-Windows.txt")
        string(ASCII 239 187 191 bom)
        string(PREPEND text "${bom}")
    endif()
    file(WRITE "${STAGE}/${name}" "${text}")
    list(APPEND files "${name}")
endforeach()

# In the form sha256sum and PowerShell's Get-FileHash users compare with.
set(sums "")
foreach(name ${files})
    file(SHA256 "${STAGE}/${name}" hash)
    string(APPEND sums "${hash}  ${name}\r\n")
endforeach()
file(WRITE "${STAGE}/SHA256SUMS.txt" "${sums}")

file(REMOVE "${OUTPUT}")
get_filename_component(parent "${STAGE}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${OUTPUT}" --format=zip "${folder}"
    WORKING_DIRECTORY "${parent}" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "could not pack ${OUTPUT}")
endif()
