// A stand-in for the stick maker's library written in C++ that lets exceptions out of its
// C functions: getSerialNumber throws a std::runtime_error whose text would clear a
// terminal and fake a line, initSwDownLoad throws something that is no std::exception.

#include <stdexcept>

extern "C" {

__attribute__((visibility("default"))) int getSerialNumber(char*)
{
    throw std::runtime_error("Zugriff\x1b[2J\rverweigert");
}

__attribute__((visibility("default"))) int initSwDownLoad()
{
    throw 42;
}

}  // extern "C"
