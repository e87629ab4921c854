#pragma once
// What a complete update run with the embedded image logs, derived from the packet layout.

#include <string>
#include <vector>

inline constexpr int DataBlocks = 121;  // 120 of 256 bytes and one of 200
inline constexpr int HeaderPacket = DataBlocks + 1;
inline constexpr int RebootPacket = DataBlocks + 2;

// The block line of data block `index` (0-based), with its packet's CRC.
std::string BlockLine(int index);
std::string HeaderLine();
// Every log line of a run in which every packet is acknowledged at once.
std::vector<std::string> CleanRunLog();
// Progress positions of such a run: 0 at the start, then one per acknowledged block.
std::vector<int> CleanRunProgress();
