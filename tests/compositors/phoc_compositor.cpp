// phoc 0.24 and 0.46 (Phosh's compositor, on wlroots) headless: WLR_BACKENDS=headless, the pixman
// renderer, one output of its configuration file. phoc gives a test from outside the toplevels it
// announces through wlr-foreign-toplevel-management (read by the tests' toplevel_probe), the
// sockets' owners (ss) and wlr-screencopy (grim).
// Implemented: start at scale 1 or 2, list (title, app_id, the client's pid; the client area is
// the output's, as phoc maximizes every toplevel), capture (the output, which the window fills),
// kill.
// Not implemented: resize, fullscreen, maximize, an output scale change, close: phoc takes them
// only from its shell (Phosh), through protocols of its own.
// NOTE: phoc 0.24 logged a new toplevel's title and app_id at debug level; 0.46 logs the toplevel
// before the client has named it. The probe asks phoc itself, on both.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command.h"
#include "compositor.h"

namespace compositors {

namespace {

constexpr int kOutputWidth = 1600;  // logical pixels
constexpr int kOutputHeight = 1200;
const Milliseconds kStartTimeout{30000};

class PhocCompositor : public Compositor {
public:
    explicit PhocCompositor(double scale) : scale_(static_cast<int>(scale)) {
        runtime_ = std::make_unique<RuntimeDirectory>("project1-phoc");
        if (runtime_->path().empty()) return;
        const std::string directory = runtime_->path();
        std::ofstream(directory + "/phoc.ini") << "[core]\n"
                                                  "xwayland=false\n"
                                                  "\n"
                                                  "[output:HEADLESS-1]\n"
                                               << "mode=" << kOutputWidth * scale_ << "x" << kOutputHeight * scale_
                                               << "\n"
                                                  "scale="
                                               << scale_ << "\n";
        // NOTE: setpriv gives it a parent-death signal, so that a test killed by CTest's time-out
        // leaves no compositor behind; GLib writes debug messages to stdout, which goes to stderr
        // with the rest of the log.
        process_ = std::make_unique<harness::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig=TERM", "--", "/bin/sh", "-c",
                                     "exec \"$0\" \"$@\" 1>&2", "/usr/bin/phoc", "-C", directory + "/phoc.ini"},
            Environment{{"XDG_RUNTIME_DIR", directory},
                        {"HOME", directory},
                        {"XDG_CONFIG_HOME", directory + "/config"},
                        {"XDG_CACHE_HOME", directory + "/cache"},
                        {"GSETTINGS_BACKEND", "memory"},
                        {"WLR_BACKENDS", "headless"},
                        {"WLR_RENDERER", "pixman"},
                        {"WLR_LIBINPUT_NO_DEVICES", "1"},
                        {"WAYLAND_DISPLAY", ""},
                        {"WAYLAND_SOCKET", ""},
                        {"DISPLAY", ""}});
        ready_ = harness::WaitUntil(
            [&] { return !process_->Running() || Capture({}).width == kOutputWidth * scale_; }, kStartTimeout);
        ready_ = ready_ && process_->Running();
    }

    ~PhocCompositor() override { StopStarted(process_); }

    bool ready() const override { return ready_; }
    pid_t pid() const override { return process_ ? process_->pid() : -1; }
    Environment ClientEnvironment() const override {
        return {{"XDG_RUNTIME_DIR", runtime_ ? runtime_->path() : ""}, {"WAYLAND_DISPLAY", kSocketName}, {"DISPLAY", ""}};
    }
    std::string Log() const override { return process_ ? process_->Stderr() : ""; }

    // The toplevels phoc announces, each given the pid of a client on its socket (the tests run
    // one); the client area is the output's.
    std::vector<ShownWindow> Windows() override {
        std::vector<ShownWindow> windows;
        const std::vector<pid_t> clients = Clients();
        if (clients.empty()) return windows;
        const package::CommandResult probe =
            package::RunCommand({TOPLEVEL_PROBE_PATH}, ClientEnvironment(), Milliseconds(10000));
        if (probe.status != 0) return windows;
        std::istringstream lines(probe.out);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind, title, appId;
            if (!(fields >> kind >> title >> appId) || kind != "toplevel") continue;
            ShownWindow window;
            window.handle = std::to_string(++count);
            window.pid = clients.front();
            window.title = FromHex(title);
            window.appId = FromHex(appId);
            window.width = kOutputWidth;
            window.height = kOutputHeight;
            windows.push_back(window);
        }
        return windows;
    }

    bool Resize(const ShownWindow&, int, int) override { return false; }
    bool SetFullscreen(const ShownWindow&, bool) override { return false; }
    bool SetMaximized(const ShownWindow&, bool) override { return false; }
    bool SetOutputScale(double) override { return false; }

    // The output as grim reads it (wlr-screencopy): the maximized window covers all of it.
    harness::Image Capture(const ShownWindow&) override {
        if (!process_) return {};
        const package::CommandResult grim =
            package::RunCommand({"grim", "-t", "ppm", "-"}, ClientEnvironment(), Milliseconds(10000));
        if (grim.status != 0) return {};
        return ReadPpm(grim.out);
    }

    bool Close(const ShownWindow&) override { return false; }

    void Kill() override {
        if (process_) process_->Signal(SIGKILL);
    }

private:
    static constexpr const char* kSocketName = "wayland-0";

    // The processes, other than phoc, at the other end of a connection to phoc's Wayland socket,
    // from ss's list of Unix sockets: phoc's ends name the socket's path and the peer's inode.
    std::vector<pid_t> Clients() {
        const package::CommandResult ss = package::RunCommand({"ss", "-xpH"}, {}, Milliseconds(10000));
        if (ss.status != 0) return {};
        const std::string socketPath = runtime_->path() + "/" + kSocketName;
        std::vector<std::string> peers;
        std::istringstream lines(ss.out);
        std::string line;
        std::vector<std::string> all;
        while (std::getline(lines, line)) {
            all.push_back(line);
            std::istringstream fields(line);
            std::string netid, state, receive, send, local, inode, peer, peerInode;
            fields >> netid >> state >> receive >> send >> local >> inode >> peer >> peerInode;
            if (local == socketPath && peerInode != "0") peers.push_back(peerInode);
        }
        std::vector<pid_t> clients;
        for (const std::string& entry : all) {
            std::istringstream fields(entry);
            std::string netid, state, receive, send, local, inode;
            fields >> netid >> state >> receive >> send >> local >> inode;
            if (std::find(peers.begin(), peers.end(), inode) == peers.end()) continue;
            const auto at = entry.find("pid=");
            if (at == std::string::npos) continue;
            const pid_t client = static_cast<pid_t>(std::atoi(entry.c_str() + at + 4));
            const std::string name = ProcessName(client);
            if (client != process_->pid() && name != "grim" && name != "toplevel_probe") clients.push_back(client);
        }
        return clients;
    }

    // The bytes a hex string stands for ("-" stands for nothing).
    static std::string FromHex(const std::string& hex) {
        std::string text;
        if (hex == "-") return text;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return text;
    }

    // The name the process runs under (its comm), empty when it has gone.
    static std::string ProcessName(pid_t pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }

    int scale_;
    std::unique_ptr<RuntimeDirectory> runtime_;
    std::unique_ptr<harness::ChildProcess> process_;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Compositor> StartPhoc(double scale) { return std::make_unique<PhocCompositor>(scale); }

}  // namespace compositors
