// What the Wine window-manager, storm and fault tests share: one Wine prefix for the whole test
// binary, the Windows program started in it on a given display, the X window that shows its
// client area, and the end of every Wine process of the prefix after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "program_session.h"
#include "x11_harness.h"

namespace wine {

using harness::Milliseconds;

// NOTE: making a new prefix (registry, system directories) takes Wine several seconds, more on a
// loaded machine; every later start in the same prefix takes well under one.
inline const Milliseconds kPrefixTimeout{180000};
inline const Milliseconds kTimeout{15000};

// A Wine prefix in a new temporary directory, made once for the test binary and removed at its end.
// Tests run one after another in it; each ends with Stop, so the next one starts with a
// wineserver of its own on its own display.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Makes the prefix (wineboot --init) and waits until its wineserver has gone; false with the
    // reason in message when it could not.
    bool Create(std::string& message);
    const std::string& path() const { return path_; }
    // A quiet Wine process in this prefix on the display, without the Mono and Gecko installers.
    session::Environment Environment(const std::string& display) const;
    // The desktop's button face colour (clBtnFace, the form's colour) as 0xRRGGBB, read from the
    // prefix's user registry; nothing when the prefix does not set it.
    std::optional<std::uint32_t> ButtonFace() const;
    // Ends every Wine process of the prefix (wineserver -k) and waits until the server is gone.
    void Stop();

private:
    std::string directory_;
    std::string path_;
};

// The prefix of this test binary, made by a test environment before the first test.
WinePrefix& SharedPrefix();

// Runs Project1.exe (PROJECT1_EXE) under Wine in the shared prefix on the display.
std::unique_ptr<harness::ChildProcess> StartProgram(const std::string& display, session::Environment extra = {});

// The viewable top-level window captioned as the program's window, waited for up to the timeout;
// 0 if none appeared.
// NOTE: winex11 may make the X window anew when the window's visual changes (as setting a pixel
// format may), so a window of that caption found once need not be the one that is shown.
Window FindShownWindow(harness::XClient& client, Milliseconds timeout);

// NOTE: Wine shows a window's OpenGL drawing in a child X window that covers exactly the Win32
// client area; without OpenGL there is no child and the top-level X window (the window less the
// frame Wine leaves to the window manager) is the client area. Either way it is the largest
// viewable child, or the top-level itself when it has none; 0 while nothing is viewable.
Window ClientArea(harness::XClient& client, Window topLevel);

using harness::WaitUntil;

}  // namespace wine
