// The class library on X11: the connection and its atoms, the form's window and its teardown,
// the erase policy and the message loop's primitives (the loop is the class library's,
// TWaitingWindowSystem). The GL visual is GLX's choice (wgl_glx.h),
// made before the window, and each window's device context is GLX's.
//
// Implemented:
//   - a top-level window per form: caption (_NET_WM_NAME, WM_NAME, UTF-8), client size scaled by
//     Xft.dpi, only the size hinted (the window manager places it) and the largest size OpenGL
//     draws, WM_CLASS and _NET_WM_ICON from ApplicationIdentity, _NET_WM_PID;
//   - made larger than OpenGL draws all the same: one line, once;
//   - each paint at the window's size as its last ConfigureNotify gave it (GlxResize);
//   - WM_DELETE_WINDOW closes the form, _NET_WM_PING is answered;
//   - pending exposes and size changes folded into one paint;
//   - the erase to the form's colour, allocated in the window's colormap (any visual class), except
//     where OpenGL draws (ErasesBeforePaint);
//   - X protocol errors reported in one line and the program goes on; errors of calls that may fail
//     (context creation, make-current, window creation) trapped and told by that call; in the
//     loop, told after the events that came before them, so that the requests on a main window
//     another client destroyed add no line to the destroy's;
//   - a main window destroyed by another client, or a lost server: one line, status 1;
//   - teardown of the window, its device context, GC, colour and colormap.
// Not implemented: border styles other than sizeable, a stored position, window states other than
// normal, input of any kind (the program takes none), dpi changes while running.
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Identity.h"
#include "Report.h"
#include "XErrorTrap.h"
#include "forms_linux.h"
#include "wgl_glx.h"

namespace {

const long EventMask = ExposureMask | StructureNotifyMask;

// The connection to the X server and its atoms.
struct X11Connection {
    Display* display = nullptr;
    int screen = 0;
    Window root = 0;
    Atom WM_PROTOCOLS = 0;
    Atom WM_DELETE_WINDOW = 0;
    Atom NET_WM_PING = 0;
    Atom NET_WM_NAME = 0;
    Atom NET_WM_ICON_NAME = 0;
    Atom NET_WM_ICON = 0;
    Atom NET_WM_PID = 0;
    Atom UTF8_STRING = 0;
};

struct X11FormWindow;

// NOTE: the one connection of the process; the backend's functions below reach it through this.
X11Connection Connection;

// Every form's window this backend has made and not yet destroyed, for the events that name one.
std::vector<X11FormWindow*> Windows;

// A form's window: the X window, what it was made with, and its state in the loop.
struct X11FormWindow final : TFormWindow, HWND__ {
    TForm* form = nullptr;
    Window xWindow = 0;
    Colormap colormap = 0;
    bool ownsColormap = false;
    GC gc = nullptr;
    unsigned long erasePixel = 0;
    bool erasePixelAllocated = false;
    int width = 0;
    int height = 0;
    bool mapped = false;
    bool needsPaint = false;
    bool toldOversize = false;  // the window was once larger than OpenGL draws, and that was said
};

// The desktop's dots per inch from the Xft.dpi resource, 96 when it names none.
int ScreenPixelsPerInch(Display* display) {
    const char* resources = XResourceManagerString(display);
    if (resources == nullptr) return 96;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    int dpi = 96;
    char* type = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        const double parsed = std::atof(value.addr);
        if (parsed >= 24 && parsed <= 960) dpi = static_cast<int>(std::lround(parsed));
    }
    XrmDestroyDatabase(database);
    return dpi;
}

void SetUtf8Property(Window window, Atom property, const char* text) {
    XChangeProperty(Connection.display, window, property, Connection.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
}

// NOTE: _NET_WM_ICON is a list of CARDINALs, which Xlib takes as longs: 64 bits each on a 64-bit
// machine, of which the server keeps the low 32.
void SetIcon(Window window) {
    const int size = ApplicationIdentity.IconSize;
    std::vector<long> data;
    data.reserve(2 + static_cast<size_t>(size) * size);
    data.push_back(size);
    data.push_back(size);
    for (int i = 0; i < size * size; ++i) data.push_back(static_cast<long>(ApplicationIdentity.IconPixels[i]));
    XChangeProperty(Connection.display, window, Connection.NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// The caption, size hints, class, protocols, pid and icon of a new top-level window.
void SetWindowManagerProperties(Window window, const char* caption, int width, int height) {
    X11Connection& connection = Connection;
    SetUtf8Property(window, XA_WM_NAME, caption);
    SetUtf8Property(window, connection.NET_WM_NAME, caption);
    SetUtf8Property(window, XA_WM_ICON_NAME, caption);
    SetUtf8Property(window, connection.NET_WM_ICON_NAME, caption);

    // Only the size is hinted: the window manager chooses the position.
    XSizeHints* sizeHints = XAllocSizeHints();
    sizeHints->flags = PSize | PMinSize;
    sizeHints->width = width;
    sizeHints->height = height;
    sizeHints->min_width = 1;
    sizeHints->min_height = 1;
    XWMHints* wmHints = XAllocWMHints();
    wmHints->flags = InputHint | StateHint;
    wmHints->input = True;
    wmHints->initial_state = NormalState;
    XClassHint* classHint = XAllocClassHint();
    classHint->res_name = const_cast<char*>(ApplicationIdentity.WindowInstance);
    classHint->res_class = const_cast<char*>(ApplicationIdentity.WindowClass);
    XSetWMProperties(connection.display, window, nullptr, nullptr, nullptr, 0, sizeHints, wmHints, classHint);
    XFree(sizeHints);
    XFree(wmHints);
    XFree(classHint);

    Atom protocols[] = {connection.WM_DELETE_WINDOW, connection.NET_WM_PING};
    XSetWMProtocols(connection.display, window, protocols, 2);
    const long pid = getpid();
    XChangeProperty(connection.display, window, connection.NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    SetIcon(window);
}

// NOTE: OpenGL draws no viewport larger than its maximum (llvmpipe's is 16384 x 16384); the window
// asks the manager to keep it within that, once the form's context tells what it is (FormCreate
// makes it current before the form is shown).
void HintMaximumSize(X11FormWindow& window) {
    int maximumWidth = 0, maximumHeight = 0;
    if (!GlxMaximumSize(window.dc, maximumWidth, maximumHeight)) return;
    XSizeHints* hints = XAllocSizeHints();
    long supplied = 0;
    XGetWMNormalHints(Connection.display, window.xWindow, hints, &supplied);
    hints->flags |= PMaxSize;
    hints->max_width = maximumWidth;
    hints->max_height = maximumHeight;
    XSetWMNormalHints(Connection.display, window.xWindow, hints);
    XFree(hints);
}

// Says once that the window has been made larger than OpenGL draws: the tree is then drawn whole
// within the largest viewport, at the client area's bottom left, where OpenGL puts it.
void TellOversize(X11FormWindow& window) {
    int maximumWidth = 0, maximumHeight = 0;
    if (window.toldOversize || !GlxMaximumSize(window.dc, maximumWidth, maximumHeight)) return;
    if (window.width <= maximumWidth && window.height <= maximumHeight) return;
    window.toldOversize = true;
    char line[200];
    std::snprintf(line, sizeof line,
                  "the window is %d x %d, more than OpenGL draws (%d x %d): the tree is drawn within that, "
                  "at the bottom left",
                  window.width, window.height, maximumWidth, maximumHeight);
    ReportLine(line);
}

class X11WindowSystem final : public TWaitingWindowSystem {
public:
    TFormWindow* CreateFormWindow(TForm& form) override {
        X11Connection& connection = Connection;
        const TFormSettings& settings = FormSettings(form);
        const TClientSize size = ScaledClientSize(settings, ScreenPixelsPerInch(connection.display));
        // NOTE: X fixes a window's visual when the window is made, so the GL configuration is
        // chosen here; SetPixelFormat only checks and records it.
        const GlxVisualChoice choice = GlxChooseVisual(connection.display, connection.screen);

        auto* window = new X11FormWindow();
        window->form = &form;
        window->width = size.Width;
        window->height = size.Height;
        // NOTE: on the default visual the default colormap is the one the server shows without a
        // window manager installing ours; any other visual needs a colormap of its own.
        window->ownsColormap = choice.visual != DefaultVisual(connection.display, connection.screen);
        window->colormap = window->ownsColormap
                               ? XCreateColormap(connection.display, connection.root, choice.visual, AllocNone)
                               : DefaultColormap(connection.display, connection.screen);
        // The form's colour the colormap's way: exact in TrueColor, the nearest cell elsewhere.
        const unsigned long rgb = ColorToRGB(settings.Color);
        XColor color{};
        color.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
        color.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
        color.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
        color.flags = DoRed | DoGreen | DoBlue;
        window->erasePixelAllocated = XAllocColor(connection.display, window->colormap, &color) != 0;
        window->erasePixel =
            window->erasePixelAllocated ? color.pixel : WhitePixel(connection.display, connection.screen);

        XSetWindowAttributes attributes{};
        attributes.colormap = window->colormap;
        attributes.border_pixel = 0;
        attributes.background_pixmap = None;  // the erase is ours, before each paint
        attributes.bit_gravity = ForgetGravity;
        attributes.event_mask = EventMask;
        X11BeginErrorTrap(connection.display);
        window->xWindow = XCreateWindow(
            connection.display, connection.root, 0, 0, size.Width, size.Height, 0, choice.depth, InputOutput,
            choice.visual, CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
        const std::string error = X11EndErrorTrap(connection.display);
        if (!error.empty()) ReportFatal("XCreateWindow failed: " + error);

        SetWindowManagerProperties(window->xWindow, settings.Caption, size.Width, size.Height);
        XGCValues values{};
        values.foreground = window->erasePixel;
        values.graphics_exposures = False;
        window->gc = XCreateGC(connection.display, window->xWindow, GCForeground | GCGraphicsExposures, &values);
        window->dc = GlxCreateDeviceContext(connection.display, window->xWindow, choice, size.Width, size.Height);
        Windows.push_back(window);
        return window;
    }

    void DestroyFormWindow(TFormWindow* formWindow) override {
        // The loop has ended: what it held back is told, and errors are told at once again.
        X11HoldErrors(false);
        X11TellHeldErrors();
        auto* window = static_cast<X11FormWindow*>(formWindow);
        std::erase(Windows, window);
        Display* display = Connection.display;
        delete window->dc;
        XFreeGC(display, window->gc);
        XDestroyWindow(display, window->xWindow);
        if (window->erasePixelAllocated) XFreeColors(display, window->colormap, &window->erasePixel, 1, 0);
        if (window->ownsColormap) XFreeColormap(display, window->colormap);
        // NOTE: a round trip, not a flush: the program ends soon after, and a server that finds the
        // connection hung up before it has read these requests closes it without them.
        XSync(display, False);
        delete window;
    }

    HWND Handle(const TFormWindow* formWindow) const override {
        return const_cast<X11FormWindow*>(static_cast<const X11FormWindow*>(formWindow));
    }

    TClientSize ClientSize(const TFormWindow* formWindow) const override {
        const auto* window = static_cast<const X11FormWindow*>(formWindow);
        return {window->width, window->height};
    }

    void Show(TFormWindow* formWindow) override {
        auto* window = static_cast<X11FormWindow*>(formWindow);
        HintMaximumSize(*window);
        XMapWindow(Connection.display, window->xWindow);
        XFlush(Connection.display);
    }

    void Hide(TFormWindow* formWindow) override {
        XUnmapWindow(Connection.display, static_cast<X11FormWindow*>(formWindow)->xWindow);
        XFlush(Connection.display);
    }

    bool DispatchEvents() override;

    // NOTE: XPending flushes the requests and reads what the server has sent, without waiting.
    bool EventsWaiting() override { return XPending(Connection.display) > 0; }

    bool NeedsPaint(const TFormWindow* formWindow) const override {
        const auto* window = static_cast<const X11FormWindow*>(formWindow);
        return window->needsPaint && window->mapped;
    }

    // Erases the window where the erase policy says so, then runs the form's OnPaint at the
    // window's size.
    void PaintWindow(TFormWindow* formWindow) override {
        auto* window = static_cast<X11FormWindow*>(formWindow);
        window->needsPaint = false;
        GlxResize(window->dc, window->width, window->height);
        if (ErasesBeforePaint(window->dc))
            XFillRectangle(Connection.display, window->xWindow, window->gc, 0, 0, window->width, window->height);
        PaintForm(*window->form);
    }

    void Flush() override { XFlush(Connection.display); }
};

// The form's window of an X window, or null.
X11FormWindow* FormWindowOf(Window xWindow) {
    for (X11FormWindow* window : Windows)
        if (window->xWindow == xWindow) return window;
    return nullptr;
}

// Handles one event for the window it names.
void Dispatch(const XEvent& event, X11FormWindow& window) {
    X11Connection& connection = Connection;
    switch (event.type) {
        case Expose:
            window.needsPaint = true;
            break;
        case ConfigureNotify:
            if (event.xconfigure.width != window.width || event.xconfigure.height != window.height) {
                window.width = event.xconfigure.width;
                window.height = event.xconfigure.height;
                window.needsPaint = true;
                TellOversize(window);
            }
            break;
        case MapNotify:
            window.mapped = true;
            break;
        case UnmapNotify:
            window.mapped = false;
            break;
        case DestroyNotify:
            // NOTE: any client may destroy another's window (xdotool windowclose does); without its
            // main window the program would go on unseen, so it ends.
            if (IsMainForm(*window.form) && event.xdestroywindow.window == window.xWindow)
                ReportFatal("the window was destroyed by another client");
            break;
        case ClientMessage:
            if (event.xclient.message_type != connection.WM_PROTOCOLS) break;
            if (static_cast<Atom>(event.xclient.data.l[0]) == connection.WM_DELETE_WINDOW) {
                FormCloseRequested(*window.form);
            } else if (static_cast<Atom>(event.xclient.data.l[0]) == connection.NET_WM_PING) {
                XEvent reply = event;
                reply.xclient.window = connection.root;
                XSendEvent(connection.display, connection.root, False,
                           SubstructureNotifyMask | SubstructureRedirectMask, &reply);
            }
            break;
        default:
            break;
    }
}

// Waits until the server has sent something: an event, a reply, an error.
void WaitForInput(Display* display) {
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    while (poll(&readable, 1, -1) < 0 && errno == EINTR) {
    }
}

// Waits for the next event and handles it; the connection's end ends the program (the I/O error
// handler), so the loop always goes on. X errors are held from the loop's first wait on: those
// that came meanwhile are told once every event read before them is handled, so that a
// DestroyNotify of the main window is the one line they follow.
bool X11WindowSystem::DispatchEvents() {
    Display* display = Connection.display;
    X11HoldErrors(true);
    while (XPending(display) == 0) {
        X11TellHeldErrors();
        WaitForInput(display);
    }
    XEvent event;
    XNextEvent(display, &event);
    if (X11FormWindow* window = FormWindowOf(event.xany.window)) Dispatch(event, *window);
    return true;
}

}  // namespace

TWindowSystem* ConnectX11(std::string& failure) {
    InstallX11ErrorHandlers();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        failure = "cannot open the X display " + Quoted(name != nullptr ? name : "");
        return nullptr;
    }
    X11Connection& connection = Connection;
    connection.display = display;
    connection.screen = DefaultScreen(display);
    connection.root = RootWindow(display, connection.screen);
    // One round trip for all the atoms.
    const char* names[] = {"WM_PROTOCOLS",      "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_NAME",
                           "_NET_WM_ICON_NAME", "_NET_WM_ICON",     "_NET_WM_PID",  "UTF8_STRING"};
    Atom* targets[] = {&connection.WM_PROTOCOLS, &connection.WM_DELETE_WINDOW, &connection.NET_WM_PING,
                       &connection.NET_WM_NAME,  &connection.NET_WM_ICON_NAME, &connection.NET_WM_ICON,
                       &connection.NET_WM_PID,   &connection.UTF8_STRING};
    constexpr int count = sizeof names / sizeof names[0];
    Atom atoms[count] = {};
    XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
    for (int i = 0; i < count; ++i) *targets[i] = atoms[i];
    // NOTE: the connection lives as long as the process: the program ends with its main form.
    return new X11WindowSystem();
}
