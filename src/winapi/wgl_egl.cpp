// The device contexts of the Win32/WGL subset over EGL on Wayland: the config an all-zero request
// gets, a compatibility-profile desktop OpenGL context, the wl_egl_window and its EGL surface, and
// the swap. It does not draw: OpenGL is the system's libGL through libEGL. It makes no pbuffers,
// pixmaps or shared contexts: the program asks for none.
#include "wgl_egl.h"

#include <EGL/eglext.h>
#include <GL/gl.h>
#include <wayland-client-core.h>
#include <wayland-egl.h>

#include <algorithm>
#include <vector>

#include "Report.h"

namespace {

// The name of EGL's last error on this thread, as EGL spells it; empty when there is none.
const char* EglErrorName() {
    switch (eglGetError()) {
        case EGL_SUCCESS: return "";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: return "unknown EGL error";
    }
}

// One attribute of a config.
EGLint ConfigAttribute(EGLDisplay display, EGLConfig config, EGLint attribute) {
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// NOTE: Mesa lists its 10-bit configs before the 8-bit ones, and eglChooseConfig ranks deeper
// colour first; the request "at least 8 bits" is filtered to exactly 8. Of those, in EGL's order,
// an opaque one (no alpha) is taken first, so that the compositor does not blend the window.
EGLConfig ChooseConfig(EGLDisplay display) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count <= 0) return nullptr;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglChooseConfig(display, attributes, configs.data(), count, &count)) return nullptr;
    EGLConfig withAlpha = nullptr;
    for (EGLint i = 0; i < count; ++i) {
        const EGLConfig config = configs[static_cast<size_t>(i)];
        if (ConfigAttribute(display, config, EGL_RED_SIZE) != 8 || ConfigAttribute(display, config, EGL_GREEN_SIZE) != 8 ||
            ConfigAttribute(display, config, EGL_BLUE_SIZE) != 8)
            continue;
        if (ConfigAttribute(display, config, EGL_ALPHA_SIZE) == 0) return config;
        if (withAlpha == nullptr) withAlpha = config;
    }
    return withAlpha;
}

// The pixel format number of a config: its place in EGL's list of all configs, counted from 1.
int PixelFormatNumber(EGLDisplay display, EGLConfig config) {
    EGLint count = 0;
    if (!eglGetConfigs(display, nullptr, 0, &count) || count <= 0) return 0;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglGetConfigs(display, configs.data(), count, &count);
    const EGLint id = ConfigAttribute(display, config, EGL_CONFIG_ID);
    for (EGLint i = 0; i < count; ++i)
        if (ConfigAttribute(display, configs[static_cast<size_t>(i)], EGL_CONFIG_ID) == id) return i + 1;
    return 0;
}

// A rendering context made on one device context.
struct EglContext : HGLRC__ {
    EGLContext context = EGL_NO_CONTEXT;
};

// The device context of one Wayland surface.
class SurfaceDeviceContext final : public EglDeviceContext {
public:
    SurfaceDeviceContext(const EglConfigChoice& choice, wl_surface* surface, int width, int height)
        : EglDeviceContext(choice.config != nullptr ? choice.pixelFormat : 0, choice.unavailable, choice.detail),
          choice_(choice),
          surface_(surface),
          width_(width),
          height_(height) {}

    ~SurfaceDeviceContext() override {
        if (CurrentDeviceContext() == this) {
            ReleaseCurrent();
            ForgetCurrentOn(this);
        }
        DestroySurface();
    }

    HGLRC CreateContext() override {
        // The program's drawing is OpenGL 1.1: a compatibility profile, or the driver's default
        // where it does not know the profile attribute.
        const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                        EGL_NONE};
        EGLContext context = eglCreateContext(choice_.display, choice_.config, EGL_NO_CONTEXT, compatibility);
        if (context == EGL_NO_CONTEXT) context = eglCreateContext(choice_.display, choice_.config, EGL_NO_CONTEXT, nullptr);
        if (context == EGL_NO_CONTEXT) {
            ReportFailure("wglCreateContext", "eglCreateContext gave no OpenGL context", EglErrorName());
            return nullptr;
        }
        auto* made = new EglContext();
        made->creator = this;
        made->context = context;
        return made;
    }

    BOOL MakeCurrent(HGLRC context) override {
        if (eglSurface_ == EGL_NO_SURFACE && !CreateSurface()) return FALSE;
        if (!eglMakeCurrent(choice_.display, eglSurface_, eglSurface_, static_cast<EglContext*>(context)->context)) {
            ReportFailure("wglMakeCurrent", "eglMakeCurrent refused the context", EglErrorName());
            return FALSE;
        }
        // NOTE: an interval of 0 keeps eglSwapBuffers from waiting for the compositor's frame
        // callback, which never comes while the window is hidden or covered.
        eglSwapInterval(choice_.display, 0);
        return TRUE;
    }

    void ReleaseCurrent() override {
        eglMakeCurrent(choice_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }

    BOOL SwapBuffers() override {
        if (eglSurface_ == EGL_NO_SURFACE) return FALSE;
        if (!eglSwapBuffers(choice_.display, eglSurface_)) {
            // NOTE: a swap fails when the compositor has gone; the backend's loop says that in
            // its own line as soon as it reads the connection again.
            if (wl_display_get_error(choice_.wayland) != 0) return FALSE;
            ReportFailure("SwapBuffers", "eglSwapBuffers did not present the frame", EglErrorName());
            return FALSE;
        }
        swapped_ = true;
        return TRUE;
    }

    void Resize(int width, int height) override {
        if (width == width_ && height == height_) return;
        width_ = width;
        height_ = height;
        if (eglWindow_ == nullptr) return;
        if (swapped_) {
            wl_egl_window_resize(eglWindow_, width, height, 0, 0);
            return;
        }
        // NOTE: Mesa's software rasterizer reads a window's new size only after a swap, so a size
        // that changes before the first frame (the compositor's scale arriving after
        // wglMakeCurrent) would give that frame the old size; the surface is made again instead.
        const bool current = eglGetCurrentSurface(EGL_DRAW) == eglSurface_;
        const EGLContext context = eglGetCurrentContext();
        if (current) eglMakeCurrent(choice_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        DestroySurface();
        if (CreateSurface() && current &&
            !eglMakeCurrent(choice_.display, eglSurface_, eglSurface_, context))
            ReportFailure("wglMakeCurrent", "eglMakeCurrent refused the resized surface", EglErrorName());
    }

    int LargestFrame() const override {
        if (eglSurface_ == EGL_NO_SURFACE || eglGetCurrentSurface(EGL_DRAW) != eglSurface_) return 0;
        GLint dimensions[2] = {0, 0};
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
        return std::min(dimensions[0], dimensions[1]);
    }

private:
    // Releases the EGL surface and the wl_egl_window under it.
    void DestroySurface() {
        if (eglSurface_ != EGL_NO_SURFACE) eglDestroySurface(choice_.display, eglSurface_);
        eglSurface_ = EGL_NO_SURFACE;
        if (eglWindow_ != nullptr) wl_egl_window_destroy(eglWindow_);
        eglWindow_ = nullptr;
    }

    // Makes the wl_egl_window at the size of the next frame and its EGL window surface.
    bool CreateSurface() {
        eglWindow_ = wl_egl_window_create(surface_, width_, height_);
        if (eglWindow_ == nullptr) {
            ReportFailure("wglMakeCurrent", "wl_egl_window_create made no window for the surface");
            return false;
        }
        eglSurface_ = eglCreatePlatformWindowSurface(choice_.display, choice_.config, eglWindow_, nullptr);
        if (eglSurface_ == EGL_NO_SURFACE) {
            ReportFailure("wglMakeCurrent", "eglCreatePlatformWindowSurface made no surface", EglErrorName());
            wl_egl_window_destroy(eglWindow_);
            eglWindow_ = nullptr;
            return false;
        }
        return true;
    }

    const EglConfigChoice& choice_;
    wl_surface* surface_;
    int width_;
    int height_;
    wl_egl_window* eglWindow_ = nullptr;
    EGLSurface eglSurface_ = EGL_NO_SURFACE;
    bool swapped_ = false;  // a frame has been presented on the surface
};

}  // namespace

EglConfigChoice EglChooseConfig(wl_display* display) {
    EglConfigChoice choice;
    choice.wayland = display;
    choice.display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display, nullptr);
    if (choice.display == EGL_NO_DISPLAY) {
        choice.unavailable = "eglGetPlatformDisplay gave no EGL display for the Wayland display";
        choice.detail = EglErrorName();
        return choice;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(choice.display, &major, &minor)) {
        choice.unavailable = "eglInitialize could not start EGL on the Wayland display";
        choice.detail = EglErrorName();
        choice.display = EGL_NO_DISPLAY;
        return choice;
    }
    // NOTE: the bound API is per thread; the program has one GUI thread, which is this one.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        choice.unavailable = "eglBindAPI: this EGL has no desktop OpenGL";
        choice.detail = EglErrorName();
        return choice;
    }
    EGLConfig config = ChooseConfig(choice.display);
    if (config == nullptr) {
        choice.unavailable = "eglChooseConfig: no window config with 8-bit red, green and blue renders OpenGL";
        choice.detail = EglErrorName();
        return choice;
    }
    choice.config = config;
    choice.pixelFormat = PixelFormatNumber(choice.display, config);
    return choice;
}

EglDeviceContext* EglCreateDeviceContext(const EglConfigChoice& choice, wl_surface* surface, int width, int height) {
    return new SurfaceDeviceContext(choice, surface, width, height);
}
