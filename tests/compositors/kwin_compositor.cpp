// KWin 5.27 and 6 (kwin_wayland on its windowed X11 backend, on a private Xvfb) on a private D-Bus
// session bus: its scripting interface lists the windows and acts on them (a script a request, its
// answer printed on KWin's stderr); what its output shows is read from the X server, at the
// output's scale.
// Implemented: start at an integer or fractional scale, list, resize, fullscreen, maximize,
// capture, close, kill.
// Not implemented: an output scale change at run time (KWin takes it only from a configuration
// tool, through a protocol of its own).
// NOTE: the installed kwin_wayland carries a file capability (cap_sys_resource) that a root process
// cannot exec in a container without it; a copy of the binary has none. KWin's Qt platform plugin
// only serves a program named kwin_wayland, so the copy keeps the name.
// NOTE: KWin's screenshot interface (org.kde.KWin.ScreenShot2) is an effect that needs OpenGL
// compositing. KWin 6's virtual backend composites with OpenGL only on a DRM render node, which a
// container has none of, and then with QPainter and no ScreenShot2; its windowed X11 backend draws
// the output into an X window, with OpenGL or QPainter, on KWin 5 and 6 alike, and the X server
// holds the pixels every frame shows.
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "bus.h"
#include "compositor.h"
#include "x_client.h"

namespace compositors {

namespace {

// The scripts' list of windows. NOTE: KWin 6 calls it workspace.windowList(), KWin 5 clientList();
// a macro, so that the scripts stay string literals.
#define KWIN_WINDOW_LIST "(workspace.windowList ? workspace.windowList() : workspace.clientList())"

constexpr int kOutputWidth = 1600;  // logical pixels
constexpr int kOutputHeight = 1200;
const Milliseconds kStartTimeout{30000};
const Milliseconds kScriptTimeout{10000};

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
        // The X server KWin draws its output into: room for the output at its scale.
        const int screenWidth = static_cast<int>(std::ceil(kOutputWidth * scale));
        const int screenHeight = static_cast<int>(std::ceil(kOutputHeight * scale));
        xvfb_ = std::make_unique<harness::XvfbServer>(
            std::vector<std::string>{},
            std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24");
        if (xvfb_->display().empty()) {
            log_ = "Xvfb did not start\n";
            return;
        }
        // NOTE: KWin 6 gives an output it has no saved configuration for the scale its physical
        // size suggests (1 for an output of no physical size, as the windowed one), not --scale;
        // a saved configuration of its one output with the scale is what it takes. KWin 5 reads
        // no such file.
        std::filesystem::create_directories(directory + "/config", error);
        std::ofstream(directory + "/config/kwinoutputconfig.json")
            << "[{\"name\": \"outputs\", \"data\": [{\"connectorName\": \"X11-0\", \"mode\": {\"width\": " << screenWidth
            << ", \"height\": " << screenHeight << ", \"refreshRate\": 60000}, \"scale\": " << scale << "}]},\n"
            << " {\"name\": \"setups\", \"data\": [{\"lidClosed\": false, \"outputs\": [{\"enabled\": true, "
               "\"outputIndex\": 0, \"position\": {\"x\": 0, \"y\": 0}, \"priority\": 0}]}]}]\n";
        ready_ = Launch(kOutputWidth, kOutputHeight);
    }

    ~KWinCompositor() override {
        connection_.reset();
        x_.reset();
        for (auto* process : {&process_, &bus_}) StopStarted(*process);
        if (xvfb_) xvfb_->Stop();
    }

    // Starts KWin on the X server with an output of that logical size, and waits until it answers a script
    // and shows its output's X window.
    bool Launch(int width, int height) {
        const std::string directory = runtime_->path();
        std::ostringstream scaleText;
        scaleText << scale_;
        process_ = std::make_unique<harness::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setpriv", "--pdeathsig=TERM", "--", directory + "/bin/kwin_wayland",
                                     "--x11-display", xvfb_->display(), "--no-lockscreen", "--socket", kSocketName,
                                     "--width", std::to_string(width), "--height", std::to_string(height), "--scale",
                                     scaleText.str()},
            Environment{{"XDG_RUNTIME_DIR", directory},
                        {"HOME", directory},
                        {"XDG_CONFIG_HOME", directory + "/config"},
                        {"XDG_DATA_HOME", directory + "/data"},
                        {"XDG_CACHE_HOME", directory + "/cache"},
                        {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                        {"WAYLAND_DISPLAY", ""},
                        {"WAYLAND_SOCKET", ""},
                        {"QT_QPA_PLATFORM", ""},
                        {"DISPLAY", xvfb_->display()}});
        // Ready when the Wayland socket is there and a script runs.
        const bool started = harness::WaitUntil(
            [&] {
                if (!process_->Running()) return true;
                if (!std::filesystem::exists(directory + "/" + kSocketName)) return false;
                if (!connection_) connection_ = std::make_unique<Bus>(busAddress_);
                if (connection_->get() == nullptr) {
                    connection_.reset();
                    return false;
                }
                if (!RunScript("").has_value()) return false;
                if (!x_) x_ = std::make_unique<harness::XClient>(xvfb_->display());
                return OutputWindow() != 0;
            },
            kStartTimeout);
        return started && process_->Running();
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

    // The client area as the output shows it, at the output's resolution: the part of the X window
    // KWin draws its output into that the window's buffer covers.
    // NOTE: at a fractional scale the window is first moved to even logical coordinates, where
    // its client area starts on a whole output pixel (KWin renders it there without blending
    // neighbouring columns or rows).
    harness::Image Capture(const ShownWindow& window) override {
        if (!connection_ || !x_) return {};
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
                                    "  answer(b.x + ' ' + b.y + ' ' + b.width + ' ' + b.height);\n"
                                    "}\n");
        double x = 0, y = 0, width = 0, height = 0;
        if (!area || !(std::istringstream(*area) >> x >> y >> width >> height)) return {};
        const Window output = OutputWindow();
        if (output == 0) {
            captureError_ = "no X window of KWin's output";
            return {};
        }
        const harness::Image shown = x_->Capture(output);
        if (shown.pixels.empty()) {
            captureError_ = "the X window of KWin's output cannot be read";
            return {};
        }
        // NOTE: the X window is the output at its scale; the area is in logical pixels.
        const double perLogical = static_cast<double>(shown.width) / kOutputWidth;
        const int left = static_cast<int>(std::lround(x * perLogical));
        const int top = static_cast<int>(std::lround(y * perLogical));
        const int right = std::min(shown.width, static_cast<int>(std::lround((x + width) * perLogical)));
        const int bottom = std::min(shown.height, static_cast<int>(std::lround((y + height) * perLogical)));
        harness::Image image;
        if (left < 0 || top < 0 || right <= left || bottom <= top) {
            captureError_ = "the window lies outside the output";
            return image;
        }
        image.width = right - left;
        image.height = bottom - top;
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        for (int row = 0; row < image.height; ++row)
            std::copy_n(shown.pixels.begin() + static_cast<std::ptrdiff_t>(top + row) * shown.width + left,
                        image.width, image.pixels.begin() + static_cast<std::ptrdiff_t>(row) * image.width);
        return image;
    }

    bool Close(const ShownWindow& window) override { return Act(window, "c.closeWindow();\n"); }

    void Kill() override {
        if (process_) process_->Signal(SIGKILL);
    }

private:
    static constexpr const char* kSocketName = "wayland-test";

    // The X window KWin draws its output into (a child of the root it names after itself), or 0.
    Window OutputWindow() {
        for (Window child : x_->Children(x_->root())) {
            auto name = x_->StringProperty(child, "_NET_WM_NAME");
            if (!name) name = x_->StringProperty(child, "WM_NAME");
            if (name && name->find("KDE Wayland Compositor") != std::string::npos && x_->Geometry(child).viewable)
                return child;
        }
        return 0;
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
    std::unique_ptr<harness::XvfbServer> xvfb_;
    std::unique_ptr<harness::XClient> x_;
    std::unique_ptr<harness::ChildProcess> process_;
    std::unique_ptr<Bus> connection_;
    unsigned scripts_ = 0;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Compositor> StartKWin(double scale) { return std::make_unique<KWinCompositor>(scale); }

}  // namespace compositors
