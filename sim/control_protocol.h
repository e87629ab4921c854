#pragma once
// What the virtual stick says over its control socket, one line each way:
//   "IDENTIFY\n" -> "OK <record text>\n", or "ERR <reason>\n" while no application runs
//   "DOWNLOAD\n" -> "OK\n" once the boot loader has taken over the line, or "ERR <reason>\n".
// The record text is what the maker's library leaves in StickInfo: a 9-character head,
// one lead character, the 10-character serial number and, in the full form, the
// 8-character firmware text.

#include <string>
#include <string_view>

#include "boot_loader_emulator.h"

namespace varokey::sim {

inline constexpr char RecordHead[] = "VARO-KEY ";  // 9 characters no reader shows
inline constexpr char RecordLead = '#';
inline constexpr std::size_t SerialLength = 10;
inline constexpr std::size_t FirmwareLength = 8;

struct StickIdentity {
    std::string serial = "4711000815";
    bool shortForm = false;
};

[[nodiscard]] std::string IdentityRecord(const StickIdentity& identity, const std::string& firmware);

// Answers one request line (without its newline); the answer includes the newline.
[[nodiscard]] std::string AnswerControlRequest(std::string_view request,
                                               const StickIdentity& identity,
                                               BootLoaderEmulator& emulator);

// True when `text` has `length` printable ASCII characters.
[[nodiscard]] bool IsPrintableAscii(std::string_view text, std::size_t length);

}  // namespace varokey::sim
