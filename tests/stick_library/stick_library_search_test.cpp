// The default library name, found through the system's library search. CTest runs this
// with LD_LIBRARY_PATH naming a folder that holds a stand-in libkorva.so.

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "stick/stick_library.h"

TEST(StickLibrarySearchTest, DefaultNameIsFoundThroughTheLibrarySearch)
{
    unsetenv("VAROKEY_STICK_LIBRARY");
    std::string diagnostic;
    ASSERT_TRUE(Load_StickLibrary("", &diagnostic)) << diagnostic;
    std::memset(StickInfo, 0, StickInfoSize);
    EXPECT_EQ(getSerialNumber(StickInfo), 0);
    EXPECT_STREQ(StickInfo, "KORVA-001S1234567890 FW-0111");
    EXPECT_EQ(initSwDownLoad(), 0);
    Unload_StickLibrary();
}
