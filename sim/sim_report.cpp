#include "sim_report.h"

#include <cstdio>

#include "boot_crc32.h"

namespace varokey::sim {

namespace {

std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

const char* jsonBool(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

std::string ReportJson(const BootLoaderEmulator& emulator, const LinkCounters& counters,
                       bool lineClosed, const std::string& lineSettings)
{
    const auto image = emulator.ReceivedImage();
    std::string json = "{\n";
    json += "  \"packets\": " + std::to_string(counters.packets) + ",\n";
    json += "  \"resends\": " + std::to_string(counters.resends) + ",\n";
    json += "  \"rejected\": " + std::to_string(counters.rejected) + ",\n";
    json += "  \"image_size\": " + std::to_string(image.size()) + ",\n";
    json += "  \"image_crc\": " + std::to_string(BootCrc32(image)) + ",\n";
    json += "  \"header_received\": " + std::string(jsonBool(emulator.HeaderReceived())) + ",\n";
    json += "  \"header_verified\": " + std::string(jsonBool(emulator.HeaderVerified())) + ",\n";
    json += "  \"header_size\": " + std::to_string(emulator.HeaderImageSize()) + ",\n";
    json += "  \"header_crc\": " + std::to_string(emulator.HeaderImageCrc()) + ",\n";
    json += "  \"booted\": " + std::string(jsonBool(emulator.Booted())) + ",\n";
    json += "  \"download_mode\": " + std::string(jsonBool(emulator.InDownloadMode())) + ",\n";
    json += "  \"line_closed\": " + std::string(jsonBool(lineClosed)) + ",\n";
    json += "  \"line_settings\": " + jsonString(lineSettings) + ",\n";
    json += "  \"firmware\": " + jsonString(emulator.Firmware()) + "\n";
    json += "}\n";
    return json;
}

}  // namespace varokey::sim
