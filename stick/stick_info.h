#pragma once
// Readers of the StickInfo record. None of them reads past the text's zero byte or past
// the 100-byte record, even when a library left no zero byte at all. The text readers
// return control characters (C0, DEL, and the bytes that would be C1 controls) as '?',
// so nothing from the stick can steer a terminal or a label.

#include <cstddef>
#include <cstdint>
#include <string>

// Offsets 9..19 (SnrLead and StickSnr), cut at the zero byte; empty for texts under 10.
std::string StickInfo_SerialText(const char* info, std::size_t size);
// From offset 20 up to the zero byte (StickFw); empty in the short form.
std::string StickInfo_FirmwareText(const char* info, std::size_t size);
// From offset 10 up to the zero byte (StickSnr, or StickSnr followed by StickFw).
std::string StickInfo_StickIdText(const char* info, std::size_t size);
// The stick's version number from offset 24 (FwDigits); 0 when the text ends before it.
std::int32_t StickInfo_Version(const char* info, std::size_t size);

// Reads a version number from `text` at `pos`: a non-digit there is skipped, then white
// space, an optional sign and decimal digits. " FW-0112" at 4 gives 112; no digit gives 0.
std::int32_t Read_VersionNumber(const std::string& text, std::size_t pos);

// Code page 1252 to UTF-8, for showing library texts.
std::string Cp1252_ToUtf8(const std::string& text);
