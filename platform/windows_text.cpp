/*
 * Converts between UTF-8 and UTF-16 in two calls each, one to measure and one to fill, and puts a
 * Win32 error code into words.
 */
#include "windows_text.h"

#include <windows.h>

#include <cstdio>

std::wstring Wide_FromUtf8(const std::string& text)
{
    // Windows refuses a source length of 0, so empty text is answered here.
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string Utf8_FromWide(const std::wstring& text)
{
    if (text.empty())
        return {};
    // With the source length given, the result counts no final null, and nulls inside the text are
    // kept.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

std::string Windows_ErrorText(std::uint32_t code)
{
    wchar_t* buffer = nullptr;
    // IGNORE_INSERTS leaves markers such as %1 in the system's text, as no arguments are passed
    // for them. Windows allocates the buffer, and LocalFree releases it.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    // The final period goes with the line break: code 5 becomes "Access is denied (error 5)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return text.empty() ? std::string(number) : Utf8_FromWide(text) + " (" + number + ")";
}
