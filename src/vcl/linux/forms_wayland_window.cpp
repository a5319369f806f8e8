// The Wayland backend's window: a form's surface as an xdg-shell toplevel, its sizes and scale,
// the configures the compositor sends, the paint and the teardown.
//
// Implemented:
//   - an xdg_toplevel per form: the caption as title, ApplicationIdentity.ApplicationId as app_id,
//     the icon through xdg-toplevel-icon-v1 where the compositor offers it, the client size of the
//     form at the surface's scale (ScaledClientSize at 96 dpi per unit of scale), position left to
//     the compositor;
//   - scale: wp_fractional_scale_v1 with wp_viewporter (the viewport's destination is the size in
//     surface units), else the integer scale through wl_surface.set_buffer_scale; the client size
//     and the GL drawable are in buffer pixels, so the tree is drawn at the buffer's resolution;
//   - configure: acknowledged, a burst of configures folded into one paint of the last size; the
//     first configure always gets a frame, since a surface with no buffer is never shown; any
//     size from INT_MIN to INT_MAX: zero or less leaves that side to the program;
//   - the largest size OpenGL draws whole (its maximum viewport, at most 16384): advertised as the
//     toplevel's maximum size at the window's scale; a configure beyond it (a fullscreen on a
//     huge output) keeps the window at that size, so that the whole tree shows, and says so once;
//   - leaving fullscreen or maximized with the size left to the window: the size from before;
//   - xdg_toplevel.close closes the form;
//   - teardown of the window: device context, role objects, icon, viewport, buffers, surface.
// Not implemented: border styles other than sizeable, a stored position, asking for a window state
// (the compositor's maximized and fullscreen are followed), input of any kind (the program takes
// none).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Identity.h"
#include "Report.h"
#include "forms_wayland.h"

namespace wayland {

namespace {

// Whether the window scales through its viewport (fractional scale) rather than the buffer scale.
bool UsesViewport(const WaylandFormWindow& window) { return window.viewport != nullptr; }

// Keeps a size the compositor names within what OpenGL draws; says so the first time it is more.
void KeepWithinLargestFrame(WaylandFormWindow& window) {
    const int largest = LargestLogicalSize(window);
    if (window.logicalWidth <= largest && window.logicalHeight <= largest) return;
    if (!Connection.toldLargestFrame) {
        Connection.toldLargestFrame = true;
        const int frame = LargestFrame(window);
        const std::string line = "the compositor asks for a window of " + std::to_string(window.logicalWidth) + "x" +
                                 std::to_string(window.logicalHeight) + ", larger than OpenGL draws here (" +
                                 std::to_string(frame) + "x" + std::to_string(frame) +
                                 " pixels); the window is kept within that size, so that the whole tree shows";
        ReportLine(line);
    }
    window.logicalWidth = std::min(window.logicalWidth, largest);
    window.logicalHeight = std::min(window.logicalHeight, largest);
}

// Sets the buffer size from the logical size at the window's scale, or, while the compositor has
// named no size, both from the form's stored size at that scale.
void UpdateSizes(WaylandFormWindow& window) {
    const double scale = window.scale;
    const int largest = LargestFrame(window);
    if (!window.sizedByCompositor) {
        // NOTE: scale s is a screen of 96·s dpi, through the form's text-height rule, as on X11.
        const TClientSize size = ScaledClientSize(FormSettings(*window.form), static_cast<int>(std::lround(96 * scale)));
        window.bufferWidth = std::clamp(size.Width, 1, largest);
        window.bufferHeight = std::clamp(size.Height, 1, largest);
        if (UsesViewport(window)) {
            window.logicalWidth = std::max(1, static_cast<int>(std::lround(window.bufferWidth / scale)));
            window.logicalHeight = std::max(1, static_cast<int>(std::lround(window.bufferHeight / scale)));
        } else {
            // NOTE: a buffer with an integer scale must be a whole multiple of it.
            const int integer = static_cast<int>(scale);
            window.logicalWidth = std::max(1, window.bufferWidth / integer);
            window.logicalHeight = std::max(1, window.bufferHeight / integer);
            window.bufferWidth = window.logicalWidth * integer;
            window.bufferHeight = window.logicalHeight * integer;
        }
    } else {
        KeepWithinLargestFrame(window);
        window.bufferWidth = std::clamp(static_cast<int>(std::lround(window.logicalWidth * scale)), 1, largest);
        window.bufferHeight = std::clamp(static_cast<int>(std::lround(window.logicalHeight * scale)), 1, largest);
    }
    if (window.egl != nullptr) window.egl->Resize(window.bufferWidth, window.bufferHeight);
}

// Gives the surface's next commit its scale: the viewport's destination in surface units, or the
// integer buffer scale.
void SetSurfaceScale(WaylandFormWindow& window) {
    if (UsesViewport(window))
        wp_viewport_set_destination(window.viewport, window.logicalWidth, window.logicalHeight);
    else if (Connection.compositorVersion >= 3)
        wl_surface_set_buffer_scale(window.surface, static_cast<int32_t>(window.scale));
}

// The surface is on an output now: its scale may follow.
void OnSurfaceEnter(void* data, wl_surface*, wl_output* output) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    window.enteredOutputs.push_back(output);
    ScaleChanged(window);
}

// The surface has left an output: its scale may follow.
void OnSurfaceLeave(void* data, wl_surface*, wl_output* output) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    auto& entered = window.enteredOutputs;
    entered.erase(std::remove(entered.begin(), entered.end(), output), entered.end());
    ScaleChanged(window);
}
// NOTE: wl_surface_listener grows with the protocol (libwayland 1.22 added wl_surface 6's
// preferred_buffer_scale and preferred_buffer_transform); the listener is zeroed and then given
// its two members, so that it builds without a warning against every version. The compositor is
// bound at version 4, which sends neither event.
const wl_surface_listener SurfaceListener = [] {
    wl_surface_listener listener{};
    listener.enter = OnSurfaceEnter;
    listener.leave = OnSurfaceLeave;
    return listener;
}();

// The compositor's fractional scale for the surface, in 120ths; 0 leaves the outputs' scale.
void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    window.preferredScale120 = scale120;
    ScaleChanged(window);
}
const wp_fractional_scale_v1_listener FractionalScaleListener = {OnPreferredScale};

// The end of a configure sequence: acknowledged at the paint, so that a burst costs one.
void OnXdgSurfaceConfigure(void* data, xdg_surface*, uint32_t serial) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    window.pendingSerial = serial;
    window.hasPendingSerial = true;
    TakeConfigure(window, window.pendingWidth, window.pendingHeight, window.pendingFullscreen, window.pendingMaximized);
    // A configure that changes nothing is acknowledged with a commit of the frame shown.
    if (!window.needsPaint) {
        xdg_surface_ack_configure(window.xdgSurface, serial);
        window.hasPendingSerial = false;
        wl_surface_commit(window.surface);
    }
}
const xdg_surface_listener XdgSurfaceListener = {OnXdgSurfaceConfigure};

// The size and states of a configure sequence, taken when its xdg_surface.configure ends it.
void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    window.pendingWidth = width;
    window.pendingHeight = height;
    window.pendingFullscreen = window.pendingMaximized = false;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) window.pendingFullscreen = true;
        if (state[i] == XDG_TOPLEVEL_STATE_MAXIMIZED) window.pendingMaximized = true;
    }
}

// The compositor asks the window to close: the form closes.
void OnToplevelClose(void* data, xdg_toplevel*) { FormCloseRequested(*static_cast<WaylandFormWindow*>(data)->form); }
// Bounds and capabilities: the form keeps its own size and offers no window menu.
void OnToplevelConfigureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener ToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnToplevelConfigureBounds,
                                                OnToplevelWmCapabilities};

}  // namespace

void ScaleChanged(WaylandFormWindow& window) {
    const double scale = WantedScale(window);
    if (scale == window.scale) return;
    window.scale = scale;
    UpdateSizes(window);
    AdvertiseLargestSize(window);
    if (window.configured) window.needsPaint = true;
}

void OutputGone(WaylandFormWindow& window, wl_output* output) {
    auto& entered = window.enteredOutputs;
    entered.erase(std::remove(entered.begin(), entered.end(), output), entered.end());
    ScaleChanged(window);
}

// NOTE: before a GL context is current on the window (or without GL, for the shm erase), the
// largest is the shm limit.
int LargestFrame(const WaylandFormWindow& window) {
    const int drawn = window.egl != nullptr ? window.egl->LargestFrame() : 0;
    return drawn > 0 ? std::min(drawn, kLargestShmFrame) : kLargestShmFrame;
}

int LargestLogicalSize(const WaylandFormWindow& window) {
    return std::max(1, static_cast<int>(std::floor(LargestFrame(window) / window.scale)));
}

void AdvertiseLargestSize(WaylandFormWindow& window) {
    const int largest = LargestLogicalSize(window);
    if (window.frame != nullptr)
        Connection.libdecor.FrameSetMaxContentSize(window.frame, largest, largest);
    else if (window.toplevel != nullptr)
        xdg_toplevel_set_max_size(window.toplevel, largest, largest);
}

// NOTE: a named width or height becomes the logical one; zero leaves that one to the program.
void TakeConfigure(WaylandFormWindow& window, int width, int height, bool fullscreen, bool maximized,
                   bool restoresWindowedSize) {
    const bool filled = window.fullscreen || window.maximized;
    if ((fullscreen || maximized) && !filled) {
        window.windowedWidth = window.logicalWidth;
        window.windowedHeight = window.logicalHeight;
    } else if (filled && !fullscreen && !maximized && window.windowedWidth > 0 &&
               (width <= 0 || height <= 0 || (window.fullscreen && restoresWindowedSize))) {
        width = window.windowedWidth;
        height = window.windowedHeight;
    }
    window.fullscreen = fullscreen;
    window.maximized = maximized;
    if (width <= 0) width = window.logicalWidth;
    if (height <= 0) height = window.logicalHeight;
    if (width != window.logicalWidth || height != window.logicalHeight) {
        window.logicalWidth = width;
        window.logicalHeight = height;
        window.sizedByCompositor = true;
        UpdateSizes(window);
        window.needsPaint = true;
    }
    // NOTE: a surface with no buffer is never shown: the first configure always gets a frame.
    if (!window.painted) window.needsPaint = true;
    window.configured = true;
}

void PaintWindow(WaylandFormWindow& window) {
    if (window.frame != nullptr) CommitFrameSize(window);
    if (window.hasPendingSerial) {
        xdg_surface_ack_configure(window.xdgSurface, window.pendingSerial);
        window.hasPendingSerial = false;
    }
    SetSurfaceScale(window);
    if (ErasesBeforePaint(window.dc)) {
        if (ShmBuffer* buffer = EraseBuffer(window)) {
            wl_surface_attach(window.surface, buffer->buffer, 0, 0);
            buffer->busy = true;
            if (Connection.compositorVersion >= 4)
                wl_surface_damage_buffer(window.surface, 0, 0, buffer->width, buffer->height);
            else
                wl_surface_damage(window.surface, 0, 0, window.logicalWidth, window.logicalHeight);
            wl_surface_commit(window.surface);
        }
    }
    window.painted = true;
    PaintForm(*window.form);
}

void SetIcon(WaylandFormWindow& window, xdg_toplevel* toplevel) {
    if (Connection.iconManager == nullptr || toplevel == nullptr || ApplicationIdentity.IconPixels == nullptr) return;
    const int size = ApplicationIdentity.IconSize;
    if (window.iconBuffer == nullptr) {
        window.iconBuffer = CreateShmBuffer(size, size, WL_SHM_FORMAT_ARGB8888);
        if (window.iconBuffer == nullptr) return;
        // NOTE: wl_shm's ARGB8888 is a 32-bit 0xAARRGGBB in the machine's order, as the pixels are.
        std::memcpy(window.iconBuffer->pixels, ApplicationIdentity.IconPixels, window.iconBuffer->size);
    }
    window.icon = xdg_toplevel_icon_manager_v1_create_icon(Connection.iconManager);
    xdg_toplevel_icon_v1_set_name(window.icon, ApplicationIdentity.ApplicationId);
    xdg_toplevel_icon_v1_add_buffer(window.icon, window.iconBuffer->buffer, 1);
    xdg_toplevel_icon_manager_v1_set_icon(Connection.iconManager, toplevel, window.icon);
}

// NOTE: libdecor's frame where the compositor offers no decorations, else xdg-shell's own objects;
// the first commit is what the compositor answers with the first configure.
void CreateRole(WaylandFormWindow& window) {
    if (Connection.decorationManager == nullptr && CreateLibdecorFrame(window)) return;
    CreateXdgRole(window);
}

void CreateXdgRole(WaylandFormWindow& window) {
    WaylandConnection& connection = Connection;
    window.xdgSurface = xdg_wm_base_get_xdg_surface(connection.wmBase, window.surface);
    xdg_surface_add_listener(window.xdgSurface, &XdgSurfaceListener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.xdgSurface);
    xdg_toplevel_add_listener(window.toplevel, &ToplevelListener, &window);
    xdg_toplevel_set_title(window.toplevel, FormSettings(*window.form).Caption);
    xdg_toplevel_set_app_id(window.toplevel, ApplicationIdentity.ApplicationId);
    AdvertiseLargestSize(window);
    if (connection.decorationManager != nullptr) RequestServerDecorations(window);
    SetIcon(window, window.toplevel);
    wl_surface_commit(window.surface);
}

void DestroyRole(WaylandFormWindow& window) {
    if (window.icon != nullptr) xdg_toplevel_icon_v1_destroy(window.icon);
    window.icon = nullptr;
    if (window.frame != nullptr) Connection.libdecor.FrameUnref(window.frame);
    window.frame = nullptr;
    if (window.decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(window.decoration);
    window.decoration = nullptr;
    if (window.toplevel != nullptr) xdg_toplevel_destroy(window.toplevel);
    window.toplevel = nullptr;
    if (window.xdgSurface != nullptr) xdg_surface_destroy(window.xdgSurface);
    window.xdgSurface = nullptr;
    wl_surface_attach(window.surface, nullptr, 0, 0);
    wl_surface_commit(window.surface);
    window.shown = window.configured = window.painted = window.hasPendingSerial = window.needsPaint = false;
    window.frameWidth = window.frameHeight = 0;
    window.fullscreen = window.maximized = false;
}

WaylandFormWindow* CreateWaylandWindow(TForm& form) {
    WaylandConnection& connection = Connection;
    if (!connection.eglChosen) {
        connection.egl = EglChooseConfig(connection.display);
        connection.eglChosen = true;
    }
    auto* window = new WaylandFormWindow();
    window->form = &form;
    window->surface = wl_compositor_create_surface(connection.compositor);
    wl_surface_add_listener(window->surface, &SurfaceListener, window);
    if (connection.fractionalScaleManager != nullptr && connection.viewporter != nullptr) {
        window->viewport = wp_viewporter_get_viewport(connection.viewporter, window->surface);
        window->fractionalScale =
            wp_fractional_scale_manager_v1_get_fractional_scale(connection.fractionalScaleManager, window->surface);
        wp_fractional_scale_v1_add_listener(window->fractionalScale, &FractionalScaleListener, window);
    }
    window->scale = WantedScale(*window);
    UpdateSizes(*window);
    window->egl = EglCreateDeviceContext(connection.egl, window->surface, window->bufferWidth, window->bufferHeight);
    window->dc = window->egl;
    connection.windows.push_back(window);
    return window;
}

void DestroyWaylandWindow(WaylandFormWindow* window) {
    auto& windows = Connection.windows;
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    delete window->egl;
    window->dc = window->egl = nullptr;
    if (window->shown) DestroyRole(*window);
    if (window->iconBuffer != nullptr) DestroyShmBuffer(window->iconBuffer.get());
    for (auto& buffer : window->eraseBuffers) DestroyShmBuffer(buffer.get());
    if (window->fractionalScale != nullptr) wp_fractional_scale_v1_destroy(window->fractionalScale);
    if (window->viewport != nullptr) wp_viewport_destroy(window->viewport);
    wl_surface_destroy(window->surface);
    wl_display_flush(Connection.display);
    delete window;
}

}  // namespace wayland
