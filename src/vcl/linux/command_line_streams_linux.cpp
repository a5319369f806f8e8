// The command line's answer on Linux: the usage text's environment, and the standard streams as
// they are. Apart from ProgramArguments, so that a program that defines that itself keeps these.
#include <string>

#include "CommandLine.h"

// Where the window goes on Linux, and the environment that says so.
std::string PlatformHelpText() {
    return "Environment (where the window goes):\n"
           "  DISPLAY                       the X server, for the X11 backend\n"
           "  WAYLAND_DISPLAY               the Wayland compositor, for the Wayland backend\n"
           "  PROJECT1_BACKEND=x11|wayland  use this backend and no other\n";
}

// The standard streams are the terminal's already.
void PrepareAnswerStreams() {}
