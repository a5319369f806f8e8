// The program under test on each port: the Linux program, the Windows program under Wine, and the
// arm64 Linux program under qemu-user. A test written against ProgramUnderTest runs as one row per
// port; what a port does differently
// (how the program starts and finds its window, which X window shows its client area, the form's
// colour, the dpi setting, how its stderr tells a lost server) is answered here, and what it
// cannot do as the other does is said by the test's table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "x11_harness.h"

namespace session {

using harness::Milliseconds;

enum class Port { Linux, Wine, Arm64 };

// "Linux", "Wine" or "Arm64": the port's part of a test's name, and of its screenshots' names.
const char* PortName(Port port);
void PrintTo(Port port, std::ostream* out);
// The Linux and the Windows program, for a table of test rows.
// NOTE: the arm64 program is the Linux program built for another architecture and run through
// qemu-user, which makes it some ten times slower; a table gives it a row only where a port to
// another architecture can break what the row checks (the first frame's arithmetic and the
// architecture's Mesa, a resize, the dpi, the line without GL, a clean close).
inline const std::vector<Port> kPorts = {Port::Linux, Port::Wine};

// The command that starts a Linux port's program (the Linux program, or the arm64 program through
// qemu-user), with its arguments after it.
std::vector<std::string> LinuxProgramCommand(Port port, std::vector<std::string> arguments = {});
// Empty when the port's program is built and not older than a source of the tree, else why not
// and how to build it.
std::string ProgramProblem(Port port);

// How the program is run on one port.
class ProgramUnderTest {
public:
    virtual ~ProgramUnderTest() = default;
    virtual Port port() const = 0;
    // Makes ready what the program needs before it starts on a screen of the given dots per
    // inch (0 leaves the desktop's own): on Linux the desktop's Xft.dpi, under Wine a prefix of
    // the test's own and its LogPixels.
    virtual ::testing::AssertionResult Prepare(harness::XClient& client, int dpi) = 0;
    // Starts the program on the display, with extra environment.
    virtual std::unique_ptr<harness::ChildProcess> Start(const std::string& display,
                                                         harness::Environment extra = {}) = 0;
    // Starts another program of the port's next to the program (under Wine, in the same prefix and
    // so under the same wineserver), a probe that looks at it from outside.
    virtual std::unique_ptr<harness::ChildProcess> StartAlongside(const std::string& display,
                                                                  std::vector<std::string> argv) = 0;
    // The program's window: the viewable top-level window with its caption, waited for up to the
    // timeout; 0 if none appeared.
    // NOTE: winex11 may make the X window anew when the window's visual changes (as setting a
    // pixel format may), so a window of that caption found once need not be the one shown.
    virtual Window FindWindow(harness::XClient& client, Milliseconds timeout) {
        return client.FindWindowByName(harness::kCaption, timeout, true);
    }
    // The X window that shows the client area of the top-level window; 0 while none is viewable.
    virtual Window ClientArea(harness::XClient& client, Window topLevel) = 0;
    // The same, waited for up to the timeout; 0 if none became viewable.
    Window WaitClientArea(harness::XClient& client, Window topLevel, Milliseconds timeout) {
        Window area = 0;
        harness::WaitUntil([&] { return (area = ClientArea(client, topLevel)) != 0; }, timeout);
        return area;
    }
    // The form's colour (clBtnFace) as this desktop resolves it, 0xRRGGBB.
    virtual std::optional<std::uint32_t> FormColour() = 0;
    // Success when stderr tells, in the port's form, that the connection to the X server on the
    // display went away.
    virtual ::testing::AssertionResult ReportsTheLostServer(const std::string& text, const std::string& display) = 0;
    // Ends whatever of the program's outlives its process (under Wine, every process of the prefix).
    virtual void End() = 0;
};

std::unique_ptr<ProgramUnderTest> MakeProgramUnderTest(Port port);

// A private Xvfb, the test's client on it, and the program under test with its window found:
// the set-up and tear-down every window test shares.
class Session {
public:
    explicit Session(Port port);
    // Ends the program, then what it left (Wine's processes), then the client, then the server.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts the server, with extra arguments, and the test's client on it.
    ::testing::AssertionResult StartServer(std::vector<std::string> serverArguments = {});
    // Prepares the port for the dpi (0: the desktop's own), starts the program with extra
    // environment and waits until findWindow (by default: the viewable top-level window with
    // the program's caption) gives its window and a client area shows.
    ::testing::AssertionResult StartProgram(harness::Environment environment = {}, int dpi = 0,
                                            std::function<Window()> findWindow = {});
    // Both, for a test that needs nothing in between.
    ::testing::AssertionResult Start(harness::Environment environment = {}, int dpi = 0);
    // Finds the client area again (under Wine its X window may be made anew) and waits until it
    // is viewable.
    ::testing::AssertionResult FindClientAreaAgain();
    // Ends the program, then what it left (Wine's processes); the server stays.
    void EndProgram();
    // Takes the server away: the test's own connection first, as Xlib would end the test on the
    // lost server too.
    void LoseServer();

    Port port() const { return program_->port(); }
    // The port's name followed by the case's, for screenshots.
    std::string Name(const std::string& what) const;
    ProgramUnderTest& program() { return *program_; }
    harness::XvfbServer& server() { return *server_; }
    harness::XClient& client() { return *client_; }
    harness::ChildProcess& process() { return *process_; }
    Window window() const { return window_; }
    Window clientArea() const { return clientArea_; }

private:
    std::unique_ptr<ProgramUnderTest> program_;
    std::unique_ptr<harness::XvfbServer> server_;
    std::unique_ptr<harness::XClient> client_;
    std::unique_ptr<harness::ChildProcess> process_;
    Window window_ = 0;
    Window clientArea_ = 0;
};

}  // namespace session
