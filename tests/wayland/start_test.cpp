// The start when WAYLAND_DISPLAY names a socket that is no compositor for the program: one that
// takes the connection and never answers, one whose queue is full, one that writes garbage, one
// that closes at once, one that answers as an HTTP server, one a compositor left behind, and weston
// with its fullscreen shell (no xdg_wm_base). Each with a live X server on DISPLAY (the window opens
// there), with none (one line that tells why of both, status 1), and with PROJECT1_BACKEND=wayland
// (one line, status 1). And an X server's socket that never answers. The misbehaving peers are the
// test's own listening sockets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "program_on_weston.h"
#include "weston_session.h"

namespace {

using namespace weston_program;

// How a peer on the socket behaves.
enum class Peer {
    NeverAnswers,     // takes the connection, reads what comes, says nothing
    NeverAccepts,     // listens with a full queue and takes no connection
    Garbage,          // takes the connection and writes bytes that are not Wayland
    ClosesAtOnce,     // takes the connection and closes it (an X server's or D-Bus socket refusing)
    HttpReply,        // answers as an HTTP server does to what it cannot read, then closes
    Gone,             // the socket file of a listener that has ended
    FullscreenShell,  // weston with fullscreen-shell.so: a compositor, but with no xdg_wm_base
};

// A listening Unix socket at path that behaves as peer, served by a thread of its own until the
// object goes.
class MisbehavingSocket {
public:
    // NOTE: a path that starts with '@' names an abstract socket (the rest of it), as X servers
    // listen on besides their file in /tmp/.X11-unix.
    MisbehavingSocket(Peer peer, const std::string& path) : peer_(peer) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        socklen_t length = sizeof address;
        if (path[0] == '@') {
            address.sun_path[0] = '\0';
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
        }
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
            listen(listener_, peer == Peer::NeverAccepts ? 0 : 16) != 0)
            return;
        if (peer == Peer::Gone) {
            close(listener_);  // NOTE: the file stays, as a compositor that was killed leaves it
            listener_ = -1;
            ready_ = true;
            return;
        }
        if (peer == Peer::NeverAccepts) {
            // Fills the queue: connections of its own until one more would have to wait.
            for (int i = 0; i < 64; ++i) {
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
                    close(fd);
                    ready_ = errno == EAGAIN;
                    return;
                }
                fillers_.push_back(fd);
            }
            return;
        }
        if (pipe2(stop_, O_CLOEXEC) != 0) return;
        ready_ = true;
        thread_ = std::thread([this] { Serve(); });
    }

    ~MisbehavingSocket() {
        if (thread_.joinable()) {
            const char byte = 0;
            (void)!write(stop_[1], &byte, 1);
            thread_.join();
        }
        for (int fd : fillers_) close(fd);
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0) close(fd);
    }

    bool ready() const { return ready_; }

private:
    // Takes connections and treats each as the peer does, until told to stop.
    void Serve() {
        std::vector<int> clients;
        for (;;) {
            std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int fd : clients) watched.push_back({fd, POLLIN, 0});
            if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) break;
            if (watched[0].revents != 0) break;
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (watched[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t got = read(watched[i].fd, buffer, sizeof buffer);
                if (peer_ == Peer::HttpReply && got > 0) {
                    const std::string reply =
                        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 11\r\n"
                        "Connection: close\r\n\r\nBad Request";
                    (void)!write(watched[i].fd, reply.data(), reply.size());
                }
                if (got <= 0 || peer_ == Peer::HttpReply) {
                    close(watched[i].fd);
                    clients.erase(std::find(clients.begin(), clients.end(), watched[i].fd));
                }
            }
            if (watched[1].revents == 0) continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (peer_ == Peer::ClosesAtOnce) {
                close(client);
                continue;
            }
            if (peer_ == Peer::Garbage) {
                // Bytes no Wayland message starts with: a header that names object 0xfefefeff and
                // a length of 0xfcfd bytes, and more of the same.
                std::string garbage;
                for (int i = 0; i < 8192; ++i) garbage += static_cast<char>(0xFF - (i % 4));
                fcntl(client, F_SETFL, O_NONBLOCK);
                (void)!write(client, garbage.data(), garbage.size());
            }
            clients.push_back(client);
        }
        for (int fd : clients) close(fd);
    }

    Peer peer_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::vector<int> fillers_;
    bool ready_ = false;
    std::thread thread_;
};

// A private headless weston with its fullscreen shell on a runtime directory of its own, stopped
// by its process id.
class FullscreenWeston {
public:
    explicit FullscreenWeston(const std::string& runtimeDirectory, const std::string& socketName) {
        // NOTE: setpriv gives weston a parent-death signal, so that a test killed by CTest's
        // time-out leaves no compositor behind.
        process_ = std::make_unique<harness::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig=TERM", "--", "/usr/bin/weston",
                                     "--backend=headless-backend.so", "--use-pixman", "--shell=fullscreen-shell.so",
                                     "--width=800", "--height=600", "--socket=" + socketName, "--idle-time=0",
                                     "--log=" + runtimeDirectory + "/weston.log"},
            Environment{{"XDG_RUNTIME_DIR", runtimeDirectory}, {"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""},
                        {"DISPLAY", ""}});
        const std::string path = runtimeDirectory + "/" + socketName;
        ready_ = harness::WaitUntil(
                     [&] {
                         if (!process_->Running()) return true;
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
                         const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                         const bool accepted =
                             connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
                         close(fd);
                         return accepted;
                     },
                     Milliseconds(20000)) &&
                 process_->Running();
    }
    ~FullscreenWeston() {
        process_->Signal(SIGTERM);
        if (!process_->WaitExit(Milliseconds(5000))) process_->Signal(SIGKILL);
        process_->WaitExit(Milliseconds(5000));
    }
    bool ready() const { return ready_; }
    std::string Stderr() const { return process_->Stderr(); }

private:
    std::unique_ptr<harness::ChildProcess> process_;
    bool ready_ = false;
};

// Where the program is started: with a live X server on DISPLAY, with none, or told to use Wayland.
enum class Session { XServerAnswers, NoXServer, WaylandForced };

struct SocketRow {
    const char* name;
    Peer peer;
    const char* reason;  // what the line says in parentheses after the socket's path
};
void PrintTo(const SocketRow& row, std::ostream* out) { *out << row.name; }

const SocketRow kSocketRows[] = {
    {"NeverAnswers", Peer::NeverAnswers, "(no answer within 5 s)"},
    {"NeverAccepts", Peer::NeverAccepts, "(it takes no connection within 5 s)"},
    {"Garbage", Peer::Garbage, "(what it sent is not the Wayland protocol: a message longer than Wayland takes)"},
    {"ClosesAtOnce", Peer::ClosesAtOnce, "(it closed the connection: "},
    {"HttpReply", Peer::HttpReply, "(it closed the connection: "},
    {"Gone", Peer::Gone, "(Connection refused)"},
    {"FullscreenShell", Peer::FullscreenShell, "(the one there offers no xdg_wm_base, which windows need)"},
};

class SocketTableTest : public ::testing::TestWithParam<std::tuple<SocketRow, Session>> {};

// Whatever the socket does, the start ends: on the X server when one answers and Wayland was not
// asked for, else with one line that says why (of both, when both were tried) and status 1.
TEST_P(SocketTableTest, StartEndsWithTheXWindowOrOneLine) {
    const auto& [row, session] = GetParam();
    EmptyRuntimeDirectory runtime;
    ASSERT_FALSE(runtime.path().empty());
    const std::string socketName = "not-a-compositor";
    const std::string socketPath = runtime.path() + "/" + socketName;
    std::unique_ptr<MisbehavingSocket> peer;
    std::unique_ptr<FullscreenWeston> fullscreen;
    if (row.peer == Peer::FullscreenShell) {
        fullscreen = std::make_unique<FullscreenWeston>(runtime.path(), socketName);
        ASSERT_TRUE(fullscreen->ready()) << "weston with its fullscreen shell did not start: " << fullscreen->Stderr();
    } else {
        peer = std::make_unique<MisbehavingSocket>(row.peer, socketPath);
        ASSERT_TRUE(peer->ready()) << "the test's socket could not be set up at " << socketPath;
    }
    std::unique_ptr<harness::XvfbServer> xvfb;
    if (session != Session::NoXServer) {
        xvfb = std::make_unique<harness::XvfbServer>();
        ASSERT_FALSE(xvfb->display().empty()) << "Xvfb did not start";
    }
    Environment environment = {{"XDG_RUNTIME_DIR", runtime.path()},
                               {"WAYLAND_DISPLAY", socketName},
                               {"WAYLAND_SOCKET", ""},
                               {"DISPLAY", xvfb ? xvfb->display() : ""},
                               {"PROJECT1_BACKEND", session == Session::WaylandForced ? "wayland" : ""}};
    harness::ChildProcess program({PROJECT1_PATH}, environment);

    if (session == Session::XServerAnswers) {
        harness::XClient client(xvfb->display());
        const Window window = client.FindWindowByName(harness::kCaption, kTimeout, true);
        ASSERT_NE(window, 0u) << "no window on X; stderr: " << program.Stderr();
        client.SendDeleteWindow(window);
        EXPECT_EQ(program.WaitExit(kTimeout), 0) << program.Stderr();
        EXPECT_EQ(program.Stderr(), "");
        return;
    }
    const auto status = program.WaitExit(kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program did not end; stderr: " << program.Stderr();
    EXPECT_EQ(*status, 1);
    const std::string text = program.Stderr();
    EXPECT_TRUE(IsOneProgramLine(text)) << text;
    const std::string start = "Project1: no Wayland compositor at \"" + socketPath + "\" " + row.reason;
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    const std::string x11Part = ") and cannot open the X display \"\"\n";
    if (session == Session::NoXServer) {
        EXPECT_GE(text.size(), x11Part.size());
        EXPECT_EQ(text.compare(text.size() - std::min(text.size(), x11Part.size()), x11Part.size(), x11Part), 0)
            << text;
    } else {
        EXPECT_EQ(text.find("X display"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, SocketTableTest,
    ::testing::Combine(::testing::ValuesIn(kSocketRows),
                       ::testing::Values(Session::XServerAnswers, Session::NoXServer, Session::WaylandForced)),
    [](const auto& info) {
        const Session session = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) +
               (session == Session::XServerAnswers ? "_XServerAnswers"
                : session == Session::NoXServer    ? "_NoXServer"
                                                   : "_WaylandForced");
    });

// A display number of the machine's whose abstract X socket no server holds, with the test's
// silent listener on it; the number is found by trying, from one of the process's own.
struct SilentXDisplay {
    std::string name;  // ":N", empty when none could be had
    std::unique_ptr<MisbehavingSocket> socket;
    SilentXDisplay() {
        for (int n = 3000 + getpid() % 3000, tries = 0; tries < 200; ++n, ++tries) {
            const std::string file = "/tmp/.X11-unix/X" + std::to_string(n);
            if (access(file.c_str(), F_OK) == 0) continue;
            auto candidate = std::make_unique<MisbehavingSocket>(Peer::NeverAnswers, "@" + file);
            if (!candidate->ready()) continue;
            name = ":" + std::to_string(n);
            socket = std::move(candidate);
            return;
        }
    }
};

struct SilentXRow {
    const char* name;
    const char* backend;  // PROJECT1_BACKEND, empty for the automatic choice
    const char* lineStart;  // what the line says before the X server's silence
};
void PrintTo(const SilentXRow& row, std::ostream* out) { *out << row.name; }

class SilentXServerTest : public ::testing::TestWithParam<SilentXRow> {};

// An X socket that takes the connection and never answers holds the start no longer than the
// bound: one line, which says so (after why not Wayland, when Wayland was tried), and status 1.
TEST_P(SilentXServerTest, StartEndsWithOneLineThatSaysTheXServerDidNotAnswer) {
    const SilentXRow& row = GetParam();
    EmptyRuntimeDirectory runtime;
    ASSERT_FALSE(runtime.path().empty());
    SilentXDisplay display;
    ASSERT_FALSE(display.name.empty()) << "no free display number for the test's silent X socket";
    harness::ChildProcess program({PROJECT1_PATH}, {{"XDG_RUNTIME_DIR", runtime.path()},
                                                    {"WAYLAND_DISPLAY", ""},
                                                    {"WAYLAND_SOCKET", ""},
                                                    {"DISPLAY", display.name},
                                                    {"PROJECT1_BACKEND", row.backend}});
    const auto status = program.WaitExit(kTimeout);
    ASSERT_TRUE(status.has_value()) << "the program did not end; stderr: " << program.Stderr();
    EXPECT_EQ(*status, 1);
    const std::string start = std::string(row.lineStart) == "wayland"
                                  ? "Project1: no Wayland compositor at \"" + runtime.path() +
                                        "/wayland-0\" (No such file or directory) and "
                                  : std::string("Project1: ");
    EXPECT_EQ(program.Stderr(), start + "the X server at \"" + display.name + "\" did not answer within 5 s\n");
}

INSTANTIATE_TEST_SUITE_P(Sockets, SilentXServerTest,
                         ::testing::Values(SilentXRow{"Automatic", "", "wayland"}, SilentXRow{"ForcedX11", "x11", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
