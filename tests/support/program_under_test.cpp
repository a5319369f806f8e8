// The Linux program, the Windows program under Wine and the arm64 program under qemu-user, and
// the session that runs any of them.
#include "program_under_test.h"

#include <X11/Xatom.h>

#include <filesystem>

#include "program_session.h"
#include "wine_prefix.h"

namespace session {

namespace {

// The Linux program (PROJECT1_PATH): its window is its client area, and the desktop's
// resources give its dpi.
class LinuxProgram : public ProgramUnderTest {
public:
    Port port() const override { return Port::Linux; }

    ::testing::AssertionResult Prepare(harness::XClient& client, int dpi) override {
        if (dpi == 0) return ::testing::AssertionSuccess();
        const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
        XChangeProperty(client.display(), client.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
        client.Sync();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<harness::ChildProcess> Start(const std::string& display, harness::Environment extra) override {
        extra.emplace_back("DISPLAY", display);
        return std::make_unique<harness::ChildProcess>(LinuxProgramCommand(port()), std::move(extra));
    }

    std::unique_ptr<harness::ChildProcess> StartAlongside(const std::string& display,
                                                          std::vector<std::string> argv) override {
        return std::make_unique<harness::ChildProcess>(std::move(argv), harness::Environment{{"DISPLAY", display}});
    }

    Window ClientArea(harness::XClient& client, Window topLevel) override {
        return client.Geometry(topLevel).viewable ? topLevel : 0;
    }

    // NOTE: the X11 backend resolves clBtnFace to the Windows default, 0xF0F0F0.
    std::optional<std::uint32_t> FormColour() override { return 0xF0F0F0; }

    // One line of the program's own names the lost connection.
    ::testing::AssertionResult ReportsTheLostServer(const std::string& text, const std::string&) override {
        const std::vector<std::string> ours = LinesStartingWith(text, "Project1:");
        if (ours.size() != 1) return ::testing::AssertionFailure() << "not one line of the program's: " << text;
        if (ours[0].find("connection to the X server") == std::string::npos)
            return ::testing::AssertionFailure() << "the line does not name the lost connection: " << ours[0];
        return ::testing::AssertionSuccess();
    }

    void End() override {}
};

// The arm64 Linux program (PROJECT1_ARM64_PATH, the linux-arm64 preset's) through qemu-user: the
// Linux program in every answer, once it is there and built from the current sources.
// NOTE: qemu-user runs the program in the process it was started as, so the process the test
// started owns the window (its _NET_WM_PID, the compositor's client pid) and gives its status.
class Arm64Program : public LinuxProgram {
public:
    Port port() const override { return Port::Arm64; }

    ::testing::AssertionResult Prepare(harness::XClient& client, int dpi) override {
        const std::string problem = ProgramProblem(Port::Arm64);
        if (!problem.empty()) return ::testing::AssertionFailure() << problem;
        return LinuxProgram::Prepare(client, dpi);
    }
};

// The Windows program (PROJECT1_EXE) under Wine, in a prefix of the test's own.
class WineProgram : public ProgramUnderTest {
public:
    Port port() const override { return Port::Wine; }

    ::testing::AssertionResult Prepare(harness::XClient&, int dpi) override {
        const std::string problem = ProgramProblem(Port::Wine);
        if (!problem.empty()) return ::testing::AssertionFailure() << problem;
        prefix_ = std::make_unique<harness::WinePrefix>();
        std::string message;
        if (!prefix_->Create(message)) return ::testing::AssertionFailure() << message;
        if (dpi != 0 && !prefix_->SetDpi(dpi, message)) return ::testing::AssertionFailure() << message;
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<harness::ChildProcess> Start(const std::string& display, harness::Environment extra) override {
        harness::Environment environment = prefix_->ForProcess(display);
        environment.insert(environment.end(), extra.begin(), extra.end());
        return std::make_unique<harness::ChildProcess>(std::vector<std::string>{"wine", PROJECT1_EXE},
                                                       std::move(environment));
    }

    std::unique_ptr<harness::ChildProcess> StartAlongside(const std::string& display,
                                                          std::vector<std::string> argv) override {
        argv.insert(argv.begin(), "wine");
        return std::make_unique<harness::ChildProcess>(std::move(argv), prefix_->ForProcess(display));
    }

    // NOTE: Wine shows a window's OpenGL drawing in a child X window that covers exactly the
    // Win32 client area; without OpenGL there is no child and the top-level X window (the window
    // less the frame Wine leaves to the window manager) is the client area. Either way it is the
    // largest viewable child, or the top-level itself when it has none.
    Window ClientArea(harness::XClient& client, Window topLevel) override {
        Window best = topLevel;
        long bestArea = -1;
        for (Window child : client.Children(topLevel)) {
            const harness::WindowGeometry g = client.Geometry(child);
            if (g.viewable && static_cast<long>(g.width) * g.height > bestArea) {
                best = child;
                bestArea = static_cast<long>(g.width) * g.height;
            }
        }
        return client.Geometry(best).viewable ? best : 0;
    }

    std::optional<std::uint32_t> FormColour() override { return prefix_ ? prefix_->ButtonFace() : std::nullopt; }

    // NOTE: winex11 leaves a broken connection to Xlib's own handler, which prints its report and
    // ends the process with status 1 before any code of the program runs; so the lines are Xlib's,
    // in one of two forms by whether it notices on a read or a write, one report for each Wine
    // process that was using the connection (the program and its desktop).
    ::testing::AssertionResult ReportsTheLostServer(const std::string& text, const std::string& display) override {
        const std::vector<std::string> lines = LinesStartingWith(text, "");
        if (lines.empty()) return ::testing::AssertionFailure() << "the end went unsaid";
        for (const std::string& line : lines) {
            const bool xlibReport = line.rfind("X connection to " + display + " broken", 0) == 0 ||
                                    line.rfind("XIO:  fatal IO error", 0) == 0 || line.rfind("      after ", 0) == 0;
            if (!xlibReport) return ::testing::AssertionFailure() << "not Xlib's report of the lost server: " << line;
        }
        if (text.find(display) == std::string::npos)
            return ::testing::AssertionFailure() << "the report does not name " << display << ": " << text;
        return ::testing::AssertionSuccess();
    }

    void End() override {
        if (prefix_) prefix_->Stop();
    }

private:
    std::unique_ptr<harness::WinePrefix> prefix_;
};

}  // namespace

const char* PortName(Port port) {
    switch (port) {
    case Port::Linux: return "Linux";
    case Port::Wine: return "Wine";
    case Port::Arm64: return "Arm64";
    }
    return "?";
}

void PrintTo(Port port, std::ostream* out) { *out << PortName(port); }

std::vector<std::string> LinuxProgramCommand(Port port, std::vector<std::string> arguments) {
    std::vector<std::string> command =
        port == Port::Arm64 ? std::vector<std::string>{"qemu-aarch64-static", PROJECT1_ARM64_PATH}
                            : std::vector<std::string>{PROJECT1_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

// NOTE: the arm64 program comes from another build tree, which this one cannot make up to date;
// a source under src/ or res/ newer than the program stands for a change it may not carry (a
// conservative test: the tree's own dependency lists would name fewer files).
std::string ProgramProblem(Port port) {
    if (port == Port::Wine) return harness::WindowsProgramProblem(PROJECT1_EXE, "Project1", PROJECT1_SOURCE_DIR);
    if (port == Port::Linux) return "";
    namespace fs = std::filesystem;
    const std::string rebuild = "build it with `cmake --preset linux-arm64 && cmake --build build/linux-arm64`";
    std::error_code error;
    const auto built = fs::last_write_time(PROJECT1_ARM64_PATH, error);
    if (error) return std::string(PROJECT1_ARM64_PATH) + " is missing: " + rebuild;
    for (const char* folder : {"src", "res"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(PROJECT1_SOURCE_DIR) / folder, error)) {
            if (!entry.is_regular_file() || entry.last_write_time() <= built) continue;
            return std::string(PROJECT1_ARM64_PATH) + " is older than " + entry.path().string() + ": " + rebuild;
        }
    }
    return "";
}

std::unique_ptr<ProgramUnderTest> MakeProgramUnderTest(Port port) {
    switch (port) {
    case Port::Linux: return std::make_unique<LinuxProgram>();
    case Port::Wine: return std::make_unique<WineProgram>();
    case Port::Arm64: return std::make_unique<Arm64Program>();
    }
    return nullptr;
}

Session::Session(Port port) : program_(MakeProgramUnderTest(port)) {}

Session::~Session() {
    EndProgram();
    client_.reset();
    server_.reset();
}

void Session::EndProgram() {
    process_.reset();
    program_->End();
}

::testing::AssertionResult Session::StartServer(std::vector<std::string> serverArguments) {
    server_ = std::make_unique<harness::XvfbServer>(std::move(serverArguments));
    if (server_->display().empty()) return ::testing::AssertionFailure() << "Xvfb did not start";
    client_ = std::make_unique<harness::XClient>(server_->display());
    if (client_->display() == nullptr)
        return ::testing::AssertionFailure() << "cannot open display " << server_->display();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Session::StartProgram(harness::Environment environment, int dpi,
                                                 std::function<Window()> findWindow) {
    if (const auto prepared = program_->Prepare(*client_, dpi); !prepared) return prepared;
    process_ = program_->Start(server_->display(), std::move(environment));
    if (!findWindow) findWindow = [&] { return program_->FindWindow(*client_, harness::kTimeout); };
    window_ = findWindow();
    if (window_ == 0)
        return ::testing::AssertionFailure() << "no window captioned " << harness::kCaption
                                             << "; stderr: " << process_->Stderr();
    return FindClientAreaAgain();
}

::testing::AssertionResult Session::Start(harness::Environment environment, int dpi) {
    if (const auto started = StartServer(); !started) return started;
    return StartProgram(std::move(environment), dpi);
}

::testing::AssertionResult Session::FindClientAreaAgain() {
    clientArea_ = program_->WaitClientArea(*client_, window_, harness::kTimeout);
    if (clientArea_ == 0)
        return ::testing::AssertionFailure() << "the window shows no client area; stderr: " << process_->Stderr();
    return ::testing::AssertionSuccess();
}

void Session::LoseServer() {
    client_.reset();
    server_->Stop();
}

std::string Session::Name(const std::string& what) const { return std::string(PortName(port())) + "-" + what; }

}  // namespace session
