// The Win32 subset on Linux: device contexts, pixel formats and WGL over Xlib and GLX 1.3.
// It does not draw: OpenGL is the system's libGL. It does not let Xlib abort the process on a
// protocol error: the errors are reported on stderr and counted.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "x11_platform.h"

namespace {

X11Connection Connection;
bool FailureReported = false;
int ErrorCount = 0;
int TrappedErrorCount = 0;
bool TrappingErrors = false;

// A rendering context and the configuration it was made for.
struct Context {
    GLXContext context;
};

// Reports a protocol error instead of ending the process.
int OnXError(Display* display, XErrorEvent* error) {
    if (TrappingErrors) {
        ++TrappedErrorCount;
        return 0;
    }
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof(text));
    ++ErrorCount;
    std::fprintf(stderr, "Project1: X error: %s (request %d.%d, resource 0x%lx)\n", text, error->request_code,
                 error->minor_code, error->resourceid);
    return 0;
}

// NOTE: Xlib calls this when the server goes away and ends the process if it returns; end it
// here with one line and no exit handlers, which would talk to the dead connection again.
int OnXIOError(Display*) {
    std::fprintf(stderr, "Project1: lost the connection to the X server\n");
    std::fflush(stderr);
    _exit(1);
}

// The configuration an all-zero request gets: of the window-renderable RGBA TrueColor ones, in
// the order GLX ranks them (no caveat first, then the fewest buffer bits), the first whose visual
// has the screen's depth; double-buffered where the server offers that. Null when there is none.
GLXFBConfig ChooseConfig(Display* display, int screen, int screenDepth) {
    for (const int doubleBuffer : {static_cast<int>(True), static_cast<int>(GLX_DONT_CARE)}) {
        const int attributes[] = {GLX_X_RENDERABLE, True,           GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                  GLX_RENDER_TYPE,  GLX_RGBA_BIT,   GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR,
                                  GLX_DOUBLEBUFFER, doubleBuffer,   None};
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display, screen, attributes, &count);
        GLXFBConfig chosen = nullptr;
        for (int i = 0; i < count && chosen == nullptr; ++i) {
            XVisualInfo* info = glXGetVisualFromFBConfig(display, configs[i]);
            if (info != nullptr && info->depth == screenDepth) chosen = configs[i];
            if (info != nullptr) XFree(info);
        }
        if (chosen == nullptr && count > 0) chosen = configs[0];
        // The configurations themselves stay valid for the connection's life.
        if (configs != nullptr) XFree(configs);
        if (chosen != nullptr) return chosen;
    }
    return nullptr;
}

// The pixel format number of a configuration: its place in the server's list, counted from 1.
int PixelFormatNumber(Display* display, int screen, GLXFBConfig config) {
    int count = 0, number = 0, id = 0, otherId = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    for (int i = 0; i < count && number == 0; ++i)
        if (configs[i] == config) number = i + 1;
    glXGetFBConfigAttrib(display, config, GLX_FBCONFIG_ID, &id);
    for (int i = 0; i < count && number == 0; ++i)
        if (glXGetFBConfigAttrib(display, configs[i], GLX_FBCONFIG_ID, &otherId) == Success && otherId == id)
            number = i + 1;
    if (configs != nullptr) XFree(configs);
    return number;
}

}  // namespace

X11Connection* X11Connect() {
    if (Connection.display != nullptr) return &Connection;
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "Project1: cannot open the X display \"%s\"\n", name ? name : "");
        return nullptr;
    }
    Connection.display = display;
    Connection.screen = DefaultScreen(display);
    Connection.root = RootWindow(display, Connection.screen);
    int errorBase = 0, eventBase = 0;
    Connection.hasGlx = glXQueryExtension(display, &errorBase, &eventBase);
    // One round trip for all the atoms.
    char* names[] = {const_cast<char*>("WM_PROTOCOLS"),  const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("_NET_WM_PING"),  const_cast<char*>("_NET_WM_NAME"),
                     const_cast<char*>("_NET_WM_ICON_NAME"), const_cast<char*>("_NET_WM_ICON"),
                     const_cast<char*>("_NET_WM_PID"),   const_cast<char*>("UTF8_STRING")};
    Atom atoms[8] = {};
    XInternAtoms(display, names, 8, False, atoms);
    Connection.WM_PROTOCOLS = atoms[0];
    Connection.WM_DELETE_WINDOW = atoms[1];
    Connection.NET_WM_PING = atoms[2];
    Connection.NET_WM_NAME = atoms[3];
    Connection.NET_WM_ICON_NAME = atoms[4];
    Connection.NET_WM_ICON = atoms[5];
    Connection.NET_WM_PID = atoms[6];
    Connection.UTF8_STRING = atoms[7];
    return &Connection;
}

X11Connection& X11TheConnection() { return Connection; }

void X11ReportFailure(const char* call, const char* reason) {
    if (FailureReported) return;
    FailureReported = true;
    std::fprintf(stderr, "Project1: %s failed: %s\n", call, reason);
}

int X11ErrorCount() { return ErrorCount; }

HWND X11CreateWindow(int width, int height, long eventMask) {
    Display* display = Connection.display;
    auto* hwnd = new HWND__();
    hwnd->dc.window = hwnd;
    hwnd->visual = DefaultVisual(display, Connection.screen);
    hwnd->depth = DefaultDepth(display, Connection.screen);

    // NOTE: X fixes a window's visual when the window is made, so the GL configuration is chosen
    // here; SetPixelFormat only checks and records it.
    GLXFBConfig config = Connection.hasGlx ? ChooseConfig(display, Connection.screen, hwnd->depth) : nullptr;
    XVisualInfo* info = config != nullptr ? glXGetVisualFromFBConfig(display, config) : nullptr;
    if (info != nullptr) {
        hwnd->fbConfig = config;
        hwnd->pixelFormat = PixelFormatNumber(display, Connection.screen, config);
        hwnd->visual = info->visual;
        hwnd->depth = info->depth;
        int doubleBuffer = 0;
        glXGetFBConfigAttrib(display, config, GLX_DOUBLEBUFFER, &doubleBuffer);
        hwnd->doubleBuffered = doubleBuffer != 0;
        XFree(info);
    }

    hwnd->colormap = XCreateColormap(display, Connection.root, hwnd->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = hwnd->colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;  // the class library erases before each paint
    attributes.bit_gravity = ForgetGravity;
    attributes.event_mask = eventMask;
    hwnd->window = XCreateWindow(display, Connection.root, 0, 0, width, height, 0, hwnd->depth, InputOutput,
                                 hwnd->visual, CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask,
                                 &attributes);
    return hwnd;
}

HDC WINAPI GetDC(HWND hwnd) { return hwnd != nullptr ? &hwnd->dc : nullptr; }

int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd) {
    if (hdc == nullptr || ppfd == nullptr) {
        X11ReportFailure("ChoosePixelFormat", "no device context or no request");
        return 0;
    }
    if (!Connection.hasGlx) {
        X11ReportFailure("ChoosePixelFormat", "the X server has no GLX extension");
        return 0;
    }
    if (hdc->window->pixelFormat == 0) {
        X11ReportFailure("ChoosePixelFormat", "the X server offers no OpenGL visual for a window");
        return 0;
    }
    return hdc->window->pixelFormat;
}

BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
    if (hdc == nullptr || format <= 0) {
        X11ReportFailure("SetPixelFormat", "no pixel format was chosen");
        return FALSE;
    }
    if (format != hdc->window->pixelFormat || (hdc->pixelFormat != 0 && hdc->pixelFormat != format)) {
        X11ReportFailure("SetPixelFormat", "the window was created with another pixel format");
        return FALSE;
    }
    hdc->pixelFormat = format;
    return TRUE;
}

HGLRC WINAPI wglCreateContext(HDC hdc) {
    if (hdc == nullptr || hdc->pixelFormat == 0) {
        X11ReportFailure("wglCreateContext", "the device context has no pixel format");
        return nullptr;
    }
    Display* display = Connection.display;
    // The failure is reported as one line of our own, not as the protocol error behind it.
    XSync(display, False);
    TrappingErrors = true;
    TrappedErrorCount = 0;
    GLXContext context = glXCreateNewContext(display, hdc->window->fbConfig, GLX_RGBA_TYPE, nullptr, True);
    XSync(display, False);
    TrappingErrors = false;
    if (context == nullptr || TrappedErrorCount != 0) {
        X11ReportFailure("wglCreateContext", "the OpenGL driver gave no rendering context");
        return nullptr;
    }
    return reinterpret_cast<HGLRC>(new Context{context});
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc) {
    Display* display = Connection.display;
    if (hdc == nullptr && hglrc == nullptr) {
        if (display != nullptr) glXMakeContextCurrent(display, None, None, nullptr);
        return TRUE;
    }
    if (hdc == nullptr || hglrc == nullptr || hdc->pixelFormat == 0) {
        X11ReportFailure("wglMakeCurrent", "no rendering context or device context to make current");
        return FALSE;
    }
    const Window window = hdc->window->window;
    if (!glXMakeContextCurrent(display, window, window, reinterpret_cast<Context*>(hglrc)->context)) {
        X11ReportFailure("wglMakeCurrent", "glXMakeContextCurrent refused the context");
        return FALSE;
    }
    hdc->hasDrawnWithGl = true;
    return TRUE;
}

BOOL WINAPI SwapBuffers(HDC hdc) {
    // NOTE: GLX knows a window as a drawable only once a context has been current on it; before
    // that there is nothing to swap, and glXSwapBuffers would raise BadMatch.
    if (hdc == nullptr || !hdc->hasDrawnWithGl) return FALSE;
    if (hdc->window->doubleBuffered)
        glXSwapBuffers(Connection.display, hdc->window->window);
    else
        glFlush();
    return TRUE;
}
