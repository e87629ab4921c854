#pragma once
// Text at the border to Windows's wide-character calls, and Windows's own reason for an
// error code, for the Windows files of every subsystem.

#include <cstdint>
#include <string>

// UTF-8 to UTF-16 and back; invalid input is replaced, never dropped silently.
[[nodiscard]] std::wstring Wide_FromUtf8(const std::string& text);
[[nodiscard]] std::string Utf8_FromWide(const std::wstring& text);

// FormatMessage's text for a Win32 error code, in the user's language, without the line
// break it ends with, followed by the code: "Access is denied. (error 5)".
[[nodiscard]] std::string Windows_ErrorText(std::uint32_t code);
