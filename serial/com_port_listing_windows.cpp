#include "com_port_listing_windows.h"

#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/windows_text.h"

namespace {

std::string upper(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string deviceProperty(HDEVINFO devices, SP_DEVINFO_DATA& device, DWORD property)
{
    // The buffer starts zeroed and the call is offered two bytes less than its size, so the last
    // wide character stays zero and the text is terminated.
    wchar_t buffer[512] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, nullptr,
                                           reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2, nullptr))
        return {};
    return Utf8_FromWide(buffer);
}

// The port name the driver gave the device: "PortName" among its parameters.
std::string portName(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE)
        return {};
    wchar_t name[64] = {};
    // The size counts bytes, not characters. Holding back one wide character keeps the name
    // terminated even when the registry value was stored without a terminator.
    DWORD size = sizeof name - 2;
    DWORD type = 0;
    const LONG result = RegQueryValueExW(key, L"PortName", nullptr, &type,
                                         reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? Utf8_FromWide(name) : std::string();
}

unsigned comNumber(const std::string& name)
{
    // Skips the three letters "COM" and reads the number, so COM10 gives 10 and sorts after COM9,
    // which a text comparison would reverse. The minimum keeps the pointer inside a name shorter
    // than three characters.
    return static_cast<unsigned>(std::strtoul(name.c_str() + std::min<std::size_t>(3, name.size()), nullptr, 10));
}

}  // namespace

bool FtdiInstanceId_Serial(const std::string& instanceId, std::string* serial)
{
    // Only the search uses the upper-case copy. Its positions also fit `instanceId`, from which
    // the serial number is cut with its case unchanged.
    const std::string id = upper(instanceId);
    serial->clear();
    if (id.find("VID_0403") == std::string::npos)
        return false;
    const std::size_t firstSlash = id.find('\\');
    if (firstSlash == std::string::npos)
        return true;
    const std::string bus = id.substr(0, firstSlash);
    const std::size_t secondSlash = id.find('\\', firstSlash + 1);
    const std::string hardware = id.substr(firstSlash + 1, secondSlash == std::string::npos
                                                               ? std::string::npos
                                                               : secondSlash - firstSlash - 1);
    if (bus == "FTDIBUS") {
        // VID_0403+PID_6001+<serial><channel letter>: FTDI's driver adds the channel (A for
        // a single-channel chip) to the serial number.
        const std::size_t plus = hardware.rfind('+');
        // In "FTDIBUS\VID_0403+PID_6001+A10KZ3BDA\0000" the slash is at 7 and the last plus at 17
        // of the 27 hardware characters, so 8 characters from position 26 give "A10KZ3BD", without
        // the channel letter. The size test asks for at least one character besides that letter.
        if (plus != std::string::npos && hardware.size() > plus + 2)
            *serial = instanceId.substr(firstSlash + 1 + plus + 1, hardware.size() - plus - 2);
    } else if (bus == "USB" && secondSlash != std::string::npos) {
        // Windows makes up an id with '&' when the device has no serial number.
        const std::string last = instanceId.substr(secondSlash + 1);
        if (last.find('&') == std::string::npos)
            *serial = last;
    }
    return true;
}

bool ComPort_IsName(const std::string& port)
{
    const std::string name = upper(ComPort_DisplayName(port));
    // The length test rejects a bare "COM", for which all_of would be true because no characters
    // are left to check.
    return name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
           std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string ComPort_DisplayName(const std::string& port)
{
    std::string name = port.compare(0, 4, "\\\\.\\") == 0 ? port.substr(4) : port;
    return upper(name);
}

std::string ComPort_DevicePath(const std::string& port)
{
    // A name that already has the prefix is returned unchanged, so converting twice does no harm.
    return port.compare(0, 4, "\\\\.\\") == 0 ? port : "\\\\.\\" + port;
}

// `error` is written only when the device set cannot be opened and is not cleared otherwise, so it
// must be empty on entry for an empty list to mean that nothing is plugged in.
std::vector<ConverterInfo> List_ComConverters(std::string* error)
{
    std::vector<ConverterInfo> found;
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        if (error)
            *error = Windows_ErrorText(GetLastError());
        return found;
    }
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size and refuses the structure if it is not set before the first call.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        wchar_t id[512] = {};
        if (!SetupDiGetDeviceInstanceIdW(devices, &device, id, 511, nullptr))
            continue;
        ConverterInfo converter;
        if (!FtdiInstanceId_Serial(Utf8_FromWide(id), &converter.serial))
            continue;
        converter.port = portName(devices, device);
        // The Ports class also holds printer ports, and portName gives an empty string on failure;
        // both are dropped here.
        if (!ComPort_IsName(converter.port))
            continue;
        converter.backend = "com";
        converter.product = deviceProperty(devices, device, SPDRP_FRIENDLYNAME);
        if (converter.product.empty())
            converter.product = deviceProperty(devices, device, SPDRP_DEVICEDESC);
        found.push_back(std::move(converter));
    }
    SetupDiDestroyDeviceInfoList(devices);
    std::sort(found.begin(), found.end(), [](const ConverterInfo& a, const ConverterInfo& b) {
        return comNumber(a.port) < comNumber(b.port);
    });
    return found;
}

std::string ComPort_OtherDevice(const std::string& port)
{
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return {};
    std::string other;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        if (ComPort_DisplayName(portName(devices, device)) != ComPort_DisplayName(port))
            continue;
        wchar_t id[512] = {};
        std::string serial;
        if (SetupDiGetDeviceInstanceIdW(devices, &device, id, 511, nullptr) &&
            FtdiInstanceId_Serial(Utf8_FromWide(id), &serial))
            break;
        other = deviceProperty(devices, device, SPDRP_FRIENDLYNAME);
        if (other.empty())
            other = deviceProperty(devices, device, SPDRP_DEVICEDESC);
        if (other.empty())
            other = Utf8_FromWide(id);
        break;
    }
    SetupDiDestroyDeviceInfoList(devices);
    return other;
}
