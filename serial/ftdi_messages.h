#pragma once
// The messages the direct-USB backends (libftdi, d2xx) give the user, as whole sentences
// for the catalogue with %1, %2, ... where the converter, the library and the system's own
// words go in.

#include <initializer_list>
#include <string>

// The pattern, translated by the caller with Tr (so that the catalogue finds it), with %1,
// %2, ... replaced by the values, in order (i18n/fill_message.h).
[[nodiscard]] std::string FtdiMessage(const char* translated,
                                      std::initializer_list<std::string> values);

// A converter that is gone: the run ends with this reason.
[[nodiscard]] std::string FtdiLineLost_Message(const std::string& converter,
                                               const std::string& reason);
