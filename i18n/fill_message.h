#pragma once
// Our messages as whole sentences for the catalogue, with %1, %2, ... where the port, the
// library and the system's own words go in, so that a translation may put them in another
// order.

#include <initializer_list>
#include <string>

// The pattern, translated by the caller with Tr (so that the catalogue finds it), with %1,
// %2, ... replaced by the values, in order.
[[nodiscard]] std::string Fill_Message(const char* translated,
                                       std::initializer_list<std::string> values);
