// GNOME Shell 43 and 48 (mutter 43, 48) headless (gnome-shell --headless --wayland --no-x11
// --virtual-monitor WxH) on a private system bus and a private session bus, each in a network
// namespace of its own: org.gnome.Shell.Eval
// lists the windows and acts on them, org.gnome.Shell.Screenshot reads the client area as the
// stage shows it, org.gnome.Mutter.DisplayConfig changes the monitor's scale.
// Implemented: start at scale 1 or 2, list, resize, fullscreen, maximize, an output scale change
// at run time, capture, close, kill.
// Not implemented: fractional scales (mutter 43 has no wp_fractional_scale_v1).
// NOTE: where systemd's seat directory exists and no system bus runs (as in these containers), the
// shell takes its systemd login manager and fails on Gio.DBus.system; a private system bus (a
// dbus-daemon of type system, every call allowed) is enough for it. Eval and Screenshot answer
// only in the shell's unsafe mode, which a user extension of the test's own turns on; the
// settings (the extension enabled, no animations, logical monitor layout) are a GSettings keyfile
// of the compositor's own (banners hidden too: the shell would tell of its unsafe mode in one).
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bus.h"
#include "compositor.h"
#include "png_image.h"

namespace compositors {

namespace {

constexpr int kOutputWidth = 1600;  // logical pixels
constexpr int kOutputHeight = 1200;
const Milliseconds kStartTimeout{60000};
constexpr std::uint64_t kCallTimeoutMicroseconds = 10'000'000;
const char* const kExtension = "unsafe@project1.test";

// A bus's configuration: of the type ("system" or "session") on the socket, every user and call
// allowed, and no service directory, so that nothing is started on demand.
std::string BusConfig(const std::string& type, const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>" +
           type +
           "</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_type=\"method_call\"/>\n"
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// The command that runs argv in a network namespace of its own, with a parent-death signal.
// NOTE: the shell looks for extension updates on the network; in a namespace of its own it
// reaches nothing (the buses' and compositor's sockets are files, reachable from any namespace).
std::vector<std::string> Isolated(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--pdeathsig=TERM", "--", "/usr/bin/unshare", "--net", "--"});
    return argv;
}

// The shell's major version, from gnome-shell --version ("GNOME Shell 48.7"); 0 when unknown.
int ShellMajorVersion() {
    FILE* pipe = popen("/usr/bin/gnome-shell --version 2>/dev/null", "r");
    if (pipe == nullptr) return 0;
    char line[128] = "";
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    int major = 0;
    return read && std::sscanf(line, "GNOME Shell %d", &major) == 1 ? major : 0;
}

class GnomeShellCompositor : public Compositor {
public:
    explicit GnomeShellCompositor(double scale) : scale_(static_cast<int>(scale)) {
        runtime_ = std::make_unique<RuntimeDirectory>("project1-gnome");
        if (runtime_->path().empty()) return;
        const std::string directory = runtime_->path();
        std::error_code error;
        for (const char* sub : {"/home", "/config/glib-2.0/settings", "/cache"})
            std::filesystem::create_directories(directory + sub, error);
        const std::string extension = directory + "/data/gnome-shell/extensions/" + kExtension;
        std::filesystem::create_directories(extension, error);
        // NOTE: GNOME Shell 43 loads an extension as a script with an init(); 45 and later as a
        // module with a default export of an Extension. Each takes only the versions its metadata
        // names.
        const int version = ShellMajorVersion();
        std::ofstream(extension + "/metadata.json")
            << "{\"uuid\": \"" << kExtension
            << "\", \"name\": \"unsafe mode\", \"description\": \"Eval and Screenshot for the tests\", "
               "\"shell-version\": [\""
            << version << "\"]}\n";
        if (version >= 45)
            std::ofstream(extension + "/extension.js")
                << "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n"
                   "export default class UnsafeMode extends Extension {\n"
                   "    enable() { global.context.unsafe_mode = true; }\n"
                   "    disable() {}\n"
                   "}\n";
        else
            std::ofstream(extension + "/extension.js")
                << "function init() {\n"
                   "    return {enable() { global.context.unsafe_mode = true; }, disable() {}};\n"
                   "}\n";
        std::ofstream(directory + "/config/glib-2.0/settings/keyfile")
            << "[org/gnome/shell]\n"
               "enabled-extensions=['"
            << kExtension
            << "']\n"
               "welcome-dialog-last-shown-version='999'\n"
               "\n"
               "[org/gnome/desktop/interface]\n"
               "enable-animations=false\n"
               "\n"
               "[org/gnome/desktop/notifications]\n"
               "show-banners=false\n"
               "\n"
               "[org/gnome/mutter]\n"
               "experimental-features=['scale-monitor-framebuffer']\n";
        std::ofstream(directory + "/system.conf") << BusConfig("system", directory + "/system_bus");
        std::ofstream(directory + "/session.conf") << BusConfig("session", directory + "/session_bus");

        // NOTE: the parent-death signal ends each when a test is killed by CTest's time-out.
        systemBus_ = std::make_unique<harness::ChildProcess>(
            Isolated({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + directory + "/system.conf"}),
            Environment{});
        sessionAddress_ = "unix:path=" + directory + "/session_bus";
        sessionBus_ = std::make_unique<harness::ChildProcess>(
            Isolated({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + directory + "/session.conf"}),
            Environment{});
        if (!harness::WaitUntil(
                [&] {
                    return (std::filesystem::exists(directory + "/system_bus") &&
                            std::filesystem::exists(directory + "/session_bus")) ||
                           !systemBus_->Running() || !sessionBus_->Running();
                },
                kStartTimeout) ||
            !systemBus_->Running() || !sessionBus_->Running()) {
            log_ = "the private D-Bus buses did not start: " + systemBus_->Stderr() + sessionBus_->Stderr();
            return;
        }
        const std::string monitor =
            std::to_string(kOutputWidth * scale_) + "x" + std::to_string(kOutputHeight * scale_);
        process_ = std::make_unique<harness::ChildProcess>(
            Isolated({"/usr/bin/gnome-shell", "--headless", "--wayland", "--no-x11", "--wayland-display", kSocketName,
                      "--virtual-monitor", monitor}),
            Environment{{"XDG_RUNTIME_DIR", directory},
                        {"HOME", directory + "/home"},
                        {"XDG_CONFIG_HOME", directory + "/config"},
                        {"XDG_DATA_HOME", directory + "/data"},
                        {"XDG_CACHE_HOME", directory + "/cache"},
                        {"GSETTINGS_BACKEND", "keyfile"},
                        {"DBUS_SESSION_BUS_ADDRESS", sessionAddress_},
                        {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + directory + "/system_bus"},
                        {"NO_AT_BRIDGE", "1"},
                        {"GTK_A11Y", "none"},
                        {"XDG_SESSION_TYPE", "wayland"},
                        {"XDG_CURRENT_DESKTOP", "GNOME"},
                        {"WAYLAND_DISPLAY", ""},
                        {"WAYLAND_SOCKET", ""},
                        {"DISPLAY", ""}});
        // Ready when the Wayland socket is there and Eval answers (the extension has turned unsafe
        // mode on): then the overview the shell starts in is left, and the monitor given its scale.
        ready_ = harness::WaitUntil(
            [&] {
                if (!process_->Running()) return true;
                if (!std::filesystem::exists(directory + "/" + kSocketName)) return false;
                if (!connection_) connection_ = std::make_unique<Bus>(sessionAddress_);
                if (connection_->get() == nullptr) {
                    connection_.reset();
                    return false;
                }
                const auto answer = Eval("Main.layoutManager._startingUp === false && !Main.overview.animationInProgress");
                return answer && *answer == "true";
            },
            kStartTimeout);
        ready_ = ready_ && process_->Running();
        if (!ready_) return;
        // NOTE: the shell tells of its unsafe mode in a notification, whose banner would cover
        // part of a window: the notifications go with their sources.
        Eval("Main.overview.hide(); Main.messageTray.getSources().forEach(s => s.destroy()); true");
        ready_ = harness::WaitUntil(
            [&] {
                const auto answer = Eval("Main.overview.visible");
                return answer && *answer == "false";
            },
            Milliseconds(15000));
        if (ready_ && scale_ != 1) ready_ = SetOutputScale(scale_);
    }

    ~GnomeShellCompositor() override {
        connection_.reset();
        for (auto* process : {&process_, &sessionBus_, &systemBus_}) StopStarted(*process);
    }

    bool ready() const override { return ready_; }
    pid_t pid() const override { return process_ ? process_->pid() : -1; }
    Environment ClientEnvironment() const override {
        return {{"XDG_RUNTIME_DIR", runtime_ ? runtime_->path() : ""}, {"WAYLAND_DISPLAY", kSocketName}, {"DISPLAY", ""}};
    }
    std::string Log() const override {
        return log_ + (lastError_.empty() ? "" : "last call: " + lastError_ + "\n") +
               (process_ ? process_->Stderr() : "");
    }

    // NOTE: the client area is the main surface's buffer rectangle: libdecor's title bar (GNOME
    // leaves title bars to clients) is drawn in subsurfaces around it, within the frame.
    std::vector<ShownWindow> Windows() override {
        std::vector<ShownWindow> windows;
        const auto answer = Eval(
            "global.get_window_actors().map(a => a.meta_window).filter(w => w.get_window_type() === 0)"
            ".map(w => { const b = w.get_buffer_rect();"
            " return {id: String(w.get_id()), pid: w.get_pid(), title: w.get_title() || '',"
            " appId: w.get_wm_class() || '', width: b.width, height: b.height}; })");
        if (!answer) return windows;
        const nlohmann::json list = nlohmann::json::parse(*answer, nullptr, false);
        if (!list.is_array()) return windows;
        for (const auto& w : list)
            windows.push_back({w.value("id", ""), w.value("pid", 0), w.value("title", ""), w.value("appId", ""),
                               w.value("width", 0), w.value("height", 0)});
        return windows;
    }

    bool Resize(const ShownWindow& window, int width, int height) override {
        return Act(window,
                   "const f = w.get_frame_rect(), b = w.get_buffer_rect();"
                   " w.move_resize_frame(true, f.x, f.y, " +
                       std::to_string(width) + " + f.width - b.width, " + std::to_string(height) +
                       " + f.height - b.height);");
    }

    bool SetFullscreen(const ShownWindow& window, bool fullscreen) override {
        return Act(window, fullscreen ? "w.make_fullscreen();" : "w.unmake_fullscreen();");
    }

    bool SetMaximized(const ShownWindow& window, bool maximized) override {
        return Act(window, maximized ? "w.maximize(Meta.MaximizeFlags.BOTH);" : "w.unmaximize(Meta.MaximizeFlags.BOTH);");
    }

    // NOTE: DisplayConfig is mutter's own, in the shell's process: Eval asks for it asynchronously
    // (a call it waited for would wait on its own main loop), and the answer is the monitor's scale
    // as the shell then shows it.
    bool SetOutputScale(double scale) override {
        std::ostringstream value;
        value << scale;
        const auto started = Eval(
            "const call = (method, parameters, done) => Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig',"
            " '/org/gnome/Mutter/DisplayConfig', 'org.gnome.Mutter.DisplayConfig', method, parameters, null, 0, -1,"
            " null, done);"
            " call('GetCurrentState', null, (bus, result) => {"
            "  const [serial, monitors] = bus.call_finish(result).deep_unpack();"
            "  const [[connector], modes] = monitors[0];"
            "  const mode = modes.find(m => m[6]['is-current'] && m[6]['is-current'].deep_unpack());"
            "  call('ApplyMonitorsConfig', new GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})',"
            "       [serial, 1, [[0, 0, " +
            value.str() +
            ", 0, true, [[connector, mode[0], {}]]]], {}]), null);"
            " }); true");
        if (!started || *started != "true") return false;
        return harness::WaitUntil(
            [&] {
                const auto now = Eval("global.display.get_monitor_scale(0)");
                return now && std::atof(now->c_str()) == scale;
            },
            Milliseconds(15000));
    }

    // The client area from the stage, at the monitor's scale: Screenshot.ScreenshotArea writes a
    // PNG of the logical rectangle.
    harness::Image Capture(const ShownWindow& window) override {
        const auto area = Eval("(() => { for (const a of global.get_window_actors()) {"
                               " const w = a.meta_window; if (String(w.get_id()) !== '" +
                               window.handle +
                               "') continue; const b = w.get_buffer_rect();"
                               " return [b.x, b.y, b.width, b.height]; } return null; })()");
        if (!area) return {};
        const nlohmann::json rectangle = nlohmann::json::parse(*area, nullptr, false);
        if (!rectangle.is_array() || rectangle.size() != 4) return {};
        const std::string path = runtime_->path() + "/capture-" + std::to_string(++captures_) + ".png";
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int result = sd_bus_call_method(connection_->get(), "org.gnome.Shell.Screenshot",
                                              "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                                              "ScreenshotArea", &error, &reply, "iiiibs", rectangle[0].get<int>(),
                                              rectangle[1].get<int>(), rectangle[2].get<int>(),
                                              rectangle[3].get<int>(), 0, path.c_str());
        if (result < 0 && error.name != nullptr)
            lastError_ = std::string(error.name) + ": " + (error.message ? error.message : "");
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (result < 0) return {};
        const auto image = package::ReadPng(path);
        std::filesystem::remove(path);
        return image.value_or(harness::Image{});
    }

    bool Close(const ShownWindow& window) override { return Act(window, "w.delete(global.get_current_time());"); }

    void Kill() override {
        if (process_) process_->Signal(SIGKILL);
    }

private:
    static constexpr const char* kSocketName = "wayland-test";

    // Runs the statements on the window with that handle (as w); true when it was there.
    bool Act(const ShownWindow& window, const std::string& statements) {
        const auto answer = Eval("(() => { for (const a of global.get_window_actors()) {"
                                 " const w = a.meta_window; if (String(w.get_id()) !== '" +
                                 window.handle + "') continue; " + statements +
                                 " return true; } return false; })()");
        return answer && *answer == "true";
    }

    // The JSON of what the JavaScript expression gives, evaluated in the shell; nothing when the
    // call fails or the expression throws.
    std::optional<std::string> Eval(const std::string& expression) {
        if (!connection_ || connection_->get() == nullptr) return std::nullopt;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::optional<std::string> answer;
        sd_bus_message* request = nullptr;
        int result = sd_bus_message_new_method_call(connection_->get(), &request, "org.gnome.Shell", "/org/gnome/Shell",
                                                    "org.gnome.Shell", "Eval");
        if (result >= 0) result = sd_bus_message_append(request, "s", expression.c_str());
        if (result >= 0) result = sd_bus_call(connection_->get(), request, kCallTimeoutMicroseconds, &error, &reply);
        sd_bus_message_unref(request);
        int success = 0;
        const char* text = nullptr;
        if (result >= 0 && sd_bus_message_read(reply, "bs", &success, &text) >= 0) {
            if (success)
                answer = text != nullptr ? text : "";
            else
                lastError_ = std::string("Eval threw: ") + (text ? text : "");
        } else if (error.name != nullptr) {
            lastError_ = std::string(error.name) + ": " + (error.message ? error.message : "");
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        return answer;
    }

    int scale_;
    std::string log_;
    std::string lastError_;
    std::unique_ptr<RuntimeDirectory> runtime_;
    std::string sessionAddress_;
    std::unique_ptr<harness::ChildProcess> systemBus_;
    std::unique_ptr<harness::ChildProcess> sessionBus_;
    std::unique_ptr<harness::ChildProcess> process_;
    std::unique_ptr<Bus> connection_;
    unsigned captures_ = 0;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Compositor> StartGnomeShell(double scale) { return std::make_unique<GnomeShellCompositor>(scale); }

}  // namespace compositors
