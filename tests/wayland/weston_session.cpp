// The private headless weston and the test's side of the window-control module's socket.
#include "weston_session.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace weston {

namespace {

// Bounds the whole start-up in the constructor: the Wayland socket, the module's first answer and,
// when asked for, Xwayland's line in the log.
const Milliseconds kStartTimeout{20000};
// How long the module may take to answer one command; it answers from the compositor's loop.
constexpr int kCommandTimeoutSeconds = 5;

// The settings that keep the compositor still: no idle blanking, no panel, no animations, no lock.
const char* const kWestonIni =
    "[core]\n"
    "idle-time=0\n"
    "require-input=false\n"
    "\n"
    "[shell]\n"
    "panel-position=none\n"
    "locking=false\n"
    "animation=none\n"
    "close-animation=none\n"
    "startup-animation=none\n"
    "focus-animation=none\n"
    "background-color=0xff202020\n";

// A connected stream socket to the Unix socket at path, or -1.
int ConnectUnix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array that must also hold the terminating null, so a path exactly as
    // long as the array is refused too. On Linux it has 108 bytes, which leaves 107 for the path.
    if (path.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Failure is ordinary here while the compositor is still starting: the socket does not exist
    // yet or nobody listens on it, and the constructor's wait simply tries again.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The bytes a hex string stands for ("-" stands for nothing).
std::string FromHex(const std::string& hex) {
    std::string text;
    // The window list is split at white space, so an empty title needs a visible placeholder, or
    // the fields after it would shift by one.
    if (hex == "-") return text;
    // Takes two digits at a time, so "4869" gives "Hi"; a single digit left over at the end is
    // dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        text.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return text;
}

// The whole text of a file, empty when it cannot be read.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string ModulePath() { return WINDOW_CONTROL_MODULE_PATH; }

WestonServer::WestonServer(WestonOptions options) : options_(options) {
    std::string directory = harness::TemporaryPattern("project1-weston");
    if (mkdtemp(directory.data()) == nullptr) return;  // NOTE: mkdtemp makes it with mode 0700
    runtimeDirectory_ = directory;
    socketName_ = options_.socketName;
    const std::string config = runtimeDirectory_ + "/weston.ini";
    std::ofstream(config) << kWestonIni;

    // NOTE: setpriv gives weston a parent-death signal, so that a test process killed by CTest's
    // time-out does not leave its compositor running.
    std::vector<std::string> argv = {"/usr/bin/setpriv",
                                     "--pdeathsig=TERM",
                                     "--",
                                     "/usr/bin/weston",
                                     "--backend=headless-backend.so",
                                     options_.glRenderer ? "--use-gl" : "--use-pixman",
                                     "--width=" + std::to_string(options_.width),
                                     "--height=" + std::to_string(options_.height),
                                     "--scale=" + std::to_string(options_.scale),
                                     "--socket=" + socketName_,
                                     "--config=" + config,
                                     "--idle-time=0",
                                     "--debug",
                                     "--log=" + runtimeDirectory_ + "/weston.log",
                                     "--modules=" + ModulePath()};
    if (options_.xwayland) argv.push_back("--xwayland");
    if (!options_.shell.empty()) argv.push_back("--shell=" + options_.shell);
    std::vector<std::pair<std::string, std::string>> environment = {
        {"XDG_RUNTIME_DIR", runtimeDirectory_}, {"WAYLAND_DISPLAY", ""}, {"WAYLAND_SOCKET", ""}, {"DISPLAY", ""}};
    environment.insert(environment.end(), options_.moduleEnvironment.begin(), options_.moduleEnvironment.end());
    process_ = std::make_unique<harness::ChildProcess>(argv, environment);

    // Ready when a Wayland client can connect and the module answers; Xwayland's display is in the
    // log once its sockets listen.
    const std::string waylandSocket = runtimeDirectory_ + "/" + socketName_;
    ready_ = harness::WaitUntil(
        [&] {
            if (!process_->Running()) return true;
            const int fd = ConnectUnix(waylandSocket);
            if (fd < 0) return false;
            close(fd);
            const auto answer = Command("ping");
            if (!answer || *answer != "pong\n") return false;
            if (!options_.xwayland) return true;
            const std::string log = ReadFile(runtimeDirectory_ + "/weston.log");
            const std::string marker = "xserver listening on display ";
            const auto at = log.find(marker);
            if (at == std::string::npos) return false;
            const auto end = log.find_first_of("\n ", at + marker.size());
            xDisplay_ = log.substr(at + marker.size(), end - at - marker.size());
            return true;
        },
        kStartTimeout);
    ready_ = ready_ && process_->Running();
}

WestonServer::~WestonServer() { Stop(); }

// The -1 must not reach kill(), which would take it to mean every process the caller may signal;
// Signal checks process_ instead.
pid_t WestonServer::pid() const { return process_ ? process_->pid() : -1; }

std::vector<std::pair<std::string, std::string>> WestonServer::ClientEnvironment() const {
    // DISPLAY is empty even when Xwayland runs, so an X client needs xDisplay() put in its place.
    return {{"XDG_RUNTIME_DIR", runtimeDirectory_}, {"WAYLAND_DISPLAY", socketName_}, {"DISPLAY", ""}};
}

std::string WestonServer::Log() const {
    // Of use only before Stop, which deletes the log file and drops the process together with its
    // standard error.
    std::string text = ReadFile(runtimeDirectory_ + "/weston.log");
    if (process_) text += process_->Stderr();
    return text;
}

void WestonServer::Signal(int signal) {
    // ready_ is left as it is: it tells how the start went, not whether the compositor still lives
    // after this signal.
    if (process_) process_->Signal(signal);
}

void WestonServer::Stop() {
    if (process_) {
        process_->Signal(SIGTERM);
        // SIGKILL follows only when five seconds of SIGTERM were not enough; the wait after it
        // lets the process be gone before its directory is removed.
        if (!process_->WaitExit(Milliseconds(5000))) process_->Signal(SIGKILL);
        process_->WaitExit(Milliseconds(5000));
        // The destructor ends what is left of the compositor's process group (its shell helpers,
        // Xwayland) by its id.
        process_.reset();
    }
    if (!runtimeDirectory_.empty()) {
        // The overload with an error code does not throw on a file system error, which matters
        // because the destructor comes through here.
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDirectory_, ignored);
        // With the name cleared and process_ reset, a second Stop, such as the destructor's after
        // a test's own call, has nothing left to do.
        runtimeDirectory_.clear();
    }
    ready_ = false;
}

std::optional<std::string> WestonServer::Command(const std::string& command) {
    const int fd = ConnectUnix(runtimeDirectory_ + "/window-control");
    if (fd < 0) return std::nullopt;
    timeval timeout{kCommandTimeoutSeconds, 0};
    // The limit holds for each single recv or send, not for the whole exchange, so a long answer
    // may take longer in all as long as bytes keep coming.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    const std::string line = command + "\n";
    // MSG_NOSIGNAL turns a connection closed by the other side into an error return; otherwise
    // SIGPIPE would end the test process. A partial send counts as failure.
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return std::nullopt;
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        // A time-out arrives here as well. What was received so far is dropped, so a caller never
        // mistakes a cut-off answer for a whole one.
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        // The end of the stream is what ends an answer. Images contain arbitrary bytes, so no
        // terminator could mark it, and each command needs a connection of its own.
        if (n == 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

std::vector<WestonWindow> WestonServer::Windows() { return ListWindows().value_or(std::vector<WestonWindow>{}); }

std::optional<std::vector<WestonWindow>> WestonServer::ListWindows() {
    std::vector<WestonWindow> windows;
    const auto answer = Command("list");
    // The closing "end" line proves the list is complete. A compositor without windows thus gives
    // an empty list, while a broken-off answer gives nothing.
    if (!answer || answer->find("end\n") == std::string::npos) return std::nullopt;
    std::istringstream lines(*answer);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, title, appId;
        WestonWindow w;
        int mapped = 0;
        fields >> kind;
        if (kind != "window") continue;
        // The order of these fields is the module's line format; a field added or moved there must
        // be changed here in the same place.
        fields >> w.id >> w.pid >> w.x >> w.y >> w.width >> w.height >> w.geometryWidth >> w.geometryHeight >>
            w.bufferWidth >> w.bufferHeight >> w.bufferScale >> w.firstBufferWidth >> w.firstBufferHeight >> mapped >>
            w.commits >> w.firstBufferTime >> w.maxWidth >> w.maxHeight >> title >> appId;
        // A line with too few fields or a malformed number leaves the stream failed, and the
        // window is left out rather than reported half filled.
        if (!fields) continue;
        w.mapped = mapped != 0;
        w.title = FromHex(title);
        w.appId = FromHex(appId);
        windows.push_back(w);
    }
    return windows;
}

std::optional<WestonWindow> WestonServer::Window(unsigned id) {
    // An unknown id and an unreachable module look the same to the caller: both end in nothing.
    for (const WestonWindow& w : Windows())
        if (w.id == id) return w;
    return std::nullopt;
}

std::optional<WestonWindow> WestonServer::WaitWindow(const std::function<bool(const WestonWindow&)>& condition,
                                                     Milliseconds timeout) {
    std::optional<WestonWindow> found;
    harness::WaitUntil(
        [&] {
            for (const WestonWindow& w : Windows()) {
                if (condition(w)) {
                    // Copied, because w refers into a list that is gone when this round ends.
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool WestonServer::WaitWindowState(unsigned id, const std::function<bool(const WestonWindow&)>& condition,
                                   Milliseconds timeout) {
    return harness::WaitUntil(
        [&] {
            const auto w = Window(id);
            // A missing window does not end the wait; it counts as not yet satisfied and is looked
            // up again until the time is up.
            return w && condition(*w);
        },
        timeout);
}

bool WestonServer::WaitUntilGone(unsigned id, Milliseconds timeout) {
    return harness::WaitUntil(
        [&] {
            // Uses ListWindows and not Windows, whose empty list for an unreachable module would
            // pass for a window that is gone.
            const auto windows = ListWindows();
            return windows && std::none_of(windows->begin(), windows->end(),
                                           [&](const WestonWindow& w) { return w.id == id; });
        },
        timeout);
}

// An empty optional equals no string, so an unreachable module gives false here and in the other
// commands that expect "ok".
bool WestonServer::Close(unsigned id) { return Command("close " + std::to_string(id)) == "ok\n"; }

std::optional<std::string> WestonServer::Ping(unsigned id) {
    const auto answer = Command("ping " + std::to_string(id));
    if (answer == "sent\n") return "sent";
    if (answer == "waiting\n") return "waiting";
    return std::nullopt;
}

bool WestonServer::AnswersPing(unsigned id, Milliseconds timeout) {
    // A ping is sent once none is outstanding; a second "sent" means that one was answered.
    int sent = 0;
    // Answers of "sent", "waiting", "waiting", "sent" succeed at the fourth. An error ends the
    // wait at once, and the count checked after it makes the result false. On success the second
    // ping may still be unanswered, so a Ping right after may say "waiting".
    return harness::WaitUntil(
        [&] {
            const auto answer = Ping(id);
            if (!answer) return true;
            if (*answer == "sent") ++sent;
            return sent == 2;
        },
        timeout) &&
           sent == 2;
}

bool WestonServer::Resize(unsigned id, int width, int height) {
    return Command("resize " + std::to_string(id) + " " + std::to_string(width) + " " + std::to_string(height)) ==
           "ok\n";
}

bool WestonServer::Do(const std::string& command) { return Command(command) == "ok\n"; }

bool WestonServer::SetState(unsigned id, const std::string& state, int width, int height) {
    return Command("state " + std::to_string(id) + " " + state + " " + std::to_string(width) + " " +
                   std::to_string(height)) == "ok\n";
}

harness::Image WestonServer::ImageAnswer(const std::string& command) {
    harness::Image image;
    const auto answer = Command(command);
    if (!answer) return image;
    // The answer is one text line, "image", width and height, followed by the raw pixels. Only the
    // first newline separates them, since pixel bytes may contain that value too.
    const auto newline = answer->find('\n');
    std::istringstream header(answer->substr(0, newline));
    std::string kind;
    int width = 0, height = 0;
    header >> kind >> width >> height;
    if (kind != "image" || width <= 0 || height <= 0) return image;
    // Widened before multiplying, so that large sizes do not overflow int.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Exactly four bytes a pixel must follow the header, 16 for a 2 x 2 image. This also keeps the
    // copy below within the answer.
    if (answer->size() - newline - 1 != count * sizeof(std::uint32_t)) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(count);
    std::memcpy(image.pixels.data(), answer->data() + newline + 1, count * sizeof(std::uint32_t));
    return image;
}

harness::Image WestonServer::Capture(unsigned id) { return ImageAnswer("capture " + std::to_string(id)); }

harness::Image WestonServer::CaptureFirstBuffer(unsigned id) { return ImageAnswer("first " + std::to_string(id)); }

harness::Image WestonServer::CaptureOutput() { return ImageAnswer("output"); }

harness::Image WestonServer::WaitStableCapture(unsigned id, const std::function<bool(const harness::Image&)>& condition,
                                               Milliseconds timeout) {
    return WaitStableCapture(id, [] { return true; }, condition, timeout);
}

harness::Image WestonServer::WaitStableCapture(unsigned id, int bufferWidth, int bufferHeight,
                                               const std::function<bool(const harness::Image&)>& condition,
                                               Milliseconds timeout) {
    return WaitStableCapture(
        id,
        [&] {
            // Asks for the window list first, which is a few lines of text against a whole frame.
            const auto window = Window(id);
            return window && window->bufferWidth == bufferWidth && window->bufferHeight == bufferHeight;
        },
        [&](const harness::Image& image) {
            // Checked again on the image, as the client may commit a buffer of another size
            // between the list and the capture.
            return image.width == bufferWidth && image.height == bufferHeight && condition(image);
        },
        timeout);
}

harness::Image WestonServer::WaitStableCapture(unsigned id, const std::function<bool()>& worthCapturing,
                                               const std::function<bool(const harness::Image&)>& condition,
                                               Milliseconds timeout) {
    harness::Image previous;
    harness::Image current;
    harness::WaitUntil(
        [&] {
            if (!worthCapturing()) {
                // Forgets the last capture, so that images from before and after a pause are not
                // taken for two successive ones.
                current = {};
                return false;
            }
            previous = std::move(current);
            current = Capture(id);
            // Needs at least two captures, as previous is empty in the first round. The check for
            // pixels keeps two failed captures, which are equal too, from passing as a stable
            // picture.
            return !current.pixels.empty() && current == previous && condition(current);
        },
        timeout);
    // NOTE: a wait that ended before anything worth capturing still returns what the window shows.
    return current.pixels.empty() ? Capture(id) : current;
}

}  // namespace weston
