// Firefox ESR over Marionette, headed on a private Xvfb: its profile, its start and end, and the
// protocol's commands the page tests use. What is not here: Firefox's other remote protocol
// (WebDriver BiDi) and anything geckodriver adds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "browser.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The profile's own preferences: Marionette on a port the system chooses (written to the
// profile's MarionetteActivePort), WebGL on Mesa's software rasterizer, which Firefox would
// otherwise block, no first-run pages, and every request beyond loopback sent to a proxy that
// is not there (loopback itself never goes through a proxy).
const char* const ProfilePreferences[][2] = {
    {"marionette.port", "0"},
    {"webgl.force-enabled", "true"},
    {"browser.shell.checkDefaultBrowser", "false"},
    {"browser.startup.homepage_override.mstone", "\"ignore\""},
    {"browser.aboutwelcome.enabled", "false"},
    {"datareporting.policy.dataSubmissionEnabled", "false"},
    {"toolkit.telemetry.reportingpolicy.firstRun", "false"},
    {"app.update.disabledForTesting", "true"},
    {"network.proxy.type", "1"},
    {"network.proxy.http", "\"127.0.0.1\""},
    {"network.proxy.http_port", "9"},
    {"network.proxy.ssl", "\"127.0.0.1\""},
    {"network.proxy.ssl_port", "9"},
    {"network.proxy.socks_remote_dns", "true"},
    {"network.captive-portal-service.enabled", "false"},
    {"network.connectivity-service.enabled", "false"},
    {"services.settings.server", "\"http://127.0.0.1:9/\""},
    {"browser.safebrowsing.update.enabled", "false"},
    {"browser.safebrowsing.downloads.remote.enabled", "false"},
};

// Writes all of the bytes; false when the other end has gone.
bool SendAll(int descriptor, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// The port Firefox's Marionette listens on, once it has written it into the profile; 0 when it
// has not within the timeout or the process ended.
int MarionettePort(const std::string& profile, pid_t pid, milliseconds timeout) {
    int port = 0;
    harness::WaitUntil(
        [&] {
            std::ifstream in(profile + "/MarionetteActivePort");
            if (in >> port && port > 0) return true;
            port = 0;
            int status = 0;
            return waitpid(pid, &status, WNOHANG) == pid;
        },
        timeout);
    return port;
}

}  // namespace

Firefox::Firefox(std::vector<std::pair<std::string, std::string>> preferences) {
    display_ = std::make_unique<harness::XvfbServer>(std::vector<std::string>{}, "1600x1200x24");
    if (display_->display().empty()) {
        problem_ = "Xvfb did not start";
        return;
    }
    home_ = std::make_unique<harness::TemporaryDirectory>("project1-firefox");
    if (home_->path().empty()) {
        problem_ = "no directory for Firefox's profile";
        return;
    }
    const std::string profile = home_->path() + "/profile";
    const std::string temporary = home_->path() + "/tmp";
    std::filesystem::create_directories(profile);
    std::filesystem::create_directories(temporary);
    {
        std::ofstream prefs(profile + "/user.js");
        for (const auto& preference : ProfilePreferences)
            prefs << "user_pref(\"" << preference[0] << "\", " << preference[1] << ");\n";
        for (const auto& [name, value] : preferences) prefs << "user_pref(\"" << name << "\", " << value << ");\n";
    }
    const std::string logPath = home_->path() + "/firefox.log";
    // NOTE: -remote-allow-system-access lets Marionette read the browser's own window (the tab's
    // label), which the title test compares.
    std::vector<std::string> arguments = {"firefox-esr", "--marionette", "-remote-allow-system-access", "--no-remote",
                                          "--new-instance", "--profile", profile, "about:blank"};
    // NOTE: HOME and TMPDIR in the test's directory, so that Firefox writes nowhere else.
    std::vector<std::string> environment = harness::MergedEnvironment(
        {{"DISPLAY", display_->display()}, {"HOME", home_->path()}, {"TMPDIR", temporary},
         {"WAYLAND_DISPLAY", ""}, {"MOZ_CRASHREPORTER_DISABLE", "1"}});
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        std::vector<char*> argv, envp;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid_ < 0) {
        problem_ = "fork for Firefox failed";
        return;
    }
    setpgid(pid_, pid_);

    const int port = MarionettePort(profile, pid_, milliseconds(60000));
    if (port == 0) {
        problem_ = "Firefox wrote no Marionette port (its log: " + logPath + ")";
        return;
    }
    connection_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(connection_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        problem_ = "cannot connect to Marionette on port " + std::to_string(port);
        close(connection_);
        connection_ = -1;
        return;
    }
    // The server speaks first: {"applicationType":"gecko","marionetteProtocol":3}.
    std::string hello;
    if (!ReadMessage(hello, Clock::now() + milliseconds(30000)) ||
        ParseJson(hello)["applicationType"].text != "gecko") {
        problem_ = "Marionette did not greet: " + hello;
        return;
    }
    const Json session = Command("WebDriver:NewSession", "{}", milliseconds(60000));
    session_ = session["sessionId"].text;
    if (session_.empty()) problem_ = "Marionette gave no session";
}

Firefox::~Firefox() {
    if (connection_ >= 0) {
        Command("Marionette:Quit", R"({"flags":["eForceQuit"]})", milliseconds(10000));
        close(connection_);
    }
    if (pid_ > 0) {
        int status = 0;
        bool ended = false;
        for (int tries = 0; tries < 400 && !ended; ++tries) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) usleep(25000);
        }
        if (!ended) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        // NOTE: the content processes leave with the parent; any left are killed with its group.
        kill(-pid_, SIGKILL);
    }
    home_.reset();
    display_.reset();
}

bool Firefox::ReadMessage(std::string& message, Clock::time_point deadline) {
    while (true) {
        const std::size_t colon = buffer_.find(':');
        if (colon != std::string::npos) {
            const std::size_t length = std::stoul(buffer_.substr(0, colon));
            if (buffer_.size() >= colon + 1 + length) {
                message = buffer_.substr(colon + 1, length);
                buffer_.erase(0, colon + 1 + length);
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{connection_, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[65536];
        const ssize_t count = recv(connection_, chunk, sizeof chunk, 0);
        if (count <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(count));
    }
}

// NOTE: a command is [0, id, name, params]; its answer [1, id, error, result], error null when
// it succeeded.
Json Firefox::Command(const std::string& name, const std::string& params, milliseconds timeout) {
    if (connection_ < 0) return {};
    const int id = nextId_++;
    const std::string text = "[0," + std::to_string(id) + "," + Quoted(name) + "," + params + "]";
    if (!SendAll(connection_, std::to_string(text.size()) + ":" + text)) return {};
    const auto deadline = Clock::now() + timeout;
    std::string message;
    while (ReadMessage(message, deadline)) {
        const Json answer = ParseJson(message);
        if (answer.items.size() != 4 || static_cast<int>(answer.items[1].number) != id) continue;
        if (answer.items[2].kind != Json::Kind::Null) {
            std::fprintf(stderr, "Marionette %s failed: %s\n", name.c_str(), message.c_str());
            return {};
        }
        return answer.items[3];
    }
    std::fprintf(stderr, "Marionette %s: no answer\n", name.c_str());
    return {};
}

// NOTE: the page load strategy "none" returns at once, as Page.navigate does.
void Firefox::Navigate(const std::string& url) {
    Command("WebDriver:SetTimeouts", R"({"pageLoad":30000})", milliseconds(5000));
    Command("WebDriver:Navigate", "{\"url\":" + Quoted(url) + "}", milliseconds(30000));
}

// NOTE: WebDriver's Execute Script awaits a promise the script returns.
Json Firefox::Evaluate(const std::string& expression) {
    const Json result = Command("WebDriver:ExecuteScript",
                                "{\"script\":" + Quoted("return (" + expression + ");") + ",\"args\":[]}",
                                milliseconds(30000));
    return result["value"];
}

void Firefox::Pump(milliseconds duration) { std::this_thread::sleep_for(duration); }

harness::Image Firefox::Screenshot(double x, double y, double width, double height) {
    const Json data = Command("WebDriver:TakeScreenshot", R"({"full":false,"hash":false,"scroll":false})",
                              milliseconds(30000));
    const harness::Image viewport = DecodePng(DecodeBase64(data.text.empty() ? data["value"].text : data.text));
    const double ratio = Evaluate("window.devicePixelRatio").number;
    if (viewport.width == 0 || ratio <= 0) return {};
    // The rectangle's device pixels: its edges scaled and rounded as the canvas's are.
    const int left = static_cast<int>(std::lround(x * ratio)), top = static_cast<int>(std::lround(y * ratio));
    const int right = static_cast<int>(std::lround((x + width) * ratio));
    const int bottom = static_cast<int>(std::lround((y + height) * ratio));
    harness::Image cut;
    cut.width = std::min(right, viewport.width) - left;
    cut.height = std::min(bottom, viewport.height) - top;
    if (cut.width <= 0 || cut.height <= 0) return {};
    cut.pixels.resize(static_cast<std::size_t>(cut.width) * cut.height);
    for (int row = 0; row < cut.height; ++row)
        for (int column = 0; column < cut.width; ++column)
            cut.pixels[static_cast<std::size_t>(row) * cut.width + column] =
                viewport.pixels[static_cast<std::size_t>(top + row) * viewport.width + left + column];
    return cut;
}

std::string Firefox::TabTitle() {
    Command("Marionette:SetContext", R"({"value":"chrome"})", milliseconds(5000));
    const Json label = Command("WebDriver:ExecuteScript",
                               R"({"script":"return gBrowser.selectedTab.label;","args":[]})", milliseconds(10000));
    Command("Marionette:SetContext", R"({"value":"content"})", milliseconds(5000));
    return label["value"].text;
}

std::string Firefox::Console() {
    const Json lines = Evaluate("window.project1Console || []");
    std::string text;
    for (const Json& line : lines.items) text += line.text + "\n";
    return text;
}

}  // namespace web
