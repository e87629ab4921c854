/*
 * Builds the log and progress a faultless update should produce, computing the packets, addresses
 * and checksums from the embedded image.
 */
#include "run_expectations.h"

#include <algorithm>
#include <cstdio>

#include "expected_packets.h"
#include "transfer/firmware_payload.h"

std::string BlockLine(int index)
{
    const std::size_t offset = static_cast<std::size_t>(index) * 256;
    // The last block is shorter: index 120 starts at offset 30720, leaving 200 of 30920 bytes, at
    // address 0xF800.
    const std::size_t n = std::min<std::size_t>(256, FirmwareImageSize - offset);
    const std::uint32_t address = 0x8000 + static_cast<std::uint32_t>(offset);
    const Bytes packet = ExpectedDataPacket(FirmwareImage + offset, n, address);
    char line[100];
    std::snprintf(line, sizeof line, "Block genereated: len=%zu, adr=0x%08X, crc=0x%08X",
                  packet.size(), address, BigEndian32(packet, packet.size() - 4));
    return line;
}

std::string HeaderLine()
{
    const Bytes packet = ExpectedHeaderPacket();
    char line[100];
    std::snprintf(line, sizeof line, "Header Block genereated: len=267, adr=0x00007F00, crc=0x%08X",
                  BigEndian32(packet, 263));
    return line;
}

std::vector<std::string> CleanRunLog()
{
    std::vector<std::string> log{"vor Open_ComPort()", "USB-Mode 115200 Baud", "vor Open_ComPort()"};
    for (int i = 0; i < DataBlocks; ++i)
        log.insert(log.end(), {BlockLine(i), "block sent", "block received", "Ackn received"});
    // The header is followed by two "Ackn received" lines, a data block and the reboot by one.
    log.insert(log.end(), {HeaderLine(), "block sent", "block received", "Ackn received",
                           "Ackn received"});
    log.insert(log.end(), {"send eSystemReboot", "block sent", "block received", "Ackn received"});
    return log;
}

std::vector<int> CleanRunProgress()
{
    // Integer division rounds down: block 1 gives 0, block 2 gives 1, block 120 gives 99. The loop
    // stops before block 121, so 100 never appears.
    std::vector<int> progress{0};
    for (unsigned i = 1; i < DataBlocks; ++i)
        progress.push_back(static_cast<int>(i * 256 * 100 / 30920));
    return progress;
}
