#pragma once
// What the stick library's helper does with each request, the same on every platform:
// load the library (both calls or none), call getSerialNumber on a scratch record between
// guard pages, call initSwDownLoad, and answer over the pipe. Each platform's main
// (stick_host_main_posix.cpp, stick_host_main_windows.cpp) sets its process up and hands in
// its loader, its scratch memory and its end of the pipe.

#include <cstddef>
#include <string>

#include "stick_host_protocol.h"

// The maker's two functions are plain C functions with the C calling convention (the
// caller removes the argument), unlike FTDI's: in a 32-bit Windows helper a wrong
// convention would corrupt the stack, so it is spelled out.
#ifdef _WIN32
#define STICK_LIBRARY_CALL __cdecl
#else
#define STICK_LIBRARY_CALL
#endif

namespace StickHost {

extern "C" {
using GetSerialNumberFunction = int(STICK_LIBRARY_CALL*)(char* info);
using InitSwDownLoadFunction = int(STICK_LIBRARY_CALL*)(void);
}

// The library is handed no size and trusted to write at most 100 bytes. It writes into a
// scratch area of this size between two inaccessible pages: a library that writes
// somewhat more than the record overwrites nothing, and one that runs past the area (or
// writes before it) stops at a guard page, which ends the helper and tells the program so.
inline constexpr std::size_t ScratchSize = 64 * 1024;

class HostPlatform {
public:
    virtual ~HostPlatform() = default;
    // The library `name` loaded, or nullptr with the loader's reason.
    virtual void* Open(const std::string& name, std::string* reason) = 0;
    // The function `name` of the library, or nullptr with the loader's reason.
    virtual void* Function(void* library, const char* name, std::string* reason) = 0;
    virtual void Close(void* library) = 0;
    // ScratchSize bytes between two inaccessible pages, the same area on every call; nullptr
    // when there is no memory for it.
    virtual char* Scratch() = 0;
    // Some bytes from the program; 0 when the pipe has ended or failed.
    virtual std::size_t Read(char* into, std::size_t size) = 0;
    virtual bool Write(const std::string& bytes) = 0;
};

// Answers the program's requests until it closes the pipe. Returns the helper's exit code.
int Serve(HostPlatform& platform);

}  // namespace StickHost
