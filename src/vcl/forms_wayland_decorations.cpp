// The Wayland backend's decorations: server-side through xdg-decoration where the compositor
// offers it, else client-side through libdecor, loaded at run time (dlopen) so that the program
// runs without it, whose frame then holds the window's xdg-shell objects.
//
// Implemented:
//   - xdg-decoration: server-side asked for on every toplevel;
//   - libdecor by its runtime soname (libdecor-0.so.0), its context made for the first window that
//     needs it and kept for the connection's life; its frame's configure, close and commit;
//   - libdecor's own failures: one line, and the window goes on.
// Not implemented: a fallback to libdecor when a compositor offering xdg-decoration still asks for
// client-side decorations; popups, menus and interactive moves (the program takes no input).
#include <dlfcn.h>

#include <type_traits>

#include "Identity.h"
#include "Report.h"
#include "vcl/forms_wayland.h"

namespace wayland {

namespace {

// The compositor's choice of decoration mode: either way the window goes on as it is.
void OnDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}
const zxdg_toplevel_decoration_v1_listener DecorationListener = {OnDecorationConfigure};

// libdecor's configure: the frame acknowledges it at once, with the size this window will draw.
void OnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    const Libdecor& decor = Connection.libdecor;
    int width = 0, height = 0;
    if (!decor.ConfigurationGetContentSize(configuration, frame, &width, &height)) width = height = 0;
    TakeConfiguredSize(window, width, height);
    libdecor_state* state = decor.StateNew(window.logicalWidth, window.logicalHeight);
    decor.FrameCommit(frame, state, configuration);
    decor.StateFree(state);
    if (!window.needsPaint) wl_surface_commit(window.surface);
}

// The close button of libdecor's title bar, or the compositor's close: the form closes.
void OnFrameClose(libdecor_frame*, void* data) { static_cast<WaylandFormWindow*>(data)->form->Close(); }
// libdecor's decorations changed and need the main surface committed with them.
void OnFrameCommit(libdecor_frame*, void* data) { wl_surface_commit(static_cast<WaylandFormWindow*>(data)->surface); }
// The program opens no popups.
void OnFrameDismissPopup(libdecor_frame*, const char*, void*) {}
// NOTE: libdecor's interfaces end in reserved entries, left null.
libdecor_frame_interface FrameInterface = [] {
    libdecor_frame_interface handlers{};
    handlers.configure = OnFrameConfigure;
    handlers.close = OnFrameClose;
    handlers.commit = OnFrameCommit;
    handlers.dismiss_popup = OnFrameDismissPopup;
    return handlers;
}();

// libdecor's own failures: the window goes on without its decorations.
void OnLibdecorError(libdecor*, libdecor_error, const char* message) {
    ReportFailure("libdecor", "the client-side decorations failed", message);
}
libdecor_interface LibdecorInterface = [] {
    libdecor_interface handlers{};
    handlers.error = OnLibdecorError;
    return handlers;
}();

// Loads libdecor for a compositor that draws no decorations; false when it cannot be had.
bool LoadLibdecor() {
    WaylandConnection& c = Connection;
    if (c.libdecorTried) return c.libdecor.context != nullptr;
    c.libdecorTried = true;
    Libdecor& d = c.libdecor;
    d.library = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (d.library == nullptr) return false;
    auto load = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(d.library, name));
        return function != nullptr;
    };
    const bool complete = load(d.New, "libdecor_new") && load(d.Dispatch, "libdecor_dispatch") &&
                          load(d.Decorate, "libdecor_decorate") && load(d.FrameUnref, "libdecor_frame_unref") &&
                          load(d.FrameSetTitle, "libdecor_frame_set_title") &&
                          load(d.FrameSetAppId, "libdecor_frame_set_app_id") && load(d.FrameMap, "libdecor_frame_map") &&
                          load(d.FrameCommit, "libdecor_frame_commit") &&
                          load(d.FrameGetXdgToplevel, "libdecor_frame_get_xdg_toplevel") &&
                          load(d.StateNew, "libdecor_state_new") && load(d.StateFree, "libdecor_state_free") &&
                          load(d.ConfigurationGetContentSize, "libdecor_configuration_get_content_size");
    if (complete) d.context = d.New(c.display, &LibdecorInterface);
    if (d.context == nullptr) {
        ReportFailure("libdecor_new", "the window goes without client-side decorations");
        // NOTE: the library stays loaded: a plugin may have registered handlers of its own.
        return false;
    }
    return true;
}

}  // namespace

bool CreateLibdecorFrame(WaylandFormWindow& window) {
    if (!LoadLibdecor()) return false;
    const Libdecor& d = Connection.libdecor;
    window.frame = d.Decorate(d.context, window.surface, &FrameInterface, &window);
    if (window.frame == nullptr) return false;
    d.FrameSetTitle(window.frame, window.form->Settings().Caption);
    d.FrameSetAppId(window.frame, ApplicationIdentity.ApplicationId);
    SetIcon(window, d.FrameGetXdgToplevel(window.frame));
    d.FrameMap(window.frame);
    return true;
}

void RequestServerDecorations(WaylandFormWindow& window) {
    window.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(Connection.decorationManager, window.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(window.decoration, &DecorationListener, &window);
    zxdg_toplevel_decoration_v1_set_mode(window.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}

}  // namespace wayland
