/*
 * Finds the serial ports that belong to FTDI converters by reading sysfs, without opening a port.
 * List_TtyConverters takes the sorted ports from List_FtdiTtyPorts, goes back to each one's USB
 * device for product and serial number, and looks up its by-id link. A port whose USB device
 * cannot be found is left out. The two directories are settings shared by the whole program, so a
 * change has to be made before listing.
 */
#include "serial/tty_port_discovery.h"


#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A static inside the function is built on first use, so it is ready whenever the first caller
// comes.
std::string& sysfsRoot()
{
    static std::string root = "/sys";
    return root;
}

std::string& byIdDir()
{
    static std::string dir = "/dev/serial/by-id";
    return dir;
}

// The first line of a sysfs attribute, without its line break (products have blanks).
std::string readLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string readFirstWord(const fs::path& file)
{
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string FtdiUsbDevice_Of(const std::string& root, const std::string& name)
{
    std::error_code ec;
    // "device" is a link into /sys/devices: to the usb-serial port (ttyUSBn) or to the USB
    // interface (ttyACMn). The USB device that carries idVendor is a few levels above it.
    fs::path dir = fs::canonical(fs::path(root) / "class" / "tty" / name / "device", ec);
    if (ec)
        return {};
    // `dir` is fully resolved, so the root has to be as well: a root that is itself a link would
    // never equal a parent of `dir`.
    const fs::path top = fs::weakly_canonical(fs::path(root), ec);
    for (; !dir.empty() && dir != dir.root_path() && dir != top; dir = dir.parent_path()) {
        const fs::path vendor = dir / "idVendor";
        // The first idVendor on the way up decides. Further up stand the hubs the converter hangs
        // on, and their vendor says nothing about it.
        if (fs::exists(vendor, ec))
            return readFirstWord(vendor) == FtdiUsbVendorId ? dir.string() : std::string();
    }
    return {};
}

bool Is_FtdiTty(const std::string& root, const std::string& name)
{
    return !FtdiUsbDevice_Of(root, name).empty();
}

std::string TtyById_Name(const std::string& byIdDir, const std::string& name)
{
    std::error_code ec;
    std::vector<std::string> links;
    for (fs::directory_iterator it(byIdDir, ec), end; !ec && it != end; it.increment(ec)) {
        // Such links read like "../../ttyUSB0", so only the last component is compared; an entry
        // that is no link is passed over.
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (!ec && target.filename() == name)
            links.push_back(it->path().string());
        // Without this, one unreadable entry would end the loop, which stops on `ec`.
        ec.clear();
    }
    if (links.empty())
        return {};
    // One converter can have several names (one per interface); take a fixed one.
    std::sort(links.begin(), links.end());
    return links.front();
}

std::vector<ConverterInfo> List_TtyConverters(std::string* error)
{
    if (error)
        error->clear();
    std::vector<ConverterInfo> converters;
    for (const auto& port : List_FtdiTtyPorts(Tty_SysfsRoot())) {
        // "/dev/ttyUSB0" becomes "ttyUSB0", the name sysfs and the by-id links use.
        const std::string name = port.substr(port.rfind('/') + 1);
        const fs::path device = FtdiUsbDevice_Of(Tty_SysfsRoot(), name);
        ConverterInfo info;
        info.backend = "tty";
        info.port = port;
        info.byId = TtyById_Name(Tty_ByIdDir(), name);
        info.product = readLine(device / "product");
        info.serial = readLine(device / "serial");
        converters.push_back(std::move(info));
    }
    return converters;
}

const std::string& Tty_ByIdDir()
{
    return byIdDir();
}

void Set_TtyByIdDir(const std::string& dir)
{
    byIdDir() = dir.empty() ? std::string("/dev/serial/by-id") : dir;
}

// Orders names as a person counts: text by character, runs of digits by value. "ttyUSB2" and
// "ttyUSB10" agree up to the digits, where one digit against two puts "ttyUSB2" first.
bool TtyName_Less(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            // Compare the numbers by value without converting: skip leading zeros, then a
            // longer run of digits is the larger number.
            std::size_t startA = i;
            std::size_t startB = j;
            // Stopping before the last digit leaves "0" of "000", so a number is never empty.
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::string_view numA(a.data() + startA, endA - startA);
            const std::string_view numB(b.data() + startB, endB - startB);
            if (numA.size() != numB.size())
                return numA.size() < numB.size();
            if (numA != numB)
                return numA < numB;
            // Equal numbers can have runs of different lengths, as in "01" and "1", so each index
            // moves past its own run.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up here; the one with less left goes first, "ttyUSB" before
    // "ttyUSB1".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;  // equal by value ("ttyUSB01" and "ttyUSB1"): any fixed order will do
}

std::vector<std::string> List_FtdiTtyPorts(const std::string& root)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing class/tty directory sets `ec` and gives an empty list.
    for (fs::directory_iterator it(fs::path(root) / "class" / "tty", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Is_FtdiTty(root, name))
            names.push_back(name);
    }
    // A directory is read in no particular order; sorting gives the same ports the same order each
    // time.
    std::sort(names.begin(), names.end(), TtyName_Less);
    std::vector<std::string> ports;
    ports.reserve(names.size());
    for (const auto& name : names)
        ports.push_back("/dev/" + name);
    return ports;
}

const std::string& Tty_SysfsRoot()
{
    return sysfsRoot();
}

void Set_TtySysfsRoot(const std::string& root)
{
    // An empty root restores the default.
    sysfsRoot() = root.empty() ? std::string("/sys") : root;
}
