// The class library on Wayland: the backend that meets the contract in WindowSystem.h, over the
// connection (forms_wayland_connection.cpp), the window (forms_wayland_window.cpp), the
// decorations (forms_wayland_decorations.cpp) and the shm erase (forms_wayland_shm.cpp). The GL
// config is EGL's choice (wgl_egl.h), made before the first window, and each window's device
// context is EGL's.
//
// Implemented:
//   - the forms' windows, shown and hidden, on the one connection;
//   - the message loop's primitives (the loop is the class library's, TWaitingWindowSystem): wait
//     for an event and take every one that is waiting, so that the loop's paint of each window
//     that needs it comes once for a burst of configures; libdecor's own connections dispatched
//     with it;
//   - a lost compositor or a protocol error: one line naming the compositor, status 1.
// Not implemented: timers, input, and more than one connection (it lives as long as the process).
#include <cerrno>

#include "forms_wayland.h"

namespace {

using namespace wayland;

// The backend: windows of forms on the one connection, and the message loop's primitives.
class WaylandWindowSystem final : public TWaitingWindowSystem {
public:
    TFormWindow* CreateFormWindow(TForm& form) override { return CreateWaylandWindow(form); }

    void DestroyFormWindow(TFormWindow* formWindow) override {
        DestroyWaylandWindow(static_cast<WaylandFormWindow*>(formWindow));
    }

    HWND Handle(const TFormWindow* window) const override {
        return const_cast<WaylandFormWindow*>(static_cast<const WaylandFormWindow*>(window));
    }

    TClientSize ClientSize(const TFormWindow* formWindow) const override {
        const auto* window = static_cast<const WaylandFormWindow*>(formWindow);
        return {window->bufferWidth, window->bufferHeight};
    }

    void Show(TFormWindow* formWindow) override {
        auto* window = static_cast<WaylandFormWindow*>(formWindow);
        if (window->shown) return;
        window->shown = true;
        CreateRole(*window);
        wl_display_flush(Connection.display);
    }

    void Hide(TFormWindow* formWindow) override {
        auto* window = static_cast<WaylandFormWindow*>(formWindow);
        if (!window->shown) return;
        DestroyRole(*window);
        wl_display_flush(Connection.display);
    }

    // Waits for an event, then takes every one that is waiting, so that a burst of configures
    // costs one paint.
    bool DispatchEvents() override {
        if (wl_display_dispatch(Connection.display) < 0) ConnectionLost();
        DispatchWaiting(Connection.display);
        // NOTE: a libdecor plugin may read a connection of its own; with none waiting, this
        // returns at once.
        if (Connection.libdecor.context != nullptr && Connection.libdecor.Dispatch(Connection.libdecor.context, 0) < 0)
            ConnectionLost();
        return true;
    }

    // DispatchEvents has taken every event that was waiting.
    bool EventsWaiting() override { return false; }

    bool NeedsPaint(const TFormWindow* formWindow) const override {
        const auto* window = static_cast<const WaylandFormWindow*>(formWindow);
        return window->needsPaint && window->configured;
    }

    void PaintWindow(TFormWindow* formWindow) override {
        auto* window = static_cast<WaylandFormWindow*>(formWindow);
        window->needsPaint = false;
        wayland::PaintWindow(*window);
    }

    void Flush() override {
        if (wl_display_flush(Connection.display) < 0 && errno != EAGAIN) ConnectionLost();
    }
};

}  // namespace

TWindowSystem* ConnectWayland(std::string& failure) {
    if (!OpenConnection(failure)) return nullptr;
    // NOTE: the connection lives as long as the process: the program ends with its main form.
    return new WaylandWindowSystem();
}
