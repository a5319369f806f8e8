// Wine for the tests: a prefix of the test's own, and the check that the Windows program it runs
// is there and built from the sources as they are now.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process.h"

namespace harness {

// How long Wine may take over a prefix: making one, a program in it, ending its processes.
// NOTE: making a new prefix (registry, system directories) takes Wine several seconds, more on a
// loaded machine; every later start in the same prefix takes well under one.
inline constexpr Milliseconds kWinePrefixTimeout = 12 * kTimeout;

// A Wine prefix in a new temporary directory; its Wine processes are ended and the directory
// removed with the object.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Makes the prefix (wineboot --init, without a display) and waits until its wineserver has
    // gone, so that its registry is on disk; false with the reason in message when it could not.
    bool Create(std::string& message);
    const std::string& path() const { return path_; }
    // A quiet Wine process in this prefix on the display, without the Mono and Gecko installers.
    Environment ForProcess(const std::string& display) const;
    // Sets the screen's dots per inch (the user's LogPixels) for the programs started later;
    // false with the reason in message when it could not.
    bool SetDpi(int dpi, std::string& message);
    // The desktop's button face colour (clBtnFace, the form's colour) as 0xRRGGBB, read from the
    // prefix's user registry; nothing when the prefix does not set it.
    std::optional<std::uint32_t> ButtonFace() const;
    // Ends every Wine process of the prefix (wineserver -k) and waits until the server is gone.
    void Stop();

private:
    // Runs a Wine program in the prefix without a display and waits until it and the prefix's
    // wineserver have ended; false with the reason in message when it did not end well.
    bool RunToEnd(std::vector<std::string> argv, std::string& message);

    std::string directory_;
    std::string path_;
};

// Empty when the Windows program exists and no file it was built from is newer than it: the
// sources its CMake target's objects were compiled from (as the compiler's dependency files list
// them), the resources and the build's own files; otherwise what is wrong and how to put it right,
// in one line. target is the CMake target that builds exe, in the build directory exe lies in.
std::string WindowsProgramProblem(const std::string& exe, const std::string& target,
                                  const std::string& sourceDirectory);

}  // namespace harness
