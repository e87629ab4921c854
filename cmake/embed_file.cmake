# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=Symbol -P embed_file.cmake
# Writes INPUT's bytes as constant data: `extern const unsigned char NAME[]` and
# `extern const std::size_t NAME_Size`. Used where the program must not open a file.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 sixteen)
string(REGEX REPLACE "(${sixteen})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n"
    "extern const unsigned char ${NAME}[] = {\n${bytes}0};\n"
    "extern const std::size_t ${NAME}_Size = ${size};\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
