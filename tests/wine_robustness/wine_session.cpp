// The shared Wine prefix, the program started in it, and the X window of its client area.
#include "wine_session.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace wine {

namespace {

// Makes the binary's prefix before the first test and removes it after the last.
class PrefixEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A fatal failure in a global environment's SetUp makes gtest skip the tests, so a prefix
        // that could not be made is reported once, with Create's message.
        std::string message;
        ASSERT_TRUE(SharedPrefix().Create(message)) << message;
    }
    void TearDown() override { SharedPrefix().Stop(); }
};

// NOTE: registered before main runs, so that every binary linking this file has its prefix.
[[maybe_unused]] ::testing::Environment* const kPrefixEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrefixEnvironment);

}  // namespace

WinePrefix::WinePrefix() {
    char directory[] = "/tmp/project1-wine-XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence the writable array. On failure both
    // strings stay empty, which Create, Stop and the destructor each check for.
    if (mkdtemp(directory) == nullptr) return;
    directory_ = directory;
    path_ = directory_ + "/prefix";
}

WinePrefix::~WinePrefix() {
    // Wine processes must be gone before the directory is removed, or they could still be writing
    // into it. The error_code overload keeps a failed removal from throwing out of the destructor.
    Stop();
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

bool WinePrefix::Create(std::string& message) {
    if (path_.empty()) {
        message = "no temporary directory for the Wine prefix";
        return false;
    }
    // No display: the prefix is made without a window, and every test brings its own server.
    harness::ChildProcess boot({"wineboot", "--init"}, Environment(""));
    const auto status = boot.WaitExit(kPrefixTimeout);
    // A timeout leaves the status empty, which also compares unequal to 0, so it takes this
    // failure path too.
    if (status != 0) {
        message = "wineboot --init failed: " + boot.Stderr();
        return false;
    }
    // The wineserver writes its registry to disk as it exits, so waiting for its end here leaves
    // user.reg in place for ButtonFace to read.
    Stop();
    return true;
}

session::Environment WinePrefix::Environment(const std::string& display) const {
    return {{"DISPLAY", display},
            {"WINEPREFIX", path_},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

std::optional<std::uint32_t> WinePrefix::ButtonFace() const {
    // NOTE: Wine keeps the desktop colours as "R G B" strings under [Control Panel\\Colors].
    std::ifstream registry(path_ + "/user.reg");
    bool inColours = false;
    for (std::string line; std::getline(registry, line);) {
        // Each section header switches the flag on or off. The file itself doubles the backslash,
        // so the literal needs four, and matching only the start allows for whatever follows the
        // bracket.
        if (!line.empty() && line[0] == '[') inColours = line.rfind("[Control Panel\\\\Colors]", 0) == 0;
        unsigned red = 0, green = 0, blue = 0;
        // Packed as 0xRRGGBB: "240 240 240" gives 0xF0F0F0.
        if (inColours && std::sscanf(line.c_str(), "\"ButtonFace\"=\"%u %u %u\"", &red, &green, &blue) == 3)
            return (red << 16) | (green << 8) | blue;
    }
    return std::nullopt;
}

void WinePrefix::Stop() {
    if (path_.empty() || !std::filesystem::exists(path_)) return;
    // The kill request and the wait for the server's end are separate commands, each bounded by
    // its own timeout.
    harness::ChildProcess kill({"wineserver", "-k"}, Environment(""));
    kill.WaitExit(Milliseconds(30000));
    harness::ChildProcess wait({"wineserver", "-w"}, Environment(""));
    wait.WaitExit(Milliseconds(30000));
}

WinePrefix& SharedPrefix() {
    // Built on first call, whatever the order of static initialisation, and destroyed at process
    // exit, which removes the directory.
    static WinePrefix prefix;
    return prefix;
}

std::unique_ptr<harness::ChildProcess> StartProgram(const std::string& display, session::Environment extra) {
    session::Environment environment = SharedPrefix().Environment(display);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return std::make_unique<harness::ChildProcess>(std::vector<std::string>{"wine", PROJECT1_EXE},
                                                   std::move(environment));
}

// Looks only at direct children of the root, so it suits a server without a reparenting window
// manager. Returns 0 on timeout.
Window FindShownWindow(harness::XClient& client, Milliseconds timeout) {
    Window shown = 0;
    WaitUntil(
        [&] {
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(client.display(), client.root(), &rootReturn, &parent, &children, &count)) return false;
            for (unsigned i = 0; i < count && shown == 0; ++i) {
                auto title = client.StringProperty(children[i], "_NET_WM_NAME");
                if (!title) title = client.StringProperty(children[i], "WM_NAME");
                if (title == harness::kCaption && client.Geometry(children[i]).viewable) shown = children[i];
            }
            if (children) XFree(children);
            return shown != 0;
        },
        timeout);
    return shown;
}

Window ClientArea(harness::XClient& client, Window topLevel) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(client.display(), topLevel, &rootReturn, &parent, &children, &count)) return 0;
    Window best = topLevel;
    // Starting below zero lets even a viewable child of zero area win over the top-level.
    long bestArea = -1;
    for (unsigned i = 0; i < count; ++i) {
        const harness::WindowGeometry g = client.Geometry(children[i]);
        if (g.viewable && static_cast<long>(g.width) * g.height > bestArea) {
            best = children[i];
            bestArea = static_cast<long>(g.width) * g.height;
        }
    }
    if (children) XFree(children);
    // An unviewable result becomes 0, so callers can poll until the window is really shown.
    return client.Geometry(best).viewable ? best : 0;
}

}  // namespace wine
