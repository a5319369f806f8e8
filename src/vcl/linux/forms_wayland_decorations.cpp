// The Wayland backend's decorations: server-side through xdg-decoration where the compositor
// offers it, else client-side through libdecor, loaded at run time (dlopen) so that the program
// runs without it, whose frame then holds the window's xdg-shell objects.
//
// Implemented:
//   - xdg-decoration: server-side asked for on every toplevel; a compositor that answers
//     client-side gets the window again with libdecor's frame;
//   - libdecor by its runtime soname (libdecor-0.so.0), its context made for the first window that
//     needs it and kept for the connection's life; its frame's configure, close and commit;
//   - a burst of libdecor configures: each acknowledged at the size the frame has, and the last
//     size handed to libdecor once, at the paint, so that it draws its title bar once a burst;
//   - leaving fullscreen: the content size from before it, whatever libdecor reckons;
//   - libdecor that cannot be loaded, and its own failures: one line, and the window goes on
//     without a title bar.
// Not implemented: popups, menus and interactive moves (the program takes no input).
#include <dlfcn.h>

#include <type_traits>

#include "Identity.h"
#include "Report.h"
#include "forms_wayland.h"

namespace wayland {

namespace {

bool LoadLibdecor();

// The compositor's choice of decoration mode: server-side, or client-side, for which the window
// takes libdecor's frame in place of its own toplevel.
// NOTE: the wl_surface keeps its xdg_toplevel role, which libdecor's new toplevel takes again; the
// configure events still queued for the old objects are dropped with them.
void OnDecorationConfigure(void* data, zxdg_toplevel_decoration_v1*, uint32_t mode) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    if (mode != ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE || window.frame != nullptr || !LoadLibdecor()) return;
    DestroyRole(window);
    window.shown = true;
    if (!CreateLibdecorFrame(window)) CreateXdgRole(window);
}
const zxdg_toplevel_decoration_v1_listener DecorationListener = {OnDecorationConfigure};

// libdecor's configure: acknowledged at once with the size the frame has now; the size named is
// the window's, handed to libdecor at the paint (CommitFrameSize).
void OnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    const Libdecor& decor = Connection.libdecor;
    int width = 0, height = 0;
    if (!decor.ConfigurationGetContentSize(configuration, frame, &width, &height)) width = height = 0;
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    const bool stateKnown = decor.ConfigurationGetWindowState(configuration, &state);
    const bool fullscreen = stateKnown ? (state & LIBDECOR_WINDOW_STATE_FULLSCREEN) != 0 : window.fullscreen;
    const bool maximized = stateKnown ? (state & LIBDECOR_WINDOW_STATE_MAXIMIZED) != 0 : window.maximized;
    const bool plain = stateKnown && (state & (LIBDECOR_WINDOW_STATE_FULLSCREEN | LIBDECOR_WINDOW_STATE_MAXIMIZED |
                                               LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                                               LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM)) == 0;
    // NOTE: libdecor 0.1.1 reckons the first plain configure after fullscreen without its title
    // bar, so the window would grow by the bar at every exit; a plain window may take the size it
    // had before.
    TakeConfigure(window, width, height, fullscreen, maximized, plain);
    if (window.frameWidth == 0) {
        window.frameWidth = window.logicalWidth;
        window.frameHeight = window.logicalHeight;
    }
    libdecor_state* frameState = decor.StateNew(window.frameWidth, window.frameHeight);
    decor.FrameCommit(frame, frameState, configuration);
    decor.StateFree(frameState);
    if (!window.needsPaint) wl_surface_commit(window.surface);
}

// The close button of libdecor's title bar, or the compositor's close: the form closes.
void OnFrameClose(libdecor_frame*, void* data) { FormCloseRequested(*static_cast<WaylandFormWindow*>(data)->form); }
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
    WaylandConnection& connection = Connection;
    if (connection.libdecorTried) return connection.libdecor.context != nullptr;
    connection.libdecorTried = true;
    Libdecor& libdecor = connection.libdecor;
    libdecor.library = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (libdecor.library == nullptr) {
        ReportFailure("libdecor_new", "the compositor leaves title bars to clients and libdecor cannot be loaded",
                      dlerror());
        return false;
    }
    auto load = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(libdecor.library, name));
        return function != nullptr;
    };
    const bool complete =
        load(libdecor.New, "libdecor_new") && load(libdecor.Dispatch, "libdecor_dispatch") &&
        load(libdecor.Decorate, "libdecor_decorate") && load(libdecor.FrameUnref, "libdecor_frame_unref") &&
        load(libdecor.FrameSetTitle, "libdecor_frame_set_title") &&
        load(libdecor.FrameSetAppId, "libdecor_frame_set_app_id") && load(libdecor.FrameMap, "libdecor_frame_map") &&
        load(libdecor.FrameCommit, "libdecor_frame_commit") &&
        load(libdecor.FrameGetXdgToplevel, "libdecor_frame_get_xdg_toplevel") &&
        load(libdecor.FrameSetMaxContentSize, "libdecor_frame_set_max_content_size") &&
        load(libdecor.ConfigurationGetWindowState, "libdecor_configuration_get_window_state") &&
        load(libdecor.StateNew, "libdecor_state_new") && load(libdecor.StateFree, "libdecor_state_free") &&
        load(libdecor.ConfigurationGetContentSize, "libdecor_configuration_get_content_size");
    if (complete) libdecor.context = libdecor.New(connection.display, &LibdecorInterface);
    if (libdecor.context == nullptr) {
        ReportFailure("libdecor_new", "the window goes without client-side decorations");
        // NOTE: the library stays loaded: a plugin may have registered handlers of its own.
        return false;
    }
    return true;
}

}  // namespace

void CommitFrameSize(WaylandFormWindow& window) {
    if (window.frameWidth == window.logicalWidth && window.frameHeight == window.logicalHeight) return;
    window.frameWidth = window.logicalWidth;
    window.frameHeight = window.logicalHeight;
    const Libdecor& decor = Connection.libdecor;
    libdecor_state* state = decor.StateNew(window.frameWidth, window.frameHeight);
    decor.FrameCommit(window.frame, state, nullptr);
    decor.StateFree(state);
}

bool CreateLibdecorFrame(WaylandFormWindow& window) {
    if (!LoadLibdecor()) return false;
    const Libdecor& libdecor = Connection.libdecor;
    window.frame = libdecor.Decorate(libdecor.context, window.surface, &FrameInterface, &window);
    if (window.frame == nullptr) return false;
   libdecor.FrameSetTitle(window.frame, FormSettings(*window.form).Caption);
   libdecor.FrameSetAppId(window.frame, ApplicationIdentity.ApplicationId);
    SetIcon(window,libdecor.FrameGetXdgToplevel(window.frame));
    AdvertiseLargestSize(window);
   libdecor.FrameMap(window.frame);
    return true;
}

void RequestServerDecorations(WaylandFormWindow& window) {
    window.decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(Connection.decorationManager, window.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(window.decoration, &DecorationListener, &window);
    zxdg_toplevel_decoration_v1_set_mode(window.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}

}  // namespace wayland
