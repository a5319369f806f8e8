// The Wayland backend's own records and the calls its files make of each other: the connection
// and its globals (forms_wayland_connection.cpp), the xdg-shell window (forms_wayland_window.cpp),
// the decorations (forms_wayland_decorations.cpp), the shm buffers (forms_wayland_shm.cpp) and the
// backend with its loop (forms_wayland.cpp). Nothing above the backend includes this header: the
// class library sees only the contract in WindowSystem.h and ConnectWayland in forms_linux.h.
#pragma once

#include <libdecor.h>
#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fractional-scale-v1-client-protocol.h"
#include "forms_linux.h"
#include "viewporter-client-protocol.h"
#include "wgl_egl.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#include "xdg-toplevel-icon-v1-client-protocol.h"

namespace wayland {

// A wl_shm buffer of XRGB or ARGB pixels and the memory behind it.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* pixels = nullptr;
    size_t size = 0;
    int width = 0;
    int height = 0;
    bool busy = false;  // attached and not yet released by the compositor
};

// The largest scale the program draws at: 8 units of 96 dpi; a compositor that asks for more
// scales the window's buffer up itself.
constexpr double kLargestScale = 8;

// The largest width and height of a frame, whatever OpenGL could draw: 16384² XRGB pixels are
// 1 GiB, and wl_shm (and Mesa's software rasterizer, which presents through it) sizes buffers in
// 32-bit signed bytes.
constexpr int kLargestShmFrame = 16384;

// An output and its integer scale.
struct WaylandOutput {
    wl_output* output = nullptr;
    uint32_t name = 0;  // the registry's name for it
    uint32_t version = 0;
    int scale = 1;         // the scale in force, within 1 .. kLargestScale
    int pendingScale = 1;  // the scale told, in force at the output's next done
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
    decltype(&libdecor_frame_set_max_content_size) FrameSetMaxContentSize = nullptr;
    decltype(&libdecor_state_new) StateNew = nullptr;
    decltype(&libdecor_state_free) StateFree = nullptr;
    decltype(&libdecor_configuration_get_content_size) ConfigurationGetContentSize = nullptr;
    decltype(&libdecor_configuration_get_window_state) ConfigurationGetWindowState = nullptr;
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
    std::vector<WaylandFormWindow*> windows;  // every form's window, for the outputs' changes
    bool eglChosen = false;
    EglConfigChoice egl;
    bool libdecorTried = false;
    Libdecor libdecor;
    std::string lastLibraryMessage;  // libwayland's last log line, for the line that ends the program
    bool toldLargestFrame = false;   // the line on a size larger than OpenGL draws has been said
};

// NOTE: libwayland's log handler is a process-wide function with no user data; it reaches the one
// connection through this.
extern WaylandConnection Connection;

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
    uint32_t preferredScale120 = 0;  // the fractional scale in 120ths, 0 until the compositor gives one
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
    bool pendingFullscreen = false;  // the last configure's states
    bool pendingMaximized = false;
    bool needsPaint = false;
    std::vector<std::unique_ptr<ShmBuffer>> eraseBuffers;

    // With libdecor: the content size its frame was last given, which it draws the title bar for;
    // a burst of configures is acknowledged at that size and the last size handed over once, at
    // the paint.
    int frameWidth = 0;
    int frameHeight = 0;
    bool fullscreen = false;  // the state of the configure taken last
    bool maximized = false;
    int windowedWidth = 0;  // the content size before the window went fullscreen or maximized
    int windowedHeight = 0;
};

// --- the connection (forms_wayland_connection.cpp) ---

// Connects to the compositor and binds its globals, within kCompositorAnswerMilliseconds; false,
// with why in failure ("no Wayland compositor at ... (...)"), when none answers there in time or
// the one there makes no windows.
bool OpenConnection(std::string& failure);
// Ends the program with one line: the compositor is gone or ended the connection.
[[noreturn]] void ConnectionLost();
// Reads and handles every event that has arrived, without waiting for more.
void DispatchWaiting(wl_display* display);
// The scale the window should be drawn at, from the compositor's fractional scale or the outputs,
// within kLargestScale.
double WantedScale(const WaylandFormWindow& window);

// --- shm buffers (forms_wayland_shm.cpp) ---

// A new shm buffer of the given size and format, or null (with one line) when memory cannot be had.
std::unique_ptr<ShmBuffer> CreateShmBuffer(int width, int height, uint32_t format);
// Releases a shm buffer's protocol object and memory.
void DestroyShmBuffer(ShmBuffer* buffer);
// A free buffer of the window's buffer size filled with the form's colour, or null.
ShmBuffer* EraseBuffer(WaylandFormWindow& window);

// --- decorations (forms_wayland_decorations.cpp) ---

// Gives the window libdecor's frame, with its title, app_id and icon, mapped; false when libdecor
// cannot be had, and the window takes xdg-shell's own role.
bool CreateLibdecorFrame(WaylandFormWindow& window);
// Asks for server-side decorations on the window's own toplevel through xdg-decoration; where the
// compositor answers client-side, the window takes libdecor's frame instead.
void RequestServerDecorations(WaylandFormWindow& window);
// Hands libdecor's frame the window's content size, where it differs from the one it has.
void CommitFrameSize(WaylandFormWindow& window);

// --- the window (forms_wayland_window.cpp) ---

// Makes the form's window, hidden: the surface, its scale objects and its device context.
WaylandFormWindow* CreateWaylandWindow(TForm& form);
// Destroys the window and everything it holds.
void DestroyWaylandWindow(WaylandFormWindow* window);
// Gives the surface its role, which the compositor answers with the first configure.
void CreateRole(WaylandFormWindow& window);
// Takes the role away again: the window is unmapped, and a later showing starts afresh.
void DestroyRole(WaylandFormWindow& window);
// Gives the toplevel the application's icon, where the compositor takes one.
void SetIcon(WaylandFormWindow& window, xdg_toplevel* toplevel);
// Takes the size (0 for "the client's choice") and state of the last configure: a window that
// leaves fullscreen or maximized with its size left to it takes back the size it had before, as
// does one that leaves fullscreen for a plain state when restoresWindowedSize.
void TakeConfigure(WaylandFormWindow& window, int width, int height, bool fullscreen, bool maximized,
                   bool restoresWindowedSize = false);
// Takes a new scale when it differs from the one drawn at; a shown window is painted again.
void ScaleChanged(WaylandFormWindow& window);
// An output is gone: the window is no longer on it.
void OutputGone(WaylandFormWindow& window, wl_output* output);
// The largest width and height of a frame the window's OpenGL draws whole, in buffer pixels.
int LargestFrame(const WaylandFormWindow& window);
// The largest size of the window in surface units at its scale, which its toplevel advertises.
int LargestLogicalSize(const WaylandFormWindow& window);
// Gives a shown window's toplevel its largest size at the window's scale.
void AdvertiseLargestSize(WaylandFormWindow& window);
// Makes the window's own xdg-shell role: an xdg_toplevel with title, app_id, the largest size and
// icon, server-side decorations asked for where the compositor offers them; then the first commit.
void CreateXdgRole(WaylandFormWindow& window);
// Acknowledges the last configure, erases where the erase policy says so, then runs OnPaint.
void PaintWindow(WaylandFormWindow& window);

}  // namespace wayland
