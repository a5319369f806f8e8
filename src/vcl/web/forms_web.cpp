// The class library's backend in a web browser (WebAssembly, emscripten): a form is a canvas in
// the page, its device context the canvas's WebGL (wgl_webgl.cpp).
//
// Implemented:
//   - a form's window as a canvas at the page's top left, made hidden; the
//     caption as the page's title (document.title), MAINICON as the page's icon (a PNG favicon
//     made from ApplicationIdentity's pixels);
//   - the client size by the dpi rule of every backend, with devicePixelRatio as 96 * dpr dpi:
//     the canvas's drawing buffer has that many device pixels, its CSS size is that divided by dpr;
//   - the canvas's size followed by a ResizeObserver on its device-pixel content box (the page's
//     style, its zoom, a change of devicePixelRatio): a size change gives one paint of the new
//     size, and the browser delivers a burst of them in one frame as one change;
//   - the erase policy: the form's colour where no OpenGL context draws on the canvas;
//   - the page being closed or left (pagehide) closing the form, and with the main form the
//     program, with status 0;
//   - teardown of the canvas.
// Not implemented:
//   - a border to drag, minimize and maximize (a page has none of them: the page's own layout and
//     the browser's zoom size the canvas), and a window destroyed by another client: the
//     page's own scripts could remove the canvas, and nothing does;
//   - a lost connection: a page has none; a lost WebGL context is not restored.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "Identity.h"
#include "Report.h"
#include "WindowSystem.h"
#include "wgl_webgl.h"

namespace {

// A form's window: the canvas and the device context on it.
struct TWebFormWindow final : TFormWindow {
    HWND__ window;  // what the application sees as the window handle
    std::unique_ptr<HDC__> deviceContext;
    TForm* form = nullptr;
    std::string canvasId;
    int width = 0;  // the drawing buffer's size, in device pixels
    int height = 0;
};

// The CSS colour (#rrggbb) of a form colour, with the system colours as the Linux desktop has them.
std::string CssColour(TColor color) {
    unsigned rgb;
    if ((static_cast<unsigned>(color) & 0xFF000000u) == 0xFF000000u) {
        switch (color & 0xFF) {
            case 8: rgb = 0x000000; break;   // window text
            case 15: rgb = 0xF0F0F0; break;  // button face
            default: rgb = 0xC0C0C0; break;
        }
    } else {
        const unsigned bgr = static_cast<unsigned>(color);
        rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
    }
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb & 0xFFFFFFu);
    return text;
}

// The page's device pixels per CSS pixel.
EM_JS(double, DevicePixelRatio, (), { return window.devicePixelRatio || 1; });

// Makes the canvas, hidden, at the page's top left; false when the page has no body to put it in.
// NOTE: its CSS size is the drawing buffer's divided by dpr, so that its content box covers
// exactly that many device pixels.
EM_JS(int, CreateCanvas, (const char* id, int width, int height, double ratio, const char* colour), {
    if (!document.body) return 0;
    const canvas = document.createElement('canvas');
    canvas.id = UTF8ToString(id);
    canvas.width = width;
    canvas.height = height;
    canvas.style.cssText = 'display: none; position: absolute; left: 0; top: 0; margin: 0; padding: 0; border: 0;';
    canvas.style.width = (width / ratio) + 'px';
    canvas.style.height = (height / ratio) + 'px';
    canvas.style.backgroundColor = UTF8ToString(colour);
    document.body.appendChild(canvas);
    return 1;
});

// Removes the canvas and stops watching its size.
EM_JS(void, RemoveCanvas, (const char* id), {
    const canvas = document.getElementById(UTF8ToString(id));
    if (!canvas) return;
    if (canvas.project1Observer) canvas.project1Observer.disconnect();
    canvas.remove();
});

// Shows or hides the canvas.
EM_JS(void, ShowCanvas, (const char* id, int visible), {
    const canvas = document.getElementById(UTF8ToString(id));
    if (canvas) canvas.style.display = visible ? 'block' : 'none';
});

// The page's title.
EM_JS(void, SetDocumentTitle, (const char* title), { document.title = UTF8ToString(title); });

// The page's icon: the pixels (0xAARRGGBB, rows top to bottom) as a PNG in a link rel="icon".
EM_JS(void, SetPageIcon, (const unsigned* pixels, int size), {
    const canvas = document.createElement('canvas');
    canvas.width = size;
    canvas.height = size;
    const context = canvas.getContext('2d');
    if (!context) return;
    const image = context.createImageData(size, size);
    for (let i = 0; i < size * size; ++i) {
        const argb = HEAPU32[(pixels >> 2) + i];
        image.data[4 * i] = (argb >>> 16) & 255;
        image.data[4 * i + 1] = (argb >>> 8) & 255;
        image.data[4 * i + 2] = argb & 255;
        image.data[4 * i + 3] = (argb >>> 24) & 255;
    }
    context.putImageData(image, 0, 0);
    let link = document.querySelector('link[rel="icon"]');
    if (!link) {
        link = document.createElement('link');
        link.rel = 'icon';
        document.head.appendChild(link);
    }
    link.type = 'image/png';
    link.sizes = size + 'x' + size;
    link.href = canvas.toDataURL('image/png');
});

// Fills the canvas with the colour where it has no WebGL context (a 2D one is then made).
EM_JS(void, EraseCanvas, (const char* id, const char* colour), {
    const canvas = document.getElementById(UTF8ToString(id));
    const context = canvas ? canvas.getContext('2d') : null;
    if (!context) return;
    context.fillStyle = UTF8ToString(colour);
    context.fillRect(0, 0, canvas.width, canvas.height);
});

// Watches the canvas's size in device pixels: each change sets the drawing buffer to it and
// calls WebFormResized with the window's record.
// NOTE: where the browser gives no device-pixel box, the CSS box times dpr, rounded, stands in.
EM_JS(void, ObserveCanvasSize, (const char* id, void* record), {
    const canvas = document.getElementById(UTF8ToString(id));
    const observer = new ResizeObserver((entries) => {
        const entry = entries[entries.length - 1];
        let width, height;
        if (entry.devicePixelContentBoxSize) {
            width = entry.devicePixelContentBoxSize[0].inlineSize;
            height = entry.devicePixelContentBoxSize[0].blockSize;
        } else {
            width = Math.round(entry.contentRect.width * window.devicePixelRatio);
            height = Math.round(entry.contentRect.height * window.devicePixelRatio);
        }
        if (width <= 0 || height <= 0) return;
        if (canvas.width !== width) canvas.width = width;
        if (canvas.height !== height) canvas.height = height;
        _WebFormResized(record, width, height);
    });
    try {
        observer.observe(canvas, {box : 'device-pixel-content-box'});
    } catch (error) {
        observer.observe(canvas);
    }
    canvas.project1Observer = observer;
});

// Calls WebPageHidden with the window's record when the page is closed or left.
// NOTE: exit() ends the program by throwing; the listener lets that end here. A page the browser
// keeps and brings back (the back-forward cache) holds an ended program: it is loaded afresh.
EM_JS(void, ObservePageHide, (void* record), {
    addEventListener('pageshow', (event) => {
        if (event.persisted) location.reload();
    });
    addEventListener('pagehide', () => {
        try {
            _WebPageHidden(record);
        } catch (error) {
            if (!(error instanceof ExitStatus) && error !== 'unwind') throw error;
        }
    });
});

// Hands the message loop to the browser and leaves main without ending the program.
[[noreturn]] void LeaveMainRunning() {
    emscripten_exit_with_live_runtime();
    __builtin_unreachable();
}

// The page as a window system: its canvases, its title and icon, its end.
class TWebWindowSystem final : public TWindowSystem {
public:
    // The canvas, hidden, at the client size the page's dpr gives; the page's title and icon; the
    // watch on the canvas's size.
    TFormWindow* CreateFormWindow(TForm& form) override {
        const TFormSettings& settings = FormSettings(form);
        const double ratio = DevicePixelRatio();
        const TClientSize size = ScaledClientSize(settings, static_cast<int>(std::lround(96.0 * ratio)));
        auto* record = new TWebFormWindow();
        record->form = &form;
        record->canvasId = settings.Name[0] != '\0' ? settings.Name : "form";
        record->width = size.Width;
        record->height = size.Height;
        if (!CreateCanvas(record->canvasId.c_str(), size.Width, size.Height, ratio,
                          CssColour(settings.Color).c_str()))
            ReportFatal("cannot make the form's canvas: the page has no body");
        record->deviceContext = CreateWebGLDeviceContext("#" + record->canvasId);
        record->window.dc = record->deviceContext.get();
        SetDocumentTitle(settings.Caption);
        SetPageIcon(ApplicationIdentity.IconPixels, ApplicationIdentity.IconSize);
        ObserveCanvasSize(record->canvasId.c_str(), record);
        return record;
    }

    // Removes the canvas; the WebGL context goes with it.
    void DestroyFormWindow(TFormWindow* window) override {
        auto* record = static_cast<TWebFormWindow*>(window);
        RemoveCanvas(record->canvasId.c_str());
        delete record;
    }

    HWND Handle(const TFormWindow* window) const override {
        return &const_cast<TWebFormWindow*>(static_cast<const TWebFormWindow*>(window))->window;
    }

    TClientSize ClientSize(const TFormWindow* window) const override {
        const auto* record = static_cast<const TWebFormWindow*>(window);
        return {record->width, record->height};
    }

    void Show(TFormWindow* window) override { ShowCanvas(static_cast<TWebFormWindow*>(window)->canvasId.c_str(), 1); }

    void Hide(TFormWindow* window) override { ShowCanvas(static_cast<TWebFormWindow*>(window)->canvasId.c_str(), 0); }

    // NOTE: the browser runs the loop, so the class library's (TWaitingWindowSystem) is not
    // used: this shows the main form, watches for the page's end and returns to the browser. The
    // program goes on in the callbacks until the main form closes.
    void Run() override {
        ObservePageHide(ShowMainForm());
        LeaveMainRunning();
    }
};

}  // namespace

// The canvas has a new size in device pixels (its drawing buffer set to it, and so cleared):
// erased where the policy says, then painted.
extern "C" EMSCRIPTEN_KEEPALIVE void WebFormResized(TWebFormWindow* window, int width, int height) {
    window->width = width;
    window->height = height;
    if (ErasesBeforePaint(window->deviceContext.get()))
        EraseCanvas(window->canvasId.c_str(), CssColour(FormSettings(*window->form).Color).c_str());
    PaintForm(*window->form);
}

// The page is going away: the form closes, and with the main form the program ends as it does
// when its window is closed elsewhere.
extern "C" EMSCRIPTEN_KEEPALIVE void WebPageHidden(TWebFormWindow* window) {
    FormCloseRequested(*window->form);
    if (IsMainForm(*window->form)) emscripten_force_exit(0);
}

TWindowSystem* ConnectWindowSystem() { return new TWebWindowSystem(); }
