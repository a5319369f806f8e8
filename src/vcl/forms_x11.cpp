// The class library on X11: the form's window with its caption, size hints, class, icon and
// protocols, the erase before each paint, and the message loop. Pending exposes and size
// changes are folded into one paint; a main window destroyed by another client ends the
// program. It does not handle input: the program takes none.
#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vcl/Forms.h"
#include "vcl/Identity.h"
#include "vcl/ProcessHeap.h"
#include "winapi/x11_platform.h"

struct TFormWindow {
    HWND hwnd = nullptr;
    int width = 0;
    int height = 0;
    GC gc = nullptr;
    bool mapped = false;
    bool needsPaint = false;
};

namespace {

const long EventMask = ExposureMask | StructureNotifyMask;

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
        if (parsed >= 24 && parsed <= 960) dpi = static_cast<int>(parsed + 0.5);
    }
    XrmDestroyDatabase(database);
    return dpi;
}

// The RGB value of a colour, with the system colours resolved to this desktop's.
unsigned long ColorToRGB(TColor color) {
    if ((static_cast<unsigned>(color) & 0xFF000000u) == 0xFF000000u) {
        switch (color & 0xFF) {
            case 8: return 0x000000;   // window text
            case 15: return 0xF0F0F0;  // button face
            default: return 0xC0C0C0;
        }
    }
    const unsigned bgr = static_cast<unsigned>(color);
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

// The pixel value of an RGB colour in a TrueColor visual.
unsigned long PixelOf(const Visual* visual, unsigned long rgb) {
    auto channel = [](unsigned long value8, unsigned long mask) {
        if (mask == 0) return 0ul;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const unsigned long max = mask >> shift;
        return ((value8 * max + 127) / 255) << shift;
    };
    return channel((rgb >> 16) & 0xFF, visual->red_mask) | channel((rgb >> 8) & 0xFF, visual->green_mask) |
           channel(rgb & 0xFF, visual->blue_mask);
}

void SetUtf8Property(X11Connection& c, Window window, Atom property, const char* text) {
    XChangeProperty(c.display, window, property, c.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
}

// NOTE: _NET_WM_ICON is a list of CARDINALs, which Xlib takes as longs: 64 bits each on a 64-bit
// machine, of which the server keeps the low 32.
void SetIcon(X11Connection& c, Window window) {
    const int size = ApplicationIdentity.IconSize;
    std::vector<long> data;
    data.reserve(2 + static_cast<size_t>(size) * size);
    data.push_back(size);
    data.push_back(size);
    for (int i = 0; i < size * size; ++i) data.push_back(static_cast<long>(ApplicationIdentity.IconPixels[i]));
    XChangeProperty(c.display, window, c.NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
}

// The form whose window this is, or null.
TForm* FormOf(const std::vector<TForm*>& forms, Window window) {
    for (TForm* form : forms)
        if (form->Window() != nullptr && form->Window()->hwnd->window == window) return form;
    return nullptr;
}

}  // namespace

TForm::~TForm() { delete Window_; }

HWND TForm::Handle() {
    if (Window_ != nullptr) return Window_->hwnd;
    X11Connection& c = X11TheConnection();
    const TClientSize size = ScaledClientSize(Settings_, ScreenPixelsPerInch(c.display));
    HWND hwnd = X11CreateWindow(size.Width, size.Height, EventMask);
    Window_ = new TFormWindow{hwnd, size.Width, size.Height};
    const ::Window window = hwnd->window;

    SetUtf8Property(c, window, XA_WM_NAME, Settings_.Caption);
    SetUtf8Property(c, window, c.NET_WM_NAME, Settings_.Caption);
    SetUtf8Property(c, window, XA_WM_ICON_NAME, Settings_.Caption);
    SetUtf8Property(c, window, c.NET_WM_ICON_NAME, Settings_.Caption);

    // Only the size is hinted: the window manager chooses the position.
    XSizeHints* sizeHints = XAllocSizeHints();
    sizeHints->flags = PSize | PMinSize;
    sizeHints->width = size.Width;
    sizeHints->height = size.Height;
    sizeHints->min_width = 1;
    sizeHints->min_height = 1;
    XWMHints* wmHints = XAllocWMHints();
    wmHints->flags = InputHint | StateHint;
    wmHints->input = True;
    wmHints->initial_state = NormalState;
    XClassHint* classHint = XAllocClassHint();
    classHint->res_name = const_cast<char*>(ApplicationIdentity.WindowInstance);
    classHint->res_class = const_cast<char*>(ApplicationIdentity.WindowClass);
    XSetWMProperties(c.display, window, nullptr, nullptr, nullptr, 0, sizeHints, wmHints, classHint);
    XFree(sizeHints);
    XFree(wmHints);
    XFree(classHint);

    Atom protocols[] = {c.WM_DELETE_WINDOW, c.NET_WM_PING};
    XSetWMProtocols(c.display, window, protocols, 2);
    const long pid = getpid();
    XChangeProperty(c.display, window, c.NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    SetIcon(c, window);

    XGCValues values{};
    values.foreground = PixelOf(hwnd->visual, ColorToRGB(Settings_.Color));
    values.graphics_exposures = False;
    Window_->gc = XCreateGC(c.display, window, GCForeground | GCGraphicsExposures, &values);
    return hwnd;
}

int TForm::ClientWidth() const {
    return Window_ != nullptr ? Window_->width : ScaledClientSize(Settings_, 96).Width;
}

int TForm::ClientHeight() const {
    return Window_ != nullptr ? Window_->height : ScaledClientSize(Settings_, 96).Height;
}

void TForm::Paint() {
    X11Connection& c = X11TheConnection();
    XFillRectangle(c.display, Window_->hwnd->window, Window_->gc, 0, 0, Window_->width, Window_->height);
    if (OnPaint) OnPaint(this);
}

void TForm::Show() {
    X11Connection& c = X11TheConnection();
    XMapWindow(c.display, Handle()->window);
    XFlush(c.display);
}

void TForm::Close() {
    Closed_ = true;
    if (Window_ != nullptr) {
        X11Connection& c = X11TheConnection();
        XUnmapWindow(c.display, Window_->hwnd->window);
        XFlush(c.display);
    }
}

void TApplication::Initialize() {
    KeepFrameMemoryInHeap();
    if (X11Connect() == nullptr) std::exit(1);
}

void TApplication::Run() {
    if (MainForm == nullptr) return;
    X11Connection& c = X11TheConnection();
    MainForm->Show();
    while (!MainForm->Closed()) {
        // Take every event that is waiting before painting, so that a burst of exposes and
        // resizes costs one paint.
        do {
            XEvent event;
            XNextEvent(c.display, &event);
            TForm* form = FormOf(Forms_, event.xany.window);
            if (form == nullptr) continue;
            TFormWindow& window = *form->Window();
            switch (event.type) {
                case Expose:
                    window.needsPaint = true;
                    break;
                case ConfigureNotify:
                    if (event.xconfigure.width != window.width || event.xconfigure.height != window.height) {
                        window.width = event.xconfigure.width;
                        window.height = event.xconfigure.height;
                        window.needsPaint = true;
                    }
                    break;
                case MapNotify:
                    window.mapped = true;
                    break;
                case UnmapNotify:
                    window.mapped = false;
                    break;
                case DestroyNotify:
                    // NOTE: any client may destroy another's window (xdotool windowclose does);
                    // without its main window the program would go on unseen, so it ends.
                    if (form == MainForm && event.xdestroywindow.window == window.hwnd->window) {
                        std::fprintf(stderr, "Project1: the window was destroyed by another client\n");
                        std::exit(1);
                    }
                    break;
                case ClientMessage:
                    if (event.xclient.message_type != c.WM_PROTOCOLS) break;
                    if (static_cast<Atom>(event.xclient.data.l[0]) == c.WM_DELETE_WINDOW) {
                        form->Close();
                    } else if (static_cast<Atom>(event.xclient.data.l[0]) == c.NET_WM_PING) {
                        XEvent reply = event;
                        reply.xclient.window = c.root;
                        XSendEvent(c.display, c.root, False, SubstructureNotifyMask | SubstructureRedirectMask,
                                   &reply);
                    }
                    break;
                default:
                    break;
            }
        } while (!MainForm->Closed() && XPending(c.display) > 0);

        for (TForm* form : Forms_) {
            TFormWindow* window = form->Window();
            if (window == nullptr || !window->needsPaint || !window->mapped || form->Closed()) continue;
            window->needsPaint = false;
            form->Paint();
        }
        XFlush(c.display);
    }
}
