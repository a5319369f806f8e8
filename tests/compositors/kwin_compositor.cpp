// KWin 5.27 (kwin_wayland --virtual) on a private D-Bus session bus: its scripting interface lists
// the windows and acts on them (a script a request, its answer printed on KWin's stderr), its
// screenshot interface (ScreenShot2) reads a window's client area at the output's scale.
// Implemented: start at an integer or fractional scale, list, resize, fullscreen, maximize,
// capture, close, kill.
// Not implemented: an output scale change at run time (KWin takes it only from a configuration
// tool, through a protocol of its own).
// NOTE: the installed kwin_wayland carries a file capability (cap_sys_resource) that a root process
// cannot exec in a container without it; a copy of the binary has none. KWin's Qt platform plugin
// only serves a program named kwin_wayland, so the copy keeps the name.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "bus.h"
#include "compositor.h"

namespace compositors {

namespace {

// The scripts' list of windows. NOTE: KWin 6 calls it workspace.windowList(), KWin 5 clientList();
// a macro, so that the scripts stay string literals.
#define KWIN_WINDOW_LIST "(workspace.windowList ? workspace.windowList() : workspace.clientList())"

constexpr int kOutputWidth = 1600;  // logical pixels
constexpr int kOutputHeight = 1200;
const Milliseconds kStartTimeout{30000};
const Milliseconds kScriptTimeout{10000};
constexpr std::uint64_t kCallTimeoutMicroseconds = 10'000'000;

// The text a percent-encoded string (JavaScript's encodeURIComponent) stands for.
std::string PercentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

class KWinCompositor : public Compositor {
public:
    explicit KWinCompositor(double scale) : scale_(scale) {
        runtime_ = std::make_unique<RuntimeDirectory>("project1-kwin");
        if (runtime_->path().empty()) return;
        const std::string directory = runtime_->path();
        busAddress_ = "unix:path=" + directory + "/bus";
        std::error_code error;
        std::filesystem::create_directory(directory + "/bin", error);
        std::filesystem::copy_file("/usr/bin/kwin_wayland", directory + "/bin/kwin_wayland", error);
        if (error) {
            log_ = "cannot copy /usr/bin/kwin_wayland: " + error.message() + "\n";
            return;
        }
        // NOTE: setpriv gives both a parent-death signal, so that a test killed by CTest's
        // time-out leaves neither running.
        bus_ = std::make_unique<harness::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig=TERM", "--", "/usr/bin/dbus-daemon", "--session",
                                     "--nofork", "--nopidfile", "--address=" + busAddress_},
            Environment{});
        if (!harness::WaitUntil([&] { return std::filesystem::exists(directory + "/bus") || !bus_->Running(); },
                                kStartTimeout) ||
            !bus_->Running()) {
            log_ = "the private D-Bus session bus did not start: " + bus_->Stderr();
            return;
        }
        std::ostringstream scaleText;
        scaleText << scale;
        process_ = std::make_unique<harness::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig=TERM", "--", directory + "/bin/kwin_wayland",
                                     "--virtual", "--no-lockscreen", "--socket", kSocketName, "--width",
                                     std::to_string(kOutputWidth), "--height", std::to_string(kOutputHeight),
                                     "--scale", scaleText.str()},
            Environment{{"XDG_RUNTIME_DIR", directory},
                        {"HOME", directory},
                        {"XDG_CONFIG_HOME", directory + "/config"},
                        {"XDG_DATA_HOME", directory + "/data"},
                        {"XDG_CACHE_HOME", directory + "/cache"},
                        {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                        {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"},
                        {"WAYLAND_DISPLAY", ""},
                        {"WAYLAND_SOCKET", ""},
                        {"QT_QPA_PLATFORM", ""},
                        {"DISPLAY", ""}});
        // Ready when the Wayland socket is there and a script runs.
        ready_ = harness::WaitUntil(
            [&] {
                if (!process_->Running()) return true;
                if (!std::filesystem::exists(directory + "/" + kSocketName)) return false;
                if (!connection_) connection_ = std::make_unique<Bus>(busAddress_);
                if (connection_->get() == nullptr) {
                    connection_.reset();
                    return false;
                }
                return RunScript("").has_value();
            },
            kStartTimeout);
        ready_ = ready_ && process_->Running();
    }

    ~KWinCompositor() override {
        connection_.reset();
        for (auto* process : {&process_, &bus_}) StopStarted(*process);
    }

    bool ready() const override { return ready_; }
    pid_t pid() const override { return process_ ? process_->pid() : -1; }
    Environment ClientEnvironment() const override {
        return {{"XDG_RUNTIME_DIR", runtime_ ? runtime_->path() : ""}, {"WAYLAND_DISPLAY", kSocketName}, {"DISPLAY", ""}};
    }
    std::string Log() const override {
        return log_ + (captureError_.empty() ? "" : "last capture: " + captureError_ + "\n") +
               (process_ ? process_->Stderr() : "");
    }

    // NOTE: the client area is the buffer's geometry: KWin draws the title bar around it.
    std::vector<ShownWindow> Windows() override {
        std::vector<ShownWindow> windows;
        const auto answer = RunScript(
            "for (const c of " KWIN_WINDOW_LIST ") {\n"
            "  if (!c.normalWindow) continue;\n"
            "  answer('window ' + c.internalId + ' ' + c.pid + ' ' + Math.round(c.bufferGeometry.width) + ' ' +\n"
            "         Math.round(c.bufferGeometry.height) + ' ' + encodeURIComponent(c.caption || '-') + ' ' +\n"
            "         encodeURIComponent(c.resourceClass || '-'));\n"
            "}\n");
        if (!answer) return windows;
        std::istringstream lines(*answer);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string kind, title, appId;
            ShownWindow window;
            fields >> kind >> window.handle >> window.pid >> window.width >> window.height >> title >> appId;
            if (!fields || kind != "window") continue;
            window.title = title == "-" ? "" : PercentDecoded(title);
            window.appId = appId == "-" ? "" : PercentDecoded(appId);
            windows.push_back(window);
        }
        return windows;
    }

    bool Resize(const ShownWindow& window, int width, int height) override {
        return Act(window,
                   "const frame = c.frameGeometry, buffer = c.bufferGeometry;\n"
                   "c.frameGeometry = {x: frame.x, y: frame.y, width: " +
                       std::to_string(width) + " + frame.width - buffer.width, height: " + std::to_string(height) +
                       " + frame.height - buffer.height};\n");
    }

    bool SetFullscreen(const ShownWindow& window, bool fullscreen) override {
        return Act(window, std::string("c.fullScreen = ") + (fullscreen ? "true" : "false") + ";\n");
    }

    bool SetMaximized(const ShownWindow& window, bool maximized) override {
        const std::string on = maximized ? "true" : "false";
        return Act(window, "c.setMaximize(" + on + ", " + on + ");\n");
    }

    bool SetOutputScale(double) override { return false; }

    // The client area as the output shows it, at the output's resolution, from
    // ScreenShot2.CaptureArea: its answer gives the size, row stride and QImage format of the pixels
    // it writes into a pipe.
    // NOTE: CaptureWindow never answers for a fullscreen window here (the call times out); the area
    // the window's buffer covers shows the same pixels in every state.
    // NOTE: at a fractional scale the window is first moved to even logical coordinates, where
    // its client area starts on a whole output pixel (KWin renders it there without blending
    // neighbouring columns or rows).
    harness::Image Capture(const ShownWindow& window) override {
        if (!connection_) return {};
        if (scale_ != static_cast<int>(scale_) &&
            !Act(window,
                 "const frame = c.frameGeometry, buffer = c.bufferGeometry;\n"
                 "const dx = Math.round(buffer.x) % 2, dy = Math.round(buffer.y) % 2;\n"
                 "if (dx || dy) c.frameGeometry = {x: frame.x - dx, y: frame.y - dy, width: frame.width,\n"
                 "                                 height: frame.height};\n"))
            return {};
        const auto area = RunScript("for (const c of " KWIN_WINDOW_LIST ") {\n"
                                    "  if (String(c.internalId) !== '" +
                                    window.handle +
                                    "') continue;\n"
                                    "  const b = c.bufferGeometry;\n"
                                    "  answer(Math.round(b.x) + ' ' + Math.round(b.y) + ' ' + Math.round(b.width) +\n"
                                    "         ' ' + Math.round(b.height));\n"
                                    "}\n");
        int x = 0, y = 0;
        unsigned width = 0, height = 0;
        if (!area || !(std::istringstream(*area) >> x >> y >> width >> height)) return {};
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
        // NOTE: KWin writes the pixels after its answer, or never when the call fails: the reader
        // stops at the end of the pipe, when told to, or at the timeout.
        std::string bytes;
        std::atomic<bool> stop = false;
        std::thread reader([&] {
            char buffer[65536];
            const auto deadline = std::chrono::steady_clock::now() + kScriptTimeout;
            while (!stop && std::chrono::steady_clock::now() < deadline) {
                pollfd readable{pipeEnds[0], POLLIN, 0};
                if (poll(&readable, 1, 50) <= 0) continue;
                const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                bytes.append(buffer, static_cast<std::size_t>(n));
            }
        });
        sd_bus_message* request = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int result = sd_bus_message_new_method_call(connection_->get(), &request, "org.kde.KWin",
                                                    "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                                    "CaptureArea");
        if (result >= 0)
            result = sd_bus_message_append(request, "iiuua{sv}h", x, y, width, height, 1, "native-resolution", "b", 1,
                                           pipeEnds[1]);
        // NOTE: the message holds a copy of the pipe's write end; KWin closes its own when it has
        // written the pixels, and the reader sees the end once every copy is closed.
        close(pipeEnds[1]);
        if (result >= 0) result = sd_bus_call(connection_->get(), request, kCallTimeoutMicroseconds, &error, &reply);
        request = sd_bus_message_unref(request);
        std::map<std::string, std::uint32_t> fields;
        if (result >= 0) {
            fields = UnsignedFields(reply);
        } else {
            stop = true;
            if (error.name != nullptr) captureError_ = std::string(error.name) + ": " + (error.message ? error.message : "");
        }
        reader.join();
        close(pipeEnds[0]);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return ImageOf(bytes, fields);
    }

    bool Close(const ShownWindow& window) override { return Act(window, "c.closeWindow();\n"); }

    void Kill() override {
        if (process_) process_->Signal(SIGKILL);
    }

private:
    static constexpr const char* kSocketName = "wayland-test";

    // The answer's entries of type u (width, height, stride, format) by name.
    static std::map<std::string, std::uint32_t> UnsignedFields(sd_bus_message* reply) {
        std::map<std::string, std::uint32_t> fields;
        if (sd_bus_message_enter_container(reply, 'a', "{sv}") <= 0) return fields;
        while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
            const char* name = nullptr;
            char type = 0;
            const char* contents = nullptr;
            if (sd_bus_message_read(reply, "s", &name) < 0 ||
                sd_bus_message_peek_type(reply, &type, &contents) < 0)
                break;
            std::uint32_t value = 0;
            if (contents != nullptr && std::string(contents) == "u" &&
                sd_bus_message_read(reply, "v", "u", &value) >= 0) {
                fields[name] = value;
            } else {
                sd_bus_message_skip(reply, "v");
            }
            sd_bus_message_exit_container(reply);
        }
        sd_bus_message_exit_container(reply);
        return fields;
    }

    // The pixels KWin wrote, in the QImage formats it writes (32 bits a pixel).
    static harness::Image ImageOf(const std::string& bytes, const std::map<std::string, std::uint32_t>& fields) {
        harness::Image image;
        const auto field = [&](const char* name) { return fields.count(name) ? fields.at(name) : 0u; };
        const std::uint32_t width = field("width"), height = field("height"), stride = field("stride"),
                            format = field("format");
        // QImage::Format_RGB32, _ARGB32, _ARGB32_Premultiplied: 0xAARRGGBB words; _RGBX8888,
        // _RGBA8888, _RGBA8888_Premultiplied: R, G, B, A bytes.
        const bool words = format >= 4 && format <= 6;
        const bool rgbaBytes = format >= 16 && format <= 18;
        if (width == 0 || height == 0 || stride < width * 4 || bytes.size() < std::size_t{stride} * height ||
            !(words || rgbaBytes))
            return image;
        image.width = static_cast<int>(width);
        image.height = static_cast<int>(height);
        image.pixels.resize(std::size_t{width} * height);
        for (std::uint32_t y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const unsigned char*>(bytes.data()) + std::size_t{stride} * y;
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned char* p = row + 4 * x;
                std::uint32_t pixel;
                if (words) {
                    std::memcpy(&pixel, p, 4);
                    pixel &= 0xFFFFFF;
                } else {
                    pixel = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
                }
                image.pixels[std::size_t{y} * width + x] = pixel;
            }
        }
        return image;
    }

    // Runs the script body on the window with that handle (as c).
    bool Act(const ShownWindow& window, const std::string& body) {
        const auto answer = RunScript("for (const c of " KWIN_WINDOW_LIST ") {\n"
                                      "  if (String(c.internalId) !== '" +
                                      window.handle + "') continue;\n" + body +
                                      "  answer('done');\n"
                                      "}\n");
        return answer && answer->find("done") != std::string::npos;
    }

    // Loads, runs and unloads a script; body calls answer(text) for each line of its answer. The
    // lines it answered, or nothing when it did not run to its end.
    // NOTE: a script's print() goes to KWin's stderr as "js: ..."; each run marks its lines with
    // a name of its own, and the end with "<name> end".
    std::optional<std::string> RunScript(const std::string& body) {
        if (!connection_ || connection_->get() == nullptr) return std::nullopt;
        const std::string name = "project1probe" + std::to_string(++scripts_);
        const std::string path = runtime_->path() + "/" + name + ".js";
        std::ofstream(path) << "function answer(text) { print('" << name << " ' + text); }\n"
                            << body << "answer('end');\n";
        sd_bus* bus = connection_->get();
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int id = -1;
        if (sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript", &error,
                               &reply, "ss", path.c_str(), name.c_str()) >= 0)
            sd_bus_message_read(reply, "i", &id);
        reply = sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        std::optional<std::string> answer;
        if (id >= 0) {
            // NOTE: KWin 5.27 puts the loaded script at /<id>; later versions at /Scripting/Script<id>.
            bool started = false;
            for (const std::string& object : {"/" + std::to_string(id), "/Scripting/Script" + std::to_string(id)}) {
                error = SD_BUS_ERROR_NULL;
                started = sd_bus_call_method(bus, "org.kde.KWin", object.c_str(), "org.kde.kwin.Script", "run", &error,
                                             nullptr, "") >= 0;
                sd_bus_error_free(&error);
                if (started) break;
            }
            const std::string marker = "js: " + name + " ";
            std::string lines;
            if (started &&
                harness::WaitUntil([&] { return AnsweredLines(marker, lines); }, kScriptTimeout))
                answer = lines;
        }
        error = SD_BUS_ERROR_NULL;
        sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", &error,
                           nullptr, "s", name.c_str());
        sd_bus_error_free(&error);
        std::filesystem::remove(path);
        return answer;
    }

    // True once KWin's stderr holds the marked end line; lines gets the marked lines before it.
    bool AnsweredLines(const std::string& marker, std::string& lines) {
        std::istringstream text(process_->Stderr());
        std::string line;
        lines.clear();
        while (std::getline(text, line)) {
            const auto at = line.find(marker);
            if (at == std::string::npos) continue;
            const std::string rest = line.substr(at + marker.size());
            if (rest == "end") return true;
            lines += rest + "\n";
        }
        return false;
    }

    double scale_;
    std::string log_;
    std::string captureError_;
    std::unique_ptr<RuntimeDirectory> runtime_;
    std::string busAddress_;
    std::unique_ptr<harness::ChildProcess> bus_;
    std::unique_ptr<harness::ChildProcess> process_;
    std::unique_ptr<Bus> connection_;
    unsigned scripts_ = 0;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Compositor> StartKWin(double scale) { return std::make_unique<KWinCompositor>(scale); }

}  // namespace compositors
