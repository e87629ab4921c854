#pragma once
// A folder of the test program's own in the temporary folder ($TMPDIR, else /tmp),
// removed with everything in it when the program ends, so that runs of the tests leave
// nothing there. A child forked from the program and ending there leaves it alone.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

inline const std::filesystem::path& Test_Temp_Folder()
{
    struct Folder {
        pid_t owner = ::getpid();
        std::filesystem::path path;
        Folder()
        {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "varokey-test-XXXXXX").string();
            if (::mkdtemp(pattern.data()))
                path = pattern;
            else  // the tests that use it then fail on their first file, naming it
                path = std::filesystem::temp_directory_path() /
                       ("varokey-test-" + std::to_string(owner));
        }
        ~Folder()
        {
            std::error_code ignored;
            if (::getpid() == owner)
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}
