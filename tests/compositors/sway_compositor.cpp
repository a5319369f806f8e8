// sway 1.7 headless (wlroots' headless backend and pixman renderer) driven by swaymsg, its windows
// captured by grim (wlr-screencopy). sway refuses to run as root: a root test runs it as the
// unprivileged user project1-compositor, which it adds once (useradd --system) where it is missing.
// Implemented: start at an integer scale, list, resize, fullscreen, an output scale change at run
// time, capture, close, kill.
// Not implemented: maximize (sway has none); fractional scales (sway 1.7 has no fractional-scale
// protocol, so a client draws at the next integer scale and sway scales it down).
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "command.h"
#include "compositor.h"

namespace compositors {

namespace {

const char* const kUser = "project1-compositor";
const char* const kOutput = "HEADLESS-1";
constexpr int kOutputWidth = 1600;  // logical pixels
constexpr int kOutputHeight = 1200;
const Milliseconds kStartTimeout{20000};

// The user and group ids sway runs with: the test's own, or project1-compositor's when the test
// runs as root (added here when missing); nothing when that user cannot be had.
std::optional<std::pair<uid_t, gid_t>> CompositorUser() {
    if (geteuid() != 0) return std::make_pair(geteuid(), getegid());
    if (getpwnam(kUser) == nullptr) {
        // NOTE: tests that start at once may both add the user; the second useradd fails, and
        // the user is there either way.
        package::RunCommand({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kUser}, {},
                            Milliseconds(30000));
    }
    const passwd* user = getpwnam(kUser);
    if (user == nullptr) return std::nullopt;
    return std::make_pair(user->pw_uid, user->pw_gid);
}

// A rectangle of get_tree, in logical pixels.
struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};
// The rectangle of a node named by key ("rect", "window_rect", "deco_rect").
Rectangle RectangleOf(const nlohmann::json& node, const char* key) {
    const nlohmann::json& r = node.at(key);
    return {r.at("x").get<int>(), r.at("y").get<int>(), r.at("width").get<int>(), r.at("height").get<int>()};
}

class SwayCompositor : public Compositor {
public:
    explicit SwayCompositor(int scale) {
        const auto user = CompositorUser();
        if (!user) {
            log_ = "no unprivileged user to run sway as (useradd " + std::string(kUser) + " failed)\n";
            return;
        }
        runtime_ = std::make_unique<RuntimeDirectory>("project1-sway", user->first, user->second);
        if (runtime_->path().empty()) return;
        const std::string config = runtime_->path() + "/config";
        // Windows float at the size they ask for, with sway's own title bar (xdg-decoration).
        std::ofstream(config) << "output " << kOutput << " resolution " << kOutputWidth * scale << "x"
                              << kOutputHeight * scale << " scale " << scale << "\n"
                              << "xwayland disable\n"
                                 "default_border normal\n"
                                 "for_window [app_id=\".*\"] floating enable\n";
        // NOTE: setpriv gives sway a parent-death signal, so that a test killed by CTest's time-out
        // does not leave its compositor running.
        process_ = std::make_unique<harness::ChildProcess>(
            std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + std::to_string(user->first),
                                     "--regid=" + std::to_string(user->second), "--clear-groups",
                                     "--pdeathsig=TERM", "--", "/usr/bin/sway", "--config", config},
            Environment{{"XDG_RUNTIME_DIR", runtime_->path()},
                        {"HOME", runtime_->path()},
                        {"WLR_BACKENDS", "headless"},
                        {"WLR_RENDERER", "pixman"},
                        {"WLR_LIBINPUT_NO_DEVICES", "1"},
                        {"WAYLAND_DISPLAY", ""},
                        {"WAYLAND_SOCKET", ""},
                        {"SWAYSOCK", ""},
                        {"DISPLAY", ""}});
        // Ready when its Wayland socket and IPC socket are there and swaymsg is answered.
        ready_ = harness::WaitUntil(
            [&] {
                if (!process_->Running()) return true;
                FindSockets();
                return !socketName_.empty() && !ipcSocket_.empty() && Message({"-t", "get_version"}).has_value();
            },
            kStartTimeout);
        ready_ = ready_ && process_->Running();
    }

    ~SwayCompositor() override { StopStarted(process_); }

    bool ready() const override { return ready_; }
    pid_t pid() const override { return process_ ? process_->pid() : -1; }
    Environment ClientEnvironment() const override {
        return {{"XDG_RUNTIME_DIR", runtime_ ? runtime_->path() : ""}, {"WAYLAND_DISPLAY", socketName_}, {"DISPLAY", ""}};
    }
    std::string Log() const override { return log_ + (process_ ? process_->Stderr() : ""); }

    std::vector<ShownWindow> Windows() override {
        std::vector<ShownWindow> windows;
        const auto tree = Tree();
        if (!tree) return windows;
        for (const nlohmann::json* node : Views(*tree)) {
            const Rectangle content = RectangleOf(*node, "window_rect");
            windows.push_back({std::to_string(node->at("id").get<long>()), node->at("pid").get<pid_t>(),
                               node->value("name", std::string()), node->value("app_id", std::string()),
                               content.width, content.height});
        }
        return windows;
    }

    // NOTE: resize set sizes the container: the client area with sway's border and title bar
    // (deco_rect, above rect).
    bool Resize(const ShownWindow& window, int width, int height) override {
        const auto tree = Tree();
        if (!tree) return false;
        for (const nlohmann::json* node : Views(*tree)) {
            if (std::to_string(node->at("id").get<long>()) != window.handle) continue;
            const Rectangle outer = RectangleOf(*node, "rect");
            const Rectangle content = RectangleOf(*node, "window_rect");
            const Rectangle titleBar = RectangleOf(*node, "deco_rect");
            const int containerWidth = width + outer.width - content.width;
            const int containerHeight = height + outer.height - content.height + titleBar.height;
            return Command(window, "resize set width " + std::to_string(containerWidth) + " px height " +
                                       std::to_string(containerHeight) + " px");
        }
        return false;
    }

    bool SetFullscreen(const ShownWindow& window, bool fullscreen) override {
        return Command(window, fullscreen ? "fullscreen enable" : "fullscreen disable");
    }

    bool SetMaximized(const ShownWindow&, bool) override { return false; }

    // NOTE: the resolution follows the scale, as at start, so that the output keeps its logical
    // size: sway keeps a floating window's logical position, and at 1600 x 1200 pixels a scale of
    // 2 leaves an 800 x 600 output with the centred window hanging off its right and bottom edges
    // (grim reads those parts black).
    bool SetOutputScale(double scale) override {
        const int integer = static_cast<int>(scale);
        return Message({"output", kOutput, "resolution",
                        std::to_string(kOutputWidth * integer) + "x" + std::to_string(kOutputHeight * integer), "scale",
                        std::to_string(integer)})
            .has_value();
    }

    // The client area in logical pixels from get_tree, read by grim at the output's scale.
    harness::Image Capture(const ShownWindow& window) override {
        const auto tree = Tree();
        if (!tree) return {};
        for (const nlohmann::json* node : Views(*tree)) {
            if (std::to_string(node->at("id").get<long>()) != window.handle) continue;
            const Rectangle outer = RectangleOf(*node, "rect");
            const Rectangle content = RectangleOf(*node, "window_rect");
            const std::string region = std::to_string(outer.x + content.x) + "," + std::to_string(outer.y + content.y) +
                                       " " + std::to_string(content.width) + "x" + std::to_string(content.height);
            const package::CommandResult grim =
                package::RunCommand({"grim", "-t", "ppm", "-g", region, "-"}, ClientEnvironment(), Milliseconds(10000));
            if (grim.status != 0) return {};
            return ReadPpm(grim.out);
        }
        return {};
    }

    // NOTE: sway's kill asks the window to close (xdg_toplevel.close), as its close binding does.
    bool Close(const ShownWindow& window) override { return Command(window, "kill"); }

    void Kill() override {
        if (process_) process_->Signal(SIGKILL);
    }

private:
    // The Wayland socket (wayland-N) and the IPC socket (sway-ipc.*.sock) sway made.
    void FindSockets() {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime_->path(), error)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_socket(error)) continue;
            if (name.rfind("wayland-", 0) == 0) socketName_ = name;
            if (name.rfind("sway-ipc.", 0) == 0) ipcSocket_ = entry.path().string();
        }
    }

    // swaymsg with these arguments; its answer, or nothing when it failed.
    std::optional<std::string> Message(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"swaymsg", "--socket", ipcSocket_, "--raw"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const package::CommandResult result = package::RunCommand(argv, {}, Milliseconds(10000));
        if (result.status != 0) return std::nullopt;
        return result.out;
    }

    // A command for the one window (its container id).
    bool Command(const ShownWindow& window, const std::string& command) {
        return Message({"[con_id=" + window.handle + "] " + command}).has_value();
    }

    std::optional<nlohmann::json> Tree() {
        const auto answer = Message({"-t", "get_tree"});
        if (!answer) return std::nullopt;
        nlohmann::json tree = nlohmann::json::parse(*answer, nullptr, false);
        if (tree.is_discarded()) return std::nullopt;
        return tree;
    }

    // The nodes of the tree that are client windows, tiled or floating.
    static std::vector<const nlohmann::json*> Views(const nlohmann::json& node) {
        std::vector<const nlohmann::json*> views;
        if (node.contains("pid") && node.contains("window_rect") && node.value("shell", std::string()) == "xdg_shell")
            views.push_back(&node);
        for (const char* children : {"nodes", "floating_nodes"}) {
            if (!node.contains(children)) continue;
            for (const nlohmann::json& child : node.at(children)) {
                const auto below = Views(child);
                views.insert(views.end(), below.begin(), below.end());
            }
        }
        return views;
    }

    std::string log_;
    std::unique_ptr<RuntimeDirectory> runtime_;
    std::unique_ptr<harness::ChildProcess> process_;
    std::string socketName_;
    std::string ipcSocket_;
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<Compositor> StartSway(double scale) { return std::make_unique<SwayCompositor>(static_cast<int>(scale)); }

}  // namespace compositors
