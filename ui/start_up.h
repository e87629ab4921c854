#pragma once
// The program's start-up once the application object exists: the two windows, the main
// window's showing and the message loop.

#include <string>
#include <vector>

#include "frontend/window_converter.h"

// Stores the argument text, creates the main window (which writes through `converter`) and
// then the info window, shows the main window through FormShow and runs the message loop
// until the program is asked to end. An exception that escapes is shown in the error box.
// Returns 0 in every case.
int Run_StartUp(const std::string& argumentText, WindowConverter converter);

