// The Wayland backend's connection: the display, the registry and the globals it binds, the
// outputs and their scales, the ping, a lost compositor, and the scale a window is drawn at.
//
// Implemented:
//   - the globals: wl_compositor (up to 4), wl_shm, xdg_wm_base (up to 5, its ping answered),
//     xdg-decoration, wp_viewporter, wp_fractional_scale_v1, xdg-toplevel-icon-v1, every wl_output;
//   - the scale a window is drawn at: the compositor's fractional scale where it gives one, else
//     the largest integer scale of the outputs the surface is on (before it is on any, the largest
//     output scale); an output's scale taken at its done, also while the window is shown; scales
//     below 1 (integer) or 0 (fractional) ignored, above 8 drawn at 8;
//   - outputs unplugged: released, and the windows on them take the scale of what they are left on;
//   - a lost compositor or a protocol error: one line naming the compositor, status 1;
//   - libwayland's own log kept from stderr, its last line given in the line that ends the program.
// Not implemented: wl_surface.preferred_buffer_scale (newer than this libwayland), closing the connection (it lives
// as long as the process).
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Report.h"
#include "forms_wayland.h"

namespace wayland {

WaylandConnection Connection;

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
    ReportFatal(line);
}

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

double WantedScale(const WaylandFormWindow& window) {
    if (window.preferredScale120 > 0) return std::min(window.preferredScale120 / 120.0, kLargestScale);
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

namespace {

// Keeps libwayland's own messages from stderr: the line that ends the program says what matters.
void OnLibraryLog(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    Connection.lastLibraryMessage = text;
}

// Answers the compositor's check that the program is alive.
void OnWmBasePing(void*, xdg_wm_base* wmBase, uint32_t serial) { xdg_wm_base_pong(wmBase, serial); }
const xdg_wm_base_listener WmBaseListener = {OnWmBasePing};

// An output's description: only its scale matters to the program.
void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
// The output's description is complete: its scale is in force, for the windows on it too.
void OnOutputDone(void* data, wl_output*) {
    auto& output = *static_cast<WaylandOutput*>(data);
    output.scale = std::clamp(output.pendingScale, 1, static_cast<int>(kLargestScale));
    for (WaylandFormWindow* window : Connection.windows) ScaleChanged(*window);
}
// The output's integer scale, in force at the next done.
void OnOutputScale(void* data, wl_output*, int32_t factor) { static_cast<WaylandOutput*>(data)->pendingScale = factor; }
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
    WaylandConnection& connection = Connection;
    const std::string_view which = interface;
    if (which == wl_compositor_interface.name) {
        connection.compositorVersion = std::min(version, 4u);
        connection.compositor = Bind<wl_compositor>(registry, name, &wl_compositor_interface, version, 4);
    } else if (which == wl_shm_interface.name) {
        connection.shm = Bind<wl_shm>(registry, name, &wl_shm_interface, version, 1);
    } else if (which == xdg_wm_base_interface.name) {
        connection.wmBase = Bind<xdg_wm_base>(registry, name, &xdg_wm_base_interface, version, 5);
        xdg_wm_base_add_listener(connection.wmBase, &WmBaseListener, nullptr);
    } else if (which == zxdg_decoration_manager_v1_interface.name) {
        connection.decorationManager =
            Bind<zxdg_decoration_manager_v1>(registry, name, &zxdg_decoration_manager_v1_interface, version, 1);
    } else if (which == wp_viewporter_interface.name) {
        connection.viewporter = Bind<wp_viewporter>(registry, name, &wp_viewporter_interface, version, 1);
    } else if (which == wp_fractional_scale_manager_v1_interface.name) {
        connection.fractionalScaleManager =
            Bind<wp_fractional_scale_manager_v1>(registry, name, &wp_fractional_scale_manager_v1_interface, version, 1);
    } else if (which == xdg_toplevel_icon_manager_v1_interface.name) {
        connection.iconManager =
            Bind<xdg_toplevel_icon_manager_v1>(registry, name, &xdg_toplevel_icon_manager_v1_interface, version, 1);
    } else if (which == wl_output_interface.name) {
        auto output = std::make_unique<WaylandOutput>();
        output->name = name;
        output->version = std::min(version, 3u);
        output->output = Bind<wl_output>(registry, name, &wl_output_interface, version, 3);
        wl_output_add_listener(output->output, &OutputListener, output.get());
        connection.outputs.push_back(std::move(output));
    }
}

// An output unplugged: its object is released, and windows on it take the scale of what they are
// still on.
// NOTE: events the compositor sent to it before it saw the release are dropped by libwayland once
// the proxy is destroyed, so no listener runs on the freed record.
void OnGlobalRemove(void*, wl_registry*, uint32_t name) {
    auto& outputs = Connection.outputs;
    for (auto it = outputs.begin(); it != outputs.end(); ++it) {
        if ((*it)->name != name) continue;
        wl_output* output = (*it)->output;
        if ((*it)->version >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output);
        else
            wl_output_destroy(output);
        outputs.erase(it);
        for (WaylandFormWindow* window : Connection.windows) OutputGone(*window, output);
        return;
    }
}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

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

bool OpenConnection(bool quiet) {
    WaylandConnection& connection = Connection;
    wl_log_set_handler_client(OnLibraryLog);
    connection.display = wl_display_connect(nullptr);
    if (connection.display == nullptr) {
        if (quiet) return false;
        const std::string path = SocketPath();
        const std::string why = path.empty() ? std::string(": XDG_RUNTIME_DIR is not set")
                                             : " at " + Quoted(path) + " (" + std::strerror(errno) + ")";
        ReportLine("cannot connect to the Wayland compositor" + why);
        return false;
    }
    connection.registry = wl_display_get_registry(connection.display);
    wl_registry_add_listener(connection.registry, &RegistryListener, nullptr);
    // The first round trip lists the globals; the second brings the outputs' scales.
    // NOLINTNEXTLINE(misc-redundant-expression): two calls, two round trips.
    if (wl_display_roundtrip(connection.display) < 0 || wl_display_roundtrip(connection.display) < 0) ConnectionLost();
    const char* missing = connection.compositor == nullptr ? "wl_compositor"
                          : connection.shm == nullptr      ? "wl_shm"
                          : connection.wmBase == nullptr   ? "xdg_wm_base"
                                                           : nullptr;
    if (missing != nullptr) {
        if (!quiet)
            ReportLine(std::string("the Wayland compositor offers no ") + missing + ", which windows need");
        wl_registry_destroy(connection.registry);
        wl_display_disconnect(connection.display);
        connection = WaylandConnection();
        return false;
    }
    return true;
}

}  // namespace wayland

bool WaylandCompositorNamed() {
    const char* socket = std::getenv("WAYLAND_SOCKET");
    if (socket != nullptr && socket[0] != '\0') return true;
    const std::string path = wayland::SocketPath();
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}
