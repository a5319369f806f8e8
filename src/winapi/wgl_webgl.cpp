// The device context of a canvas over WebGL, for the WGL subset in the browser: the pixel format
// is the one a WebGL 1 context without antialiasing, depth or stencil has; the context is
// emscripten's handle of the canvas's WebGL context; the swap is the browser's, at the end of
// the task that drew, after the OpenGL 1.1 layer has drawn what it holds.
#include "wgl_webgl.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "Report.h"

namespace {

// Whether the browser gives a WebGL context at all, tried on a canvas of its own that is thrown
// away: 0 when it does, 1 when WebGL is not there, 2 when it is there but refuses a context.
EM_JS(int, WebGLUnavailability, (), {
    if (typeof WebGLRenderingContext === 'undefined') return 1;
    const probe = document.createElement('canvas');
    const context = probe.getContext('webgl');
    if (!context) return 2;
    const loser = context.getExtension('WEBGL_lose_context');
    if (loser) loser.loseContext();
    return 0;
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
    // rasterizes them), no depth or stencil, the drawing buffer presented and then discarded.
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
    switch (WebGLUnavailability()) {
        case 0: return std::make_unique<WebGLDeviceContext>(canvasSelector, 1, "", "");
        case 1:
            return std::make_unique<WebGLDeviceContext>(canvasSelector, 0, "the browser has no WebGL",
                                                        "WebGLRenderingContext is not defined");
        default:
            return std::make_unique<WebGLDeviceContext>(canvasSelector, 0, "the browser gives no WebGL context",
                                                        "WebGL is turned off or the GPU is blocked");
    }
}
