// The class library's backend in a web browser (WebAssembly, emscripten): a form is a canvas in
// the page, its device context the canvas's WebGL (wgl_webgl.cpp).
//
// Implemented:
//   - a form's window as a canvas at the page's top left, made hidden; the
//     caption as the page's title (document.title) and as the canvas's accessible name (an image
//     role), MAINICON as the page's icon (a PNG favicon made from ApplicationIdentity's pixels,
//     after the first paint);
//   - the client size by the dpi rule of every backend, with devicePixelRatio as 96 * dpr dpi:
//     the canvas's drawing buffer has that many device pixels, its CSS size is that divided by dpr;
//   - a form larger than the page's viewport kept within it, as a window system keeps a window
//     within the screen: the canvas keeps the form's aspect and fits the viewport's width and
//     height (to whole device pixels), and follows the viewport (a resize, a turned phone); the
//     page around it stays the page's own background;
//   - where no OpenGL context draws on the canvas (no WebGL), a short notice over it, in Russian
//     and English, beside the failure line the reporter writes to the console;
//   - the canvas's size followed by a ResizeObserver on its device-pixel content box (the page's
//     style, its zoom, a change of devicePixelRatio): a size change gives one paint of the new
//     size, and the browser delivers a burst of them in one frame as one change;
//   - the erase policy: the form's colour where no OpenGL context draws on the canvas;
//   - the page being closed or left (pagehide) closing the form, and with the main form the
//     program, with status 0, once: a later pagehide of the same page does nothing;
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

// Makes the canvas, hidden, at the page's top left, named by the caption, and keeps it within the
// viewport from here on; false when the page has no body to put it in.
// NOTE: its CSS size is a whole number of device pixels divided by dpr, so that its content box
// covers exactly that many: the form's size where it fits the viewport, else the largest of the
// form's aspect that fits the viewport's width and height. The viewport is the layout viewport
// without scroll bars (the root element's client box), which a phone's <meta name="viewport">
// makes the screen's width; a turned phone or a resized window gives a resize event.
EM_JS(int, CreateCanvas, (const char* id, int width, int height, double ratio, const char* colour,
                          const char* caption), {
    if (!document.body) return 0;
    const canvas = document.createElement('canvas');
    canvas.id = UTF8ToString(id);
    canvas.width = width;
    canvas.height = height;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', UTF8ToString(caption));
    canvas.style.cssText = 'display: none; position: absolute; left: 0; top: 0; margin: 0; padding: 0; border: 0;';
    canvas.style.backgroundColor = UTF8ToString(colour);
    const formWidth = width / ratio;
    const formHeight = height / ratio;
    canvas.project1Fit = () => {
        const view = document.documentElement;
        let cssWidth = formWidth, cssHeight = formHeight;
        if (formWidth > view.clientWidth || formHeight > view.clientHeight) {
            const dpr = window.devicePixelRatio || 1;
            const scale = Math.min(view.clientWidth / formWidth, view.clientHeight / formHeight);
            cssWidth = Math.max(1, Math.floor(formWidth * scale * dpr + 1e-6)) / dpr;
            cssHeight = Math.max(1, Math.floor(formHeight * scale * dpr + 1e-6)) / dpr;
        }
        canvas.style.width = cssWidth + 'px';
        canvas.style.height = cssHeight + 'px';
    };
    canvas.project1Fit();
    addEventListener('resize', canvas.project1Fit);
    document.body.appendChild(canvas);
    return 1;
});

// Removes the canvas and its notice, and stops watching its size and the viewport.
EM_JS(void, RemoveCanvas, (const char* id), {
    const canvas = document.getElementById(UTF8ToString(id));
    if (!canvas) return;
    if (canvas.project1Observer) canvas.project1Observer.disconnect();
    removeEventListener('resize', canvas.project1Fit);
    if (canvas.project1Notice) canvas.project1Notice.remove();
    canvas.remove();
});

// Puts the notice over the canvas's top left, once, as wide as the canvas: a paragraph in the
// page's language and one in English.
EM_JS(void, ShowNoticeOverCanvas, (const char* id, const char* pageText, const char* englishText), {
    const canvas = document.getElementById(UTF8ToString(id));
    if (!canvas) return;
    let notice = canvas.project1Notice;
    if (!notice) {
        notice = document.createElement('div');
        notice.id = canvas.id + '-notice';
        notice.setAttribute('role', 'alert');
        notice.style.cssText = 'position: absolute; left: 0; top: 0; margin: 0; padding: 8px; box-sizing: border-box;' +
                               ' font: 14px/1.4 sans-serif; color: #000;';
        const texts = [UTF8ToString(pageText), UTF8ToString(englishText)];
        for (let i = 0; i < texts.length; ++i) {
            const paragraph = document.createElement('p');
            paragraph.style.margin = '0 0 6px 0';
            if (i === 1) paragraph.lang = 'en';
            paragraph.textContent = texts[i];
            notice.appendChild(paragraph);
        }
        canvas.after(notice);
        canvas.project1Notice = notice;
    }
    notice.style.width = canvas.style.width;
});

// Shows or hides the canvas.
EM_JS(void, ShowCanvas, (const char* id, int visible), {
    const canvas = document.getElementById(UTF8ToString(id));
    if (canvas) canvas.style.display = visible ? 'block' : 'none';
});

// The page's title.
EM_JS(void, SetDocumentTitle, (const char* title), { document.title = UTF8ToString(title); });

// The page's icon: the pixels (0xAARRGGBB, rows top to bottom) as a PNG in a link rel="icon", in
// a task of its own once the next frame has begun.
// NOTE: called after the first paint, and the PNG made after the next frame has begun, so that it
// is on neither's path: made at the form's creation (a 2D canvas and its PNG encoding) it made the
// first paint some 20 % later on the loaded machine (web_bench --against, two runs: 168.5 against
// 138.2 ms and 92.7 against 72.0 ms); made in the task after the first paint, it put the next
// frame 20 ms later. The page links the same pixels until then.
EM_JS(void, SetPageIconSoon, (const unsigned* pixels, int size), {
    requestAnimationFrame(() => setTimeout(() => {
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
    }, 0));
});

// Fills the canvas with the colour where no OpenGL context draws on it: with a 2D context, or
// with the WebGL one the browser gave it when the program then made none current.
EM_JS(void, EraseCanvas, (const char* id, const char* colour), {
    const canvas = document.getElementById(UTF8ToString(id));
    if (!canvas) return;
    const webgl = canvas.getContext('webgl');
    if (webgl) {
        const rgb = parseInt(UTF8ToString(colour).slice(1), 16);
        webgl.clearColor(((rgb >> 16) & 255) / 255, ((rgb >> 8) & 255) / 255, (rgb & 255) / 255, 1);
        webgl.clear(webgl.COLOR_BUFFER_BIT);
        return;
    }
    const context = canvas.getContext('2d');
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

// Calls WebPageHidden with the window's record when the page is closed or left, the first time
// only: the program has one life and one exit.
// NOTE: exit() ends the program by throwing; the listener lets that end here. A page the browser
// keeps and brings back (the back-forward cache) holds an ended program: it is loaded afresh, and
// the ended page's own pagehide on the way out is one after its first, so it reports nothing.
EM_JS(void, ObservePageHide, (void* record), {
    addEventListener('pageshow', (event) => {
        if (event.persisted) location.reload();
    });
    let ended = false;
    addEventListener('pagehide', () => {
        if (ended) return;
        ended = true;
        try {
            _WebPageHidden(record);
        } catch (error) {
            if (!(error instanceof ExitStatus) && error !== 'unwind') throw error;
        }
    });
});

// Whether the page's icon has been set from the program's own pixels (after the first paint).
bool PageIconSet = false;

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
                          CssColour(settings.Color).c_str(), settings.Caption))
            ReportFatal("cannot make the form's canvas: the page has no body");
        record->deviceContext = CreateWebGLDeviceContext("#" + record->canvasId);
        record->window.dc = record->deviceContext.get();
        SetDocumentTitle(settings.Caption);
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
// erased where the policy says, with the notice that nothing draws there, then painted.
extern "C" EMSCRIPTEN_KEEPALIVE void WebFormResized(TWebFormWindow* window, int width, int height) {
    window->width = width;
    window->height = height;
    if (ErasesBeforePaint(window->deviceContext.get())) {
        EraseCanvas(window->canvasId.c_str(), CssColour(FormSettings(*window->form).Color).c_str());
        ShowNoticeOverCanvas(window->canvasId.c_str(),
                             "Дерево не рисуется: браузер не даёт этой странице WebGL (он выключен или видеокарта "
                             "заблокирована).",
                             "The tree cannot be drawn: the browser gives this page no WebGL (it is turned off or "
                             "the GPU is blocked).");
    }
    PaintForm(*window->form);
    if (!PageIconSet) {
        SetPageIconSoon(ApplicationIdentity.IconPixels, ApplicationIdentity.IconSize);
        PageIconSet = true;
    }
}

// The page is going away: the form closes, and with the main form the program ends as it does
// when its window is closed elsewhere.
extern "C" EMSCRIPTEN_KEEPALIVE void WebPageHidden(TWebFormWindow* window) {
    FormCloseRequested(*window->form);
    if (IsMainForm(*window->form)) emscripten_force_exit(0);
}

TWindowSystem* ConnectWindowSystem() { return new TWebWindowSystem(); }
