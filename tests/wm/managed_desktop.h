// A window manager on the tests' private X server (Openbox or i3 with the tests' own configuration,
// or the tests' own manager that resizes each window before mapping it), and what the tests read
// of it and ask of it, as pagers and taskbars do.
#pragma once

#include <X11/Xlib.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "x11_harness.h"

namespace wm {

// ICCCM WM_STATE values.
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

// The window managers the tests run.
enum class ManagerKind {
    Openbox,          // stacking: frames the window and keeps its size
    I3,               // tiling: the window takes the whole screen as it is mapped
    ResizingManager,  // the tests' own: resizes each window to kResizedWidth x kResizedHeight, then maps it
};
constexpr int kResizedWidth = 1000;
constexpr int kResizedHeight = 800;

// A window manager on a display, with a home directory of its own; stopped by its process id and
// cleaned up with the object.
class Manager {
public:
    Manager(ManagerKind kind, harness::XClient& client, const std::string& display);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Waits until it manages the screen: it owns WM_S0 and its check window names itself.
    bool WaitRunning(harness::Milliseconds timeout);
    harness::ChildProcess& process() { return *process_; }

private:
    harness::XClient& client_;
    std::string home_;
    std::unique_ptr<harness::ChildProcess> process_;
};

// The window with this caption among those the manager lists in _NET_CLIENT_LIST, or 0.
Window ManagedWindow(harness::XClient& client, const std::string& caption);

// The state the manager gives the window (WM_STATE), 0 when it gives none.
long WmState(harness::XClient& client, Window window);

// The manager's frame of the window: its ancestor that is a child of the root, 0 if it is gone.
Window Frame(harness::XClient& client, Window window);

// A client message about the window to the root, where the manager listens for requests.
void SendToManager(harness::XClient& client, Window window, const char* type, std::initializer_list<long> data);

}  // namespace wm
