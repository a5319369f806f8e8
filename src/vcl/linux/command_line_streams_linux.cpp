// The command line's answer on Linux: the usage text's environment, and the standard streams as
// they are. Apart from ProgramArguments, so that a program that defines that itself keeps these.
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "forms_linux.h"

// Where the window goes on Linux, and the environment that says so.
std::string PlatformHelpText() {
    return "Environment (where the window goes):\n"
           "  DISPLAY                       the X server, for the X11 backend\n"
           "  WAYLAND_DISPLAY               the Wayland compositor, for the Wayland backend\n"
           "                                (without it, wayland-0 in XDG_RUNTIME_DIR)\n"
           "  PROJECT1_BACKEND=x11|wayland  use this backend and no other\n"
           "Without PROJECT1_BACKEND (or with it empty) the program takes Wayland when a\n"
           "compositor answers within " +
           std::to_string(kCompositorAnswerMilliseconds / 1000) +
           " s, X11 otherwise (the X server has as long).\n"
           "When neither can be had, one line says why of both (\"no Wayland compositor\n"
           "at ... (...) and cannot open the X display ...\") and the status is 1.\n";
}

// The standard streams are the terminal's already.
void PrepareAnswerStreams() {}

// On stdout, as it is.
void WriteAnswer(const std::string& answer) { std::fputs(answer.c_str(), stdout); }
