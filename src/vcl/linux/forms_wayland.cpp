// The class library on Wayland: the backend that meets the contract in WindowSystem.h, over the
// connection (forms_wayland_connection.cpp), the window (forms_wayland_window.cpp), the
// decorations (forms_wayland_decorations.cpp) and the shm erase (forms_wayland_shm.cpp). The GL
// config is EGL's choice (wgl_egl.h), made before the first window, and each window's device
// context is EGL's.
//
// Implemented:
//   - the forms' windows, shown and hidden, on the one connection;
//   - the message loop: wait for an event, take every one that is waiting, then paint each window
//     that needs it once, so that a burst of configures costs one paint; libdecor's own
//     connections dispatched with it;
//   - a lost compositor or a protocol error: one line naming the compositor, status 1.
// Not implemented: timers, input, and more than one connection (it lives as long as the process).
#include <cerrno>

#include "forms_wayland.h"

namespace {

using namespace wayland;

// The backend: windows of forms on the one connection, and the message loop.
class WaylandWindowSystem final : public TWindowSystem {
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

    void Run(TApplication& application) override {
        wl_display* display = Connection.display;
        TForm* mainForm = application.MainForm;
        mainForm->Show();
        while (!mainForm->Closed()) {
            // Wait for an event, then take every one that is waiting before painting, so that a
            // burst of configures costs one paint.
            if (wl_display_dispatch(display) < 0) ConnectionLost();
            DispatchWaiting(display);
            // NOTE: a libdecor plugin may read a connection of its own; with none waiting, this
            // returns at once.
            if (Connection.libdecor.context != nullptr && Connection.libdecor.Dispatch(Connection.libdecor.context, 0) < 0)
                ConnectionLost();

            for (TForm* form : application.Forms()) {
                auto* window = static_cast<WaylandFormWindow*>(form->Window());
                if (window == nullptr || !window->needsPaint || !window->configured || form->Closed()) continue;
                window->needsPaint = false;
                PaintWindow(*window);
            }
            if (wl_display_flush(display) < 0 && errno != EAGAIN) ConnectionLost();
        }
    }
};

}  // namespace

TWindowSystem* ConnectWayland(bool quiet) {
    if (!OpenConnection(quiet)) return nullptr;
    // NOTE: the connection lives as long as the process: the program ends with its main form.
    return new WaylandWindowSystem();
}
