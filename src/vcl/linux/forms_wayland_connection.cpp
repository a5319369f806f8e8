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
//   - the start bounded: connecting and the two first round trips (the globals, the outputs'
//     scales) within kCompositorAnswerMilliseconds all told; a socket that takes no connection,
//     does not answer in Wayland by then, closes, or sends what is not Wayland is "no Wayland
//     compositor", with the reason, for the backend choice to tell or pass over;
//   - a lost compositor or a protocol error: one line naming the compositor, status 1;
//   - libwayland's own log kept from stderr, its last line given in the line that ends the program.
// Not implemented: wl_surface.preferred_buffer_scale (newer than this libwayland), closing the
// connection once it is in use (it lives as long as the process).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
    // NOTE: libwayland says EOVERFLOW for a message longer than its buffer, EPROTO for one it
    // cannot read.
    if (error == EPROTO || error == EOVERFLOW) {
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

// Where the program looks for the compositor, as its lines name it: the socket's path, the name
// WAYLAND_DISPLAY gives where XDG_RUNTIME_DIR is not set, or the inherited WAYLAND_SOCKET.
std::string SocketPlace() {
    const char* inherited = std::getenv("WAYLAND_SOCKET");
    if (inherited != nullptr && inherited[0] != '\0') return "WAYLAND_SOCKET=" + Quoted(inherited);
    const std::string path = SocketPath();
    if (!path.empty()) return Quoted(path);
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return Quoted(name != nullptr && name[0] != '\0' ? name : "wayland-0");
}

using Clock = std::chrono::steady_clock;

// The milliseconds left until the deadline, 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A Unix stream socket connected to path, or -1 with errno set; a listener whose queue of
// connections is full is tried again until the deadline, and ETIMEDOUT told after it.
// NOTE: libwayland's own wl_display_connect would block in connect() on such a listener.
int ConnectSocket(const std::string& path, Clock::time_point deadline) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    for (;;) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        const int error = errno;
        close(fd);
        // NOTE: a Unix socket's connect() says EAGAIN, not EINPROGRESS, while the queue is full.
        if (error != EAGAIN) {
            errno = error;
            return -1;
        }
        if (MillisecondsLeft(deadline) == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        poll(nullptr, 0, 10);
    }
}

// Marks the round trip whose wl_display.sync the compositor has answered.
void OnSyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener SyncListener = {OnSyncDone};

// The longest message the Wayland protocol has (libwayland's WL_MAX_MESSAGE_SIZE), in bytes.
constexpr uint32_t kLongestWaylandMessage = 4096;

// True when the next bytes waiting on the socket begin a message longer than Wayland has.
bool NextMessageTooLong(int fd) {
    uint32_t header[2] = {};
    const ssize_t got = recv(fd, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    return got == static_cast<ssize_t>(sizeof header) && (header[1] >> 16) > kLongestWaylandMessage;
}

// Sends everything asked so far and handles what comes back until the compositor has answered it
// all, or the deadline passes: 0 once it has answered, else the error (ETIMEDOUT at the deadline,
// EPROTO for what is not the Wayland protocol, EOVERFLOW for a message longer than Wayland has,
// EPIPE or ECONNRESET for a closed connection).
// NOTE: wl_display_roundtrip would wait without a bound for a peer that never answers.
// NOTE: libwayland 1.21 fails the read of a message longer than its 4096-byte buffer (EOVERFLOW)
// and of a connection closed in the middle of a message (EPIPE); 1.23 grows its buffer and waits
// for the rest of the message, and takes a close as the end of what came. Both are told here
// the same way: a header read before libwayland takes it, and the peer's hang-up.
int RoundTripBefore(wl_display* display, Clock::time_point deadline) {
    bool answered = false;
    bool tooLong = false;
    wl_callback* sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &SyncListener, &answered);
    const auto failed = [&] {
        const int error = wl_display_get_error(display);
        return error != 0 ? error : errno != 0 ? errno : EPIPE;
    };
    int result = 0;
    while (!answered) {
        if (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                result = failed();
                break;
            }
            continue;
        }
        const int flushed = wl_display_flush(display);
        if (flushed < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            result = failed();
            break;
        }
        pollfd ready{wl_display_get_fd(display), static_cast<short>(POLLIN | (flushed < 0 ? POLLOUT : 0)), 0};
        const int left = MillisecondsLeft(deadline);
        const int polled = left > 0 ? poll(&ready, 1, left) : 0;
        if (polled < 0 && errno == EINTR) {
            wl_display_cancel_read(display);
            continue;
        }
        if (polled <= 0) {
            wl_display_cancel_read(display);
            result = polled != 0 ? errno : tooLong ? EOVERFLOW : ETIMEDOUT;
            break;
        }
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            wl_display_cancel_read(display);
            continue;
        }
        if ((ready.revents & POLLIN) != 0 && NextMessageTooLong(ready.fd)) tooLong = true;
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            result = failed();
            break;
        }
        if (!answered && (ready.revents & (POLLHUP | POLLERR)) != 0) {
            result = EPIPE;
            break;
        }
    }
    wl_callback_destroy(sync);
    return result;
}

// Why a peer that took the connection is no compositor for the program, from the error its
// round trip ended with.
std::string FailedAnswer(int error) {
    if (error == ETIMEDOUT)
        return "no answer within " + std::to_string(kCompositorAnswerMilliseconds / 1000) + " s";
    // NOTE: libwayland says EOVERFLOW for a message longer than its buffer, EPROTO for one it
    // cannot read.
    if (error == EPROTO || error == EOVERFLOW) {
        // NOTE: libwayland has logged what it could not take.
        std::string said = Connection.lastLibraryMessage;
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        if (said.empty()) said = error == EOVERFLOW ? "a message longer than Wayland takes" : std::strerror(error);
        return "what it sent is not the Wayland protocol: " + said;
    }
    if (error == EPIPE || error == ECONNRESET) return std::string("it closed the connection: ") + std::strerror(error);
    return std::strerror(error);
}

// Releases what OpenConnection bound and closes the connection, which is then as never opened.
void DiscardConnection() {
    WaylandConnection& connection = Connection;
    if (connection.compositor != nullptr) wl_compositor_destroy(connection.compositor);
    if (connection.shm != nullptr) wl_shm_destroy(connection.shm);
    if (connection.wmBase != nullptr) xdg_wm_base_destroy(connection.wmBase);
    if (connection.decorationManager != nullptr) zxdg_decoration_manager_v1_destroy(connection.decorationManager);
    if (connection.viewporter != nullptr) wp_viewporter_destroy(connection.viewporter);
    if (connection.fractionalScaleManager != nullptr)
        wp_fractional_scale_manager_v1_destroy(connection.fractionalScaleManager);
    if (connection.iconManager != nullptr) xdg_toplevel_icon_manager_v1_destroy(connection.iconManager);
    for (const auto& output : connection.outputs) wl_output_destroy(output->output);
    if (connection.registry != nullptr) wl_registry_destroy(connection.registry);
    wl_display_disconnect(connection.display);
    connection = WaylandConnection();
}

}  // namespace

bool OpenConnection(std::string& failure) {
    WaylandConnection& connection = Connection;
    wl_log_set_handler_client(OnLibraryLog);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCompositorAnswerMilliseconds);
    const char* inherited = std::getenv("WAYLAND_SOCKET");
    if (inherited != nullptr && inherited[0] != '\0') {
        // NOTE: a socket the parent connected already: libwayland takes it from the environment.
        connection.display = wl_display_connect(nullptr);
    } else {
        const std::string path = SocketPath();
        if (path.empty()) {
            failure = "no Wayland compositor at " + SocketPlace() + " (XDG_RUNTIME_DIR, which holds its socket, is not set)";
            return false;
        }
        const int fd = ConnectSocket(path, deadline);
        if (fd >= 0) connection.display = wl_display_connect_to_fd(fd);
        if (fd >= 0 && connection.display == nullptr) close(fd);
    }
    if (connection.display == nullptr) {
        const int error = errno;
        failure = "no Wayland compositor at " + SocketPlace() + " (" +
                  (error == ETIMEDOUT ? "it takes no connection within " +
                                            std::to_string(kCompositorAnswerMilliseconds / 1000) + " s"
                                      : std::string(std::strerror(error))) +
                  ")";
        return false;
    }
    connection.registry = wl_display_get_registry(connection.display);
    wl_registry_add_listener(connection.registry, &RegistryListener, nullptr);
    // The first round trip lists the globals; the second brings the outputs' scales. Both are
    // bounded by the one deadline: what does not answer in Wayland by then is no compositor.
    int error = RoundTripBefore(connection.display, deadline);
    if (error == 0) error = RoundTripBefore(connection.display, deadline);
    if (error != 0) {
        failure = "no Wayland compositor at " + SocketPlace() + " (" + FailedAnswer(error) + ")";
        DiscardConnection();
        return false;
    }
    const char* missing = connection.compositor == nullptr ? "wl_compositor"
                          : connection.shm == nullptr      ? "wl_shm"
                          : connection.wmBase == nullptr   ? "xdg_wm_base"
                                                           : nullptr;
    if (missing != nullptr) {
        failure = "no Wayland compositor at " + SocketPlace() + " (the one there offers no " + missing +
                  ", which windows need)";
        DiscardConnection();
        return false;
    }
    return true;
}

}  // namespace wayland

bool WaylandBackendBuilt() { return true; }
