// The window managers of the tests, and the window-manager state they read and the requests they
// send.
#include "managed_desktop.h"

#include <stdlib.h>

#include <filesystem>
#include <vector>

namespace wm {

namespace {

// The command line that starts a manager of this kind.
std::vector<std::string> ManagerCommand(ManagerKind kind) {
    switch (kind) {
        case ManagerKind::Openbox:
            return {"openbox", "--sm-disable", "--config-file", OPENBOX_CONFIG};
        case ManagerKind::I3:
            return {"i3", "-c", I3_CONFIG};
        case ManagerKind::ResizingManager:
            return {RESIZING_MANAGER, std::to_string(kResizedWidth), std::to_string(kResizedHeight)};
    }
    // Reached only by a value outside the three enumerators, for which there is no command.
    return {};
}

}  // namespace

// Keeps a reference to client, which must outlive the manager. Construction does not wait for the
// manager to take over the screen; call WaitRunning before relying on it.
Manager::Manager(ManagerKind kind, harness::XClient& client, const std::string& display) : client_(client) {
    // The manager's own files (i3's IPC socket among them) go to a directory of the test's, not to
    // the user's home or runtime directory.
    std::string home = harness::TemporaryPattern("project1-wm");
    // mkdtemp fills in the pattern in place, so home names a real directory only after success;
    // otherwise home_ stays empty and the destructor removes nothing.
    if (mkdtemp(home.data()) != nullptr) home_ = home;
    process_ = std::make_unique<harness::ChildProcess>(ManagerCommand(kind),
                                                       harness::Environment{{"DISPLAY", display},
                                                                            {"HOME", home_},
                                                                            {"XDG_CONFIG_HOME", home_ + "/config"},
                                                                            {"XDG_CACHE_HOME", home_ + "/cache"},
                                                                            {"XDG_RUNTIME_DIR", home_}});
}

Manager::~Manager() {
    // The process goes before its directory, so the files are not removed under a manager still
    // using them.
    process_.reset();
    if (!home_.empty()) std::filesystem::remove_all(home_);
}

bool Manager::WaitRunning(harness::Milliseconds timeout) {
    return harness::WaitUntil(
        [&] {
            if (XGetSelectionOwner(client_.display(), client_.InternAtom("WM_S0")) == None) return false;
            const std::vector<long> check = client_.CardinalProperty(client_.root(), "_NET_SUPPORTING_WM_CHECK");
            if (check.size() != 1) return false;
            const Window checkWindow = static_cast<Window>(check[0]);
            // A root property can outlast the manager that set it, but its check window cannot
            // outlast that manager's connection. If the root names 0x400001, window 0x400001 must
            // name 0x400001 too.
            const std::vector<long> self = client_.CardinalProperty(checkWindow, "_NET_SUPPORTING_WM_CHECK");
            return self.size() == 1 && static_cast<Window>(self[0]) == checkWindow;
        },
        timeout);
}

// The first exact match in list order wins; a window with only the older WM_NAME is not found.
Window ManagedWindow(harness::XClient& client, const std::string& caption) {
    for (long id : client.CardinalProperty(client.root(), "_NET_CLIENT_LIST")) {
        const Window window = static_cast<Window>(id);
        if (client.StringProperty(window, "_NET_WM_NAME", "UTF8_STRING") == caption) return window;
    }
    return 0;
}

// The first element is the state: {1, None} gives 1. ICCCM's withdrawn state is also 0, so it
// reads the same as no property.
long WmState(harness::XClient& client, Window window) {
    const std::vector<long> state = client.CardinalProperty(window, "WM_STATE");
    return state.empty() ? 0 : state[0];
}

// Climbs parent by parent until the parent is the root. A window the manager did not reparent is
// its own frame, so the result equals the argument.
Window Frame(harness::XClient& client, Window window) {
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(client.display(), window, &root, &parent, &children, &count)) return 0;
        // Xlib allocates the child list on each query, though only the parent is used here.
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
}

// Takes at most five values, the room in data.l; those left out stay zero.
void SendToManager(harness::XClient& client, Window window, const char* type, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = client.InternAtom(type);
    event.xclient.format = 32;
    int i = 0;
    for (long value : data) event.xclient.data.l[i++] = value;
    // The event goes to the root but names the client window; these masks deliver it to whoever
    // holds substructure redirection, the manager.
    XSendEvent(client.display(), client.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(client.display());
}

}  // namespace wm
