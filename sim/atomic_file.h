#pragma once
// Writes a whole file so that a reader sees either the old content or the new one, never
// half of it: the text goes to FILE.tmp, which is then renamed over FILE.

#include <string>

namespace varokey::sim {

[[nodiscard]] bool WriteFileAtomically(const std::string& path, const std::string& content,
                                       std::string* error);

}  // namespace varokey::sim
