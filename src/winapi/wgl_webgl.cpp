// The device context of a canvas over WebGL, for the WGL subset in the browser: the pixel format
// is the one a WebGL 1 context without antialiasing, depth or stencil has; the context is
// emscripten's handle of the canvas's WebGL context; the swap is the browser's, at the end of
// the task that drew, after the OpenGL 1.1 layer has drawn what it holds.
#include "wgl_webgl.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "Report.h"

namespace {

// Whether the browser gives the canvas a WebGL context: 0 when it does, 1 when WebGL is not there,
// 2 when it is there but refuses a context.
// NOTE: the context is asked for on the canvas itself, with the attributes CreateContext asks for:
// a canvas has one WebGL context, and the browser hands the same one to wglCreateContext's
// request later. Making a context is the slowest step of a page's start on a software renderer
// (40-100 ms with llvmpipe here), and a probe of its own (made and lost) cost one more.
EM_JS(int, WebGLUnavailability, (const char* canvasSelector), {
    if (typeof WebGLRenderingContext === 'undefined') return 1;
    const canvas = document.querySelector(UTF8ToString(canvasSelector));
    const attributes = {alpha : false, depth : false, stencil : false, antialias : false, premultipliedAlpha : true,
                        preserveDrawingBuffer : false};
    return canvas && canvas.getContext('webgl', attributes) ? 0 : 2;
});

// A WebGL context of the canvas, as emscripten's calls know it.
struct WebGLRenderingContext final : HGLRC__ {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = 0;
};

// The text of an emscripten result code, for the failure lines.
const char* ResultText(EMSCRIPTEN_RESULT result) {
    switch (result) {
        case EMSCRIPTEN_RESULT_NOT_SUPPORTED: return "not supported";
        case EMSCRIPTEN_RESULT_FAILED_NOT_DEFERRED: return "failed, not deferred";
        case EMSCRIPTEN_RESULT_INVALID_TARGET: return "invalid target";
        case EMSCRIPTEN_RESULT_UNKNOWN_TARGET: return "unknown target";
        case EMSCRIPTEN_RESULT_INVALID_PARAM: return "invalid parameter";
        case EMSCRIPTEN_RESULT_FAILED: return "failed";
        case EMSCRIPTEN_RESULT_NO_DATA: return "no data";
        default: return "unknown result";
    }
}

// A canvas's device context: the selector that finds the canvas, and its one pixel format or why
// there is none.
class WebGLDeviceContext final : public HDC__ {
public:
    WebGLDeviceContext(std::string canvasSelector, int chosenFormat, std::string unavailable, std::string detail)
        : HDC__(chosenFormat, std::move(unavailable), std::move(detail)), canvasSelector_(std::move(canvasSelector)) {}
    ~WebGLDeviceContext() override { ForgetCurrentOn(this); }

    // A WebGL 1 context on the canvas: opaque, no antialiasing (the lines are drawn as OpenGL
    // rasterizes them), no depth or stencil, the drawing buffer presented and then discarded, no
    // extensions.
    // NOTE: the same attributes as WebGLUnavailability's, whose context on the canvas this is.
    HGLRC CreateContext() override {
        EmscriptenWebGLContextAttributes attributes;
        emscripten_webgl_init_context_attributes(&attributes);
        attributes.alpha = false;
        attributes.depth = false;
        attributes.stencil = false;
        attributes.antialias = false;
        attributes.preserveDrawingBuffer = false;
        attributes.majorVersion = 1;
        attributes.minorVersion = 0;
        // NOTE: the OpenGL 1.1 layer needs no WebGL extension; emscripten would otherwise enable
        // every one the browser has at creation, one call each (50-150 ms with llvmpipe here).
        attributes.enableExtensionsByDefault = false;
        const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE handle = emscripten_webgl_create_context(canvasSelector_.c_str(), &attributes);
        if (handle <= 0) {
            ReportFailure("wglCreateContext", "the canvas gave no WebGL context", canvasSelector_.c_str());
            return nullptr;
        }
        auto* context = new WebGLRenderingContext();
        context->creator = this;
        context->handle = handle;
        return context;
    }

    BOOL MakeCurrent(HGLRC context) override {
        const EMSCRIPTEN_RESULT result =
            emscripten_webgl_make_context_current(static_cast<WebGLRenderingContext*>(context)->handle);
        if (result != EMSCRIPTEN_RESULT_SUCCESS) {
            ReportFailure("wglMakeCurrent", "emscripten_webgl_make_context_current refused the context",
                          ResultText(result));
            return FALSE;
        }
        return TRUE;
    }

    void ReleaseCurrent() override {
        FlushImmediateMode();
        emscripten_webgl_make_context_current(0);
    }

    // NOTE: WebGL has no swap call: the browser presents the drawing buffer when the task that
    // drew ends. What is left is to draw the vertices the OpenGL 1.1 layer still holds.
    BOOL SwapBuffers() override {
        if (CurrentDeviceContext() == this) FlushImmediateMode();
        return TRUE;
    }

private:
    const std::string canvasSelector_;
};

}  // namespace

std::unique_ptr<HDC__> CreateWebGLDeviceContext(const std::string& canvasSelector) {
    switch (WebGLUnavailability(canvasSelector.c_str())) {
        case 0: return std::make_unique<WebGLDeviceContext>(canvasSelector, 1, "", "");
        case 1:
            return std::make_unique<WebGLDeviceContext>(canvasSelector, 0, "the browser has no WebGL",
                                                        "WebGLRenderingContext is not defined");
        default:
            return std::make_unique<WebGLDeviceContext>(canvasSelector, 0, "the browser gives no WebGL context",
                                                        "WebGL is turned off or the GPU is blocked");
    }
}
