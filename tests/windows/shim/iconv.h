#pragma once
// The part of POSIX iconv that the stick record's tests use (CP1252 to UTF-8, one byte at
// a time), over Windows's own code page 1252 table, so that the same test checks our
// converter against Windows's converter here and against glibc's on Linux. Windows maps
// the five bytes that CP1252 leaves undefined to the C1 controls U+0081 ... U+009D; glibc
// refuses them: such a mapping counts as undefined here too.

#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

using iconv_t = void*;

inline iconv_t iconv_open(const char* to, const char* from)
{
    const bool supported = std::strcmp(to, "UTF-8") == 0 && std::strcmp(from, "CP1252") == 0;
    return supported ? reinterpret_cast<iconv_t>(1) : reinterpret_cast<iconv_t>(-1);
}

inline std::size_t iconv(iconv_t, char** in, std::size_t* inLeft, char** out, std::size_t* outLeft)
{
    if (!in || !*in)
        return 0;  // a reset: nothing is kept between calls
    std::size_t done = 0;
    while (*inLeft > 0) {
        wchar_t wide = 0;
        if (MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, *in, 1, &wide, 1) != 1 ||
            (wide >= 0x80 && wide <= 0x9f)) {
            errno = EILSEQ;
            return static_cast<std::size_t>(-1);
        }
        char utf8[8];
        const int length = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8, nullptr, nullptr);
        if (length <= 0 || static_cast<std::size_t>(length) > *outLeft) {
            errno = E2BIG;
            return static_cast<std::size_t>(-1);
        }
        std::memcpy(*out, utf8, static_cast<std::size_t>(length));
        *out += length;
        *outLeft -= static_cast<std::size_t>(length);
        ++*in;
        --*inLeft;
        ++done;
    }
    return 0;
}

inline int iconv_close(iconv_t)
{
    return 0;
}
