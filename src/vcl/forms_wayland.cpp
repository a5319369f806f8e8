// The class library on Wayland: the connection and its globals, the form's window as an xdg-shell
// toplevel and its teardown, scale, decorations, the erase policy and the message loop. The GL
// config is EGL's choice (wgl_egl.h), made before the first window, and each window's device
// context is EGL's.
//
// Implemented:
//   - an xdg_toplevel per form: the caption as title, ApplicationIdentity.ApplicationId as app_id,
//     the icon through xdg-toplevel-icon-v1 where the compositor offers it, the client size of the
//     form at the surface's scale (ScaledClientSize at 96 dpi per unit of scale), position left to
//     the compositor;
//   - decorations: server-side through xdg-decoration where offered, else client-side through
//     libdecor loaded at run time (dlopen); without either the window has no title bar;
//   - scale: wp_fractional_scale_v1 with wp_viewporter (the viewport's destination is the size in
//     surface units), else the integer scale of the outputs the surface is on (before it is on
//     any, the largest output scale), through wl_surface.set_buffer_scale; the client size and
//     the GL drawable are in buffer pixels, so the tree is drawn at the buffer's resolution;
//   - configure: acknowledged, a burst of configures folded into one paint of the last size; the
//     first configure always gets a frame, since a surface with no buffer is never shown;
//   - the erase, where OpenGL does not draw on the window (ErasesBeforePaint): a wl_shm buffer in
//     the form's colour, so that a window with no usable GL still shows;
//   - xdg_toplevel.close closes the form; xdg_wm_base.ping is answered;
//   - a lost compositor or a protocol error: one line naming the compositor, status 1;
//   - teardown of the window: device context, role objects, icon, viewport, buffers, surface.
// Not implemented: border styles other than sizeable, a stored position, window states other than
// normal (maximized and fullscreen configures are followed as plain sizes), input of any kind (the
// program takes none), wl_surface.preferred_buffer_scale (newer than this libwayland), a fallback
// to libdecor when a compositor offering xdg-decoration still asks for client-side decorations.
#include <dlfcn.h>
#include <fcntl.h>
#include <libdecor.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "Identity.h"
#include "Report.h"
#include "vcl/forms_linux.h"
#include "viewporter-client-protocol.h"
#include "winapi/wgl_egl.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#include "xdg-toplevel-icon-v1-client-protocol.h"

namespace {

// A wl_shm buffer of XRGB or ARGB pixels and the memory behind it.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    size_t size = 0;
    int width = 0;
    int height = 0;
    bool busy = false;  // attached and not yet released by the compositor
};

// An output and its integer scale.
struct WaylandOutput {
    wl_output* output = nullptr;
    uint32_t name = 0;  // the registry's name for it
    int scale = 1;
};

// libdecor's calls, loaded at run time so that the program runs without it. NOTE: its context,
// made for the first window that needs it, lives as long as the connection (the process).
struct Libdecor {
    void* library = nullptr;
    libdecor* context = nullptr;
    decltype(&libdecor_new) New = nullptr;
    decltype(&libdecor_dispatch) Dispatch = nullptr;
    decltype(&libdecor_decorate) Decorate = nullptr;
    decltype(&libdecor_frame_unref) FrameUnref = nullptr;
    decltype(&libdecor_frame_set_title) FrameSetTitle = nullptr;
    decltype(&libdecor_frame_set_app_id) FrameSetAppId = nullptr;
    decltype(&libdecor_frame_map) FrameMap = nullptr;
    decltype(&libdecor_frame_commit) FrameCommit = nullptr;
    decltype(&libdecor_frame_get_xdg_toplevel) FrameGetXdgToplevel = nullptr;
    decltype(&libdecor_state_new) StateNew = nullptr;
    decltype(&libdecor_state_free) StateFree = nullptr;
    decltype(&libdecor_configuration_get_content_size) ConfigurationGetContentSize = nullptr;
};

struct WaylandFormWindow;

// The connection to the compositor and the globals the program binds.
struct WaylandConnection {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    uint32_t compositorVersion = 0;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    zxdg_decoration_manager_v1* decorationManager = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_fractional_scale_manager_v1* fractionalScaleManager = nullptr;
    xdg_toplevel_icon_manager_v1* iconManager = nullptr;
    std::vector<std::unique_ptr<WaylandOutput>> outputs;
    bool eglChosen = false;
    EglConfigChoice egl;
    bool libdecorTried = false;
    Libdecor libdecor;
    std::string lastLibraryMessage;  // libwayland's last log line, for the line that ends the program
};

// NOTE: libwayland's log handler is a process-wide function with no user data; it reaches the one
// connection through this.
WaylandConnection Connection;

// A form's window: the surface and its role while shown, its sizes and its state in the loop.
struct WaylandFormWindow final : TFormWindow, HWND__ {
    TForm* form = nullptr;
    wl_surface* surface = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractionalScale = nullptr;
    EglDeviceContext* egl = nullptr;  // the device context, as the backend tells it sizes

    // The role, while shown: xdg-shell's own objects, or libdecor's frame that holds them.
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    libdecor_frame* frame = nullptr;
    xdg_toplevel_icon_v1* icon = nullptr;
    std::unique_ptr<ShmBuffer> iconBuffer;

    std::vector<wl_output*> enteredOutputs;
    int preferredScale120 = 0;  // the fractional scale in 120ths, 0 until the compositor gives one
    double scale = 1.0;         // the scale the window is drawn at now
    int logicalWidth = 0;       // the size in surface units (the window geometry)
    int logicalHeight = 0;
    int bufferWidth = 0;  // the client size in buffer pixels: what OpenGL draws
    int bufferHeight = 0;
    bool sizedByCompositor = false;  // a configure has named a size; until then the form's own

    bool shown = false;
    bool configured = false;  // the first configure of this showing has come
    bool painted = false;     // a frame has been committed since the showing's first configure
    bool hasPendingSerial = false;
    uint32_t pendingSerial = 0;
    int pendingWidth = 0;  // the last configure's size, 0 for "the client's choice"
    int pendingHeight = 0;
    bool needsPaint = false;
    std::vector<std::unique_ptr<ShmBuffer>> eraseBuffers;
};

// Ends the program with one line: the compositor is gone or ended the connection.
[[noreturn]] void ConnectionLost() {
    wl_display* display = Connection.display;
    const int error = wl_display_get_error(display);
    std::string line;
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32_t id = 0;
        const uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
        line = "the Wayland compositor ended the connection: protocol error " + std::to_string(code) + " on " +
               (interface != nullptr ? interface->name : "an object") + "@" + std::to_string(id);
        // libwayland has logged the compositor's own words for it.
        std::string said = Connection.lastLibraryMessage;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        if (!said.empty()) line += " (" + said + ")";
    } else {
        line = std::string("the connection to the Wayland compositor was lost (") +
               std::strerror(error != 0 ? error : errno) + ")";
    }
    ReportFatal(line.c_str());
}

// Keeps libwayland's own messages from stderr: the line that ends the program says what matters.
void OnLibraryLog(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    Connection.lastLibraryMessage = text;
}

// The RGB value of a form colour, 0xRRGGBB.
uint32_t FormColorRGB(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)); }

// Releases a shm buffer's protocol object and memory.
void DestroyShmBuffer(ShmBuffer* buffer) {
    if (buffer->buffer != nullptr) wl_buffer_destroy(buffer->buffer);
    if (buffer->pixels != nullptr) munmap(buffer->pixels, buffer->size);
}

// The compositor is done with a buffer: it may be filled and attached again.
void OnBufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
const wl_buffer_listener BufferListener = {OnBufferRelease};

// A new shm buffer of the given size and format, or null (with one line) when memory cannot be had.
std::unique_ptr<ShmBuffer> CreateShmBuffer(int width, int height, uint32_t format) {
    auto result = std::make_unique<ShmBuffer>();
    result->width = width;
    result->height = height;
    result->size = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const int fd = memfd_create("project1-shm", MFD_CLOEXEC);
    if (fd < 0) {
        ReportFailure("memfd_create", "no memory to share with the compositor", std::strerror(errno));
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(result->size)) != 0) {
        ReportFailure("ftruncate", "no memory to share with the compositor", std::strerror(errno));
        close(fd);
        return nullptr;
    }
    void* pixels = mmap(nullptr, result->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ReportFailure("mmap", "no memory to share with the compositor", std::strerror(errno));
        close(fd);
        return nullptr;
    }
    result->pixels = pixels;
    wl_shm_pool* pool = wl_shm_create_pool(Connection.shm, fd, static_cast<int32_t>(result->size));
    result->buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, format);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(result->buffer, &BufferListener, result.get());
    return result;
}

// A free buffer of the window's buffer size filled with the form's colour; buffers of other sizes
// that the compositor has released are dropped.
ShmBuffer* EraseBuffer(WaylandFormWindow& window) {
    auto& buffers = window.eraseBuffers;
    ShmBuffer* found = nullptr;
    for (auto it = buffers.begin(); it != buffers.end();) {
        ShmBuffer* buffer = it->get();
        const bool fits = buffer->width == window.bufferWidth && buffer->height == window.bufferHeight;
        if (!fits && !buffer->busy) {
            DestroyShmBuffer(buffer);
            it = buffers.erase(it);
            continue;
        }
        if (fits && !buffer->busy && found == nullptr) found = buffer;
        ++it;
    }
    if (found != nullptr) return found;
    std::unique_ptr<ShmBuffer> created = CreateShmBuffer(window.bufferWidth, window.bufferHeight, WL_SHM_FORMAT_XRGB8888);
    if (created == nullptr) return nullptr;
    // NOTE: XRGB8888 ignores the top byte, but weston's screenshooter reads the output as ARGB;
    // an opaque top byte keeps the erase visible there too.
    const uint32_t pixel = 0xFF000000u | FormColorRGB(window.form->Settings().Color);
    std::fill_n(static_cast<uint32_t*>(created->pixels), static_cast<size_t>(created->width) * created->height, pixel);
    buffers.push_back(std::move(created));
    return buffers.back().get();
}

// The scale the window should be drawn at: the compositor's fractional scale where it gives one,
// else the largest integer scale of the outputs the surface is on, or of all outputs before it is
// on any.
double WantedScale(const WaylandFormWindow& window) {
    if (window.preferredScale120 > 0) return window.preferredScale120 / 120.0;
    // NOTE: wl_surface.set_buffer_scale is version 3; an older compositor scales nothing.
    if (Connection.compositorVersion < 3) return 1;
    int scale = 0;
    for (const auto& output : Connection.outputs)
        if (std::find(window.enteredOutputs.begin(), window.enteredOutputs.end(), output->output) !=
            window.enteredOutputs.end())
            scale = std::max(scale, output->scale);
    if (scale == 0)
        for (const auto& output : Connection.outputs) scale = std::max(scale, output->scale);
    return scale > 0 ? scale : 1;
}

// Whether the window scales through its viewport (fractional scale) rather than the buffer scale.
bool UsesViewport(const WaylandFormWindow& window) { return window.viewport != nullptr; }

// Sets the buffer size from the logical size at the window's scale, or, while the compositor has
// named no size, both from the form's stored size at that scale.
void UpdateSizes(WaylandFormWindow& window) {
    const double scale = window.scale;
    if (!window.sizedByCompositor) {
        // NOTE: scale s is a screen of 96·s dpi, through the form's text-height rule, as on X11.
        const TClientSize size = ScaledClientSize(window.form->Settings(), static_cast<int>(std::lround(96 * scale)));
        window.bufferWidth = std::max(1, size.Width);
        window.bufferHeight = std::max(1, size.Height);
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
        window.bufferWidth = std::max(1, static_cast<int>(std::lround(window.logicalWidth * scale)));
        window.bufferHeight = std::max(1, static_cast<int>(std::lround(window.logicalHeight * scale)));
    }
    if (window.egl != nullptr) window.egl->Resize(window.bufferWidth, window.bufferHeight);
}

// Takes a new scale when it differs from the one drawn at; a shown window is painted again.
void ScaleChanged(WaylandFormWindow& window) {
    const double scale = WantedScale(window);
    if (scale == window.scale) return;
    window.scale = scale;
    UpdateSizes(window);
    if (window.configured) window.needsPaint = true;
}

// Takes the size of the last configure: a named width or height becomes the logical one; zero
// leaves that one to the program.
void TakeConfiguredSize(WaylandFormWindow& window, int width, int height) {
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

// Gives the surface's next commit its scale: the viewport's destination in surface units, or the
// integer buffer scale.
void SetSurfaceScale(WaylandFormWindow& window) {
    if (UsesViewport(window))
        wp_viewport_set_destination(window.viewport, window.logicalWidth, window.logicalHeight);
    else if (Connection.compositorVersion >= 3)
        wl_surface_set_buffer_scale(window.surface, static_cast<int32_t>(window.scale));
}

// Acknowledges the last configure, erases where the erase policy says so, then runs OnPaint.
void PaintWindow(WaylandFormWindow& window) {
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
    window.form->Paint();
}

// --- surface and role events ---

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
const wl_surface_listener SurfaceListener = {OnSurfaceEnter, OnSurfaceLeave};

// The compositor's fractional scale for the surface.
void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale120) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    window.preferredScale120 = static_cast<int>(scale120);
    ScaleChanged(window);
}
const wp_fractional_scale_v1_listener FractionalScaleListener = {OnPreferredScale};

// The end of a configure sequence: acknowledged at the paint, so that a burst costs one.
void OnXdgSurfaceConfigure(void* data, xdg_surface*, uint32_t serial) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    window.pendingSerial = serial;
    window.hasPendingSerial = true;
    TakeConfiguredSize(window, window.pendingWidth, window.pendingHeight);
    // A configure that changes nothing is acknowledged with a commit of the frame shown.
    if (!window.needsPaint) {
        xdg_surface_ack_configure(window.xdgSurface, serial);
        window.hasPendingSerial = false;
        wl_surface_commit(window.surface);
    }
}
const xdg_surface_listener XdgSurfaceListener = {OnXdgSurfaceConfigure};

// The size of a configure sequence, taken when its xdg_surface.configure ends it.
void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
    auto& window = *static_cast<WaylandFormWindow*>(data);
    window.pendingWidth = width;
    window.pendingHeight = height;
}

// The compositor asks the window to close: the form closes.
void OnToplevelClose(void* data, xdg_toplevel*) { static_cast<WaylandFormWindow*>(data)->form->Close(); }
// Bounds and capabilities: the form keeps its own size and offers no window menu.
void OnToplevelConfigureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void OnToplevelWmCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener ToplevelListener = {OnToplevelConfigure, OnToplevelClose, OnToplevelConfigureBounds,
                                                OnToplevelWmCapabilities};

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

// --- globals ---

// Answers the compositor's check that the program is alive.
void OnWmBasePing(void*, xdg_wm_base* wmBase, uint32_t serial) { xdg_wm_base_pong(wmBase, serial); }
const xdg_wm_base_listener WmBaseListener = {OnWmBasePing};

// An output's description: only its scale matters to the program.
void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OnOutputDone(void*, wl_output*) {}
// The output's integer scale.
void OnOutputScale(void* data, wl_output*, int32_t factor) {
    static_cast<WaylandOutput*>(data)->scale = std::max(1, static_cast<int>(factor));
}
void OnOutputName(void*, wl_output*, const char*) {}
void OnOutputDescription(void*, wl_output*, const char*) {}
const wl_output_listener OutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                           OnOutputScale,    OnOutputName, OnOutputDescription};

// Binds a global at the version the program speaks, or the compositor's own when that is older.
template <class T>
T* Bind(wl_registry* registry, uint32_t name, const wl_interface* interface, uint32_t offered, uint32_t spoken) {
    return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, spoken)));
}

// Binds the globals the program uses as the registry lists them.
void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    WaylandConnection& c = Connection;
    const std::string_view which = interface;
    if (which == wl_compositor_interface.name) {
        c.compositorVersion = std::min(version, 4u);
        c.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (which == wl_shm_interface.name) {
        c.shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (which == xdg_wm_base_interface.name) {
        c.wmBase = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 5);
        xdg_wm_base_add_listener(c.wmBase, &WmBaseListener, nullptr);
    } else if (which == zxdg_decoration_manager_v1_interface.name) {
        c.decorationManager =
            Bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (which == wp_viewporter_interface.name) {
        c.viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    } else if (which == wp_fractional_scale_manager_v1_interface.name) {
        c.fractionalScaleManager = Bind<wp_fractional_scale_manager_v1>(
            registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (which == xdg_toplevel_icon_manager_v1_interface.name) {
        c.iconManager = Bind<xdg_toplevel_icon_manager_v1>(registry, name, &xdg_toplevel_icon_manager_v1_interface,
                                                           version, 1);
    } else if (which == wl_output_interface.name) {
        auto output = std::make_unique<WaylandOutput>();
        output->name = name;
        output->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 2);
        wl_output_add_listener(output->output, &OutputListener, output.get());
        c.outputs.push_back(std::move(output));
    }
}

// An output unplugged: windows on it take the scale of what they are still on.
void OnGlobalRemove(void*, wl_registry*, uint32_t name) {
    auto& outputs = Connection.outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if ((*it)->name != name) continue;
        // NOTE: wl_output.release is version 3; the version-2 object is left to the connection.
        outputs.erase(it);
        return;
    }
}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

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

// Gives the toplevel the application's icon, where the compositor takes one.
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

// Gives the surface its role: an xdg_toplevel with its title, app_id, decorations and icon, then
// the first commit, which the compositor answers with the first configure.
void CreateRole(WaylandFormWindow& window) {
    WaylandConnection& c = Connection;
    const char* caption = window.form->Settings().Caption;
    if (c.decorationManager == nullptr && LoadLibdecor()) {
        const Libdecor& d = c.libdecor;
        window.frame = d.Decorate(d.context, window.surface, &FrameInterface, &window);
        if (window.frame != nullptr) {
            d.FrameSetTitle(window.frame, caption);
            d.FrameSetAppId(window.frame, ApplicationIdentity.ApplicationId);
            SetIcon(window, d.FrameGetXdgToplevel(window.frame));
            d.FrameMap(window.frame);
            return;
        }
    }
    window.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, window.surface);
    xdg_surface_add_listener(window.xdgSurface, &XdgSurfaceListener, &window);
    window.toplevel = xdg_surface_get_toplevel(window.xdgSurface);
    xdg_toplevel_add_listener(window.toplevel, &ToplevelListener, &window);
    xdg_toplevel_set_title(window.toplevel, caption);
    xdg_toplevel_set_app_id(window.toplevel, ApplicationIdentity.ApplicationId);
    if (c.decorationManager != nullptr) {
        window.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(c.decorationManager, window.toplevel);
        zxdg_toplevel_decoration_v1_add_listener(window.decoration, &DecorationListener, &window);
        zxdg_toplevel_decoration_v1_set_mode(window.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    SetIcon(window, window.toplevel);
    wl_surface_commit(window.surface);
}

// Takes the role away again: the window is unmapped, and a later showing starts afresh.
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
}

// Reads and handles every event that has arrived, without waiting for more.
void DispatchWaiting(wl_display* display) {
    for (;;) {
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0) ConnectionLost();
        pollfd ready{wl_display_get_fd(display), POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) {
            wl_display_cancel_read(display);
            return;
        }
        if (wl_display_read_events(display) < 0) ConnectionLost();
        if (wl_display_dispatch_pending(display) < 0) ConnectionLost();
    }
}

// The backend: windows of forms on the one connection, and the message loop.
class WaylandWindowSystem final : public TWindowSystem {
public:
    TFormWindow* CreateFormWindow(TForm& form) override {
        WaylandConnection& c = Connection;
        if (!c.eglChosen) {
            c.egl = EglChooseConfig(c.display);
            c.eglChosen = true;
        }
        auto* window = new WaylandFormWindow();
        window->form = &form;
        window->surface = wl_compositor_create_surface(c.compositor);
        wl_surface_add_listener(window->surface, &SurfaceListener, window);
        if (c.fractionalScaleManager != nullptr && c.viewporter != nullptr) {
            window->viewport = wp_viewporter_get_viewport(c.viewporter, window->surface);
            window->fractionalScale =
                wp_fractional_scale_manager_v1_get_fractional_scale(c.fractionalScaleManager, window->surface);
            wp_fractional_scale_v1_add_listener(window->fractionalScale, &FractionalScaleListener, window);
        }
        window->scale = WantedScale(*window);
        UpdateSizes(*window);
        window->egl = EglCreateDeviceContext(c.egl, window->surface, window->bufferWidth, window->bufferHeight);
        window->dc = window->egl;
        return window;
    }

    void DestroyFormWindow(TFormWindow* formWindow) override {
        auto* window = static_cast<WaylandFormWindow*>(formWindow);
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

// The path of the socket libwayland would connect to, empty when the environment names none.
std::string SocketPath() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || name[0] == '\0') name = "wayland-0";
    if (name[0] == '/') return name;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return {};
    return std::string(runtime) + "/" + name;
}

}  // namespace

bool WaylandCompositorNamed() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if (socket != nullptr && socket[0] != '\0') return true;
    const std::string path = SocketPath();
    struct stat status{};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

TWindowSystem* ConnectWayland(bool quiet) {
    WaylandConnection& c = Connection;
    wl_log_set_handler_client(OnLibraryLog);
    c.display = wl_display_connect(nullptr);
    if (c.display == nullptr) {
        if (quiet) return nullptr;
        const std::string path = SocketPath();
        const std::string why = path.empty() ? std::string(": XDG_RUNTIME_DIR is not set")
                                             : " at \"" + path + "\" (" + std::strerror(errno) + ")";
        ReportLine(("cannot connect to the Wayland compositor" + why).c_str());
        return nullptr;
    }
    c.registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(c.registry, &RegistryListener, nullptr);
    // The first round trip lists the globals; the second brings the outputs' scales.
    if (wl_display_roundtrip(c.display) < 0 || wl_display_roundtrip(c.display) < 0) ConnectionLost();
    const char* missing = c.compositor == nullptr ? "wl_compositor"
                          : c.shm == nullptr      ? "wl_shm"
                          : c.wmBase == nullptr   ? "xdg_wm_base"
                                                  : nullptr;
    if (missing != nullptr) {
        if (!quiet)
            ReportLine((std::string("the Wayland compositor offers no ") + missing + ", which windows need").c_str());
        wl_registry_destroy(c.registry);
        wl_display_disconnect(c.display);
        c = WaylandConnection();
        return nullptr;
    }
    // NOTE: the connection lives as long as the process: the program ends with its main form.
    return new WaylandWindowSystem();
}
