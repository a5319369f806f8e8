// The GLX rendering API behind the Win32/WGL subset, for windows of the X11 backend: the visual an
// all-zero request gets, and each window's device context (pixel format, context, swap) over
// GLX 1.3, on a GLX window over each X window. It holds no connection or X window of its own:
// those are the X11 backend's, and the error handler is the process's (XErrorTrap.h). It does not
// release rendering contexts: they live as long as the process.
#include "wgl_glx.h"

#include <initializer_list>

#include "Report.h"
#include "XErrorTrap.h"

namespace {

// A GLX rendering context.
struct GlxContext : HGLRC__ {
    GLXContext context = nullptr;
};

// Whether the error is the X server refusing an indirect context.
// NOTE: libGL asks for a direct context, and when it can load no driver for the display it falls
// back to an indirect one, which X servers refuse by default (BadValue on GLX's CreateNewContext).
// The protocol error is only the echo of the driver that could not be loaded.
bool IndirectContextRefused(Display* display, const XErrorEvent& error) {
    int glxOpcode = 0, eventBase = 0, errorBase = 0;
    if (!XQueryExtension(display, "GLX", &glxOpcode, &eventBase, &errorBase)) return false;
    return error.error_code == BadValue && error.request_code == glxOpcode;
}

// The device context of one X window made with the visual of choice. GLX draws on a GLX window
// of its own over the X window, made at the first wglMakeCurrent.
class GlxDeviceContext final : public HDC__ {
public:
    GlxDeviceContext(Display* display, Window window, const GlxVisualChoice& choice, int width, int height)
        : HDC__(choice.pixelFormat, choice.unavailable != nullptr ? choice.unavailable : "", ""),
          display_(display),
          window_(window),
          choice_(choice),
          width_(width),
          height_(height) {}
    ~GlxDeviceContext() override {
        if (CurrentDeviceContext() == this) ReleaseCurrent();
        ForgetCurrentOn(this);
        if (drawable_ != None) glXDestroyWindow(display_, drawable_);
    }

    HGLRC CreateContext() override {
        X11BeginErrorTrap(display_);
        GLXContext context = glXCreateNewContext(display_, choice_.config, GLX_RGBA_TYPE, nullptr, True);
        XErrorEvent firstError{};
        const std::string error = X11EndErrorTrap(display_, &firstError);
        if (context == nullptr || !error.empty()) {
            if (IndirectContextRefused(display_, firstError))
                ReportFailure("wglCreateContext", "no OpenGL driver could be loaded for the display");
            else
                ReportFailure("wglCreateContext", "glXCreateNewContext gave no rendering context", error.c_str());
            return nullptr;
        }
        auto* created = new GlxContext();
        created->creator = this;
        created->context = context;
        return created;
    }

    BOOL MakeCurrent(HGLRC context) override { return Bind(static_cast<GlxContext*>(context)->context); }

    void ReleaseCurrent() override { glXMakeContextCurrent(display_, None, None, nullptr); }

    // NOTE: Mesa's software rasterizer sizes its back buffer when the context is first made
    // current on a drawable, and reads the window's size again only after a swap. A window manager
    // that resizes the window as it maps it (i3 tiling it, or one that resizes before the map) does
    // so after FormCreate's wglMakeCurrent and before the first paint, which would then draw into
    // a buffer of the old size. Making the context current again on the same drawable changes
    // nothing (GLX keeps the drawable), so a size that changes before the first swap on a drawable
    // gets a new GLX window, which the driver sizes anew.
    void Resize(int width, int height) {
        if (width == width_ && height == height_) return;
        width_ = width;
        height_ = height;
        if (CurrentDeviceContext() != this || swappedSinceBind_ || (width == boundWidth_ && height == boundHeight_))
            return;
        const GLXContext context = glXGetCurrentContext();
        glXMakeContextCurrent(display_, None, None, nullptr);
        glXDestroyWindow(display_, drawable_);
        drawable_ = None;
        Bind(context);
    }

    // The largest size OpenGL draws whole; false until a context has been current.
    bool MaximumSize(int& width, int& height) const {
        if (maximumWidth_ <= 0 || maximumHeight_ <= 0) return false;
        width = maximumWidth_;
        height = maximumHeight_;
        return true;
    }

    BOOL SwapBuffers() override {
        // NOTE: there is a drawable to swap only once a context has been current on the window;
        // glXSwapBuffers on the bare X window would raise BadMatch.
        if (drawable_ == None) return FALSE;
        if (choice_.doubleBuffered)
            glXSwapBuffers(display_, drawable_);
        else
            glFlush();
        swappedSinceBind_ = true;
        return TRUE;
    }

private:
    // Makes the context current on the window's GLX window, made first where there is none.
    BOOL Bind(GLXContext context) {
        X11BeginErrorTrap(display_);
        if (drawable_ == None) drawable_ = glXCreateWindow(display_, choice_.config, window_, nullptr);
        const Bool made = drawable_ != None && glXMakeContextCurrent(display_, drawable_, drawable_, context);
        const std::string error = X11EndErrorTrap(display_);
        if (drawable_ == None) {
            ReportFailure("wglMakeCurrent", "glXCreateWindow made no GLX window for the window", error.c_str());
            return FALSE;
        }
        if (!made || !error.empty()) {
            ReportFailure("wglMakeCurrent", "glXMakeContextCurrent refused the context", error.c_str());
            return FALSE;
        }
        boundWidth_ = width_;
        boundHeight_ = height_;
        swappedSinceBind_ = false;
        if (maximumWidth_ == 0) {
            GLint dimensions[2] = {0, 0};
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dimensions);
            maximumWidth_ = dimensions[0];
            maximumHeight_ = dimensions[1];
        }
        return TRUE;
    }

    Display* display_;
    Window window_;
    GlxVisualChoice choice_;
    GLXWindow drawable_ = None;  // the GLX window over window_, None until the first wglMakeCurrent
    int width_;                  // the window's size as the backend last told it
    int height_;
    int boundWidth_ = 0;  // the window's size when the context was made current on drawable_
    int boundHeight_ = 0;
    bool swappedSinceBind_ = false;
    int maximumWidth_ = 0;  // GL_MAX_VIEWPORT_DIMS, 0 until a context has been current
    int maximumHeight_ = 0;
};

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
        if (configs != nullptr) XFree(static_cast<void*>(configs));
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
    if (configs != nullptr) XFree(static_cast<void*>(configs));
    return number;
}

}  // namespace

GlxVisualChoice GlxChooseVisual(Display* display, int screen) {
    GlxVisualChoice choice;
    choice.visual = DefaultVisual(display, screen);
    choice.depth = DefaultDepth(display, screen);
    int errorBase = 0, eventBase = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        choice.unavailable = "the X server has no GLX extension";
        return choice;
    }
    GLXFBConfig config = ChooseConfig(display, screen, choice.depth);
    XVisualInfo* info = config != nullptr ? glXGetVisualFromFBConfig(display, config) : nullptr;
    if (info == nullptr) {
        choice.unavailable = "the X server offers no OpenGL visual for a window";
        return choice;
    }
    choice.config = config;
    choice.pixelFormat = PixelFormatNumber(display, screen, config);
    choice.visual = info->visual;
    choice.depth = info->depth;
    int doubleBuffer = 0;
    glXGetFBConfigAttrib(display, config, GLX_DOUBLEBUFFER, &doubleBuffer);
    choice.doubleBuffered = doubleBuffer != 0;
    XFree(info);
    return choice;
}

HDC GlxCreateDeviceContext(Display* display, Window window, const GlxVisualChoice& choice, int width, int height) {
    return new GlxDeviceContext(display, window, choice, width, height);
}

bool GlxMaximumSize(HDC dc, int& width, int& height) {
    return dc != nullptr && static_cast<const GlxDeviceContext*>(dc)->MaximumSize(width, height);
}

void GlxResize(HDC dc, int width, int height) {
    if (dc != nullptr) static_cast<GlxDeviceContext*>(dc)->Resize(width, height);
}
