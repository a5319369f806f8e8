// Who the application is. The class library names windows, tells the desktop which program they
// belong to and prefixes its messages from this record, which the application's target defines;
// the library itself holds no application's name or icon.
#pragma once

#include <cstdint>

struct TApplicationIdentity {
    const char* Title;           // the program's name, as in "Project1: ..." on stderr
    const char* DisplayName;     // the name users see: the main form's caption, the message boxes' caption
    const char* Version;         // "1.0.0"
    const char* Summary;         // one line on what the program is, for --help and the desktop
    const char* ApplicationId;   // reverse-DNS: the desktop entry, the icon and the Wayland app_id
    const char* WindowInstance;  // WM_CLASS instance name
    const char* WindowClass;     // WM_CLASS class name, the desktop entry's StartupWMClass
    int IconSize;                // the icon is IconSize x IconSize pixels
    const std::uint32_t* IconPixels;  // 0xAARRGGBB, rows top to bottom
};

// Defined by the application's target.
extern const TApplicationIdentity ApplicationIdentity;
