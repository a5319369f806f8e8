// The least a Wayland program can do to show the same frame: wayland-client, xdg-shell and EGL
// directly, one window of the form's client size, the tree's vertices computed once before the
// window is made (cosine and sine once per distinct angle), and on the first configure and every
// change of size the same GL calls FormPaint makes, stretched to the window's size as it is then.
// It closes on xdg_toplevel.close. The Wayland benchmark measures the program against it.
//
//   raw_tree_wayland              a plain xdg_toplevel, no title bar
//   raw_tree_wayland --libdecor   the toplevel through libdecor, with its plugin's title bar
#include <EGL/egl.h>
#include <GL/gl.h>
#include <libdecor.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tree_reference.h"
#include "xdg-shell-client-protocol.h"

namespace {

// Shows the tree in one Wayland window, painting once at the start and again when the size
// changes. The registry supplies the globals, EGL starts on the same connection, and then either a
// plain xdg_toplevel or libdecor delivers the configures. Both routes end in Configure, which only
// sets needsPaint; the loop in main does the painting. The callbacks share one RawWindow through
// their data pointer, so it has to outlive the dispatching. The EGL window waits for the first
// Paint, which keeps any buffer off the surface until a configure has been answered.
struct RawWindow {
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    libdecor_frame* frame = nullptr;
    wl_egl_window* eglWindow = nullptr;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface eglSurface = EGL_NO_SURFACE;
    int width = 614;
    int height = 445;
    // The plain toplevel's proposed size, held until the surface's configure completes the
    // sequence. Zero leaves the choice to the client.
    int pendingWidth = 0;
    int pendingHeight = 0;
    bool needsPaint = false;
    bool closed = false;
    std::vector<float> vertices;
};

// Draws the frame at the window's size and presents it.
void Paint(RawWindow& w) {
    // A null eglWindow also tells Configure that nothing has been painted yet.
    if (w.eglWindow == nullptr) {
        w.eglWindow = wl_egl_window_create(w.surface, w.width, w.height);
        w.eglSurface = eglCreateWindowSurface(w.display, w.config, reinterpret_cast<EGLNativeWindowType>(w.eglWindow),
                                              nullptr);
        eglMakeCurrent(w.display, w.eglSurface, w.eglSurface, w.context);
        // The interval belongs to the surface current on this thread, so this has to follow
        // eglMakeCurrent. With 0 the swap does not wait for the compositor's frame callback, which
        // may not come while the window is hidden.
        eglSwapInterval(w.display, 0);
    } else {
        // The new size counts from the next buffer EGL takes, so the resize comes before any
        // drawing.
        wl_egl_window_resize(w.eglWindow, w.width, w.height, 0, 0);
    }
    glViewport(0, 0, w.width, w.height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glLineWidth(1.0f);
    glColor3f(1.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < w.vertices.size(); i += 4) {
        glBegin(GL_LINE_STRIP);
        glVertex2f(w.vertices[i], w.vertices[i + 1]);
        glVertex2f(w.vertices[i + 2], w.vertices[i + 3]);
        glEnd();
    }
    // The swap attaches the buffer and commits the surface; the first one is what makes the window
    // appear.
    eglSwapBuffers(w.display, w.eglSurface);
}

// A configure of a new size, or the first: the next turn of the loop paints.
void Configure(RawWindow& w, int width, int height) {
    // A first configure of 0 by 0 fails this test and leaves 614 by 445 standing; a later 800 by
    // 600 is stored and asks for a paint.
    if (width > 0 && height > 0 && (width != w.width || height != w.height)) {
        w.width = width;
        w.height = height;
        w.needsPaint = true;
    }
    // Needed when the first configure brings no new size, since a surface without a buffer is not
    // shown.
    if (w.eglWindow == nullptr) w.needsPaint = true;
}

// A client that leaves pings unanswered may be treated by the compositor as hung.
void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener WmBaseListener = {OnPing};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    RawWindow& w = *static_cast<RawWindow*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        w.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        w.wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(w.wmBase, &WmBaseListener, &w);
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnSurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    RawWindow& w = *static_cast<RawWindow*>(data);
    // The acknowledgement has to precede the commit that answers this configure, which is the swap
    // in a later Paint.
    xdg_surface_ack_configure(surface, serial);
    Configure(w, w.pendingWidth, w.pendingHeight);
}
const xdg_surface_listener SurfaceListener = {OnSurfaceConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    RawWindow& w = *static_cast<RawWindow*>(data);
    // This event comes before the xdg_surface configure that ends the sequence, so the size is
    // only stored here.
    w.pendingWidth = width;
    w.pendingHeight = height;
}
void OnToplevelClose(void* data, xdg_toplevel*) { static_cast<RawWindow*>(data)->closed = true; }
// The base is bound at version 1, and this event and the next belong to later versions; the empty
// handlers fill their listener slots.
void OnToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener ToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnToplevelBounds,
                                                OnToplevelCapabilities};

void OnFrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    RawWindow& w = *static_cast<RawWindow*>(data);
    int width = 0, height = 0;
    // False means that no size was given, so the window keeps its present one.
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height)) {
        width = w.width;
        height = w.height;
    }
    libdecor_state* state = libdecor_state_new(width, height);
    // Committing the state with the configuration lets libdecor answer the compositor, and it
    // comes before the paint at that size.
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
    Configure(w, width, height);
}
void OnFrameClose(libdecor_frame*, void* data) { static_cast<RawWindow*>(data)->closed = true; }
// libdecor leaves commits of the content surface to its user; its pending decoration changes may
// depend on this one.
void OnFrameCommit(libdecor_frame*, void* data) { wl_surface_commit(static_cast<RawWindow*>(data)->surface); }
void OnFrameDismissPopup(libdecor_frame*, const char*, void*) {}
// Handlers are assigned by name, and the value-initialised rest of the struct stays null.
libdecor_frame_interface FrameInterface = [] {
    libdecor_frame_interface handlers{};
    handlers.configure = OnFrameConfigure;
    handlers.close = OnFrameClose;
    handlers.commit = OnFrameCommit;
    handlers.dismiss_popup = OnFrameDismissPopup;
    return handlers;
}();
void OnLibdecorError(libdecor*, libdecor_error, const char* message) {
    std::fprintf(stderr, "raw_tree_wayland: libdecor: %s\n", message);
}
libdecor_interface LibdecorInterface = [] {
    libdecor_interface handlers{};
    handlers.error = OnLibdecorError;
    return handlers;
}();

// EGL on the connection with the config Project1 takes (8 bits a channel, no alpha where there
// is such a config) and a compatibility-profile desktop OpenGL context; false on a failure.
bool StartEgl(RawWindow& w, wl_display* connection) {
    w.display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(connection));
    // The API has to be bound before eglCreateContext, because EGL otherwise makes OpenGL ES
    // contexts.
    if (w.display == EGL_NO_DISPLAY || !eglInitialize(w.display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    // The sizes are minimums, so deeper configs, such as 10 bits a channel, can be returned too
    // and are skipped in the loop.
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(w.display, attributes, configs, 64, &count) || count <= 0) return false;
    for (EGLint i = 0; i < count; ++i) {
        EGLint red = 0, green = 0, blue = 0, alpha = 0;
        eglGetConfigAttrib(w.display, configs[i], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(w.display, configs[i], EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(w.display, configs[i], EGL_BLUE_SIZE, &blue);
        eglGetConfigAttrib(w.display, configs[i], EGL_ALPHA_SIZE, &alpha);
        if (red != 8 || green != 8 || blue != 8) continue;
        // The first exact match is the fallback, and one without alpha replaces it and ends the
        // search: alphas 8, 8, 0 select the third.
        if (w.config == nullptr || alpha == 0) w.config = configs[i];
        if (alpha == 0) break;
    }
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                    EGL_NONE};
    w.context = eglCreateContext(w.display, w.config, EGL_NO_CONTEXT, compatibility);
    return w.config != nullptr && w.context != EGL_NO_CONTEXT;
}

}  // namespace

int main(int argc, char** argv) {
    const bool useLibdecor = argc > 1 && std::strcmp(argv[1], "--libdecor") == 0;
    RawWindow w;
    w.vertices = tree_reference::TreeVertices<tree_reference::OncePerAngle>();
    wl_display* connection = wl_display_connect(nullptr);
    if (connection == nullptr) {
        std::fprintf(stderr, "raw_tree_wayland: cannot connect to the Wayland compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &RegistryListener, &w);
    wl_display_roundtrip(connection);
    if (w.compositor == nullptr || w.wmBase == nullptr || !StartEgl(w, connection)) {
        std::fprintf(stderr, "raw_tree_wayland: no wl_compositor, xdg_wm_base or EGL context\n");
        return 1;
    }
    w.surface = wl_compositor_create_surface(w.compositor);
    libdecor* decor = nullptr;
    if (useLibdecor) {
        decor = libdecor_new(connection, &LibdecorInterface);
        w.frame = libdecor_decorate(decor, w.surface, &FrameInterface, &w);
        libdecor_frame_set_title(w.frame, "raw_tree_wayland");
        libdecor_frame_set_app_id(w.frame, "raw_tree_wayland");
        libdecor_frame_map(w.frame);
    } else {
        w.xdgSurface = xdg_wm_base_get_xdg_surface(w.wmBase, w.surface);
        xdg_surface_add_listener(w.xdgSurface, &SurfaceListener, &w);
        w.toplevel = xdg_surface_get_toplevel(w.xdgSurface);
        xdg_toplevel_add_listener(w.toplevel, &ToplevelListener, &w);
        xdg_toplevel_set_title(w.toplevel, "raw_tree_wayland");
        xdg_toplevel_set_app_id(w.toplevel, "raw_tree_wayland");
        wl_surface_commit(w.surface);
    }
    while (!w.closed) {
        // A burst of configures already received is folded into one paint of the last size.
        const int status = decor != nullptr ? libdecor_dispatch(decor, -1) : wl_display_dispatch(connection);
        if (status < 0) {
            std::fprintf(stderr, "raw_tree_wayland: the connection to the compositor failed\n");
            return 1;
        }
        if (decor == nullptr) wl_display_dispatch_pending(connection);
        if (w.needsPaint && !w.closed) {
            w.needsPaint = false;
            Paint(w);
        }
    }
    return 0;
}
